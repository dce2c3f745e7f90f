#include "IMFMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "../programs/message-demo-request.h"
#include "Exception.h"
#include "IMFMultipart.h"
#include "IMFPlainText.h"
#include "IMFTestText.h"

// Every allocation of this test program passes here, so a test can count those of one call.
namespace {
size_t allocationCount = 0;
}  // namespace

// The replaced pair uses malloc and free throughout; the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace ostrel {
namespace {

std::string outputOf(const IMFMessage& message) {
  std::stringstream out;
  message.output(out);
  return out.str();
}

// Runs the parse of `text`, expecting Exception `expected`; returns what it printed.
std::string parseFailure(ExactText& text, const std::string& expected) {
  testing::internal::CaptureStdout();
  try {
    IMFMessage message(text.view());
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.text, expected);
  }
  return testing::internal::GetCapturedStdout();
}

TEST(IMFMessageDemoRequest, ParsesFifteenHeadersInOrderWithoutBody) {
  const char* names[] = {"Host",
                         "Connection",
                         "Cache-Control",
                         "sec-ch-ua",
                         "sec-ch-ua-mobile",
                         "Upgrade-Insecure-Requests",
                         "User-Agent",
                         "Accept",
                         "Sec-Fetch-Site",
                         "Sec-Fetch-Mode",
                         "Sec-Fetch-User",
                         "Sec-Fetch-Dest",
                         "Accept-Encoding",
                         "Accept-Language",
                         "Cookie"};
  ExactText text(messageDemoRequest);
  IMFMessage message(text.view());

  ASSERT_EQ(message.getHeaders().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(message.getHeaders()[i].getKey().str(), names[i]) << "header " << i;
  }
  EXPECT_EQ(message.getHeader("Host", false).str(), "intranet.vexal.test:8080");
  EXPECT_EQ(message.getHeader("Content-Type", true).getLength(), 0u);
  EXPECT_EQ(message.getBody(), nullptr);
  EXPECT_TRUE(text.view().eod());
  EXPECT_EQ(outputOf(message), messageDemoRequest);
}

TEST(IMFMessageAllocation, ParsingAHeaderBlockAllocatesOnlyTheHeaderList) {
  ExactText text(messageDemoRequest);
  size_t before = allocationCount;
  IMFMessage message(text.view());
  size_t parseAllocations = allocationCount - before;
  EXPECT_EQ(parseAllocations, 1u);
  ASSERT_EQ(message.getHeaders().size(), 15u);

  before = allocationCount;
  ZString host = message.getHeader("Host", false);
  ZString q = message.getHeaderKeyPairValue("Accept-Language", "q");
  size_t lookupAllocations = allocationCount - before;
  EXPECT_EQ(lookupAllocations, 0u);
  EXPECT_EQ(host.str(), "intranet.vexal.test:8080");
  EXPECT_EQ(q.str(), "0.9,de");
}

