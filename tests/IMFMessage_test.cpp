/*
 * Checks how text becomes a message of header fields and an optional body, and what is reported
 * when that text is cut short, malformed, folded, parsed twice or parsed while memory runs out. A
 * test puts its text in an ExactText, parses through view(), then compares the message's answers,
 * the exception text and the unread remainder given by rest(). The parse moves the cursor of that
 * one view, so a second parse on it carries on where the first ended. Fields and bodies are
 * windows onto the text, which therefore has to stay alive while the message is read. BodyEnd
 * selects where a body ends, and IMFReadMode selects whether irregular text is refused or read as
 * stored mail.
 */
#include "IMFMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../programs/message-demo-request.h"
#include "IMFChunkedDecoder.h"
#include "IMFMultipart.h"
#include "IMFMultipartStream.h"
#include "IMFPlainText.h"
#include "support/AllocationCount.h"
#include "support/ExactText.h"
#include "support/Exceptions.h"
#include "support/Output.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// Goes through the message's own output(), so comparisons see the normalised field lines and the
// closing empty line rather than the input bytes.
std::string outputOf(const IMFMessage& message) {
  std::stringstream out;
  message.output(out);
  return out.str();
}

// The text of the Exception the parse of `text` throws; fails the test if anything reaches
// standard output.
std::string parseFailure(ExactText& text) {
  // Assigned inside the captured call, so the parse has finished and its output is collected
  // before either is looked at. A parse that throws nothing gives "no exception", which matches
  // none of the expected error texts.
  std::string error;
  Output written =
      captureOutput([&] { error = exceptionTextOf([&] { IMFMessage message(text.view()); }); });
  EXPECT_EQ(written.out, "");
  return error;
}

// Copies names and values into owning strings, in field order and with duplicates kept, so that
// fields of two messages over different buffers can be compared with ==.
std::vector<std::pair<std::string, std::string>> fieldsOf(const IMFMessage& message) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const IMFHeader& header : message.getHeaders()) {
    fields.emplace_back(header.getKey().str(), header.getValue().str());
  }
  return fields;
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

  // ASSERT rather than EXPECT, because the loop below indexes the headers by the length of the
  // expected list and would run past a shorter one.
  ASSERT_EQ(message.getHeaders().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(message.getHeaders()[i].getKey().str(), names[i]) << "header " << i;
  }
  EXPECT_EQ(message.getHeader("Host", false).str(), "intranet.vexal.test:8080");
  // A field that is absent gives an empty value, not an exception.
  EXPECT_EQ(message.getHeader("Content-Type", true).getLength(), 0u);
  EXPECT_EQ(message.getBody(), nullptr);
  EXPECT_TRUE(message.isHeaderBlockClosed());
  // Without a length field there is no body to wait for, so the message counts as complete
  // although getBody() is null.
  EXPECT_TRUE(message.isBodyComplete());
  EXPECT_TRUE(text.view().eod());
  EXPECT_EQ(outputOf(message), messageDemoRequest);
}

TEST(IMFMessageAllocation, ParsingAHeaderBlockAllocatesOnlyTheHeaderList) {
  ExactText text(messageDemoRequest);
  // Started after the ExactText is built, so that the copy of the request is not counted as an
  // allocation of the parse.
  AllocationCount parse;
  IMFMessage message(text.view());
  EXPECT_EQ(parse.made(), 1);
  ASSERT_EQ(message.getHeaders().size(), 15u);

  AllocationCount lookup;
  ZString host = message.getHeader("Host", false);
  // Parameters end at ';' and not at ',', so the first q takes the start of the next list element
  // with it and reads "0.9,de".
  ZString q = message.getHeaderKeyPairValue("Accept-Language", "q");
  // Read before the str() calls below, since those copy into std::string and may allocate
  // themselves.
  EXPECT_EQ(lookup.made(), 0);
  EXPECT_EQ(host.str(), "intranet.vexal.test:8080");
  EXPECT_EQ(q.str(), "0.9,de");
}

// A parse of many parts holds 64 bytes per part and 32 per field once done, whatever the
// number of parts, the mode and a nested level.
TEST(IMFMessageAllocation, AMultipartHoldsSixtyFourBytesPerPartAndThirtyTwoPerField) {
  // One shape of part, repeated to make a large body. The member fields counts the header fields
  // in one repetition, nested parts included, and feeds the byte budget computed in the loop.
  struct Case {
    const char* label;
    const char* part;
    size_t fields;
    IMFReadMode mode;
  };
  const Case cases[] = {
      {"no fields", "\r\nx\r\n", 0, IMFReadMode::strict},
      {"a form field", "Content-Disposition: form-data; name=a\r\n\r\nx\r\n", 1,
       IMFReadMode::strict},
      {"two fields in mail mode", "Content-Type: text/plain\r\nContent-ID: <a@b>\r\n\r\nx\r\n", 2,
       IMFReadMode::mail},
      {"a nested multipart of one part",
       "Content-Type: multipart/mixed; boundary=i\r\n\r\n--i\r\n\r\ny\r\n--i--\r\n", 1,
       IMFReadMode::strict},
  };
  constexpr size_t kParts = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string body;
    // Every repetition starts with its own delimiter line. The part with no fields begins with the
    // empty line straight away, which closes a header block of zero fields.
    for (size_t i = 0; i < kParts; ++i) body += std::string("--X\r\n") + c.part;
    body += "--X--\r\n";
    ExactText text(body);
    // Taken after the text exists, so the difference holds only what the multipart keeps.
    const long before = bytesHeld();
    IMFMultipart multipart(text.view(), ZString("X"), c.mode);
    const long held = bytesHeld() - before;
    ASSERT_EQ(multipart.getCount(), static_cast<int>(kParts));
    // Read from the parsed result, not from the case, so the larger budget applies only if the
    // inner multipart really was parsed.
    bool nested = !multipart.getParts()[0].getParts().empty();
    // A nested multipart of one part: two records and the multipart's preamble and epilogue.
    size_t perPart = (nested ? 2 * 64 + 16 : 64) + 32 * c.fields;
    // The budget grows with the part count while the 1024 bytes of slack do not, so even one extra
    // byte per part would use up far more than the slack. A part with one form field may hold 64 +
    // 32 = 96 bytes, 288000 for 3000 parts; a nested one may hold 2 * 64 + 16 + 32 = 176.
    EXPECT_LE(static_cast<size_t>(held), kParts * perPart + 1024) << held / long{kParts};
  }
  // Pins the record size itself, on which the per-part figure above is built.
  EXPECT_LE(sizeof(IMFPart), 64u);
}

// Everything a parsed message reports, to compare a message parsed again with a new one.
std::string reportOf(const IMFMessage& message) {
  // A body is appended only when the pointer is set, so a message without a body and one with an
  // empty body give different reports.
  std::string report = outputOf(message);
  report += message.isHeaderBlockClosed() ? "|closed" : "|open";
  report += "|missing " + std::to_string(message.getMissingBodyLength());
  if (IMFBody* body = message.getBody()) report += "|body " + body->str();
  return report;
}

