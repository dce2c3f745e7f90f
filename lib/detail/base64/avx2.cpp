// The Base64 block kernels on 256-bit vectors: two 128-bit lanes of the same work, the lanes
// joined on load and store.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "detail/base64/codec.h"

OSTREL_TARGET_AVX2_BEGIN

namespace ostrel::detail::base64 {
namespace {

// The primitives of vector_kernel.h on one 256-bit register.
struct Avx2 {
  using Reg = __m256i;
  // Encoding reads 24 bytes as two 16-byte loads at 0 and 12: 28 bytes must be there.
  static constexpr size_t kEncodeIn = 24, kEncodeRead = 28, kEncodeOut = 32;
  static constexpr size_t kDecodeIn = 32, kDecodeOut = 24, kDecodeStore = 32;

  static Reg load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static Reg loadEncodeInput(const unsigned char* p) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
  }
  static void store(char* p, Reg r) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), r); }
  // Each lane holds 12 bytes: the first three words of the second lane join the first lane's.
  static void storeDecoded(char* p, Reg r) {
    store(p, _mm256_permutevar8x32_epi32(r, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7)));
  }
  static Reg lanes(const signed char (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  }
  static Reg bytes(int value) { return _mm256_set1_epi8(static_cast<char>(value)); }
  static Reg words(uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
  static Reg bitAnd(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  static Reg bitOr(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  static Reg add(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
  static Reg subtractSaturated(Reg a, Reg b) { return _mm256_subs_epu8(a, b); }
  static Reg greater(Reg a, Reg b) { return _mm256_cmpgt_epi8(a, b); }
  static Reg equal(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  static Reg select(Reg mask, Reg ifSet, Reg ifClear) {
    return _mm256_blendv_epi8(ifClear, ifSet, mask);
  }
  static Reg shuffle(Reg table, Reg indices) { return _mm256_shuffle_epi8(table, indices); }
  static Reg shiftRight32(Reg a, int bits) { return _mm256_srli_epi32(a, bits); }
  static Reg multiplyHigh16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
  static Reg multiplyLow16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
  static Reg multiplyAddBytes(Reg a, Reg b) { return _mm256_maddubs_epi16(a, b); }
  static Reg multiplyAdd16(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
  static bool anyZeroByte(Reg a) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, _mm256_setzero_si256())) != 0;
  }
};

}  // namespace
}  // namespace ostrel::detail::base64

#include "detail/base64/vector_kernel.h"

namespace ostrel::detail::base64::avx2 {

Progress encodeBlocks(const unsigned char* in, size_t n, char* out) {
  return encodeBlocksWith<Avx2>(in, n, out);
}

Progress decodeBlocks(const unsigned char* in, size_t n, char* out, const char* outEnd) {
  return decodeBlocksWith<Avx2>(in, n, out, outEnd);
}

}  // namespace ostrel::detail::base64::avx2

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
