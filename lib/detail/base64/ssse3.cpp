// The Base64 block kernels on 128-bit vectors (SSSE3's byte shuffle, SSE4.1's blend).
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "detail/base64/codec.h"

// Converts whole Base64 blocks in 128-bit registers by handing a struct of intrinsic wrappers to
// the loop templates in vector_kernel.h. Those templates name `Progress` and the struct's
// operations, so codec.h and the struct come before that include, all inside one target region.
OSTREL_TARGET_SSSE3_BEGIN

namespace ostrel::detail::base64 {
namespace {

// The primitives of vector_kernel.h on one 128-bit register.
struct Sse {
  using Reg = __m128i;
  // A load takes 16 bytes but only 12 are consumed, so the loop needs 16 remaining: 28 input bytes
  // give two blocks and leave 4.
  static constexpr size_t kEncodeIn = 12, kEncodeRead = 16, kEncodeOut = 16;
  static constexpr size_t kDecodeIn = 16, kDecodeOut = 12, kDecodeStore = 16;

  static Reg load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static Reg loadEncodeInput(const unsigned char* p) { return load(p); }
  static void store(char* p, Reg r) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), r); }
  static void storeDecoded(char* p, Reg r) { store(p, r); }
  static Reg lanes(const signed char (&table)[16]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
  }
  static Reg bytes(int value) { return _mm_set1_epi8(static_cast<char>(value)); }
  static Reg words(uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); }
  static Reg bitAnd(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg bitOr(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg add(Reg a, Reg b) { return _mm_add_epi8(a, b); }
  // Unsigned saturation folds 0..51 to 0, while 52 gives 1 and 63 gives 12.
  static Reg subtractSaturated(Reg a, Reg b) { return _mm_subs_epu8(a, b); }
  static Reg greater(Reg a, Reg b) { return _mm_cmpgt_epi8(a, b); }
  static Reg equal(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  // The blend picks its second operand where the mask byte's top bit is set, hence the swapped
  // order.
  static Reg select(Reg mask, Reg ifSet, Reg ifClear) {
    return _mm_blendv_epi8(ifClear, ifSet, mask);
  }
  // An index with its top bit set yields zero, which clears the last four bytes when decoding
  // gathers.
  static Reg shuffle(Reg table, Reg indices) { return _mm_shuffle_epi8(table, indices); }
  // Bits cross byte borders within each 32-bit word, so callers mask the result.
  static Reg shiftRight32(Reg a, int bits) { return _mm_srli_epi32(a, bits); }
  static Reg multiplyHigh16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
  static Reg multiplyLow16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
  // `a` is unsigned and `b` signed; 63 * 64 + 63 = 4095 stays clear of 16-bit saturation.
  static Reg multiplyAddBytes(Reg a, Reg b) { return _mm_maddubs_epi16(a, b); }
  static Reg multiplyAdd16(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
  static bool anyZeroByte(Reg a) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) != 0;
  }
};

}  // namespace
}  // namespace ostrel::detail::base64

#include "detail/base64/vector_kernel.h"

namespace ostrel::detail::base64::ssse3 {

// Under 16 input bytes this returns zero progress.
Progress encodeBlocks(const unsigned char* in, size_t n, char* out) {
  return encodeBlocksWith<Sse>(in, n, out);
}

Progress decodeBlocks(const unsigned char* in, size_t n, char* out, const char* outEnd) {
  return decodeBlocksWith<Sse>(in, n, out, outEnd);
}

}  // namespace ostrel::detail::base64::ssse3

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
