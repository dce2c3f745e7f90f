// The element proxy of JString: assignment, the changed() hook, conversions and printing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "JString.h"
#include "support/Exceptions.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// A document that records every assignment reported through its hook, with the text it held
// at that moment.
class WatchedDocument : public JString {
 public:
  using JString::operator=;
  // The strings are copies taken inside the hook, so a report still shows the document as it stood
  // then, however much later assignments change it.
  struct Report {
    std::string key;
    std::string value;
    std::string text;
  };
  std::vector<Report> reports;
  // Calling str() here captures the text at the moment of the call, which lets the tests prove
  // that the new value is already in the document when the hook runs.
  void changed(ZString key, ZString value) override {
    reports.push_back({key.str(), value.str(), str()});
  }
};

// Streams the element through its proxy. A path that is not found prints as an empty text instead
// of throwing, unlike the conversions of the same proxy.
std::string printed(JString& doc, const char* path) {
  std::ostringstream out;
  out << doc[ZString(path)];
  return out.str();
}

// JString::text() keeps a text a string whatever it looks like; JString::raw() writes JSON text
// after checking it; an assignment that writes the value already there reports nothing.
TEST(JStringProxy, TextAndRawAssignmentsAndUnchangedValues) {
  WatchedDocument doc;
  doc["zip"] = JString::text("01234");
  doc["pin"] = JString::text(std::string("12345"));
  doc["ids"] = JString::raw("[1, 2]");
  // Plain text that reads as JSON is stored as that JSON, so these digits become a number, while
  // the same digits given through JString::text() for "pin" stay a string.
  doc["plain"] = "12345";
  EXPECT_EQ(doc.str(), "{\"zip\":\"01234\",\"pin\":\"12345\",\"ids\":[1,2],\"plain\":12345}");
  // The conversion to std::string throws for a JSON number, so this also shows that "pin" was
  // stored as a string.
  EXPECT_EQ(std::string(doc["pin"]), "12345");
  ASSERT_EQ(doc.reports.size(), 4u);
  EXPECT_EQ(doc.reports[2].value, "[1, 2]");  // as assigned

  // The column counts from 1: in "[1 2]" the 2 is the fourth character, where a comma or bracket
  // had to come. The failed check leaves both the array and the report count as they were.
  EXPECT_THROW_TEXT(doc["ids"] = JString::raw("[1 2]"),
                    "Malformed JSON at line 1, column 4: Expected ',' or ']'.");
  // These four assignments give the text already stored. The raw array matches its stored form
  // without the space, and both 12345 and "12345" would write the number 12345 again.
  doc["zip"] = JString::text("01234");
  doc["ids"] = JString::raw("[1,2]");
  doc["plain"] = 12345;
  doc["plain"] = "12345";
  EXPECT_EQ(doc.reports.size(), 4u);  // nothing new was written
  // A value that does differ is reported again, so the steady count above does not come from a
  // hook that has stopped working.
  doc["plain"] = 1;
  EXPECT_EQ(doc.reports.size(), 5u);
  EXPECT_EQ(doc.str(), "{\"zip\":\"01234\",\"pin\":\"12345\",\"ids\":[1,2],\"plain\":1}");
}

// A Path subscripts a document as a text does.
TEST(JStringProxy, APathSubscriptsTheDocument) {
  WatchedDocument doc;
  // A pointer splits only at slashes, so the dot stays part of the name: "/a.b/c" is member c of
  // the object "a.b", and that object is created by the assignment.
  const JString::Path where = JString::Path::pointer("/a.b/c");
  doc[where] = "x";
  EXPECT_EQ(doc.str(), "{\"a.b\":{\"c\":\"x\"}}");
  EXPECT_EQ(std::string(doc[where]), "x");
  const JString& reading = doc;
  // In the dotted form the same name needs its dot escaped, otherwise "a.b.c" would mean three
  // nested names.
  EXPECT_EQ(ZString(reading[JString::Path("a\\.b.c")]).str(), "x");
  ASSERT_EQ(doc.reports.size(), 1u);
  // The hook receives the path in the notation it was given in, here the pointer text.
  EXPECT_EQ(doc.reports[0].key, "/a.b/c");
}

