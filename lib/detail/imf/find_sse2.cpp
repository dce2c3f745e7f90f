// The delimiter search on 128-bit vectors.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/imf/find.h"

OSTREL_TARGET_SSE2_BEGIN

namespace ostrel::detail::imf::sse2 {
namespace {

struct Sse2 {
  using Reg = __m128i;
  // A turn covers 32 positions, so a 10-byte needle needs 9 + 32 = 41 bytes left, and anything
  // shorter goes to findTail.
  static constexpr size_t kStep = 16;
  static Reg broadcast(char c) { return _mm_set1_epi8(c); }
  // Unaligned, because p + length - 1 can fall on any address.
  static Reg load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Reg equal(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  static Reg both(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg either(Reg a, Reg b) { return _mm_or_si128(a, b); }
  // SSE2 has no vector test instruction, so the byte mask is compared with zero.
  static bool any(Reg r) { return _mm_movemask_epi8(r) != 0; }
  // At most bits 0 to 15 are set, leaving room for the second register's mask shifted up by 16.
  static uint64_t mask(Reg r) { return static_cast<uint32_t>(_mm_movemask_epi8(r)); }
};

}  // namespace
}  // namespace ostrel::detail::imf::sse2

#include "detail/imf/find_kernel.h"

namespace ostrel::detail::imf::sse2 {

const char* findNeedle(const char* p, const char* end, const char* needle, size_t length) {
  return findInSteps<Sse2>(p, end, needle, length);
}

}  // namespace ostrel::detail::imf::sse2

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
