/*
 * Feeds chunked bodies to IMFChunkedDecoder in two pieces, cut at every possible place, and
 * expects the outcome of the uncut body each time. The two helpers turn a run into one string,
 * either the data and leftover text or the exception text, so a table row needs only an input and
 * an expected string. Both carry what the first call left unconsumed over to the second, because
 * the decoder keeps its state but leaves the bytes of a cut line to the caller. Separate tests
 * cover progress, the refusal after a failure and the limits.
 */
#include "IMFChunkedDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ExactText.h"
#include "support/Exceptions.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

const std::string kNext = "GET /next HTTP/1.1\r\n";

// The outcome of decoding `body` in two pieces cut at `cut`, as a server does: the bytes the
// first call leaves unconsumed are presented again in front of the rest. The decoded data and
// the trailers ("name=value;"), "|" and the text after the body; or the exception text.
std::string decodeInTwo(const std::string& body, size_t cut, const IMFLimits& limits = {}) {
  return outcomeOf([&] {
    IMFChunkedDecoder decoder(limits);
    std::vector<ZString> data;
    std::string decoded;
    ExactText first(body.substr(0, cut));
    bool done = decoder.decode(first.view(), data);
    // The pieces are views, so they are copied out before the list is cleared for the second call.
    for (const ZString& piece : data) decoded += piece.str();
    data.clear();
    // A size line that is cut stays unconsumed: with "5\r\nhello" cut after the 5, first.rest() is
    // "5" and the second text is the whole body again. Dropping it would lose the start of the
    // line.
    std::string rest = first.rest() + body.substr(cut);
    ExactText second(rest);
    if (!done) done = decoder.decode(second.view(), data);
    for (const ZString& piece : data) decoded += piece.str();
    if (!done) return std::string("cut");
    EXPECT_EQ(decoder.getBytesNeeded(), 0u);
    EXPECT_EQ(decoder.getDecodedLength(), decoded.size());
    for (const IMFHeader& trailer : decoder.getTrailers()) {
      decoded += ";" + trailer.getKey().str() + "=" + trailer.getValue().str();
    }
    return decoded + "|" + second.rest();
  });
}

// The same, decoded in place in one buffer per piece.
std::string decodeInPlaceInTwo(const std::string& body, size_t cut) {
  return outcomeOf([&] {
    IMFChunkedDecoder decoder;
    std::string decoded;
    std::string buffer = body.substr(0, cut);
    size_t n = 0;
    // n receives the number of decoded bytes now at the front of the buffer, and used is the
    // number of bytes read from it, so both are needed: "5\r\nhello\r\n" gives n = 5 and used =
    // 10. The data has to be copied out before the buffer is replaced.
    size_t used = decoder.decodeInPlace(buffer.data(), buffer.size(), n);
    decoded += buffer.substr(0, n);
    buffer = buffer.substr(used) + body.substr(cut);
    if (!decoder.isDone()) {
      used = decoder.decodeInPlace(buffer.data(), buffer.size(), n);
      decoded += buffer.substr(0, n);
      buffer = buffer.substr(used);
    }
    if (!decoder.isDone()) return std::string("cut");
    return decoded + "|" + buffer;
  });
}

struct Body {
  const char* label;
  std::string text;      // the chunked body; kNext follows it
  std::string expected;  // data;trailers|kNext, or the exception text
};

// Data is taken by count and not searched for line ends, as the row with size 4 shows, whose data
// is CR, LF, 0 and CR. The default limit applies to the digits of a size, leading zeros included:
// the value 3 passes with sixteen digits and fails with seventeen.
const Body kBodies[] = {
    {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello"},
    {"no data", "0\r\n\r\n", ""},
    {"upper and lower case hex", "A\r\n0123456789\r\na\r\nabcdefghij\r\n0\r\n\r\n",
     "0123456789abcdefghij"},
    {"leading zeros", "0005\r\nhello\r\n000\r\n\r\n", "hello"},
    {"extensions skipped", "5;name=value;q=\"a;b\"\r\nhello\r\n0;last\r\n\r\n", "hello"},
    {"blanks before an extension", "5 \t;x\r\nhello\r\n0\r\n\r\n", "hello"},
    {"trailers", "3\r\nabc\r\n0\r\nExpires: never\r\nX-Sum: 12\r\n\r\n",
     "abc;Expires=never;X-Sum=12"},
    {"data holding CR LF and hex", "4\r\n\r\n0\r\r\n0\r\n\r\n", "\r\n0\r"},
    {"sixteen digits", "0000000000000003\r\nabc\r\n0\r\n\r\n", "abc"},
    {"seventeen digits", "00000000000000003\r\nabc\r\n0\r\n\r\n",
     "Chunk size longer than the limit."},
    {"overflow", "ffffffffffffffff0\r\n", "Chunk size longer than the limit."},
    {"no digits", "\r\nhello\r\n0\r\n\r\n", "Chunk size is not a hexadecimal number."},
    {"sign", "+5\r\nhello\r\n0\r\n\r\n", "Chunk size is not a hexadecimal number."},
    {"0x prefix", "0x5\r\nhello\r\n0\r\n\r\n", "Chunk size is not a hexadecimal number."},
    {"blank with no extension", "5 \r\nhello\r\n0\r\n\r\n",
     "Chunk size is not a hexadecimal number."},
    {"bare LF after the size", "5\nhello\r\n0\r\n\r\n", "Chunk line not ended by CR LF."},
    {"CR without LF after the size", "5\rhello\r\n0\r\n\r\n", "Chunk line not ended by CR LF."},
    {"data longer than the size", "3\r\nhello\r\n0\r\n\r\n", "Chunk data not followed by CR LF."},
    {"bare LF after the data", "5\r\nhello\n0\r\n\r\n", "Chunk data not followed by CR LF."},
    {"control byte in an extension", "5;a\x01\r\nhello\r\n0\r\n\r\n",
     "Control byte in a chunk extension."},
    {"bare LF ending the trailers", "0\r\n\n", "Chunk line not ended by CR LF."},
    {"malformed trailer", "0\r\nBad Name: x\r\n\r\n",
     "Invalid character in expected header token."},
};

// Every cut of every body gives the whole body's outcome: no cut is taken for an error, and an
// error is found whatever the pieces.
TEST(IMFChunkedDecoder, EveryCutOfEveryBodyDecodesAsTheWhole) {
  for (const Body& body : kBodies) {
    SCOPED_TRACE(body.label);
    std::string text = body.text + kNext;
    // An expectation counts as an exception text when it holds both a full stop and a space, so no
    // successful row may contain the two together.
    bool error = body.expected.find('.') != std::string::npos &&
                 body.expected.find(' ') != std::string::npos;
    std::string expected = error ? body.expected : body.expected + "|" + kNext;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE(cut);
      ASSERT_EQ(decodeInTwo(text, cut), expected);
      // A semicolon marks trailers, which the in-place helper does not report, so those rows are
      // checked with decode() only.
      if (body.expected.find(';') == std::string::npos || error) {
        ASSERT_EQ(decodeInPlaceInTwo(text, cut), expected);
      }
    }
  }
}

