// The end of a JSON object or array: the closer of its kind that brings the count of its kind
// back to zero, brackets inside strings not counted. Written once over the primitives of a level
// (detail/simd/primitives.h); included by the level translation units.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_CONTAINER_END_H
#define OSTREL_DETAIL_JSON_CONTAINER_END_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "detail/json/scan.h"
#include "detail/json/string_masks.h"

namespace ostrel::detail::json {
namespace {

// Whether a block whose closers cannot bring `depth` to zero (fewer of them than the depth) is
// passed whole; the depth then moves on by the two counts, with no look at single brackets.
inline bool passesBlock(long& depth, uint64_t opens, uint64_t closes) {
  long closing = std::popcount(closes);
  if (depth <= closing) return false;
  depth += std::popcount(opens) - closing;
  return true;
}

// The byte walk of one block of containerEnd(), from and to `state`; just past the closer, or
// null to go on.
inline const char* walkContainerBlock(const char* block, size_t count, char open, char close,
                                      long& depth, StringState& state) {
  StringWalk walk(state);
  for (size_t i = 0; i < count; ++i) {
    char c = block[i];
    if (walk.step(c)) continue;
    if (c == open || c == close) {
      depth += c == open ? 1 : -1;
      if (depth <= 0) return block + i + 1;
    }
  }
  walk.store(state);
  return nullptr;
}

// Just past the closer of the container whose opener is at `p`, or null when the text ends first
// (`inString` then tells whether it ended inside a string). A block without backslashes outside
// strings takes its brackets of the container's kind outside strings and looks at them one set
// bit at a time.
template <class P>
const char* containerEnd(const char* p, const char* end, bool& inString) {
  const char open = *p;
  const char close = open == '{' ? '}' : ']';
  long depth = 0;
  StringState state;
  for (const char* block = p; block < end; block += 64) {
    typename P::Block bytes = loadBlock<P>(block, end);
    BlockStrings masks = stringsOf<P>(bytes, state);
    if (masks.broken()) {
      size_t count = end - block >= 64 ? 64 : static_cast<size_t>(end - block);
      const char* stop = walkContainerBlock(block, count, open, close, depth, state);
      if (stop != nullptr) return stop;
      continue;
    }
    state = masks.next;
    uint64_t opens = P::equal(bytes, open) & ~masks.strings;
    uint64_t closes = P::equal(bytes, close) & ~masks.strings;
    if (passesBlock(depth, opens, closes)) continue;
    for (uint64_t events = opens | closes; events != 0; events &= events - 1) {
      int bit = __builtin_ctzll(events);
      depth += ((opens >> bit) & 1) ? 1 : -1;
      if (depth <= 0) return block + bit + 1;
    }
  }
  inString = state.inside != 0;
  return nullptr;
}

}  // namespace
}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_CONTAINER_END_H
