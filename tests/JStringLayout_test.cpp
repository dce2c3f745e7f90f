// JString on text laid out for people: reads that skip whitespace, writes that keep every other
// byte, erase, append, size and the walk over entries, validate() and pretty().
#include <gtest/gtest.h>

#include <iterator>
#include <ranges>
#include <string>
#include <vector>

#include "Exception.h"
#include "JString.h"
#include "support/Exceptions.h"
#include "support/JStringLoad.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// `compact` with whitespace of every kind between its tokens: CR LF and a tab after openers and
// commas, blanks around colons, a line feed before closers, and blank lines around the root.
std::string laidOut(const std::string& compact) {
  // These three bytes come before the root. The pretty() test cuts them off again with substr(3),
  // so a change in their number must be made there too.
  std::string out = "\n \t";
  bool inString = false;
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    // Bytes inside a string are copied as they stand: a comma or brace there is text, and
    // whitespace added to it would change the value and not just the layout.
    if (inString) {
      out += c;
      // The byte after a backslash is copied along with it, so the escaped quote in "a\"b" does
      // not end the string early.
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[':
      case ',':
        out += c;
        out += "\r\n\t";
        break;
      case ':':
        out += " : ";
        break;
      case '}':
      case ']':
        // An empty container gets whitespace for both of its bytes: [] becomes the opener, CR LF,
        // a tab, a line feed and the closer. Containers that hold nothing but whitespace are thus
        // covered as well.
        out += "\n";
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out + "\n\n";
}

// The roots are two objects and one array. Between them they hold each JSON kind, an escaped
// quote, empty containers, an empty member name, nested arrays, and 9007199254740993, which is
// 2^53 + 1 and has no exact double.
const char* const kFixtures[] = {
    "{\"Number\":\"0\",\"id\":\"XXXXX\",\"array\":[\"test1\",\"test2\",\"test3\"],"
    "\"object1\":{\"attr1\":\"value1\",\"attr2\":{\"xattr1\":\"xvalue1\",\"xattr3\":\"xvalue3\"}}}",
    "{\"s\":\"a\\\"b\",\"n\":-12.5e+3,\"i\":9007199254740993,\"t\":true,\"f\":false,\"z\":null,"
    "\"e\":[],\"o\":{},\"list\":[{\"id\":1,\"n\":\"x\"},{\"id\":2,\"n\":\"y\"}],\"\":\"empty\"}",
    "[{\"id\":1,\"m\":[[1,2],[3,[4,5]]]},{\"id\":\"2\",\"tags\":[\"a\",\"b\"]},7,\"s\",null]",
};

// Each path is tried on all the fixtures, so many of them name nothing there or step into a value
// of the wrong kind. That is wanted: failures must match between the two layouts as well as
// results.
const char* const kPaths[] = {
    "Number",
    "id",
    "array",
    "array[0]",
    "array[2]",
    "array[3]",
    "object1",
    "object1.attr2.xattr3",
    "object1.attr9",
    "id.x",
    "id[0]",
    "s",
    "n",
    "i",
    "t",
    "f",
    "z",
    "e",
    "e[0]",
    "o",
    "o.k",
    "list[id=2].n",
    "list[id=3]",
    "list[1]",
    "",
    "[0]",
    "[1].tags[1]",
    "[0].m[1][1][0]",
    "[id=2].tags",
    "[id=1].m[0]",
    "[2]",
    "[3]",
    "[4]",
    "[5]",
    "missing",
    "list[n=y].id",
};

// Everything the reading operations say about `path`, failures included, as one text.
std::string readings(JString& doc, const char* path) {
  std::string out;
  // Runs one read and adds its answer to the text. An Exception becomes "!" and its message, so a
  // read that throws on one layout and answers on the other makes the two texts differ, and the
  // reads after it still run.
  auto attempt = [&](const char* what, auto read) {
    out += what;
    out += '=';
    try {
      out += read();
    } catch (const Exception& e) {
      out += "!" + e.text;
    }
    out += ' ';
  };
  attempt("find", [&] {
    // A container keeps its own layout: its text is compared without whitespace.
    JString::JSONType type = doc.getType(path);
    // The comparison relies on assignment to a JString dropping the whitespace between tokens.
    // Scalars have none to drop, so their text is taken straight from find().
    JString value;
    value = doc.find(path);
    return type == JString::OBJECT || type == JString::ARRAY ? value.str() : doc.find(path).str();
  });
  attempt("type", [&] { return std::to_string(doc.getType(path)); });
  attempt("exists", [&] { return std::to_string(doc.exists(path)); });
  attempt("null", [&] { return std::to_string(doc.isNull(path)); });
  attempt("string", [&] { return doc.getString(path); });
  attempt("number", [&] { return std::to_string(doc.getNumber(path)); });
  attempt("int", [&] { return std::to_string(doc.getInt(path)); });
  attempt("bool", [&] { return std::to_string(doc.getBool(path)); });
  attempt("size", [&] { return std::to_string(doc.size(path)); });
  // Only names and kinds are listed. The text of a nested container would differ between the
  // layouts.
  attempt("entries", [&] {
    std::string names;
    for (const JString::Entry& entry : doc.entries(path)) {
      names += entry.name.str() + ":" + std::to_string(entry.type) + ";";
    }
    return names;
  });
  return out;
}

TEST(JStringLayout, ReadsGiveTheSameAnswersOnCompactAndLaidOutText) {
  // The compact reading is the reference: the test does not say what an answer should be, only
  // that whitespace between tokens must not change it.
  for (const char* fixture : kFixtures) {
    JString compact;
    load(compact, fixture);
    JString spaced;
    load(spaced, laidOut(fixture));
    for (const char* path : kPaths) {
      SCOPED_TRACE(std::string(fixture).substr(0, 20) + " " + path);
      EXPECT_EQ(readings(spaced, path), readings(compact, path));
      EXPECT_EQ(spaced.validate().valid, compact.validate().valid);
    }
    // After all the reads the text must be byte for byte what was loaded, whitespace included.
    EXPECT_EQ(spaced.str(), laidOut(fixture));
    EXPECT_EQ(std::ranges::distance(spaced.entries()), std::ranges::distance(compact.entries()));
  }
}

TEST(JStringLayout, QueriesForPathsThatNameNothingAnswerFalseWithoutThrowing) {
  const char* text =
      "{\"s\":\"x\",\"n\":1,\"a\":[1,2],\"e\":[],\"o\":{\"k\":[{\"id\":1}]},\"z\":null}";
  // The paths fail in different ways: a missing member, an index at the end (a[2]) or past it
  // (a[7]), an index into an empty array, a selector without a match, and a step into a scalar.
  // The last one, [0], meets an object root.
  const char* paths[] = {"q",       "o.q",    "a[2]",     "a[7]",   "e[0]",  "o.k[id=2]",
                         "s.x",     "n[0]",   "s[k=v]",   "o[0]",   "a.x",   "z.x",
                         "a[0][0]", "a[0].x", "o.k[0].q", "o.k[1]", "q.r.s", "[0]"};
  for (const std::string& document : {std::string(text), laidOut(text)}) {
    JString doc;
    load(doc, document);
    for (const char* path : paths) {
      SCOPED_TRACE(path);
      EXPECT_FALSE(doc.exists(path));
      EXPECT_EQ(doc.getType(path), JString::NOT_FOUND);
      // A missing value is not a null one, not even for z.x, where z itself is null.
      EXPECT_FALSE(doc.isNull(path));
      EXPECT_EQ(doc.find(path).getLength(), 0u);
      // getString() has no value to stand for "nothing there", so it throws where the queries
      // above answer.
      EXPECT_THROW_TEXT(doc.getString(path), "Path not found.");
    }
    EXPECT_EQ(doc.str(), document);
  }
}

// The offset and length of the value text that `path` names (quotes included for strings).
std::pair<size_t, size_t> valueSpan(JString& doc, const char* path) {
  // The order matters: getType() leaves the cursor on the first byte of the value, and offset()
  // has to read it before find() searches again.
  JString::JSONType type = doc.getType(path);
  size_t start = static_cast<size_t>(doc.offset());
  // find() gives a string without its quotes, while the cursor stands on the opening one. For
  // "XXXXX" the span is therefore 5 + 2 = 7 bytes.
  size_t length = doc.find(path).getLength() + (type == JString::STRING ? 2 : 0);
  return {start, length};
}

TEST(JStringLayout, AWriteChangesOnlyTheBytesOfTheValueItReplaces) {
  // `written` shows how setString() treats its argument: text that is a JSON value goes in as that
  // value without its blanks, so "[1, 2]" becomes [1,2] and "42" a number. Other text, the empty
  // one included, goes in as a quoted string.
  struct Case {
    const char* path;
    const char* value;
    const char* written;
  } cases[] = {
      {"id", "Vexal", "\"Vexal\""},
      {"array[1]", "[1, 2]", "[1,2]"},
      {"array[0]", "a much longer text than before", "\"a much longer text than before\""},
      {"object1.attr2.xattr3", "42", "42"},
      {"object1.attr2", "{ \"k\" : true }", "{\"k\":true}"},
      {"Number", "", "\"\""},
      {"array", "null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    JString doc;
    const std::string before = laidOut(kFixtures[0]);
    load(doc, before);
    // The span must be measured before the write, while it still fits the copy in `before`.
    auto [start, length] = valueSpan(doc, c.path);
    doc.setString(c.path, c.value);
    // The expected text is the old one with only the span exchanged, so a write that touched
    // whitespace or a neighbour on either side would show here.
    EXPECT_EQ(doc.str(), before.substr(0, start) + c.written + before.substr(start + length));
  }
}

TEST(JStringLayout, NewMembersAndElementsFollowTheirLastSiblingsLayout) {
  // The whitespace before the last sibling and around its colon is repeated for the new entry. In
  // "[ 1,\r\n  2 ]" that is the line feed before 2, not the blank before 1. An empty container has
  // no sibling to follow, so the entry goes right after the opener and "{ }" becomes {"a":9 }.
  // Levels created below a new or empty object are written compactly.
  struct Case {
    const char* text;
    const char* path;
    const char* result;
  } cases[] = {
      {"{\n    \"a\": 1,\n    \"b\": 2\n}\n", "c",
       "{\n    \"a\": 1,\n    \"b\": 2,\n    \"c\": 9\n}\n"},
      {"{\n\t\"a\" : 1\n}", "b", "{\n\t\"a\" : 1,\n\t\"b\" : 9\n}"},
      {"{ \"a\": 1, \"b\": 2 }", "c", "{ \"a\": 1, \"b\": 2, \"c\": 9 }"},
      {"{\"o\": {\n  \"x\": [\n    1\n  ]\n}}", "o.x[1]",
       "{\"o\": {\n  \"x\": [\n    1,\n    9\n  ]\n}}"},
      {"[ 1,\r\n  2 ]", "[2]", "[ 1,\r\n  2,\r\n  9 ]"},
      {"{ }", "a", "{\"a\":9 }"},
      {"[\n]", "[0]", "[9\n]"},
      {"{\n  \"a\": {}\n}", "a.b.c", "{\n  \"a\": {\"b\":{\"c\":9}}\n}"},
      {"{\n  \"a\": 1\n}", "n.m", "{\n  \"a\": 1,\n  \"n\": {\"m\":9}\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JString doc;
    load(doc, c.text);
    doc.setInt(c.path, 9);
    EXPECT_EQ(doc.str(), c.result);
    // The same path must now name the new value, also where the write had to create the levels
    // above it.
    EXPECT_EQ(doc.getInt(c.path), 9);
  }
}

// A document that counts its change hook calls.
class CountingDocument : public JString {
 public:
  // The tests set this to 0 after load(), so that only the operation under test is counted.
  int changes = 0;

 protected:
  // The base hook runs first, so the override adds counting without replacing what JString does on
  // a change.
  void onChange() override {
    JString::onChange();
    ++changes;
  }
};

TEST(JStringErase, RemovesTheEntryWithItsSeparatorAndKeepsTheRest) {
  // One separator goes with the entry: the comma after it, or the one before it when it is the
  // last. The whitespace around the remaining entries stays, so "[ 1 , 2 ]" without its first
  // element is "[ 2 ]". When the only entry goes, the whitespace inside the container goes too,
  // and an indented array of one ends as [].
  struct Case {
    const char* text;
    const char* path;
    const char* result;
  } cases[] = {
      {"{\"a\":1,\"b\":2,\"c\":3}", "a", "{\"b\":2,\"c\":3}"},
      {"{\"a\":1,\"b\":2,\"c\":3}", "b", "{\"a\":1,\"c\":3}"},
      {"{\"a\":1,\"b\":2,\"c\":3}", "c", "{\"a\":1,\"b\":2}"},
      {"{\"a\":1}", "a", "{}"},
      {"[1,2,3]", "[0]", "[2,3]"},
      {"[1,2,3]", "[1]", "[1,3]"},
      {"[1,2,3]", "[2]", "[1,2]"},
      {"{\"l\":[{\"id\":1},{\"id\":2}]}", "l[id=2]", "{\"l\":[{\"id\":1}]}"},
      {"{\"l\":[{\"id\":1},{\"id\":2}]}", "l[id=1].id", "{\"l\":[{},{\"id\":2}]}"},
      {"{\"m\":[[1,2],[3]]}", "m[1][0]", "{\"m\":[[1,2],[]]}"},
      {"{\"o\":{\"p\":{\"q\":[]}},\"r\":0}", "o.p", "{\"o\":{},\"r\":0}"},
      {"{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}\n", "a", "{\n  \"b\": 2,\n  \"c\": 3\n}\n"},
      {"{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}\n", "b", "{\n  \"a\": 1,\n  \"c\": 3\n}\n"},
      {"{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}\n", "c", "{\n  \"a\": 1,\n  \"b\": 2\n}\n"},
      {"{\n  \"a\": [\n    1\n  ]\n}", "a[0]", "{\n  \"a\": []\n}"},
      {"[ 1 , 2 ]", "[0]", "[ 2 ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.path);
    CountingDocument doc;
    load(doc, c.text);
    doc.changes = 0;
    doc.erase(c.path);
    EXPECT_EQ(doc.str(), c.result);
    // Entry and separator leave in one change; a second hook call would mean that the text was
    // edited in two steps.
    EXPECT_EQ(doc.changes, 1);
    EXPECT_TRUE(doc.validate());
  }
}

TEST(JStringErase, PathsThatNameNothingThrowWithTheTextUnchanged) {
  for (const char* path : {"q", "a[2]", "e[0]", "a[k=v]", "s.x", "o.q"}) {
    SCOPED_TRACE(path);
    CountingDocument doc;
    load(doc, "{\"a\":[1,2],\"e\":[],\"s\":\"x\",\"o\":{}}");
    doc.changes = 0;
    // The failure has to come before any edit: the text is compared below and the hook must not
    // have run.
    EXPECT_THROW_TEXT(doc.erase(path), "Path not found.");
    EXPECT_EQ(doc.str(), "{\"a\":[1,2],\"e\":[],\"s\":\"x\",\"o\":{}}");
    EXPECT_EQ(doc.changes, 0);
  }
}

TEST(JStringAppend, AddsTheLastElementWrittenAsSetWritesIt) {
  // Values follow the same rules as in a set: x is quoted, 3 and true are not, and "{ \"k\" : 2 }"
  // loses its blanks. In " [ ] " the element goes right after the opener, and the blank before the
  // closer stays.
  struct Case {
    const char* text;
    const char* path;  // nullptr: the root array
    const char* value;
    const char* result;
  } cases[] = {
      {"{\"l\":[1,2]}", "l", "3", "{\"l\":[1,2,3]}"},
      {"{\"l\":[]}", "l", "x", "{\"l\":[\"x\"]}"},
      {"{\"l\":[[1]]}", "l[0]", "{ \"k\" : 2 }", "{\"l\":[[1,{\"k\":2}]]}"},
      {"[1]", nullptr, "true", "[1,true]"},
      {" [ ] ", nullptr, "1", " [1 ] "},
      {"{\n  \"l\": [\n    \"a\"\n  ]\n}", "l", "b",
       "{\n  \"l\": [\n    \"a\",\n    \"b\"\n  ]\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CountingDocument doc;
    load(doc, c.text);
    doc.changes = 0;
    // The root array has no path of its own in this table, so a null path selects the overload
    // that takes only the value.
    if (c.path != nullptr) {
      doc.append(c.path, c.value);
    } else {
      doc.append(c.value);
    }
    EXPECT_EQ(doc.str(), c.result);
    EXPECT_EQ(doc.changes, 1);
  }
}

TEST(JStringAppend, ThrowsWithTheTextUnchangedWhereThereIsNoArray) {
  // The message depends on where the path ends. A value of another kind is there: not an array.
  // The parent is there but nothing fits: not found. In q[k=v] even q is missing, and a selector
  // gives no name under which a member could be created.
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"o", "Value at path is not a JSON array."},
      {"s", "Value at path is not a JSON array."},
      {"s.q", "Path not found."},
      {"l[k=v]", "Path not found."},
      {"l[3]", "Path not found."},
      {"q[k=v]", "Path names no object member to add."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    JString doc;
    load(doc, "{\"o\":{},\"s\":\"x\",\"l\":[1]}");
    EXPECT_THROW_TEXT(doc.append(c.path, "1"), c.message);
    EXPECT_EQ(doc.str(), "{\"o\":{},\"s\":\"x\",\"l\":[1]}");
  }
  // A JString that was never loaded has no root array to append to either.
  JString doc;
  EXPECT_THROW_TEXT(doc.append("1"), "Value at path is not a JSON array.");
}

// Appending to a member that does not exist yet creates it as an array of that one element.
TEST(JStringAppend, AppendingToAMissingMemberCreatesTheArray) {
  // Missing levels are created on the way down: a.b needs an object first, and l[0].m puts a new
  // object into the empty array l before the member m.
  struct Case {
    const char* text;
    const char* path;
    const char* result;
  } cases[] = {
      {"{}", "q", "{\"q\":[1]}"},
      {"{\"o\":{}}", "o.l", "{\"o\":{\"l\":[1]}}"},
      {"{}", "a.b", "{\"a\":{\"b\":[1]}}"},
      {"{\"l\":[]}", "l[0].m", "{\"l\":[{\"m\":[1]}]}"},
      {"{\n  \"x\": 0\n}", "q", "{\n  \"x\": 0,\n  \"q\": [1]\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.path);
    CountingDocument doc;
    load(doc, c.text);
    doc.changes = 0;
    doc.append(c.path, "1");
    EXPECT_EQ(doc.str(), c.result);
    // One change is counted even where several levels were created, as for a.b.
    EXPECT_EQ(doc.changes, 1);
    doc.append(c.path, "2");  // the array is there now
    // The second append must extend the array made by the first, so the value 2 is at index 1 and
    // not in a new array.
    EXPECT_EQ(doc.find(std::string(c.path) + "[1]").str(), "2");
  }
}

TEST(JStringEntries, WalksMembersAndElementsWithTheirNamesValuesAndKinds) {
  const char* text =
      "{\"s\":\"a\\\"b\",\"n\":-1.5,\"t\":true,\"z\":null,\"a\":[1,\"x\",[]],\"o\":{\"k\":{}},"
      "\"e\":[],\"\":0}";
  for (const std::string& document : {std::string(text), laidOut(text)}) {
    JString doc;
    load(doc, document);
    std::vector<std::string> seen;
    for (const JString::Entry& e : doc.entries()) {
      // An object is shown as {...} because its text depends on the layout. The number after the
      // slash is the kind: 0 string, 1 number, 2 boolean, 3 null, 4 array, 5 object. String values
      // come without quotes and with their escapes as written.
      seen.push_back(e.name.str() + "=" + (e.type == JString::OBJECT ? "{...}" : e.value.str()) +
                     "/" + std::to_string(e.type));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"s=a\\\"b/0", "n=-1.5/1", "t=true/2", "z=null/3",
                                              "a=" + doc.find("a").str() + "/4", "o={...}/5",
                                              "e=" + doc.find("e").str() + "/4", "=0/1"}));
    std::vector<std::string> elements;
    // begin() and end() come from separate entries() calls, so iterators of two walks over the
    // same container must compare equal at the end. Elements have an empty name.
    for (auto it = doc.entries("a").begin(); it != doc.entries("a").end(); it++) {
      elements.push_back(it->value.str() + (it->name.getLength() == 0 ? "" : "named"));
    }
    EXPECT_EQ(elements, (std::vector<std::string>{"1", "x", doc.find("a[2]").str()}));
    EXPECT_EQ(std::ranges::distance(doc.entries()), 8);
    EXPECT_EQ(doc.size("a"), 3u);
    EXPECT_EQ(doc.size("e"), 0u);
    EXPECT_EQ(doc.size("o.k"), 0u);
    EXPECT_EQ(doc.size("o"), 1u);
    EXPECT_THROW_TEXT(doc.size("s"), "Value at path is not a JSON object or array.");
    EXPECT_THROW_TEXT(doc.entries("q"), "Path not found.");
  }
}

TEST(JStringEntries, MalformedContainersThrowBeforeTheWalk) {
  // Columns count from 1. Text that stops too soon is reported one past its last byte, so "[1,"
  // fails at column 4, but an unterminated string is reported at its opening quote.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"a\":1 \"b\":2}", "Malformed JSON at line 1, column 8: Expected ',' or '}'."},
      {"[1 2]", "Malformed JSON at line 1, column 4: Expected ',' or ']'."},
      {"{\"a\":1,2}", "Malformed JSON at line 1, column 8: Expected a member name."},
      {"{\"a\" 1}", "Malformed JSON at line 1, column 6: Expected ':' after a member name."},
      {"{\"a\":1,", "Malformed JSON at line 1, column 8: Expected a member name."},
      {"[1,", "Malformed JSON at line 1, column 4: Expected a value."},
      {"{\"a", "Malformed JSON at line 1, column 2: Unterminated string."},
      {"[\"a", "Malformed JSON at line 1, column 2: Unterminated string."},
      {"[1,]", "Malformed JSON at line 1, column 4: Expected a value."},
      {"[-]", "Malformed JSON at line 1, column 2: Invalid number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JString doc;
    load(doc, c.text);
    // distance() runs the walk to its end, so the test accepts the throw from entries() itself or
    // from a step of the iterator.
    EXPECT_THROW_TEXT((void)std::ranges::distance(doc.entries()), c.message);
  }
}

TEST(JStringValidate, AcceptsOneValueAndReportsTheFirstFaultWithItsLineAndColumn) {
  // Offsets count bytes from 0, lines and columns from 1. In the case with "b" 2, the third line
  // begins at offset 12 and the fault is at 18, hence column 18 - 12 + 1 = 7. Bad numbers,
  // literals and unterminated strings are reported at their first byte, a bad escape or control
  // character where it stands.
  struct Case {
    const char* text;
    size_t offset;  // 0 with no reason: valid
    size_t line;
    size_t column;
    const char* reason;
  } cases[] = {
      {"{\"a\":[1,2.5e-3,true,false,null,\"\\u00e9\\n\"],\"b\":{}}", 0, 0, 0, nullptr},
      {" \r\n\t[ ]\n", 0, 0, 0, nullptr},
      {"\"just a string\"", 0, 0, 0, nullptr},
      {"-0", 0, 0, 0, nullptr},
      {"", 0, 1, 1, "Expected a value."},
      {"  \n ", 4, 2, 2, "Expected a value."},
      {"{\"a\":1,}", 7, 1, 8, "Expected a member name."},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", 18, 3, 7, "Expected ':' after a member name."},
      {"[1 2]", 3, 1, 4, "Expected ',' or ']'."},
      {"{\"a\":1]", 6, 1, 7, "Expected ',' or '}'."},
      {"[1,\n2", 5, 2, 2, "Expected ',' or ']'."},
      {"[01]", 1, 1, 2, "Invalid number."},
      {"[1.]", 1, 1, 2, "Invalid number."},
      {"[-]", 1, 1, 2, "Invalid number."},
      {"[tru]", 1, 1, 2, "Invalid literal."},
      {"[nul", 1, 1, 2, "Invalid literal."},
      {"[+1]", 1, 1, 2, "Expected a value."},
      {"{\"a\":\"x\ny\"}", 7, 1, 8, "Control character in string."},
      {"[\"a\\qb\"]", 3, 1, 4, "Invalid escape in string."},
      {"[\"a\\u12\"]", 3, 1, 4, "Invalid escape in string."},
      {"[\"abc]", 1, 1, 2, "Unterminated string."},
      {"{} {}", 3, 1, 4, "Text after the value."},
      {"{}\n\nx", 4, 3, 1, "Text after the value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JString doc;
    load(doc, c.text);
    // Puts the cursor at the start, so the offset() check at the end of the loop can tell whether
    // validate() moved it.
    doc.reset();
    JString::Validity v = doc.validate();
    EXPECT_EQ(v.valid, c.reason == nullptr);
    EXPECT_EQ(static_cast<bool>(v), c.reason == nullptr);
    if (c.reason == nullptr) continue;
    // An ASSERT, because the next line would build a std::string from a null pointer, which is
    // undefined.
    ASSERT_NE(v.reason, nullptr);
    EXPECT_EQ(std::string(v.reason), c.reason);
    EXPECT_EQ(v.offset, c.offset);
    EXPECT_EQ(v.line, c.line);
    EXPECT_EQ(v.column, c.column);
    EXPECT_EQ(doc.offset(), 0);
  }
}

TEST(JStringValidate, EveryCutOfAValidDocumentIsReportedAtOrBeforeTheCut) {
  const std::string text = laidOut(kFixtures[1]);
  // The offset just past the brace that closes the root. Cuts stay below it, as a cut there would
  // remove only trailing whitespace and leave a valid document.
  const size_t rootEnd = text.rfind('}') + 1;
  for (size_t cut = 0; cut < rootEnd; ++cut) {
    SCOPED_TRACE(cut);
    JString doc;
    load(doc, text.substr(0, cut));
    JString::Validity v = doc.validate();
    EXPECT_FALSE(v);
    // The fault may lie before the cut, as for a string reported at its opening quote, but not
    // past the end of the text.
    EXPECT_LE(v.offset, cut);
  }
}

TEST(JStringValidate, NestingIsLimitedTo65536Levels) {
  JString doc;
  load(doc, std::string(65536, '[') + std::string(65536, ']'));
  EXPECT_TRUE(doc.validate());
  // One level more than the limit. The bracket that opens level 65,537 has offset 65,536, and that
  // is where the fault must be reported.
  load(doc, std::string(65537, '[') + std::string(65537, ']'));
  JString::Validity v = doc.validate();
  EXPECT_FALSE(v);
  EXPECT_EQ(std::string(v.reason), "Nesting too deep.");
  EXPECT_EQ(v.offset, 65536u);
}

TEST(JStringPretty, LaidOutTextRendersAsItsCompactForm) {
  for (const char* fixture : kFixtures) {
    SCOPED_TRACE(fixture);
    JString compact;
    load(compact, fixture);
    JString spaced;
    load(spaced, std::string(laidOut(fixture)).substr(3));  // without the blanks before the root
    std::string rendered = spaced.pretty().str();
    EXPECT_EQ(rendered, compact.pretty().str() + "\n\n");  // whitespace after the root stays
  }
}

// 40,000 nested arrays take 80 KB, but their rendering would take 4.8 GB: pretty() measures it
// and fails before building it, instead of wrapping the length.
TEST(JStringPretty, ARenderingTooLongForAnMStringFailsCleanly) {
  const int depth = 40000;
  JString doc;
  load(doc, std::string(depth, '[') + std::string(depth, ']'));
  EXPECT_THROW_TEXT(doc.pretty(), "Text too long.");
  // The two together must still make 80,000, the whole text, so the failed call has removed
  // nothing.
  EXPECT_EQ(doc.getLength() + doc.offset(), 2u * depth);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

using namespace ostrel::test;

// pretty() builds at most its limit (by default 64 MiB + 16 times the document): a rendering
// that would pass it throws before it is built, so a small hostile document cannot make it
// allocate gigabytes.
TEST(JStringPretty, TheRenderingStopsAtItsLimit) {
  struct Case {
    std::string text;
  } cases[] = {
      {"{\"a\":1,\"b\":[1,2],\"c\":{}}"},
      {std::string(300, '[') + std::string(300, ']')},
      {"[\"" + std::string(5000, 's') + "\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    JString doc;
    load(doc, c.text);
    // The default limit leaves ample room for these cases, so this is the full length of the
    // rendering.
    size_t size = doc.pretty().getLength();
    // The limit is inclusive: a rendering of exactly `size` bytes is built, and one byte less
    // makes it throw. A limit of 0 allows nothing; it does not mean unlimited.
    EXPECT_EQ(doc.pretty(size).str(), doc.pretty().str());
    EXPECT_THROW_TEXT(doc.pretty(size - 1), "Text too long.");
    EXPECT_THROW_TEXT(doc.pretty(0), "Text too long.");
  }
  // 26,700 nested arrays (53 KB) would render as 2.1 GB: refused under the default limit.
  JString deep;
  // For these 53,400 bytes the default limit is 67,108,864 + 16 * 53,400 = 67,963,264, far below
  // the length needed. Indentation makes that length grow with the square of the depth.
  load(deep, std::string(26700, '[') + std::string(26700, ']'));
  EXPECT_THROW_TEXT(deep.pretty(), "Text too long.");
}

}  // namespace
}  // namespace ostrel
