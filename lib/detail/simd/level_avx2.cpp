// The kernels on 256-bit vectors (AVX2), compiled for the avx2 level's instructions only.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include "detail/simd/kernels.h"

OSTREL_TARGET_AVX2_BEGIN

#include "detail/simd/avx2.h"
#include "detail/simd/level.h"

namespace ostrel::detail::simd {
extern const LevelKernels kAvx2Kernels = levelKernels<Avx2>(Level::avx2);
}  // namespace ostrel::detail::simd

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
