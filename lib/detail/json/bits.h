// Bit operations on the 64-bit masks of a block, the same at every instruction level.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_BITS_H
#define OSTREL_DETAIL_JSON_BITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrel::detail::json {

// Bit i tells whether byte i of a block is escaped: a run of backslashes escapes the byte after
// it when the run is of odd length. `carry` is 1 when the block's first byte is escaped by the
// previous block, and is set for the next one. No branch: the runs that start on odd bits are
// found with one addition.
inline uint64_t escapedBytes(uint64_t backslash, uint64_t& carry) {
  constexpr uint64_t kEvenBits = 0x5555555555555555ULL;
  backslash &= ~carry;  // an escaped backslash escapes nothing
  uint64_t follows = (backslash << 1) | carry;
  uint64_t oddStarts = backslash & ~kEvenBits & ~follows;
  uint64_t evenSequences;
  carry = __builtin_add_overflow(oddStarts, backslash, &evenSequences) ? 1 : 0;
  return (kEvenBits ^ (evenSequences << 1)) & follows;
}

// Bit i is the parity of bits 0..i of `x`, by shifts (the levels without a carry-less multiply).
inline uint64_t prefixXorByShifts(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// All ones when the top bit of `x` is set, else zero.
inline uint64_t spreadTopBit(uint64_t x) {
  return static_cast<uint64_t>(static_cast<int64_t>(x) >> 63);
}

// `mask` as it is, held in a general register: a compare whose mask is later ANDed with one that
// comes at the end of a long chain (the bytes outside strings) is then issued at once, instead
// of being made one compare under that mask, which waits for the chain.
inline uint64_t early(uint64_t mask) {
  asm("" : "+r"(mask));
  return mask;
}

// The `count` low bits set (count <= 64).
inline uint64_t lowBits(size_t count) {
  return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// The bracket and bit steps of the levels without a byte-wise prefix sum or bit-extract
// instructions, one set bit at a time (primitives.h tells what each gives).
struct BitStepsByLoop {
  // Bit i set where the openers before byte i outnumber the closers before it by `depth` (a byte
  // marked in both counts for neither); worked out one run of bytes between brackets at a time.
  static uint64_t depthEquals(uint64_t opens, uint64_t closes, long depth) {
    uint64_t bits = 0;
    long level = 0;
    size_t from = 0;
    for (uint64_t events = opens | closes;; events &= events - 1) {
      // The bytes [from, to) have `level` brackets open before them.
      size_t to = events != 0 ? static_cast<size_t>(__builtin_ctzll(events)) + 1 : 64;
      if (level == depth) bits |= lowBits(to) & ~lowBits(from);
      if (events == 0) return bits;
      int bit = __builtin_ctzll(events);
      level += static_cast<long>((opens >> bit) & 1) - static_cast<long>((closes >> bit) & 1);
      from = to;
    }
  }

  // The bits of `x` at the set bits of `mask`, packed from bit 0 up.
  static uint64_t extractBits(uint64_t x, uint64_t mask) {
    uint64_t packed = 0;
    for (int at = 0; mask != 0; mask &= mask - 1, ++at)
      packed |= ((x >> __builtin_ctzll(mask)) & 1) << at;
    return packed;
  }

  // The low bits of `x` placed in order at the set bits of `mask`.
  static uint64_t depositBits(uint64_t x, uint64_t mask) {
    uint64_t placed = 0;
    for (int at = 0; mask != 0; mask &= mask - 1, ++at)
      placed |= ((x >> at) & 1) << __builtin_ctzll(mask);
    return placed;
  }
};

// Writes the bytes of the 64 at `bytes` whose bit is set in `keep`, in order, from `out` on, and
// returns `out` plus their number. Eight bytes at a time: a group kept whole is one load and one
// store; in the others the write pointer moves by each byte's bit, so no byte takes a branch.
inline char* compressBytes(const char* bytes, uint64_t keep, char* out) {
  for (int group = 0; group < 64; group += 8) {
    unsigned lanes = static_cast<unsigned>(keep >> group) & 0xFF;
    if (lanes == 0xFF) {
      memcpy(out, bytes + group, 8);
      out += 8;
    } else if (lanes != 0) {
      for (int i = 0; i < 8; ++i) {
        *out = bytes[group + i];
        out += (lanes >> i) & 1;
      }
    }
  }
  return out;
}

// Portable population count (no popcnt instruction is assumed below the AVX2 level).
inline int countBits(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_BITS_H
