// Stepping over one JSON value, chosen by its first byte: written once over the steps that find a
// string's end, a container's end, a number's end and the end of whitespace, which the caller
// supplies (the active level's kernels, or the member walk's classified blocks).
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_VALUE_END_H
#define OSTREL_DETAIL_JSON_VALUE_END_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/json/scan.h"

namespace ostrel::detail::json {
namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The literals as little-endian words, to compare with one load.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the literal words assume little-endian");
constexpr uint32_t kTrue = 't' | 'r' << 8 | 'u' << 16 | static_cast<uint32_t>('e') << 24;
constexpr uint32_t kNull = 'n' | 'u' << 8 | 'l' << 16 | static_cast<uint32_t>('l') << 24;
constexpr uint64_t kFalse = 'f' | 'a' << 8 | 'l' << 16 | static_cast<uint64_t>('s') << 24 |
                            static_cast<uint64_t>('e') << 32;

inline bool startsWith(const char* p, const char* end, const char* word, size_t count) {
  return static_cast<size_t>(end - p) >= count && memcmp(p, word, count) == 0;
}

// Past the literal true, false or null at `p` (compared as a prefix), or null; one word compare
// when eight bytes are there.
inline const char* literalEnd(const char* p, const char* end) {
  if (end - p >= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    uint32_t four = static_cast<uint32_t>(word);
    if (four == kTrue || four == kNull) return p + 4;
    if ((word & 0xFFFFFFFFFFULL) == kFalse) return p + 5;
    return nullptr;
  }
  if (startsWith(p, end, "true", 4) || startsWith(p, end, "null", 4)) return p + 4;
  if (startsWith(p, end, "false", 5)) return p + 5;
  return nullptr;
}

// Past the value at `p` (whitespace before it stepped over first): a string, an object or array,
// a number, or a literal; null with the failure when there is none. `steps` gives
// pastSpace(p), stringEnd(contents) (the closing quote, or end), containerEnd(p, inString) (just
// past the closer, or null) and numberEnd(p, failure), all bounded by `end`.
template <class Steps>
inline const char* valueEnd(const char* p, const char* end, Failure& failure, Steps& steps) {
  p = steps.pastSpace(p);
  if (p >= end) {
    failure = {"Unrecognized JSON value.", p};
    return nullptr;
  }
  char c = *p;
  if (c == '"') {
    const char* close = steps.stringEnd(p + 1);
    if (close < end) return close + 1;
    failure = {"Unterminated JSON string.", end};
    return nullptr;
  }
  if (c == '{' || c == '[') {
    bool inString = false;
    const char* stop = steps.containerEnd(p, inString);
    if (stop == nullptr) {
      failure = {inString ? "Unterminated JSON string." : "Unterminated JSON object/array.", end};
    }
    return stop;
  }
  if (c == '-' || isDigit(c)) return steps.numberEnd(p, failure);
  const char* after = literalEnd(p, end);
  if (after == nullptr) failure = {"Unrecognized JSON value.", p};
  return after;
}

}  // namespace
}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_VALUE_END_H
