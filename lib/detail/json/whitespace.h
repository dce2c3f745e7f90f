// Runs of JSON whitespace (blank, tab, LF, CR), 64 bytes at a time. Written once over the
// primitives of a level (detail/simd/primitives.h); included by the level translation units.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_WHITESPACE_H
#define OSTREL_DETAIL_JSON_WHITESPACE_H

#include "detail/json/scan.h"
#include "detail/json/string_masks.h"

namespace ostrel::detail::json {
namespace {

// The first byte at or after `p` that is not whitespace, or `end`.
template <class P>
const char* whitespaceEnd(const char* p, const char* end) {
  for (const char* block = p; block < end; block += 64) {
    // The zero bytes that pad a short block are not whitespace, so the run stops in it.
    uint64_t other = ~P::space(loadBlock<P>(block, end));
    if (other != 0) {
      const char* stop = block + __builtin_ctzll(other);
      return stop < end ? stop : end;
    }
  }
  return end;
}

// Past the whitespace at `p`: one blank (after a colon) is stepped over here, a longer run by
// blocks.
template <class P>
inline const char* skipSpace(const char* p, const char* end) {
  if (p < end && isSpace(*p)) {
    ++p;
    if (p < end && isSpace(*p)) p = whitespaceEnd<P>(p, end);
  }
  return p;
}

}  // namespace
}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_WHITESPACE_H
