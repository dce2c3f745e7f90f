// Fuzzes the MString conversions and the Base64 codec: every encoder followed by its decoder
// gives the bytes back, every decoder on arbitrary bytes matches a reference model of its
// documented rules, no conversion moves the receiver's cursor or changes its content, and the
// Base64 codec gives the same text and bytes at every instruction level the processor runs.
//
// Input: byte 0 picks the receiver's cursor position, the rest is the text.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "Base64.h"
#include "Exception.h"
#include "FuzzSupport.h"
#include "MString.h"
#include "ZString.h"
#include "detail/simd/cpu.h"

using fuzz::Bytes;
using ostrel::MString;

namespace {

std::string_view content(const MString& m) { return fuzz::whole(m); }

int hexValue(char c) {
  int difference = static_cast<signed char>(static_cast<unsigned char>(c) - 48);
  if (difference > 9) difference -= 7;
  return difference & 15;
}

bool isAlphabet(unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; }

int alphabetValue(unsigned char c) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return static_cast<int>(alphabet.find(static_cast<char>(c)));
}

// Lenient decoding: up to the first byte outside the alphabet (or '='), groups of four give
// three bytes, a tail of two or three characters gives one or two.
std::string refFromBase64(std::string_view in) {
  std::string out;
  int group[4], k = 0;
  for (unsigned char c : in) {
    if (c == '=' || !isAlphabet(c)) break;
    group[k++] = alphabetValue(c);
    if (k == 4) {
      out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
      out += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
      out += static_cast<char>(((group[2] & 3) << 6) | group[3]);
      k = 0;
    }
  }
  if (k >= 2) out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
  if (k == 3) out += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
  return out;
}

