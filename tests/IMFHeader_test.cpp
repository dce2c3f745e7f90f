/*
 * Pins down how one header field is read from a text, unfolded and written back. Reading cases
 * wrap their input in an ExactText and build an IMFHeader on its view; that constructor moves the
 * view's cursor, so the rest of the text is looked at only afterwards, and on a failure it shows
 * where reading stopped. Writing cases build fields from separate names and values, which are
 * checked when output runs and not when the field is built. The last cases go through IMFMessage,
 * whose addHeader is stricter about values than output is.
 */
#include "IMFHeader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "IMFMessage.h"
#include "support/ExactText.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/Output.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// Holds copies, because the windows of the parsed header point into an ExactText that ends with
// parseField.
struct Parsed {
  std::string key, value, rest;
};

// Parses one field of `input`; the key, the value and the unparsed rest of the input.
Parsed parseField(const std::string& input) {
  ExactText text(input);
  IMFHeader header(text.view());
  // Braced initialisers run left to right, and the header above has already moved the cursor, so
  // rest() gives what follows the field.
  return {header.getKey().str(), header.getValue().str(), text.rest()};
}

// Gives the exception's text, or "no exception" if the input parses, so an input wrongly accepted
// shows up as a plain string mismatch.
std::string parseFailure(const std::string& input) {
  ExactText text(input);
  return exceptionTextOf([&] { IMFHeader header(text.view()); });
}

