/*
 * Checks how IMFMultipart cuts a whole body at its delimiter lines and how the parts are read as
 * header fields, content and nested parts. The cutting tests turn a body into a Cut of plain
 * strings and compare it with a table; the part tests read fields, parameters, decoded content and
 * depth through IMFPart. Two tests run at the instruction level given as test parameter and
 * compare the search with memmem and the cut with that of the plain level. The ExactText behind a
 * body must outlive the reading of its parts, which are windows onto that text.
 */
#include "IMFMultipart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "IMFPlainText.h"
#include "detail/imf/find.h"
#include "support/ExactText.h"
#include "support/Exceptions.h"
#include "support/Levels.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// A multipart body as a test sees it: preamble, the whole text of each part, epilogue and
// whether the close delimiter was found.
struct Cut {
  std::string preamble;
  std::vector<std::string> parts;
  std::string epilogue;
  bool closed;
  bool operator==(const Cut&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cut& c) {
  os << "{preamble " << testing::PrintToString(c.preamble) << ", parts";
  for (const std::string& part : c.parts) os << ' ' << testing::PrintToString(part);
  return os << ", epilogue " << testing::PrintToString(c.epilogue) << ", "
            << (c.closed ? "closed" : "not closed") << "}";
}

// Copies the cut into strings, so the result stays usable after the body is gone. On the way it
// checks that getSectionAt and getParts agree on the text of each part and that the cursor of a
// section stands at its start.
Cut cutOf(const IMFMultipart& body) {
  Cut cut{body.getPreamble().str(), {}, body.getEpilogue().str(), body.hasCloseDelimiter()};
  for (int i = 0; i < body.getCount(); ++i) {
    ZString section = body.getSectionAt(i);
    EXPECT_EQ(section.getCursor(), section.getData()) << "section " << i;
    EXPECT_EQ(section.str(), body.getParts()[static_cast<size_t>(i)].getText().str());
    cut.parts.push_back(section.str());
  }
  return cut;
}

struct CutCase {
  const char* label;
  std::string body;
  Cut expected;
};

// Cuts each body at the boundary "XYZ". Whatever the cut, toString() must give back the input byte
// for byte.
void expectCuts(const CutCase* begin, const CutCase* end) {
  for (const CutCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->label);
    ExactText text(c->body);
    IMFMultipart body(text.view(), "XYZ");
    EXPECT_EQ(cutOf(body), c->expected);
    EXPECT_EQ(body.toString(), c->body);
  }
}

