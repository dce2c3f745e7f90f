// JString: runs of appends to one array and of new members of one object. Each write after the
// first starts where the last one ended while the text is unchanged since; every result, hook
// call, cursor and failure must be what a document that never wrote before gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Exception.h"
#include "JFile.h"
#include "JString.h"
#include "support/Exceptions.h"
#include "support/Files.h"
#include "support/JStringLoad.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

class CountingDocument : public JString {
 public:
  int changes = 0;
  using JString::operator=;

 protected:
  void onChange() override {
    JString::onChange();
    ++changes;
  }
};

// One write: an append (`path` null: to the root array) or a set, by a dotted path or a pointer.
struct Write {
  enum Kind { APPEND, SET } kind;
  const char* path;
  const char* value;
  bool pointer = false;
};

// What one write did to a document.
struct Outcome {
  std::string text;
  std::string thrown;
  int changes = 0;
  int offset = 0;
  bool notfirst = false;
};

Outcome apply(CountingDocument& doc, const Write& write) {
  doc.changes = 0;
  Outcome outcome;
  outcome.thrown = exceptionTextOf([&] {
    if (write.kind == Write::APPEND && write.path == nullptr) {
      doc.append(write.value);
    } else if (write.pointer) {
      JString::Path path = JString::Path::pointer(write.path);
      if (write.kind == Write::APPEND) {
        doc.append(path, write.value);
      } else {
        doc.set(path, write.value);
      }
    } else if (write.kind == Write::APPEND) {
      doc.append(write.path, write.value);
    } else {
      doc.set(write.path, write.value);
    }
  });
  outcome.text = doc.str();
  outcome.changes = doc.changes;
  outcome.offset = doc.offset();
  outcome.notfirst = doc.notfirst;
  return outcome;
}

// Applies the writes in a row to one document, and each of them to a fresh document holding the
// text that the row has reached: both must come out the same after every write.
void expectSameAsFresh(const std::string& text, const std::vector<Write>& writes) {
  CountingDocument doc;
  load(doc, text);
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i) + " " + (writes[i].path ? writes[i].path : "root"));
    CountingDocument fresh;
    load(fresh, doc.str());
    fresh.notfirst = doc.notfirst;  // an append to an array leaves it as it was
    Outcome expected = apply(fresh, writes[i]);
    Outcome actual = apply(doc, writes[i]);
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.thrown, expected.thrown);
    EXPECT_EQ(actual.changes, expected.changes);
    EXPECT_EQ(actual.offset, expected.offset);
    EXPECT_EQ(actual.notfirst, expected.notfirst);
  }
}

