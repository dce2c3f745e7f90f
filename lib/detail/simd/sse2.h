// The primitives on 128-bit vectors (SSE2 only): each compares the four 16-byte quarters of a
// block and gathers their byte masks. primitives.h tells what each gives; include it inside the
// sse2 target region (target.h).
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_SSE2_H
#define OSTREL_DETAIL_SIMD_SSE2_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/simd/primitives.h"

namespace ostrel::detail::simd {
namespace {

struct Sse2 : json::BitStepsByLoop {
  static constexpr size_t kWidth = 16;
  struct Block {
    __m128i quarter[4];
  };

  static Block load(const char* p) {
    Block block;
    for (int i = 0; i < 4; ++i) {
      block.quarter[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    }
    return block;
  }
  static Block loadPart(const char* p, size_t count) {
    char bytes[64] = {};
    memcpy(bytes, p, count);
    return load(bytes);
  }
  static void store(const Block& block, char* out) {
    for (int i = 0; i < 4; ++i)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), block.quarter[i]);
  }
  // Bit i: the top bit of byte i of the block, from the four quarters' masks.
  static uint64_t bits(__m128i m) {
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
  }
  static uint64_t gather(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    return bits(m0) | bits(m1) << 16 | bits(m2) << 32 | bits(m3) << 48;
  }
  static __m128i spaceOf(__m128i v) {
    return _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  }
  // '[' | 0x20 is '{' and ']' | 0x20 is '}'; no other byte folds onto either.
  static __m128i foldedEqual(__m128i v, char c) {
    return _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(c));
  }
  // A byte minus '0' is a digit's value exactly when the unsigned minimum with 9 keeps it.
  static __m128i digitOf(__m128i v) {
    __m128i value = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    return _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
  }

  static uint64_t equal(const Block& b, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    return gather(_mm_cmpeq_epi8(b.quarter[0], wanted), _mm_cmpeq_epi8(b.quarter[1], wanted),
                  _mm_cmpeq_epi8(b.quarter[2], wanted), _mm_cmpeq_epi8(b.quarter[3], wanted));
  }
  // A byte is below c exactly when the unsigned minimum with c - 1 keeps it (c > 0).
  static __m128i belowOf(__m128i v, unsigned char c) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(c - 1))), v);
  }
  static uint64_t below(const Block& b, unsigned char c) {
    return gather(belowOf(b.quarter[0], c), belowOf(b.quarter[1], c), belowOf(b.quarter[2], c),
                  belowOf(b.quarter[3], c));
  }
  static uint64_t space(const Block& b) {
    return gather(spaceOf(b.quarter[0]), spaceOf(b.quarter[1]), spaceOf(b.quarter[2]),
                  spaceOf(b.quarter[3]));
  }
  static uint64_t opener(const Block& b) {
    return gather(foldedEqual(b.quarter[0], '{'), foldedEqual(b.quarter[1], '{'),
                  foldedEqual(b.quarter[2], '{'), foldedEqual(b.quarter[3], '{'));
  }
  static uint64_t closer(const Block& b) {
    return gather(foldedEqual(b.quarter[0], '}'), foldedEqual(b.quarter[1], '}'),
                  foldedEqual(b.quarter[2], '}'), foldedEqual(b.quarter[3], '}'));
  }
  static uint64_t digits(const Block& b) {
    return gather(digitOf(b.quarter[0]), digitOf(b.quarter[1]), digitOf(b.quarter[2]),
                  digitOf(b.quarter[3]));
  }
  static uint64_t prefixXor(uint64_t x) { return json::prefixXorByShifts(x); }
  static char* compress(const Block& block, uint64_t keep, char* out) {
    char bytes[64];
    store(block, bytes);
    return json::compressBytes(bytes, keep, out);
  }
};

static_assert(BlockPrimitives<Sse2>);

}  // namespace
}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_SSE2_H
