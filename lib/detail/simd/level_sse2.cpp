// The kernels on 128-bit vectors (SSE2), compiled for the sse2 level's instructions only.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <emmintrin.h>

#include "detail/simd/kernels.h"

OSTREL_TARGET_SSE2_BEGIN

#include "detail/simd/level.h"
#include "detail/simd/sse2.h"

namespace ostrel::detail::simd {
extern const LevelKernels kSse2Kernels = levelKernels<Sse2>(Level::sse2);
}  // namespace ostrel::detail::simd

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
