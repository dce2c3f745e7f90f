#include "IMFHeader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Exception.h"
#include "IMFTestText.h"

namespace ostrel {
namespace {

TEST(IMFHeaderParse, SplitsOneLineIntoKeyValueAndLeavesTheCursorAfterTheLineEnd) {
  struct Case {
    std::string input, key, value, rest;
  };
  const Case cases[] = {
      {"Accept: text/html\r\n", "Accept", "text/html", ""},
      {"Key:value\r\nNext: 1\r\n", "Key", "value", "Next: 1\r\n"},
      {"Key: \t  value  \r\n", "Key", "value  ", ""},
      {"Key:\r\nNext: x", "Key", "", "Next: x"},
      {"Key: a\nB: b", "Key", "a", "B: b"},
      {"Time: 12:30\r\n", "Time", "12:30", ""},
      {"Key: a", "Key", "a", ""},
      {"Key:", "Key", "", ""},
      {"Key: a\rb\nX", "Key", "a", "X"},
      {"Sec-Fetch-2: ?1\r\n", "Sec-Fetch-2", "?1", ""},
      {"   next: x\r\n", "", "", "next: x\r\n"},
      {" \t\r\n", "", "", "\r\n"},
      {"\r\n", "", "", "\r\n"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ExactText text(c.input);
    IMFHeader header(text.view());
    EXPECT_EQ(header.getKey().str(), c.key);
    EXPECT_EQ(header.getValue().str(), c.value);
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFHeaderParse, KeyWithoutColonPrintsDiagnosticLineAndThrows) {
  struct Case {
    std::string input, diagnostic, rest;
  };
  const Case cases[] = {
      {"Key : value\r\n", "key=Key 4B\n", " : value\r\n"},
      {"X_Y: 1\r\n", "key=X 58\n", "_Y: 1\r\n"},
      {"Key", "key=Key 4B\n", ""},
      {"Host\r\n", "key=Host 48\n", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ExactText text(c.input);
    testing::internal::CaptureStdout();
    try {
      IMFHeader header(text.view());
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.text, "Invalid character in expected header token.");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.diagnostic);
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFHeaderParse, DiagnosticShowsFirstByteOfTheWindowAsSignedChar) {
  // The cursor stands on the second line; the byte printed is the window's first, 0xC3.
  ExactText text("\xC3\xA9: x\r\nBad key\r\n");
  text.view().incrementCursor(7);
  testing::internal::CaptureStdout();
  EXPECT_THROW(IMFHeader header(text.view()), Exception);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "key=Bad FFFFFFC3\n");
}

TEST(IMFHeaderOutput, WritesKeyColonSpaceValueAndCrLf) {
  struct Case {
    const char* key;
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"Accept", "text/html", "Accept: text/html\r\n"},
      {"", "", ": \r\n"},
      {"X", "a; b=\"c\"  ", "X: a; b=\"c\"  \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::stringstream out;
    IMFHeader(c.key, c.value).output(out);
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(IMFHeaderOutput, ParsedLineIsWrittenWithExactlyOneSpaceAfterTheColon) {
  ExactText text("Key:\t value \r\n");
  IMFHeader header(text.view());
  std::stringstream out;
  out << "before|";
  header.output(out);
  EXPECT_EQ(out.str(), "before|Key: value \r\n");
}

TEST(IMFHeaderOutput, WritesWholeWindowsWhateverTheirCursors) {
  ZString key("Accept");
  ZString value("text/html");
  key.incrementCursor(3);
  value.incrementCursor(5);
  std::stringstream out;
  IMFHeader(key, value).output(out);
  EXPECT_EQ(out.str(), "Accept: text/html\r\n");
}

TEST(IMFHeader, KeyAndValueAreWindowsOntoTheCallersText) {
  ExactText text("Key: value\r\n");
  char* start = text.view().getData();
  IMFHeader header(text.view());
  IMFHeader copy = header;
  EXPECT_EQ(copy.getKey().getData(), start);
  EXPECT_EQ(copy.getValue().getData(), start + 5);
  EXPECT_EQ(IMFHeader().getKey().getLength(), 0u);
}

}  // namespace
}  // namespace ostrel
