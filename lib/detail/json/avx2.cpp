// The JSON kernels on 256-bit vectors: two registers per block, whitespace found with one byte
// shuffle, the quote parity from one carry-less multiply, and compression by byte shuffles
// taken from a table of the 256 masks of eight bytes.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/text/byte_class.h"

OSTREL_TARGET_AVX2_BEGIN

#include "detail/json/kernels.h"
#include "detail/simd/blocks_avx2.h"

namespace ostrel::detail::json {
extern const Kernels kAvx2Kernels = kernelTable<simd::Avx2>();
}  // namespace ostrel::detail::json

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
