#include "QuotedPrintable.h"

#include <cstring>

#include "Exception.h"
#include "detail/mail/decode.h"
#include "detail/text/byte_class.h"

namespace ostrel {

namespace {

// The longest line written, soft-break "=" included.
constexpr size_t kLineCharacters = 76;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 15]; }

// Decodes the escapes of one line's text [p, stop) into `o`; returns the end of what it wrote.
char* decodeLine(const char* p, const char* stop, char* o) {
  while (p < stop) {
    const char* equals = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(stop - p)));
    const char* copyEnd = equals ? equals : stop;
    memcpy(o, p, static_cast<size_t>(copyEnd - p));
    o += copyEnd - p;
    if (equals == nullptr) break;
    int high = stop - equals >= 3 ? detail::hexValue(equals[1]) : -1;
    int low = high >= 0 ? detail::hexValue(equals[2]) : -1;
    if (low < 0) throw Exception("Invalid escape in quoted-printable text.");
    *o++ = static_cast<char>(high << 4 | low);
    p = equals + 3;
  }
  return o;
}

// Decodes the quoted-printable text [p, end) into `out` (room for end - p bytes); returns the
// bytes written.
size_t decodeText(const char* p, const char* end, char* out) {
  char* o = out;
  while (p < end) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = lf ? lf : end;
    if (lf && lineEnd > p && lineEnd[-1] == '\r') --lineEnd;  // the CR of CR LF
    const char* trimmed = lineEnd;
    while (trimmed > p && isBlank(trimmed[-1])) --trimmed;
    bool soft = trimmed > p && trimmed[-1] == '=';
    o = decodeLine(p, soft ? trimmed - 1 : trimmed, o);
    if (lf && !soft) {
      memcpy(o, lineEnd, static_cast<size_t>(lf + 1 - lineEnd));
      o += lf + 1 - lineEnd;
    }
    p = lf ? lf + 1 : end;
  }
  return static_cast<size_t>(o - out);
}

// True when the data at `i` is a CR LF pair, a line end that the encoding keeps.
bool lineEndAt(const unsigned char* in, size_t i, size_t n) {
  return i + 1 < n && in[i] == '\r' && in[i + 1] == '\n';
}

// Encodes the n bytes at `in` into `out` (room for encodedRoom(n) bytes); returns the bytes
// written.
size_t encodeText(const unsigned char* in, size_t n, char* out) {
  char* o = out;
  size_t line = 0;
  for (size_t i = 0; i < n; ++i) {
    if (lineEndAt(in, i, n)) {
      *o++ = '\r';
      *o++ = '\n';
      ++i;
      line = 0;
      continue;
    }
    unsigned char c = in[i];
    bool blank = c == ' ' || c == '\t';
    bool literal =
        (c >= '!' && c <= '~' && c != '=') || (blank && i + 1 < n && !lineEndAt(in, i + 1, n));
    size_t width = literal ? 1 : 3;
    if (line + width > kLineCharacters - 1) {
      memcpy(o, "=\r\n", 3);
      o += 3;
      line = 0;
    }
    if (literal) {
      *o++ = static_cast<char>(c);
    } else {
      o[0] = '=';
      o[1] = hexDigit(c >> 4);
      o[2] = hexDigit(c);
      o += 3;
    }
    line += width;
  }
  return static_cast<size_t>(o - out);
}

// Room for the encoding of n bytes: three characters each, and a soft break per 24 bytes at most.
size_t encodedRoom(size_t n) { return 3 * n + 3 * (n / 24 + 1); }

// The whole window of `view`, from its first byte.
const char* windowStart(ZString& view) {
  view.reset();
  return view.getData();
}

}  // namespace

void QuotedPrintable::decode(ZString text, MString& out) {
  const char* in = windowStart(text);
  size_t count = text.getLength();
  size_t before = out.length;
  out.setSize(MString::checkedLength(before + count));
  size_t written;
  try {
    written = decodeText(in, in + count, out.data + before);
  } catch (...) {
    out.setSize(static_cast<int>(before));
    throw;
  }
  out.setSize(static_cast<int>(before + written));
  out.onChange();
}

void QuotedPrintable::encode(ZString data, MString& out) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(windowStart(data));
  size_t count = data.getLength();
  size_t before = out.length;
  out.setSize(MString::checkedLength(before + encodedRoom(count)));
  size_t written = encodeText(in, count, out.data + before);
  out.setSize(static_cast<int>(before + written));
  out.onChange();
}

bool QuotedPrintable::decodeLenient(ZString text, MString& out) {
  const char* p = text.getData();
  const char* end = p + static_cast<size_t>(text.getCursor() - p) + text.getLength();
  std::string bytes;
  bool clean = p == nullptr || detail::mail::decodeQuotedPrintableLenient(p, end, bytes);
  out << bytes;
  return clean;
}

}  // namespace ostrel
