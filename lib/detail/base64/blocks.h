// The Base64 block kernels, written once over the primitives of a level
// (detail/simd/primitives.h); included by the level translation units. A level with byte
// permutes across a 512-bit register (BytePermutes) takes the permute form, one with byte
// shuffles within 128-bit lanes (LaneShuffles) the lane form; any other converts with the plain
// form (plain.cpp) alone.
//
// The lane form: each lane takes 12 input bytes, spreads them into 16 six-bit values (a byte
// shuffle, then two multiplies that move the fields into place) and maps the values to characters
// with a 16-entry shuffle table of offsets keyed by the value's range. Decoding: each lane takes 16
// characters, checks them against the alphabet and maps them to six-bit values with three
// 16-entry tables keyed by their high and low nibbles, then packs four values into three bytes
// with two multiply-adds and a shuffle.
//
// The permute form: byte permutes stand for the 64-entry alphabet and the 128-entry decoding
// table, and a multishift takes the four six-bit fields of each group out in one step.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_BASE64_BLOCKS_H
#define OSTREL_DETAIL_BASE64_BLOCKS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "detail/base64/codec.h"
#include "detail/simd/primitives.h"

namespace ostrel::detail::base64 {
namespace {

// Per 16-byte lane, the places of the input bytes: the three bytes of each group, as the 16-bit
// words (b1, b0) and (b2, b1), so both multiplies find their fields in one word.
constexpr signed char kEncodeSpread[16] = {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
// Offsets from a six-bit value to its character, keyed by the value's range: index 0 for
// 26..51 ('a'..'z'), 1..10 for 52..61 ('0'..'9'), 11 for 62 ('+'), 12 for 63 ('/'), 13 for 0..25
// ('A'..'Z').
constexpr signed char kEncodeOffsets[16] = {
    'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
    '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A',      0,        0};
// Offsets from a character to its six-bit value, keyed by the high nibble ('/' is patched).
constexpr signed char kDecodeOffsets[16] = {0, 0, 19, 4, -65, -65, -71, -71,
                                            0, 0, 0,  0, 0,   0,   0,   0};
// For each low nibble, the high nibbles (as bits 0..7) that make a character of the alphabet
// with it; the bit of a high nibble comes from kHighNibbleBit (none for bytes 0x80 and above).
constexpr signed char kDecodeValidHighNibbles[16] = {static_cast<signed char>(0xA8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF8),
                                                     static_cast<signed char>(0xF0),
                                                     0x54,
                                                     0x50,
                                                     0x50,
                                                     0x50,
                                                     0x54};
constexpr signed char kHighNibbleBit[16] = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, static_cast<signed char>(0x80),
    0,    0,    0,    0,    0,    0,    0,    0};
// After packing, the three bytes of each 32-bit group stand in reverse order: put them in
// order, the 12 bytes of the lane first.
constexpr signed char kDecodeGather[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1};

template <class V>
typename V::Reg toCharacters(typename V::Reg values) {
  using R = typename V::Reg;
  R range = V::subtractSaturated(values, V::bytes(51));
  R upper = V::greater(V::bytes(26), values);
  range = V::bitOr(range, V::bitAnd(upper, V::bytes(13)));
  return V::add(V::shuffle(V::lanes(kEncodeOffsets), range), values);
}

template <class V>
Progress encodeByLanes(const unsigned char* in, size_t n, char* out) {
  using R = typename V::Reg;
  const R spread = V::lanes(kEncodeSpread);
  Progress done;
  while (done.read + V::kEncodeRead <= n) {
    R bytes = V::shuffle(V::loadEncodeInput(in + done.read), spread);
    // In each 32-bit word b1 b0 b2 b1: the first and second value by a high multiply, the
    // third and fourth by a low one.
    R high = V::multiplyHigh16(V::bitAnd(bytes, V::words(0x0FC0FC00)), V::words(0x04000040));
    R low = V::multiplyLow16(V::bitAnd(bytes, V::words(0x003F03F0)), V::words(0x01000010));
    V::store(out + done.written, toCharacters<V>(V::bitOr(high, low)));
    done.read += V::kEncodeIn;
    done.written += V::kEncodeOut;
  }
  return done;
}

// The six-bit values of one block of characters; false when a character is outside the
// alphabet.
template <class V>
bool toValues(typename V::Reg text, typename V::Reg& values) {
  using R = typename V::Reg;
  const R nibble = V::bytes(0x0F);
  R high = V::bitAnd(V::shiftRight32(text, 4), nibble);
  R low = V::bitAnd(text, nibble);
  R valid = V::bitAnd(V::shuffle(V::lanes(kDecodeValidHighNibbles), low),
                      V::shuffle(V::lanes(kHighNibbleBit), high));
  if (V::anyZeroByte(valid)) return false;
  R offset = V::select(V::equal(text, V::bytes('/')), V::bytes(16),
                       V::shuffle(V::lanes(kDecodeOffsets), high));
  values = V::add(text, offset);
  return true;
}

template <class V>
Progress decodeByLanes(const unsigned char* in, size_t n, char* out, const char* outEnd) {
  using R = typename V::Reg;
  const R gather = V::lanes(kDecodeGather);
  Progress done;
  while (done.read + V::kDecodeIn <= n && V::kDecodeStore <= static_cast<size_t>(outEnd - out)) {
    R values;
    if (!toValues<V>(V::load(in + done.read), values)) break;
    // Pairs of values into 12-bit words, pairs of words into 24-bit groups.
    R groups =
        V::multiplyAdd16(V::multiplyAddBytes(values, V::words(0x01400140)), V::words(0x00011000));
    V::storeDecoded(out, V::shuffle(groups, gather));
    done.read += V::kDecodeIn;
    done.written += V::kDecodeOut;
    out += V::kDecodeOut;
  }
  return done;
}

// --- The permute form -----------------------------------------------------------------------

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
constexpr uint64_t kGroupBytes = (uint64_t{1} << 48) - 1;

template <class B>
Progress encodeByPermutes(const unsigned char* in, size_t n, char* out) {
  const auto spread = B::load(kSpread.data());
  const auto shifts = B::words64(kFieldShifts);
  const auto alphabet = B::load(kAlphabet);
  Progress done;
  // 48 bytes per block, loaded under a mask: nothing past them is read.
  while (done.read + 48 <= n) {
    auto bytes = B::loadMasked(in + done.read, kGroupBytes);
    auto fields = B::multishift(shifts, B::permute(spread, bytes));
    B::store(out + done.written, B::permute(fields, alphabet));
    done.read += 48;
    done.written += 64;
  }
  return done;
}

// The masked stores write the decoded bytes only, so the room up to the end is not needed.
template <class B>
Progress decodeByPermutes(const unsigned char* in, size_t n, char* out) {
  const auto lowValues = B::load(kValues.data());
  const auto highValues = B::load(kValues.data() + 64);
  const auto gather = B::load(kGather.data());
  Progress done;
  while (done.read + 64 <= n) {
    auto text = B::load(in + done.read);
    auto values = B::permute2(lowValues, text, highValues);
    // kOutside in a value or the top bit of a character: a byte outside the alphabet.
    if (B::topBits(B::bitOr(values, text)) != 0) break;
    auto groups =
        B::multiplyAdd16(B::multiplyAddBytes(values, B::words(0x01400140)), B::words(0x00011000));
    B::storeMasked(out + done.written, kGroupBytes, B::permute(gather, groups));
    done.read += 64;
    done.written += 48;
  }
  return done;
}

// --- The form of a level ----------------------------------------------------------------------

// A level without the operations fails the concept (the type it names does not exist).
template <class P>
concept HasPermutes = simd::BytePermutes<typename P::Permutes>;
template <class P>
concept HasLanes = simd::LaneShuffles<typename P::Lanes>;

template <class P>
Progress encodeBlocks(const unsigned char* in, size_t n, char* out) {
  if constexpr (HasPermutes<P>) {
    return encodeByPermutes<typename P::Permutes>(in, n, out);
  } else if constexpr (HasLanes<P>) {
    return encodeByLanes<typename P::Lanes>(in, n, out);
  } else {
    return {};
  }
}

template <class P>
Progress decodeBlocks(const unsigned char* in, size_t n, char* out, const char* outEnd) {
  if constexpr (HasPermutes<P>) {
    return decodeByPermutes<typename P::Permutes>(in, n, out);
  } else if constexpr (HasLanes<P>) {
    return decodeByLanes<typename P::Lanes>(in, n, out, outEnd);
  } else {
    (void)in, (void)n, (void)out, (void)outEnd;
    return {};
  }
}

template <class P>
constexpr BlockCodec blockCodec() {
  return BlockCodec{&encodeBlocks<P>, &decodeBlocks<P>};
}

}  // namespace
}  // namespace ostrel::detail::base64

#endif  // OSTREL_DETAIL_BASE64_BLOCKS_H
