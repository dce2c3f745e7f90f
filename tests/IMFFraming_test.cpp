#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IMFChunkedDecoder.h"
#include "IMFMessage.h"
#include "IMFMultipart.h"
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

namespace ostrel {
namespace {

using namespace ostrel::test;

// The header block of an HTTP message read strictly (the default for a Content-Length body):
// token names, values without blanks around them, no obsolete folding. Read as stored mail, the
// same texts keep today's reading.
TEST(IMFHttpStrict, NamesAreTokensValuesAreTrimmedAndFoldsAreRefused) {
  const std::string token = "Invalid character in expected header token.";
  const std::string fold = "Obsolete line folding in a header field.";
  struct Case {
    std::string block;
    std::string strict;  // "name=value;" of each field, or the exception text
    std::string mail;
  };
  const Case cases[] = {
      {"A:  1 \t\r\n", "A=1;", "A=1 \t;"},
      {"A: x y  \r\nB:\t\r\n", "A=x y;B=;", "A=x y  ;B=;"},
      {"X-a.b_c~!#$%&'*+^`|: 1\r\n", "X-a.b_c~!#$%&'*+^`|=1;", "X-a.b_c~!#$%&'*+^`|=1;"},
      {"{: 1\r\n", token, "{=1;"},
      {"/: 1\r\n", token, "/=1;"},
      {"A\"B: x\r\n", token, "A\"B=x;"},
      {"A: 1\r\n 2\r\n", fold, "A=1\r\n 2;"},
      {"A: 1\r\n\t\r\nB: 2\r\n", fold, "A=1\r\n\t;B=2;"},
      {"A:\r\n 1\r\n", fold, "A=1;"},
      {"A: 1\nB: 2 \n", "A=1;B=2;", "A=1;B=2 ;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.block));
    for (IMFReadMode mode : {IMFReadMode::strict, IMFReadMode::mail}) {
      std::string outcome = outcomeOf([&] {
        ExactText text(c.block + "\r\n");
        IMFMessage message(text.view(), IMFMessage::BodyEnd::contentLength, mode);
        std::string fields;
        for (const IMFHeader& h : message.getHeaders()) {
          fields += h.getKey().str() + "=" + h.getValue().str() + ";";
        }
        return fields;
      });
      EXPECT_EQ(outcome, mode == IMFReadMode::strict ? c.strict : c.mail);
    }
  }
}

// Every byte at every place of names of 1 to 17 bytes (one word, a word and a part, two words and
// more): a name is taken exactly when each of its bytes is a token byte. The text ends right after
// the field or after a short value, so a name is also checked near the end of the text.
TEST(IMFHttpStrict, EachByteAtEachPlaceOfANameIsCheckedAgainstTheTokenSet) {
  const std::string tokenBytes =
      "!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string mismatches;
  for (size_t length = 1; length <= 17; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int byte = 0x21; byte <= 0xFF; ++byte) {
        if (byte == ':' || (byte >= 0x7F && byte != 0x80 && byte != 0xFF)) continue;
        std::string name(length, 'a');
        name[at] = static_cast<char>(byte);
        bool token = tokenBytes.find(static_cast<char>(byte)) != std::string::npos;
        for (const char* rest : {":\r\n\r\n", ": v\r\n\r\n"}) {
          std::string outcome = outcomeOf([&] {
            ExactText text(name + rest);
            IMFMessage message(text.view(), IMFMessage::BodyEnd::contentLength);
            return message.getHeaders().at(0).getKey().str();
          });
          if (outcome != (token ? name : "Invalid character in expected header token.")) {
            mismatches += testing::PrintToString(name + rest) + " gave " + outcome + "\n";
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, "");
}

// Each limit of the header block at its value and one past it; a text that ends within the
// header byte limit is only cut. Mail is held to the same limits, for a folded field and a
// field whose name a blank follows (read only in mail mode) as well.
TEST(IMFHttpLimits, EachHeaderLimitHoldsAtItsValueAndFailsPastIt) {
  struct Case {
    const char* label;
    IMFLimits limits;
    std::string text;
    std::string expected;  // the field count, "cut", or the exception text
  };
  const std::string twoFields = "A: 1\r\nB: 2\r\n\r\n";  // 14 bytes
  const Case cases[] = {
      {"bytes at", IMFLimits().setHeaderBytes(14), twoFields, "2"},
      {"bytes past", IMFLimits().setHeaderBytes(13), twoFields,
       "Header block longer than the limit."},
      {"bytes, text ends sooner", IMFLimits().setHeaderBytes(100), "A: 1\r\nB:", "cut"},
      {"bytes, no empty line within", IMFLimits().setHeaderBytes(8), "A: 1\r\nB: 2",
       "Header block longer than the limit."},
      {"fields at", IMFLimits().setFieldCount(2), twoFields, "2"},
      {"fields past", IMFLimits().setFieldCount(1), twoFields,
       "More header fields than the limit."},
      {"line at", IMFLimits().setLineLength(6), twoFields, "2"},
      {"line past", IMFLimits().setLineLength(5), twoFields, "Header line longer than the limit."},
  };
  const std::string tooLong = "Header line longer than the limit.";
  const Case mailOnly[] = {
      {"folded line at", IMFLimits().setLineLength(10), "A: 1\r\n 2\r\n\r\n", "1"},
      {"folded line past", IMFLimits().setLineLength(9), "A: 1\r\n 2\r\n\r\n", tooLong},
      {"blank before colon at", IMFLimits().setLineLength(7), "A : 1\r\n\r\n", "1"},
      {"blank before colon past", IMFLimits().setLineLength(6), "A : 1\r\n\r\n", tooLong},
      {"fields past, slow line", IMFLimits().setFieldCount(1), "A: 1\r\nB : 2\r\n\r\n",
       "More header fields than the limit."},
  };
  auto outcome = [](const Case& c, IMFReadMode mode) {
    return outcomeOf([&] {
      ExactText text(c.text);
      IMFMessage message;
      message.setLimits(c.limits);
      message.parse(text.view(), IMFMessage::BodyEnd::contentLength, mode);
      return message.isHeaderBlockClosed() ? std::to_string(message.getHeaders().size())
                                           : std::string("cut");
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(c, IMFReadMode::strict), c.expected);
    EXPECT_EQ(outcome(c, IMFReadMode::mail), c.expected);
  }
  for (const Case& c : mailOnly) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(c, IMFReadMode::mail), c.expected);
  }
}

// 10 MiB of "a:" lines fail at the limit, having read no more than it.
TEST(IMFHttpLimits, AFloodOfFieldsFailsAtTheLimitWithoutReadingOn) {
  std::string flood;
  for (int i = 0; i < 1 << 20; ++i) flood += "a:\r\n";
  ExactText text(flood);
  IMFMessage message;
  EXPECT_THROW_TEXT(message.parse(text.view()), "More header fields than the limit.");
  EXPECT_TRUE(message.getHeaders().empty());
  EXPECT_THROW_TEXT(
      message.parse(text.view(), IMFMessage::BodyEnd::contentLength, IMFReadMode::mail),
      "More header fields than the limit.");
  EXPECT_TRUE(message.getHeaders().empty());
  EXPECT_LE(sizeof(IMFHeader), 32u);
}

TEST(IMFHttpLimits, PartCountAndDepthHoldAtTheirValueAndFailPastIt) {
  const std::string body = "--X\r\n\r\na\r\n--X\r\n\r\nb\r\n--X--\r\n";
  auto parts = [&](const IMFLimits& limits) {
    return outcomeOf([&] {
      ExactText text(body);
      IMFMultipart multipart(text.view(), ZString("X"), IMFReadMode::strict, nullptr, limits);
      return std::to_string(multipart.getCount());
    });
  };
  EXPECT_EQ(parts(IMFLimits().setPartCount(2)), "2");
  EXPECT_EQ(parts(IMFLimits().setPartCount(1)), "More multipart parts than the limit.");
  const std::string nested =
      "--o\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n--i\r\n\r\nx\r\n--i--\r\n--o--\r\n";
  auto depth = [&](int limit) {
    return outcomeOf([&] {
      ExactText text(nested);
      IMFMultipart multipart(text.view(), ZString("o"), IMFReadMode::strict, nullptr,
                             IMFLimits().setPartDepth(limit));
      return std::to_string(multipart.getParts()[0].getParts().size());
    });
  };
  EXPECT_EQ(depth(2), "1");
  EXPECT_EQ(depth(1), "Multipart parts nested deeper than 1 levels.");
  // Read as mail: the same part limit; a part past the depth is not cut (a defect says so).
  auto mailParts = [&](const std::string& text, const char* boundary, const IMFLimits& limits) {
    return outcomeOf([&] {
      ExactText exact(text);
      IMFMultipart multipart(exact.view(), ZString(boundary), IMFReadMode::mail, nullptr, limits);
      std::string shape = std::to_string(multipart.getCount());
      for (const IMFPart& part : multipart.getParts()) {
        shape += "/" + std::to_string(part.getParts().size());
        for (const IMFDefect& defect : part.getDefects()) shape += std::string(" ") + defect.text;
      }
      return shape;
    });
  };
  EXPECT_EQ(mailParts(body, "X", IMFLimits().setPartCount(2)), "2/0/0");
  EXPECT_EQ(mailParts(body, "X", IMFLimits().setPartCount(1)),
            "More multipart parts than the limit.");
  EXPECT_EQ(mailParts(nested, "o", IMFLimits().setPartDepth(2)), "1/1");
  EXPECT_EQ(mailParts(nested, "o", IMFLimits().setPartDepth(1)),
            std::string("1/0 ") + IMFDefect::describe(IMFDefect::Kind::nestingTooDeep));
}

// The start line read in the same call as the fields: completeness as for the block, and the
// framing of a response by its status.
TEST(IMFHttpStartLine, ReadInTheSameCallAsTheFields) {
  struct Case {
    std::string text;
    IMFStartLine::Kind kind;
    std::string expected;  // "whole/cut framing fields" or the exception text
  };
  const Case cases[] = {
      {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", IMFStartLine::Kind::request, "whole none 1"},
      {"GET /a HTTP/1.1\r\nHost: x\r\n", IMFStartLine::Kind::request, "cut none 1"},
      {"GET /a HTT", IMFStartLine::Kind::request, "cut none 0"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", IMFStartLine::Kind::request,
       "whole chunked 1"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", IMFStartLine::Kind::status,
       "whole length 1"},
      {"HTTP/1.1 200 OK\r\n\r\nuntil the end", IMFStartLine::Kind::status, "whole until close 0"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nzz", IMFStartLine::Kind::status,
       "whole until close 1"},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", IMFStartLine::Kind::status,
       "whole none 1"},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", IMFStartLine::Kind::status, "whole none 0"},
      {"GET /a HTTP/1.1\r\n Host: x\r\n\r\n", IMFStartLine::Kind::request,
       "Header continuation line without a field before it."},
      {"GET  /a HTTP/1.1\r\n\r\n", IMFStartLine::Kind::request,
       "Request line parts not separated by single spaces."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(outcomeOf([&] {
                ExactText text(c.text);
                IMFMessage message;
                bool whole = message.parse(text.view(), c.kind);
                return std::string(whole ? "whole " : "cut ") + nameOf(message.getFraming()) + " " +
                       std::to_string(message.getHeaders().size());
              }),
              c.expected);
  }
}

}  // namespace
}  // namespace ostrel
