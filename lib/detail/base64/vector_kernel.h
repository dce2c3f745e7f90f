// The Base64 block kernels for 128- and 256-bit vectors, written once over the primitives of a
// level (a struct V of static functions on V::Reg, whose byte shuffles work within 128-bit
// lanes). Include it inside that level's target region, after V is defined.
//
// Encoding: each lane takes 12 input bytes, spreads them into 16 six-bit values (a byte shuffle,
// then two multiplies that move the fields into place) and maps the values to characters with a
// 16-entry shuffle table of offsets keyed by the value's range. Decoding: each lane takes 16
// characters, checks them against the alphabet and maps them to six-bit values with three
// 16-entry tables keyed by their high and low nibbles, then packs four values into three bytes
// with two multiply-adds and a shuffle.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_BASE64_VECTOR_KERNEL_H
#define OSTREL_DETAIL_BASE64_VECTOR_KERNEL_H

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
Progress encodeBlocksWith(const unsigned char* in, size_t n, char* out) {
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
Progress decodeBlocksWith(const unsigned char* in, size_t n, char* out, const char* outEnd) {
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

}  // namespace
}  // namespace ostrel::detail::base64

#endif  // OSTREL_DETAIL_BASE64_VECTOR_KERNEL_H