TEST(IMFMessageReparse, AMessageParsedAgainEqualsANewOneWhateverItHeldBefore) {
  // Texts that leave a message in different states: many fields, few fields, a typed body, a
  // missing body, a cut field name, a bare empty line and nothing at all. The loops pair each with
  // each, itself included, which gives 64 sequences.
  const std::vector<std::string> texts = {
      messageDemoRequest,
      "A: 1\r\n\r\n",
      "A: 1\r\nB: 2 \t\r\nC: 3\r\nD:\r\n\r\n",
      "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
      "Content-Length: 9\r\n\r\nabc",
      "A: 1\r\nB: 2\r\nCut-Na",
      "\r\n",
      ""};
  for (const std::string& before : texts) {
    for (const std::string& after : texts) {
      SCOPED_TRACE(testing::PrintToString(before) + " then " + testing::PrintToString(after));
      // Three separate buffers, because each parse moves the cursor of its own view and the
      // messages keep pointing into the text they were parsed from.
      ExactText first(before);
      ExactText second(after);
      ExactText fresh(after);
      IMFMessage message;
      message.parse(first.view());
      // The second parse has to drop the fields, body, missing length and closed flag of the
      // first; anything left over shows up in the report.
      message.parse(second.view());
      IMFMessage expected(fresh.view());
      EXPECT_EQ(reportOf(message), reportOf(expected));
      // The reports do not say how much text was consumed, so the unread remainder is compared as
      // well.
      EXPECT_EQ(second.rest(), fresh.rest());
    }
  }
}

TEST(IMFMessageReparse, AHeaderBlockParsedIntoAKeptMessageAllocatesNothing) {
  ExactText text(messageDemoRequest);
  IMFMessage message;
  // This first parse makes the header list grow to 15 fields; the rounds below rely on that
  // storage being kept.
  message.parse(text.view());
  for (int round = 0; round < 3; ++round) {
    ExactText again(messageDemoRequest);
    // Counts from after the new text is built, and is read before outputOf, whose stream and
    // string allocate.
    AllocationCount parse;
    message.parse(again.view());
    EXPECT_EQ(parse.made(), 0);
    EXPECT_EQ(message.getHeaders().size(), 15u);
    EXPECT_EQ(outputOf(message), messageDemoRequest);
  }
}

TEST(IMFMessageReparse, AFailedParseThrowsAndLeavesTheMessageEmpty) {
  ExactText good("A: 1\r\nContent-Length: 3\r\n\r\nabc");
  // The fault sits in the second field, a blank before the colon, so field A has already been read
  // when the parse throws. The checks below show that it is not kept.
  ExactText bad("A: 1\r\nB : 2\r\n\r\n");
  IMFMessage message;
  message.parse(good.view());
  ASSERT_NE(message.getBody(), nullptr);
  EXPECT_EQ(exceptionTextOf([&] { message.parse(bad.view()); }),
            "Invalid character in expected header token.");
  EXPECT_TRUE(message.getHeaders().empty());
  EXPECT_EQ(message.getBody(), nullptr);
  EXPECT_FALSE(message.isHeaderBlockClosed());
  // An empty message still writes the empty line that ends a header block, which is why the output
  // is not "".
  EXPECT_EQ(outputOf(message), "\r\n");
}

