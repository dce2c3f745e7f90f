/*
 * Checks the Base64 codec in its three forms: plain decoding, which stops at the first character
 * outside the alphabet, strict MIME decoding, which skips blanks and line breaks but throws on
 * other faults, and lenient MIME decoding, which reads on and reports by its result whether the
 * text was well formed. Fixed tables of cases come first. The parameterized tests then compare the
 * codec at each instruction level with two simple bit-by-bit reference functions, so a difference
 * between levels shows up as a difference from the reference. Random input comes from fixed seeds,
 * which makes a failure repeatable.
 */
#include "Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/Exceptions.h"
#include "support/Levels.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

std::string text(MString s) { return s.str(); }

TEST(Base64Encode, EncodesGroupsAndPadsTheLastOne) {
  struct Case {
    std::string input, expected;
  };
  // The last two rows reach the end of the alphabet: "\xfb\xef\xbe" is 111110 four times, which is
  // value 62, "+", and three 0xff bytes are value 63, "/", four times. The row of NUL bytes needs
  // the explicit length 3, or the string would be empty.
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
  // Bits that do not fill a byte are dropped. "QR==" is 16 and 17, or 010000 010001: the first
  // eight bits are "A" and the remaining 0001 is ignored, so it decodes like "QQ==". In "QU\nJD"
  // the line feed ends the text after two characters, which again leaves only "A".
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

// The MIME form appends to what the target holds; "=" and "*" mark what was there before.
std::string mimeDecoded(const std::string& input) {
  MString out("*");
  // On failure the result holds both the message and the target's content, so one comparison
  // checks the error and whether the target was changed.
  std::string error = exceptionTextOf([&] { Base64::decodeMime(ZString(input), out); });
  return error == "no exception" ? out.str() : error + " / " + out.str();
}

TEST(Base64Mime, DecodesOverLineBreaksAndBlanks) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"", "*"},
      {"QUJD", "*ABC"},
      {"QQ==", "*A"},
      {"QUI=", "*AB"},
      {"QUJD\r\nRA==\r\n", "*ABCD"},
      {"QU\nJD", "*ABC"},
      {"Q\r\nU\r\nJ\r\nD", "*ABC"},
      {" \tQUJD \r\n\r\n", "*ABC"},
      {"QQ\r\n==", "*A"},
      {"QQ= =", "*A"},
      {"QUI=\r\n \r\n", "*AB"},
      {"QR==", "*A"},
      {"\r\n", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(mimeDecoded(c.input), c.expected);
    // Text that the strict decoder accepts must give the same bytes from the lenient one, which
    // also has to report it as clean by returning true.
    MString lenient("*");
    EXPECT_TRUE(Base64::decodeMimeLenient(ZString(c.input), lenient));
    EXPECT_EQ(lenient.str(), c.expected);
  }
}

