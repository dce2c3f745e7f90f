// The Base64 codec's kernels (RFC 4648, section 4): a plain form for any processor and vector
// forms per instruction level, which convert whole blocks and leave the rest to the plain form.
// Every form gives the same result as the plain one on every input.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_BASE64_CODEC_H
#define OSTREL_DETAIL_BASE64_CODEC_H

#include <cstddef>

#include "detail/simd/cpu.h"

namespace ostrel::detail::base64 {

// Bytes a decoding target needs beyond the n / 4 * 3 + 3 bytes a text of n characters can give:
// kernels store whole vectors and the plain form four bytes per three.
constexpr size_t kDecodeSlack = 64;

// The 64-character alphabet; a character's value is its position.
inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// True for the 64 characters of the alphabet.
bool inAlphabet(unsigned char c);

// The six-bit value of a character of the alphabet; -1 for any other byte.
int valueOf(unsigned char c);

// Writes the (n + 2) / 3 * 4 characters of the n bytes at `in`, '=' filling the last group.
void encode(const unsigned char* in, size_t n, char* out, simd::Level level);

// Decodes the text of n characters at `in` up to the first character outside the alphabet
// ('=' included): groups of four give three bytes, a last group of two or three characters one
// or two (their unused low bits ignored), a last group of one nothing. `out` has room for
// n / 4 * 3 + kDecodeSlack bytes. Returns the number of bytes decoded.
size_t decode(const unsigned char* in, size_t n, char* out, simd::Level level);

// What a block kernel did: characters or bytes read (whole blocks only) and bytes written.
struct Progress {
  size_t read = 0;
  size_t written = 0;
};

namespace plain {
void encode(const unsigned char* in, size_t n, char* out);
size_t decode(const unsigned char* in, size_t n, char* out);
}  // namespace plain

// The block kernels of a level (detail/base64/blocks.h): encoding reads whole groups of three
// bytes and writes their four characters each; decoding reads whole groups of four characters,
// all in the alphabet, and stops before the first block that holds another character. Neither
// reads past in + n; decoding may write scratch bytes up to `outEnd`, never beyond. A level
// without them converts nothing (the plain form does it all).
struct BlockCodec {
  Progress (*encodeBlocks)(const unsigned char* in, size_t n, char* out);
  Progress (*decodeBlocks)(const unsigned char* in, size_t n, char* out, const char* outEnd);
};

}  // namespace ostrel::detail::base64

#endif  // OSTREL_DETAIL_BASE64_CODEC_H
