#include "IMFMultipart.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "IMFPlainText.h"
#include "IMFTestText.h"

namespace ostrel {
namespace {

// A section as a test sees it: its whole window and the part from its cursor on.
struct Section {
  std::string whole;
  std::string fromCursor;
  bool operator==(const Section&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Section& s) {
  return os << "{" << testing::PrintToString(s.whole) << ", "
            << testing::PrintToString(s.fromCursor) << "}";
}

std::vector<Section> sectionsOf(const IMFMultipart& body) {
  std::vector<Section> sections;
  for (int i = 0; i < body.getCount(); ++i) {
    ZString section = body.getSectionAt(i);
    sections.push_back({section.str(), section.unparsed().str()});
  }
  return sections;
}

const std::string kParts =
    "--XYZ\r\nContent-Disposition: form-data; name=a\r\n\r\none\r\n"
    "--XYZ\r\nContent-Disposition: form-data; name=b\r\n\r\ntwo\r\n--XYZ--";

TEST(IMFMultipart, CutsAtCrLfDashesBoundaryAndPlacesSectionCursors) {
  const std::string first = "--XYZ\r\nContent-Disposition: form-data; name=a\r\n\r\none";
  const std::string second = "Content-Disposition: form-data; name=b\r\n\r\ntwo";
  struct Case {
    std::string body;
    std::vector<Section> expected;
  };
  const Case cases[] = {
      {kParts + "\r\n", {{first, first}, {"\r\n" + second, second}, {"", ""}}},
      {"\r\n" + kParts + "\r\n",
       {{"", ""},
        {"\r\n" + first.substr(7), first.substr(7)},
        {"\r\n" + second, second},
        {"", ""}}},
      {kParts, {{first, first}, {"\r\n" + second, second}, {"--", "--"}}},
      {kParts + "\r\nepilogue",
       {{first, first}, {"\r\n" + second, second}, {"--\r\nepilogue", "--\r\nepilogue"}}},
      {"no delimiter\r\n--XY", {{"no delimiter\r\n--XY", "no delimiter\r\n--XY"}}},
      {"\r\nA: 1\r\n", {{"\r\nA: 1\r\n", "A: 1\r\n"}}},
      {"", {{"", ""}}},
      {"\r\n--XYZ\r\n--XYZ", {{"", ""}, {"", ""}, {"", ""}}},
      {"--\r\n", {{"", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ExactText text(c.body);
    IMFMultipart body(text.view(), "XYZ");
    EXPECT_EQ(sectionsOf(body), c.expected);
    EXPECT_EQ(body.toString(), c.body);
  }
}

// Stored mail ends its lines in LF alone: a bare LF before "--" and the boundary cuts as CR LF
// does, and the CR of a CR LF never stays in the section before the delimiter.
TEST(IMFMultipart, BareLfDelimitersCutAsCrLfOnesDo) {
  struct Case {
    std::string body;
    std::vector<Section> expected;
  };
  const Case cases[] = {
      {"--XYZ\nA: 1\n\none\n--XYZ\nB: 2\n\ntwo\n--XYZ--\n",
       {{"--XYZ\nA: 1\n\none", "--XYZ\nA: 1\n\none"}, {"\nB: 2\n\ntwo", "B: 2\n\ntwo"}, {"", ""}}},
      {"a\r\n--XYZ\nb\n--XYZ\r\nc", {{"a", "a"}, {"\nb", "b"}, {"\r\nc", "c"}}},
      {"a\r\r\n--XYZ\n", {{"a\r", "a\r"}, {"\n", ""}}},
      {"\n--XYZ--\nepilogue", {{"", ""}, {"--\nepilogue", "--\nepilogue"}}},
      {"a\r--XYZ\nb", {{"a\r--XYZ\nb", "a\r--XYZ\nb"}}},
      {"\r\n--XYZ", {{"", ""}, {"", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    ExactText text(c.body);
    IMFMultipart body(text.view(), "XYZ");
    EXPECT_EQ(sectionsOf(body), c.expected);
    EXPECT_EQ(body.toString(), c.body);
  }
}

TEST(IMFMultipart, CutsFromTheCursorOfTheBodyText) {
  ExactText text("skip\r\n--XYZ\r\npart");
  text.view().incrementCursor(6);  // on the first "--XYZ"
  IMFMultipart body(text.view(), "XYZ");
  EXPECT_EQ(sectionsOf(body), (std::vector<Section>{{"--XYZ\r\npart", "--XYZ\r\npart"}}));
  EXPECT_EQ(body.toString(), "skip\r\n--XYZ\r\npart");
}

TEST(IMFMultipart, KeepsTheTextAfterThe255thDelimiterInTheLastSection) {
  std::string text = "p0";
  for (int i = 1; i < 300; ++i) text += "\r\n--B\r\np" + std::to_string(i);
  ExactText body(text);
  IMFMultipart multipart(body.view(), "B");
  ASSERT_EQ(multipart.getCount(), 256);
  EXPECT_EQ(multipart.getSectionAt(254).unparsed().str(), "p254");
  ZString last = multipart.getSectionAt(255);
  EXPECT_EQ(last.str(), text.substr(text.find("\r\np255")));
}

TEST(IMFMultipart, EmptyBodyObjectHasNoSections) {
  IMFMultipart body;
  EXPECT_EQ(body.getCount(), 0);
  EXPECT_EQ(body.toString(), "");
}

TEST(IMFMultipart, SectionIndexOutsideTheListThrows) {
  ExactText text("a\r\n--XYZ\r\nb");
  IMFMultipart body(text.view(), "XYZ");
  IMFMultipart empty;
  struct Case {
    const IMFMultipart* body;
    int index;
  };
  const Case cases[] = {{&body, -1}, {&body, 2}, {&body, 1000}, {&empty, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    try {
      c.body->getSectionAt(c.index);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.text, "Section index out of range on getSectionAt.");
    }
  }
  EXPECT_EQ(body.getSectionAt(1).unparsed().str(), "b");
}

TEST(IMFBodies, PlainAndGeneralBodiesAreCopiesOfTheirWindow) {
  ExactText text("xxhello");
  text.view().incrementCursor(2);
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
