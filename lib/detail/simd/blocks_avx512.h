// The block primitives on 512-bit vectors: a block is one register, every byte class one compare
// into a mask register, and compression one VBMI2 compress of the kept bytes. See blocks.h for what
// each primitive gives. Include it inside the level's target region, after <immintrin.h>.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_BLOCKS_AVX512_H
#define OSTREL_DETAIL_SIMD_BLOCKS_AVX512_H

namespace ostrel::detail::simd {
namespace {

// For each low nibble, the one whitespace byte that has it (blank, tab, LF, CR), or 0xFF, which
// no byte below 0x80 with that nibble equals; a byte shuffle gives bytes of 0x80 and above zero.
// Once for each 128-bit lane, since the shuffle looks up within lanes.
constexpr std::array<char, 64> makeSpaceByNibble() {
  std::array<char, 64> table{};
  for (size_t i = 0; i < 64; ++i) table[i] = '\xff';
  for (size_t lane = 0; lane < 64; lane += 16) {
    table[lane + 0] = ' ';
    table[lane + 9] = '\t';
    table[lane + 10] = '\n';
    table[lane + 13] = '\r';
  }
  return table;
}

alignas(64) constexpr std::array<char, 64> kSpaceByNibble = makeSpaceByNibble();

struct Avx512 {
  struct Block {
    __m512i bytes;
  };

  static Block load(const char* p) { return {_mm512_loadu_si512(p)}; }
  // A masked load reads nothing past the bytes it keeps.
  static Block loadPart(const char* p, size_t count) {
    return {_mm512_maskz_loadu_epi8((uint64_t{1} << count) - 1, p)};
  }
  static uint64_t equal(const Block& b, char c) {
    return _mm512_cmpeq_epi8_mask(b.bytes, _mm512_set1_epi8(c));
  }
  static uint64_t below(const Block& b, unsigned char c) {
    return _mm512_cmplt_epu8_mask(b.bytes, _mm512_set1_epi8(static_cast<char>(c)));
  }
  static uint64_t space(const Block& b) {
    const __m512i table = _mm512_load_si512(kSpaceByNibble.data());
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
  static uint64_t prefixXor(uint64_t x) {
    __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)),
                                           _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
  }
  static char* compress(const Block& b, uint64_t keep, char* out) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, b.bytes));
    return out + _mm_popcnt_u64(keep);
  }
};

}  // namespace
}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_BLOCKS_AVX512_H
