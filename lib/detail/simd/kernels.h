// The vector code of the library: one set of kernels per instruction level, chosen once.
//
// Where everything lives:
//   detail/simd/cpu.h             the levels, the processor's, the active one, forcing one in tests
//   detail/simd/target.h          compiling a level's code inside a baseline build
//   detail/simd/primitives.h      what a level supplies (the concepts its primitive set meets)
//   detail/simd/{plain,sse2,avx2,avx512}.h   the primitive set of each level
//   detail/simd/level.h           the kernels of a level, made from every algorithm below
//   detail/simd/level_<level>.cpp one translation unit per level, compiled for its instructions
//   detail/simd/kernels.cpp       the one choice of the kernels by level
// The algorithms, each written once over the primitives, one file per concern:
//   detail/json/string_masks.h    quotes, escapes and the bytes inside strings, once per block;
//                                 string end, end of content without escapes
//   detail/json/container_end.h   end of an object or array
//   detail/json/whitespace.h      whitespace runs
//   detail/json/compaction.h      whitespace outside strings dropped
//   detail/json/pretty.h          the layout of pretty()
//   detail/json/member_walk.h     the member walk of a path search, and the search of checked
//                                 text from the positions of an object's members
//   detail/json/value_end.h       stepping over one value (shared with the non-vector code)
//   detail/text/header_lines.h    header field lines: name ends, value ends, runs of fields
//   detail/imf/delimiter.h        multipart delimiter search
//   detail/base64/blocks.h        Base64 blocks (lane shuffles, or byte permutes)
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_KERNELS_H
#define OSTREL_DETAIL_SIMD_KERNELS_H

// Everything the level translation units share outside their target regions: the interfaces
// the kernels fill in and the helpers they call, compiled for the baseline processor once.
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/base64/codec.h"
#include "detail/imf/find.h"
#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/simd/cpu.h"
#include "detail/text/byte_class.h"
#include "detail/text/lines.h"

namespace ostrel::detail::simd {

// The kernels of one level.
struct LevelKernels {
  Level level;
  json::Kernels json;
  text::LineKernels lines;
  // The first occurrence of the `length` bytes of `needle` (length >= 3) in [p, end), or null;
  // nothing outside [p, end) is read.
  const char* (*findDelimiter)(const char* p, const char* end, const char* needle, size_t length);
  base64::BlockCodec base64;
};

// The kernels of `level`: every level the processor runs may be asked for.
const LevelKernels& kernelsAt(Level level);

// The kernels of the active level (activeLevel(), chosen once; forceLevel() changes it).
inline const LevelKernels& kernels() { return kernelsAt(activeLevel()); }

}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_KERNELS_H
