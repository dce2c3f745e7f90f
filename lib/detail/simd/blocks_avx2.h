// The block primitives on 256-bit vectors: two registers per block, whitespace found with one byte
// shuffle, the quote parity from one carry-less multiply, and compression by byte shuffles
// taken from a table of the 256 masks of eight bytes.
// See blocks.h for what each primitive gives. Include it inside the level's target region, after
// <immintrin.h>.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_BLOCKS_AVX2_H
#define OSTREL_DETAIL_SIMD_BLOCKS_AVX2_H

namespace ostrel::detail::simd {
namespace {

// For each mask of eight bytes, the positions of its set bits in order (the rest 0x80, which a
// byte shuffle turns into zero).
constexpr std::array<uint64_t, 256> makeCompressShuffles() {
  std::array<uint64_t, 256> shuffles{};
  for (int mask = 0; mask < 256; ++mask) {
    uint64_t shuffle = 0;
    int kept = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) shuffle |= static_cast<uint64_t>(bit) << (8 * kept++);
    }
    for (; kept < 8; ++kept) shuffle |= uint64_t{0x80} << (8 * kept);
    shuffles[static_cast<size_t>(mask)] = shuffle;
  }
  return shuffles;
}

constexpr std::array<uint64_t, 256> kCompressShuffles = makeCompressShuffles();

// For each low nibble, the one whitespace byte that has it (blank, tab, LF, CR), or 0xFF, which
// no byte below 0x80 with that nibble equals; a byte shuffle gives bytes of 0x80 and above zero.
alignas(16) constexpr char kSpaceByNibble[16] = {' ',    '\xff', '\xff', '\xff', '\xff', '\xff',
                                                 '\xff', '\xff', '\xff', '\t',   '\n',   '\xff',
                                                 '\xff', '\r',   '\xff', '\xff'};

struct Avx2 {
  struct Block {
    __m256i low;
    __m256i high;
  };

  static Block load(const char* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
  }
  static Block loadPart(const char* p, size_t count) {
    char bytes[64] = {};
    memcpy(bytes, p, count);
    return load(bytes);
  }
  static uint64_t bits(__m256i low, __m256i high) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
  }
  static uint64_t equal(const Block& b, char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    return bits(_mm256_cmpeq_epi8(b.low, wanted), _mm256_cmpeq_epi8(b.high, wanted));
  }
  // A byte is below c exactly when the unsigned minimum with c - 1 keeps it (c > 0).
  static uint64_t below(const Block& b, unsigned char c) {
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(c - 1));
    return bits(_mm256_cmpeq_epi8(_mm256_min_epu8(b.low, limit), b.low),
                _mm256_cmpeq_epi8(_mm256_min_epu8(b.high, limit), b.high));
  }
  static uint64_t space(const Block& b) {
    const __m256i table = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kSpaceByNibble)));
    return bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, b.low), b.low),
                _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, b.high), b.high));
  }
  // '[' | 0x20 is '{' and ']' | 0x20 is '}'; no other byte folds onto either.
  static uint64_t folded(const Block& b, char c) {
    const __m256i lower = _mm256_set1_epi8(0x20);
    const __m256i wanted = _mm256_set1_epi8(c);
    return bits(_mm256_cmpeq_epi8(_mm256_or_si256(b.low, lower), wanted),
                _mm256_cmpeq_epi8(_mm256_or_si256(b.high, lower), wanted));
  }
  static uint64_t opener(const Block& b) { return folded(b, '{'); }
  static uint64_t closer(const Block& b) { return folded(b, '}'); }
  // A byte minus '0' is a digit's value exactly when the unsigned minimum with 9 keeps it.
  static __m256i digitOf(__m256i v) {
    __m256i value = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(value, _mm256_set1_epi8(9)), value);
  }
  static uint64_t digits(const Block& b) { return bits(digitOf(b.low), digitOf(b.high)); }
  static uint64_t prefixXor(uint64_t x) {
    __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)),
                                           _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(product));
  }
  // Each 16 bytes are packed by one shuffle, as two groups of eight stored one after the other.
  static char* compress16(__m128i bytes, unsigned keep, char* out) {
    unsigned low = keep & 0xFF;
    unsigned high = keep >> 8;
    __m128i shuffle =
        _mm_set_epi64x(static_cast<long long>(kCompressShuffles[high] + 0x0808080808080808ULL),
                       static_cast<long long>(kCompressShuffles[low]));
    __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    out += _mm_popcnt_u32(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(packed, packed));
    return out + _mm_popcnt_u32(high);
  }
  static char* compress(const Block& b, uint64_t keep, char* out) {
    out = compress16(_mm256_castsi256_si128(b.low), static_cast<unsigned>(keep & 0xFFFF), out);
    out = compress16(_mm256_extracti128_si256(b.low, 1),
                     static_cast<unsigned>((keep >> 16) & 0xFFFF), out);
    out = compress16(_mm256_castsi256_si128(b.high), static_cast<unsigned>((keep >> 32) & 0xFFFF),
                     out);
    return compress16(_mm256_extracti128_si256(b.high, 1), static_cast<unsigned>(keep >> 48), out);
  }
};

}  // namespace
}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_BLOCKS_AVX2_H
