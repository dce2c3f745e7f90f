/*
 * Tests the MString conversions for escaping, hex, Base64, letter case and form encoding. They
 * share one signature, so tables hold them as member pointers and one loop body calls them on a
 * receiver. The checks cover the result as well as what a call must leave alone: the receiver's
 * content, its cursor and its saved positions. The last test runs each encoder and its decoder
 * over all short inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "MString.h"
#include "support/Exceptions.h"

namespace ostrel {
namespace {

using Conversion = MString (MString::*)() const;

// Must give the whole content even when the cursor of s is in the middle, because receivers are
// compared with their full input after the cursor has moved.
std::string text(const MString& s) {
  MString copy(s);
  return copy.str();
}

// Builds strings with zero bytes, at which a plain literal would end: bin({'a', 0}) has two bytes.
// Taking int lets values above 127 stand in the braces without a narrowing error.
std::string bin(std::initializer_list<int> values) {
  std::string result;
  for (int v : values) result += static_cast<char>(v);
  return result;
}

TEST(MStringConversions, ConvertTheWholeContentAndLeaveTheReceiverAsItWas) {
  struct Case {
    const char* name;
    Conversion convert;
    std::string input, expected;
  };
  // Escapes are read left to right in pairs: in \\n the two backslashes give one, and the n stays
  // a letter. Unknown escapes and a lone backslash at the end are kept. A non-digit counts as 0 in
  // hex, and a missing second digit after a percent sign does too, so "x%5" ends in 0x50, the
  // letter P.
  const Case cases[] = {
      {"toBinary", &MString::toBinary, "it's \"a\".\\", "it\\'s \\\"a\\\"\\.\\\\"},
      {"toBinary keeps line ends", &MString::toBinary, "a\r\nb", "a\r\nb"},
      {"toBinary zero byte", &MString::toBinary, bin({'a', 0}), bin({'a', '\\', 0})},
      {"fromBinary", &MString::fromBinary, "a\\nb\\r\\0\\\\\\.\\\"\\'",
       bin({'a', '\n', 'b', '\r', 0, '\\', '.', '"', '\''})},
      {"fromBinary unknown escape", &MString::fromBinary, "\\x\\", "\\x\\"},
      {"fromBinary backslash before escape", &MString::fromBinary, "\\\\n", "\\n"},
      {"fromBinary keeps escaped zero", &MString::fromBinary, bin({'\\', 0}), bin({'\\', 0})},
      {"toHex", &MString::toHex, bin({0, 171, 255, 'a'}), "00ABFF61"},
      {"fromHex upper", &MString::fromHex, "00ABFF", bin({0, 171, 255})},
      {"fromHex lower", &MString::fromHex, "00abff", bin({0, 171, 255})},
      {"fromHex non-digits", &MString::fromHex, "GG", bin({0})},
      {"toUpper", &MString::toUpper, "abc-" + bin({195, 169}) + "Z",
       "ABC-" + bin({195, 169}) + "Z"},
      {"toLower", &MString::toLower, "ABC-" + bin({195, 169, 0}) + "z",
       "abc-" + bin({195, 169, 0}) + "z"},
      {"toCGI", &MString::toCGI, "a b&c=d/e~f*g", "a+b%26c%3Dd%2Fe~f%2Ag"},
      {"toCGI marks and high bytes", &MString::toCGI, "-_.~+" + bin({195, 169, 0}),
       "-_.~%2B%C3%A9%00"},
      {"fromCGI", &MString::fromCGI, "a+b%26c", "a b&c"},
      {"fromCGI trailing percent", &MString::fromCGI, "100%", "100%"},
      {"fromCGI one digit left", &MString::fromCGI, "x%5", "xP"},
      {"fromCGI lower digits", &MString::fromCGI, "%c3%a9", bin({195, 169})},
      {"toBase64", &MString::toBase64, "ABCD", "QUJDRA=="},
      {"fromBase64", &MString::fromBase64, "QUJDRA==", "ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MString receiver(c.input);
    // A conversion that started at the cursor would now lose the first half: "ABCD" would give
    // "Q0Q=" instead of "QUJDRA==".
    receiver.incrementCursor(static_cast<int>(c.input.size() / 2));
    int cursorBefore = receiver.offset();
    MString result = (receiver.*c.convert)();
    EXPECT_EQ(text(result), c.expected);
    EXPECT_EQ(result.offset(), 0);
    EXPECT_EQ(text(receiver), c.input);
    EXPECT_EQ(receiver.offset(), cursorBefore);
  }
}

TEST(MStringConversions, EmptyContentConvertsToEmptyInEveryDirection) {
  const Conversion conversions[] = {&MString::toBinary, &MString::fromBinary, &MString::toHex,
                                    &MString::fromHex,  &MString::toBase64,   &MString::fromBase64,
                                    &MString::toUpper,  &MString::toLower,    &MString::toCGI,
                                    &MString::fromCGI};
  for (Conversion convert : conversions) {
    MString empty;
    MString result = (empty.*convert)();
    EXPECT_EQ(result.getLength(), 0u);
    // Even an empty result has the smallest capacity seen in these tests.
    EXPECT_EQ(result.capacity(), 256);
  }
}

TEST(MStringConversions, ResultCapacityFollowsTheLengthRule) {
  // Each * becomes %2A, so 300 bytes grow to 900. Decoding them gives capacity 512, not 1024: the
  // length of the result decides, not that of the input.
  std::string input(300, '*');
  MString receiver(input);
  MString encoded = receiver.toCGI();  // 900 bytes
  EXPECT_EQ(encoded.getLength(), 900u);
  EXPECT_EQ(encoded.capacity(), 1024);
  MString decoded = encoded.fromCGI();
  EXPECT_EQ(text(decoded), input);
  EXPECT_EQ(decoded.capacity(), 512);
}

TEST(MStringConversions, OddHexCountThrowsAndRestoresCursorAndSavedPositions) {
  for (const char* input : {"ABC", "0", "00A"}) {
    SCOPED_TRACE(input);
    MString receiver(input);
    // This saved position reveals any imbalance in fromHex. An extra one left behind would make
    // the first pop return to the wrong offset, and one removed too many would leave that pop
    // without effect.
    receiver.push();  // saved at offset 0
    receiver.incrementCursor(1);
    EXPECT_THROW_TEXT(receiver.fromHex(),
                      "conversion from hex requires even number of characters.");
    EXPECT_EQ(receiver.offset(), 1);
    receiver.pop();  // the position saved before the call is still the top one
    EXPECT_EQ(receiver.offset(), 0);
    receiver.incrementCursor(1);
    // With nothing saved, pop leaves the cursor at 1.
    receiver.pop();  // and the only one
    EXPECT_EQ(receiver.offset(), 1);
  }
}

// toBinary writes a backslash and the raw zero byte, while fromBinary turns only a backslash and
// the digit 0 into a zero byte.
TEST(MStringConversions, ZeroByteDoesNotRoundTripThroughBinaryEscaping) {
  MString zero(bin({0}));
  MString escaped = zero.toBinary();
  EXPECT_EQ(text(escaped), bin({'\\', 0}));
  EXPECT_EQ(text(escaped.fromBinary()), bin({'\\', 0}));
}

// Every one- and two-byte input comes back through each pair of conversions.
TEST(MStringConversions, EveryOneAndTwoByteInputRoundTrips) {
  struct Pair {
    const char* name;
    Conversion encode, decode;
    bool skipZero;  // binary escaping does not carry zero bytes
  };
  const Pair pairs[] = {
      {"hex", &MString::toHex, &MString::fromHex, false},
      {"base64", &MString::toBase64, &MString::fromBase64, false},
      {"form", &MString::toCGI, &MString::fromCGI, false},
      {"binary", &MString::toBinary, &MString::fromBinary, true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    // Counts over both sizes, so a broken pair reports five inputs at most instead of thousands.
    int failures = 0;
    for (int size = 1; size <= 2; ++size) {
      int combinations = size == 1 ? 256 : 65536;
      for (int n = 0; n < combinations && failures < 5; ++n) {
        std::string input;
        // The low byte comes first: n = 0x4142 gives "BA".
        input += static_cast<char>(n & 255);
        if (size == 2) input += static_cast<char>(n >> 8);
        if (p.skipZero && input.find('\0') != std::string::npos) continue;
        MString original(input);
        MString encoded = (original.*p.encode)();
        MString decoded = (encoded.*p.decode)();
        if (text(decoded) != input) {
          ++failures;
          ADD_FAILURE() << "input bytes " << (n & 255)
                        << (size == 2 ? " " + std::to_string(n >> 8) : "");
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
