// The element proxy of JString: assignment, the changed() hook, conversions and printing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Exception.h"
#include "JString.h"
#include "JStringTestSupport.h"

namespace ostrel {
namespace {

// A document that records every assignment reported through its hook, with the text it held
// at that moment.
class WatchedDocument : public JString {
 public:
  using JString::operator=;
  struct Report {
    std::string key;
    std::string value;
    std::string text;
  };
  std::vector<Report> reports;
  void changed(ZString key, ZString value) override {
    reports.push_back({key.str(), value.str(), str()});
  }
};

std::string printed(JString& doc, const char* path) {
  std::ostringstream out;
  out << doc[ZString(path)];
  return out.str();
}

TEST(JStringProxy, TextAssignmentWritesThenReportsOnce) {
  WatchedDocument doc;
  doc[ZString("race")] = "human";
  ASSERT_EQ(doc.reports.size(), 1u);
  EXPECT_EQ(doc.reports[0].key, "race");
  EXPECT_EQ(doc.reports[0].value, "human");
  EXPECT_EQ(doc.reports[0].text, "{\"race\":\"human\"}");

  doc[ZString("health")] = "100";
  doc[ZString("array")] = "[\"test1\",\"test2\",\"test3\"]";
  doc[ZString("quote")] = "he said \"hi\"";
  EXPECT_EQ(doc.str(),
            "{\"race\":\"human\",\"health\":100,\"array\":[\"test1\",\"test2\",\"test3\"],"
            "\"quote\":\"he said \\\"hi\\\"\"}");
  EXPECT_EQ(doc.reports.back().value, "he said \"hi\"");  // as assigned, before escaping
  EXPECT_EQ(doc.reports.size(), 4u);
}

TEST(JStringProxy, TypedAssignmentsWriteThroughTheSettersAndReportTheirTexts) {
  WatchedDocument doc;
  doc[ZString("d")] = 2.5;
  doc[ZString("i")] = -7;
  doc[ZString("l")] = 9000000000L;
  doc[ZString("b")] = true;
  doc[ZString("n")].setNull();
  doc[ZString("m")] = MString("[1, 2]");
  doc[ZString("p")] = static_cast<const char*>(nullptr);
  EXPECT_EQ(doc.str(),
            "{\"d\":2.5,\"i\":-7,\"l\":9000000000,\"b\":true,\"n\":null,\"m\":[1,2],\"p\":null}");
  std::vector<std::string> values;
  for (const auto& report : doc.reports) values.push_back(report.key + "=" + report.value);
  EXPECT_EQ(values, (std::vector<std::string>{"d=2.5", "i=-7", "l=9000000000", "b=true", "n=null",
                                              "m=[1, 2]", "p=null"}));
  EXPECT_EQ(doc.reports[2].text, "{\"d\":2.5,\"i\":-7,\"l\":9000000000}");
}

TEST(JStringProxy, FailedAssignmentLeavesTextAndHookAlone) {
  WatchedDocument doc;
  doc = ZString("{\"id\":\"X\"}");
  expectFailure([&] { doc[ZString("id.x")] = "1"; }, "Path names no object member to add.");
  expectFailure([&] { doc[ZString("id[0]")] = 1.5; },
                "Path is expecting an array for selector value.");
  EXPECT_EQ(doc.str(), "{\"id\":\"X\"}");
  EXPECT_TRUE(doc.reports.empty());
}

TEST(JStringProxy, ConvertsAndPrintsTheValueFound) {
  JString doc;
  doc = ZString(
      "{\"Number\":\"0\",\"id\":\"XXXXX\",\"q\":\"he said \\\"hi\\\"\",\"health\":100,"
      "\"ok\":false,\"array\":[\"test1\",\"test2\",\"test3\"]}");
  EXPECT_EQ(printed(doc, "id"), "XXXXX");
  EXPECT_EQ(printed(doc, "missing"), "");
  EXPECT_EQ(printed(doc, "array[1]"), "test2");
  EXPECT_EQ(printed(doc, "q"), "he said \\\"hi\\\"");  // escapes as written

  std::string q = doc[ZString("q")];
  EXPECT_EQ(q, "he said \"hi\"");
  ZString health = doc[ZString("health")];
  EXPECT_EQ(health.str(), "100");
  double number = doc[ZString("health")];
  EXPECT_EQ(number, 100.0);
  bool ok = doc[ZString("ok")];
  EXPECT_FALSE(ok);
  MString copy = doc[ZString("array")];
  doc[ZString("array")] = "changed";
  EXPECT_EQ(copy.str(), "[\"test1\",\"test2\",\"test3\"]");  // a copy, not a window

  expectFailure([&] { (void)static_cast<std::string>(doc[ZString("health")]); },
                "Value at path is not a JSON string.");
  expectFailure([&] { (void)static_cast<std::string>(doc[ZString("missing")]); },
                "Path not found.");
  expectFailure([&] { (void)static_cast<double>(doc[ZString("id")]); },
                "Value at path is not a JSON number.");
  expectFailure([&] { (void)static_cast<bool>(doc[ZString("id")]); },
                "Value at path is not a JSON boolean.");
}

TEST(JStringProxy, AppendsTheValueFoundToAnMString) {
  JString doc;
  doc[ZString("comment")] = "this is a comment";
  MString work;
  work << "this is a test: ";
  work << doc[ZString("comment")] << doc[ZString("missing")];
  EXPECT_EQ(work.str(), "this is a test: this is a comment");

  // Appending a document's own value to itself, across a move of its block.
  doc[ZString("pad")] = std::string(300, 'p').c_str();
  doc << doc[ZString("pad")];
  EXPECT_EQ(doc.str(), "{\"comment\":\"this is a comment\",\"pad\":\"" + std::string(300, 'p') +
                           "\"}" + std::string(300, 'p'));
}

}  // namespace
}  // namespace ostrel
