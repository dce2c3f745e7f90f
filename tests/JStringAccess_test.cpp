// Typed reading and writing of JString: getters, set and the typed setters, assignment.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "JString.h"
#include "support/Exceptions.h"
#include "support/JStringLoad.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// A document that counts its change hook calls.
class CountingDocument : public JString {
 public:
  using JString::operator=;
  // Tests set this back to 0 once the document is prepared, so that only the calls of the step
  // under test are counted.
  int changes = 0;

 protected:
  // Calls the base hook first, so that a counted document still does what JString does on a
  // change.
  void onChange() override {
    JString::onChange();
    ++changes;
  }
};

// Passes the path with its length and writes through setString, so the value is subject to its
// literal check: "100" becomes a number and "Vexal" a string.
void set(JString& doc, const std::string& path, const std::string& value) {
  doc.setString(ZString(path.data(), path.size()), value);
}

TEST(JStringSet, NewDocumentIsAnEmptyObject) {
  JString doc;
  EXPECT_EQ(doc.str(), "{}");
  EXPECT_EQ(doc.offset(), 0);
  EXPECT_FALSE(doc.exists("name"));
  // A missing path has a type of its own here; getType does not throw as the typed getters do.
  EXPECT_EQ(doc.getType("name"), JString::NOT_FOUND);
}

TEST(JStringSet, AddsMissingMembersAndReplacesExistingOnesInPlace) {
  CountingDocument doc;
  set(doc, "name", "Vexal");
  EXPECT_EQ(doc.str(), "{\"name\":\"Vexal\"}");
  set(doc, "health", "100");
  // New members go behind the existing ones, and 100 stands without quotes because it is a JSON
  // number.
  EXPECT_EQ(doc.str(), "{\"name\":\"Vexal\",\"health\":100}");
  EXPECT_EQ(doc.changes, 2);  // one insertion each
  set(doc, "name", "other");
  EXPECT_EQ(doc.str(), "{\"name\":\"other\",\"health\":100}");
  EXPECT_EQ(doc.changes, 4);  // a replacement counts as a removal and an insertion
  set(doc, "health", "[1,2,3]");
  // The value grows from 3 to 7 bytes and then shrinks to 1, while the member before it and the
  // closing brace stay intact.
  EXPECT_EQ(doc.str(), "{\"name\":\"other\",\"health\":[1,2,3]}");
  set(doc, "health", "0");
  EXPECT_EQ(doc.str(), "{\"name\":\"other\",\"health\":0}");
}

