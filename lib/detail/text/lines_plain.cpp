// The header line scans for any processor, over the plain block primitives.
#include "detail/simd/blocks_plain.h"
#include "detail/text/line_kernels.h"
#include "detail/text/lines.h"

namespace ostrel::detail::text {

extern const LineKernels kPlainLines = lineTable<simd::Plain>();

}  // namespace ostrel::detail::text
