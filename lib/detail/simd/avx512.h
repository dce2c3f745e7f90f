// The primitives on 512-bit vectors (AVX-512 F, BW, VL, VBMI, VBMI2 on top of the avx2 level,
// whose carry-less multiply it shares): a block is one register, every byte class one compare
// into a mask register, and compression one VBMI2 compress of the kept bytes; and the byte
// permutes across the register (Permutes).
// primitives.h tells what each gives; include it inside the avx512 target region (target.h).
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_AVX512_H
#define OSTREL_DETAIL_SIMD_AVX512_H

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "detail/simd/avx2.h"
#include "detail/simd/primitives.h"

namespace ostrel::detail::simd {
namespace {

struct Avx512 {
  static constexpr size_t kWidth = 64;
  struct Block {
    __m512i bytes;
  };

  static Block load(const char* p) { return {_mm512_loadu_si512(p)}; }
  // A masked load reads nothing past the bytes it keeps.
  static Block loadPart(const char* p, size_t count) {
    return {_mm512_maskz_loadu_epi8((uint64_t{1} << count) - 1, p)};
  }
  static void store(const Block& b, char* out) { _mm512_storeu_si512(out, b.bytes); }
  static uint64_t equal(const Block& b, char c) {
    return _mm512_cmpeq_epi8_mask(b.bytes, _mm512_set1_epi8(c));
  }
  static uint64_t below(const Block& b, unsigned char c) {
    return _mm512_cmplt_epu8_mask(b.bytes, _mm512_set1_epi8(static_cast<char>(c)));
  }
  static uint64_t space(const Block& b) {
    // The avx2 level's table of whitespace by low nibble, once in each 128-bit lane (the
    // zero-masked form: GCC 12's unmasked one starts from an undefined register).
    const __m512i table = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpaceByNibble)));
    return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, b.bytes), b.bytes);
  }
  // '[' | 0x20 is '{' and ']' | 0x20 is '}'; no other byte folds onto either.
  static uint64_t opener(const Block& b) {
    return _mm512_cmpeq_epi8_mask(_mm512_or_si512(b.bytes, _mm512_set1_epi8(0x20)),
                                  _mm512_set1_epi8('{'));
  }
  static uint64_t closer(const Block& b) {
    return _mm512_cmpeq_epi8_mask(_mm512_or_si512(b.bytes, _mm512_set1_epi8(0x20)),
                                  _mm512_set1_epi8('}'));
  }
  static uint64_t digits(const Block& b) {
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(b.bytes, _mm512_set1_epi8('0')),
                                  _mm512_set1_epi8(10));
  }
  // Bit i: the top bit of table[byte i & 0x7F], one two-register permute for the 64 bytes.
  static uint64_t lookup128(const Block& b, const uint8_t (&table)[128]) {
    const __m512i low = _mm512_loadu_si512(table);
    const __m512i high = _mm512_loadu_si512(table + 64);
    return _mm512_movepi8_mask(_mm512_permutex2var_epi8(low, b.bytes, high));
  }
  static uint64_t prefixXor(uint64_t x) { return Avx2::prefixXor(x); }
  // The depth before each byte as a prefix sum of +1 per opener and -1 per closer within each
  // 128-bit lane (byte shifts), compared in each lane with the depth asked for less the brackets
  // of the lanes below it (counted from the masks, off the vector chain). No value leaves a byte.
  static uint64_t depthEquals(uint64_t opens, uint64_t closes, int depth) {
    if (depth < -63 || depth > 63) return 0;
    const __m512i steps =
        _mm512_sub_epi8(_mm512_maskz_set1_epi8(opens, 1), _mm512_maskz_set1_epi8(closes, 1));
    __m512i through = _mm512_add_epi8(steps, _mm512_bslli_epi128(steps, 1));
    through = _mm512_add_epi8(through, _mm512_bslli_epi128(through, 2));
    through = _mm512_add_epi8(through, _mm512_bslli_epi128(through, 4));
    through = _mm512_add_epi8(through, _mm512_bslli_epi128(through, 8));
    auto below = [&](uint64_t lanes) {
      return static_cast<int>(_mm_popcnt_u64(opens & lanes)) -
             static_cast<int>(_mm_popcnt_u64(closes & lanes));
    };
    auto byte = [](int value) { return static_cast<uint32_t>(static_cast<uint8_t>(value)); };
    const uint32_t targets = byte(depth) | byte(depth - below(0xFFFF)) << 8 |
                             byte(depth - below(0xFFFFFFFF)) << 16 |
                             byte(depth - below(0xFFFFFFFFFFFF)) << 24;
    const __m512i laneOf =
        _mm512_set_epi64(0x0303030303030303, 0x0303030303030303, 0x0202020202020202,
                         0x0202020202020202, 0x0101010101010101, 0x0101010101010101, 0, 0);
    const __m512i wanted =
        _mm512_shuffle_epi8(_mm512_set1_epi32(static_cast<int>(targets)), laneOf);
    return _mm512_cmpeq_epi8_mask(_mm512_sub_epi8(through, steps), wanted);
  }
  static uint64_t extractBits(uint64_t x, uint64_t mask) { return _pext_u64(x, mask); }
  static uint64_t depositBits(uint64_t x, uint64_t mask) { return _pdep_u64(x, mask); }
  static char* compress(const Block& b, uint64_t keep, char* out) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, b.bytes));
    return out + _mm_popcnt_u64(keep);
  }

  // The register as 64 bytes that permutes take from anywhere (Base64). The zero-masked forms
  // with every byte selected stand for the unmasked ones, which GCC 12 starts from an undefined
  // register (-Wmaybe-uninitialized).
  struct Permutes {
    using Reg = __m512i;
    static constexpr __mmask64 kAllBytes = ~__mmask64{0};

    static Reg load(const void* p) { return _mm512_loadu_si512(p); }
    static Reg loadMasked(const void* p, uint64_t keep) { return _mm512_maskz_loadu_epi8(keep, p); }
    static void store(char* p, Reg r) { _mm512_storeu_si512(p, r); }
    static void storeMasked(char* p, uint64_t keep, Reg r) { _mm512_mask_storeu_epi8(p, keep, r); }
    static Reg permute(Reg indices, Reg table) {
      return _mm512_maskz_permutexvar_epi8(kAllBytes, indices, table);
    }
    static Reg permute2(Reg low, Reg indices, Reg high) {
      return _mm512_permutex2var_epi8(low, indices, high);
    }
    static Reg multishift(Reg shifts, Reg words) {
      return _mm512_maskz_multishift_epi64_epi8(kAllBytes, shifts, words);
    }
    static uint64_t topBits(Reg r) { return _mm512_movepi8_mask(r); }
    static Reg bitOr(Reg a, Reg b) { return _mm512_or_si512(a, b); }
    static Reg words64(uint64_t value) { return _mm512_set1_epi64(static_cast<long long>(value)); }
    static Reg words(uint32_t value) { return _mm512_set1_epi32(static_cast<int>(value)); }
    static Reg multiplyAddBytes(Reg a, Reg b) { return _mm512_maddubs_epi16(a, b); }
    static Reg multiplyAdd16(Reg a, Reg b) { return _mm512_madd_epi16(a, b); }
  };
};

static_assert(BlockPrimitives<Avx512>);
static_assert(BytePermutes<Avx512::Permutes>);

}  // namespace
}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_AVX512_H
