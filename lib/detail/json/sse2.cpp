// The JSON kernels on 128-bit vectors: each primitive compares the four 16-byte quarters of a
// block and gathers their byte masks.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/text/byte_class.h"

OSTREL_TARGET_SSE2_BEGIN

#include "detail/json/kernels.h"
#include "detail/simd/blocks_sse2.h"

namespace ostrel::detail::json {
extern const Kernels kSse2Kernels = kernelTable<simd::Sse2>();
}  // namespace ostrel::detail::json

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
