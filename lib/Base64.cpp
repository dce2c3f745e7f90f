#include "Base64.h"

#include <array>
#include <cstdint>

namespace ostrel {

const std::string base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t notInAlphabet = -1;

// Six-bit value of every byte, or notInAlphabet: one lookup per character instead of a search.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = notInAlphabet;
  for (int value = 0; value < 64; ++value) {
    table[static_cast<unsigned char>(alphabet[value])] = static_cast<int8_t>(value);
  }
  return table;
}

constexpr std::array<int8_t, 256> decodeTable = makeDecodeTable();

int sextet(const unsigned char* text, size_t index) { return decodeTable[text[index]]; }

// The whole window of `view`, from its first byte.
const unsigned char* windowStart(ZString& view) {
  view.reset();
  return reinterpret_cast<const unsigned char*>(view.getData());
}

}  // namespace

bool Base64::isBase64(unsigned char c) { return decodeTable[c] != notInAlphabet; }

MString Base64::encode(ZString data) {
  const unsigned char* in = windowStart(data);
  size_t count = data.getLength();
  MString result;
  result.setSize(static_cast<int>((count + 2) / 3 * 4));
  char* out = result.data;
  // Whole three-byte groups: four table lookups each, no branches.
  size_t whole = count - count % 3;
  for (size_t i = 0; i < whole; i += 3) {
    uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = alphabet[(group >> 18) & 63];
    *out++ = alphabet[(group >> 12) & 63];
    *out++ = alphabet[(group >> 6) & 63];
    *out++ = alphabet[group & 63];
  }
  size_t left = count - whole;
  if (left > 0) {
    uint32_t group = uint32_t{in[whole]} << 16;
    if (left == 2) group |= uint32_t{in[whole + 1]} << 8;
    *out++ = alphabet[(group >> 18) & 63];
    *out++ = alphabet[(group >> 12) & 63];
    *out++ = left == 2 ? alphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  return result;
}

MString Base64::decode(ZString b64data) {
  const unsigned char* in = windowStart(b64data);
  size_t available = b64data.getLength();
  // The text ends at the first character outside the alphabet.
  size_t count = 0;
  while (count < available && decodeTable[in[count]] != notInAlphabet) ++count;
  size_t whole = count - count % 4;
  size_t left = count - whole;
  size_t size = whole / 4 * 3 + (left > 1 ? left - 1 : 0);
  MString result;
  result.setSize(static_cast<int>(size));
  char* out = result.data;
  for (size_t i = 0; i < whole; i += 4) {
    uint32_t group = (uint32_t(sextet(in, i)) << 18) | (uint32_t(sextet(in, i + 1)) << 12) |
                     (uint32_t(sextet(in, i + 2)) << 6) | uint32_t(sextet(in, i + 3));
    *out++ = static_cast<char>(group >> 16);
    *out++ = static_cast<char>(group >> 8);
    *out++ = static_cast<char>(group);
  }
  if (left >= 2) {
    uint32_t group = (uint32_t(sextet(in, whole)) << 18) | (uint32_t(sextet(in, whole + 1)) << 12);
    if (left == 3) group |= uint32_t(sextet(in, whole + 2)) << 6;
    *out++ = static_cast<char>(group >> 16);
    if (left == 3) *out++ = static_cast<char>(group >> 8);
  }
  return result;
}

}  // namespace ostrel
