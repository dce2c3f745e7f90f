// The search for a multipart delimiter ("\n--" and the boundary) in a body, written once over
// the primitives of a level (detail/simd/primitives.h); included by the level translation units.
// Each block of 64 positions is two loads: one at the positions, one at the needle's last byte;
// the positions where the first and the last byte both match are compared in full. Random content
// (an upload) holds almost no candidates, so the search runs at the speed of the loads. The plain
// level, whose blocks are classified in general-purpose registers, takes memmem.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_IMF_DELIMITER_H
#define OSTREL_DETAIL_IMF_DELIMITER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/imf/find.h"

namespace ostrel::detail::imf {
namespace {

// The first occurrence of the `length` bytes of `needle` (length >= 3) in [p, end), or null.
// Starts on a cache line: the speed of its short loop depends on where the loop falls, which
// would otherwise move with every change to the code linked before it.
template <class P>
[[gnu::aligned(64)]] const char* findDelimiter(const char* p, const char* end, const char* needle,
                                               size_t length) {
  if constexpr (P::kWidth >= 16) {
    const char first = needle[0];
    const char last = needle[length - 1];
    const size_t reach = length - 1 + 64;  // the bytes one block's two loads read from p
    for (; static_cast<size_t>(end - p) >= reach; p += 64) {
      uint64_t candidates = P::equal(P::load(p), first) & P::equal(P::load(p + length - 1), last);
      for (; candidates != 0; candidates &= candidates - 1) {
        const char* at = p + __builtin_ctzll(candidates);
        if (memcmp(at + 1, needle + 1, length - 2) == 0) return at;
      }
    }
  }
  return findTail(p, end, needle, length);
}

}  // namespace
}  // namespace ostrel::detail::imf

#endif  // OSTREL_DETAIL_IMF_DELIMITER_H
