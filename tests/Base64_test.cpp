#include "Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace ostrel {
namespace {

std::string text(MString s) { return s.str(); }

TEST(Base64Encode, EncodesGroupsAndPadsTheLastOne) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"", ""},
      {"A", "QQ=="},
      {"AB", "QUI="},
      {"ABC", "QUJD"},
      {"ABCD", "QUJDRA=="},
      {"Hello, world!", "SGVsbG8sIHdvcmxkIQ=="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xff\xff\xff", "////"},
      {"\xfb\xef\xbe", "++++"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string input = c.input;
    EXPECT_EQ(text(Base64().encode(ZString(input))), c.expected);
  }
}

TEST(Base64Decode, DecodesUpToTheFirstCharacterOutsideTheAlphabet) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"QQ==", "A"},
      {"QQ=", "A"},
      {"QQ", "A"},
      {"Q", ""},
      {"", ""},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QQ==QUI=", "A"},
      {"QU\nJD", "A"},
      {"QUJD\r\nQUJD", "ABC"},
      {"QR==", "A"},
      {"QUJ=", "AB"},
      {"QUJDR", "ABC"},
      {"////", "\xff\xff\xff"},
      {" QUJD", ""},
      {"QU-_", "A"},
      {std::string("QU\0JD", 5), "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string input = c.input;
    EXPECT_EQ(text(Base64().decode(ZString(input))), c.expected);
  }
}

TEST(Base64Alphabet, EveryCharacterStandsForItsPosition) {
  ASSERT_EQ(base64_chars.size(), 64u);
  // Decoding the alphabet gives the 48 bytes whose six-bit groups count 0 to 63; encoding them
  // gives the alphabet back.
  std::string alphabet = base64_chars;
  MString decoded = Base64().decode(ZString(alphabet));
  ASSERT_EQ(decoded.getLength(), 48u);
  for (int group = 0; group < 64; ++group) {
    int bit = group * 6;
    int value = 0;
    for (int i = 0; i < 6; ++i, ++bit) {
      unsigned char byte = static_cast<unsigned char>(decoded.getData()[bit / 8]);
      value = (value << 1) | ((byte >> (7 - bit % 8)) & 1);
    }
    EXPECT_EQ(value, group) << base64_chars[group];
  }
  EXPECT_EQ(text(Base64().encode(decoded)), base64_chars);
}

TEST(Base64Alphabet, IsBase64AcceptsExactlyTheAlphabet) {
  Base64 codec;
  for (int c = 0; c < 256; ++c) {
    bool inAlphabet = base64_chars.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(codec.isBase64(static_cast<unsigned char>(c)), inAlphabet) << c;
  }
  EXPECT_FALSE(codec.isBase64('='));
}

TEST(Base64Window, ReadsFromTheFirstByteAndKeepsTheCursor) {
  std::string plain = "ABCDEF";
  ZString window(plain);
  window.incrementCursor(4);
  EXPECT_EQ(text(Base64().encode(window)), "QUJDREVG");
  EXPECT_EQ(window.getLength(), 2u);

  std::string encoded = "QUJDREVG";
  ZString b64(encoded);
  b64.incrementCursor(3);
  EXPECT_EQ(text(Base64().decode(b64)), "ABCDEF");
  EXPECT_EQ(b64.getLength(), 5u);
}

TEST(Base64RoundTrip, AnyByteSequenceComesBackWhole) {
  std::mt19937 random(12345);
  for (size_t size = 0; size < 200; ++size) {
    std::string input;
    for (size_t i = 0; i < size; ++i) input += static_cast<char>(random() & 255);
    SCOPED_TRACE(size);
    MString encoded = Base64().encode(ZString(input));
    EXPECT_EQ(encoded.getLength(), (size + 2) / 3 * 4);
    EXPECT_EQ(text(Base64().decode(encoded)), input);
  }
}

}  // namespace
}  // namespace ostrel