std::string refFromCGI(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 1 < in.size()) {
      int byte = hexValue(in[++i]) << 4;
      if (i + 1 < in.size()) byte |= hexValue(in[++i]);
      out += static_cast<char>(byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string refFromBinary(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 1 < in.size()) {
      char next = in[i + 1];
      char decoded = next == 'r'    ? '\r'
                     : next == 'n'  ? '\n'
                     : next == '0'  ? '\0'
                     : next == '\\' ? '\\'
                     : next == '.'  ? '.'
                     : next == '"'  ? '"'
                     : next == '\'' ? '\''
                                    : 1;
      if (decoded != 1) {
        out += decoded;
        ++i;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

bool isFormSafe(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// The receiver keeps its content and its cursor through every conversion.
class Receiver {
 public:
  Receiver(std::string_view text, size_t at) : text_(text), string_(text.data(), text.size()) {
    string_.setCursor(string_.getData() + at);
    at_ = at;
  }
  MString& operator*() { return string_; }
  void checkUnchanged() {
    FUZZ_CHECK(content(string_) == text_);
    FUZZ_CHECK(string_.getCursor() == string_.getData() + at_);
  }

 private:
  std::string_view text_;
  MString string_;
  size_t at_;
};

void checkRoundTrips(std::string_view text, size_t at) {
  Receiver r(text, at);

  MString base64 = (*r).toBase64();
  r.checkUnchanged();
  FUZZ_CHECK(content(base64).size() == (text.size() + 2) / 3 * 4);
  for (char c : content(base64)) FUZZ_CHECK(isAlphabet(static_cast<unsigned char>(c)) || c == '=');
  FUZZ_CHECK(content(base64.fromBase64()) == text);

  MString hex = (*r).toHex();
  r.checkUnchanged();
  FUZZ_CHECK(content(hex).size() == text.size() * 2);
  for (char c : content(hex)) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  FUZZ_CHECK(content(hex.fromHex()) == text);

  MString form = (*r).toCGI();
  r.checkUnchanged();
  for (char c : content(form)) {
    FUZZ_CHECK(isFormSafe(static_cast<unsigned char>(c)) || c == '+' || c == '%');
  }
  FUZZ_CHECK(content(form.fromCGI()) == text);

  MString escaped = (*r).toBinary();
  r.checkUnchanged();
  if (text.find('\0') == std::string_view::npos) FUZZ_CHECK(content(escaped.fromBinary()) == text);

  std::string upper(text), lower(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  FUZZ_CHECK(content((*r).toUpper()) == upper);
  FUZZ_CHECK(content((*r).toLower()) == lower);
  r.checkUnchanged();
}

void checkDecoders(std::string_view text, size_t at) {
  Receiver r(text, at);
  FUZZ_CHECK(content((*r).fromBase64()) == refFromBase64(text));
  FUZZ_CHECK(content((*r).fromCGI()) == refFromCGI(text));
  FUZZ_CHECK(content((*r).fromBinary()) == refFromBinary(text));
  r.checkUnchanged();
  try {
    MString bytes = (*r).fromHex();
    FUZZ_CHECK(text.size() % 2 == 0);
    FUZZ_CHECK(content(bytes).size() == text.size() / 2);
    for (size_t i = 0; i < content(bytes).size(); ++i) {
      int byte = (hexValue(text[2 * i]) << 4) | hexValue(text[2 * i + 1]);
      FUZZ_CHECK(static_cast<unsigned char>(content(bytes)[i]) == byte);
    }
  } catch (const ostrel::Exception& e) {
    FUZZ_CHECK(text.size() % 2 == 1);
    FUZZ_CHECK(e.text == "conversion from hex requires even number of characters.");
  }
  r.checkUnchanged();
  // Nothing was left on the saved-position stack: a pop goes nowhere.
  (*r).pop();
  r.checkUnchanged();
}

// The codec on windows over exactly sized blocks, cursor in the middle.
void checkCodecOnWindows(const Bytes& text, size_t at) {
  ostrel::Base64 codec;
  ostrel::ZString window = text.view();
  window.setCursor(text.data() + at);
  MString encoded = codec.encode(window);
  FUZZ_CHECK(window.getCursor() == text.data() + at);
  const Bytes encodedBytes(content(encoded));
  FUZZ_CHECK(content(codec.decode(encodedBytes.view())) == text.text());
  FUZZ_CHECK(content(codec.decode(window)) == refFromBase64(text.text()));
  FUZZ_CHECK(window.getCursor() == text.data() + at);
}

// Alphabet text of `length` characters.
std::string alphabetText(size_t length) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < length; ++i) text += alphabet[(i * 29 + 7) % 64];
  return text;
}

// Every instruction level against the plain form, on the input as bytes and as Base64 text,
// whole and with a valid text spliced in front (so the vector forms reach the input's bytes
// after whole blocks of valid text).
void checkLevelsAgree(const Bytes& text) {
  using ostrel::detail::simd::Level;
  using ostrel::detail::simd::ScopedLevel;
  ostrel::Base64 codec;
  std::string spliced = alphabetText(text.size() % 150) + std::string(text.text());
  const Bytes withPrefix(spliced);
  std::string plainEncoded, plainDecoded, plainSpliced;
  {
    ScopedLevel plain(Level::plain);
    plainEncoded = std::string(content(codec.encode(text.view())));
    plainDecoded = std::string(content(codec.decode(text.view())));
    plainSpliced = std::string(content(codec.decode(withPrefix.view())));
  }
  for (Level level : ostrel::detail::simd::availableLevels()) {
    ScopedLevel forced(level);
    FUZZ_CHECK(content(codec.encode(text.view())) == plainEncoded);
    FUZZ_CHECK(content(codec.decode(text.view())) == plainDecoded);
    FUZZ_CHECK(content(codec.decode(withPrefix.view())) == plainSpliced);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Bytes text(data + 1, size - 1);
  const size_t at = data[0] % (text.size() + 1);
  checkRoundTrips(text.text(), at);
  checkDecoders(text.text(), at);
  checkCodecOnWindows(text, at);
  checkLevelsAgree(text);
  return 0;
}
