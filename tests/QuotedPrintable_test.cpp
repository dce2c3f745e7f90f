/*
 * Runs the quoted-printable decoders and the encoder over tables of input and expected output,
 * then over random bytes. Valid text goes through the strict and the lenient decoder, which must
 * agree; malformed text must make the strict one throw and the lenient one return false. The
 * strict decoder's target starts as "*" in the table tests, which shows that decoding appends and
 * that a throw leaves no partial output. Encoder results are decoded again and compared with the
 * input.
 */
#include "QuotedPrintable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/Exceptions.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// Decodes into a target that already holds "*", which must stay in front (or alone after a
// failure).
std::string decoded(const std::string& input) {
  MString out("*");
  std::string error = exceptionTextOf([&] { QuotedPrintable::decode(ZString(input), out); });
  // A failure puts both facts in one string: "=4" gives "Invalid escape in quoted-printable text.
  // / *".
  return error == "no exception" ? out.str() : error + " / " + out.str();
}

TEST(QuotedPrintableDecode, DecodesEscapesSoftBreaksAndKeepsHardLineEnds) {
  struct Case {
    const char* label;
    std::string input, expected;
  };
  const Case cases[] = {
      {"empty", "", "*"},
      {"plain text", "hello world", "*hello world"},
      {"escapes", "caf=C3=A9 =3D =09", "*caf\xc3\xa9 = \t"},
      {"lower-case hex", "=c3=a9", "*\xc3\xa9"},
      {"soft break CR LF", "long=\r\nline", "*longline"},
      {"soft break LF", "long=\nline", "*longline"},
      {"soft break with blanks after it", "long= \t\r\nline", "*longline"},
      {"soft break at the end", "end=", "*end"},
      {"blank before a soft break stays", "a =\r\nb", "*a b"},
      {"hard line ends kept as written", "a\r\nb\nc", "*a\r\nb\nc"},
      {"trailing blanks of a line dropped", "a  \r\nb\t\nc ", "*a\r\nb\nc"},
      {"escaped trailing blank stays", "a=20\r\n", "*a \r\n"},
      {"8-bit bytes and a bare CR copied", "\xe9\rx", "*\xe9\rx"},
      {"empty lines", "\r\n\r\n", "*\r\n\r\n"},
      {"a line of only a soft break", "a\r\n=\r\nb", "*a\r\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decoded(c.input), c.expected);
    MString lenient("*");
    EXPECT_TRUE(QuotedPrintable::decodeLenient(ZString(c.input), lenient));
    EXPECT_EQ(lenient.str(), c.expected);
  }
}

// What the strict decoder refuses, the lenient one keeps as written (RFC 2045 section 6.7).
TEST(QuotedPrintableDecode, LenientDecodingKeepsAStrayEquals) {
  struct Case {
    std::string input, expected;
  };
  // The rest of a line with a stray '=' is still decoded. In "a==\r\n" the first '=' stays while
  // the second forms a soft break with the CR LF, and "x=2 \r\n" loses its trailing blank.
  const Case cases[] = {
      {"=4", "=4"},
      {"=4\r\n", "=4\r\n"},
      {"=G1", "=G1"},
      {"a==\r\n", "a="},
      {"= x", "= x"},
      {"x=2 \r\n", "x=2\r\n"},
      {"ok\r\nbad=Z0", "ok\r\nbad=Z0"},
      {"50% =3D half", "50% = half"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    MString out;
    // The return value is true when nothing had to be kept as written, which holds for the last
    // input alone.
    EXPECT_EQ(QuotedPrintable::decodeLenient(ZString(c.input), out), c.input == "50% =3D half");
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(QuotedPrintableDecode, BadEscapeThrowsAndLeavesTheTargetAsItWas) {
  const std::string error = "Invalid escape in quoted-printable text. / *";
  const std::string inputs[] = {"=",       "=4",        "=4\r\n", "=G1",      "=1G",
                                "a==\r\n", "=\xc3\xa9", "= x",    "x=2 \r\n", "ok\r\nbad=Z0"};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(input));
    // A lone "=" at the end of the text is a soft break, so it adds nothing and raises no error.
    // "ok\r\nbad=Z0" leaves just "*" although a good line came first.
    EXPECT_EQ(decoded(input), input == "=" ? "*" : error);
  }
}

TEST(QuotedPrintableEncode, EscapesWhatMustBeEscapedAndBreaksLongLines) {
  struct Case {
    const char* label;
    std::string input, expected;
  };
  // A line holds at most 76 characters, the '=' of a soft break included. So 76 'x' become 75 plus
  // "=", and after 74 'x' the whole "=3D" moves to the next line.
  const Case cases[] = {
      {"empty", "", ""},
      {"printable text", "Hello, world!", "Hello, world!"},
      {"equals sign", "a=b", "a=3Db"},
      {"CR LF kept, bare CR and LF escaped", "a\r\nb\nc\rd", "a\r\nb=0Ac=0Dd"},
      {"blank before a line end and at the end", "a \r\nb\t", "a=20\r\nb=09"},
      {"blanks inside a line", "a b\tc", "a b\tc"},
      {"8-bit and control bytes", std::string("\xc3\xa9\x7f\0", 4), "=C3=A9=7F=00"},
      {"75 characters fit a line", std::string(75, 'x'), std::string(75, 'x')},
      {"76 characters do not", std::string(76, 'x'), std::string(75, 'x') + "=\r\nx"},
      {"an escape is not split", std::string(74, 'x') + "=", std::string(74, 'x') + "=\r\n=3D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MString out;
    QuotedPrintable::encode(ZString(c.input), out);
    EXPECT_EQ(out.str(), c.expected);
    MString back;
    QuotedPrintable::decode(out, back);
    EXPECT_EQ(back.str(), c.input);
  }
}

TEST(QuotedPrintableEncode, RandomBytesRoundTripInLinesOfAtMost76Characters) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    size_t size = random() % 400;
    // Eight characters stand before the literal's final zero, so the indexes 0 to 7 reach each of
    // them. They are mostly blanks, line ends and bytes that need escaping.
    for (size_t i = 0; i < size; ++i) bytes += "ab \t\r\n=\xe9"[random() % 8];
    MString encoded;
    QuotedPrintable::encode(ZString(bytes), encoded);
    std::string text = encoded.str();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find("\r\n", at);
      // The last line has no CR LF; at then passes the end of the text and stops the loop.
      if (end == std::string::npos) end = text.size();
      ASSERT_LE(end - at, 76u) << testing::PrintToString(text);
      at = end + 2;
    }
    MString back;
    QuotedPrintable::decode(encoded, back);
    ASSERT_EQ(back.str(), bytes);
  }
}

}  // namespace
}  // namespace ostrel
