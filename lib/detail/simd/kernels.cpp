// The one choice of the kernels by level: a table of each level's kernels (level_<level>.cpp).
#include "detail/simd/kernels.h"

#include "detail/simd/target.h"

namespace ostrel::detail::simd {

extern const LevelKernels kPlainKernels;
#ifdef OSTREL_SIMD_X86
extern const LevelKernels kSse2Kernels;
extern const LevelKernels kAvx2Kernels;
extern const LevelKernels kAvx512Kernels;
#endif

namespace {

// By level, in the order of Level; where no vector code is built every level runs the plain one.
#ifdef OSTREL_SIMD_X86
const LevelKernels* const kByLevel[] = {&kPlainKernels, &kSse2Kernels, &kAvx2Kernels,
                                        &kAvx512Kernels};
#else
const LevelKernels* const kByLevel[] = {&kPlainKernels, &kPlainKernels, &kPlainKernels,
                                        &kPlainKernels};
#endif

}  // namespace

const LevelKernels& kernelsAt(Level level) { return *kByLevel[static_cast<size_t>(level)]; }

}  // namespace ostrel::detail::simd

namespace ostrel::detail::json {
const Kernels& kernelsAt(simd::Level level) { return simd::kernelsAt(level).json; }
const Kernels& kernels() { return simd::kernels().json; }
}  // namespace ostrel::detail::json

namespace ostrel::detail::text {
const LineKernels& lineKernelsAt(simd::Level level) { return simd::kernelsAt(level).lines; }
}  // namespace ostrel::detail::text