TEST(IMFMessageParse, HeaderBlockIsWrittenBackWithOneSpaceAfterEachColon) {
  struct Case {
    std::string input;
    size_t headers;
    std::string output;
  };
  // The blanks after the colon are skipped on reading and a single one is written, so "A:1" and
  // "B:  2" both change. A fold inside a value is part of the value and comes back as it was; a
  // bare LF at the end of a line becomes CR LF.
  const Case cases[] = {
      {"A:1\r\nB:  2\r\n\r\n", 2, "A: 1\r\nB: 2\r\n\r\n"},
      {"\r\n", 0, "\r\n"},
      {"\n", 0, "\r\n"},
      {"A: 1\nB: x:y \r\n\r\n", 2, "A: 1\r\nB: x:y \r\n\r\n"},
      {"A: 1\r\nA: 2\r\n\r\nbody", 2, "A: 1\r\nA: 2\r\n\r\n"},
      {"A: 1\r\n 2\r\nB: 3\r\n\r\n", 2, "A: 1\r\n 2\r\nB: 3\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    // Read as stored mail: trailing blanks and folds stay (a strict HTTP read drops the one and
    // refuses the other; see IMFFraming_test).
    IMFMessage message(text.view(), IMFMessage::BodyEnd::contentLength, IMFReadMode::mail);
    EXPECT_EQ(message.getHeaders().size(), c.headers);
    EXPECT_EQ(outputOf(message), c.output);
    // The case that carries "body" has no Content-Length, so those bytes stay in the text and
    // belong to no message.
    EXPECT_EQ(message.getBody(), nullptr);
    EXPECT_TRUE(message.isHeaderBlockClosed());
  }
}

// Stored mail (.eml, mbox) ends its lines in LF alone; either line end may close the block.
TEST(IMFMessageParse, BareLfEndsLinesAndTheHeaderBlockAsCrLfDoes) {
  struct Case {
    std::string input;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body, rest;
  };
  // Line ends may be mixed within one block. In the last case the first LF ends the field, the
  // second is the empty line that closes the block, and the third is already text after the
  // message.
  const Case cases[] = {
      {"From: a@b\nSubject: hi\nContent-Length: 3\n\nabcdef",
       {{"From", "a@b"}, {"Subject", "hi"}, {"Content-Length", "3"}},
       "abc",
       "def"},
      {"A: 1\r\nB: 2\n\r\nrest", {{"A", "1"}, {"B", "2"}}, "", "rest"},
      {"A: 1\nB: 2\r\n\nrest", {{"A", "1"}, {"B", "2"}}, "", "rest"},
      {"A: 1\n\n\nrest", {{"A", "1"}}, "", "\nrest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    IMFMessage message(text.view(), IMFMessage::BodyEnd::contentLength, IMFReadMode::mail);
    EXPECT_EQ(fieldsOf(message), c.fields);
    EXPECT_TRUE(message.isHeaderBlockClosed());
    // A message without a body compares as "", because getBody() is null there and must not be
    // dereferenced.
    EXPECT_EQ(message.getBody() ? message.getBody()->str() : "", c.body);
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFMessageParse, FoldedFieldsKeepTheirContinuationLinesAndABlankLineDoesNotEndTheBlock) {
  struct Case {
    std::string input;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string rest;
  };
  // A line that starts with a blank or tab continues the field before it, even if it holds nothing
  // else: "A: 1\r\n   \r\n" gives the value "1\r\n   " and the block goes on to B. The line end
  // that closes the field is not part of the value, and a fold directly after the colon is skipped
  // like other leading blanks.
  const Case cases[] = {
      {"Received: by x; Fri, 05 Jul 2013\r\n 16:24:28 -0700\r\nB: 2\r\n\r\nbody",
       {{"Received", "by x; Fri, 05 Jul 2013\r\n 16:24:28 -0700"}, {"B", "2"}},
       "body"},
      {"A: 1\r\nB: 2\r\n\t3\r\n  4\r\n\r\nbody", {{"A", "1"}, {"B", "2\r\n\t3\r\n  4"}}, "body"},
      {"A: 1\r\n   \r\nB: 2\r\n\r\nbody", {{"A", "1\r\n   "}, {"B", "2"}}, "body"},
      {"A: 1\n \t\nB: 2\n\nbody", {{"A", "1\n \t"}, {"B", "2"}}, "body"},
      {"To:\r\n a@b,\r\n c@d\r\n\r\n", {{"To", "a@b,\r\n c@d"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    IMFMessage message(text.view(), IMFMessage::BodyEnd::contentLength, IMFReadMode::mail);
    EXPECT_EQ(fieldsOf(message), c.fields);
    EXPECT_TRUE(message.isHeaderBlockClosed());
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFMessageParse, WindowCutFromALargerTextIsNotReadPastItsEnd) {
  ExactText text("A: 1\r\nB: 2\r\n\r\n");
  // The window shares its memory with the longer text: 6 bytes for "A: 1\r\n" and 3 for "B: ". The
  // byte after it is a readable '2', so a parse that ignored the length would report the value "2"
  // instead of an empty one.
  ZString window(text.begin(), 9);  // "A: 1\r\nB: "
  IMFMessage message(window);
  ASSERT_EQ(message.getHeaders().size(), 2u);
  EXPECT_EQ(message.getHeaders()[1].getValue().getLength(), 0u);
  EXPECT_FALSE(message.isHeaderBlockClosed());
  // The output closes the block with an empty line although the input never had one.
  EXPECT_EQ(outputOf(message), "A: 1\r\nB: \r\n\r\n");
}

// A server holds whatever part of a request has arrived: at every cut the parse succeeds, keeps
// the fields read so far, and says whether the block is closed and how much body is missing.
TEST(IMFMessageCompleteness, EveryCutOfAMessageSaysWhatIsMissing) {
  // An empty body covers the case where closing the block and completing the message happen at the
  // same cut.
  const std::string bodies[] = {"hello", ""};
  for (const std::string& lineEnd : {std::string("\r\n"), std::string("\n")}) {
    for (const std::string& body : bodies) {
      std::string block = "Host: a" + lineEnd + "X: 1 2 " + lineEnd +
                          "Content-Length: " + std::to_string(body.size()) + lineEnd + lineEnd;
      // NEXT stands for the following message. It lies beyond the largest cut, so it is only
      // present in the complete parse, where it must not be taken into the body.
      std::string full = block + body + "NEXT";
      ExactText whole(full);
      IMFMessage complete(whole.view());
      const auto fullFields = fieldsOf(complete);
      // Worked example with CR LF and "hello": the block is 9 + 9 + 19 + 2 = 39 bytes and the
      // message 44. At cut 38 the block is open; at 41 it is closed with 3 bytes missing and no
      // body; at 44 the body is there.
      for (size_t cut = 0; cut <= block.size() + body.size(); ++cut) {
        SCOPED_TRACE(testing::PrintToString(full.substr(0, cut)));
        ExactText text(full.substr(0, cut));
        IMFMessage message(text.view());
        bool closed = cut >= block.size();
        EXPECT_EQ(message.isHeaderBlockClosed(), closed);
        EXPECT_EQ(message.isBodyComplete(), cut == block.size() + body.size());
        // While the block is open the missing length is 0, since more fields may still arrive. A 0
        // therefore does not mean complete on its own; isBodyComplete() tells the two apart.
        size_t missing = closed ? block.size() + body.size() - cut : 0;
        EXPECT_EQ(message.getMissingBodyLength(), missing);
        // A partial body is never handed out, and a length of 0 gives no body object even when the
        // message is complete.
        EXPECT_EQ(message.getBody() != nullptr, closed && missing == 0 && !body.empty());
        // The fields so far: the full ones in order, the last possibly cut short.
        auto fields = fieldsOf(message);
        ASSERT_LE(fields.size(), fullFields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
          EXPECT_EQ(fields[i].first, fullFields[i].first);
          // rfind with position 0 can only match at the start, so this asks whether the value read
          // so far is a prefix of the full value.
          EXPECT_EQ(fullFields[i].second.rfind(fields[i].second, 0), 0u) << fields[i].second;
        }
        if (closed) {
          EXPECT_EQ(fields, fullFields);
        }
        size_t cursor = static_cast<size_t>(text.view().getCursor() - text.begin());
        if (closed) {
          // With bytes missing the cursor rests at the first body byte, so what has arrived of the
          // body is still unread; it moves to the end only together with a whole body.
          EXPECT_EQ(cursor, missing == 0 ? cut : block.size());
        } else {
          // In an open block the cursor may stop before the cut, because a field name without its
          // colon is left unread.
          EXPECT_LE(cursor, cut);
        }
      }
    }
  }
}

TEST(IMFMessageCompleteness, TextEndingBeforeTheEmptyLineKeepsFieldsWhoseNameIsWhole) {
  struct Case {
    std::string input;
    std::vector<std::string> keys;
    std::string rest;
  };
  // The colon decides whether a field counts: "B:" is kept with an empty value, while "B" stays in
  // the text. A single CR at the end is left unread and is no error, as it may be the first half
  // of the empty line.
  const Case cases[] = {
      {"", {}, ""},
      {"A: 1\r\nB: 2", {"A", "B"}, ""},
      {"A: 1\r\n", {"A"}, ""},
      {"A: 1\nB: 2\n", {"A", "B"}, ""},
      {"A: 1\r\nB:", {"A", "B"}, ""},
      {"A: 1\r\nB", {"A"}, "B"},
      {"A: 1\r\nContent-Len", {"A"}, "Content-Len"},
      {"A: 1\r\n\r", {"A"}, "\r"},
      {"Content-Length: 5\r\n", {"Content-Length"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    IMFMessage message(text.view());
    std::vector<std::string> keys;
    for (const IMFHeader& header : message.getHeaders()) keys.push_back(header.getKey().str());
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(message.getBody(), nullptr);
    EXPECT_FALSE(message.isHeaderBlockClosed());
    EXPECT_FALSE(message.isBodyComplete());
    // Holds for "Content-Length: 5\r\n" too: the length has been seen, but it is not acted on
    // before the block closes.
    EXPECT_EQ(message.getMissingBodyLength(), 0u);
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFMessageParse, MalformedLinesThrowNamedExceptionsAndNothingReachesStdout) {
  struct Case {
    std::string input, error, rest;
  };
  // Three kinds of fault are told apart by their text: a byte that may not stand in a field name,
  // a CR without its LF, and a control byte within a value.
  const std::string token = "Invalid character in expected header token.";
  const std::string bareCr = "CR not followed by LF in a header field.";
  const std::string control = "Control byte in a header field value.";
  // The rest column shows that the cursor stops on the offending byte. Texts with a zero byte are
  // built with an explicit length, since a plain literal would end at the zero. In the last case
  // the parse passes over 0x7F in field A and stops at 0x01 in field B.
  const Case cases[] = {
      {"Key : value\r\n\r\n", token, " : value\r\n\r\n"},
      {"A: 1\r\nB C: 2\r\n\r\n", token, " C: 2\r\n\r\n"},
      {"From a@b Mon Jul  1 00:00:00 2024\nA: 1\n\n", token,
       " a@b Mon Jul  1 00:00:00 2024\nA: 1\n\n"},
      {"\xE9t\xE9: 1\r\n\r\n", token, "\xE9t\xE9: 1\r\n\r\n"},
      {"A: 1\r\n:v\r\n\r\n", token, ":v\r\n\r\n"},
      {std::string("A: 1\r\n\0: 2\r\n\r\n", 14), token, std::string("\0: 2\r\n\r\n", 8)},
      {" A: 1\r\n\r\n", "Header continuation line without a field before it.", " A: 1\r\n\r\n"},
      {"Foo: 1\rBar: 1\r\n\r\n", bareCr, "\rBar: 1\r\n\r\n"},
      {"A: 1\r\n\rX: 2\r\n\r\n", bareCr, "\rX: 2\r\n\r\n"},
      {"A: 1\r\n\r\r\n", bareCr, "\r\r\n"},
      {std::string("A: x\0y\r\n\r\n", 10), control, std::string("\0y\r\n\r\n", 6)},
      {"A: x\x7Fy\r\nB: \x01\r\n\r\n", control, "\x01\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    ExactText text(c.input);
    EXPECT_EQ(parseFailure(text), c.error);
    // The view remains usable after the exception, which lets a caller see where the parse gave
    // up.
    EXPECT_EQ(text.rest(), c.rest);
  }
}

TEST(IMFMessageBody, ContentLengthRulesDecideTheBodyOrThrow) {
  struct Case {
    std::string lengthFields;
    std::string body;  // the body text, "" for none
    std::string rest;  // the text after the parse ("" when it throws)
    std::string error;
  };
  // Nineteen bytes follow each block, so a length of 5 leaves 14 of them, 19 takes them all, and
  // no accepted length here runs past the end.
  const std::string after = "0123456789abcdefXYZ";
  const std::string badNumber = "Content-Length is not a decimal number below 2^63.";
  const std::string disagree = "Content-Length fields disagree.";
  const std::string both = "Transfer-Encoding together with Content-Length.";
  // Repeated lengths are compared as numbers, so 5 and 005 agree while 5 and 0 do not. Digits only
  // are accepted: signs, quotes, lists and inner blanks are refused, as is an empty value. The two
  // long numbers are 2^64, which would wrap to 0 in 64 bits, and 2^63, the first value over the
  // limit. Transfer-Encoding conflicts with a length in either order, even with a length of 0.
  const Case cases[] = {
      {"Content-Length: 5\r\n", "01234", "56789abcdefXYZ", ""},
      {"Content-Length: 19\r\n", after, "", ""},
      {"Content-Length: 005 \t\r\n", "01234", "56789abcdefXYZ", ""},
      {"Content-Length:\r\n 5\r\n", "", "", "Obsolete line folding in a header field."},
      {"Content-Length: 5\r\n \r\n", "", "", "Obsolete line folding in a header field."},
      {"content-length: 5\r\n", "01234", "56789abcdefXYZ", ""},
      {"conTENT-Length: 5\r\n", "01234", "56789abcdefXYZ", ""},
      {"Content-Length: 0\r\n", "", after, ""},
      {"", "", after, ""},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", "01234", "56789abcdefXYZ", ""},
      {"Content-Length: 5\r\ncontent-length: 005\r\n", "01234", "56789abcdefXYZ", ""},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", "", "", disagree},
      {"Content-Length: 5\r\nContent-Length: 0\r\n", "", "", disagree},
      {"Content-Length: 4\r\nTransfer-Encoding: chunked\r\n", "", "", both},
      {"transfer-encoding: chunked\r\nContent-Length: 0\r\n", "", "", both},
      {"Content-Length: 4 2\r\n", "", "", badNumber},
      {"Content-Length: 12abc\r\n", "", "", badNumber},
      {"Content-Length: 3; x=1\r\n", "", "", badNumber},
      {"Content-Length: -3\r\n", "", "", badNumber},
      {"Content-Length: +5\r\n", "", "", badNumber},
      {"Content-Length: \"5\"\r\n", "", "", badNumber},
      {"Content-Length: 5,5\r\n", "", "", badNumber},
      {"Content-Length:\r\n", "", "", badNumber},
      {"Content-Length: 18446744073709551616\r\n", "", "", badNumber},
      {"Content-Length: 9223372036854775808\r\n", "", "", badNumber},
      {"Content-Length: 5\r\nContent-Length: x\r\n", "", "", badNumber},
      // Fields whose lines are longer than a batch of the block scan, read one by one.
      {"X: " + std::string(1100, 'x') + "\r\nContent-Length: 5" + std::string(1100, ' ') + "\r\n",
       "01234", "56789abcdefXYZ", ""},
      {"Transfer-Encoding: chunked" + std::string(1100, ' ') + "\r\nContent-Length: 5\r\n", "", "",
       both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lengthFields));
    // The field A in front puts the tested fields in the middle of a block, and the empty line
    // added here closes it.
    const std::string block = "A: 1\r\n" + c.lengthFields + "\r\n" + after;
    ExactText text(block);
    if (!c.error.empty()) {
      EXPECT_EQ(parseFailure(text), c.error);
    } else {
      IMFMessage message(text.view());
      EXPECT_EQ(message.getBody() ? message.getBody()->str() : "", c.body);
      EXPECT_TRUE(message.isBodyComplete());
      EXPECT_EQ(text.rest(), c.rest);
    }
    // A kept message parsed again, after a block without framing fields, reads the same.
    IMFMessage kept;
    // This block has no length field, so the parse after it must notice the framing fields afresh
    // and not carry over that there were none.
    ExactText plain("A: 1\r\n\r\n");
    kept.parse(plain.view());
    ExactText again(block);
    std::string error = exceptionTextOf([&] { kept.parse(again.view()); });
    // exceptionTextOf gives "no exception" when nothing is thrown, so the empty error of a case is
    // translated before comparing.
    EXPECT_EQ(error, c.error.empty() ? "no exception" : c.error);
    if (c.error.empty()) {
      EXPECT_EQ(kept.getBody() ? kept.getBody()->str() : "", c.body);
      EXPECT_TRUE(kept.isBodyComplete());
      EXPECT_EQ(again.rest(), c.rest);
    }
  }
}

// A length beyond the text is a body still on its way: nothing is cut or read past the text.
TEST(IMFMessageBody, ContentLengthBeyondTheTextLeavesTheBodyMissing) {
  struct Case {
    std::string length;
    size_t missing;
  };
  // The text holds 5 body bytes, so 10 leaves 5 missing. 4294967301 is 2^32 + 5: cut to 32 bits it
  // would be 5 and "short" would pass for the whole body. The last length is 2^63 - 1, the largest
  // one accepted.
  const Case cases[] = {
      {"10", 5},
      {"4294967301", 4294967296u},
      {"9223372036854775807", 9223372036854775802u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ExactText text("Content-Length: " + c.length + "\r\n\r\nshort");
    IMFMessage message(text.view());
    EXPECT_EQ(message.getBody(), nullptr);
    EXPECT_TRUE(message.isHeaderBlockClosed());
    EXPECT_FALSE(message.isBodyComplete());
    EXPECT_EQ(message.getMissingBodyLength(), c.missing);
    // The bytes that did arrive are not consumed, so they are still in the text once more has
    // come.
    EXPECT_EQ(text.rest(), "short");
  }
}

enum class BodyKind { General, PlainText, Multipart };

// Tells the kinds apart by their dynamic type. A null pointer also ends up as General, so a caller
// has to check for a body first.
BodyKind kindOf(IMFBody* body) {
  if (dynamic_cast<IMFMultipart*>(body)) return BodyKind::Multipart;
  if (dynamic_cast<IMFPlainText*>(body)) return BodyKind::PlainText;
  return BodyKind::General;
}

TEST(IMFMessageBody, ContentTypeOfAnyCaseChoosesTheBodyKindByItsMediaType) {
  struct Case {
    std::string typeFields;
    BodyKind kind;
  };
  // Only the media type before the first ';' counts, compared whole and in any case: text/plainer
  // is not text/plain, and a multipart type inside a parameter of text/html has no effect. Of two
  // Content-Type fields the first one decides, whatever the case of its name.
  const Case cases[] = {
      {"Content-Type: text/plain\r\n", BodyKind::PlainText},
      {"Content-Type: text/plain; charset=utf-8\r\n", BodyKind::PlainText},
      {"content-type: text/plain\r\n", BodyKind::PlainText},
      {"CONTENT-TYPE: text/plain\r\n", BodyKind::PlainText},
      {"Content-Type: text/plain ; charset=utf-8\r\n", BodyKind::PlainText},
      {"Content-Type: Text/Plain\r\n", BodyKind::PlainText},
      {"Content-Type: text/plainer\r\n", BodyKind::General},
      {"Content-Type: application/json\r\n", BodyKind::General},
      {"Content-Type: text/html; x=multipart/mixed; boundary=X\r\n", BodyKind::General},
      {"", BodyKind::General},
      {"Content-Type: multipart/form-data; boundary=XYZ\r\n", BodyKind::Multipart},
      {"content-type: multipart/form-data; Boundary=XYZ\r\n", BodyKind::Multipart},
      {"Content-Type: Multipart/form-data; boundary=XYZ\r\n", BodyKind::Multipart},
      {"Content-Type: multipart/mixed; boundary=XYZ\r\n", BodyKind::Multipart},
      {"Content-Type: multipart/alternative; boundary=XYZ\r\n", BodyKind::Multipart},
      {"Content-Type: multipart/related; type=\"text/html\"; boundary=XYZ\r\n",
       BodyKind::Multipart},
      {"Content-Type: multipart/signed; protocol=\"application/pgp-signature\";\r\n"
       "\tmicalg=pgp-sha256; boundary=\"XYZ\"\r\n",
       BodyKind::Multipart},
      {"Content-Type: multipart/report; report-type=delivery-status; boundary=XYZ\r\n",
       BodyKind::Multipart},
      {"Content-Type: MULTIPART/DIGEST; BOUNDARY=XYZ\r\n", BodyKind::Multipart},
      {"Content-Type:  multipart/x-unknown ;boundary=XYZ\r\n", BodyKind::Multipart},
      {"Content-Type: text/plain\r\nContent-Type: application/json\r\n", BodyKind::PlainText},
      {"content-type: application/json\r\nContent-Type: text/plain\r\n", BodyKind::General},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeFields);
    ExactText text(c.typeFields + "Content-Length: 5\r\n\r\nhello");
    // A folded field is read as stored mail; a strict HTTP read refuses it.
    bool folded = c.typeFields.find("\r\n\t") != std::string::npos;
    IMFMessage message(text.view(), IMFMessage::BodyEnd::contentLength,
                       folded ? IMFReadMode::mail : IMFReadMode::strict);
    // Needed before kindOf, which would report a missing body as General and let those cases pass.
    ASSERT_NE(message.getBody(), nullptr);
    EXPECT_EQ(kindOf(message.getBody()), c.kind);
    // The body "hello" has no delimiter line, so for the multipart types this also shows that the
    // kind comes from the field alone and that the text is kept whole.
    EXPECT_EQ(message.getBody()->str(), "hello");
    // The body points into the message text instead of owning a copy of it.
    EXPECT_GE(message.getBody()->getData(), text.begin());
    EXPECT_TRUE(text.view().eod());
  }
}

TEST(IMFMessageBody, MultipartBodyIsCutAtTheBoundaryParameterHoweverItIsWritten) {
  const std::string crlfBody =
      "--XYZ\r\nA: 1\r\n\r\none\r\n--XYZ\r\nB: 2\r\n\r\ntwo\r\n--XYZ--\r\n";
  const std::string lfBody = "--XYZ\nA: 1\n\none\n--XYZ\nB: 2\n\ntwo\n--XYZ--\n";
  // The same boundary written bare, quoted, with an upper-case name, with blanks around '=', after
  // a fold, after a tab and before another parameter. Each has to give XYZ exactly, or no
  // delimiter in the body would match.
  const std::string types[] = {"multipart/form-data; boundary=XYZ",
                               "multipart/form-data; boundary=\"XYZ\"",
                               "multipart/form-data; BOUNDARY=XYZ",
                               "multipart/form-data; boundary = XYZ ",
                               "multipart/form-data;\r\n\tboundary=\"XYZ\"",
                               "multipart/form-data;\tcharset=utf-8; boundary=XYZ",
                               "multipart/mixed; boundary=XYZ; charset=utf-8"};
  for (const std::string& body : {crlfBody, lfBody}) {
    for (const std::string& type : types) {
      SCOPED_TRACE(testing::PrintToString(type + " / " + body));
      ExactText text("Content-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      // Only the folded spelling needs mail mode; the others are read strictly, so that both modes
      // take part.
      bool folded = type.find("\r\n\t") != std::string::npos;
      IMFMessage message(text.view(), IMFMessage::BodyEnd::contentLength,
                         folded ? IMFReadMode::mail : IMFReadMode::strict);
      auto* multipart = dynamic_cast<IMFMultipart*>(message.getBody());
      ASSERT_NE(multipart, nullptr);
      // toString() gives back the whole body with its delimiter lines, also when the lines end in
      // LF alone.
      EXPECT_EQ(multipart->toString(), body);
      ASSERT_EQ(multipart->getCount(), 2);
      EXPECT_TRUE(multipart->hasCloseDelimiter());
      // The line end before a delimiter belongs to the delimiter, so the content is "one" and not
      // "one\r\n".
      EXPECT_EQ(multipart->getParts()[0].getContent().str(), "one");
      EXPECT_EQ(multipart->getParts()[1].getHeader("b", false).str(), "2");
      EXPECT_EQ(multipart->getParts()[1].getContent().str(), "two");
    }
  }
}

// The boundary is a value: its case counts ("xyz" does not cut at "--XYZ").
TEST(IMFMessageBody, BoundaryValueIsMatchedExactly) {
  // The text after the last delimiter has no line end, and the length is taken from the string, so
  // the body is complete and the lack of parts can only come from the boundary.
  const std::string body = "--XYZ\r\n\r\none\r\n--XYZ--";
  ExactText text("Content-Type: multipart/mixed; boundary=xyz\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
  IMFMessage message(text.view());
  auto* multipart = dynamic_cast<IMFMultipart*>(message.getBody());
  ASSERT_NE(multipart, nullptr);
  EXPECT_EQ(multipart->getCount(), 0);
  // With no matching delimiter line the whole body counts as the text before the first part, so
  // nothing of it is lost.
  EXPECT_EQ(multipart->getPreamble().str(), body);
  EXPECT_FALSE(multipart->hasCloseDelimiter());
}

TEST(IMFMessageBody, MultipartTypeWithoutBoundaryThrows) {
  // An absent parameter, an empty value, an empty quoted value and a name without '=' are treated
  // alike: there is nothing to cut at.
  const std::string types[] = {"multipart/form-data", "multipart/mixed; charset=utf-8",
                               "multipart/mixed; boundary=", "multipart/mixed; boundary=\"\"",
                               "multipart/mixed; boundary"};
  for (const std::string& type : types) {
    SCOPED_TRACE(type);
    ExactText text("Content-Type: " + type + "\r\nContent-Length: 3\r\n\r\none");
    EXPECT_EQ(exceptionTextOf([&] { IMFMessage message(text.view()); }),
              "Multipart content type without a boundary parameter.");
  }
}

// A mail has no Content-Length: its body is the rest of the text.
TEST(IMFMessageMail, BodyIsTheRestOfTheTextWhenTheCallerSaysSo) {
  struct Case {
    const char* label;
    std::string text;
    bool hasBody;
    std::string body;
  };
  // With endOfText the length and transfer fields do not take part in finding the body, so a value
  // that a strict read would reject is harmless here: "Content-Length: 2" before "longer" still
  // gives six bytes. An empty remainder gives no body object, just as an unclosed block does.
  const Case cases[] = {
      {"CR LF", "From: a@b\r\nSubject: hi\r\n\r\nline 1\r\nline 2\r\n", true,
       "line 1\r\nline 2\r\n"},
      {"LF only", "From: a@b\n\nbody\n", true, "body\n"},
      {"Content-Length is not looked at", "Content-Length: 2\r\n\r\nlonger", true, "longer"},
      {"a Content-Length that HTTP refuses", "Content-Length: x\r\nTransfer-Encoding: y\r\n\r\nb",
       true, "b"},
      {"nothing after the empty line", "From: a@b\r\n\r\n", false, ""},
      {"header block not closed", "From: a@b\r\nSubject: hi", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExactText text(c.text);
    IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
    ASSERT_EQ(message.getBody() != nullptr, c.hasBody);
    if (c.hasBody) {
      EXPECT_EQ(message.getBody()->str(), c.body);
    }
    // The text is used up even when the block is not closed, as the last field has its colon and
    // so its value runs to the end.
    EXPECT_TRUE(text.view().eod());
    EXPECT_EQ(message.getMissingBodyLength(), 0u);
  }
}

TEST(IMFMessageMail, ContentLengthStaysTheDefaultSoPipelinedRequestsStayApart) {
  // Two messages back to back. The first parse takes "one" and leaves the cursor on the second
  // Content-Length; had the body run to the end of the text, the first message would have
  // swallowed the second.
  ExactText text("Content-Length: 3\r\n\r\noneContent-Length: 3\r\n\r\ntwo");
  IMFMessage first(text.view());
  IMFMessage second(text.view());
  EXPECT_EQ(first.getBody()->str(), "one");
  EXPECT_EQ(second.getBody()->str(), "two");
  EXPECT_TRUE(text.view().eod());
}

TEST(IMFMessageMail, MessageOfATemporaryViewParsesTheSameText) {
  std::string mail = "Subject: x\r\nContent-Type: text/plain\r\n\r\nbody";
  // The view is gone after this statement, but the message points at the characters of mail, not
  // at the view, so it is mail that must outlive the message.
  IMFMessage message(ZString(mail), IMFMessage::BodyEnd::endOfText);
  ASSERT_NE(dynamic_cast<IMFPlainText*>(message.getBody()), nullptr);
  EXPECT_EQ(message.getBody()->getData(), mail.data() + mail.find("body"));
  // The braces matter: with parentheses this line would declare a function taking a ZString named
  // mail.
  IMFMessage headersOnly{ZString(mail)};
  EXPECT_EQ(headersOnly.getHeader("subject", false).str(), "x");
}

// Read strictly a broken or unknown transfer encoding throws; read as mail it gives what can be
// read.
TEST(IMFMessageMail, BodyIsDecodedByItsTransferEncoding) {
  struct Case {
    std::string fields;
    std::string body;
    std::string strict;
    std::string mail;
  };
  // In the first case "=C3=A9" becomes two bytes and the "=" at the line end joins the lines,
  // giving "caf\xc3\xa9!". In base64 "Y2Fm" gives "caf" and "w6k=" the two bytes C3 A9, with the
  // line ends skipped. Without an encoding field "=41" is not touched.
  const Case cases[] = {
      {"Content-Transfer-Encoding: quoted-printable\r\n", "caf=C3=A9=\r\n!", "caf\xc3\xa9!",
       "caf\xc3\xa9!"},
      {"Content-Transfer-Encoding: base64\r\n", "Y2Fm\nw6k=\n", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"", "=41", "=41", "=41"},
      {"Content-Transfer-Encoding: quoted-printable\r\n", "", "", ""},
      {"Content-Transfer-Encoding: gzip\r\n", "x", "Unknown Content-Transfer-Encoding.", "x"},
      {"Content-Transfer-Encoding: quoted-printable\r\n", "=4",
       "Invalid escape in quoted-printable text.", "=4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields + c.body);
    ExactText text(c.fields + "\r\n" + c.body);
    IMFMessage strict(text.view(), IMFMessage::BodyEnd::endOfText, IMFReadMode::strict);
    // The message is built outside the guarded call: an unknown or broken encoding is only noticed
    // when the decoded body is asked for. outcomeOf gives either the result or the text of the
    // exception, so one column serves for both.
    EXPECT_EQ(outcomeOf([&] { return strict.getDecodedBody().str(); }), c.strict);
    // The strict message has moved the cursor to the end of the text; without going back, the
    // second parse would find nothing.
    text.view().reset();
    // No read mode is passed here, and the expected results are the lenient ones, so endOfText
    // without a mode reads as mail.
    IMFMessage mail(text.view(), IMFMessage::BodyEnd::endOfText);
    EXPECT_EQ(outcomeOf([&] { return mail.getDecodedBody().str(); }), c.mail);
  }
}

// One message with awkward parameters, parsed anew for each lookup test: quoted values with ';'
// and escapes, blanks around '=', a quote that is never closed, a repeated field name and a folded
// field.
class IMFMessageLookup : public testing::Test {
 protected:
  IMFMessageLookup()
      : text_(
            "Content-Type: multipart/form-data; boundary=XYZ\r\n"
            "X-Params: first; q=1; flag; name=\"a\\\"b\" tail\"; t=x y ; s =3; "
            "u=\"open;e=;empty=\r\n"
            "X-Params: second\r\n"
            "Accept: text/html; q=0.9\r\n"
            "Content-Disposition: form-data; filename=\"a;name=evil\\\\\"; Name = \"real\"\r\n"
            "X-Folded: a;\r\n\tcharset = \"utf-8\" ;\r\n  Mode=\tx \r\n"
            "\r\n"),
        // Folded fields: read as stored mail (a strict HTTP read refuses folds).
        message_(text_.view(), IMFMessage::BodyEnd::contentLength, IMFReadMode::mail) {}

  // Declared before message_, because members are initialised in this order and message_ is built
  // from a view of text_.
  ExactText text_;
  IMFMessage message_;
};

TEST_F(IMFMessageLookup, GetHeaderFindsTheFirstFieldOfThatNameInAnyCase) {
  struct Case {
    const char* key;
    bool valueOnly;
    std::string expected;
  };
  // With valueOnly the result ends before the first ';', otherwise the whole value comes back,
  // folds and trailing blank included. The last rows try a shorter name, a longer one, one of
  // equal length with a different letter, and an empty one; none may match.
  const Case cases[] = {
      {"Accept", false, "text/html; q=0.9"},
      {"accept", false, "text/html; q=0.9"},
      {"ACCEPT", true, "text/html"},
      {"Content-Type", true, "multipart/form-data"},
      {"content-TYPE", true, "multipart/form-data"},
      {"X-Params", true, "first"},
      {"x-params", true, "first"},
      {"X-Folded", false, "a;\r\n\tcharset = \"utf-8\" ;\r\n  Mode=\tx "},
      {"Accep", false, ""},
      {"Accept-Language", false, ""},
      {"Acceqt", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ZString value = message_.getHeader(c.key, c.valueOnly);
    EXPECT_EQ(value.str(), c.expected);
    // Only found values are checked for lying inside the text; an empty result promises nothing
    // about where it points.
    if (!c.expected.empty()) {
      EXPECT_GE(value.getData(), text_.begin());
      EXPECT_LT(value.getData(), text_.end());
    }
  }
}

TEST_F(IMFMessageLookup, KeyPairValueFindsParametersInAnyCaseAroundBlanksAndFoldsElseFalse) {
  struct Case {
    const char* headerKey;
    const char* key;
    std::string expected;
  };
  // A parameter that is not there gives the text "false", and so does one without '=' such as
  // flag. The unclosed quote of u runs to the end of the field, so "e=" within it is not a
  // parameter. Backslashes stay in the value as written: name gives a, backslash, quote, b. In
  // filename the second backslash is itself escaped, so the quote after it closes the value and
  // Name is found behind it.
  const Case cases[] = {
      {"Content-Type", "boundary", "XYZ"},
      {"content-type", "BOUNDARY", "XYZ"},
      {"X-Params", "q", "1"},
      {"X-Params", "Q", "1"},
      {"X-Params", "name", "a\\\"b"},
      {"X-Params", "t", "x y"},
      {"X-Params", "s", "3"},
      {"X-Params", "u", "open;e=;empty="},
      {"X-Params", "e", "false"},
      {"X-Params", "flag", "false"},
      {"X-Params", "first", "false"},
      {"X-Params", "absent", "false"},
      {"Missing", "q", "false"},
      {"Accept", "q", "0.9"},
      // A ';' inside a quoted value does not start a parameter, and "\\" escapes a backslash.
      {"Content-Disposition", "filename", "a;name=evil\\\\"},
      {"Content-Disposition", "name", "real"},
      {"X-Folded", "charset", "utf-8"},
      {"X-Folded", "mode", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.headerKey) + " " + c.key);
    EXPECT_EQ(message_.getHeaderKeyPairValue(c.headerKey, c.key).str(), c.expected);
    // The names can be passed as C strings or as ZString, and both forms must agree.
    EXPECT_EQ(message_.getHeaderKeyPairValue(ZString(c.headerKey), ZString(c.key)).str(),
              c.expected);
  }
}

TEST_F(IMFMessageLookup, FoundParameterIsAWindowOntoTheMessageText) {
  // The first parameter is on a plain line and the second, quoted, on a continuation line; neither
  // the fold nor the quotes lead to a copy.
  for (const char* key : {"boundary", "charset"}) {
    ZString value =
        message_.getHeaderKeyPairValue(key[0] == 'b' ? "Content-Type" : "X-Folded", key);
    EXPECT_GE(value.getData(), text_.begin());
    EXPECT_LT(value.getData(), text_.end());
  }
}

TEST(IMFMessageLookupLimit, EveryParameterIsFoundHoweverManyPrecedeIt) {
  std::string value = "p0=0";
  // Builds p0=0;p1=1 and so on up to p299=299, so each value names its own position and a lookup
  // that is off by one gives a wrong number.
  for (int i = 1; i < 300; ++i) value += ";p" + std::to_string(i) + "=" + std::to_string(i);
  ExactText text("X: " + value + "\r\n\r\n");
  IMFMessage message(text.view());
  // The positions 254, 255 and 299 lie on both sides of what an 8-bit count can hold, so a limit
  // of that size would turn the later ones into "false".
  EXPECT_EQ(message.getHeaderKeyPairValue("X", "p254").str(), "254");
  EXPECT_EQ(message.getHeaderKeyPairValue("X", "p255").str(), "255");
  EXPECT_EQ(message.getHeaderKeyPairValue("X", "p299").str(), "299");
  EXPECT_EQ(message.getHeaderKeyPairValue("X", "p300").str(), "false");
}

TEST(IMFMessageAssembly, AddedHeadersFollowTheParsedOnesInOutputAndLookup) {
  ExactText text("A: 1\r\nB: 2\r\n\r\n");
  IMFMessage message(text.view());
  message.addHeader("X-Extra", "v; k=w");
  // Adds a second field A instead of replacing the first. It is written last, while a lookup still
  // gives "1", because the first field of a name wins.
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
  // Lookups on a message that was never parsed give the same empty value and "false" as a missing
  // field does.
  EXPECT_EQ(message.getHeaderKeyPairValue("A", "b").str(), "false");
  message.addHeader("Accept", "text/html");
  EXPECT_EQ(outputOf(message), "Accept: text/html\r\n\r\n");
}

TEST(IMFMessageOwnership, MovingAMessageKeepsItsBody) {
  ExactText text("Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi");
  IMFMessage first(text.view());
  IMFBody* body = first.getBody();
  IMFMessage second(std::move(first));
  // The same address as before the move: the body object is handed over, not rebuilt, so a pointer
  // taken earlier still refers to the body of the new owner.
  EXPECT_EQ(second.getBody(), body);
  EXPECT_EQ(second.getBody()->str(), "hi");
  // Copying is ruled out at compile time, so a body has one owning message.
  static_assert(!std::is_copy_constructible_v<IMFMessage>);
  static_assert(!std::is_copy_assignable_v<IMFMessage>);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

using namespace ostrel::test;

// Receives the parts of a stream as one text, in a block reserved beforehand: the receiver
// allocates nothing while the stream runs.
struct StreamText : IMFMultipartStream::Receiver {
  std::string text;
  // The block must be larger than the text gathered from the streamed body, "[1first|[2second|";
  // growing it would put an allocation of the receiver among those being made to fail.
  StreamText() { text.reserve(1000); }
  void onPartBegin(std::span<const IMFHeader> headers) override {
    text += '[';
    // One digit for the number of fields, which is readable up to 9; the streamed body has at most
    // two per part.
    text += static_cast<char>('0' + headers.size());
  }
  void onPartContent(const ZString& content) override {
    // Content may arrive in several pieces, so each is appended, and only onPartEnd writes the
    // mark that separates parts.
    text.append(content.getCursor(), content.getLength());
  }
  void onPartEnd() override { text += '|'; }
};

// Runs `parse` with allocation `failing` of it made to fail (none when negative); notes whether
// that allocation was reached.
struct FailingRun {
  // The index of the allocation to fail, counted from 0. The default of -1 gives the undisturbed
  // run that supplies the expected result.
  long failing = -1;
  bool reached = false;
  template <typename Parse>
  void operator()(Parse&& parse) {
    // Returns before an AllocationFailure is created, so reached stays false for the undisturbed
    // run.
    if (failing < 0) return parse();
    AllocationFailure failure(failing);
    try {
      parse();
    } catch (...) {
      // Has to be read here, while failure still exists, and the exception is passed on so that
      // the caller can judge its text.
      reached = failure.reached();
      throw;
    }
    // Also noted on success, because a parse may get by without the memory it was refused; the
    // loop over the allocations must still go on then.
    reached = failure.reached();
  }
};

// Each allocation of each parse made to fail in turn: the parse either gives the result it gives
// without the failure or throws the library's Exception "Not enough memory to parse the
// message."; no std::bad_alloc escapes, and a message parsed again is left empty, not half read.
TEST(IMFOutOfMemory, EveryFailedAllocationOfAParseBecomesTheLibrarysException) {
  const std::string noMemory = "Not enough memory to parse the message.";
  const std::string form =
      "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 190\r\n\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
      "--B\r\nContent-Type: multipart/mixed; boundary*0=\"in\"; boundary*1=\"ner\"\r\n\r\n"
      "--inner\r\nX: 1\r\n\r\ntwo\r\n--inner--\r\n--B--\r\n";
  const std::string mail =
      "From someone\r\nSubject: x\r\nBad Line\r\nContent-Type: multipart/mixed; boundary=M\r\n\r\n"
      "--M\r\nContent-Type: message/rfc822\r\n\r\nA : 1\r\n\r\nbody\r\n"
      "--M\r\nContent-Type: multipart/alternative; boundary=N\r\n\r\n--N\r\n\r\nx\r\n";
  const std::string chunked = "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nA: 1\r\nB: 2\r\n\r\n";
  const std::string body =
      "--S\r\nA: 1\r\n\r\nfirst\r\n--S\r\nB: 2\r\nC: 3\r\n\r\nsecond\r\n--S--\r\n";
  // Names only, each followed by ';', which is enough to notice a lost or extra field.
  auto fields = [](std::span<const IMFHeader> headers) {
    std::string text;
    for (const IMFHeader& header : headers) text += header.getKey().str() + ";";
    return text;
  };
  // Writes one entry per entity, depth:fields:content/defects, so a part that was dropped,
  // misplaced or cut changes the string.
  auto tree = [&](const IMFEntity& root) {
    std::string text;
    for (const IMFEntity& entity : root.walk()) {
      text += std::to_string(entity.getDepth()) + ":" + fields(entity.getHeaders()) + ":" +
              entity.getContent().str() + "/" + std::to_string(entity.getDefects().size()) + " ";
    }
    return text;
  };
  // Each case gets the FailingRun and decides which statement runs under it. Building the texts
  // and describing the result stay outside, so only allocations of the parse itself are made to
  // fail.
  struct Case {
    const char* label;
    std::function<std::string(FailingRun&)> parse;
  };
  const Case cases[] = {
      {"strict message with nested parts",
       [&](FailingRun& run) {
         ExactText text(form);
         // The optional lets the message be built inside the run and read after it, when no
         // allocation is made to fail any more.
         std::optional<IMFMessage> message;
         run([&] { message.emplace(text.view()); });
         return tree(*message);
       }},
      {"mail message with defects",
       [&](FailingRun& run) {
         ExactText text(mail);
         std::optional<IMFMessage> message;
         run([&] { message.emplace(text.view(), IMFMessage::BodyEnd::endOfText); });
         return tree(*message);
       }},
      {"message parsed again",
       [&](FailingRun& run) {
         ExactText first(form), second(mail);
         // The first parse is left undisturbed, so the message has contents that a failure in the
         // second one must clear.
         IMFMessage message(first.view());
         try {
           run([&] {
             message.parse(second.view(), IMFMessage::BodyEnd::endOfText, IMFReadMode::mail);
           });
         } catch (const Exception&) {
           // Checked in here because the message goes out of scope once the exception leaves. It
           // is thrown again so that the text reaches the comparison in the main loop.
           EXPECT_TRUE(message.getHeaders().empty());
           EXPECT_TRUE(message.getParts().empty());
           throw;
         }
         return tree(message);
       }},
      {"multipart as mail",
       [&](FailingRun& run) {
         ExactText text(mail.substr(mail.find("--M")));
         std::optional<IMFMultipart> multipart;
         run([&] { multipart.emplace(text.view(), ZString("M"), IMFReadMode::mail); });
         return std::to_string(multipart->getCount()) + tree(multipart->getPartAt(0));
       }},
      {"chunked body with trailers",
       [&](FailingRun& run) {
         ExactText text(chunked);
         IMFChunkedDecoder decoder;
         std::vector<ZString> data;
         bool done = false;
         run([&] { done = decoder.decode(text.view(), data); });
         std::string joined;
         for (const ZString& piece : data) joined += piece.str();
         // The sign records whether decode() reported the end of the body, so data that is whole
         // but not finished does not pass as equal.
         return joined + (done ? "+" : "-") + fields(decoder.getTrailers());
       }},
      {"streamed multipart",
       [&](FailingRun& run) {
         // Created before the run, which keeps the reserve() of the receiver out of the count; the
         // stream itself is built inside it.
         StreamText receiver;
         ZString boundary("S");
         run([&] {
           IMFMultipartStream stream(boundary, receiver);
           // Pieces of 7 bytes split the delimiters: the second "--S" starts at byte 20 and the
           // third piece ends right after that byte. The body is 54 bytes, so min() shortens the
           // last piece to 5.
           for (size_t at = 0; at < body.size(); at += 7) {
             stream.feed(body.data() + at, std::min<size_t>(7, body.size() - at));
           }
           stream.finish();
         });
         return receiver.text;
       }},
      {"header block as mail",
       [&](FailingRun& run) {
         ExactText text("A: 1\r\nB : 2\r\n\x01\r\n");
         std::vector<IMFHeader> headers;
         std::vector<IMFDefect> defects;
         // Both lists start empty, so growing the headers and growing the defects each take their
         // turn to fail.
         run([&] { IMFHeader::parseBlock(text.view(), headers, IMFReadMode::mail, &defects); });
         return fields(headers) + std::to_string(defects.size());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FailingRun plain;
    // The yardstick is the parse's own result without a failure, so the texts above can change
    // without a literal to update.
    const std::string expected = c.parse(plain);
    long failing = 0;
    // Has no upper bound of its own: it ends at the first index the parse does not reach. A parse
    // with two allocations is run with 0 and 1 failing, and with 2 the loop stops.
    for (;; ++failing) {
      // A new object for every round, so reached starts out false again.
      FailingRun run{failing};
      std::string outcome;
      try {
        outcome = outcomeOf([&] { return c.parse(run); });
      } catch (const std::bad_alloc&) {
        // Turned into a text that equals neither permitted outcome, so the check below fails and
        // names it.
        outcome = "std::bad_alloc";
      }
      // Tested before the outcome, since a run in which nothing failed says nothing about handling
      // a failure.
      if (!run.reached) break;
      // Giving the full result despite the failure is allowed; anything else has to be the
      // library's memory error, so a partial result counts as a failure of the test.
      if (outcome != expected) {
        EXPECT_EQ(outcome, noMemory) << "allocation " << failing;
      }
    }
    // Guards against an empty proof: if the first allocation was never reached, the loop would
    // have ended without checking anything.
    EXPECT_GT(failing, 0);
  }
}

}  // namespace
}  // namespace ostrel
