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
  static uint64_t prefixXor(uint64_t x) { return Avx2::prefixXor(x); }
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

  // The block as 64 byte lanes: VBMI2 compress and expand, byte permutes and in-lane shuffles
  // (the pretty layout). Zero-masked forms with every lane selected stand for the unmasked ones,
  // as in Permutes.
  struct Lanes {
    using Reg = __m512i;
    static constexpr __mmask64 kAllBytes = ~__mmask64{0};

    static Reg lanes(const Block& b) { return b.bytes; }
    static Reg splat(uint8_t value) { return _mm512_set1_epi8(static_cast<char>(value)); }
    static Reg iota() {
      alignas(64) static constexpr uint8_t kIota[64] = {
          0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
          22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
          44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
      return _mm512_load_si512(kIota);
    }
    static Reg compress(uint64_t keep, Reg a) { return _mm512_maskz_compress_epi8(keep, a); }
    static Reg expand(uint64_t keep, Reg a) { return _mm512_maskz_expand_epi8(keep, a); }
    static Reg keep(uint64_t keep, Reg a) { return _mm512_maskz_mov_epi8(keep, a); }
    static Reg replace(Reg a, uint64_t where, Reg b) { return _mm512_mask_mov_epi8(a, where, b); }
    static Reg add(Reg a, Reg b) { return _mm512_add_epi8(a, b); }
    static Reg subtract(Reg a, Reg b) { return _mm512_sub_epi8(a, b); }
    // Four steps of shift and add within each 128-bit lane.
    static Reg groupSums(Reg a) {
      a = _mm512_add_epi8(a, _mm512_bslli_epi128(a, 1));
      a = _mm512_add_epi8(a, _mm512_bslli_epi128(a, 2));
      a = _mm512_add_epi8(a, _mm512_bslli_epi128(a, 4));
      return _mm512_add_epi8(a, _mm512_bslli_epi128(a, 8));
    }
    static Reg groupSumsSaturated(Reg a) {
      a = _mm512_adds_epu8(a, _mm512_bslli_epi128(a, 1));
      a = _mm512_adds_epu8(a, _mm512_bslli_epi128(a, 2));
      a = _mm512_adds_epu8(a, _mm512_bslli_epi128(a, 4));
      return _mm512_adds_epu8(a, _mm512_bslli_epi128(a, 8));
    }
    static uint8_t lane(Reg a, uint8_t i) {
      __m512i moved =
          _mm512_maskz_permutexvar_epi8(kAllBytes, _mm512_set1_epi8(static_cast<char>(i)), a);
      return static_cast<uint8_t>(
          _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, moved, 0)));
    }
    static uint64_t extractBits(uint64_t x, uint64_t selector) { return _pext_u64(x, selector); }
    static Reg broadcastGroup(Reg a) { return _mm512_maskz_shuffle_i32x4(0xFFFF, a, a, 0); }
    static Reg lookup(Reg table, Reg indices) { return _mm512_shuffle_epi8(table, indices); }
    static Reg permute(Reg indices, Reg a) {
      return _mm512_maskz_permutexvar_epi8(kAllBytes, indices, a);
    }
    static uint64_t less(Reg a, Reg b) { return _mm512_cmplt_epu8_mask(a, b); }
    static uint64_t lessOrEqual(Reg a, Reg b) { return _mm512_cmple_epu8_mask(a, b); }
    static uint64_t equal(Reg a, Reg b) { return _mm512_cmpeq_epi8_mask(a, b); }
    static void store(Reg a, char* out) { _mm512_storeu_si512(out, a); }
  };
};

static_assert(BlockPrimitives<Avx512>);
static_assert(BytePermutes<Avx512::Permutes>);
static_assert(ByteLanes<Avx512>);

}  // namespace
}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_AVX512_H