TEST(IMFHeaderParse, SplitsOneLineIntoKeyValueAndLeavesTheCursorAfterTheLineEnd) {
  struct Case {
    std::string input, key, value, rest;
  };
  // Blanks and tabs after the colon are skipped but trailing ones stay: "Key: \t  value  " gives
  // "value  ". The first colon splits, so "12:30" survives whole. CR LF, a lone LF, the end of the
  // text and a CR as its last byte each end a field. An empty line gives an empty key and is left
  // unread.
  const Case cases[] = {
      {"Accept: text/html\r\n", "Accept", "text/html", ""},
      {"Key:value\r\nNext: 1\r\n", "Key", "value", "Next: 1\r\n"},
      {"Key: \t  value  \r\n", "Key", "value  ", ""},
      {"Key:\r\nNext: x", "Key", "", "Next: x"},
      {"Key: a\nB: b", "Key", "a", "B: b"},
      {"Time: 12:30\r\n", "Time", "12:30", ""},
      {"Key: a", "Key", "a", ""},
      {"Key: a\r", "Key", "a", ""},
      {"Key:", "Key", "", ""},
      {"Key:  \t", "Key", "", ""},
      {"Sec-Fetch-2: ?1\r\n", "Sec-Fetch-2", "?1", ""},
      {"X_Y.z$|~: 1\r\n", "X_Y.z$|~", "1", ""},
      {"Key: caf\xC3\xA9 \x7F\r\n", "Key", "caf\xC3\xA9 \x7F", ""},
      {"Key: a\tb\r\n", "Key", "a\tb", ""},
      {"\r\n", "", "", "\r\n"},
      {"\n", "", "", "\n"},
      {"\r", "", "", "\r"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control bytes, so the failing input can be read in the test log.
    SCOPED_TRACE(testing::PrintToString(c.input));
    Parsed parsed = parseField(c.input);
    EXPECT_EQ(parsed.key, c.key);
    EXPECT_EQ(parsed.value, c.value);
    EXPECT_EQ(parsed.rest, c.rest);
  }
}

TEST(IMFHeaderParse, FoldedFieldRunsOverItsContinuationLinesAndUnfoldsOnRequest) {
  struct Case {
    std::string input, value, unfolded, rest;
  };
  // The value window keeps the line ends inside it and drops the last one; unfolding removes those
  // line ends but not the blanks after them, so "1\r\n\t2\r\n  3" becomes "1\t2  3". A line of
  // blanks alone still continues the field, while an empty line ends it even if the next line
  // starts with a blank. Folds before the first value byte are skipped like other leading blanks.
  const Case cases[] = {
      {"Received: by x; Fri, 05 Jul 2013\r\n 16:24:28 -0700\r\nNext: 1\r\n",
       "by x; Fri, 05 Jul 2013\r\n 16:24:28 -0700", "by x; Fri, 05 Jul 2013 16:24:28 -0700",
       "Next: 1\r\n"},
      {"A: 1\r\n\t2\r\n  3\r\n\r\nbody", "1\r\n\t2\r\n  3", "1\t2  3", "\r\nbody"},
      {"A: 1\n 2\nB: 3\n", "1\n 2", "1 2", "B: 3\n"},
      {"A: 1\r\n 2", "1\r\n 2", "1 2", ""},
      {"A: 1\r\n 2\r\n", "1\r\n 2", "1 2", ""},
      {"A: 1\r\n   \r\nB: 2\r\n", "1\r\n   ", "1   ", "B: 2\r\n"},
      {"A: 1\r\n \r\n\r\n", "1\r\n ", "1 ", "\r\n"},
      {"A:\r\n  value\r\n\r\n", "value", "value", "\r\n"},
      {"A:  \r\n \r\n\tvalue \r\n\r\n", "value ", "value ", "\r\n"},
      {"A: \r\n \r\n\r\n", "", "", "\r\n"},
      {"A: 1\r\nB: 2\r\n", "1", "1", "B: 2\r\n"},
      {"A: 1\r\n\r\n x", "1", "1", "\r\n x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    IMFHeader header(text.view());
    // Works because in each input of the table the name runs right up to the first colon.
    EXPECT_EQ(header.getKey().str(), c.input.substr(0, c.input.find(':')));
    EXPECT_EQ(header.getValue().str(), c.value);
    EXPECT_EQ(header.getUnfoldedValue(), c.unfolded);
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFHeaderParse, EveryVisibleAsciiByteButColonMayStandInANameAndNoOtherByte) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char c = static_cast<char>(byte);
    // The byte under test stands between two letters, so the rules for the start of a line do not
    // interfere. Appending a char also carries NUL into the string.
    std::string input = std::string("A") + c + "B: v\r\n";
    if (c == ':') {
      // With a colon the input is "A:B: v", so the name ends after "A" and the second colon
      // belongs to the value.
      EXPECT_EQ(parseField(input).value, "B: v");
    } else if (byte >= 0x21 && byte <= 0x7E) {
      EXPECT_EQ(parseField(input).key, input.substr(0, 3));
    } else {
      EXPECT_EQ(parseFailure(input), "Invalid character in expected header token.");
    }
  }
}

TEST(IMFHeaderParse, BadLineStartsAndBadValueBytesThrowNamedExceptions) {
  struct Case {
    std::string input, error, rest;
  };
  // The rest column fixes where the cursor stops: at the offending byte, so "Key : value" leaves "
  // : value" and "Foo: 1\rBar" leaves the text from the CR on. Inputs holding NUL pass an explicit
  // length, since a string built from a plain literal would end at the NUL.
  const Case cases[] = {
      {"Key : value\r\n", "Invalid character in expected header token.", " : value\r\n"},
      {"Key", "Invalid character in expected header token.", ""},
      {"Host\r\n", "Invalid character in expected header token.", "\r\n"},
      {"From a@b Mon Jul  1 00:00:00 2024\n", "Invalid character in expected header token.",
       " a@b Mon Jul  1 00:00:00 2024\n"},
      {":v\r\n", "Invalid character in expected header token.", ":v\r\n"},
      {"\xC3\xA9: x\r\n", "Invalid character in expected header token.", "\xC3\xA9: x\r\n"},
      {" next: x\r\n", "Header continuation line without a field before it.", " next: x\r\n"},
      {"\tx\r\n", "Header continuation line without a field before it.", "\tx\r\n"},
      {"\rX: 1\r\n", "CR not followed by LF in a header field.", "\rX: 1\r\n"},
      {"Foo: 1\rBar: 1\r\n", "CR not followed by LF in a header field.", "\rBar: 1\r\n"},
      {"Foo: 1\r\n 2\r3\r\n", "CR not followed by LF in a header field.", "\r3\r\n"},
      {"Foo: 1\r\r\n", "CR not followed by LF in a header field.", "\r\r\n"},
      {std::string("Foo: a\0b\r\n", 10), "Control byte in a header field value.",
       std::string("\0b\r\n", 4)},
      {"Foo: a\x1b[31m\r\n", "Control byte in a header field value.", "\x1b[31m\r\n"},
      {"Foo: a\r\n b\x01\r\n", "Control byte in a header field value.", "\x01\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    EXPECT_EQ(exceptionTextOf([&] { IMFHeader header(text.view()); }), c.error);
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFHeaderParse, EveryControlByteButTabLfAndCrInAValueThrows) {
  for (int byte = 0; byte < 0x20; ++byte) {
    // Tab is ordinary value text, LF ends the field, and a CR before "b" raises a different error,
    // so these three would not give the expected text.
    if (byte == '\t' || byte == '\n' || byte == '\r') continue;
    SCOPED_TRACE(byte);
    EXPECT_EQ(parseFailure(std::string("K: a") + static_cast<char>(byte) + "b\r\n"),
              "Control byte in a header field value.");
  }
}

// The diagnostic line goes to the log at a debug level, never to standard output: a server
// whose standard output is the response must not echo a client's bytes into it.
TEST(IMFHeaderDiagnostic, NameWithoutColonLogsTheKeyAndFirstByteAndWritesNothingToStdout) {
  struct Case {
    std::string input;
    // Bytes skipped before parsing, to start at a later field: "A: 1\r\n" is 6 bytes long.
    int cursor;
    std::string line;
  };
  // The key is the run of name bytes read before the bad one, so "Bad key" logs "Bad". The hex
  // number is the first byte of the whole window and not the byte at the cursor: reading "B C" at
  // offset 6 still logs 41, the "A".
  const Case cases[] = {
      {"Key : value\r\n", 0, "key=Key 4B"},
      {"Host\r\n", 0, "key=Host 48"},
      {"A: 1\r\nB C: 2\r\n", 6, "key=B 41"},
      // The byte shown is the window's first, 0xC3, as a signed char.
      {"\xC3\xA9: x\r\nBad key\r\n", 7, "key=Bad FFFFFFC3"},
      {"A: 1\r\n@\x7F: 2\r\n", 6, "key=@ 41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    text.view().incrementCursor(c.cursor);
    // Must exist before the parse to see its message; being local to the loop, it starts empty for
    // each case.
    LogCapture debug(LOG_DEBUG_1);
    std::string error;
    Output written =
        captureOutput([&] { error = exceptionTextOf([&] { IMFHeader header(text.view()); }); });
    EXPECT_EQ(error, "Invalid character in expected header token.");
    EXPECT_EQ(written.out, "");
    // Comparing the whole list also fails if a second line is logged.
    EXPECT_EQ(debug.messages(), std::vector<std::string>{c.line + "\n"});
  }
}

TEST(IMFHeaderUnfold, RemovesLineEndsBeforeABlankOrTabOnlyInAddedValuesToo) {
  struct Case {
    std::string value, unfolded;
  };
  // A line end goes only if a blank or tab comes directly after it, and a lone CR is no line end.
  // The text is gone through once: in "a\r\n\r\n b" the first CR LF is followed by a CR and stays,
  // the second goes, and the resulting "a\r\n b" is not unfolded again.
  const Case cases[] = {
      {"a\r\n b", "a b"},   {"a\n\tb", "a\tb"}, {"a\r\nb", "a\r\nb"},
      {"a\nb\n", "a\nb\n"}, {"a\r b", "a\r b"}, {"a\r\n", "a\r\n"},
      {"\r\n x", " x"},     {"", ""},           {"a\r\n\r\n b", "a\r\n b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    std::string value = c.value;
    EXPECT_EQ(IMFHeader(ZString("K"), ZString(value)).getUnfoldedValue(), c.unfolded);
  }
}

TEST(IMFHeaderOutput, WritesKeyColonSpaceValueAndCrLf) {
  struct Case {
    const char* key;
    const char* value;
    std::string expected;
  };
  // Values are written byte for byte: trailing blanks stay, and a fold made with LF alone is not
  // turned into CR LF. An empty value still gets the blank after the colon.
  const Case cases[] = {
      {"Accept", "text/html", "Accept: text/html\r\n"},
      {"X", "a; b=\"c\"  ", "X: a; b=\"c\"  \r\n"},
      {"X", "a\r\n b\n\tc", "X: a\r\n b\n\tc\r\n"},
      {"!#$%&'*+-.^_`|~09azAZ", "", "!#$%&'*+-.^_`|~09azAZ: \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::stringstream out;
    IMFHeader(c.key, c.value).output(out);
    EXPECT_EQ(out.str(), c.expected);
  }
}

TEST(IMFHeaderOutput, ParsedFieldIsWrittenWithOneSpaceAfterTheColonAndItsFoldsKept) {
  struct Case {
    std::string input, output;
  };
  // The blanks and folds before the value were lost in parsing, so "Key:\r\n b" comes back on one
  // line; later folds are inside the value window and survive.
  const Case cases[] = {
      {"Key:\t value \r\n", "Key: value \r\n"},
      {"Key: a\r\n\tb\r\n", "Key: a\r\n\tb\r\n"},
      {"Key:\r\n b\r\n", "Key: b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    IMFHeader header(text.view());
    std::stringstream out;
    out << "before|";
    header.output(out);
    EXPECT_EQ(out.str(), "before|" + c.output);
  }
}

TEST(IMFHeaderOutput, WritesWholeWindowsWhateverTheirCursors) {
  ZString key("Accept");
  ZString value("text/html");
  // Moves both cursors into the middle; output must go by the start and length of each window, or
  // it would write "ept" and "html".
  key.incrementCursor(3);
  value.incrementCursor(5);
  std::stringstream out;
  IMFHeader(key, value).output(out);
  EXPECT_EQ(out.str(), "Accept: text/html\r\n");
}

TEST(IMFHeader, KeyAndValueAreWindowsOntoTheCallersText) {
  ExactText text("Key: value\r\n more\r\n");
  char* start = text.view().getData();
  IMFHeader header(text.view());
  // A copied header shares the same windows, so the text has to outlive the copy as well.
  IMFHeader copy = header;
  EXPECT_EQ(copy.getKey().getData(), start);
  EXPECT_EQ(copy.getValue().getData(), start + 5);
  // "value" is 5 bytes, the inner CR LF 2 and " more" 5; the closing line end is not counted.
  EXPECT_EQ(copy.getValue().getLength(), 12u);
  EXPECT_EQ(IMFHeader().getKey().getLength(), 0u);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

using namespace ostrel::test;

// A field a program writes cannot become two: names must be tokens, values may not hold a line
// break (a fold of a parsed value excepted) or a NUL. Nothing is written or added on a refusal.
TEST(IMFHeaderOutput, RefusesNamesThatAreNotTokensAndValuesThatBreakTheLine) {
  const std::string name = "Header name is not a token.";
  const std::string value = "Header value holds CR, LF or NUL.";
  struct Case {
    std::string key;
    std::string value;
    std::string outputError;  // of IMFHeader::output and IMFMessage::output
    std::string addError;     // of IMFMessage::addHeader
  };
  // A fold such as "a\r\n b" may be written, since parsed values contain folds, but may not be
  // added. In "a\r\n\r\n b" the first line end has no blank after it, so both calls refuse it.
  const Case cases[] = {
      {"", "", name, name},
      {"X User", "a", name, name},
      {"X:User", "a", name, name},
      {"A\"B", "a", name, name},
      {"{", "1", name, name},
      {"/", "1", name, name},
      {"X\xc3\xa9", "1", name, name},
      {"X-User", "alice\r\nSet-Cookie: admin=1", value, value},
      {"X-User", "alice\nSet-Cookie: admin=1", value, value},
      {"X-User", "alice\rSet-Cookie: admin=1", value, value},
      {"X-User", std::string("a\0b", 3), value, value},
      {"X-User", "a\r\n", value, value},
      {"X-User", "a\r\n b", "no exception", value},
      {"X-User", "a\n\tb", "no exception", value},
      {"X-User", "a\r\n\r\n b", value, value},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.key + "|" + c.value));
    std::stringstream out;
    out << "before|";
    EXPECT_EQ(exceptionTextOf([&] { IMFHeader(ZString(c.key), ZString(c.value)).output(out); }),
              c.outputError);
    if (c.outputError != "no exception") {
      // Text already in the stream stays alone, which shows the check comes before the first byte
      // of the field is written.
      EXPECT_EQ(out.str(), "before|");
    }
    IMFMessage message;
    message.addHeader("A", "1");
    EXPECT_EQ(exceptionTextOf([&] { message.addHeader(ZString(c.key), ZString(c.value)); }),
              c.addError);
    // Still only the field "A": a refused field leaves the message as it was.
    EXPECT_EQ(message.getHeaders().size(), 1u);
  }
}

TEST(IMFHeaderOutput, AMessageWithAFieldThatCannotBeWrittenWritesNothing) {
  // Reading is wider than writing: "{" is a visible byte and accepted in a parsed name, but it is
  // not a token character, so the name cannot be written.
  ExactText text("A: 1\r\nB{: 2\r\n\r\n");
  IMFMessage message(text.view(), IMFMessage::BodyEnd::contentLength, IMFReadMode::mail);
  std::stringstream out;
  EXPECT_THROW_TEXT(message.output(out), "Header name is not a token.");
  // The field "A" comes first and is valid, so an empty stream means every name and value is
  // checked before anything goes out.
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace ostrel
