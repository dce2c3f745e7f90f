// What an instruction level supplies to the algorithms written over it: the concepts that each
// level's primitive set (plain.h, sse2.h, avx2.h, avx512.h) satisfies, checked once per level.
//
// Every algorithm works on blocks of 64 bytes, whose byte classes come back as 64-bit masks
// (bit i for byte i). A level may add wider operations that some algorithms use where present:
// byte shuffles within 128-bit lanes (LaneShuffles), and byte permutes across a 512-bit register
// (BytePermutes). Every level gives the same masks for the same bytes; only the speed differs.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_SIMD_PRIMITIVES_H
#define OSTREL_DETAIL_SIMD_PRIMITIVES_H

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace ostrel::detail::simd {

// The operations on a block of 64 bytes:
//   load(p)           the 64 bytes at p, all readable
//   loadPart(p, n)    the n (< 64) bytes at p, then zero bytes; nothing at or past p + n is read
//   store(b, out)     the 64 bytes of b written at out
//   equal(b, c)       bit i: byte i is c
//   below(b, c)       bit i: byte i is below c (unsigned, c > 0)
//   space(b)          bit i: blank, tab, LF or CR
//   opener(b)         bit i: '{' or '['
//   closer(b)         bit i: '}' or ']'
//   digits(b)         bit i: '0' to '9'
//   prefixXor(x)      bit i: the parity of bits 0..i of x
//   depthEquals(o, c, d)  bit i: the bits of o before bit i outnumber those of c before it by d
//                     (any d; a byte-wise prefix sum where the level has one)
//   extractBits(x, m) the bits of x where m has its set bits, packed from bit 0 up, in order
//   depositBits(x, m) the low bits of x, in order, placed at the set bits of m (the rest zero)
//   compress(b, k, o) the bytes whose bit is set in k, in order, from o on (up to 64 bytes may
//                     be written); returns o plus their number
//   kWidth            the bytes of one register of the level (8 at the plain level)
// and, where a level has it (the header line scan looks for it):
//   lookup128(b, t)   bit i: the top bit of t[byte i & 0x7F], t a table of 128 entries
template <class P>
concept BlockPrimitives = requires(const char* p, size_t count, const typename P::Block& block,
                                   char c, unsigned char limit, uint64_t mask, char* out) {
  { P::kWidth } -> std::convertible_to<size_t>;
  { P::load(p) } -> std::same_as<typename P::Block>;
  { P::loadPart(p, count) } -> std::same_as<typename P::Block>;
  P::store(block, out);
  { P::equal(block, c) } -> std::same_as<uint64_t>;
  { P::below(block, limit) } -> std::same_as<uint64_t>;
  { P::space(block) } -> std::same_as<uint64_t>;
  { P::opener(block) } -> std::same_as<uint64_t>;
  { P::closer(block) } -> std::same_as<uint64_t>;
  { P::digits(block) } -> std::same_as<uint64_t>;
  { P::prefixXor(mask) } -> std::same_as<uint64_t>;
  { P::depthEquals(mask, mask, int{}) } -> std::same_as<uint64_t>;
  { P::extractBits(mask, mask) } -> std::same_as<uint64_t>;
  { P::depositBits(mask, mask) } -> std::same_as<uint64_t>;
  { P::compress(block, mask, out) } -> std::same_as<char*>;
};

// Operations on a register of 128-bit lanes whose byte shuffle looks up within each lane (L is
// the level's `Lanes`). Sizes: kEncodeIn bytes encoded per step from kEncodeRead readable bytes
// into kEncodeOut characters; kDecodeIn characters decoded per step into kDecodeOut bytes,
// kDecodeStore bytes stored.
template <class L>
concept LaneShuffles = requires(const unsigned char* in, char* out, typename L::Reg a,
                                typename L::Reg b, const signed char (&table)[16], int bits) {
  { L::kEncodeIn } -> std::convertible_to<size_t>;
  { L::kDecodeStore } -> std::convertible_to<size_t>;
  { L::load(in) } -> std::same_as<typename L::Reg>;
  { L::loadEncodeInput(in) } -> std::same_as<typename L::Reg>;
  L::store(out, a);
  L::storeDecoded(out, a);
  { L::lanes(table) } -> std::same_as<typename L::Reg>;
  { L::bytes(bits) } -> std::same_as<typename L::Reg>;
  { L::words(0u) } -> std::same_as<typename L::Reg>;
  { L::bitAnd(a, b) } -> std::same_as<typename L::Reg>;
  { L::bitOr(a, b) } -> std::same_as<typename L::Reg>;
  { L::add(a, b) } -> std::same_as<typename L::Reg>;
  { L::subtractSaturated(a, b) } -> std::same_as<typename L::Reg>;
  { L::greater(a, b) } -> std::same_as<typename L::Reg>;
  { L::equal(a, b) } -> std::same_as<typename L::Reg>;
  { L::select(a, a, b) } -> std::same_as<typename L::Reg>;
  { L::shuffle(a, b) } -> std::same_as<typename L::Reg>;
  { L::shiftRight32(a, bits) } -> std::same_as<typename L::Reg>;
  { L::multiplyHigh16(a, b) } -> std::same_as<typename L::Reg>;
  { L::multiplyLow16(a, b) } -> std::same_as<typename L::Reg>;
  { L::multiplyAddBytes(a, b) } -> std::same_as<typename L::Reg>;
  { L::multiplyAdd16(a, b) } -> std::same_as<typename L::Reg>;
  { L::anyZeroByte(a) } -> std::same_as<bool>;
};

// Operations on a 512-bit register of 64 bytes with any byte taken from anywhere (B is the
// level's `Permutes`): permute(indices, table) byte i is table[indices[i] & 63]; permute2(low,
// indices, high) looks up in the 128 bytes of both; multishift(shifts, words) takes, for each
// byte, the eight bits of its word that start at that byte's shift; topBits(v) bit i: the top bit
// of byte i.
template <class B>
concept BytePermutes = requires(const void* in, char* out, typename B::Reg a, typename B::Reg b,
                                uint64_t keep) {
  { B::load(in) } -> std::same_as<typename B::Reg>;
  { B::loadMasked(in, keep) } -> std::same_as<typename B::Reg>;
  B::storeMasked(out, keep, a);
  B::store(out, a);
  { B::permute(a, b) } -> std::same_as<typename B::Reg>;
  { B::permute2(a, b, a) } -> std::same_as<typename B::Reg>;
  { B::multishift(a, b) } -> std::same_as<typename B::Reg>;
  { B::topBits(a) } -> std::same_as<uint64_t>;
  { B::bitOr(a, b) } -> std::same_as<typename B::Reg>;
  { B::words64(uint64_t{}) } -> std::same_as<typename B::Reg>;
  { B::words(0u) } -> std::same_as<typename B::Reg>;
  { B::multiplyAddBytes(a, b) } -> std::same_as<typename B::Reg>;
  { B::multiplyAdd16(a, b) } -> std::same_as<typename B::Reg>;
};

namespace {

// The block at `block`: all 64 bytes when the text holds them, else the bytes before `end`
// followed by zero bytes. The one way every algorithm reads its last, short block.
template <BlockPrimitives P>
inline typename P::Block loadBlock(const char* block, const char* end) {
  size_t count = static_cast<size_t>(end - block);
  return count >= 64 ? P::load(block) : P::loadPart(block, count);
}

}  // namespace

}  // namespace ostrel::detail::simd

#endif  // OSTREL_DETAIL_SIMD_PRIMITIVES_H