TEST(JStringRepeatedWrites, RunsOfWritesGiveWhatFreshDocumentsGive) {
  using W = Write;
  struct Case {
    const char* text;
    std::vector<Write> writes;
  } cases[] = {
      {"{\"l\":[],\"n\":0}",
       {{W::APPEND, "l", "1"},
        {W::APPEND, "l", "x"},
        {W::APPEND, "l", "[2, 3]"},
        {W::APPEND, "l", "{\"k\": null}"}}},
      {"{\n   \"l\": [\n      1\n   ],\n   \"n\": 0\n}\n",
       {{W::APPEND, "l", "2"}, {W::APPEND, "l", "3"}, {W::APPEND, "l", "4"}}},
      {"[ ]", {{W::APPEND, nullptr, "1"}, {W::APPEND, nullptr, "2"}, {W::APPEND, nullptr, "3"}}},
      {"{\"a\":{\"b\":[[1],[2]]}}",
       {{W::APPEND, "a.b[1]", "3"},
        {W::APPEND, "a.b[1]", "4"},
        {W::APPEND, "a.b[-1]", "5"},
        {W::APPEND, "/a/b/1", "6", true},
        {W::APPEND, "/a/b/1", "7", true},
        {W::APPEND, "a.b", "8"},
        {W::APPEND, "a.b[1]", "9"}}},
      // A set inside the array, an erase-free replacement and an append elsewhere in between.
      {"{\"l\":[0],\"m\":[]}",
       {{W::APPEND, "l", "1"},
        {W::APPEND, "l", "2"},
        {W::SET, "l[0]", "100"},
        {W::APPEND, "l", "3"},
        {W::APPEND, "m", "4"},
        {W::APPEND, "l", "5"},
        {W::SET, "l[4]", "6"},
        {W::APPEND, "l", "7"},
        {W::APPEND, "l", "7"}}},
      {"{\"o\":{}}",
       {{W::SET, "o.a", "1"},
        {W::SET, "o.b", "2"},
        {W::SET, "o.c", "3"},
        {W::SET, "o.a", "4"},
        {W::SET, "o.a", "4"},
        {W::SET, "o.d", "5"},
        {W::SET, "/o/e", "6", true},
        {W::SET, "o.e", "7"},
        {W::SET, "o.q\"x", "8"},
        {W::SET, "o.q\"x", "9"},
        {W::SET, "o.f", "10"}}},
      {"{\n  \"o\" : {\n    \"a\" : 1\n  }\n}",
       {{W::SET, "o.b", "2"},
        {W::SET, "o.c", "3"},
        {W::SET, "o.b", "4"},
        {W::SET, "o.d.e", "5"},
        {W::SET, "o.d.f", "6"},
        {W::SET, "o.d.e", "7"}}},
      // Names written with escapes: a new label must not be taken for new when it is there.
      {"{\"o\":{\"r\\u006fle\":1}}",
       {{W::SET, "o.x", "1"}, {W::SET, "o.y", "2"}, {W::SET, "o.role", "3"}, {W::SET, "o.z", "4"}}},
      // Root members, and failures in the middle of a run.
      {"{\"s\":\"t\"}",
       {{W::SET, "a", "1"},
        {W::SET, "b", "2"},
        {W::SET, "s.x", "3"},
        {W::SET, "c", "4"},
        {W::APPEND, "s", "5"},
        {W::APPEND, "c", "6"},
        {W::SET, "d", "7"},
        {W::SET, "a", "8"}}},
      {"{\"l\":[1]}",
       {{W::APPEND, "l", "2"},
        {W::APPEND, "l", "3"},
        {W::SET, "l[9]", "4"},
        {W::SET, "l[3]", "4"},
        {W::APPEND, "l", "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expectSameAsFresh(c.text, c.writes);
  }
}

// The array of the last append, named by a selector that compares the array itself: after an
// append its element no longer matches, so the next append goes to the next element that does,
// and then to none.
TEST(JStringRepeatedWrites, SelectorsAreSearchedAgainEveryTime) {
  CountingDocument doc;
  load(doc, "{\"l\":[{\"i\":[1]},{\"i\":[1]}]}");
  doc.append("l[i=\\[1\\]].i", "2");
  EXPECT_EQ(doc.str(), "{\"l\":[{\"i\":[1,2]},{\"i\":[1]}]}");
  doc.append("l[i=\\[1\\]].i", "3");
  EXPECT_EQ(doc.str(), "{\"l\":[{\"i\":[1,2]},{\"i\":[1,3]}]}");
  doc.changes = 0;
  EXPECT_THROW_TEXT(doc.append("l[i=\\[1\\]].i", "4"), "Path not found.");
  EXPECT_EQ(doc.str(), "{\"l\":[{\"i\":[1,2]},{\"i\":[1,3]}]}");
  EXPECT_EQ(doc.changes, 0);
}

// After two appends to "l" (or two new members of "o"), the text is changed by some other way;
// the next write must see the text as it now is.
TEST(JStringRepeatedWrites, EveryOtherChangeOfTheTextIsSeen) {
  using Change = std::function<void(CountingDocument&)>;
  struct Case {
    const char* name;
    Change change;
  } changes[] = {
      {"insert before", [](CountingDocument& d) { d.insert(ZString("\"z\":[],"), 1); }},
      {"remove inside",
       [](CountingDocument& d) { d.remove(static_cast<int>(d.str().find("1,")), 2); }},
      // The same length, block and brackets: only the change count tells.
      {"replace in place",
       [](CountingDocument& d) {
         std::string text = d.str();
         bool object = text.find("\"c\":3") != std::string::npos;
         std::string from = object ? "{\"a\":1,\"b\":2,\"c\":3}" : "[1,2,3]";
         std::string to = object ? "{\"a\":1,\"b\":2345678}" : "[123  ]";
         ASSERT_EQ(from.size(), to.size());
         ASSERT_NE(text.find(from), std::string::npos);
         d.replace(to, static_cast<int>(text.find(from)));
       }},
      {"append bytes", [](CountingDocument& d) { d << " "; }},
      {"assign bytes",
       [](CountingDocument& d) {
         static_cast<MString&>(d) = ZString("{\"l\":[9],\"o\":{\"a\":0},\"m\":[]}");
       }},
      {"assign JSON",
       [](CountingDocument& d) { d = ZString("{ \"o\": {\"b\": 0}, \"l\": [ 8 ], \"m\": [] }"); }},
      {"assign the same text",
       [](CountingDocument& d) {
         std::string text = d.str();
         d = text;
       }},
      {"erase an element", [](CountingDocument& d) { d.erase("l[2]"); }},
      {"erase a member", [](CountingDocument& d) { d.erase("o.b"); }},
      {"set in the array", [](CountingDocument& d) { d.setInt("l[0]", 1000); }},
      {"set before", [](CountingDocument& d) { d.setRaw("l", "[5]"); }},
      {"append elsewhere", [](CountingDocument& d) { d.append("m", "7"); }},
      {"copy assignment",
       [](CountingDocument& d) {
         CountingDocument other;
         load(other, "{\"m\":[],\"l\":[],\"o\":{}}");
         static_cast<JString&>(d) = static_cast<const JString&>(other);
       }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.name);
    for (bool object : {false, true}) {
      SCOPED_TRACE(object ? "object" : "array");
      CountingDocument doc;
      if (object) {
        load(doc, "{\"l\":[1,2,3],\"o\":{\"a\":1},\"m\":[]}");
        doc.setInt("o.b", 2);
        doc.setInt("o.c", 3);
      } else {
        load(doc, "{\"l\":[1],\"o\":{\"a\":1,\"b\":2},\"m\":[]}");
        doc.append("l", "2");
        doc.append("l", "3");
      }
      c.change(doc);
      Write write = object ? Write{Write::SET, "o.n", "4"} : Write{Write::APPEND, "l", "4"};
      CountingDocument fresh;
      load(fresh, doc.str());
      Outcome expected = apply(fresh, write);
      Outcome actual = apply(doc, write);
      EXPECT_EQ(actual.text, expected.text);
      EXPECT_EQ(actual.thrown, expected.thrown);
      EXPECT_EQ(actual.changes, expected.changes);
    }
  }
}

// A plain JString's assignment calls no hook when it removes nothing; a text of the same length
// with the object at the same place must still be searched anew.
TEST(JStringRepeatedWrites, AssignmentOfAPlainDocumentIsSeen) {
  JString doc;
  doc = "{\"o\":{\"a\":1}}";
  doc.setInt("o.b", 2);
  doc.setInt("o.c", 3);
  ASSERT_EQ(doc.str(), "{\"o\":{\"a\":1,\"b\":2,\"c\":3}}");
  doc = "{\"o\":{\"a\":1,\"bcdefgh\":2}}";
  doc.setInt("o.bcdefgh", 5);
  EXPECT_EQ(doc.str(), "{\"o\":{\"a\":1,\"bcdefgh\":5}}");
}

// Enough names that the table of known names grows several times; names already there are
// replaced, never added twice.
TEST(JStringRepeatedWrites, ManyNewMembersAndThenTheSameNames) {
  JString doc;
  doc = "{\"o\":{}}";
  for (int i = 0; i < 300; ++i) doc.setInt("o.m" + std::to_string(i), i);
  for (int i = 0; i < 300; i += 7) doc.setInt("o.m" + std::to_string(i), -i);
  std::string expected = "{\"o\":{";
  for (int i = 0; i < 300; ++i) {
    expected += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i % 7 ? i : -i);
  }
  expected += "}}";
  EXPECT_EQ(doc.str(), expected);
}

// A JFile learns of changes through its own hook, which passes them on: a change in place after a
// run of appends is seen, and the file gets the text the writes made.
TEST(JStringRepeatedWrites, AFileDocumentSeesChangesThroughItsHook) {
  ScratchDir scratch("jrepeat");
  std::string name = scratch.write("doc.json", "{\"l\":[1],\"m\":[]}\n");
  {
    JFile file{ZString(name.c_str())};
    file.append("l", "2");
    file.append("l", "3");
    std::string text = file.str();
    file.replace(std::string("[123  ]"), static_cast<int>(text.find("[1,2,3]")));
    file.append("l", "4");
    EXPECT_EQ(file.str(), "{\"l\":[123,4  ],\"m\":[]}\n");
  }
  EXPECT_EQ(readFile(name), "{\"l\":[123,4  ],\"m\":[]}\n");
}

}  // namespace
}  // namespace ostrel
