// The strict check of JSON text: one pass, the kinds of the open containers kept as bits.
#include "detail/json/validate.h"

#include <cstdint>
#include <cstring>

#include "detail/text/byte_class.h"

namespace ostrel::detail::json {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool startsWithWord(const char* p, const char* end, const char* word, size_t count) {
  return static_cast<size_t>(end - p) >= count && memcmp(p, word, count) == 0;
}

const char* scanToEscaped(const char* p, const char* end) {
  while (p < end && !isByteOf(*p, kJsonEscaped)) ++p;
  return p;
}

// How deep set() accepts a raw value, and how deep validate() accepts a document.
constexpr int kMaxValueDepth = 4096;
constexpr int kMaxDocumentDepth = 65536;

const char* skipBlanks(const char* p, const char* end) {
  while (p < end && isByteOf(*p, kJsonSpace)) ++p;
  return p;
}

// After the escape that begins at the backslash `p`, or nullptr when it is not a JSON escape.
const char* validEscape(const char* p, const char* end) {
  if (end - p < 2) return nullptr;
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return p + 2;
    case 'u':
      if (end - p < 6) return nullptr;
      for (int i = 2; i < 6; ++i) {
        if (!isHexDigit(p[i])) return nullptr;
      }
      return p + 6;
    default:
      return nullptr;
  }
}

// The string content from `p` up to its first unescaped double quote (returned in `at`, or `end`
// when there is none), or the first byte that cannot stand inside a JSON string as it is: a
// control byte or a backslash that begins no valid escape.
Fault checkStringContent(const char* p, const char* end) {
  for (;;) {
    p = scanToEscaped(p, end);
    if (p >= end || *p == '"') return {p, nullptr};
    if (*p != '\\') return {p, "Control character in string."};
    const char* after = validEscape(p, end);
    if (after == nullptr) return {p, "Invalid escape in string."};
    p = after;
  }
}

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// Past the well-formed number at `p` (no leading zeros, digits after '.' and after the exponent
// mark), or nullptr.
const char* validNumber(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p >= end || !isDigit(*p)) return nullptr;
  p = (*p == '0') ? p + 1 : skipDigits(p, end);
  if (p < end && *p == '.') {
    const char* digits = p + 1;
    p = skipDigits(digits, end);
    if (p == digits) return nullptr;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    p = skipDigits(digits, end);
    if (p == digits) return nullptr;
  }
  return p;
}

// Past the well-formed string whose opening quote is at `p`, or nullptr with the fault.
const char* checkString(const char* p, const char* end, Fault& fault) {
  Fault content = checkStringContent(p + 1, end);
  if (content.reason != nullptr) {
    fault = content;
  } else if (content.at >= end) {
    fault = {p, "Unterminated string."};
  } else {
    return content.at + 1;
  }
  return nullptr;
}

// Past the scalar value at `p` (p < end), or nullptr with the fault.
const char* checkScalar(const char* p, const char* end, Fault& fault) {
  const char* after = nullptr;
  switch (*p) {
    case '"':
      return checkString(p, end, fault);
    case 't':
      after = startsWithWord(p, end, "true", 4) ? p + 4 : nullptr;
      break;
    case 'f':
      after = startsWithWord(p, end, "false", 5) ? p + 5 : nullptr;
      break;
    case 'n':
      after = startsWithWord(p, end, "null", 4) ? p + 4 : nullptr;
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      after = validNumber(p, end);
      // A digit right after a number follows a leading zero.
      if (after != nullptr && after < end && isDigit(*after)) after = nullptr;
      if (after == nullptr) fault = {p, "Invalid number."};
      return after;
    default:
      fault = {p, "Expected a value."};
      return nullptr;
  }
  if (after == nullptr) fault = {p, "Invalid literal."};
  return after;
}

// Past the member name and colon at `p` (whitespace allowed around them), or nullptr with the
// fault.
const char* checkMemberName(const char* p, const char* end, Fault& fault) {
  p = skipBlanks(p, end);
  if (p >= end || *p != '"') {
    fault = {p, "Expected a member name."};
    return nullptr;
  }
  p = checkString(p, end, fault);
  if (p == nullptr) return nullptr;
  p = skipBlanks(p, end);
  if (p >= end || *p != ':') {
    fault = {p, "Expected ':' after a member name."};
    return nullptr;
  }
  return p + 1;
}

// The first fault of [p, end) as one JSON value (RFC 8259) with whitespace allowed around its
// tokens; no reason when there is none. One pass; the kinds of the open containers are kept as
// bits, a word of them set up as the depth first reaches it.
template <int MaxDepth>
Fault checkJson(const char* p, const char* end) {
  uint64_t isObject[MaxDepth / 64];
  int depth = 0;
  Fault fault;
  p = skipBlanks(p, end);
  for (;;) {
    // A value is expected at p.
    if (p >= end) return {p, "Expected a value."};
    if (*p == '{' || *p == '[') {
      if (depth == MaxDepth) return {p, "Nesting too deep."};
      bool object = *p == '{';
      uint64_t& word = isObject[depth >> 6];
      if ((depth & 63) == 0) word = 0;
      uint64_t bit = uint64_t{1} << (depth & 63);
      word = object ? (word | bit) : (word & ~bit);
      ++depth;
      p = skipBlanks(p + 1, end);
      if (p < end && *p == (object ? '}' : ']')) {
        --depth;
        ++p;
      } else {
        if (object && (p = checkMemberName(p, end, fault)) == nullptr) return fault;
        p = skipBlanks(p, end);
        continue;
      }
    } else {
      p = checkScalar(p, end, fault);
      if (p == nullptr) return fault;
    }
    // A value ended before p: close containers until one continues with a comma.
    for (;;) {
      p = skipBlanks(p, end);
      if (depth == 0) return p == end ? Fault{} : Fault{p, "Text after the value."};
      bool object = (isObject[(depth - 1) >> 6] >> ((depth - 1) & 63)) & 1;
      if (p < end && *p == (object ? '}' : ']')) {
        --depth;
        ++p;
        continue;
      }
      if (p >= end || *p != ',')
        return {p, object ? "Expected ',' or '}'." : "Expected ',' or ']'."};
      ++p;
      if (object && (p = checkMemberName(p, end, fault)) == nullptr) return fault;
      p = skipBlanks(p, end);
      break;
    }
  }
}

}  // namespace

Fault checkDocument(const char* p, const char* end) { return checkJson<kMaxDocumentDepth>(p, end); }

bool isOneJsonValue(const char* p, const char* end) {
  return checkJson<kMaxValueDepth>(p, end).reason == nullptr;
}

bool isStringContent(const char* p, const char* end) {
  Fault content = checkStringContent(p, end);
  return content.reason == nullptr && content.at == end;
}

}  // namespace ostrel::detail::json