TEST(IMFMultipart, CutsIntoPreamblePartsAndEpilogueAtDelimiterLines) {
  // The line end before a delimiter belongs to the delimiter: "a\r\nb\r\n\r\n--XYZ" leaves the
  // preamble "a\r\nb\r\n". With no delimiter after it the line end stays, so an unclosed last part
  // ends in "two\r\n". Two delimiters can share one line end, which gives an empty part between
  // them. After the boundary there may be blanks and tabs, or "--" and then those; with other text
  // behind it the line is ordinary content.
  const CutCase cases[] = {
      {"first delimiter starts the body",
       "--XYZ\r\nA: 1\r\n\r\none\r\n--XYZ\r\nB: 2\r\n\r\ntwo\r\n--XYZ--\r\n",
       {"", {"A: 1\r\n\r\none", "B: 2\r\n\r\ntwo"}, "", true}},
      {"line end before the first delimiter",
       "\r\n--XYZ\r\n\r\none\r\n--XYZ--",
       {"", {"\r\none"}, "", true}},
      {"preamble and epilogue",
       "This is a preamble.\r\n--XYZ\r\n\r\none\r\n--XYZ--\r\nbye\r\n",
       {"This is a preamble.", {"\r\none"}, "bye\r\n", true}},
      {"preamble of several lines",
       "a\r\nb\r\n\r\n--XYZ\r\n\r\none\r\n--XYZ--",
       {"a\r\nb\r\n", {"\r\none"}, "", true}},
      {"transport padding after delimiters",
       "--XYZ \t\r\n\r\none\r\n--XYZ-- \r\nafter",
       {"", {"\r\none"}, "after", true}},
      {"lines that only start like a delimiter",
       "--XYZ\r\n\r\na\r\n--XYZ-x\r\n--XYZabc\r\n--XYZ--x\r\n--XYZ -\r\n-XYZ\r\n--XYZ--",
       {"", {"\r\na\r\n--XYZ-x\r\n--XYZabc\r\n--XYZ--x\r\n--XYZ -\r\n-XYZ"}, "", true}},
      {"boundary inside a line", "--XYZ\r\n\r\nx--XYZ\r\n--XYZ--", {"", {"\r\nx--XYZ"}, "", true}},
      {"boundary of another case",
       "--xyz\r\n\r\none\r\n--xyz--",
       {"--xyz\r\n\r\none\r\n--xyz--", {}, "", false}},
      {"missing close delimiter",
       "--XYZ\r\n\r\none\r\n--XYZ\r\n\r\ntwo\r\n",
       {"", {"\r\none", "\r\ntwo\r\n"}, "", false}},
      {"delimiter line at the very end",
       "--XYZ\r\n\r\none\r\n--XYZ",
       {"", {"\r\none", ""}, "", false}},
      {"close delimiter without line end",
       "--XYZ\r\n\r\none\r\n--XYZ--",
       {"", {"\r\none"}, "", true}},
      {"empty parts", "--XYZ\r\n--XYZ\r\n\r\n--XYZ--", {"", {"", ""}, "", true}},
      {"zero parts", "--XYZ--\r\nepilogue", {"", {}, "epilogue", true}},
      {"no delimiter at all", "just text\r\n", {"just text\r\n", {}, "", false}},
      {"empty body", "", {"", {}, "", false}},
      {"bare CR is no line end", "a\r--XYZ\r\nb", {"a\r--XYZ\r\nb", {}, "", false}},
      {"CR before the line end stays with the delimiter",
       "--XYZ\r\n\r\na\r\r\n--XYZ--",
       {"", {"\r\na\r"}, "", true}},
      {"text after the close delimiter is epilogue",
       "--XYZ--\r\n--XYZ\r\n\r\nlate",
       {"", {}, "--XYZ\r\n\r\nlate", true}},
  };
  expectCuts(std::begin(cases), std::end(cases));
}

// Stored mail ends its lines in LF alone: every line end of a delimiter may be a bare LF.
TEST(IMFMultipart, BareLfLineEndsCutAsCrLfOnesDo) {
  const CutCase cases[] = {
      {"LF only",
       "--XYZ\nA: 1\n\none\n--XYZ\nB: 2\n\ntwo\n--XYZ--\n",
       {"", {"A: 1\n\none", "B: 2\n\ntwo"}, "", true}},
      {"mixed",
       "pre\n--XYZ\r\n\nx\r\n--XYZ \n\ny\n--XYZ--\r\nepi",
       {"pre", {"\nx", "\ny"}, "epi", true}},
      {"LF-only missing close", "--XYZ\n\none\n", {"", {"\none\n"}, "", false}},
  };
  expectCuts(std::begin(cases), std::end(cases));
}

TEST(IMFMultipart, CutsEveryPartWithoutLimit) {
  // Zero gives "preamble\r\n--B--\r\n", a closed body with a preamble and no parts.
  for (int count : {0, 1, 300}) {
    SCOPED_TRACE(count);
    std::string text = "preamble";
    for (int i = 0; i < count; ++i)
      text += "\r\n--B\r\nN: " + std::to_string(i) + "\r\n\r\np" + std::to_string(i);
    text += "\r\n--B--\r\n";
    ExactText body(text);
    IMFMultipart multipart(body.view(), "B");
    ASSERT_EQ(multipart.getCount(), count);
    EXPECT_TRUE(multipart.hasCloseDelimiter());
    EXPECT_EQ(multipart.getPreamble().str(), "preamble");
    for (int i = 0; i < count; ++i) {
      const IMFPart& part = multipart.getPartAt(i);
      EXPECT_EQ(part.getContent().str(), "p" + std::to_string(i));
      EXPECT_EQ(part.getHeader("n", false).str(), std::to_string(i));
    }
  }
}

TEST(IMFMultipart, CutsFromTheCursorAndLeavesTheBodyTextAsItWas) {
  ExactText text("skip\r\n--XYZ\r\n\r\npart");
  ZString& in = text.view();
  // The text holds no ";", so the list gets one item, the whole text. List and cursor are state of
  // the caller's string, which the cut below must leave as it is.
  in.split(std::string(";"));
  in.incrementCursor(6);  // on the first "--XYZ"
  IMFMultipart body(in, "XYZ");
  // "skip" lies before the cursor and does not become the preamble, while toString() still begins
  // at the start of the text.
  EXPECT_EQ(cutOf(body), (Cut{"", {"\r\npart"}, "", false}));
  EXPECT_EQ(body.toString(), "skip\r\n--XYZ\r\n\r\npart");
  EXPECT_EQ(in.getCursor(), text.begin() + 6);
  ASSERT_EQ(in.getList().size(), 1u);
  EXPECT_EQ(in.getList()[0].str(), "skip\r\n--XYZ\r\n\r\npart");
}