// What the strict decoder refuses, the lenient one reads as mail readers do (RFC 2045 section
// 6.8): characters outside the alphabet skipped, padding ending a group wherever it stands.
TEST(Base64Mime, LenientDecodingSkipsGarbageAndReadsShortGroups) {
  struct Case {
    std::string input, expected;
    // The expected return value: false when a character outside the alphabet was skipped or a
    // single character was left over, true for short groups and for padding in odd places.
    bool clean;
  };
  // A skipped character closes the gap: "QU-D" is read as Q, U, D, or 010000 010100 000011, which
  // gives "A@" and two spare bits. In the last row only ">" and the blanks are skipped; the
  // letters of "quoted" belong to the alphabet and are decoded together with "RA", giving the six
  // bytes after "ABC".
  const Case cases[] = {
      {"QUJD!", "ABC", false},
      {"QU-D", "A@", false},
      {"QU\x80JD", "ABC", false},
      {"QQ", "A", true},
      {"QUJ", "AB", true},
      {"Q", "", false},
      {"QQ==QUJD", "AABC", true},
      {"QUI=A", "AB", false},
      {"=", "", true},
      {"QUJD\r\n> quoted\r\nRA==", "ABC\xaa\xea-y\xd4@", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    MString out;
    EXPECT_EQ(Base64::decodeMimeLenient(ZString(c.input), out), c.clean);
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(Base64Mime, InvalidTextThrowsAndLeavesTheTargetAsItWas) {
  // Each text ends in "/ *": the message, then the target with nothing but its marker, even where
  // whole groups such as "QUJD" came before the fault.
  const std::string invalid = "Invalid character in Base64 text. / *";
  const std::string padding = "Base64 padding out of place. / *";
  const std::string cut = "Base64 text ends inside a group of four characters. / *";
  struct Case {
    std::string input, expected;
  };
  // Which message applies depends on what is met: a group that just ends, as in "QQ", is cut,
  // while one "=" too few ("QQ="), one too many ("QUI==") or anything but blanks and breaks after
  // the padding ("QUI=A") is a padding error.
  const Case cases[] = {
      {"QUJD!", invalid},     {"QU-D", invalid},
      {"QUJD\x80", invalid},  {std::string("QU\0D", 4), invalid},
      {"QUJ\vD", invalid},    {"QQ", cut},
      {"QUJ", cut},           {"Q", cut},
      {"QUJDR", cut},         {"QQ=", padding},
      {"=", padding},         {"Q===", padding},
      {"QQ==QUJD", padding},  {"QUI=A", padding},
      {"QQ==\r\n=", padding}, {"QUJD=", padding},
      {"QUI==", padding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(mimeDecoded(c.input), c.expected);
  }
}

TEST(Base64Mime, EncodesLinesOf76CharactersWithoutABreakAfterTheLast) {
  struct Case {
    size_t bytes;
    std::vector<size_t> lineLengths;
  };
  // A full line of 76 characters holds 19 groups, or 57 bytes. So 58 bytes need a second line of 4
  // characters, and 200 bytes make three full lines (171 bytes) plus 29 bytes in 10 groups, 40
  // characters.
  const Case cases[] = {{0, {}},       {1, {4}},        {57, {76}},
                        {58, {76, 4}}, {114, {76, 76}}, {200, {76, 76, 76, 40}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string bytes(c.bytes, '\xa5');
    MString out("*");
    Base64::encodeMime(ZString(bytes), out);
    std::string text = out.str();
    ASSERT_EQ(text[0], '*');
    std::vector<size_t> lengths;
    // Starts behind the "*" marker. For zero bytes the loop does not run and the list stays empty,
    // as the first case expects.
    for (size_t at = 1; at < text.size();) {
      size_t end = text.find("\r\n", at);
      lengths.push_back((end == std::string::npos ? text.size() : end) - at);
      at = end == std::string::npos ? text.size() : end + 2;
    }
    EXPECT_EQ(lengths, c.lineLengths);
    MString back;
    // The marker has to be cut off first, because "*" is outside the alphabet and the strict
    // decoder would throw on it.
    Base64::decodeMime(out.substring(1), back);
    EXPECT_EQ(back.str(), bytes);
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
      // Bits are counted from the most significant bit of the first byte. Group 1 covers bits 6 to
      // 11: the low two bits of byte 0 and the high four of byte 1.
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
  // The loop takes base64_chars as its measure, so it would agree with a "=" that got into the
  // alphabet; this line would not.
  EXPECT_FALSE(codec.isBase64('='));
}

TEST(Base64Window, ReadsFromTheFirstByteAndKeepsTheCursor) {
  std::string plain = "ABCDEF";
  ZString window(plain);
  // Leaves two of the six bytes after the cursor. The encoder must still deliver all six, and the
  // length of 2 afterwards shows that the cursor did not move.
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
    // Every started group of three bytes takes four characters: 3 bytes give 4 and 4 bytes give 8.
    EXPECT_EQ(encoded.getLength(), (size + 2) / 3 * 4);
    EXPECT_EQ(text(Base64().decode(encoded)), input);
  }
}

// --- Every instruction level on the same cases --------------------------------------------------

// Written bit by bit from the codec's rules, independent of the library's tables.
std::string referenceEncode(const std::string& bytes) {
  std::string out;
  int bits = 0, held = 0;
  for (unsigned char byte : bytes) {
    // Only the low `bits` bits are still to be written, at most 12: four left over and eight new.
    // Older bits stay above them and are cut off by the & 63.
    held = (held << 8) | byte;
    bits += 8;
    while (bits >= 6) out += base64_chars[(held >> (bits -= 6)) & 63];
  }
  // The two or four bits left over become the high bits of a last character, with zeros below. For
  // "A" (0x41) the first character takes 010000; the remaining 01 becomes 010000, so the result is
  // "QQ" before padding.
  if (bits > 0) out += base64_chars[(held << (6 - bits)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// Up to the first character outside the alphabet; whole bytes only, so a last group of one
// character gives nothing and the unused low bits of the last character are dropped.
std::string referenceDecode(const std::string& text) {
  std::string out;
  int bits = 0, held = 0;
  for (char c : text) {
    size_t value = base64_chars.find(c);
    if (value == std::string::npos) break;
    // At most 12 bits are pending here, so keeping 16 loses nothing and stops the value from
    // growing with the text.
    held = ((held << 6) | static_cast<int>(value)) & 0xFFFF;
    bits += 6;
    if (bits >= 8) out += static_cast<char>((held >> (bits -= 8)) & 255);
  }
  return out;
}

// A window over the bytes of `s`.
ZString view(const std::string& s) { return ZString(s.data(), s.size()); }

std::string randomBytes(std::mt19937& random, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(random() & 255);
  return bytes;
}

class Base64AtEveryLevel : public AtEveryLevel {
 protected:
  // Decodes at the level under test and checks the result against the reference, the length
  // rule and the capacity rule.
  void expectDecodes(const std::string& input) {
    // An ASSERT failure in this helper returns from the helper only; the calling test goes on with
    // its next input.
    MString decoded = Base64().decode(view(input));
    std::string expected = referenceDecode(input);
    ASSERT_EQ(text(decoded), expected) << testing::PrintToString(input);
    // The capacity is the next multiple of 256 above the length, never equal to it: 255 characters
    // give 256, and 256 give 512.
    ASSERT_EQ(decoded.capacity(), static_cast<int>((expected.size() / 256 + 1) * 256));
  }

  // GoogleTest builds a new fixture for each test, so the generator starts from the same seed and
  // every level gets the same bytes.
  std::mt19937 random{20240615};
};

TEST_P(Base64AtEveryLevel, EncodesEveryLengthAsTheReference) {
  for (size_t size = 0; size <= 260; ++size) {
    SCOPED_TRACE(size);
    // Besides random bytes, all ones and all zeros produce runs of the last and the first
    // character of the alphabet. Sizes up to 260 take the encoded length past 256, where the
    // expected capacity steps up.
    for (const std::string& bytes :
         {randomBytes(random, size), std::string(size, '\xff'), std::string(size, '\0')}) {
      MString encoded = Base64().encode(view(bytes));
      std::string expected = referenceEncode(bytes);
      ASSERT_EQ(text(encoded), expected);
      ASSERT_EQ(encoded.capacity(), static_cast<int>((expected.size() / 256 + 1) * 256));
    }
  }
}

TEST_P(Base64AtEveryLevel, DecodesEveryLengthWithEachPaddingForm) {
  for (size_t size = 0; size <= 200; ++size) {
    SCOPED_TRACE(size);
    std::string padded = referenceEncode(randomBytes(random, size));
    // Without padding, find returns npos and substr keeps the whole text. The input padded +
    // "QUJD" then has no "=" to stop at, so the added group is decoded too; the reference covers
    // both outcomes.
    std::string bare = padded.substr(0, padded.find('='));
    for (const std::string& input : {padded, bare, bare + "=", padded + "QUJD", bare + "\nQUJD"}) {
      expectDecodes(input);
    }
    // Checks the reference itself against a length known beforehand, so that an error shared by
    // codec and reference is less likely to pass.
    EXPECT_EQ(referenceDecode(padded).size(), size);
  }
}

// Random alphabet text of every length: a last group of one character gives nothing, and the
// low bits of a last character are dropped whatever they hold.
TEST_P(Base64AtEveryLevel, DecodesAlphabetTextOfEveryLength) {
  for (size_t size = 0; size <= 260; ++size) {
    SCOPED_TRACE(size);
    std::string input;
    for (size_t i = 0; i < size; ++i) input += base64_chars[random() % 64];
    expectDecodes(input);
  }
}

// Every byte value at every position of a text longer than two of the widest blocks: the text
// ends there when the byte is outside the alphabet, and goes on when it is inside.
TEST_P(Base64AtEveryLevel, StopsAtAnyByteOutsideTheAlphabetAtEveryPosition) {
  // 111 bytes are exactly 37 groups, so there is no "=" in the text and only the byte put in below
  // can end it early.
  const std::string valid = referenceEncode(randomBytes(random, 111));  // 148 characters
  for (size_t at = 0; at < valid.size(); ++at) {
    SCOPED_TRACE(at);
    for (int byte = 0; byte < 256; ++byte) {
      std::string input = valid;
      input[at] = static_cast<char>(byte);
      expectDecodes(input);
    }
  }
}

TEST_P(Base64AtEveryLevel, LineBreaksEndTheText) {
  const std::string bytes = randomBytes(random, 300);
  const std::string encoded = referenceEncode(bytes);
  struct Case {
    const char* label;
    size_t width;
    std::string lineEnd;
    size_t firstLineBytes;
  };
  // The last column is what the first line alone decodes to, width * 6 / 8 bytes: 76 characters
  // give 57, and 2 characters give 12 bits, so one whole byte.
  const Case cases[] = {
      {"lines of 76 with CR LF", 76, "\r\n", 57}, {"lines of 76 with LF", 76, "\n", 57},
      {"lines of 64 with LF", 64, "\n", 48},      {"lines of 72 with LF", 72, "\n", 54},
      {"lines of 2 with LF", 2, "\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string wrapped;
    for (size_t at = 0; at < encoded.size(); at += c.width) {
      wrapped += encoded.substr(at, c.width) + c.lineEnd;
    }
    MString decoded = Base64().decode(view(wrapped));
    EXPECT_EQ(text(decoded), bytes.substr(0, c.firstLineBytes));
  }
}

TEST_P(Base64AtEveryLevel, RoundTripsOneMebibyte) {
  // 1 << 20 is one more than a multiple of three, so the text also ends in a short group with
  // "==".
  const std::string bytes = randomBytes(random, 1 << 20);
  MString encoded = Base64().encode(view(bytes));
  EXPECT_EQ(text(encoded), referenceEncode(bytes));
  EXPECT_EQ(text(Base64().decode(encoded)), bytes);
}

// A line break or a blank at every position of the text, and the text wrapped at every width:
// the same bytes at every level.
TEST_P(Base64AtEveryLevel, MimeDecodeSkipsBreaksAtEveryPositionAndWidth) {
  const std::string bytes = randomBytes(random, 112);
  const std::string encoded = referenceEncode(bytes);  // 152 characters, "=" at the end
  // The upper bound is included so that the gap also goes behind the last character; the position
  // before it falls between the two "=".
  for (size_t at = 0; at <= encoded.size(); ++at) {
    for (const char* gap : {"\r\n", "\n", " "}) {
      std::string input = encoded.substr(0, at) + gap + encoded.substr(at);
      MString out;
      Base64::decodeMime(ZString(input), out);
      ASSERT_EQ(text(out), bytes) << "at " << at << " " << testing::PrintToString(gap);
    }
  }
  // Widths that are not multiples of four split groups across lines, and width 1 puts a break
  // after every single character.
  for (size_t width = 1; width <= 80; ++width) {
    std::string wrapped;
    for (size_t at = 0; at < encoded.size(); at += width)
      wrapped += encoded.substr(at, width) + "\r\n";
    MString out;
    Base64::decodeMime(ZString(wrapped), out);
    ASSERT_EQ(text(out), bytes) << "width " << width;
  }
}

TEST_P(Base64AtEveryLevel, MimeDecodeFindsAByteOutsideTheAlphabetAtEveryPosition) {
  const std::string encoded = referenceEncode(randomBytes(random, 111));  // 148 characters
  // At late positions many whole groups precede the bad character, yet the expected text still
  // shows the target holding only its marker.
  for (size_t at = 0; at < encoded.size(); ++at) {
    std::string input = encoded;
    input[at] = '!';
    EXPECT_EQ(mimeDecoded(input), "Invalid character in Base64 text. / *") << at;
  }
}

TEST_P(Base64AtEveryLevel, MimeRoundTripsOneMebibyte) {
  const std::string bytes = randomBytes(random, 1 << 20);
  MString encoded;
  Base64::encodeMime(view(bytes), encoded);
  MString decoded;
  Base64::decodeMime(encoded, decoded);
  EXPECT_EQ(text(decoded), bytes);
}

// TEST_P only defines the tests; they run once the suite is instantiated for its parameters.
OSTREL_AT_EVERY_LEVEL(Base64AtEveryLevel);

}  // namespace
}  // namespace ostrel
