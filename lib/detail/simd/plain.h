// The primitives for any processor: a block is classified eight bytes at a time in
// general-purpose registers (primitives.h tells what each gives).
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_PLAIN_H
#define OSTREL_DETAIL_SIMD_PLAIN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/simd/primitives.h"

namespace ostrel::detail::simd {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// The top bit of each byte of `x` that is zero, exactly (no borrow between bytes).
inline uint64_t zeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

// The top bits of the eight bytes of `x` (only those set) as eight bits, byte 0 lowest.
inline uint64_t gatherTopBits(uint64_t x) { return ((x >> 7) * 0x0102040810204080ULL) >> 56; }

struct Plain : json::BitStepsByLoop {
  static constexpr size_t kWidth = 8;
  struct Block {
    uint64_t words[8];
    char bytes[64];
  };

  static Block load(const char* p) {
    Block block;
    memcpy(block.words, p, 64);
    memcpy(block.bytes, p, 64);
    return block;
  }
  static Block loadPart(const char* p, size_t count) {
    char bytes[64] = {};
    memcpy(bytes, p, count);
    return load(bytes);
  }
  static void store(const Block& block, char* out) { memcpy(out, block.bytes, 64); }
  // Bit i: the byte i of the block whose words `test` marks with its top bit.
  template <class Test>
  static uint64_t marked(const Block& block, Test test) {
    uint64_t bits = 0;
    for (int word = 0; word < 8; ++word)
      bits |= gatherTopBits(test(block.words[word])) << (8 * word);
    return bits;
  }
  static uint64_t equal(const Block& block, char c) {
    uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    return marked(block, [pattern](uint64_t w) { return zeroBytes(w ^ pattern); });
  }
  static uint64_t below(const Block& block, unsigned char c) {
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
      bits |= static_cast<uint64_t>(static_cast<unsigned char>(block.bytes[i]) < c) << i;
    }
    return bits;
  }
  static uint64_t space(const Block& block) {
    return marked(block, [](uint64_t w) {
      return zeroBytes(w ^ (kOnes * ' ')) | zeroBytes(w ^ (kOnes * '\t')) |
             zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
    });
  }
  // '[' | 0x20 is '{' and ']' | 0x20 is '}'; no other byte folds onto either.
  static uint64_t opener(const Block& block) {
    return marked(block,
                  [](uint64_t w) { return zeroBytes((w | (kOnes * 0x20)) ^ (kOnes * '{')); });
  }
  static uint64_t closer(const Block& block) {
    return marked(block,
                  [](uint64_t w) { return zeroBytes((w | (kOnes * 0x20)) ^ (kOnes * '}')); });
  }
  static uint64_t digits(const Block& block) {
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
      bits |= static_cast<uint64_t>(block.bytes[i] >= '0' && block.bytes[i] <= '9') << i;
    }
    return bits;
  }
  static uint64_t prefixXor(uint64_t x) { return json::prefixXorByShifts(x); }
  static char* compress(const Block& block, uint64_t keep, char* out) {
    return json::compressBytes(block.bytes, keep, out);
  }
};

static_assert(BlockPrimitives<Plain>);

}  // namespace
}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_PLAIN_H