// A part is a header block (the message rules: folds, bare LF, names in any case) and content.
TEST(IMFMultipartParts, ReadEachPartAsHeaderFieldsAndContent) {
  struct Case {
    const char* label;
    std::string part;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string content;
  };
  // A fold stays in the value as it was written, line end and tab included. Without an empty line
  // the whole part is header fields and the content is empty.
  const Case cases[] = {
      {"fields and content",
       "A: 1\r\nB: two\r\n\r\nline 1\r\nline 2",
       {{"A", "1"}, {"B", "two"}},
       "line 1\r\nline 2"},
      {"no fields", "\r\ncontent", {}, "content"},
      {"no empty line: all fields", "A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}, ""},
      {"bare LF", "A: 1\n\ncontent\n", {{"A", "1"}}, "content\n"},
      {"folded field", "A: 1;\r\n\tb=2\r\n\r\nx", {{"A", "1;\r\n\tb=2"}}, "x"},
      {"empty part", "", {}, ""},
      {"empty content", "A: 1\r\n\r\n", {{"A", "1"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The CR LF added after the part belongs to the closing delimiter, so getText() gives back
    // exactly c.part, even when that is empty.
    ExactText text("--XYZ\r\n" + c.part + "\r\n--XYZ--");
    IMFMultipart body(text.view(), "XYZ");
    ASSERT_EQ(body.getCount(), 1);
    const IMFPart& part = body.getPartAt(0);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const IMFHeader& header : part.getHeaders()) {
      fields.emplace_back(header.getKey().str(), header.getValue().str());
    }
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(part.getContent().str(), c.content);
    EXPECT_EQ(part.getText().str(), c.part);
    EXPECT_EQ(part.getDepth(), 1);
    EXPECT_FALSE(part.isMultipart());
    EXPECT_TRUE(part.getParts().empty());
  }
}

TEST(IMFMultipartParts, LooksUpFieldsAndParametersInAnyCase) {
  ExactText text(
      "--XYZ\r\nContent-Disposition: form-data; Name=\"file\"; filename=notes.txt\r\n"
      "content-type: text/plain; charset=utf-8\r\n\r\nday 1\r\n--XYZ--");
  IMFMultipart body(text.view(), "XYZ");
  const IMFPart& part = body.getPartAt(0);
  // Read this way the value comes without its parameter: "; charset=utf-8" is not in it.
  EXPECT_EQ(part.getHeader("Content-Type", true).str(), "text/plain");
  EXPECT_EQ(part.getHeaderKeyPairValue("content-disposition", "name").str(), "file");
  EXPECT_EQ(part.getHeaderKeyPairValue("Content-Disposition", "FILENAME").str(), "notes.txt");
  // Absence shows in two ways: a missing parameter gives the text "false", a missing field gives
  // an empty string.
  EXPECT_EQ(part.getHeaderKeyPairValue("Content-Disposition", "size").str(), "false");
  EXPECT_EQ(part.getHeader("X-Missing", false).getLength(), 0u);
  // Windows onto the caller's text, as every other lookup.
  EXPECT_GE(part.getContent().getData(), text.begin());
  EXPECT_LE(part.getContent().getData() + part.getContent().getLength(), text.end());
}

TEST(IMFMultipartParts, PartThatCannotBeParsedThrows) {
  struct Case {
    const char* label;
    std::string part;
    std::string error;
  };
  const Case cases[] = {
      {"blank before the colon", "A : 1\r\n\r\nx", "Invalid character in expected header token."},
      {"continuation first", " A: 1\r\n\r\nx",
       "Header continuation line without a field before it."},
      {"bare CR in a field", "A: 1\rB: 2\r\n\r\nx", "CR not followed by LF in a header field."},
      {"control byte", std::string("A: \x01\r\n\r\nx"), "Control byte in a header field value."},
      {"multipart without boundary", "Content-Type: multipart/mixed\r\n\r\nx",
       "Multipart content type without a boundary parameter."},
      {"multipart with an empty boundary", "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\nx",
       "Multipart content type without a boundary parameter."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A valid part stands before the broken one. The constructor throws for the later part too, so
    // there is no body object from which the first could be read.
    ExactText text("--XYZ\r\n\r\nfine\r\n--XYZ\r\n" + c.part + "\r\n--XYZ--");
    EXPECT_EQ(exceptionTextOf([&] { IMFMultipart body(text.view(), "XYZ"); }), c.error);
  }
}

// mixed > alternative > related, as a mail with an HTML body and an inline image is built.
const std::string kNestedMail =
    "preamble\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "plain text\r\n"
    "--inner\r\n"
    "Content-Type: Multipart/Related; type=\"text/html\";\r\n boundary=deepest\r\n"
    "\r\n"
    "deep preamble\r\n"
    "--deepest\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>html</p>\r\n"
    "--deepest\r\n"
    "Content-Type: image/png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "iVBO\r\nRw==\r\n"
    "--deepest--\r\n"
    "deep epilogue\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf\r\n"
    "\r\n"
    "%PDF\r\n"
    "--outer--\r\n";

// Depth counts from 1 at the parts of the outer body, so the parts of "inner" have 2 and those of
// "deepest" have 3. To cut the third level, the type "Multipart/Related" must match in any case
// and its unquoted boundary must be found on a folded line.
TEST(IMFMultipartParts, NestedMultipartsAreCutAtTheirOwnBoundaries) {
  ExactText text(kNestedMail);
  IMFMultipart body(text.view(), "outer");
  ASSERT_EQ(body.getCount(), 2);
  EXPECT_EQ(body.getPreamble().str(), "preamble");
  const IMFPart& alternative = body.getPartAt(0);
  ASSERT_TRUE(alternative.isMultipart());
  EXPECT_TRUE(alternative.hasCloseDelimiter());
  EXPECT_EQ(alternative.getPreamble().str(), "");
  ASSERT_EQ(alternative.getParts().size(), 2u);
  EXPECT_EQ(alternative.getParts()[0].getContent().str(), "plain text");
  EXPECT_EQ(alternative.getParts()[0].getDepth(), 2);
  const IMFPart& related = alternative.getParts()[1];
  ASSERT_TRUE(related.isMultipart());
  EXPECT_EQ(related.getPreamble().str(), "deep preamble");
  EXPECT_EQ(related.getEpilogue().str(), "deep epilogue");
  ASSERT_EQ(related.getParts().size(), 2u);
  EXPECT_EQ(related.getParts()[0].getContent().str(), "<p>html</p>");
  EXPECT_EQ(related.getParts()[1].getDepth(), 3);
  // A line end splits the base64 text: "iVBO" gives 0x89 'P' 'N' and "Rw==" gives 'G', four bytes
  // together.
  EXPECT_EQ(related.getParts()[1].getDecodedContent().str(), std::string("\x89PNG", 4));
  EXPECT_FALSE(body.getPartAt(1).isMultipart());
  EXPECT_EQ(body.getPartAt(1).getContent().str(), "%PDF");
}

// `levels` multipart/mixed bodies inside each other, the innermost holding one text part.
std::string nestedBody(int levels) {
  // Starts with the innermost body; each turn of the loop wraps it in the next outer one, out to
  // the boundary "b0". nestedBody(2) is b0 around b1 around b2, and its leaf has depth 3, in
  // general levels + 1.
  std::string text =
      "--b" + std::to_string(levels) + "\r\n\r\nleaf\r\n--b" + std::to_string(levels) + "--";
  for (int level = levels - 1; level >= 0; --level) {
    std::string b = "b" + std::to_string(level);
    // One boundary can be the start of another: within the body cut at "b1", the line "--b10" must
    // count as text and not as a delimiter.
    text = "--" + b + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(level + 1) +
           "\r\n\r\n" + text + "\r\n--" + b + "--";
  }
  return text;
}

TEST(IMFMultipartParts, NestingIsCutToTheDepthCapAndThrowsBeyondIt) {
  {
    // A leaf at depth kMaxDepth is still allowed, and kMaxDepth - 1 levels put it exactly there.
    // The one level more at the end of this test makes the constructor throw.
    ExactText text(nestedBody(IMFMultipart::kMaxDepth - 1));
    std::string error = exceptionTextOf([&] { IMFMultipart(text.view(), "b0"); });
    ASSERT_EQ(error, "no exception");
    IMFMultipart body(text.view(), "b0");
    // Walks down the chain of single parts. The pointer leads into `body`, which has to stay alive
    // meanwhile.
    const IMFPart* part = &body.getPartAt(0);
    while (part->isMultipart()) {
      ASSERT_EQ(part->getParts().size(), 1u);
      part = &part->getParts()[0];
    }
    EXPECT_EQ(part->getDepth(), IMFMultipart::kMaxDepth);
    EXPECT_EQ(part->getContent().str(), "leaf");
  }
  ExactText text(nestedBody(IMFMultipart::kMaxDepth));
  EXPECT_EQ(exceptionTextOf([&] { IMFMultipart body(text.view(), "b0"); }),
            "Multipart parts nested deeper than 32 levels.");
}

TEST(IMFMultipartParts, CopiesAndMovesKeepTheirPartsWalkable) {
  ExactText text(kNestedMail);
  // Kept on the heap so that it can be destroyed before the others are read: a copy that still
  // pointed into the parts of the original would then lead to freed memory.
  auto original = std::make_unique<IMFMultipart>(text.view(), "outer");
  IMFMultipart copy(*original);
  IMFMultipart assigned;
  assigned = *original;
  // The move comes after both copies, which need the parts of the original still in place.
  IMFMultipart moved(std::move(*original));
  original.reset();
  for (const IMFMultipart* body : {&copy, &assigned, &moved}) {
    const IMFPart& related = body->getPartAt(0).getParts()[1];
    EXPECT_EQ(related.getParts()[0].getHeader("content-type", true).str(), "text/html");
  }
}

TEST(IMFMultipartParts, ContentIsDecodedByItsTransferEncoding) {
  struct Case {
    const char* encoding;
    std::string content;
    std::string decoded;
  };
  // Encoding names match in any case and with blanks around them. "QUJD" gives "ABC" and "RA=="
  // gives "D", with the line ends skipped. In quoted-printable "=C3=A9" stands for two bytes, and
  // "=" at the end of a line joins it to the next. The last two rows expect the text of an
  // exception.
  const Case cases[] = {
      {"", "as is=41", "as is=41"},
      {"Content-Transfer-Encoding: 7bit\r\n", "a=41", "a=41"},
      {"Content-Transfer-Encoding: 8BIT\r\n", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"Content-Transfer-Encoding: binary\r\n", std::string("\0\x01", 2), std::string("\0\x01", 2)},
      {"Content-Transfer-Encoding: Base64\r\n", "QUJD\r\nRA==\r\n", "ABCD"},
      {"Content-Transfer-Encoding:  quoted-printable \r\n", "caf=C3=A9 =\r\nau lait",
       "caf\xc3\xa9 au lait"},
      {"Content-Transfer-Encoding: x-uuencode\r\n", "begin", "Unknown Content-Transfer-Encoding."},
      {"Content-Transfer-Encoding: base64\r\n", "QUJ",
       "Base64 text ends inside a group of four characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    ExactText text("--XYZ\r\n" + std::string(c.encoding) + "\r\n" + c.content + "\r\n--XYZ--");
    // The body is built outside the checked call, so an unknown encoding or incomplete base64 must
    // not throw before the content is decoded.
    IMFMultipart body(text.view(), "XYZ");
    EXPECT_EQ(outcomeOf([&] { return body.getPartAt(0).getDecodedContent().str(); }), c.decoded);
  }
}

TEST(IMFMultipart, EmptyBodyObjectHasNoParts) {
  IMFMultipart body;
  EXPECT_EQ(body.getCount(), 0);
  EXPECT_TRUE(body.getParts().empty());
  EXPECT_EQ(body.toString(), "");
  EXPECT_FALSE(body.hasCloseDelimiter());
}

TEST(IMFMultipart, IndexOutsideThePartListThrows) {
  ExactText text("--XYZ\r\n\r\na\r\n--XYZ\r\n\r\nb");
  IMFMultipart body(text.view(), "XYZ");
  IMFMultipart empty;
  struct Case {
    const IMFMultipart* body;
    int index;
  };
  // Two parts make 0 and 1 the valid indexes, so 2 is the first past the end. The empty body has
  // no valid index, not even 0.
  const Case cases[] = {{&body, -1}, {&body, 2}, {&body, 1000}, {&empty, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(exceptionTextOf([&] { c.body->getSectionAt(c.index); }),
              "Section index out of range on getSectionAt.");
    EXPECT_EQ(exceptionTextOf([&] { c.body->getPartAt(c.index); }),
              "Part index out of range on getPartAt.");
  }
  EXPECT_EQ(body.getPartAt(1).getContent().str(), "b");
}

// The delimiter search of each instruction level finds what memmem finds: needles of several
// lengths planted at every offset of texts longer than two of the widest steps, near misses
// (first and last byte right, a middle byte wrong) beside them, and texts cut at every length.
class DelimiterSearchAtEveryLevel : public AtEveryLevel {};

TEST_P(DelimiterSearchAtEveryLevel, FindsWhatMemmemFinds) {
  std::mt19937 random(11);
  for (const std::string& needle :
       {std::string("\n--"), std::string("\n--B"), "\n--" + std::string(37, 'x') + "Z"}) {
    for (size_t at = 0; at < 140; ++at) {
      std::string text(150 + needle.size(), '\0');
      // The filler shares bytes with the needles, so "\n--" can turn up by chance before `at`.
      // That is why memmem gives the expected place and not `at` itself.
      for (char& c : text) c = "\n-xZab"[random() % 6];
      std::string miss = needle;
      // Index 2 is the last byte of the three-byte needle, so that needle is left whole. It
      // becomes a second true hit behind the first, and the search must return the earlier one.
      if (miss.size() > 3) miss[2] = '+';
      if (at + 5 + 2 * miss.size() < text.size())
        text.replace(at + 5 + miss.size(), miss.size(), miss);
      text.replace(at, needle.size(), needle);
      // Cuts grow by one byte until just past the needle, then by 17. With "\n--B" at 10, a cut of
      // 13 leaves it incomplete and 14 is the first to hold it. The bytes behind the cut are still
      // in the string, so a search that looked past its end would report a hit where memmem
      // reports none.
      for (size_t cut = 0; cut <= text.size(); cut += cut < at + needle.size() + 3 ? 1 : 17) {
        const char* begin = text.data();
        const char* found =
            detail::imf::findNeedle(begin, begin + cut, needle.data(), needle.size(), GetParam());
        const void* expected =
            cut < needle.size() ? nullptr : memmem(begin, cut, needle.data(), needle.size());
        ASSERT_EQ(static_cast<const void*>(found), expected)
            << "needle " << needle.size() << " at " << at << " cut " << cut;
      }
    }
  }
}

TEST_P(DelimiterSearchAtEveryLevel, CutsAFormAsThePlainLevelDoes) {
  std::string body;
  std::mt19937 random(5);
  for (int part = 0; part < 40; ++part) {
    body += "--B7\r\nN: " + std::to_string(part) + "\r\n\r\n";
    // The filler uses the characters of the delimiter itself, so a whole delimiter line could
    // arise by chance; the count of 40 at the end shows that none did.
    for (size_t i = random() % 200; i > 0; --i) body += "\n-B7\r"[random() % 5];
    body += "\r\n";
  }
  body += "--B7--\r\n";
  ExactText text(body);
  // Cut before the block below switches to the plain level. The expected Cut holds copied strings,
  // so it outlives both that block and the temporary body in it.
  IMFMultipart atLevel(text.view(), "B7");
  Cut expected;
  {
    detail::simd::ScopedLevel plain(Level::plain);
    expected = cutOf(IMFMultipart(text.view(), "B7"));
  }
  EXPECT_EQ(cutOf(atLevel), expected);
  EXPECT_EQ(atLevel.getCount(), 40);
}

OSTREL_AT_EVERY_LEVEL(DelimiterSearchAtEveryLevel);

TEST(IMFBodies, PlainAndGeneralBodiesAreCopiesOfTheirWindow) {
  ExactText text("xxhello");
  text.view().incrementCursor(2);
  // Both bodies take over the text together with its cursor: getData() is still the start of the
  // text, "xx" included, while unparsed() gives what follows the cursor.
  std::unique_ptr<IMFBody> bodies[] = {std::make_unique<IMFBody>(text.view()),
                                       std::make_unique<IMFPlainText>(text.view())};
  for (const auto& body : bodies) {
    EXPECT_EQ(body->getData(), text.begin());
    EXPECT_EQ(body->unparsed().str(), "hello");
  }
  EXPECT_EQ(IMFPlainText().getLength(), 0u);
}

}  // namespace
}  // namespace ostrel
