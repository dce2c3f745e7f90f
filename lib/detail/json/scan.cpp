// The steps of the JSON scans that need no block classification of their own: numbers, values,
// and member names compared with their escapes decoded.
#include "detail/json/scan.h"

#include <algorithm>
#include <cstring>

#include "detail/json/value_end.h"
#include "detail/text/byte_class.h"

namespace ostrel::detail::json {

namespace {

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

}  // namespace

const char* skipNumber(const char* p, const char* end, Failure& failure) {
  if (p < end && *p == '-') ++p;
  if (p >= end || !isDigit(*p)) {
    failure = {"Invalid JSON number.", p};
    return nullptr;
  }
  p = skipDigits(p, end);
  if (p < end && *p == '.') p = skipDigits(p + 1, end);
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    p = skipDigits(p, end);
  }
  return p;
}

namespace {

// The steps of valueEnd() by the active level's kernels.
struct KernelSteps {
  const Kernels& scan;
  const char* end;

  const char* pastSpace(const char* p) const { return pastWhitespace(p, end); }
  const char* stringEnd(const char* contents) const { return scan.stringEnd(contents, end); }
  const char* containerEnd(const char* p, bool& inString) const {
    return scan.containerEnd(p, end, inString);
  }
  const char* numberEnd(const char* p, Failure& failure) const {
    return skipNumber(p, end, failure);
  }
};

}  // namespace

const char* skipValue(const char* p, const char* end, Failure& failure) {
  KernelSteps steps{kernels(), end};
  return valueEnd(p, end, failure, steps);
}

}  // namespace ostrel::detail::json

namespace ostrel::detail::json {

namespace {

// The four hex digits at `p` (fewer than four bytes or a bad digit: -1).
long hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hexValue(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The UTF-8 bytes of `codepoint` into `out`; their number.
size_t utf8(unsigned long codepoint, char* out) {
  if (codepoint <= 0x7F) {
    out[0] = static_cast<char>(codepoint);
    return 1;
  }
  if (codepoint <= 0x7FF) {
    out[0] = static_cast<char>(0xC0 + (codepoint >> 6));
    out[1] = static_cast<char>(0x80 + (codepoint & 0x3F));
    return 2;
  }
  if (codepoint <= 0xFFFF) {
    out[0] = static_cast<char>(0xE0 + (codepoint >> 12));
    out[1] = static_cast<char>(0x80 + ((codepoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 + (codepoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 + (codepoint >> 18));
  out[1] = static_cast<char>(0x80 + ((codepoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 + ((codepoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 + (codepoint & 0x3F));
  return 4;
}

// Decodes the escape whose backslash is at `p` into `out` (as JString::jsonUnescape() does) and
// returns the position past it.
const char* decodeEscape(const char* p, const char* end, char* out, size_t& count) {
  static const char kFrom[] = "bfnrt";
  static const char kTo[] = "\b\f\n\r\t";
  if (p + 1 >= end) {
    out[0] = '\\';
    count = 1;
    return end;
  }
  char escape = p[1];
  if (escape != 'u') {
    const char* known = escape != '\0' ? strchr(kFrom, escape) : nullptr;
    out[0] = known != nullptr ? kTo[known - kFrom] : escape;
    count = 1;
    return p + 2;
  }
  long high = hex4(p + 2, end);
  if (high < 0) {  // not an escape this library decodes: kept as written
    out[0] = '\\';
    count = 1;
    return p + 1;
  }
  p += 6;
  unsigned long codepoint = static_cast<unsigned long>(high);
  if (high >= 0xD800 && high <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
    long low = hex4(p + 2, end);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      codepoint = 0x10000 + ((codepoint - 0xD800) << 10) + static_cast<unsigned long>(low - 0xDC00);
      p += 6;
    }
  }
  count = utf8(codepoint, out);
  return p;
}

}  // namespace

bool sameName(const char* raw, size_t rawLength, const char* name, size_t nameLength) {
  const char* p = raw;
  const char* end = raw + rawLength;
  size_t matched = 0;
  while (p < end) {
    if (*p != '\\') {
      if (matched >= nameLength || name[matched] != *p) return false;
      ++matched;
      ++p;
      continue;
    }
    char bytes[4];
    size_t count = 0;
    p = decodeEscape(p, end, bytes, count);
    if (nameLength - matched < count || memcmp(name + matched, bytes, count) != 0) return false;
    matched += count;
  }
  return matched == nameLength;
}

}  // namespace ostrel::detail::json
