// Path search and value scanning of JString: find, locate, getType.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JString.h"
#include "support/Exceptions.h"
#include "support/JStringLoad.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// Written without whitespace, so that find() can be compared with plain literals. It has strings,
// an array and objects two levels deep, but no member with an empty name.
const char* const kDocument =
    "{\"Number\":\"0\",\"id\":\"XXXXX\",\"array\":[\"test1\",\"test2\",\"test3\"],"
    "\"object1\":{\"attr1\":\"value1\",\"attr2\":{\"xattr1\":\"xvalue1\",\"xattr3\":\"xvalue3\"}}}";

// Each test gets its own document, loaded afresh in SetUp(), so a test may move the cursor or load
// other text without disturbing the rest.
class JStringPath : public ::testing::Test {
 protected:
  void SetUp() override { load(doc, kDocument); }
  // Offset of the n-th occurrence (from 0) of `ch` in the document text.
  int offsetOf(char ch, int n) {
    std::string text = doc.str();
    // npos + 1 wraps to 0, so the first search starts at the first byte. The text must hold at
    // least n + 1 occurrences, as a failed search would start over from the front.
    size_t at = std::string::npos;
    for (int i = 0; i <= n; ++i) at = text.find(ch, at + 1);
    return static_cast<int>(at);
  }
  JString doc;
};

// The index -1 names the first element and not the last. Names must match whole and in case, so
// arr and Id find nothing.
TEST_F(JStringPath, FindReturnsTheValueTextThatThePathNames) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"id", "XXXXX"},
      {"Number", "0"},
      {"array", "[\"test1\",\"test2\",\"test3\"]"},
      {"array[0]", "test1"},
      {"array[2]", "test3"},
      {"array[-1]", "test1"},
      {"object1.attr2", "{\"xattr1\":\"xvalue1\",\"xattr3\":\"xvalue3\"}"},
      {"object1.attr2.xattr3", "xvalue3"},
      // Names nothing: an empty window, no failure.
      {"missing", ""},
      {"object1.attr9", ""},
      {"id.x", ""},
      {"array[3]", ""},
      {"array[9]", ""},
      {"id[0]", ""},
      {"id[k=v]", ""},
      {"object1[0]", ""},
      {"array.x", ""},
      {"arr", ""},
      {"Id", ""},
      {"", ""},
      {"object1.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.find(c.path).str(), c.expected);
  }
  // None of the searches, failed ones included, may change the text.
  EXPECT_EQ(doc.str(), kDocument);
}

TEST_F(JStringPath, MalformedPathsThrowTheirMessages) {
  // These are faults of the path itself, so they throw, unlike a well-formed path that names
  // nothing. After a closing bracket only a full stop, another bracket or the end may follow,
  // which is why array[0]x fails.
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"array[0", "expecting ] after index value in array selector."},
      {"array[0]x", "expecting '.' in path."},
      {"array[x]", "expecting '=' in array selector."},
      {"array[x=1", "expecting ']' after array selector value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THROW_TEXT(doc.find(c.path), c.message);
  }
  EXPECT_EQ(doc.str(), kDocument);
}

TEST_F(JStringPath, LocateStopsOnTheClosingBraceOfTheObjectSearched) {
  doc.reset();
  EXPECT_FALSE(doc.locate("object1.attr9"));
  // Occurrence 0 of the brace closes attr2, 1 closes object1 and 2 the root. The cursor is left at
  // the place where a new member of object1 would go.
  EXPECT_EQ(doc.offset(), offsetOf('}', 1));  // the brace that closes object1
  // True as object1 already has a member, so an added one needs a comma before it. In the empty
  // object further down it is false.
  EXPECT_TRUE(doc.notfirst);

  doc.reset();
  EXPECT_FALSE(doc.locate("missing"));
  EXPECT_EQ(doc.offset(), static_cast<int>(doc.str().size()) - 1);

  load(doc, "{\"a\":{},\"b\":1}");
  EXPECT_FALSE(doc.locate("a.x"));
  // In {"a":{},"b":1} the braces of a are at offsets 5 and 6, and the cursor stops on the second.
  EXPECT_EQ(doc.offset(), 6);
  EXPECT_FALSE(doc.notfirst);
}

