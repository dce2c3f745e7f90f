// The classes of the 256 byte values that the library's scanners test one byte at a time: one
// table for all of them, so a test is one load and one AND whatever the scanner.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_TEXT_BYTE_CLASS_H
#define OSTREL_DETAIL_TEXT_BYTE_CLASS_H

#include <array>
#include <cstdint>

namespace ostrel::detail {

enum ByteClass : uint8_t {
  kJsonSpace = 1 << 0,      // blank, tab, LF, CR: whitespace between JSON tokens
  kJsonLayout = 1 << 1,     // { } [ ] , : : the bytes that pretty() lays out
  kJsonEscaped = 1 << 2,    // " \ and the bytes below 0x20: what a JSON string escapes
  kBinaryEscaped = 1 << 3,  // \ ' " . NUL: what MString::toBinary() puts a backslash before
  kFormSafe = 1 << 4,       // ASCII letters, digits and -_.~: what the form encoding keeps
  kHttpToken = 1 << 5,      // letters, digits and !#$%&'*+-.^_`|~: the bytes of an RFC 9110 token
};

// The value of a hexadecimal digit in either case, or -1.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr std::array<uint8_t, 256> makeByteClasses() {
  std::array<uint8_t, 256> classes{};
  auto add = [&classes](int byte, ByteClass byteClass) {
    classes[static_cast<size_t>(byte)] = static_cast<uint8_t>(classes[byte] | byteClass);
  };
  for (int c : {' ', '\t', '\n', '\r'}) add(c, kJsonSpace);
  for (int c : {'{', '}', '[', ']', ',', ':'}) add(c, kJsonLayout);
  for (int c = 0; c < 0x20; ++c) add(c, kJsonEscaped);
  add('"', kJsonEscaped);
  add('\\', kJsonEscaped);
  for (int c : {'\\', '\'', '"', '.', '\0'}) add(c, kBinaryEscaped);
  for (int c = '0'; c <= '9'; ++c) add(c, kFormSafe);
  for (int c = 'A'; c <= 'Z'; ++c) {
    add(c, kFormSafe);
    add(c + 32, kFormSafe);
  }
  for (int c : {'-', '_', '.', '~'}) add(c, kFormSafe);
  for (int c = '0'; c <= '9'; ++c) add(c, kHttpToken);
  for (int c = 'A'; c <= 'Z'; ++c) {
    add(c, kHttpToken);
    add(c + 32, kHttpToken);
  }
  for (int c : {'!', '#', '$', '%', '&', '\'', '*', '+', '-', '.', '^', '_', '`', '|', '~'}) {
    add(c, kHttpToken);
  }
  return classes;
}

inline constexpr std::array<uint8_t, 256> kByteClasses = makeByteClasses();

// True when `c` belongs to any of the classes in `classes`.
constexpr bool isByteOf(char c, uint8_t classes) {
  return (kByteClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

}  // namespace ostrel::detail

#endif  // OSTREL_DETAIL_TEXT_BYTE_CLASS_H
