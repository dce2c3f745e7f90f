// The choice of the header line scans by instruction level.
#include "detail/text/lines.h"

#include "detail/simd/target.h"

namespace ostrel::detail::text {

// Each table is defined in its own level's translation unit; extern here refers to it, since a
// const object at namespace scope otherwise has internal linkage.
extern const LineKernels kPlainLines;
#ifdef OSTREL_SIMD_X86
extern const LineKernels kSse2Lines;
extern const LineKernels kAvx2Lines;
extern const LineKernels kAvx512Lines;
#endif

const LineKernels& lineKernelsAt(simd::Level level) {
#ifdef OSTREL_SIMD_X86
  switch (level) {
    case simd::Level::avx512:
      return kAvx512Lines;
    case simd::Level::avx2:
      return kAvx2Lines;
    case simd::Level::sse2:
      return kSse2Lines;
    // Leaves the switch for the return that x86-64 and other builds share.
    case simd::Level::plain:
      break;
  }
#else
  (void)level;
#endif
  return kPlainLines;
}

}  // namespace ostrel::detail::text