TEST_F(JStringPath, LocateStopsOnTheValueFound) {
  doc.reset();
  EXPECT_TRUE(doc.locate("array[1]"));
  // The cursor stops on the opening quote, not on the first character of the text that find()
  // would return.
  EXPECT_EQ(doc.offset(), static_cast<int>(doc.str().find("\"test2\"")));
  doc.reset();
  EXPECT_FALSE(doc.locate("id.x"));  // a string cannot be searched in: cursor left on it
  EXPECT_EQ(doc.offset(), static_cast<int>(doc.str().find("\"XXXXX\"")));
}

TEST(JStringSelector, SelectsTheFirstElementWhoseKeyHasTheValueText) {
  JString doc;
  // The elements are chosen to mislead: the second has no id, the third has a nested id of 7 under
  // owner, and two have the id 2.
  load(doc,
       "{\"list\":[{\"id\":\"1\",\"n\":\"x\"},{\"n\":\"z\"},{\"id\":2,\"n\":\"y\",\"owner\":{"
       "\"id\":7}},"
       "{\"id\":2,\"n\":\"second\"},{\"id\":\"\",\"n\":\"empty\"}]}");
  // Text is compared, so the string "1" and the number 2 are both matched by their digits. The key
  // may be a path, as in owner.id. An empty value matches only an id that is there and empty:
  // list[id=].n passes over the element without an id and gives "empty", not "z".
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"list[id=2].n", "y"}, {"list[id=1].n", "x"},       {"list[id=].n", "empty"},
      {"list[id=3]", ""},    {"list[owner.id=7].n", "y"}, {"list[n=z].id", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.find(c.path).str(), c.expected);
  }
  // A selector without a match leaves the cursor elsewhere than an index past the end does: behind
  // the closing bracket, not on it.
  doc.reset();
  EXPECT_FALSE(doc.locate("list[id=3]"));
  EXPECT_EQ(doc.offset(), static_cast<int>(doc.str().size()) - 1);  // just past the array
}

TEST(JStringSelector, IndexesAtOrPastTheEndNameNothingAndStopOnTheClosingBracket) {
  JString doc;
  // e is empty and f has two elements, so each array is asked for the index just at its end and
  // for the next one. Both must stop at the same place.
  for (const char* path : {"e[0]", "e[1]", "f[2]", "f[3]"}) {
    SCOPED_TRACE(path);
    load(doc, "{\"e\":[],\"f\":[1,2]}");
    doc.reset();
    EXPECT_FALSE(doc.locate(path));
    // Read before the calls below, because they search again and may move the cursor.
    EXPECT_EQ(*doc.getCursor(), ']');
    EXPECT_EQ(doc.find(path).str(), "");
    EXPECT_EQ(doc.getType(path), JString::NOT_FOUND);
  }
  EXPECT_EQ(doc.find("e[k=v]").str(), "");
}

TEST(JStringSelector, ArraysWithoutCommasBetweenElementsThrow) {
  JString doc;
  load(doc, "{\"a\":[1 2]}");
  EXPECT_THROW_TEXT(doc.find("a[1]"), "Malformed JSON at line 1, column 9: Expected ',' or ']'.");
  // exists() throws as well: in malformed text it can answer neither true nor false.
  EXPECT_THROW_TEXT(doc.exists("a[1]"), "Malformed JSON at line 1, column 9: Expected ',' or ']'.");
}

TEST(JStringMembers, FirstMemberOfANameDecides) {
  JString doc;
  load(doc, "{\"a\":1,\"a\":{\"b\":2}}");
  EXPECT_EQ(doc.find("a").str(), "1");
  // The search does not go back to a later member of the same name. The first a is the number 1,
  // which has no members, so the b in the second a stays out of reach.
  EXPECT_EQ(doc.find("a.b").str(), "");
}

