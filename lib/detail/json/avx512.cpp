// The JSON kernels on 512-bit vectors: a block is one register, every byte class one compare into
// a mask register, and compression one VBMI2 compress of the kept bytes.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/text/byte_class.h"

OSTREL_TARGET_AVX512_BEGIN

#include "detail/json/kernels.h"
#include "detail/simd/blocks_avx512.h"

namespace ostrel::detail::json {
extern const Kernels kAvx512Kernels = kernelTable<simd::Avx512>();
}  // namespace ostrel::detail::json

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