TEST(JStringProxy, TextAssignmentWritesThenReportsOnce) {
  WatchedDocument doc;
  doc[ZString("race")] = "human";
  ASSERT_EQ(doc.reports.size(), 1u);
  EXPECT_EQ(doc.reports[0].key, "race");
  EXPECT_EQ(doc.reports[0].value, "human");
  EXPECT_EQ(doc.reports[0].text, "{\"race\":\"human\"}");

  // Text that reads as JSON is stored as JSON: "100" becomes a number and the next line an array.
  // The sentence after them does not, so it becomes a string with its quotes escaped.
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
  // Nine billion does not fit 32 bits, so a setter that narrowed to int would show up in the text.
  doc[ZString("l")] = 9000000000L;
  doc[ZString("b")] = true;
  doc[ZString("n")].setNull();
  doc[ZString("m")] = MString("[1, 2]");
  // The cast selects the const char* assignment, which must turn a null pointer into JSON null
  // rather than read through it. Assigning a bare nullptr is tested separately.
  doc[ZString("p")] = static_cast<const char*>(nullptr);
  EXPECT_EQ(doc.str(),
            "{\"d\":2.5,\"i\":-7,\"l\":9000000000,\"b\":true,\"n\":null,\"m\":[1,2],\"p\":null}");
  std::vector<std::string> values;
  // Joining key and value lets one comparison check the number of reports, their order and their
  // contents.
  for (const auto& report : doc.reports) values.push_back(report.key + "=" + report.value);
  EXPECT_EQ(values, (std::vector<std::string>{"d=2.5", "i=-7", "l=9000000000", "b=true", "n=null",
                                              "m=[1, 2]", "p=null"}));
  // The third report ends at "l": the hook ran between the assignments, not once after all of
  // them.
  EXPECT_EQ(doc.reports[2].text, "{\"d\":2.5,\"i\":-7,\"l\":9000000000}");
}

TEST(JStringProxy, EveryArithmeticTypeIsWrittenThroughItsSetterAndReported) {
  // Each row assigns through its own lambda because the overload is chosen by the static type of
  // the value, which a shared table field would lose.
  struct Row {
    const char* use;
    std::function<void(JString&)> assign;
    std::string written;   // the value's text in the document
    std::string reported;  // the value handed to changed()
  } rows[] = {
      {"char", [](JString& d) { d["v"] = 'c'; }, "\"c\"", "c"},
      {"char digit: a string, unlike setString", [](JString& d) { d["v"] = '5'; }, "\"5\"", "5"},
      {"char quote", [](JString& d) { d["v"] = '"'; }, "\"\\\"\"", "\""},
      {"char zero byte", [](JString& d) { d["v"] = '\0'; }, "\"\\u0000\"", std::string(1, '\0')},
      {"bool", [](JString& d) { d["v"] = false; }, "false", "false"},
      {"signed char", [](JString& d) { d["v"] = static_cast<signed char>(-128); }, "-128", "-128"},
      {"unsigned char", [](JString& d) { d["v"] = static_cast<unsigned char>(255); }, "255", "255"},
      {"short", [](JString& d) { d["v"] = static_cast<short>(-32768); }, "-32768", "-32768"},
      {"unsigned short", [](JString& d) { d["v"] = static_cast<unsigned short>(65535); }, "65535",
       "65535"},
      {"unsigned", [](JString& d) { d["v"] = 4294967295u; }, "4294967295", "4294967295"},
      {"long long", [](JString& d) { d["v"] = LLONG_MIN; }, "-9223372036854775808",
       "-9223372036854775808"},
      {"unsigned long within long",
       [](JString& d) { d["v"] = static_cast<unsigned long>(LONG_MAX); }, "9223372036854775807",
       "9223372036854775807"},
      {"unsigned long past long",
       [](JString& d) { d["v"] = static_cast<unsigned long>(LONG_MAX) + 1; }, "9223372036854775808",
       "9223372036854775808"},
      {"unsigned long long", [](JString& d) { d["v"] = ULLONG_MAX; }, "18446744073709551615",
       "18446744073709551615"},
      {"float: its shortest text", [](JString& d) { d["v"] = 0.1f; }, "0.1", "0.1"},
      {"float infinity: a string",
       [](JString& d) { d["v"] = -std::numeric_limits<float>::infinity(); }, "\"-inf\"", "-inf"},
      {"long double", [](JString& d) { d["v"] = 1.25L; }, "1.25", "1.25"},
      {"nullptr", [](JString& d) { d["v"] = nullptr; }, "null", "null"},
  };
  // A fresh document for each row keeps the expected report count at one and prevents an equal
  // value left by an earlier row from suppressing the report.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.use);
    WatchedDocument doc;
    row.assign(doc);
    EXPECT_EQ(doc.str(), "{\"v\":" + row.written + "}");
    ASSERT_EQ(doc.reports.size(), 1u);
    EXPECT_EQ(doc.reports[0].key, "v");
    EXPECT_EQ(doc.reports[0].value, row.reported);
  }
}