// Names are compared after their JSON escapes are decoded (RFC 8259 section 8.3); in a path a
// backslash keeps the byte after it.
TEST(JStringMembers, NamesAreComparedAfterUnescaping) {
  JString doc;
  // {"a\"b":1,"c\\":2,"r\u006fle":3,"d.e":4,"x[0]":5,"k=v":6,"\u00e9":7,"\ud83d\ude00":8,"f":9}
  load(doc,
       "{\"a\\\"b\":1,\"c\\\\\":2,\"r\\u006fle\":3,\"d.e\":4,\"x[0]\":5,\"k=v\":6,"
       "\"\\u00e9\":7,\"\\ud83d\\ude00\":8,\"f\":9}");
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"a\"b", "1"},
      {"a\\\"b", "1"},
      {"c\\\\", "2"},
      {"role", "3"},
      {"r\\u006fle", ""},
      {"d\\.e", "4"},
      {"d.e", ""},
      {"x\\[0\\]", "5"},
      {"k=v", "6"},
      {"\xc3\xa9", "7"},
      {"\xf0\x9f\x98\x80", "8"},
      {"f", "9"},
      {"ro", ""},
      {"roles", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.find(c.path).str(), c.expected);
  }
  // Here the backslash is the last byte, so there is nothing for it to keep.
  EXPECT_THROW_TEXT(doc.find("c\\"), "Path ends in a backslash.");
}

TEST(JStringMembers, ColonMustFollowTheName) {
  JString doc;
  // The name is complete, but the next byte that is not whitespace is x, at column 6, where the
  // colon is due.
  load(doc, "{\"a\" x:1}");
  EXPECT_THROW_TEXT(doc.find("a"),
                    "Malformed JSON at line 1, column 6: Expected ':' after a member name.");
}

