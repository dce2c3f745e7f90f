// The strict check of JSON text: one pass, the kinds of the open containers kept as bits.
#include "detail/json/validate.h"

#include <cstdint>
#include <cstring>

#include "detail/json/scan.h"
#include "detail/text/byte_class.h"

namespace ostrel::detail::json {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool startsWithWord(const char* p, const char* end, const char* word, size_t count) {
  return static_cast<size_t>(end - p) >= count && memcmp(p, word, count) == 0;
}

// The first quote, backslash or byte below 0x20 at or after `p`, or `end`, found a block at a
// time by the kernels of the active level.
const char* scanToEscaped(const char* p, const char* end) { return kernels().escapedEnd(p, end); }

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

// Past one or more digits at `p`, or nullptr when there is none.
const char* requiredDigits(const char* p, const char* end) {
  const char* after = skipDigits(p, end);
  return after == p ? nullptr : after;
}

// Past the well-formed number at `p` (no leading zeros, digits after '.' and after the exponent
// mark), or nullptr.
const char* validNumber(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p >= end || !isDigit(*p)) return nullptr;
  p = (*p == '0') ? p + 1 : skipDigits(p, end);
  if (p < end && *p == '.') {
    p = requiredDigits(p + 1, end);
    if (p == nullptr) return nullptr;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    p = requiredDigits(p, end);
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

// Past the literal true, false or null at `p`, or nullptr.
const char* validLiteral(const char* p, const char* end) {
  static const char* const kWords[] = {"true", "false", "null"};
  for (const char* word : kWords) {
    size_t count = strlen(word);
    if (startsWithWord(p, end, word, count)) return p + count;
  }
  return nullptr;
}

// Past the scalar value at `p` (p < end), or nullptr with the fault.
const char* checkScalar(const char* p, const char* end, Fault& fault) {
  if (*p == '"') return checkString(p, end, fault);
  const char* after = nullptr;
  if (*p == '-' || isDigit(*p)) {
    after = validNumber(p, end);
    // A digit right after a number follows a leading zero.
    if (after != nullptr && after < end && isDigit(*after)) after = nullptr;
    if (after == nullptr) fault = {p, "Invalid number."};
    return after;
  }
  if (*p == 't' || *p == 'f' || *p == 'n') {
    after = validLiteral(p, end);
    if (after == nullptr) fault = {p, "Invalid literal."};
    return after;
  }
  fault = {p, "Expected a value."};
  return nullptr;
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

// The kinds of the open containers, one bit each (set: an object), a word of them set up as the
// depth first reaches it.
template <int MaxDepth>
struct Nesting {
  uint64_t isObject[MaxDepth / 64];
  int depth = 0;

  void open(bool object) {
    uint64_t& word = isObject[depth >> 6];
    if ((depth & 63) == 0) word = 0;
    uint64_t bit = uint64_t{1} << (depth & 63);
    word = object ? (word | bit) : (word & ~bit);
    ++depth;
  }
  bool innermostIsObject() const { return (isObject[(depth - 1) >> 6] >> ((depth - 1) & 63)) & 1; }
};

// Opens the container whose opener is at `p`: past its closer when it is empty (`closed`), else
// at its first value (past an object's first member name); nullptr with the fault.
template <int MaxDepth>
const char* openContainer(Nesting<MaxDepth>& nesting, const char* p, const char* end, Fault& fault,
                          bool& closed) {
  if (nesting.depth == MaxDepth) {
    fault = {p, "Nesting too deep."};
    return nullptr;
  }
  bool object = *p == '{';
  p = skipBlanks(p + 1, end);
  closed = p < end && *p == (object ? '}' : ']');
  if (closed) return p + 1;
  nesting.open(object);
  if (object) p = checkMemberName(p, end, fault);
  return p == nullptr ? nullptr : skipBlanks(p, end);
}

// After a value that ended at `p`: closes containers until one goes on with a comma, and returns
// where its next value begins (past a member name). nullptr when the text ends here: with no
// reason when the root value closed and only whitespace follows, else with the fault.
template <int MaxDepth>
const char* nextValue(Nesting<MaxDepth>& nesting, const char* p, const char* end, Fault& fault) {
  for (;;) {
    p = skipBlanks(p, end);
    if (nesting.depth == 0) {
      fault = p == end ? Fault{} : Fault{p, "Text after the value."};
      return nullptr;
    }
    bool object = nesting.innermostIsObject();
    if (p < end && *p == (object ? '}' : ']')) {
      --nesting.depth;
      ++p;
      continue;
    }
    if (p >= end || *p != ',') {
      fault = {p, object ? "Expected ',' or '}'." : "Expected ',' or ']'."};
      return nullptr;
    }
    ++p;
    if (object && (p = checkMemberName(p, end, fault)) == nullptr) return nullptr;
    return skipBlanks(p, end);
  }
}

// The first fault of [p, end) as one JSON value (RFC 8259) with whitespace allowed around its
// tokens; no reason when there is none. One pass, no recursion.
template <int MaxDepth>
Fault checkJson(const char* p, const char* end) {
  Nesting<MaxDepth> nesting;
  Fault fault;
  p = skipBlanks(p, end);
  for (;;) {
    // A value is expected at p.
    if (p >= end) return {p, "Expected a value."};
    bool closed = true;
    if (*p == '{' || *p == '[') {
      p = openContainer(nesting, p, end, fault, closed);
    } else {
      p = checkScalar(p, end, fault);
    }
    if (p != nullptr && closed) p = nextValue(nesting, p, end, fault);
    if (p == nullptr) return fault;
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
