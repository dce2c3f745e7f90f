/*
 * Undoes the transfer encoding of an entity's content. In strict mode decodeContent hands
 * everything to the library's decoder; in mail mode it normalizes the encoding name, picks a
 * lenient decoder and appends whatever that yields. The lenient decoders report damage only
 * through their return value, which decodeContent turns into a defect in the sink.
 */
#include "detail/mail/decode.h"

#include <cstring>
#include <string>

#include "detail/imf/fields.h"
#include "detail/text/byte_class.h"

namespace ostrel::detail::mail {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Gives -1 for '=' as well, so the decoder has to tell padding from foreign characters itself.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

enum class Encoding { identity, base64, quotedPrintable, unknown };

// The encoding a Content-Transfer-Encoding value names, read as a mail reader reads it: any case,
// blanks around it, a parameter after ';' ignored, and '-', '_' and blanks inside the name
// ignored, so "7-bit", "8bits", "Quoted Printable" and "quoted_printable" are understood.
Encoding encodingOf(const ZString& value) {
  const char* p = value.getData();
  const char* end = p + detail::imf::wholeLength(value);
  std::string name;
  // The cap of 32 bounds the string without risk of a false match, as the longest name compared
  // below has 15 characters.
  for (; p < end && *p != ';' && name.size() < 32; ++p) {
    char c = asciiLower(*p);
    if (c == '-' || c == '_' || isBlank(c) || c == '\r' || c == '\n' || c == '"') continue;
    name += c;
  }
  // An empty value counts as identity, so it is copied without a defect.
  if (name.empty() || name == "7bit" || name == "8bit" || name == "7bits" || name == "8bits" ||
      name == "binary") {
    return Encoding::identity;
  }
  if (name == "base64") return Encoding::base64;
  if (name == "quotedprintable" || name == "qp") return Encoding::quotedPrintable;
  return Encoding::unknown;
}

}  // namespace

bool decodeBase64Lenient(const char* p, const char* end, std::string& out) {
  bool clean = true;
  unsigned group = 0;
  int count = 0;
  out.reserve(out.size() + static_cast<size_t>(end - p) / 4 * 3);
  for (; p < end; ++p) {
    int value = base64Value(*p);
    // Padding closes a group only after two or three characters. The second '=' of "TQ==" comes
    // with count 0 and is skipped below, as is one after a single character, which stays in the
    // group.
    if (value < 0 && *p == '=' && count >= 2) {
      // Padding ends a group: what follows is read as new Base64 text (parts written one after
      // the other).
      out += static_cast<char>(group >> (count == 2 ? 4 : 10));
      // Three characters hold 18 bits, two bytes and two spare bits: "TWE=" gives 79236, whose
      // shift by 10 is 77 ('M') and by 2 ends in the byte 97 ('a'). The cast drops the higher
      // bits.
      if (count == 3) out += static_cast<char>(group >> 2);
      group = 0;
      count = 0;
      continue;
    }
    if (value < 0) {
      if (!(*p == '=' || isBlank(*p) || *p == '\r' || *p == '\n')) clean = false;
      continue;
    }
    group = group << 6 | static_cast<unsigned>(value);
    if (++count == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8);
      out += static_cast<char>(group);
      group = 0;
      count = 0;
    }
  }
  // A tail without padding is decoded like a padded one.
  if (count == 2) out += static_cast<char>(group >> 4);
  if (count == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2);
  }
  // One leftover character carries six bits, too few for a byte, so it is dropped and reported;
  // two or three leftovers are not.
  return clean && count != 1;
}

// Works line by line, because blanks before a line end are dropped and a '=' left last after that
// is a soft break, which joins the line to the next.
bool decodeQuotedPrintableLenient(const char* p, const char* end, std::string& out) {
  bool clean = true;
  while (p < end) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = lf ? lf : end;
    // A CR belongs to the line end only when an LF follows it; elsewhere it is content.
    if (lf && lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
    const char* trimmed = lineEnd;
    while (trimmed > p && isBlank(trimmed[-1])) --trimmed;
    bool soft = trimmed > p && trimmed[-1] == '=';
    const char* stop = soft ? trimmed - 1 : trimmed;
    for (const char* q = p; q < stop; ++q) {
      if (*q != '=') {
        out += *q;
        continue;
      }
      // An escape needs three characters before stop, so it never reaches across a line end. "=3D"
      // gives 3 and 13, hence 0x3D, '='; in "=zz" the '=' is kept and the loop goes on with "zz".
      int high = stop - q >= 3 ? hexValue(q[1]) : -1;
      int low = high >= 0 ? hexValue(q[2]) : -1;
      if (low < 0) {
        out += '=';  // kept as it is (RFC 2045 section 6.7, note 3)
        clean = false;
        continue;
      }
      out += static_cast<char>(high << 4 | low);
      q += 2;
    }
    // A hard break is copied as it was written, CRLF or bare LF, without the blanks trimmed before
    // it.
    if (lf && !soft) out.append(lineEnd, lf + 1);
    p = lf ? lf + 1 : end;
  }
  return clean;
}

void decodeContent(std::span<const IMFHeader> headers, const ZString& content, IMFReadMode mode,
                   MString& out, DefectSink& sink) {
  if (mode == IMFReadMode::strict) {
    detail::imf::decodeContent(headers, content, out);
    return;
  }
  const char* begin = content.getData();
  const char* end = begin + detail::imf::wholeLength(content);
  ZString whole(begin, static_cast<size_t>(end - begin));
  ZString field = detail::imf::fieldValue(headers, ZString("Content-Transfer-Encoding", 25), false);
  switch (encodingOf(field)) {
    case Encoding::identity:
      out << whole;
      return;
    case Encoding::unknown:
      // This defect points at the field value, the two below at the start of the content.
      sink.add(IMFDefect::Kind::unknownTransferEncoding, field.getData());
      out << whole;
      return;
    case Encoding::base64: {
      std::string bytes;
      // The decoder's result is appended even when it returns false, so damaged content still
      // yields its readable bytes.
      if (!decodeBase64Lenient(begin, end, bytes)) {
        sink.add(IMFDefect::Kind::invalidTransferEncoding, begin);
      }
      out << bytes;
      return;
    }
    case Encoding::quotedPrintable: {
      std::string bytes;
      if (!decodeQuotedPrintableLenient(begin, end, bytes)) {
        sink.add(IMFDefect::Kind::invalidTransferEncoding, begin);
      }
      out << bytes;
      return;
    }
  }
}

}  // namespace ostrel::detail::mail