TEST(IMFMessageParse, HeaderBlockIsWrittenBackWithOneSpaceAfterEachColon) {
  struct Case {
    std::string input;
    size_t headers;
    std::string output;
  };
  const Case cases[] = {
      {"A:1\r\nB:  2\r\n\r\n", 2, "A: 1\r\nB: 2\r\n\r\n"},
      {"\r\n", 0, "\r\n"},
      {"A: 1\nB: x:y \r\n\r\n", 2, "A: 1\r\nB: x:y \r\n\r\n"},
      {"A: 1\r\nA: 2\r\n\r\nbody", 2, "A: 1\r\nA: 2\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ExactText text(c.input);
    IMFMessage message(text.view());
    EXPECT_EQ(message.getHeaders().size(), c.headers);
    EXPECT_EQ(outputOf(message), c.output);
    EXPECT_EQ(message.getBody(), nullptr);
  }
}

TEST(IMFMessageParse, TextEndingBeforeTheEmptyLineGivesHeadersSoFarAndNoBody) {
  struct Case {
    std::string input;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"", {}},
      {"A: 1\r\nB: 2", {"A", "B"}},
      {"A: 1\r\n", {"A"}},
      {"A: 1\nB: 2\n", {"A", "B"}},
      {"Content-Length: 5\r\n", {"Content-Length"}},
      {"A: 1\r\nB:", {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ExactText text(c.input);
    IMFMessage message(text.view());
    std::vector<std::string> keys;
    for (const IMFHeader& header : message.getHeaders()) keys.push_back(header.getKey().str());
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(message.getBody(), nullptr);
    EXPECT_TRUE(text.view().eod());
  }
}

TEST(IMFMessageParse, WindowCutFromALargerTextIsNotReadPastItsEnd) {
  ExactText text("A: 1\r\nB: 2\r\n\r\n");
  ZString window(text.begin(), 9);  // "A: 1\r\nB: "
  IMFMessage message(window);
  ASSERT_EQ(message.getHeaders().size(), 2u);
  EXPECT_EQ(message.getHeaders()[1].getValue().getLength(), 0u);
  EXPECT_EQ(outputOf(message), "A: 1\r\nB: \r\n\r\n");
}

TEST(IMFMessageParse, KeyWithoutColonThrowsAfterPrintingTheDiagnosticLine) {
  struct Case {
    std::string input, diagnostic, rest;
  };
  const Case cases[] = {
      {"Key : value\r\n\r\n", "key=Key 4B\n", " : value\r\n\r\n"},
      {"A: 1\r\nB_C: 2\r\n\r\n", "key=B 41\n", "_C: 2\r\n\r\n"},
      {"A: 1\r\n 2\r\n\r\n", "key=2 41\n", "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ExactText text(c.input);
    EXPECT_EQ(parseFailure(text, "Invalid character in expected header token."), c.diagnostic);
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFMessageParse, LineStartingWithANonTokenByteThrowsInsteadOfLooping) {
  struct Case {
    std::string input, rest;
  };
  const Case cases[] = {
      {"A: 1\n\nbody", "\nbody"},
      {"@x: 1\r\n\r\n", "@x: 1\r\n\r\n"},
      {"A: 1\r\n:v\r\n\r\n", ":v\r\n\r\n"},
      {"A: 1\r\n\r", "\r"},
      {"A: 1\r\n\rX: 2\r\n\r\n", "\rX: 2\r\n\r\n"},
      {"\xE9t\xE9: 1\r\n\r\n", "\xE9t\xE9: 1\r\n\r\n"},
      {std::string("A: 1\r\n\0: 2\r\n\r\n", 14), std::string("\0: 2\r\n\r\n", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ExactText text(c.input);
    EXPECT_EQ(parseFailure(text, "Invalid character in expected header token."), "");
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFMessageParse, ContentLengthBeyondTheTextThrowsAndCutsNothing) {
  ExactText text("Content-Length: 10\r\n\r\nshort");
  EXPECT_EQ(parseFailure(text, "Content-Length exceeds the text after the header block."), "");
  EXPECT_EQ(text.rest(), "short");
}

TEST(IMFMessageBody, ContentLengthDecidesWhetherAndHowMuchBodyIsCut) {
  struct Case {
    std::string lengthField;
    std::string body;  // "" for no body
    std::string rest;
  };
  const std::string after = "0123456789abcdefXYZ";
  const Case cases[] = {
      {"Content-Length: 5\r\n", "01234", "56789abcdefXYZ"},
      {"Content-Length: 12abc\r\n", "0123456789ab", "cdefXYZ"},
      {"Content-Length: 19\r\n", after, ""},
      {"Content-Length: 3; x=1\r\n", "012", "3456789abcdefXYZ"},
      {"Content-Length: -3\r\n", "", after},
      {"Content-Length: 0\r\n", "", after},
      {"Content-Length: abc\r\n", "", after},
      {"Content-Length:\r\n", "", after},
      {"Content-Length: \"5\"\r\n", "", after},
      {"content-length: 5\r\n", "", after},
      {"", "", after},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lengthField);
    ExactText text("A: 1\r\n" + c.lengthField + "\r\n" + after);
    IMFMessage message(text.view());
    if (c.body.empty()) {
      EXPECT_EQ(message.getBody(), nullptr);
    } else {
      ASSERT_NE(message.getBody(), nullptr);
      EXPECT_EQ(message.getBody()->str(), c.body);
    }
    EXPECT_EQ(text.rest(), c.rest);
  }
}

enum class BodyKind { General, PlainText, Multipart };

BodyKind kindOf(IMFBody* body) {
  if (dynamic_cast<IMFMultipart*>(body)) return BodyKind::Multipart;
  if (dynamic_cast<IMFPlainText*>(body)) return BodyKind::PlainText;
  return BodyKind::General;
}

TEST(IMFMessageBody, ContentTypeChoosesTheBodyKindExactlyAndCaseSensitively) {
  struct Case {
    std::string typeFields;
    BodyKind kind;
  };
  const Case cases[] = {
      {"Content-Type: text/plain\r\n", BodyKind::PlainText},
      {"Content-Type: text/plain; charset=utf-8\r\n", BodyKind::PlainText},
      {"Content-Type: text/plain ; charset=utf-8\r\n", BodyKind::General},
      {"Content-Type: Text/Plain\r\n", BodyKind::General},
      {"Content-type: text/plain\r\n", BodyKind::General},
      {"Content-Type: text/plainer\r\n", BodyKind::General},
      {"Content-Type: application/json\r\n", BodyKind::General},
      {"", BodyKind::General},
      {"Content-Type: multipart/form-data; boundary=XYZ\r\n", BodyKind::Multipart},
      {"Content-Type: multipart/form-data\r\n", BodyKind::Multipart},
      {"Content-Type: Multipart/form-data; boundary=XYZ\r\n", BodyKind::General},
      {"Content-Type: text/plain\r\nContent-Type: application/json\r\n", BodyKind::PlainText},
      {"Content-Type: application/json\r\nContent-Type: text/plain\r\n", BodyKind::General},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeFields);
    ExactText text(c.typeFields + "Content-Length: 5\r\n\r\nhello");
    IMFMessage message(text.view());
    ASSERT_NE(message.getBody(), nullptr);
    EXPECT_EQ(kindOf(message.getBody()), c.kind);
    EXPECT_EQ(message.getBody()->str(), "hello");
    EXPECT_GE(message.getBody()->getData(), text.begin());
    EXPECT_TRUE(text.view().eod());
  }
}

TEST(IMFMessageBody, MultipartBodyIsCutAtTheBoundaryParameterQuotedOrNot) {
  const std::string body = "--XYZ\r\nA: 1\r\n\r\none\r\n--XYZ\r\nB: 2\r\n\r\ntwo\r\n--XYZ--\r\n";
  const std::string types[] = {"multipart/form-data; boundary=XYZ",
                               "multipart/form-data; boundary=\"XYZ\"",
                               "multipart/form-data;\tcharset=utf-8; boundary=XYZ"};
  for (const std::string& type : types) {
    SCOPED_TRACE(type);
    ExactText text("Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
    IMFMessage message(text.view());
    auto* multipart = dynamic_cast<IMFMultipart*>(message.getBody());
    ASSERT_NE(multipart, nullptr);
    EXPECT_EQ(multipart->toString(), body);
    ASSERT_EQ(multipart->getCount(), 3);
    EXPECT_EQ(multipart->getSectionAt(1).unparsed().str(), "B: 2\r\n\r\ntwo");
  }
}

TEST(IMFMessageBody, MultipartWithoutBoundaryParameterIsCutAtFalse) {
  const std::string body = "one\r\n--falsetwo\r\n--XYZ";
  ExactText text("Content-Type: multipart/form-data\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
  IMFMessage message(text.view());
  auto* multipart = dynamic_cast<IMFMultipart*>(message.getBody());
  ASSERT_NE(multipart, nullptr);
  ASSERT_EQ(multipart->getCount(), 2);
  EXPECT_EQ(multipart->getSectionAt(0).str(), "one");
  EXPECT_EQ(multipart->getSectionAt(1).str(), "two\r\n--XYZ");
}

class IMFMessageLookup : public testing::Test {
 protected:
  IMFMessageLookup()
      : text_(
            "Content-Type: multipart/form-data; boundary=XYZ\r\n"
            "X-Params: first; q=1; flag; name=\"a\\\"b\" tail\"; t=x y ; s =3; "
            "u=\"open;e=;empty=\r\n"
            "X-Params: second\r\n"
            "Accept: text/html; q=0.9\r\n"
            "\r\n"),
        message_(text_.view()) {}

  ExactText text_;
  IMFMessage message_;
};

TEST_F(IMFMessageLookup, GetHeaderFindsTheFirstExactlySpelledField) {
  struct Case {
    const char* key;
    bool valueOnly;
    std::string expected;
  };
  const Case cases[] = {
      {"Accept", false, "text/html; q=0.9"},
      {"Accept", true, "text/html"},
      {"Content-Type", true, "multipart/form-data"},
      {"X-Params", true, "first"},
      {"accept", false, ""},
      {"Accep", false, ""},
      {"Accept-Language", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ZString value = message_.getHeader(c.key, c.valueOnly);
    EXPECT_EQ(value.str(), c.expected);
    if (!c.expected.empty()) {
      EXPECT_GE(value.getData(), text_.begin());
      EXPECT_LT(value.getData(), text_.end());
    }
  }
}

TEST_F(IMFMessageLookup, KeyPairValueFindsQuotedAndUnquotedParametersElseFalse) {
  struct Case {
    const char* headerKey;
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      {"Content-Type", "boundary", "XYZ"}, {"X-Params", "q", "1"},
      {"X-Params", "name", "a\\\"b"},      {"X-Params", "t", "x y "},
      {"X-Params", "u", "open"},           {"X-Params", "e", ""},
      {"X-Params", "empty", ""},           {"X-Params", "flag", "false"},
      {"X-Params", "s", "false"},          {"X-Params", "first", "false"},
      {"X-Params", "absent", "false"},     {"X-Params", "Q", "false"},
      {"Missing", "q", "false"},           {"Accept", "q", "0.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.headerKey) + " " + c.key);
    EXPECT_EQ(message_.getHeaderKeyPairValue(c.headerKey, c.key).str(), c.expected);
    EXPECT_EQ(message_.getHeaderKeyPairValue(ZString(c.headerKey), ZString(c.key)).str(),
              c.expected);
  }
}

TEST_F(IMFMessageLookup, FoundParameterIsAWindowOntoTheMessageText) {
  ZString boundary = message_.getHeaderKeyPairValue("Content-Type", "boundary");
  EXPECT_GE(boundary.getData(), text_.begin());
  EXPECT_LT(boundary.getData(), text_.end());
}

TEST(IMFMessageLookupLimit, ParametersAfterThe255thSemicolonStayInTheLastOne) {
  std::string value = "p0=0";
  for (int i = 1; i < 300; ++i) value += ";p" + std::to_string(i) + "=" + std::to_string(i);
  ExactText text("X: " + value + "\r\n\r\n");
  IMFMessage message(text.view());
  EXPECT_EQ(message.getHeaderKeyPairValue("X", "p254").str(), "254");
  std::string last = message.getHeaderKeyPairValue("X", "p255").str();
  EXPECT_EQ(last, value.substr(value.find("p255=") + 5));
  EXPECT_EQ(message.getHeaderKeyPairValue("X", "p256").str(), "false");
}

TEST(IMFMessageAssembly, AddedHeadersFollowTheParsedOnesInOutputAndLookup) {
  ExactText text("A: 1\r\nB: 2\r\n\r\n");
  IMFMessage message(text.view());
  message.addHeader("X-Extra", "v; k=w");
  message.addHeader(ZString("A"), ZString("later"));
  EXPECT_EQ(outputOf(message), "A: 1\r\nB: 2\r\nX-Extra: v; k=w\r\nA: later\r\n\r\n");
  EXPECT_EQ(message.getHeader("A", false).str(), "1");
  EXPECT_EQ(message.getHeaderKeyPairValue("X-Extra", "k").str(), "w");
}

TEST(IMFMessageAssembly, EmptyMessageWritesOnlyTheEmptyLine) {
  IMFMessage message;
  EXPECT_EQ(outputOf(message), "\r\n");
  EXPECT_EQ(message.getBody(), nullptr);
  EXPECT_EQ(message.getHeader("A", false).getLength(), 0u);
  EXPECT_EQ(message.getHeaderKeyPairValue("A", "b").str(), "false");
  message.addHeader("Accept", "text/html");
  EXPECT_EQ(outputOf(message), "Accept: text/html\r\n\r\n");
}

TEST(IMFMessageOwnership, MovingAMessageKeepsItsBody) {
  ExactText text("Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi");
  IMFMessage first(text.view());
  IMFBody* body = first.getBody();
  IMFMessage second(std::move(first));
  EXPECT_EQ(second.getBody(), body);
  EXPECT_EQ(second.getBody()->str(), "hi");
  static_assert(!std::is_copy_constructible_v<IMFMessage>);
  static_assert(!std::is_copy_assignable_v<IMFMessage>);
}

}  // namespace
}  // namespace ostrel
