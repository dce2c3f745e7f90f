// The header line scans over the avx2 block primitives.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/text/lines.h"

OSTREL_TARGET_AVX2_BEGIN

#include "detail/simd/blocks_avx2.h"
#include "detail/text/line_kernels.h"

namespace ostrel::detail::text {
extern const LineKernels kAvx2Lines = lineTable<simd::Avx2>();
}  // namespace ostrel::detail::text

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
