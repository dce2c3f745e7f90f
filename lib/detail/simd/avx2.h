// The primitives on 256-bit vectors (AVX2, BMI1, BMI2, PCLMULQDQ): two registers per block,
// whitespace found with one byte shuffle, the quote parity from one carry-less multiply, and
// compression by byte shuffles taken from a table of the 256 masks of eight bytes; and the
// register operations of 128-bit lanes (Lanes). primitives.h tells what each gives; include it
// inside the avx2 target region (target.h).
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_AVX2_H
#define OSTREL_DETAIL_SIMD_AVX2_H

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/simd/primitives.h"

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
  static constexpr size_t kWidth = 32;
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
  static void store(const Block& b, char* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), b.low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b.high);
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
  static uint64_t depthEquals(uint64_t opens, uint64_t closes, int depth) {
    return json::BitStepsByLoop::depthEquals(opens, closes, depth);
  }
  static uint64_t extractBits(uint64_t x, uint64_t mask) { return _pext_u64(x, mask); }
  static uint64_t depositBits(uint64_t x, uint64_t mask) { return _pdep_u64(x, mask); }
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

  // One 256-bit register as two 128-bit lanes of the same work (Base64): the lanes are joined on
  // load and store.
  struct Lanes {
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
};

static_assert(BlockPrimitives<Avx2>);
static_assert(LaneShuffles<Avx2::Lanes>);

}  // namespace
}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_AVX2_H