// The scanner steps over every value before the one named; these cases show where it stops.
TEST(JStringScanner, StepsOverEachKindOfValue) {
  struct Case {
    const char* text;
    const char* path;
    const char* expected;
  } cases[] = {
      {"{\"s\":\"a\\\"b\",\"x\":1}", "s", "a\\\"b"},  // escapes kept as written
      {"{\"s\":\"a\\\\\",\"x\":1}", "x", "1"},        // an escaped backslash ends no string
      {"{\"k\":\"}\",\"z\":2}", "z", "2"},            // a brace inside a string is not counted
      {"{\"c\":[1,[2,3],4],\"t\":0}", "c", "[1,[2,3],4]"},
      {"{\"c\":[1,[2,3],4],\"t\":0}", "t", "0"},
      {"{\"o\":{\"a\":\"]\",\"b\":[\"}\"]},\"t\":5}", "t", "5"},
      {"{\"n\":-12.5e+3,\"t\":0}", "n", "-12.5e+3"},
      {"{\"b\":false,\"n\":null,\"t\":1}", "t", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JString doc;
    load(doc, c.text);
    EXPECT_EQ(doc.find(c.path).str(), c.expected);
  }
}

// A document that is not one well-formed JSON value is never read or written in part: every
// read and every write throws the same exception, naming where the first fault is, and the text
// stays as it was.
TEST(JStringScanner, MalformedDocumentsThrowTheSameExceptionForEveryReadAndWrite) {
  // In several cases the member x lies before the fault, so a search that stopped at the first
  // match would miss it. A literal ends after its own letters: in trueish the fault is the i at
  // column 10. A number is reported at its first byte, whatever is wrong further on, and lines are
  // counted too, as the last case shows.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"x\":1 \"a\":2}", "Malformed JSON at line 1, column 8: Expected ',' or '}'."},
      {"{\"x\":01,\"a\":2}", "Malformed JSON at line 1, column 6: Invalid number."},
      {"{\"x\":[1 2],\"a\":2}", "Malformed JSON at line 1, column 9: Expected ',' or ']'."},
      {"{\"x\":1, a:2}", "Malformed JSON at line 1, column 9: Expected a member name."},
      {"{\"x\":1 /*c*/}", "Malformed JSON at line 1, column 8: Expected ',' or '}'."},
      {"\xEF\xBB\xBF{\"a\":1}", "Malformed JSON at line 1, column 1: Expected a value."},
      {"{\"x\" 1,\"a\":2}",
       "Malformed JSON at line 1, column 6: Expected ':' after a member name."},
      {"{\"a\":1,}", "Malformed JSON at line 1, column 8: Expected a member name."},
      {"{\"a\":1}}", "Malformed JSON at line 1, column 8: Text after the value."},
      {"{\"a\":[1,2", "Malformed JSON at line 1, column 10: Expected ',' or ']'."},
      {"{\"a\":{\"k\":{}", "Malformed JSON at line 1, column 13: Expected ',' or '}'."},
      {"{\"a\":\"abc", "Malformed JSON at line 1, column 6: Unterminated string."},
      {"{\"a\":\"abc\\", "Malformed JSON at line 1, column 10: Invalid escape in string."},
      {"{\"a\":\"\\q\"}", "Malformed JSON at line 1, column 7: Invalid escape in string."},
      {"{\"a\":\"x\ty\"}", "Malformed JSON at line 1, column 8: Control character in string."},
      {"{\"a\":-x}", "Malformed JSON at line 1, column 6: Invalid number."},
      {"{\"a\":.5}", "Malformed JSON at line 1, column 6: Expected a value."},
      {"{\"a\":True}", "Malformed JSON at line 1, column 6: Expected a value."},
      {"{\"n\":007}", "Malformed JSON at line 1, column 6: Invalid number."},
      {"{\"n\":1.}", "Malformed JSON at line 1, column 6: Invalid number."},
      {"{\"n\":1e+}", "Malformed JSON at line 1, column 6: Invalid number."},
      {"{\"b\":trueish}", "Malformed JSON at line 1, column 10: Expected ',' or '}'."},
      {"{\n  \"a\": 1,\n  \"b\": [1,\n    2 3]\n}",
       "Malformed JSON at line 4, column 7: Expected ',' or ']'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JString doc;
    load(doc, c.text);
    EXPECT_THROW_TEXT(doc.find("a"), c.message);
    EXPECT_THROW_TEXT(doc.find("zz"), c.message);  // a member missing or after the fault alike
    EXPECT_THROW_TEXT(doc.getType("a"), c.message);
    EXPECT_THROW_TEXT(doc.exists("x"), c.message);
    EXPECT_THROW_TEXT(doc.getString("a"), c.message);
    EXPECT_THROW_TEXT(doc.getInt("a"), c.message);
    // The call itself throws; no iterator has to be moved first.
    EXPECT_THROW_TEXT(doc.entries(), c.message);
    EXPECT_THROW_TEXT(doc.size("a"), c.message);
    EXPECT_THROW_TEXT(doc.locate("a"), c.message);
    // From here on the calls are writes. They must fail with the same message before they edit
    // anything, which the comparison with c.text confirms after all of them.
    EXPECT_THROW_TEXT(doc.set("b", "1"), c.message);
    EXPECT_THROW_TEXT(doc.setText("a", "1"), c.message);
    EXPECT_THROW_TEXT(doc.erase("a"), c.message);
    EXPECT_THROW_TEXT(doc.append("a", "1"), c.message);
    // Lookup and assignment stand in one expression, so either of them may be the one that throws.
    EXPECT_THROW_TEXT(doc["a"] = "1", c.message);
    EXPECT_EQ(doc.str(), c.text);
    EXPECT_FALSE(doc.validate());
  }
}

// Containers are stepped over in blocks; these shift every piece across the block edges.
TEST(JStringScanner, ContainersEndWhereverTheirBytesFall) {
  // Each piece has something that a careless count would take for an end: a bracket after an
  // escaped quote, a string that is one escaped backslash, brackets in strings inside nested
  // arrays, and three backslashes before a quote, where the last one escapes it.
  const std::string pieces[] = {"\"in\\\"side]\"", "\"\\\\\"", "[\"]\",[]]",
                                "\"{[\"",          "1",        "\"\\\\\\\"]\""};
  // The filler grows one byte at a time, so the pieces meet each alignment for any block width up
  // to 140 bytes.
  for (int shift = 0; shift < 140; ++shift) {
    std::string filler(static_cast<size_t>(shift), 'x');
    std::vector<std::string> values;
    for (const std::string& piece : pieces) {
      values.push_back("[\"" + filler + "\"," + piece + "," + piece + "]");
    }
    // An object gets the same treatment: a closing brace and an escaped quote in a nested string,
    // then an escaped backslash right before the closing quote.
    values.push_back("{\"p\":\"" + filler + "\",\"q\":{\"r\":\"}\\\"{\"},\"s\":\"\\\\\"}");
    // A run of blanks alone, so that whole blocks may hold neither a quote nor a bracket.
    values.push_back("[" + std::string(static_cast<size_t>(shift), ' ') + "]");
    for (const std::string& value : values) {
      SCOPED_TRACE(value);
      JString doc;
      load(doc, "{\"a\":" + value + ",\"b\":2}");
      EXPECT_EQ(doc.find("a").str(), value);
      // b is found only if the end of a was placed exactly.
      EXPECT_EQ(doc.find("b").str(), "2");
    }
  }
}

TEST(JStringScanner, UnterminatedContainersFailWhereverTheTextEnds) {
  for (int shift = 0; shift < 140; ++shift) {
    std::string filler(static_cast<size_t>(shift), 'x');
    std::string blanks(static_cast<size_t>(shift), ' ');
    struct Case {
      std::string text;
      int column;
      const char* reason;
    } cases[] = {
        {"{\"a\":[\"" + filler, 7, "Unterminated string."},
        {"{\"a\":[\"" + filler + "\\", 8 + shift, "Invalid escape in string."},
        {"{\"a\":[\"" + filler + "\\\"", 7, "Unterminated string."},
        {"{\"a\":[[" + blanks + "]", 9 + shift, "Expected ',' or ']'."},
        {"{\"a\":[\"" + filler + "\\\\\"", 11 + shift, "Expected ',' or ']'."},
        {"{\"a\":{\"k\":\"}\"" + blanks, 14 + shift, "Expected ',' or '}'."},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      JString doc;
      load(doc, c.text);
      // b is in none of the texts, yet the answer must be the fault and not an empty result.
      EXPECT_THROW_TEXT(doc.find("b"), "Malformed JSON at line 1, column " +
                                           std::to_string(c.column) + ": " + c.reason);
      EXPECT_EQ(doc.str(), c.text);
    }
  }
}

TEST(JStringScanner, GetTypeClassifiesTheValueFound) {
  JString doc;
  load(doc, "{\"s\":\"x\",\"n\":-1,\"t\":true,\"f\":false,\"z\":null,\"a\":[],\"o\":{}}");
  // NOT_FOUND covers both a missing member and an index into an empty array.
  struct Case {
    const char* path;
    JString::JSONType type;
  } cases[] = {
      {"s", JString::STRING},  {"n", JString::NUMBER},    {"t", JString::BOOLEAN},
      {"f", JString::BOOLEAN}, {"z", JString::JNULL},     {"a", JString::ARRAY},
      {"o", JString::OBJECT},  {"q", JString::NOT_FOUND}, {"a[0]", JString::NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.getType(c.path), c.type);
  }
  // A null is a value that is there, so exists() and isNull() are both true for it.
  EXPECT_TRUE(doc.exists("z"));
  EXPECT_TRUE(doc.isNull("z"));
  EXPECT_FALSE(doc.isNull("s"));
  EXPECT_FALSE(doc.exists("q"));
  EXPECT_FALSE(doc.exists("s[0]"));
}

TEST(JStringArrayRoot, PathsThatBeginWithAnIndexOrSelectorNameElementsOfARootArray) {
  JString doc;
  load(doc, "[{\"id\":1,\"\":\"empty\"},{\"id\":2,\"m\":[[5,6],[7]]},\"s\"]");
  // With an array at the root, a path starts with a bracket and needs no label before it. A plain
  // label such as name finds nothing, as elements have no names.
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"[0]", "{\"id\":1,\"\":\"empty\"}"},
      {"[2]", "s"},
      {"[id=1]", "{\"id\":1,\"\":\"empty\"}"},
      {"[id=2].m[1][0]", "7"},
      {"[1].m[0][1]", "6"},
      {"[0].", "empty"},  // a full stop, then the empty label
      {"[3]", ""},
      {"[id=3]", ""},
      {"name", ""},  // a label applied to an array
      {"[0][0]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.find(c.path).str(), c.expected);
  }
  doc.reset();
  EXPECT_FALSE(doc.locate("[id=3]"));
  EXPECT_TRUE(doc.eod());  // just past the array, as a selector without match leaves it
}

