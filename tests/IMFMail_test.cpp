// Mail as it is stored: the two reading modes and their defects, parameters, charsets, lenient
// decoders, encapsulated messages, the walk over an entity tree and mbox files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EncodedWords.h"
#include "IMFDefect.h"
#include "IMFEntity.h"
#include "IMFHeader.h"
#include "IMFMbox.h"
#include "IMFMessage.h"
#include "IMFMultipart.h"
#include "IMFParameter.h"
#include "IMFPlainText.h"
#include "support/ExactText.h"
#include "support/Exceptions.h"

namespace ostrel {
namespace {

using namespace ostrel::test;
using Kind = IMFDefect::Kind;

// One line per entity of the walk: depth, media type, number of fields and the content.
std::string treeOf(const IMFEntity& root) {
  // Content is printed as it stands in the text, without decoding, so the line of a multipart
  // repeats the text of its parts, delimiters included. The number is the count of the entity's
  // own header fields.
  std::string tree;
  for (const IMFEntity& entity : root.walk()) {
    tree += std::to_string(entity.getDepth()) + " " + entity.getMediaType() + " " +
            std::to_string(entity.getHeaders().size()) + " [" + entity.getContent().str() + "]\n";
  }
  return tree;
}

// Every defect of the tree as "kind@offset", in walk order.
std::vector<std::string> defectsOf(const IMFEntity& root) {
  std::vector<std::string> found;
  for (const IMFEntity& entity : root.walk()) {
    for (const IMFDefect& defect : entity.getDefects()) {
      found.push_back(std::to_string(static_cast<int>(defect.kind)) + "@" +
                      std::to_string(defect.offset));
      // Checked for each defect that passes through here: the text must be the one describe()
      // gives for its kind. The check is not fatal, so the list is still completed and returned.
      EXPECT_STREQ(defect.text, IMFDefect::describe(defect.kind));
    }
  }
  return found;
}

// Must build the same form as defectsOf, since the two are compared as strings.
std::string at(Kind kind, size_t offset) {
  return std::to_string(static_cast<int>(kind)) + "@" + std::to_string(offset);
}

// Each defect a mailbox holds: read strictly it throws (or is taken as it is), read as mail the
// message is read as well as it can be and the defect is listed where it stands.
TEST(IMFMailMode, ReadsWhatStrictModeRefusesAndListsEachDefect) {
  struct Case {
    const char* label;
    std::string text;
    std::string strictError;  // empty: strict mode reads it too
    std::vector<std::string> defects;
    std::string tree;
  };
  // 43 bytes long, so an offset in the cases that use it is 43 plus the place in the body: after
  // "--B\nX: 1\n", 9 bytes, the line without a colon stands at 52.
  const std::string mixed = "Content-Type: multipart/mixed; boundary=B\n\n";
  // Offsets point at the defect itself: the first blank before the colon (2 in "To    :"), the bad
  // byte (10 after "Subject: a"), or the start of the line without a colon. A boundary or media
  // type defect points at the field's value, 14 bytes after the start of "Content-Type: ". A line
  // without a colon ends the header block and becomes the first line of the content, while a
  // leading "From " line or line of blanks is passed over and is not counted as a field.
  const Case cases[] = {
      {"mbox From line first",
       "From sender@example.org Tue Dec 15 10:00:00 2026\nSubject: a\n\nbody\n",
       "Invalid character in expected header token.",
       {at(Kind::fromLine, 0)},
       "0 text/plain 1 [body\n]\n"},
      {"blanks before the colon (RFC 5322 section 4.5.3 example)",
       "To    : Mary Smith <mary@x.test>\n\nhi",
       "Invalid character in expected header token.",
       {at(Kind::obsoleteFieldName, 2)},
       "0 text/plain 1 [hi]\n"},
      {"a first line of blanks",
       "   \nSubject: a\n\nb",
       "Header continuation line without a field before it.",
       {at(Kind::continuationWithoutField, 0)},
       "0 text/plain 1 [b]\n"},
      {"control byte in a value",
       "Subject: a\x01z\n\nbody",
       "Control byte in a header field value.",
       {at(Kind::controlByte, 10)},
       "0 text/plain 1 [body]\n"},
      {"bare CR in a value",
       "Subject: a\rz\r\n\r\nbody",
       "CR not followed by LF in a header field.",
       {at(Kind::bareCR, 10)},
       "0 text/plain 1 [body]\n"},
      {"header line without a colon starts the content",
       "Subject: a\nthis is no field\n\nbody",
       "Invalid character in expected header token.",
       {at(Kind::lineWithoutColon, 11)},
       "0 text/plain 1 [this is no field\n\nbody]\n"},
      {"multipart without a boundary is text/plain",
       "Content-Type: multipart/mixed\n\n--B\n\nx\n--B--\n",
       "Multipart content type without a boundary parameter.",
       {at(Kind::missingBoundary, 14)},
       "0 text/plain 1 [--B\n\nx\n--B--\n]\n"},
      {"multipart with an empty boundary",
       "Content-Type: multipart/mixed; boundary=\"\"\n\nx",
       "Multipart content type without a boundary parameter.",
       {at(Kind::missingBoundary, 14)},
       "0 text/plain 1 [x]\n"},
      {"media type without a subtype",
       "Content-Type: text\n\nx",
       "",
       {at(Kind::invalidMediaType, 14)},
       "0 text/plain 1 [x]\n"},
      {"close delimiter missing",
       mixed + "--B\n\none\n",
       "",
       {at(Kind::missingCloseDelimiter, 52)},
       "0 multipart/mixed 1 [--B\n\none\n]\n1 text/plain 0 [one\n]\n"},
      {"part header line without a colon",
       mixed + "--B\nContent-Type: text/html\nno colon\n\nx\n--B--\n",
       "Invalid character in expected header token.",
       {at(Kind::lineWithoutColon, 71)},
       "0 multipart/mixed 1 [--B\nContent-Type: text/html\nno colon\n\nx\n--B--\n]\n"
       "1 text/html 1 [no colon\n\nx]\n"},
      {"colon-less last line of a part's header block",
       mixed + "--B\nX: 1\nlast line\n--B--\n",
       "Invalid character in expected header token.",
       {at(Kind::lineWithoutColon, 52)},
       "0 multipart/mixed 1 [--B\nX: 1\nlast line\n--B--\n]\n1 text/plain 1 [last line]\n"},
      // Strictly a last line of name bytes only is taken for a text cut short: no content.
      {"colon-less last line of name bytes only",
       mixed + "--B\nX: 1\nlastline\n--B--\n",
       "",
       {at(Kind::lineWithoutColon, 52)},
       "0 multipart/mixed 1 [--B\nX: 1\nlastline\n--B--\n]\n1 text/plain 1 [lastline]\n"},
      {"part multipart without a boundary",
       mixed + "--B\nContent-Type: multipart/alternative\n\n--C\n--B--\n",
       "Multipart content type without a boundary parameter.",
       {at(Kind::missingBoundary, 61)},
       "0 multipart/mixed 1 [--B\nContent-Type: multipart/alternative\n\n--C\n--B--\n]\n"
       "1 text/plain 1 [--C]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each mode gets a text of its own, because parsing moves the cursor and a strict parse may
    // stop halfway.
    ExactText strictText(c.text);
    // Gives the lambda's result or, if it throws, the exception's text; the lambda returns an
    // empty string, so an empty outcome means the text was read.
    std::string strictOutcome = outcomeOf([&] {
      IMFMessage message(strictText.view(), IMFMessage::BodyEnd::endOfText, IMFReadMode::strict);
      // Reached only if strict reading succeeds. Even then it lists nothing, as in the case of the
      // media type without a subtype.
      EXPECT_TRUE(message.getDefects().empty());
      return std::string();
    });
    EXPECT_EQ(strictOutcome, c.strictError);
    ExactText mailText(c.text);
    // The mode is left out on purpose of the check below: endOfText alone must select mail mode.
    IMFMessage message(mailText.view(), IMFMessage::BodyEnd::endOfText);
    EXPECT_EQ(message.getReadMode(), IMFReadMode::mail);
    EXPECT_EQ(defectsOf(message), c.defects);
    EXPECT_EQ(treeOf(message), c.tree);
    // However damaged the text is, mail mode reads it to the end.
    EXPECT_TRUE(mailText.view().eod());
  }
}

TEST(IMFMailMode, ObsoleteFieldKeepsNameAndValueAsWindows) {
  ExactText text("To    : Mary Smith <mary@x.test>\r\nSubject:\tx\x7fy\r\n\r\n");
  IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
  ASSERT_EQ(message.getHeaders().size(), 2u);
  // The blanks between name and colon belong to neither the key nor the value.
  EXPECT_EQ(message.getHeaders()[0].getKey().str(), "To");
  // The lookup ignores case: "to" finds "To".
  EXPECT_EQ(message.getHeader("to", false).str(), "Mary Smith <mary@x.test>");
  // "To    : " is 8 bytes, so the value is a window into the original text and not a repaired
  // copy.
  EXPECT_EQ(message.getHeader("to", false).getData(), text.view().getData() + 8);
  EXPECT_EQ(message.getHeader("Subject", false).str(), "x\x7fy");
}

// Mail mode is the default only for a mail's body end; HTTP stays strict.
TEST(IMFMailMode, IsTheDefaultForEndOfTextOnly) {
  ExactText text("Content-Length: 1\r\n\r\nx");
  // Without a body end argument the message is read strictly, so damaged request headers are
  // refused.
  IMFMessage request(text.view());
  EXPECT_EQ(request.getReadMode(), IMFReadMode::strict);
  ExactText mail("A: 1\r\n\r\nx");
  IMFMessage message(mail.view(), IMFMessage::BodyEnd::endOfText);
  EXPECT_EQ(message.getReadMode(), IMFReadMode::mail);
  IMFMessage reused;
  // The first message moved the cursor to the end; without the reset the second parse would find
  // nothing to read.
  mail.view().reset();
  reused.parse(mail.view(), IMFMessage::BodyEnd::endOfText);
  EXPECT_EQ(reused.getReadMode(), IMFReadMode::mail);
  EXPECT_EQ(reused.getContent().str(), "x");
  expectThrowText(
      [&] {
        ExactText bad("Key : v\r\n\r\n");
        // The mode belongs to the call: an object that has just read a mail must still refuse this
        // field when asked to be strict.
        reused.parse(bad.view(), IMFMessage::BodyEnd::endOfText, IMFReadMode::strict);
      },
      "Invalid character in expected header token.");
}

// The header block alone, in either mode; a field read as mail has the own window a strict
// parse gives it.
TEST(IMFMailMode, HeaderBlockParseTakesTheMode) {
  ExactText text("Subject : a\r\n b\r\nBad line\r\n\r\nrest");
  std::vector<IMFHeader> fields;
  // The blank before the colon is enough for the strict failure; the line without a colon is not
  // reached.
  expectThrowText([&] { IMFHeader::parseBlock(text.view(), fields, IMFReadMode::strict); },
                  "Invalid character in expected header token.");
  // After a failure the caller's list holds no half-read block.
  EXPECT_TRUE(fields.empty());
  // The strict attempt has moved the cursor, and the offsets expected below count from the start
  // of the text.
  text.view().reset();
  std::vector<IMFDefect> defects;
  EXPECT_TRUE(IMFHeader::parseBlock(text.view(), fields, IMFReadMode::mail, &defects));
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].getKey().str(), "Subject");
  // The fold after a repaired field name is read and unfolded as usual.
  EXPECT_EQ(fields[0].getUnfoldedValue(), "a b");
  EXPECT_EQ(fields[0].getKey().getData(), text.view().getData());
  // The blank follows the 7 bytes of "Subject". The folded field takes 13 and 4 bytes with its
  // line ends, so the bad line starts at 17.
  EXPECT_EQ(defects,
            (std::vector<IMFDefect>{
                {Kind::obsoleteFieldName, 7, IMFDefect::describe(Kind::obsoleteFieldName)},
                {Kind::lineWithoutColon, 17, IMFDefect::describe(Kind::lineWithoutColon)}}));
  // The cursor stays before the line without a colon, so the caller can take that line as the
  // start of the content.
  EXPECT_EQ(text.rest(), "Bad line\r\n\r\nrest");
}

TEST(IMFMailMode, DecodedHeaderReportsWordsLeftAsWritten) {
  ExactText text("X: 1\r\nSubject: =?UTF-8?Q?ok?= =?UTF-8?Q?bad=Z?=\r\n\r\n");
  IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
  std::vector<IMFDefect> defects;
  // The blank between the two words is kept, because white space is dropped only between words
  // that are both decoded.
  EXPECT_EQ(message.getDecodedHeader("subject", defects), "ok =?UTF-8?Q?bad=Z?=");
  ASSERT_EQ(defects.size(), 1u);
  EXPECT_EQ(defects[0].kind, Kind::invalidEncodedWord);
  // The offset is that of the field's value, 6 bytes of "X: 1\r\n" plus 9 of "Subject: ", and not
  // that of the bad word inside it.
  EXPECT_EQ(defects[0].offset, 15u);
  // A missing field decodes to an empty text instead of throwing.
  EXPECT_EQ(message.getDecodedHeader("none", defects), "");
}

// Defects at the depth limit: read as mail, the part is kept uncut instead of throwing.
TEST(IMFMailMode, NestingPastTheLimitIsKeptUncut) {
  std::string body;
  // Part i is a multipart with boundary B(i+1), which the next round opens, giving 40 levels
  // inside each other. No level is closed, so mail mode reports other defects too.
  for (int i = 0; i < 40; ++i) {
    body += "--B" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=B" +
            std::to_string(i + 1) + "\n\n";
  }
  ExactText strictText(body);
  expectThrowText([&] { IMFMultipart(strictText.view(), "B0"); },
                  "Multipart parts nested deeper than 32 levels.");
  ExactText mailText(body);
  IMFMultipart multipart(mailText.view(), "B0", IMFReadMode::mail);
  int deepest = 0;
  size_t tooDeep = 0;
  // The walk starts at the outermost part and goes all the way down, since each level has one
  // part.
  for (const IMFEntity& part : multipart.getParts()[0].walk()) {
    deepest = std::max(deepest, part.getDepth());
    for (const IMFDefect& defect : part.getDefects()) {
      // Adds 1 for the wanted kind and 0 for the others, so the missing close delimiters do not
      // count.
      tooDeep += defect.kind == Kind::nestingTooDeep;
    }
  }
  EXPECT_EQ(deepest, IMFMultipart::kMaxDepth);
  // The part at the limit is left as one piece, so nothing below it is cut and the defect can
  // occur just once.
  EXPECT_EQ(tooDeep, 1u);
}

// RFC 2231 parameters and quoted strings, decoded; absence told apart from any value.
TEST(IMFParameterFind, DecodesContinuationsCharsetsAndQuotedValues) {
  struct Case {
    const char* label;
    const char* value;
    const char* name;
    // No value means the parameter is absent; this is not the same as an empty value or the word
    // "false".
    std::optional<std::string> expected;
    // False when the value is a window onto the field, true when it had to be unescaped, decoded
    // or joined from pieces.
    bool copy;
  };
  // Names match whatever their case. Numbered pieces are put in order first, so n*2=c, n*0=a,
  // n*1=b gives "abc", and joining stops at the first missing number: n*0=a with n*2=c gives "a".
  // A form with a star wins over the plain one. With an unknown charset the percent escapes are
  // still decoded, so "a%41" becomes "aA". A bare name without "=" counts as absent.
  const Case cases[] = {
      {"plain token", "attachment; filename=a.txt", "filename", "a.txt", false},
      {"quoted, no escape: a window", "attachment; filename=\"a b.txt\"", "FileName", "a b.txt",
       false},
      {"quoted with escapes", "x; name=\"say \\\"hi\\\" \\\\ ok\"", "name", "say \"hi\" \\ ok",
       true},
      {"absent", "attachment; size=3", "filename", std::nullopt, false},
      {"bare name is absent", "attachment; filename", "filename", std::nullopt, false},
      {"the value false", "x; filename=false", "filename", "false", false},
      {"charset and language", "attachment; filename*=UTF-8'en'caf%C3%A9%20menu.txt", "filename",
       "caf\xc3\xa9 menu.txt", true},
      {"iso-8859-1 charset", "attachment; filename*=iso-8859-1''na%EFve", "filename",
       "na\xc3\xafve", true},
      {"continuations", "multipart/mixed; boundary*0=abc; boundary*1=def", "boundary", "abcdef",
       true},
      {"continuations out of order", "x; n*2=c; n*0=a; n*1=b", "n", "abc", true},
      {"a gap ends the value", "x; n*0=a; n*2=c", "n", "a", true},
      {"encoded and quoted pieces mixed",
       "x; title*0*=us-ascii'en'This%20is%20even%20more%20; title*1*=%2A%2A%2Afun%2A%2A%2A%20; "
       "title*2=\"isn't it!\"",
       "title", "This is even more ***fun*** isn't it!", true},
      {"extended form wins over plain", "x; name=\"plain\"; name*=UTF-8''%C3%A9", "name",
       "\xc3\xa9", true},
      {"unknown charset keeps the bytes", "x; name*=x-no-such-set''a%41", "name", "aA", true},
      {"semicolon inside quotes", "x; a=\"1;2\"; b=3", "b", "3", false},
      {"blanks and folds around '='", "x;\r\n\tname = \"v\" ", "name", "v", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<IMFParameter> found = IMFParameter::find(ZString(c.value), ZString(c.name));
    // A fatal check, because the value is read below; it ends the whole test, so later cases do
    // not run.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    // Here both sides are absent, and there is no value to compare.
    if (!found) continue;
    EXPECT_EQ(found->str(), *c.expected);
    EXPECT_EQ(found->isCopy(), c.copy);
  }
  auto language = IMFParameter::find(ZString("x; t*=utf-8'de-CH'x"), ZString("t"));
  ASSERT_TRUE(language);
  // The language is the piece between the two apostrophes, kept in the case it was written in.
  EXPECT_EQ(language->getLanguage(), "de-CH");
}

// The boundary is read as any parameter is, in both modes: RFC 2231 pieces joined, a quoted one
// unescaped.
TEST(IMFEntityParameters, BoundaryIsDecodedInBothModes) {
  struct Case {
    const char* type;
    const char* delimiter;
  };
  // The second column is the boundary after decoding. The last case has both forms, and the one
  // with the star decides.
  const Case cases[] = {
      {"multipart/mixed; boundary*0=ab; boundary*1=\"cd\"", "abcd"},
      {"multipart/mixed; boundary*=us-ascii'en'a%20b", "a b"},
      {"multipart/mixed; boundary=\"q\\\"x\"", "q\"x"},
      {"multipart/mixed; boundary=plain; boundary*=other", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The body is cut with the decoded delimiter, so a boundary taken undecoded from the field
    // would match no line and yield no part.
    std::string mail = std::string("Content-Type: ") + c.type + "\r\n\r\n--" + c.delimiter +
                       "\r\n\r\none\r\n--" + c.delimiter + "--\r\n";
    for (IMFReadMode mode : {IMFReadMode::strict, IMFReadMode::mail}) {
      // A new text for each mode, since the first parse leaves its cursor at the end.
      ExactText text(mail);
      IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText, mode);
      ASSERT_TRUE(message.isMultipart());
      // Fatal, because the next line takes the first part.
      ASSERT_EQ(message.getParts().size(), 1u);
      EXPECT_EQ(message.getParts()[0].getContent().str(), "one");
      EXPECT_TRUE(message.hasCloseDelimiter());
    }
  }
}

TEST(IMFEntityParameters, OldLookupAnswersAsBeforeAndFilenameTriesBothFields) {
  ExactText text(
      "Content-Type: multipart/mixed; boundary*0=\"ab\"; boundary*1=cd\r\n\r\n"
      "--abcd\r\n"
      "Content-Type: application/pdf; name=\"=?UTF-8?Q?Pl=C3=A4ne.pdf?=\"\r\n\r\n%PDF\r\n"
      "--abcd\r\n"
      "Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC.txt; filename=\"euro.txt\"\r\n"
      "Content-Type: text/plain; name=other.txt\r\n\r\n1 EUR\r\n"
      "--abcd\r\n"
      "Content-Disposition: inline\r\n\r\nno name\r\n"
      "--abcd--\r\n");
  IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
  ASSERT_TRUE(message.isMultipart());
  ASSERT_EQ(message.getParts().size(), 3u);
  // This part has no Content-Disposition, so the name comes from Content-Type; there it is an
  // encoded word, which is decoded as well.
  EXPECT_EQ(message.getParts()[0].filename(), "Pl\xc3\xa4ne.pdf");
  // Three names compete: the filename with a star wins over the plain filename, and
  // Content-Disposition wins over the name in Content-Type.
  EXPECT_EQ(message.getParts()[1].filename(), "\xe2\x82\xac.txt");
  EXPECT_EQ(message.getParts()[2].filename(), std::nullopt);
  // The old lookup answers an absent parameter with the text "false", which cannot be told apart
  // from a parameter of that value.
  EXPECT_EQ(message.getParts()[2].getHeaderKeyPairValue("Content-Disposition", "filename").str(),
            "false");
  // The old lookup sees only the plain filename and passes over the form with a star, so its
  // answer differs from that of filename() for the same part.
  EXPECT_EQ(message.getParts()[1].getHeaderKeyPairValue("Content-Disposition", "filename").str(),
            "euro.txt");
  EXPECT_FALSE(message.getParts()[2].getParameter("Content-Disposition", "filename"));
  // A missing field is treated like a missing parameter: no value and no exception.
  EXPECT_FALSE(message.getParts()[2].getParameter("X-None", "filename"));
}

// The examples of RFC 2047 section 8, as header fields of one message.
TEST(IMFEncodedWords, ExamplesOfTheirRfcDecode) {
  ExactText text(
      "From: =?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>\r\n"
      "To: =?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>\r\n"
      "CC: =?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>\r\n"
      "Subject: =?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n"
      "    =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=\r\n"
      "Sender: Nathaniel Borenstein <nsb@thumper.bellcore.com>\r\n"
      "    (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)\r\n"
      "Reply-To: =?ISO-8859-1?Q?Olle_J=E4rnefors?= <ojarnef@admin.kth.se>,\r\n"
      "  =?ISO-8859-1?Q?Patrik_F=E4ltstr=F6m?= <paf@nada.kth.se>\r\n\r\n");
  IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
  // Serves two tables: in the first, field is a field name to look up; in the second it is the
  // value itself.
  struct Case {
    const char* field;
    std::string expected;
  };
  // Unfolding removes just the line end, so the four blanks before the comment in Sender stay. In
  // Subject the fold and its blanks lie between two encoded words and vanish, which joins the
  // halves of the sentence.
  const Case cases[] = {
      {"From", "Keith Moore <moore@cs.utk.edu>"},
      {"To", "Keld J\xc3\xb8rn Simonsen <keld@dkuug.dk>"},
      {"CC", "Andr\xc3\xa9 Pirard <PIRARD@vm1.ulg.ac.be>"},
      {"Subject", "If you can read this you understand the example."},
      {"Sender",
       "Nathaniel Borenstein <nsb@thumper.bellcore.com>    (\xd7\x9d\xd7\x95\xd7\x9c\xd7\xa9 "
       "\xd7\x9f\xd7\x91 \xd7\x99\xd7\x9c\xd7\x98\xd7\xa4\xd7\xa0)"},
      {"Reply-To",
       "Olle J\xc3\xa4rnefors <ojarnef@admin.kth.se>,  Patrik F\xc3\xa4ltstr\xc3\xb6m "
       "<paf@nada.kth.se>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(message.getDecodedHeader(c.field), c.expected);
  }
  // The table of section 8: which white space between words is dropped.
  const Case spacing[] = {
      {"(=?ISO-8859-1?Q?a?=)", "(a)"},
      {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
  };
  for (const Case& c : spacing) {
    SCOPED_TRACE(c.field);
    MString out;
    // The result is the number of words left as written; 0 means that each one was decoded.
    EXPECT_EQ(EncodedWords::decodeLenient(ZString(c.field), out), 0);
    EXPECT_EQ(out.str(), c.expected);
  }
}

// One bad word stays as written; the others around it are decoded.
TEST(IMFEncodedWords, LenientDecodingKeepsEachBadWordAsWritten) {
  struct Case {
    const char* value;
    // Either the decoded value or the text of the exception, as outcomeOf returns both the same
    // way.
    std::string strict;
    std::string lenient;
    // How many words decodeLenient leaves undecoded, which is also its return value.
    int left;
  };
  // Missing padding is forgiven, so that word decodes and counts 0, while a wrong character or
  // padding in the middle leaves the word alone. An unknown charset is no error even for strict
  // decoding: the word stays as written and the next one is decoded. A blank next to a word left
  // as written is kept.
  const Case cases[] = {
      {"=?UTF-8?Q?a=ZZ?= =?UTF-8?B?w6k=?=", "Invalid escape in an encoded word.",
       "=?UTF-8?Q?a=ZZ?= \xc3\xa9", 1},
      {"=?UTF-8?B?w6k?=", "Base64 text ends inside a group of four characters.", "\xc3\xa9", 0},
      {"=?UTF-8?B?w6$k?= x", "Invalid character in Base64 text.", "=?UTF-8?B?w6$k?= x", 1},
      {"=?X-NO-SUCH?Q?a?= =?UTF-8?Q?b?=", "=?X-NO-SUCH?Q?a?= b", "=?X-NO-SUCH?Q?a?= b", 1},
      {"=?UTF-8?B?QQ=A?=", "Base64 padding out of place.", "=?UTF-8?B?QQ=A?=", 1},
      // An unknown charset leaves the word as written before its text is looked at.
      {"=?X-NO-SUCH?B?!!?=", "=?X-NO-SUCH?B?!!?=", "=?X-NO-SUCH?B?!!?=", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The output string is local to the lambda, so nothing of a strict attempt that throws halfway
    // reaches the lenient one.
    EXPECT_EQ(outcomeOf([&] {
                MString out;
                EncodedWords::decode(ZString(c.value), out);
                return out.str();
              }),
              c.strict);
    MString out;
    EXPECT_EQ(EncodedWords::decodeLenient(ZString(c.value), out), c.left);
    EXPECT_EQ(out.str(), c.lenient);
  }
}

// Text parts in many charsets come out as UTF-8; an unknown one stays as written, reported.
TEST(IMFEntityText, ConvertsTextPartsFromTheirCharsetToUtf8) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::string utf8;
    std::vector<Kind> defects;
  };
  // Some literals are split, and one "d" is written as \x64, because a hex escape would take in a
  // following letter from a to f. The two failures differ: with an unknown charset the bytes pass
  // unchanged, whereas a byte invalid in a known charset becomes U+FFFD, the text around it is
  // still converted, and one defect is reported.
  const Case cases[] = {
      {"iso-8859-1",
       "na\xef"
       "ve caf\xe9",
       "na\xc3\xafve caf\xc3\xa9",
       {}},
      {"ISO-8859-2",
       "\xa3\xf3"
       "d\xbc \xbf\xf3\xb3w",
       "\xc5\x81\xc3\xb3\x64\xc5\xba \xc5\xbc\xc3\xb3\xc5\x82w",
       {}},
      {"koi8-r",
       "\xf0\xd2\xc9\xd7\xc5\xd4",
       "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
       {}},
      {"windows-1252",
       "\x80 \x96 \x93quotes\x94",
       "\xe2\x82\xac \xe2\x80\x93 \xe2\x80\x9cquotes\xe2\x80\x9d",
       {}},
      {"iso-2022-jp", "\x1b$BF|K\\8l\x1b(B", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", {}},
      {"euc-kr", "\xc7\xd1\xb1\xb9\xbe\xee", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", {}},
      {"utf-8", "caf\xc3\xa9", "caf\xc3\xa9", {}},
      {"x-no-such-set", "caf\xe9", "caf\xe9", {Kind::unknownCharset}},
      {"euc-kr",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b",
       {Kind::invalidCharsetBytes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    // The charset stands in quotes, so each case also goes through the reading of a quoted
    // parameter.
    ExactText text(std::string("Content-Type: text/plain; charset=\"") + c.charset + "\"\r\n\r\n" +
                   c.bytes);
    IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
    std::vector<IMFDefect> found;
    // Defects of the conversion go to the list passed in, since they are found on decoding and not
    // while the message is parsed.
    EXPECT_EQ(message.getDecodedText(found).str(), c.utf8);
    std::vector<Kind> kinds;
    for (const IMFDefect& defect : found) kinds.push_back(defect.kind);
    EXPECT_EQ(kinds, c.defects);
  }
}

TEST(IMFEntityText, DecodesTheTransferEncodingBeforeTheCharset) {
  ExactText text(
      "Content-Type: text/plain; charset=iso-8859-1\r\n"
      "Content-Transfer-Encoding: Quoted Printable\r\n\r\n"
      "na=EFve =3D ok=\r\n!");
  IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
  // "=EF" first becomes the byte EF and then the two UTF-8 bytes C3 AF. In the reverse order the
  // charset step would see only ASCII, and a raw EF would remain. The "=" at the line end joins
  // "ok" and "!".
  EXPECT_EQ(message.getDecodedText().str(), "na\xc3\xafve = ok!");
  EXPECT_EQ(message.getCharset(), "iso-8859-1");
}

// Read as mail, the transfer decoders take what real mail holds.
TEST(IMFEntityText, LenientTransferDecodingInMailMode) {
  struct Case {
    const char* encoding;
    std::string content;
    std::string decoded;
    std::vector<Kind> defects;
  };
  // Odd spellings such as "7-bit", "8bits" and "quoted printable" are understood without a defect.
  // A "=" that starts no escape stays in the text, and characters outside the Base64 alphabet are
  // skipped; either is reported once per content, even when, as in "QU*JD!", there are two.
  // Padding in the middle does not end Base64 text. Content in an unknown encoding is returned as
  // it is.
  const Case cases[] = {
      {"7-bit", "as is=", "as is=", {}},
      {"8bits", "caf\xc3\xa9", "caf\xc3\xa9", {}},
      {"quoted printable", "a=3Db", "a=b", {}},
      {"Quoted-Printable", "50% = half=\r\n", "50% = half", {Kind::invalidTransferEncoding}},
      {"base64", "QUJD\r\nRA==\r\n", "ABCD", {}},
      {"BASE64", "QU*JD!\r\nRA", "ABCD", {Kind::invalidTransferEncoding}},
      {"base64", "QUJDRA==QQ==", "ABCDA", {}},
      {"x-uuencode", "begin 644", "begin 644", {Kind::unknownTransferEncoding}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    std::string mail =
        std::string("Content-Transfer-Encoding: ") + c.encoding + "\r\n\r\n" + c.content;
    ExactText text(mail);
    IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
    std::vector<IMFDefect> found;
    EXPECT_EQ(message.getDecodedContent(found).str(), c.decoded);
    std::vector<Kind> kinds;
    for (const IMFDefect& defect : found) {
      kinds.push_back(defect.kind);
      // Measured against the whole mail and not just its content; an offset at the very end is
      // allowed.
      EXPECT_LE(defect.offset, mail.size());
    }
    EXPECT_EQ(kinds, c.defects);
  }
}

// message/rfc822 parts and the parts of a digest are messages with their own fields and parts;
// walk() visits everything depth first, each entity before its parts.
TEST(IMFEntityWalk, EncapsulatedMessagesAndDigestsInWalkOrder) {
  ExactText text(
      "Subject: outer\n"
      "Content-Type: multipart/mixed; boundary=outer\n\n"
      "--outer\n"
      "Content-Type: text/plain\n\n"
      "cover note\n"
      "--outer\n"
      "Content-Type: message/rfc822\n\n"
      "Subject: forwarded\n"
      "Content-Type: multipart/alternative; boundary=alt\n\n"
      "--alt\n\nplain\n--alt\nContent-Type: text/html\n\n<p>html</p>\n--alt--\n"
      "--outer\n"
      "Content-Type: multipart/digest; boundary=dig\n\n"
      "--dig\n\nSubject: first\n\none\n"
      "--dig\nContent-Type: text/plain\n\nnot a message\n"
      "--dig--\n"
      "--outer--\n");
  IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
  // Container lines take their content from the tree itself, so the comparison checks order,
  // depth, type and field count there, and the exact text of the leaves. The first digest part has
  // no fields of its own: the Subject belongs to the message inside, one level down. The second
  // names its type and so is no message.
  EXPECT_EQ(treeOf(message), "0 multipart/mixed 2 [" + message.getContent().str() +
                                 "]\n"
                                 "1 text/plain 1 [cover note]\n"
                                 "1 message/rfc822 1 [" +
                                 message.getParts()[1].getContent().str() +
                                 "]\n"
                                 "2 multipart/alternative 2 [" +
                                 message.getParts()[1].getParts()[0].getContent().str() +
                                 "]\n"
                                 "3 text/plain 0 [plain]\n"
                                 "3 text/html 1 [<p>html</p>]\n"
                                 "1 multipart/digest 1 [" +
                                 message.getParts()[2].getContent().str() +
                                 "]\n"
                                 "2 message/rfc822 0 [Subject: first\n\none]\n"
                                 "3 text/plain 1 [one]\n"
                                 "2 text/plain 1 [not a message]\n");
  const IMFEntity& forwarded = message.getParts()[1];
  // Fatal, because getMessage() is dereferenced below.
  ASSERT_TRUE(forwarded.isMessage());
  EXPECT_FALSE(forwarded.isMultipart());
  EXPECT_EQ(forwarded.getMessage()->getDecodedHeader("subject"), "forwarded");
  // The enclosed message has parts of its own, the two alternatives.
  EXPECT_EQ(forwarded.getMessage()->getParts().size(), 2u);
  // A walk from a part stays inside it.
  size_t inside = 0;
  for (const IMFEntity& entity : forwarded.walk()) {
    // Depth still counts from the outermost message, so a walk that begins at this part starts at
    // 1 and not at 0.
    EXPECT_GE(entity.getDepth(), 1);
    ++inside;
  }
  // The part itself, the message it holds, and that message's two alternatives.
  EXPECT_EQ(inside, 4u);
  // Read strictly, message/rfc822 parts stay single parts.
  text.view().reset();
  IMFMessage strict(text.view(), IMFMessage::BodyEnd::endOfText, IMFReadMode::strict);
  EXPECT_FALSE(strict.getParts()[1].isMessage());
  // The content is still there, but it is not opened as a message, so there is nothing below the
  // part.
  EXPECT_TRUE(strict.getParts()[1].getParts().empty());
}

// The parts of a moved multipart and message still walk: their parent is the new owner's.
TEST(IMFEntityWalk, MovedOwnersKeepTheirTrees) {
  const std::string body =
      "--o\nContent-Type: multipart/mixed; boundary=i\n\n--i\n\na\n--i\n\nb\n"
      "--i--\n--o\n\nc\n--o--\n";
  ExactText text(body);
  // Kept in an optional so that the source can be destroyed at a chosen moment, before the moved
  // object is used.
  std::optional<IMFMultipart> source(std::in_place, text.view(), "o", IMFReadMode::mail);
  IMFMultipart moved(std::move(*source));
  // From here on a part that still pointed at its old owner would lead the walk into an object
  // that no longer exists.
  source.reset();
  std::string contents;
  for (const IMFEntity& part : moved.getParts()) {
    for (const IMFEntity& entity : part.walk()) {
      // Multiparts are left out, as their content repeats that of their parts; what remains is
      // "a", "b" and "c".
      if (!entity.isMultipart()) contents += entity.getContent().str();
    }
  }
  EXPECT_EQ(contents, "abc");
  std::optional<IMFMultipart> other(std::in_place, text.view(), "o");
  // Move assignment is a separate path from move construction, and here the target already owns
  // parts that have to be replaced.
  moved = std::move(*other);
  other.reset();
  size_t walked = 0;
  for (const IMFEntity& part : moved.getParts()) {
    // begin() and end() come from different temporary walks, so an iterator must not depend on the
    // walk object that made it.
    for (auto it = part.walk().begin(); it != part.walk().end(); ++it) ++walked;
  }
  // The inner multipart with its parts "a" and "b" makes 3, and "c" makes 4.
  EXPECT_EQ(walked, 4u);
  ExactText mail("Content-Type: multipart/mixed; boundary=o\n\n" + body);
  std::optional<IMFMessage> message(std::in_place, mail.view(), IMFMessage::BodyEnd::endOfText);
  IMFMessage kept(std::move(*message));
  // The source message is gone before the tree is read, so the parts must have been tied to the
  // new owner.
  message.reset();
  EXPECT_EQ(treeOf(kept), "0 multipart/mixed 1 [" + body + "]\n1 multipart/mixed 1 [" +
                              kept.getParts()[0].getContent().str() +
                              "]\n2 text/plain 0 [a]\n2 text/plain 0 [b]\n1 text/plain 0 [c]\n");
  // Taken before the next move, as kept is not to be read once it has been moved from.
  const std::string tree = treeOf(kept);
  std::optional<IMFMessage> last(std::in_place, std::move(kept));
  IMFMessage assigned;
  // Assigning to a message that has read nothing must bring the parts over and tie them to it.
  assigned = std::move(*last);
  last.reset();
  EXPECT_EQ(treeOf(assigned), tree);
  EXPECT_EQ(assigned.getDefects().size(), 0u);
}

TEST(IMFEntityWalk, MediaTypeDefaultsAndCase) {
  struct Case {
    const char* fields;
    const char* type;
    const char* charset;
  };
  // Type and charset are returned in lower case. Without a type the entity is text/plain in
  // us-ascii, but other types get no default charset, hence the empty one for image/png. In
  // "text/plain/x" the surplus piece is ignored.
  const Case cases[] = {
      {"", "text/plain", "us-ascii"},
      {"Content-Type: Text/HTML; Charset=UTF-8\r\n", "text/html", "utf-8"},
      {"Content-Type:  image/PNG \r\n", "image/png", ""},
      {"Content-Type: text/plain/x\r\n", "text/plain", "us-ascii"},
      {"Content-Type: application/octet-stream; charset=\"Latin1\"\r\n", "application/octet-stream",
       "latin1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // With no fields the text starts with the empty line, so the header block is empty and "x" is
    // the content.
    ExactText text(std::string(c.fields) + "\r\nx");
    IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
    EXPECT_EQ(message.getMediaType(), c.type);
    EXPECT_EQ(message.getCharset(), c.charset);
  }
}

// mbox files: messages are windows between "From " lines; quoted lines come back on request.
TEST(IMFMboxSplit, SplitsIntoMessagesAndUnquotesBothFormats) {
  // The two messages differ in their line ends, so the separator has to be recognised with LF and
  // with CR LF in one file.
  const std::string file =
      "From a@example.org Tue Dec 15 10:00:00 2026\n"
      "Subject: one\n\n"
      ">From here on\n"
      ">>From there\n\n"
      "From b@example.org Tue Dec 15 11:00:00 2026\r\n"
      "Subject: two\r\n\r\nlast\r\n";
  ExactText text(file);
  IMFMbox mbox(text.view());
  std::vector<std::string> messages;
  std::vector<std::string> fromLines;
  // next() sets the window and returns false once no message is left, so the body does not run for
  // the last, failing call.
  for (ZString message; mbox.next(message);) {
    messages.push_back(message.str());
    // Read inside the loop, because it tells the separator line of the message just returned and
    // changes with the next call.
    fromLines.push_back(mbox.getFromLine().str());
    EXPECT_GE(message.getData(), text.view().getData());
  }
  // The empty line before the next separator is not part of the first message, which ends after
  // ">>From there\n". Quoting marks are still in place, as splitting gives windows and does not
  // alter the text.
  EXPECT_EQ(messages, (std::vector<std::string>{"Subject: one\n\n>From here on\n>>From there\n",
                                                "Subject: two\r\n\r\nlast\r\n"}));
  // The separator is given without its line end, in either form.
  EXPECT_EQ(fromLines, (std::vector<std::string>{"From a@example.org Tue Dec 15 10:00:00 2026",
                                                 "From b@example.org Tue Dec 15 11:00:00 2026"}));
  // This format takes one ">" from each quoted line, so ">>From there" becomes ">From there".
  EXPECT_EQ(IMFMbox::unquoted(ZString(messages[0]), IMFMbox::Format::mboxrd).str(),
            "Subject: one\n\nFrom here on\n>From there\n");
  // This format undoes only a single mark, so a line with two is left as it is.
  EXPECT_EQ(IMFMbox::unquoted(ZString(messages[0]), IMFMbox::Format::mboxo).str(),
            "Subject: one\n\nFrom here on\n>>From there\n");
  struct Case {
    const char* label;
    std::string file;
    size_t count;
  };
  // Each line starting with "From " opens a message, even with no empty line before it: "From x",
  // "From me" and "From y" make 3. Text before the first such line belongs to no message, and a
  // separator without a line end still counts as one.
  const Case cases[] = {
      {"empty file", "", 0},
      {"no separator", "Subject: x\n\nbody\n", 0},
      {"text before the first separator", "junk\nFrom x\n\nbody\n", 1},
      {"a body line beginning with From", "From x\n\nFrom me\nFrom y\n\nb\n", 3},
      {"separator without a line end", "From x", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExactText bytes(c.file);
    IMFMbox split(bytes.view());
    // Only the number of messages matters here, so that messages with nothing in them count as
    // well.
    size_t count = 0;
    for (ZString message; split.next(message);) ++count;
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
}  // namespace ostrel
