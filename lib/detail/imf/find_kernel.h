// The delimiter search written once over the primitives of a level (a struct V of static
// functions on V::Reg, V::kStep bytes a register). Include it inside that level's target region,
// after V is defined.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_IMF_FIND_KERNEL_H
#define OSTREL_DETAIL_IMF_FIND_KERNEL_H

#include <cstdint>
#include <cstring>

#include "detail/imf/find.h"

namespace ostrel::detail::imf {
namespace {

// Two steps of V::kStep positions at a time, each one load at the position and one at the
// needle's last byte (the first and the last byte of a match); the positions where both match
// are compared in full. findTail takes what is left.
template <typename V>
const char* findInSteps(const char* p, const char* end, const char* needle, size_t length) {
  const typename V::Reg first = V::broadcast(needle[0]);
  const typename V::Reg last = V::broadcast(needle[length - 1]);
  const size_t reach = length - 1 + 2 * V::kStep;  // the bytes two steps read from p
  while (static_cast<size_t>(end - p) >= reach) {
    typename V::Reg low =
        V::both(V::equal(V::load(p), first), V::equal(V::load(p + length - 1), last));
    typename V::Reg high = V::both(V::equal(V::load(p + V::kStep), first),
                                   V::equal(V::load(p + V::kStep + length - 1), last));
    if (V::any(V::either(low, high))) {
      uint64_t mask = V::mask(low) | (V::mask(high) << V::kStep);
      while (mask != 0) {
        const char* at = p + __builtin_ctzll(mask);
        if (memcmp(at + 1, needle + 1, length - 2) == 0) return at;
        mask &= mask - 1;
      }
    }
    p += 2 * V::kStep;
  }
  return findTail(p, end, needle, length);
}

}  // namespace
}  // namespace ostrel::detail::imf

#endif  // OSTREL_DETAIL_IMF_FIND_KERNEL_H