TEST(JStringNestedArrays, IndexesAndSelectorsInARowStepIntoNestedArrays) {
  JString doc;
  load(doc,
       "{\"m\":[[1,2],[3,[4,5]]],\"a\":[{\"k\":\"v\",\"l\":[{\"b\":0},{\"b\":1}]}],"
       "\"\":[9]}");
  // Each bracket steps one array deeper: m[1][1][1] goes from [3,[4,5]] to [4,5] to 5. A full stop
  // before a bracket is allowed, so m.[1][0] and m[1][0] name the same element.
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"m[1][0]", "3"},
      {"m[1][1][1]", "5"},
      {"m[0][2]", ""},
      {"a[k=v].l[1].b", "1"},
      {"a[k=v].l[b=0]", "{\"b\":0}"},
      {"a[k=v][0]", ""},
      {"a[0].l[b=1].b", "1"},
      {"m.[1][0]", "3"},
      {"[0]", "9"},  // on an object: the member with the empty name comes first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.find(c.path).str(), c.expected);
  }
  // The rule for what may follow a bracket holds after each of them, not only after the first.
  EXPECT_THROW_TEXT(doc.find("m[1]x"), "expecting '.' in path.");
  EXPECT_THROW_TEXT(doc.find("m[1][0"), "expecting ] after index value in array selector.");
}

