// The Base64 block kernels on 512-bit vectors with AVX-512 VBMI: byte permutes stand for the
// 64-entry alphabet and the 128-entry decoding table, and a multishift takes the four six-bit
// fields of each group out in one step.
#include "detail/simd/target.h"

#ifdef OSTREL_SIMD_X86

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "detail/base64/codec.h"

namespace ostrel::detail::base64 {
namespace {

constexpr uint8_t kOutside = 0x80;

// For each of the 16 groups of a block, the bytes b1 b0 b2 b1 of its three input bytes b0 b1 b2.
constexpr std::array<uint8_t, 64> makeSpread() {
  std::array<uint8_t, 64> spread{};
  for (int group = 0; group < 16; ++group) {
    spread[4 * group] = static_cast<uint8_t>(3 * group + 1);
    spread[4 * group + 1] = static_cast<uint8_t>(3 * group);
    spread[4 * group + 2] = static_cast<uint8_t>(3 * group + 2);
    spread[4 * group + 3] = static_cast<uint8_t>(3 * group + 1);
  }
  return spread;
}

// The value of each character 0..127, kOutside for those outside the alphabet.
constexpr std::array<uint8_t, 128> makeValues() {
  std::array<uint8_t, 128> values{};
  for (auto& value : values) value = kOutside;
  for (int value = 0; value < 64; ++value) {
    values[static_cast<unsigned char>(kAlphabet[value])] = static_cast<uint8_t>(value);
  }
  return values;
}

// The three bytes of each decoded 32-bit group, which stand in reverse order, in order.
constexpr std::array<uint8_t, 64> makeGather() {
  std::array<uint8_t, 64> gather{};
  for (int i = 0; i < 48; ++i) gather[i] = static_cast<uint8_t>(i / 3 * 4 + 2 - i % 3);
  return gather;
}

constexpr std::array<uint8_t, 64> kSpread = makeSpread();
constexpr std::array<uint8_t, 128> kValues = makeValues();
constexpr std::array<uint8_t, 64> kGather = makeGather();
// Per 64-bit word (two groups as b1 b0 b2 b1), the bit offsets of the eight six-bit fields in
// output order.
constexpr uint64_t kFieldShifts = 0x3036242A1016040AULL;
constexpr __mmask64 kGroupBytes = (uint64_t{1} << 48) - 1;

}  // namespace
}  // namespace ostrel::detail::base64

OSTREL_TARGET_AVX512_BEGIN

namespace ostrel::detail::base64::avx512 {

namespace {

__m512i load64(const void* p) { return _mm512_loadu_si512(p); }

// The zero-masked forms with every lane selected: GCC 12's unmasked forms start from an
// undefined register, which -Wmaybe-uninitialized reports.
constexpr __mmask64 kAllBytes = ~__mmask64{0};

__m512i permuteBytes(__m512i indices, __m512i table) {
  return _mm512_maskz_permutexvar_epi8(kAllBytes, indices, table);
}

__m512i multishift(__m512i shifts, __m512i words) {
  return _mm512_maskz_multishift_epi64_epi8(kAllBytes, shifts, words);
}

}  // namespace

Progress encodeBlocks(const unsigned char* in, size_t n, char* out) {
  const __m512i spread = load64(kSpread.data());
  const __m512i shifts = _mm512_set1_epi64(static_cast<long long>(kFieldShifts));
  const __m512i alphabet = load64(kAlphabet);
  Progress done;
  // 48 bytes per block, loaded under a mask: nothing past them is read.
  while (done.read + 48 <= n) {
    __m512i bytes = _mm512_maskz_loadu_epi8(kGroupBytes, in + done.read);
    __m512i fields = multishift(shifts, permuteBytes(spread, bytes));
    _mm512_storeu_si512(out + done.written, permuteBytes(fields, alphabet));
    done.read += 48;
    done.written += 64;
  }
  return done;
}

// The masked stores write the decoded bytes only, so the room up to the end is not needed.
Progress decodeBlocks(const unsigned char* in, size_t n, char* out, const char* /*outEnd*/) {
  const __m512i lowValues = load64(kValues.data());
  const __m512i highValues = load64(kValues.data() + 64);
  const __m512i gather = load64(kGather.data());
  Progress done;
  while (done.read + 64 <= n) {
    __m512i text = load64(in + done.read);
    __m512i values = _mm512_permutex2var_epi8(lowValues, text, highValues);
    // kOutside in a value or the top bit of a character: a byte outside the alphabet.
    if (_mm512_movepi8_mask(_mm512_or_si512(values, text)) != 0) break;
    __m512i groups = _mm512_madd_epi16(_mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140)),
                                       _mm512_set1_epi32(0x00011000));
    _mm512_mask_storeu_epi8(out + done.written, kGroupBytes, permuteBytes(gather, groups));
    done.read += 64;
    done.written += 48;
  }
  return done;
}

}  // namespace ostrel::detail::base64::avx512

OSTREL_TARGET_END

#endif  // OSTREL_SIMD_X86
