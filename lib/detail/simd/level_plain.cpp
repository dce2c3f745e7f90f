// The kernels for any processor, over the plain primitives.
#include "detail/simd/kernels.h"
#include "detail/simd/level.h"
#include "detail/simd/plain.h"

namespace ostrel::detail::simd {
extern const LevelKernels kPlainKernels = levelKernels<Plain>(Level::plain);
}  // namespace ostrel::detail::simd