TEST(IMFChunkedDecoder, ReportsProgressWhileTheBodyArrives) {
  IMFChunkedDecoder decoder;
  std::vector<ZString> data;
  ExactText first("a\r\n0123");
  EXPECT_FALSE(decoder.decode(first.view(), data));
  // The size line announces 10 bytes and 4 have come, leaving 6 and the CR LF that closes the
  // chunk.
  EXPECT_EQ(decoder.getBytesNeeded(), 6u + 2u);
  EXPECT_EQ(first.rest(), "");
  ExactText second("456789\r\n0\r");
  EXPECT_FALSE(decoder.decode(second.view(), data));
  EXPECT_EQ(second.rest(), "0\r");  // the cut size line is left for the next call
  EXPECT_EQ(decoder.getBytesNeeded(), 1u);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0].str() + data[1].str(), "0123456789");
  ExactText third("0\r\n\r\nrest");
  EXPECT_TRUE(decoder.decode(third.view(), data));
  EXPECT_EQ(third.rest(), "rest");
  EXPECT_TRUE(decoder.decode(third.view(), data));  // after the end nothing is consumed
  EXPECT_EQ(third.rest(), "rest");
  decoder.reset();
  EXPECT_FALSE(decoder.isDone());
  EXPECT_EQ(decoder.getDecodedLength(), 0u);
}

TEST(IMFChunkedDecoder, AFailedDecoderRefusesToGoOn) {
  IMFChunkedDecoder decoder;
  std::vector<ZString> data;
  ExactText bad("5\r\nhelloX");
  EXPECT_THROW_TEXT(decoder.decode(bad.view(), data), "Chunk data not followed by CR LF.");
  // Five good data bytes came before the wrong one, yet the call that fails hands out none of
  // them.
  EXPECT_TRUE(data.empty());
  ExactText good("0\r\n\r\n");
  EXPECT_THROW_TEXT(decoder.decode(good.view(), data),
                    "Chunked body decoder used after a failure.");
}

// Each limit at its value and one past it, the body cut anywhere.
TEST(IMFChunkedDecoderLimits, EachLimitHoldsAtItsValueAndFailsPastIt) {
  struct Case {
    const char* label;
    IMFLimits limits;
    std::string text;
    std::string expected;
  };
  // Trailer bytes include the empty line: "A: 1" with two line ends makes 8. Extension bytes
  // include the semicolon, so ";a=b" makes 4. In the last row the size is 2 to the power 64, one
  // more than 64 bits hold, and the digit limit is raised to 40 so that it is not met first.
  const Case cases[] = {
      {"digits at", IMFLimits().setChunkSizeDigits(3), "005\r\nhello\r\n0\r\n\r\n", "hello|"},
      {"digits past", IMFLimits().setChunkSizeDigits(3), "0005\r\nhello\r\n0\r\n\r\n",
       "Chunk size longer than the limit."},
      {"extension at", IMFLimits().setChunkExtensionBytes(4), "5;a=b\r\nhello\r\n0\r\n\r\n",
       "hello|"},
      {"extension past", IMFLimits().setChunkExtensionBytes(4), "5;a=bc\r\nhello\r\n0\r\n\r\n",
       "Chunk extension longer than the limit."},
      {"trailer at", IMFLimits().setTrailerBytes(8), "0\r\nA: 1\r\n\r\n", ";A=1|"},
      {"trailer past", IMFLimits().setTrailerBytes(8), "0\r\nA: 12\r\n\r\n",
       "Chunk trailer longer than the limit."},
      {"trailer fields at", IMFLimits().setFieldCount(2), "0\r\nA: 1\r\nB: 2\r\n\r\n", ";A=1;B=2|"},
      {"trailer fields past", IMFLimits().setFieldCount(2), "0\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n",
       "More header fields than the limit."},
      {"size beyond 64 bits", IMFLimits().setChunkSizeDigits(40), "10000000000000000\r\n",
       "Chunk size too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(cut);
      ASSERT_EQ(decodeInTwo(c.text, cut, c.limits), c.expected);
    }
  }
}

}  // namespace
}  // namespace ostrel
