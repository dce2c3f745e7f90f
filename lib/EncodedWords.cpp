#include "EncodedWords.h"

#include <cstring>
#include <string>

#include "Base64.h"
#include "Exception.h"
#include "detail/mail/charset.h"
#include "detail/text/byte_class.h"

namespace ostrel {

namespace {

// Bytes of text per encoded word written: 45 bytes give 60 Base64 characters, 72 with the
// "=?UTF-8?B?" and "?=" around them.
constexpr size_t kWordBytes = 45;

// One encoded word: its charset name, its encoding letter and its encoded text.
struct Word {
  const char* charset;
  size_t charsetLength;
  char encoding;
  const char* text;
  size_t textLength;
  const char* end;  // past its "?="
};

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A byte an encoded word's charset, encoding or text may hold: printable ASCII but '?'.
bool isWordByte(char c) { return c > ' ' && c <= '~' && c != '?'; }

const char* skipWordBytes(const char* p, const char* end) {
  while (p < end && isWordByte(*p)) ++p;
  return p;
}

// Reads the encoded word that starts with "=?" at `p`; false when there is none.
bool readWord(const char* p, const char* end, Word& word) {
  const char* charset = p + 2;
  const char* charsetEnd = skipWordBytes(charset, end);
  if (charsetEnd == charset || end - charsetEnd < 3 || charsetEnd[0] != '?') return false;
  char encoding = asciiLower(charsetEnd[1]);
  if ((encoding != 'b' && encoding != 'q') || charsetEnd[2] != '?') return false;
  const char* text = charsetEnd + 3;
  const char* textEnd = skipWordBytes(text, end);
  if (end - textEnd < 2 || textEnd[0] != '?' || textEnd[1] != '=') return false;
  word = {charset, static_cast<size_t>(charsetEnd - charset), encoding,
          text,    static_cast<size_t>(textEnd - text),       textEnd + 2};
  return true;
}

// The bytes of a Q word's text: "_" a blank, "=" and two hex digits a byte, the rest as is.
// False for a "=" that two hex digits do not follow.
bool decodeQ(const char* p, const char* end, std::string& bytes) {
  for (; p < end; ++p) {
    if (*p == '_') {
      bytes += ' ';
    } else if (*p != '=') {
      bytes += *p;
    } else {
      int high = end - p >= 3 ? detail::hexValue(p[1]) : -1;
      int low = high >= 0 ? detail::hexValue(p[2]) : -1;
      if (low < 0) return false;
      bytes += static_cast<char>(high << 4 | low);
      p += 2;
    }
  }
  return true;
}

// The bytes of a B word's text. Strictly its padding is required (the exceptions of
// Base64::decodeMime); leniently a missing padding is supplied and false means no Base64.
bool decodeB(const Word& word, bool lenient, std::string& bytes) {
  MString decoded;
  if (!lenient) {
    Base64::decodeMime(ZString(word.text, word.textLength), decoded);
  } else {
    // The padding a writer left out is supplied; anything else out of place leaves the word.
    std::string padded(word.text, word.textLength);
    if (padded.size() % 4 != 0) padded.append(4 - padded.size() % 4, '=');
    size_t equals = padded.find('=');
    if (equals != std::string::npos &&
        (padded.size() - equals > 2 ||
         padded.find_first_not_of('=', equals) != std::string::npos)) {
      return false;
    }
    for (size_t i = 0; i < equals && i < padded.size(); ++i) {
      if (!Base64().isBase64(static_cast<unsigned char>(padded[i]))) return false;
    }
    Base64::decodeMime(ZString(padded), decoded);
  }
  bytes.assign(decoded.getData(), decoded.getLength());
  return true;
}

// True when the charset of `word` can be converted to UTF-8.
bool knownCharset(const Word& word) {
  std::string none;
  return detail::mail::appendUtf8(std::string_view(word.charset, word.charsetLength), {}, none) !=
         detail::mail::Conversion::unknownCharset;
}

// The text of `word` in UTF-8 into `text`. False when it stays as written: its charset is
// unknown, or (leniently) its encoded text is broken. Strictly a broken text throws.
bool decodeWord(const Word& word, bool lenient, std::string& text) {
  if (!knownCharset(word)) return false;
  std::string bytes;
  if (word.encoding == 'b') {
    if (!decodeB(word, lenient, bytes)) return false;
  } else if (!decodeQ(word.text, word.text + word.textLength, bytes)) {
    if (lenient) return false;
    throw Exception("Invalid escape in an encoded word.");
  }
  std::string_view charset(word.charset, word.charsetLength);
  return detail::mail::appendUtf8(charset, bytes, text) != detail::mail::Conversion::unknownCharset;
}

bool onlySpace(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (!isSpace(*p)) return false;
  }
  return true;
}

// The next "=?" at or after `p`, or null.
const char* findWordStart(const char* p, const char* end) {
  if (end - p < 2) return nullptr;
  return static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), "=?", 2));
}

// The length of the first piece of UTF-8 text of at most `limit` bytes that ends on a character
// boundary (or `limit` when no boundary lies close enough).
size_t utf8Piece(const char* p, size_t left, size_t limit) {
  if (left <= limit) return left;
  size_t cut = limit;
  while (cut > limit - 3 && (static_cast<unsigned char>(p[cut]) & 0xC0) == 0x80) --cut;
  return (static_cast<unsigned char>(p[cut]) & 0xC0) == 0x80 ? limit : cut;
}

}  // namespace

namespace {

int decodeWords(ZString value, MString& out, bool lenient) {
  value.reset();
  const char* start = value.getData();
  const char* end = start + value.getLength();
  std::string result;
  int undecoded = 0;
  const char* copyFrom = start;
  const char* afterDecoded = nullptr;  // the end of the last word decoded
  std::string text;
  for (const char* p = findWordStart(start, end); p != nullptr; p = findWordStart(p, end)) {
    Word word;
    if (!readWord(p, end, word)) {
      ++p;
      continue;
    }
    text.clear();
    bool decoded = decodeWord(word, lenient, text);
    bool joined = decoded && afterDecoded == copyFrom && onlySpace(copyFrom, p);
    if (!joined) result.append(copyFrom, p);
    if (decoded) {
      result += text;
      afterDecoded = word.end;
    } else {
      result.append(p, word.end);
      ++undecoded;
      afterDecoded = nullptr;
    }
    copyFrom = p = word.end;
  }
  result.append(copyFrom, end);
  out << result;
  return undecoded;
}

}  // namespace

int EncodedWords::decode(ZString value, MString& out) { return decodeWords(value, out, false); }

int EncodedWords::decodeLenient(ZString value, MString& out) {
  return decodeWords(value, out, true);
}

void EncodedWords::encode(ZString text, MString& out) {
  text.reset();
  const char* p = text.getData();
  size_t left = text.getLength();
  std::string words;
  while (left > 0) {
    size_t take = utf8Piece(p, left, kWordBytes);
    if (!words.empty()) words += ' ';
    words += "=?UTF-8?B?";
    words += Base64().encode(ZString(p, take)).str();
    words += "?=";
    p += take;
    left -= take;
  }
  if (!words.empty()) out << words;
}

}  // namespace ostrel
