// The kernels on 512-bit vectors (AVX-512), compiled for the avx512 level's instructions only.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include "detail/simd/kernels.h"

OSTREL_TARGET_AVX512_BEGIN

#include "detail/simd/avx512.h"
#include "detail/simd/level.h"

namespace ostrel::detail::simd {
extern const LevelKernels kAvx512Kernels = levelKernels<Avx512>(Level::avx512);
}  // namespace ostrel::detail::simd

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
