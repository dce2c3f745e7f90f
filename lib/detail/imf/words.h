// Byte classes of HTTP text tested eight bytes at a time in one 64-bit word: the bytes of a field
// name and the bytes of a request target. Plain integer arithmetic, the same on every machine.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_IMF_WORDS_H
#define OSTREL_DETAIL_IMF_WORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrel::detail::imf {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// The 8 bytes at `p`, the first in the low byte.
inline uint64_t loadWord(const char* p) {
  uint64_t word;
  memcpy(&word, p, 8);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
  return word;
}

// The high bit of each byte of `word` (all bytes below 0x80) that lies in [low, high]. Exact per
// byte: with every byte below 0x80, no addition carries into the next byte.
inline uint64_t inRange(uint64_t word, unsigned low, unsigned high) {
  uint64_t fromLow = word + kOnes * (0x80 - low);
  uint64_t pastHigh = word + kOnes * (0x7F - high);
  return fromLow & ~pastHigh & kHighBits;
}

// The high bit of each byte of `word` that is a letter or '-': what nearly every field name is
// made of (a digit or another token byte sends the caller to the table). `word` holds bytes
// below 0x80 only.
inline uint64_t commonNameBytes(uint64_t word) {
  uint64_t dashes = word ^ (kOnes * '-');
  return inRange(word | (kOnes * 0x20), 'a', 'z') | (~(dashes + kOnes * 0x7F) & kHighBits);
}

// The high bit of each byte of `word` outside 0x21..0x7E (a blank, a control byte, DEL or an
// 8-bit byte). Only the lowest bit set is sure to sit on its byte: a borrow may mark the bytes
// above it, which is enough to find the first one.
inline uint64_t outsideVisible(uint64_t word) {
  uint64_t belowBang = (word - kOnes * 0x21) & ~word;
  uint64_t delOrHigh = ((word & ~kHighBits) + kOnes) | word;
  return (belowBang | delOrHigh) & kHighBits;
}

// The first byte at or after `p` outside 0x21..0x7E, or `end`.
inline const char* visibleEnd(const char* p, const char* end) {
  // Sixteen bytes a step while they last: one branch for two words.
  for (; end - p >= 16; p += 16) {
    uint64_t low = outsideVisible(loadWord(p));
    uint64_t high = outsideVisible(loadWord(p + 8));
    if ((low | high) != 0) {
      return low != 0 ? p + (__builtin_ctzll(low) >> 3) : p + 8 + (__builtin_ctzll(high) >> 3);
    }
  }
  for (; end - p >= 8; p += 8) {
    uint64_t stops = outsideVisible(loadWord(p));
    if (stops != 0) return p + (__builtin_ctzll(stops) >> 3);
  }
  while (p < end && static_cast<unsigned char>(*p) - 0x21u < 0x5Eu) ++p;
  return p;
}

}  // namespace ostrel::detail::imf

#endif  // OSTREL_DETAIL_IMF_WORDS_H
