// The plain form of the Base64 codec: table lookups, eight characters or one group at a time.
#include <array>
#include <cstdint>
#include <cstring>

#include "detail/base64/codec.h"

namespace ostrel::detail::base64 {

namespace {

constexpr int8_t kNotInAlphabet = -1;

// Six-bit value of every byte, or kNotInAlphabet: one lookup per character instead of a search.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  for (int value = 0; value < 64; ++value) {
    table[static_cast<unsigned char>(kAlphabet[value])] = static_cast<int8_t>(value);
  }
  return table;
}

constexpr std::array<int8_t, 256> decodeTable = makeDecodeTable();

int sextet(const unsigned char* text, size_t index) { return decodeTable[text[index]]; }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the packed tables assume little-endian");

// The two characters of every 12-bit value, first character in the low byte: encoding takes two
// loads per three bytes instead of four.
struct PairTable {
  uint16_t pair[4096];
  constexpr PairTable() : pair() {
    for (int value = 0; value < 4096; ++value) {
      pair[value] = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[value >> 6]) |
                                          (static_cast<uint8_t>(kAlphabet[value & 63]) << 8));
    }
  }
};

constexpr PairTable encodePairs;

// The bits that one character contributes to a decoded group, for each of the four positions,
// already shifted to their place in the three output bytes (first byte lowest). A character
// outside the alphabet sets bit 24 instead, so one OR of four loads both decodes a group and
// tells whether all four characters were in the alphabet.
constexpr uint32_t kOutsideBit = 1u << 24;

struct DecodeTables {
  uint32_t position[4][256];
  constexpr DecodeTables() : position() {
    for (int c = 0; c < 256; ++c) {
      int v = decodeTable[c];
      if (v == kNotInAlphabet) {
        for (auto& table : position) table[c] = kOutsideBit;
        continue;
      }
      uint32_t s = static_cast<uint32_t>(v);
      position[0][c] = s << 2;
      position[1][c] = (s >> 4) | ((s & 15) << 12);
      position[2][c] = ((s >> 2) << 8) | ((s & 3) << 22);
      position[3][c] = s << 16;
    }
  }
};

constexpr DecodeTables decodeTables;

}  // namespace

bool inAlphabet(unsigned char c) { return decodeTable[c] != kNotInAlphabet; }

int valueOf(unsigned char c) { return decodeTable[c]; }

namespace plain {

void encode(const unsigned char* in, size_t count, char* out) {
  size_t i = 0;
  // Six bytes per step: one 8-byte big-endian load gives four 12-bit values, which four pair
  // loads turn into eight characters stored at once.
  for (; i + 8 <= count; i += 6, out += 8) {
    uint64_t word;
    memcpy(&word, in + i, 8);
    word = __builtin_bswap64(word);
    uint64_t text = uint64_t{encodePairs.pair[(word >> 52) & 0xFFF]} |
                    uint64_t{encodePairs.pair[(word >> 40) & 0xFFF]} << 16 |
                    uint64_t{encodePairs.pair[(word >> 28) & 0xFFF]} << 32 |
                    uint64_t{encodePairs.pair[(word >> 16) & 0xFFF]} << 48;
    memcpy(out, &text, 8);
  }
  // The last whole three-byte groups, then the padded group.
  size_t whole = count - count % 3;
  for (; i < whole; i += 3) {
    uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  size_t left = count - whole;
  if (left > 0) {
    uint32_t group = uint32_t{in[whole]} << 16;
    if (left == 2) group |= uint32_t{in[whole + 1]} << 8;
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
}

size_t decode(const unsigned char* in, size_t available, char* out) {
  char* start = out;
  const auto& table = decodeTables.position;
  size_t i = 0;
  // Whole groups: four loads and one OR decode a group; one test finds a character outside the
  // alphabet. Four bytes are stored per three decoded (the target has room for them).
  for (; i + 4 <= available; i += 4, out += 3) {
    uint32_t group =
        table[0][in[i]] | table[1][in[i + 1]] | table[2][in[i + 2]] | table[3][in[i + 3]];
    if (group & kOutsideBit) break;
    memcpy(out, &group, 4);
  }
  // The text ends in this group (or in the last bytes of the text): k characters are left.
  size_t left = 0;
  while (left < 3 && i + left < available && decodeTable[in[i + left]] != kNotInAlphabet) ++left;
  if (left >= 2) {
    uint32_t group = (uint32_t(sextet(in, i)) << 18) | (uint32_t(sextet(in, i + 1)) << 12);
    if (left == 3) group |= uint32_t(sextet(in, i + 2)) << 6;
    *out++ = static_cast<char>(group >> 16);
    if (left == 3) *out++ = static_cast<char>(group >> 8);
  }
  return static_cast<size_t>(out - start);
}

}  // namespace plain

}  // namespace ostrel::detail::base64