// Reading a number into each integer type: the value when it fits the type, otherwise the
// exception's text.
template <typename Integer>
std::string readAs(const JString& doc) {
  // The declared type of the variable selects the proxy's conversion, so the range check applied
  // is the one for Integer.
  Integer value = doc["n"];
  // std::to_string promotes the 8-bit types to int, so -128 comes out as digits and not as a
  // character.
  return std::to_string(value);
}

TEST(JStringProxy, IntegerConversionsReadTheNumberAndCheckTheTargetRange) {
  struct Row {
    // Spliced into the document without added quotes, so a row that wants a JSON string has to
    // bring its own.
    const char* number;
    // Every instance of readAs has the same signature whatever its Integer, which lets one table
    // cover all the target types.
    std::string (*read)(const JString&);
    // Either the number read or the text of the exception, so successes and failures share one
    // comparison.
    std::string outcome;
  } rows[] = {
      {"127", readAs<int8_t>, "127"},
      {"-128", readAs<int8_t>, "-128"},
      {"128", readAs<int8_t>, "Number at path is outside the range of an 8-bit integer."},
      {"-129", readAs<int8_t>, "Number at path is outside the range of an 8-bit integer."},
      {"255", readAs<uint8_t>, "255"},
      {"256", readAs<uint8_t>, "Number at path is outside the range of an unsigned 8-bit integer."},
      {"-1", readAs<uint8_t>, "Number at path is outside the range of an unsigned 8-bit integer."},
      {"-32768", readAs<short>, "-32768"},
      {"32768", readAs<short>, "Number at path is outside the range of a 16-bit integer."},
      {"65535", readAs<unsigned short>, "65535"},
      {"70000", readAs<unsigned short>,
       "Number at path is outside the range of an unsigned 16-bit integer."},
      {"-2147483648", readAs<int>, "-2147483648"},
      {"2147483648", readAs<int>, "Number at path is outside the range of a 32-bit integer."},
      {"3e9", readAs<int>, "Number at path is outside the range of a 32-bit integer."},
      {"4294967295", readAs<unsigned>, "4294967295"},
      {"-1", readAs<unsigned>,
       "Number at path is outside the range of an unsigned 32-bit integer."},
      {"-9223372036854775808", readAs<long>, "-9223372036854775808"},
      {"9223372036854775808", readAs<long>,
       "Number at path is outside the range of a 64-bit integer."},
      {"-9223372036854775809", readAs<long long>,
       "Number at path is outside the range of a 64-bit integer."},
      {"18446744073709551615", readAs<unsigned long>, "18446744073709551615"},
      {"18446744073709551616", readAs<unsigned long>,
       "Number at path is outside the range of an unsigned 64-bit integer."},
      {"1e19", readAs<unsigned long long>, "10000000000000000000"},
      {"2e19", readAs<unsigned long long>,
       "Number at path is outside the range of an unsigned 64-bit integer."},
      {"1e999", readAs<unsigned long long>,
       "Number at path is outside the range of an unsigned 64-bit integer."},
      // A fraction is cut toward zero first, as getInt() cuts it.
      {"2.9", readAs<int>, "2"},
      {"-2.9", readAs<int>, "-2"},
      {"-0.5", readAs<unsigned>, "0"},
      {"-0", readAs<unsigned>, "0"},
      {"1E2", readAs<uint8_t>, "100"},
      // The failures of getInt() come first.
      {"\"7\"", readAs<int>, "Value at path is not a JSON number."},
      {"true", readAs<long>, "Value at path is not a JSON number."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.number) + " " + row.outcome);
    JString doc;
    doc = "{\"n\":" + std::string(row.number) + "}";
    EXPECT_EQ(outcomeOf([&] { return row.read(doc); }), row.outcome);
  }
  // With no member "n" at all, the missing path is what gets reported, not a wrong type or a
  // range.
  JString empty;
  EXPECT_THROW_TEXT(readAs<int>(empty), "Path not found.");
}