TEST(JStringDeepDocument, SearchesDeeplyNestedObjectsWithoutRecursion) {
  // The path grows along with the text and ends with 65,536 labels. Recursion for each level would
  // put the stack at risk here.
  const int depth = 65536;  // the deepest document that reads take
  std::string text;
  std::string path;
  for (int i = 0; i < depth; ++i) {
    // Five bytes for each level; the column expected at the end of the test depends on this.
    text += "{\"a\":";
    path += i ? ".a" : "a";
  }
  text += "1";
  text.append(depth, '}');
  JString doc;
  load(doc, text);
  EXPECT_EQ(doc.find(path).str(), "1");
  load(doc, "[" + text + "]");
  // The added bracket makes the innermost object level 65,537. Before it come 1 + 65,535 * 5 =
  // 327,676 bytes, so the fault is at column 327,677.
  EXPECT_THROW_TEXT(doc.find("[0]"), "Malformed JSON at line 1, column 327677: Nesting too deep.");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

using namespace ostrel::test;

// An index is read whole as a 64-bit number and never wrapped: one that fits names nothing past
// the end; one that does not fit is a malformed path. Nothing is found and nothing is written.
TEST(JStringPathIndex, LargeIndexesNameNothingAndOverlongOnesAreMalformed) {
  const char* text = "{\"a\":[10,20,30]}";
  // These are 2^31, 2^32, 2^63 and 2^64 - 1, the places where a narrower or signed type would
  // wrap. Cut to 32 bits, 2^32 would be 0 and would wrongly name the element 10.
  const char* fitting[] = {"a[2147483648]", "a[4294967296]", "a[9223372036854775808]",
                           "a[18446744073709551615]", "a[4]"};
  for (const char* path : fitting) {
    SCOPED_TRACE(path);
    JString doc;
    load(doc, text);
    EXPECT_EQ(doc.find(path).str(), "");
    EXPECT_FALSE(doc.exists(path));
    // Only the index right after the last element can add one. For three elements that is 3, so
    // even a[4] would leave a gap, and the write throws.
    EXPECT_THROW_TEXT(doc.set(path, "99"), "expecting comma to seperate array elements.");
    EXPECT_THROW_TEXT(doc.erase(path), "Path not found.");
    EXPECT_EQ(doc.str(), text);
  }
  // 2^64 is the first value that does not fit. The limit holds for the digits after a minus sign
  // too, and for an index later in the path.
  const char* overlong[] = {"a[18446744073709551616]", "a[99999999999999999999999]",
                            "a[-18446744073709551616]", "a[0].b[18446744073709551616]"};
  for (const char* path : overlong) {
    SCOPED_TRACE(path);
    JString doc;
    load(doc, text);
    const char* message = "Array index in path does not fit in 64 bits.";
    EXPECT_THROW_TEXT(doc.find(path), message);
    EXPECT_THROW_TEXT(doc.exists(path), message);
    EXPECT_THROW_TEXT(doc.set(path, "99"), message);
    EXPECT_THROW_TEXT(doc.erase(path), message);
    // Building the Path is enough to throw; no document takes part. For the same reason the last
    // path fails on its index although a[0] is a number without members.
    EXPECT_THROW_TEXT(JString::Path{path}, message);
    EXPECT_EQ(doc.str(), text);
  }
  JString doc;
  load(doc, text);
  EXPECT_EQ(doc.find("a[-18446744073709551615]").str(), "10");  // negative: the first element
}

// A path is parsed before any search, so its faults are the same on every document, malformed
// ones included.
TEST(JStringPathSyntax, AMalformedPathThrowsTheSameOnEveryDocument) {
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"b.c[x", "expecting '=' in array selector."},
      {"a[]", "expecting '=' in array selector."},
      {"a[k=v][", "expecting '=' in array selector."},
      {"a[k=v", "expecting ']' after array selector value."},
      {"a[0", "expecting ] after index value in array selector."},
      {"a[-]", "expecting ] after index value in array selector."},
      {"a[1x]", "expecting ] after index value in array selector."},
      {"a[0]x", "expecting '.' in path."},
      {"a\\", "Path ends in a backslash."},
      {"l[k\\=v\\", "Path ends in a backslash."},
      {"l[a[0=1]", "expecting ] after index value in array selector."},  // in the key's path
  };
  // The last two are malformed themselves. The message about the path must win there, which shows
  // that the path is parsed before the text is looked at.
  const char* documents[] = {"{}", "{\"b\":{\"c\":[1,2]}}", "[1]", "\"s\"", "{\"a\":", "[1 2]"};
  for (const Case& c : cases) {
    for (const char* text : documents) {
      SCOPED_TRACE(std::string(c.path) + " on " + text);
      JString doc;
      load(doc, text);
      EXPECT_THROW_TEXT(doc.find(c.path), c.message);
      // A write reports the same fault as the read, and the text is compared afterwards.
      EXPECT_THROW_TEXT(doc.set(c.path, "1"), c.message);
      EXPECT_EQ(doc.str(), text);
    }
  }
}

