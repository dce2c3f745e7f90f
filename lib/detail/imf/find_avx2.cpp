// The delimiter search on 256-bit vectors.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/imf/find.h"

// The region opens before the struct and the kernel header, so the primitives and the findInSteps
// built from them are compiled for the same instruction set.
OSTREL_TARGET_AVX2_BEGIN

namespace ostrel::detail::imf::avx2 {
namespace {

struct Avx2 {
  using Reg = __m256i;
  // Two registers give 64 positions, which exactly fill the kernel's 64-bit mask.
  static constexpr size_t kStep = 32;
  static Reg broadcast(char c) { return _mm256_set1_epi8(c); }
  static Reg load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static Reg equal(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  static Reg both(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg either(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static bool any(Reg r) { return !_mm256_testz_si256(r, r); }
  // Without the cast through uint32_t, a match at byte 31 would sign-extend over bits 32 to 63,
  // where the second register's matches go.
  static uint64_t mask(Reg r) { return static_cast<uint32_t>(_mm256_movemask_epi8(r)); }
};

}  // namespace
}  // namespace ostrel::detail::imf::avx2

#include "detail/imf/find_kernel.h"

namespace ostrel::detail::imf::avx2 {

// Fewer than length + 63 bytes go straight to findTail.
const char* findNeedle(const char* p, const char* end, const char* needle, size_t length) {
  return findInSteps<Avx2>(p, end, needle, length);
}

}  // namespace ostrel::detail::imf::avx2

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