// The value as a whole has to be JSON to be written raw. A valid beginning is not enough: "12
// apples" and {"a":1}} have text left over, 01 has a leading zero, and " 1" starts with a space.
// Each of these is stored as a string.
TEST(JStringSet, WritesOneWellFormedJsonValueRawAndAnythingElseAsAString) {
  struct Case {
    const char* value;
    // The expected bytes in the document, with the quotes and escapes of a string where the value
    // is not JSON.
    const char* stored;
  } cases[] = {
      {"100", "100"},
      {"-7", "-7"},
      {"0.5e-3", "0.5e-3"},
      {"true", "true"},
      {"null", "null"},
      {"[\"test1\",\"test2\"]", "[\"test1\",\"test2\"]"},
      {"[1, [2 ,3] ]", "[1,[2,3]]"},  // compacted
      {"{ \"a b\" :\t\"x y\" ,\n\"c\":{}}", "{\"a b\":\"x y\",\"c\":{}}"},
      {"Vexal", "\"Vexal\""},
      {"he said \"hi\"", "\"he said \\\"hi\\\"\""},
      {"12 apples", "\"12 apples\""},
      {"[not json", "\"[not json\""},
      {"-inf", "\"-inf\""},
      {"-nan", "\"-nan\""},
      {"01x", "\"01x\""},
      {"01", "\"01\""},
      {"1.", "\"1.\""},
      {"-", "\"-\""},
      {"[1,]", "\"[1,]\""},
      {"{\"a\":1}}", "\"{\\\"a\\\":1}}\""},
      {"[\"\\q\"]", "\"[\\\"\\\\q\\\"]\""},
      {"True", "\"True\""},
      {"", "\"\""},
      {" 1", "\" 1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    JString doc;
    // The member behind `x` shows whether a replacement of another length damages what follows it.
    load(doc, "{\"x\":0,\"y\":1}");
    set(doc, "x", c.value);
    EXPECT_EQ(doc.str(), std::string("{\"x\":") + c.stored + ",\"y\":1}");
    // A leading quote marks the cases stored as strings. Only these can go through getString,
    // which must undo the escapes and return the value given; for a number or an array it would
    // throw.
    if (c.stored[0] == '"') {
      EXPECT_EQ(doc.getString("x"), c.value);
    }
    EXPECT_EQ(doc.find("y").str(), "1");
  }
}

TEST(JStringSet, DeeplyNestedRawValuesAreCheckedWithinTheLimit) {
  // 4096 arrays inside each other are still accepted as a raw value. The object that holds the
  // member is not counted.
  std::string nested = std::string(4096, '[') + std::string(4096, ']');
  JString doc;
  set(doc, "ok", nested);
  EXPECT_EQ(doc.getType("ok"), JString::ARRAY);
  // One level more, 4097, is over the limit. The text is then not refused but stored as a string,
  // and comes back unchanged.
  std::string tooDeep = "[" + nested + "]";
  set(doc, "deep", tooDeep);
  EXPECT_EQ(doc.getString("deep"), tooDeep);
}

// Walks the path as far as the document has it and creates the rest. For a.b.c in {"a":{"x":1}},
// `a` exists and is kept, `b` is added behind `x` as an object, and `c` receives the 9. An index
// equal to the number of elements appends, so l[2] works on [1,2]; in an empty array [-1] appends
// as well.
TEST(JStringSet, NestedPathsReplaceInsideOrAddTheLastLabelCreatingMissingObjects) {
  struct Case {
    const char* text;
    const char* path;
    const char* result;
  } cases[] = {
      {"{\"o\":{\"a\":1,\"b\":2}}", "o.b", "{\"o\":{\"a\":1,\"b\":9}}"},
      {"{\"o\":{\"a\":1}}", "o.c", "{\"o\":{\"a\":1,\"c\":9}}"},
      {"{\"o\":{}}", "o.k", "{\"o\":{\"k\":9}}"},  // no comma in an empty object
      {"{}", "a.b.c", "{\"a\":{\"b\":{\"c\":9}}}"},
      {"{\"x\":1}", "a.b", "{\"x\":1,\"a\":{\"b\":9}}"},
      {"{\"a\":{\"x\":1}}", "a.b.c", "{\"a\":{\"x\":1,\"b\":{\"c\":9}}}"},
      {"{\"l\":[{\"id\":1}]}", "l[id=1].x", "{\"l\":[{\"id\":1,\"x\":9}]}"},
      {"{\"l\":[1,2]}", "l[2]", "{\"l\":[1,2,9]}"},  // an index at the end appends
      {"{\"l\":[]}", "l[0]", "{\"l\":[9]}"},
      {"{\"l\":[]}", "l[-1]", "{\"l\":[9]}"},
      {"{\"l\":[{}]}", "l[1].a.b", "{\"l\":[{},{\"a\":{\"b\":9}}]}"},
      {"{\"m\":[[1],[2]]}", "m[1][1]", "{\"m\":[[1],[2,9]]}"},
      {"[1]", "[1]", "[1,9]"},
      {"[{\"a\":1}]", "[0].b", "[{\"a\":1,\"b\":9}]"},
      {"{\"s\":\"x\"}", "a.b\\\\c", "{\"s\":\"x\",\"a\":{\"b\\\\c\":9}}"},
      // A missing member followed by [0] (or an index equal to 0 elements) creates the array.
      {"{}", "servers[0].host", "{\"servers\":[{\"host\":9}]}"},
      {"{}", "a[0]", "{\"a\":[9]}"},
      {"{}", "a[-1]", "{\"a\":[9]}"},
      {"{}", "m[0][0]", "{\"m\":[[9]]}"},
      {"{\"l\":[]}", "l[0][0]", "{\"l\":[[9]]}"},
      {"{\"a\":{}}", "a.b[0].c[0]", "{\"a\":{\"b\":[{\"c\":[9]}]}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.path);
    JString doc;
    load(doc, c.text);
    set(doc, c.path, "9");
    EXPECT_EQ(doc.str(), c.result);
    // The path that wrote the value must also find it. This holds for [-1] too, which names the
    // last element once there is one.
    EXPECT_EQ(doc.find(c.path).str(), "9");
  }
}

// A path that fails at a late step must leave nothing of its earlier steps behind: a.b[k=v] on {}
// does not leave an `a`. Only the next free index can be written, so [3] fails on [1,2]. A value
// that is neither object nor array is not turned into one.
TEST(JStringSet, ThrowsWithTextUnchangedWhereNoMemberCanBeAdded) {
  struct Case {
    const char* text;
    const char* path;
    const char* message;
  } cases[] = {
      {"{\"id\":\"X\"}", "id.x", "Path names no object member to add."},
      {"{\"n\":5}", "n.x", "Path names no object member to add."},
      {"{\"l\":[{\"id\":1}]}", "l[id=3]", "Path names no object member to add."},
      {"[{\"a\":1}]", "a", "Path names no object member to add."},
      {"[]", "a", "Path names no object member to add."},
      {"\"text\"", "a", "Path names no object member to add."},
      {"{}", "a.b[k=v]", "Path names no object member to add."},
      {"{}", "a[1]", "Path names no object member to add."},  // only index 0 creates an array
      {"{}", "a[0][2]", "Path names no object member to add."},
      {"{\"a\":1}", "a[0]", "Path is expecting an array for selector value."},
      {"{\"a\":{}}", "a[k=v]", "Path is expecting an array for selector value."},
      {"{\"e\":[]}", "e[1]", "expecting comma to seperate array elements."},
      {"{\"e\":[1,2]}", "e[3]", "expecting comma to seperate array elements."},
      {"{\"a\":1,\"b\":2 x}", "c", "Malformed JSON at line 1, column 14: Expected ',' or '}'."},
      {"{\"a\":\"x", "b", "Malformed JSON at line 1, column 6: Unterminated string."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.path);
    CountingDocument doc;
    // Takes malformed text as it stands, unlike an assignment, which would throw here already.
    load(doc, c.text);
    // Drops the calls made while loading, so that the check below sees those of the failed write
    // alone.
    doc.changes = 0;
    EXPECT_THROW_TEXT(set(doc, c.path, "1"), c.message);
    EXPECT_EQ(doc.str(), c.text);
    EXPECT_EQ(doc.changes, 0);
  }
}

// A name goes through two steps: the path's backslashes are resolved, then the result is escaped
// for JSON. The path a\.b gives the single name a.b instead of two labels, and a\\b gives a name
// with one backslash, which the text holds as two.
TEST(JStringSet, MemberNamesAreEscapedWhenAddedAndFoundAgainByTheSamePath) {
  struct Case {
    const char* path;  // in the dotted syntax: a backslash keeps the byte after it
    const char* name;  // the new member's name as the JSON text holds it
  } cases[] = {
      {"a\"b", "a\\\"b"},
      {"tab\there", "tab\\there"},
      {"nul\x01", "nul\\u0001"},
      {"a\\\\b", "a\\\\b"},
      {"a\\q", "aq"},
      {"a\\.b", "a.b"},
      {"x\\[0\\]", "x[0]"},
      {"k\\=v", "k=v"},
      {"s/l", "s/l"},
      {"utf8 \xc3\xa9", "utf8 \xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CountingDocument doc;
    load(doc, "{\"a\":1}");
    set(doc, c.path, "2");
    EXPECT_EQ(doc.str(), std::string("{\"a\":1,\"") + c.name + "\":2}");
    // A quote or control byte written without its escape would make the whole document malformed.
    EXPECT_TRUE(doc.validate());
    EXPECT_EQ(doc.find(c.path).str(), "2");
    set(doc, c.path, "3");  // found again: replaced, not added twice
    EXPECT_EQ(doc.str(), std::string("{\"a\":1,\"") + c.name + "\":3}");
  }
}

// The new text is compared in the form in which it would be written, so { "k" : null } equals the
// compact {"k":null} already there. The change hook must stay silent, as a subclass may act on
// each call.
TEST(JStringSet, WritingTheValueAlreadyThereChangesNothing) {
  struct Case {
    const char* path;
    const char* value;
  } cases[] = {{"n", "1"},     {"s", "x"}, {"a", "[1,2]"}, {"a[1]", "2"}, {"o", "{ \"k\" : null }"},
               {"o.k", "null"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CountingDocument doc;
    load(doc, "{\"n\":1,\"s\":\"x\",\"a\":[1,2],\"o\":{\"k\":null}}");
    std::string before = doc.str();
    doc.changes = 0;
    set(doc, c.path, c.value);
    EXPECT_EQ(doc.str(), before);
    EXPECT_EQ(doc.changes, 0);
  }
  CountingDocument doc;
  doc.setInt("n", 1);
  doc.changes = 0;
  doc.setInt("n", 1);
  // 1.0 is written as 1, the same text as the integer, so this is no change.
  doc.setNumber("n", 1.0);
  // The only change since the reset: `t` is new and counts as one insertion.
  doc.setText("t", "01234");
  EXPECT_EQ(doc.changes, 1);
  doc.setText("t", "01234");
  // The spaces around the value are dropped before the comparison, leaving the 1 already there.
  doc.setRaw("n", " 1 ");
  EXPECT_EQ(doc.changes, 1);
  doc.setInt("n", 2);  // a different value is written
  // One insertion of `t`, then a removal and an insertion for replacing 1 by 2.
  EXPECT_EQ(doc.changes, 3);
}

TEST(JStringSet, TypedSettersWriteTheirTexts) {
  JString doc;
  doc.setNumber("a", 2.5);
  doc.setNumber("b", 100);
  doc.setNumber("c", 3.14159265);
  doc.setNumber("d", 1e20);
  doc.setNumber("e", 0.5);
  doc.setNumber("f", -1.5e-7);
  doc.setInt("g", -7);
  // The expected text is the lowest value of a 64-bit long, so the test relies on a platform where
  // long has that width.
  doc.setInt("h", LONG_MIN);
  doc.setBool("i", false);
  doc.setBool("j", true);
  doc.setNull("k");
  EXPECT_EQ(doc.str(),
            "{\"a\":2.5,\"b\":100,\"c\":3.14159265,\"d\":1e+20,\"e\":0.5,\"f\":-1.5e-07,\"g\":-7,"
            "\"h\":-9223372036854775808,\"i\":false,\"j\":true,\"k\":null}");
  EXPECT_TRUE(doc.isNull("k"));
  EXPECT_EQ(doc.getType("k"), JString::JNULL);
}

// The digits are the fewest that read back as the same double: 0.1 needs one, 0.1 + 0.2 needs
// seventeen. 9007199254740993 has no double of its own, so the literal is already ...992 before it
// is written. Large or small values change to an exponent of at least two digits: 100000 stays
// plain, 1e6 becomes 1e+06.
TEST(JStringSet, NumbersAreWrittenAsTheShortestTextThatReadsBackTheSameDouble) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {100, "100"},
      {0.5, "0.5"},
      {1e20, "1e+20"},
      {3.14159, "3.14159"},
      {123456789.0, "123456789"},
      {1700000000.5, "1700000000.5"},
      {3.14159265, "3.14159265"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {0.0001, "0.0001"},
      {0.00001234, "1.234e-05"},
      {-0.0, "-0"},
      {0, "0"},
      {9007199254740993.0, "9007199254740992"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {-123.456, "-123.456"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "1.2345678901234568e+20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JString doc;
    doc.setNumber("n", c.value);
    EXPECT_EQ(doc.find("n").str(), c.text);
    double back = doc.getNumber("n");
    // Compares the bytes because == takes -0.0 and 0.0 as equal and would not notice a lost sign.
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << back;
  }
}

// JSON has no number for infinity or NaN, so the document stays well-formed by holding their names
// in quotes. They are strings from then on, and getNumber refuses strings.
TEST(JStringSet, NonFiniteNumbersAreWrittenAsStrings) {
  JString doc;
  doc.setNumber("p", std::numeric_limits<double>::infinity());
  doc.setNumber("m", -std::numeric_limits<double>::infinity());
  doc.setNumber("n", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(doc.str(), "{\"p\":\"inf\",\"m\":\"-inf\",\"n\":\"nan\"}");
  EXPECT_EQ(doc.getType("m"), JString::STRING);
}

// The kind follows from the text, not from the setter's name. A caller who needs digits back
// through getString has to write them with setText.
TEST(JStringSet, StringThatLooksLikeANumberIsStoredAsANumber) {
  JString doc;
  set(doc, "x", "42");
  EXPECT_EQ(doc.getType("x"), JString::NUMBER);
  EXPECT_THROW_TEXT(doc.getString("x"), "Value at path is not a JSON string.");
}

// setString keeps the literal check (but never writes what is not one JSON value); setText always
// writes a string; setRaw writes JSON text or throws.
TEST(JStringSet, SetTextKeepsStringsAndSetRawTakesOnlyOneWellFormedValue) {
  struct Case {
    const char* value;
    const char* bySetString;  // as the document holds it
  } cases[] = {
      {"01234", "\"01234\""},
      {"12345", "12345"},
      {"-1", "-1"},
      {"1.5e3", "1.5e3"},
      {"true", "true"},
      {"null", "null"},
      {"nul", "\"nul\""},
      {"tru", "\"tru\""},
      {"-", "\"-\""},
      {"12 apples", "\"12 apples\""},
      {"[not json", "\"[not json\""},
      {"1.2.3", "\"1.2.3\""},
      {"[1, 2]", "[1,2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    JString doc;
    doc.setString("s", c.value);
    doc.setText("t", c.value);
    // Both members receive the same value. `t` is quoted in each case, even for null or 12345, and
    // keeps the space of [1, 2] that setString removes.
    EXPECT_EQ(doc.str(), std::string("{\"s\":") + c.bySetString + ",\"t\":\"" +
                             JString::jsonEscape(c.value) + "\"}");
    EXPECT_EQ(doc.getString("t"), c.value);
    EXPECT_TRUE(doc.validate());
  }
  JString doc;
  doc.setRaw("r", "[1, {\"a\": \"x y\"}]");
  // The quotes belong to the JSON text, so this stores a string of digits; without them it would
  // be the number 12345.
  doc.setRaw("s", "\"12345\"");
  EXPECT_EQ(doc.str(), "{\"r\":[1,{\"a\":\"x y\"}],\"s\":\"12345\"}");
  struct Bad {
    const char* json;
    // Line and column count within the text passed in, not within the document: in "12 apples"
    // column 4 is the `a`.
    const char* message;
  } bad[] = {
      {"12 apples", "Malformed JSON at line 1, column 4: Text after the value."},
      {"[1 2]", "Malformed JSON at line 1, column 4: Expected ',' or ']'."},
      {"-", "Malformed JSON at line 1, column 1: Invalid number."},
      {"tru", "Malformed JSON at line 1, column 1: Invalid literal."},
      {"", "Malformed JSON at line 1, column 1: Expected a value."},
      {"{\n\"a\":1,\n}", "Malformed JSON at line 3, column 1: Expected a member name."},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.json);
    // `r` already has a value, so a failed write could damage it. The text must be checked before
    // the old value is removed.
    EXPECT_THROW_TEXT(doc.setRaw("r", c.json), c.message);
    EXPECT_EQ(doc.str(), "{\"r\":[1,{\"a\":\"x y\"}],\"s\":\"12345\"}");
  }
}

TEST(JStringGet, ConvertsTheValueFound) {
  JString doc;
  load(doc,
       "{\"s\":\"a\\u00e9\\n\",\"n\":-2.9,\"e\":1e3,\"t\":true,\"f\":false,\"z\":null,"
       "\"big\":1e999,\"nbig\":-1e999,\"tiny\":1e-999,\"min\":-9223372036854775808,"
       "\"over\":9223372036854775808,\"under\":-9.3e18}");
  EXPECT_EQ(doc.getString("s"), "a\xc3\xa9\n");
  EXPECT_EQ(doc.getNumber("n"), -2.9);
  // The fraction is cut off towards zero; rounding down would give -3.
  EXPECT_EQ(doc.getInt("n"), -2);
  EXPECT_EQ(doc.getInt("e"), 1000);
  EXPECT_TRUE(doc.getBool("t"));
  EXPECT_FALSE(doc.getBool("f"));
  // A number beyond the range of a double is no error for getNumber: it gives infinity with its
  // sign, and one too small gives 0.
  EXPECT_EQ(doc.getNumber("big"), HUGE_VAL);
  EXPECT_EQ(doc.getNumber("nbig"), -HUGE_VAL);
  EXPECT_EQ(doc.getNumber("tiny"), 0.0);
  EXPECT_EQ(doc.getInt("min"), LONG_MIN);
  // `over` is one above the highest 64-bit value. `big` and `nbig`, which getNumber returns as
  // infinities, have no integer to convert to, so getInt throws for them too.
  for (const char* path : {"over", "under", "big", "nbig"}) {
    SCOPED_TRACE(path);
    EXPECT_THROW_TEXT(doc.getInt(path), "Number at path is outside the range of a 64-bit integer.");
  }
}

// Plain digits must not pass through a double, which has 53 bits of precision: 9007199254740993 is
// 2^53 + 1 and would come back as ...992.
TEST(JStringGet, IntegersAreReadExactlyAcrossTheWhole64BitRange) {
  struct Case {
    const char* text;
    long value;
  } cases[] = {
      {"9007199254740993", 9007199254740993L},
      {"-9007199254740993", -9007199254740993L},
      {"9223372036854775807", LONG_MAX},
      {"-9223372036854775808", LONG_MIN},
      {"-9223372036854775807", -LONG_MAX},
      {"0", 0},
      {"-0", 0},
      {"9007199254740993.9", 9007199254740994L},  // a fraction goes through a double
      {"-2.9", -2},
      {"1e3", 1000},
      {"1E18", 1000000000000000000L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JString doc;
    load(doc, std::string("{\"n\":") + c.text + "}");
    EXPECT_EQ(doc.getInt("n"), c.value);
  }
  // The first two miss the range by exactly one. The texts with an exponent have to be caught as
  // well, before the double is converted to a long.
  for (const char* text : {"9223372036854775808", "-9223372036854775809", "99999999999999999999",
                           "9.3e18", "-9.3e18", "1e999"}) {
    SCOPED_TRACE(text);
    JString doc;
    load(doc, std::string("{\"n\":") + text + "}");
    EXPECT_THROW_TEXT(doc.getInt("n"), "Number at path is outside the range of a 64-bit integer.");
  }
}

// No getter falls back to a default. A null value exists and so reports the wrong kind, while a
// missing member reports that the path was not found; callers can tell the two apart by the text.
TEST(JStringGet, WrongKindsAndMissingPathsThrow) {
  JString doc;
  load(doc, "{\"s\":\"x\",\"n\":1,\"z\":null}");
  EXPECT_THROW_TEXT(doc.getString("n"), "Value at path is not a JSON string.");
  EXPECT_THROW_TEXT(doc.getNumber("s"), "Value at path is not a JSON number.");
  EXPECT_THROW_TEXT(doc.getInt("z"), "Value at path is not a JSON number.");
  EXPECT_THROW_TEXT(doc.getBool("z"), "Value at path is not a JSON boolean.");
  EXPECT_THROW_TEXT(doc.getString("q"), "Path not found.");
  EXPECT_THROW_TEXT(doc.getNumber("q"), "Path not found.");
  EXPECT_THROW_TEXT(doc.getInt("q"), "Path not found.");
  EXPECT_THROW_TEXT(doc.getBool("q"), "Path not found.");
}

TEST(JStringAssign, RemovesWhitespaceOutsideStringsOnly) {
  CountingDocument doc;
  doc = ZString("{ \"Number\": \"0\", \"id\": \"XXXXX\" }");
  EXPECT_EQ(doc.str(), "{\"Number\":\"0\",\"id\":\"XXXXX\"}");
  // The spaces removed stand after the opening brace, after both colons, after the comma and
  // before the closing brace.
  EXPECT_EQ(doc.changes, 5);  // one per byte removed
  EXPECT_EQ(doc.offset(), 0);

  doc.changes = 0;
  doc = ZString("{\r\n\t\"a b\" :\t[ 1 ,\n2 ] ,\"c\":\"\\\" x\"}");
  // The space in "a b" and the one behind the escaped quote stay. The escaped quote must not be
  // taken as the end of the string, or the space after it would be removed.
  EXPECT_EQ(doc.str(), "{\"a b\":[1,2],\"c\":\"\\\" x\"}");
  EXPECT_EQ(doc.changes, 10);

  doc.changes = 0;
  doc = ZString("{\"a\":1}");
  // Without this call a subclass would not learn that its text was replaced by one that was
  // compact from the start.
  EXPECT_EQ(doc.changes, 1);  // nothing removed: one call for the new text
}

// Text that is not one well-formed JSON value is never taken: [1 2] does not become [12].
TEST(JStringAssign, MalformedTextThrowsWithItsLineAndColumnAndChangesNothing) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[1 2]", "Malformed JSON at line 1, column 4: Expected ',' or ']'."},
      {"{ \"a\" : \"x  }", "Malformed JSON at line 1, column 9: Unterminated string."},
      {"{\n  \"a\": 1,\n}", "Malformed JSON at line 3, column 1: Expected a member name."},
      {"{\"a\":1}\f", "Malformed JSON at line 1, column 8: Text after the value."},
      {"{\"a\":01}", "Malformed JSON at line 1, column 6: Invalid number."},
      {"", "Malformed JSON at line 1, column 1: Expected a value."},
      {" \n ", "Malformed JSON at line 2, column 2: Expected a value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CountingDocument doc;
    // Gives the document something to lose, so that a failed assignment that clears or half
    // replaces the text is noticed.
    doc.setInt("keep", 1);
    doc.changes = 0;
    EXPECT_THROW_TEXT(doc = ZString(c.text), c.message);
    EXPECT_EQ(doc.str(), "{\"keep\":1}");
    EXPECT_EQ(doc.changes, 0);
  }
}

TEST(JStringAssign, TakesTheUnparsedPartAndMayComeFromTheDocumentItself) {
  JString doc;
  ZString source("xx{ \"k\" : 1 }");
  // Moves past the "xx", which is not JSON. The assignment starts at the cursor, otherwise it
  // would throw.
  source.incrementCursor(2);
  doc = source;
  EXPECT_EQ(doc.str(), "{\"k\":1}");

  std::string big = "{\"inner\":{\"pad\":\"" + std::string(600, 'p') + "\"},\"x\":1}";
  load(doc, big);
  // The source is a part of the document being replaced, so its bytes must not be overwritten
  // before they are taken. The long `pad` makes a damaged copy show in the comparison.
  doc = doc.find("inner");
  EXPECT_EQ(doc.str(), "{\"pad\":\"" + std::string(600, 'p') + "\"}");
  // Fixes the capacity that remains for the 610 bytes now held, after a text of 626 bytes.
  EXPECT_EQ(doc.capacity(), 768);
}

}  // namespace
}  // namespace ostrel