TEST(JStringProxy, KeepsAPathGivenAsATemporaryString) {
  // Paths longer than a std::string keeps inline, so a window onto a freed copy would be seen.
  const std::string path = "a.member.with.a.name.too.long.to.be.kept.inline";
  WatchedDocument doc;
  // The optional allows the first proxy to be destroyed early, and its copy must then still hold
  // the path. The temporary string is gone at the end of this statement.
  std::optional<JString::Proxy> first(doc[std::string(path)]);
  JString::Proxy second = *first;
  first.reset();
  // A string of the same size is likely to get the memory just freed, so a path that still pointed
  // there would now read as a row of x.
  std::string reuse(path.size(), 'x');
  second = 7;
  EXPECT_EQ(doc.getInt(path), 7);
  ASSERT_EQ(doc.reports.size(), 1u);
  EXPECT_EQ(doc.reports[0].key, path);

  const JString& constDoc = doc;
  // Here auto keeps the element, not its value: the path is looked up only at the conversion
  // below, after the temporary has gone and its memory may be reused.
  auto read = constDoc[std::string(path)];
  std::string reuseAgain(path.size(), 'y');
  EXPECT_EQ(static_cast<int>(read), 7);
}

TEST(JStringProxy, FailedAssignmentLeavesTextAndHookAlone) {
  WatchedDocument doc;
  // Assigning the whole document is not an element assignment and calls no changed(), so the list
  // of reports is still empty when the failures begin.
  doc = ZString("{\"id\":\"X\"}");
  // "id" holds a string, so there is no object to receive x and no array for [0]. The char and
  // unsigned long long cases repeat this for assignments of other types.
  EXPECT_THROW_TEXT(doc[ZString("id.x")] = "1", "Path names no object member to add.");
  EXPECT_THROW_TEXT(doc[ZString("id[0]")] = 1.5, "Path is expecting an array for selector value.");
  EXPECT_THROW_TEXT(doc["id.x"] = 'c', "Path names no object member to add.");
  EXPECT_THROW_TEXT(doc["id.x"] = ULLONG_MAX, "Path names no object member to add.");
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

  // The conversion to std::string decodes the escapes that printing leaves in place.
  std::string q = doc[ZString("q")];
  EXPECT_EQ(q, "he said \"hi\"");
  // ZString accepts the text of any value found here, even a number, whereas std::string below
  // insists on a JSON string.
  ZString health = doc[ZString("health")];
  EXPECT_EQ(health.str(), "100");
  double number = doc[ZString("health")];
  EXPECT_EQ(number, 100.0);
  bool ok = doc[ZString("ok")];
  EXPECT_FALSE(ok);
  // Must be taken before the next line overwrites the array, since the check is that the copy
  // keeps the old text.
  MString copy = doc[ZString("array")];
  doc[ZString("array")] = "changed";
  EXPECT_EQ(copy.str(), "[\"test1\",\"test2\",\"test3\"]");  // a copy, not a window

  EXPECT_THROW_TEXT((void)static_cast<std::string>(doc[ZString("health")]),
                    "Value at path is not a JSON string.");
  EXPECT_THROW_TEXT((void)static_cast<std::string>(doc[ZString("missing")]), "Path not found.");
  EXPECT_THROW_TEXT((void)static_cast<double>(doc[ZString("id")]),
                    "Value at path is not a JSON number.");
  EXPECT_THROW_TEXT((void)static_cast<bool>(doc[ZString("id")]),
                    "Value at path is not a JSON boolean.");
}

TEST(JStringProxy, AppendsTheValueFoundToAnMString) {
  JString doc;
  doc[ZString("comment")] = "this is a comment";
  MString work;
  work << "this is a test: ";
  // The missing element adds nothing and does not throw, so the result ends with the comment.
  work << doc[ZString("comment")] << doc[ZString("missing")];
  EXPECT_EQ(work.str(), "this is a test: this is a comment");

  // Appending a document's own value to itself, across a move of its block.
  doc[ZString("pad")] = std::string(300, 'p').c_str();
  // The source lies in the buffer that is being extended. Growing by 300 bytes can move that
  // buffer, and the bytes appended must still be those of "pad".
  doc << doc[ZString("pad")];
  // The append works on bytes, not on JSON: the value lands after the closing brace, without
  // quotes.
  EXPECT_EQ(doc.str(), "{\"comment\":\"this is a comment\",\"pad\":\"" + std::string(300, 'p') +
                           "\"}" + std::string(300, 'p'));
}

}  // namespace
}  // namespace ostrel