// Dotted escapes reach names holding '.', '[', ']' and '=' for every read and write, and inside a
// selector's key and value.
TEST(JStringPathSyntax, EscapesReachNamesWithPathCharactersForReadsAndWrites) {
  JString doc;
  load(doc, "{\"a.b\":{\"x[0]\":1},\"l\":[{\"k=v\":\"a]b\",\"n\":1},{\"k=v\":\"c\",\"n\":2}]}");
  EXPECT_EQ(doc.find("a\\.b.x\\[0\\]").str(), "1");
  // The first '=' without a backslash divides key and value, so the key is k=v and the value a]b.
  EXPECT_EQ(doc.find("l[k\\=v=a\\]b].n").str(), "1");
  EXPECT_EQ(doc.find("l[k\\=v=c].n").str(), "2");
  // Without the backslash the full stop separates labels: this asks for a member b of a, and there
  // is no a.
  EXPECT_EQ(doc.find("a.b").str(), "");
  // Escapes must also hold where names are created: y.z and q= are new members with those
  // characters in their names, not new levels.
  doc.set("a\\.b.x\\[0\\]", "2");
  doc.set("a\\.b.y\\.z", "3");
  doc.append("a\\.b.q\\=", "4");
  EXPECT_EQ(doc.str(),
            "{\"a.b\":{\"x[0]\":2,\"y.z\":3,\"q=\":[4]},\"l\":[{\"k=v\":\"a]b\",\"n\":1},{\"k=v\":"
            "\"c\",\"n\":2}]}");
  doc.erase("a\\.b.x\\[0\\]");
  // Removes the whole list element whose k=v is a]b, not just the member that was matched.
  doc.erase("l[k\\=v=a\\]b]");
  EXPECT_EQ(doc.str(), "{\"a.b\":{\"y.z\":3,\"q=\":[4]},\"l\":[{\"k=v\":\"c\",\"n\":2}]}");
}

