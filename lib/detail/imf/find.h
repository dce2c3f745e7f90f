// The search for a multipart delimiter ("\n--" and the boundary) in a body: candidates where the
// first and the last byte of the needle both match, 64 positions a step, then a comparison of the
// rest (detail/imf/delimiter.h).
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_IMF_FIND_H
#define OSTREL_DETAIL_IMF_FIND_H

#include <cstddef>

#include "detail/simd/cpu.h"

namespace ostrel::detail::imf {

// The first occurrence of the `length` bytes of `needle` (length >= 3) in [p, end), or null.
// Never reads outside [p, end).
const char* findNeedle(const char* p, const char* end, const char* needle, size_t length,
                       simd::Level level);

// memmem over [p, end): the plain form, and the rest after the vector forms' whole blocks.
const char* findTail(const char* p, const char* end, const char* needle, size_t length);

}  // namespace ostrel::detail::imf

#endif  // OSTREL_DETAIL_IMF_FIND_H
