#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IMFChunkedDecoder.h"
#include "IMFMessage.h"
#include "support/ExactText.h"
#include "support/Exceptions.h"

namespace ostrel {
namespace {

using namespace ostrel::test;
using Framing = IMFMessage::Framing;

const char* nameOf(Framing framing) {
  switch (framing) {
    case Framing::none:
      return "none";
    case Framing::contentLength:
      return "length";
    case Framing::chunked:
      return "chunked";
    case Framing::untilClose:
      return "until close";
  }
  return "?";
}

// The framing a request's fields give, or the exception text.
std::string framingOf(const std::string& fields) {
  return outcomeOf([&] {
    ExactText text("POST / HTTP/1.1\r\n" + fields + "\r\n0123456789");
    text.view().goeol();
    IMFMessage message(text.view());
    return std::string(nameOf(message.getFraming())) + (message.isBodyComplete() ? "" : ", open");
  });
}

TEST(IMFFraming, TransferEncodingAndContentLengthDecideTheFraming) {
  const std::string codings = "Transfer-Encoding is not a list of codings.";
  const std::string notLast = "Transfer-Encoding chunked is not the last coding.";
  const std::string notChunked = "Transfer-Encoding of a request does not end in chunked.";
  struct Case {
    std::string fields;
    std::string expected;
  };
  const Case cases[] = {
      {"", "none"},
      {"Content-Length: 0\r\n", "none"},
      {"Content-Length: 4\r\n", "length"},
      {"Content-Length: 40\r\n", "length, open"},
      {"Transfer-Encoding: chunked\r\n", "chunked, open"},
      {"Transfer-Encoding: CHUNKED\r\n", "chunked, open"},
      {"Transfer-Encoding: gzip, chunked\r\n", "chunked, open"},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", "chunked, open"},
      {"Transfer-Encoding: ,gzip ,, chunked ,\r\n", "chunked, open"},
      {"Transfer-Encoding: x;q=\"a,b\", chunked\r\n", "chunked, open"},
      {"Transfer-Encoding: gzip\r\n", notChunked},
      {"Transfer-Encoding: chunked, gzip\r\n", notLast},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", notLast},
      {"Transfer-Encoding: chunked, chunked\r\n", notLast},
      {"Transfer-Encoding: xchunked\r\n", notChunked},
      {"Transfer-Encoding: chunked-false\r\n", notChunked},
      {"Transfer-Encoding: \"chunked\"\r\n", codings},
      {"Transfer-Encoding:\r\n", codings},
      {"Transfer-Encoding: ,\r\n", codings},
      {"Transfer-Encoding: chunked\x0b\r\n", "Control byte in a header field value."},
      {"Transfer-Encoding: identity\r\n", notChunked},
      {"Transfer-Encoding: chunked\r\nContent-Length: 4\r\n",
       "Transfer-Encoding together with Content-Length."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fields));
    EXPECT_EQ(framingOf(c.fields), c.expected);
  }
}

// The shape that a reader of Content-Length alone takes for two requests: the chunked body is
// not left at the cursor as if it were the next request, it is decoded from there.
TEST(IMFFraming, AChunkedRequestIsReadByTheDecoderFromTheCursor) {
  ExactText text(
      "Host: a\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n0\r\n\r\nGET /second HTTP/1.1\r\n");
  IMFMessage message(text.view());
  ASSERT_EQ(message.getFraming(), Framing::chunked);
  EXPECT_FALSE(message.isBodyComplete());
  EXPECT_EQ(message.getBody(), nullptr);
  IMFChunkedDecoder decoder;
  std::vector<ZString> data;
  ASSERT_TRUE(decoder.decode(text.view(), data));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].str(), "hello");
  EXPECT_EQ(text.rest(), "GET /second HTTP/1.1\r\n");
}

TEST(IMFFraming, AMailBodyRunsUntilTheEndOfTheText) {
  ExactText text("Transfer-Encoding: gzip\r\n\r\nbody");
  IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
  EXPECT_EQ(message.getFraming(), Framing::untilClose);
  ASSERT_NE(message.getBody(), nullptr);
  EXPECT_EQ(message.getBody()->str(), "body");
}

}  // namespace
}  // namespace ostrel
