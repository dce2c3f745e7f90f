// Inputs the fuzzers found, kept as tests of the behaviour that fixed them (the same inputs are
// in the fuzz corpora, replayed by the fuzz.* cases).
#include <gtest/gtest.h>

#include <string>

#include "JString.h"
#include "ZString.h"
#include "support/Exceptions.h"

namespace ostrel {
namespace {

std::string nestedArrays(int depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// A path read into nested arrays once searched every level twice over, so 64 levels never
// finished. Each case answers "nothing here" after one pass.
TEST(JsonFuzzRegression, PathsIntoDeeplyNestedArraysNameNothingAfterOnePass) {
  struct Case {
    std::string document;
    const char* path;
  };
  const Case cases[] = {
      {nestedArrays(64), ""},
      {nestedArrays(64), "x"},
      {nestedArrays(64), "x.y"},
      {"{\"a\":" + nestedArrays(64) + "}", "a[k=1]"},
      {"{\"a\":[" + nestedArrays(64) + "]}", "a[k=1].b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    JString doc;
    doc = ZString(c.document.c_str());
    EXPECT_EQ(doc.find(c.path).getLength(), 0u);
    EXPECT_EQ(doc.getType(c.path), JString::NOT_FOUND);
    ZString path(c.path);
    ZString value("2");
    EXPECT_THROW_TEXT(doc.set(path, value), "Path names no object member to add.");
    EXPECT_EQ(doc.str(), c.document);
  }
}

}  // namespace
}  // namespace ostrel
