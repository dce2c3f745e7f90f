// The JSON kernels for any processor, over the plain block primitives.
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/json/kernels.h"
#include "detail/json/scan.h"
#include "detail/simd/blocks_plain.h"

namespace ostrel::detail::json {

extern const Kernels kPlainKernels = kernelTable<simd::Plain>();

}  // namespace ostrel::detail::json