// JSON Pointer (RFC 6901) builds the same kind of Path: tokens are member names, or indexes and
// "-" where they meet an array.
TEST(JStringPathPointer, PointersNameMembersAndElementsWithTheirEscapes) {
  JString doc;
  load(doc,
       "{\"a.b\":{\"c/d\":[10,{\"~x\":1}],\"\":2,\"0\":\"zero\"},\"l\":[1,2],\"r\\u006fle\":3}");
  // ~1 stands for '/' and ~0 for '~', and a full stop has no special meaning. Whether a token is
  // an index depends on the value it meets: 0 is a member name in a.b but an index in c/d. Where a
  // number is too large for 64 bits, a pointer names nothing, while a dotted path throws.
  struct Case {
    const char* pointer;
    const char* expected;
  } cases[] = {
      {"", doc.str().c_str()},
      {"/a.b/c~1d/0", "10"},
      {"/a.b/c~1d/1/~0x", "1"},
      {"/a.b/", "2"},
      {"/a.b/0", "zero"},  // a member of an object, whatever it looks like
      {"/l/1", "2"},
      {"/l/01", ""},  // not an index
      {"/l/2", ""},
      {"/l/-", ""},  // the place after the last element: nothing is there
      {"/role", "3"},
      {"/a.b/c~1d/18446744073709551616", ""},
  };
  // Kept in a local because the table holds only a pointer: the bytes have to live until the loop
  // is done.
  std::string whole = doc.str();
  cases[0].expected = whole.c_str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(doc.find(JString::Path::pointer(c.pointer)).str(), c.expected);
  }
  EXPECT_THROW_TEXT(JString::Path::pointer("a"), "JSON Pointer must be empty or begin with '/'.");
  // Only 0 or 1 may follow '~', so both ~2 and a '~' at the end are refused when the pointer is
  // parsed.
  EXPECT_THROW_TEXT(JString::Path::pointer("/a~2"), "Invalid '~' escape in JSON Pointer.");
  EXPECT_THROW_TEXT(JString::Path::pointer("/a~"), "Invalid '~' escape in JSON Pointer.");
}

TEST(JStringPathPointer, PointersWriteAppendAndErase) {
  JString doc;
  load(doc, "{\"l\":[1],\"o\":{}}");
  using Path = JString::Path;
  // The steps build on one another: l goes from [1] to [1,2], then to [1,2,3] with the append, and
  // setInt() makes it [0,2,3].
  doc.set(Path::pointer("/l/-"), "2");       // "-" appends
  doc.set(Path::pointer("/o/new~1x"), "5");  // a member named new/x
  doc.set(Path::pointer("/o/t~0"), "x");     // a member named t~
  doc.set(Path::pointer("/m/-"), "6");       // a missing member followed by "-": an array
  doc.append(Path::pointer("/l"), "3");
  doc.setInt(Path::pointer("/l/0"), 0);
  EXPECT_EQ(doc.str(), "{\"l\":[0,2,3],\"o\":{\"new/x\":5,\"t~\":\"x\"},\"m\":[6]}");
  // In a dotted path the slash is an ordinary character, so both notations reach the same member.
  EXPECT_EQ(doc.getInt("o.new/x"), 5);
  doc.erase(Path::pointer("/o/t~0"));
  // Removes the 2 from [0,2,3]; the 3 moves up to index 1.
  doc.erase(Path::pointer("/l/1"));
  EXPECT_EQ(doc.str(), "{\"l\":[0,3],\"o\":{\"new/x\":5},\"m\":[6]}");
  Path kept = Path::pointer("/o/new~1x");
  // The copy is used after its source has been moved from, so it must not depend on what the
  // source held.
  Path copy = kept;
  Path moved = std::move(kept);
  EXPECT_EQ(doc.getInt(copy), 5);
  EXPECT_EQ(doc.getInt(moved), 5);
  EXPECT_EQ(ZString(doc[copy]).str(), "5");
  // The empty pointer names the root, and the root has no container from which it could be
  // removed.
  EXPECT_THROW_TEXT(doc.erase(Path::pointer("")), "Path not found.");
  // l has two elements by now, so 2 is the only index that could add one, and 5 throws.
  EXPECT_THROW_TEXT(doc.set(Path::pointer("/l/5"), "1"),
                    "expecting comma to seperate array elements.");
}

}  // namespace
}  // namespace ostrel
