// JSON paths on a document kept in a file: JSON Pointer and dotted escapes reach every name, and
// a write of the value already there leaves the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "JFile.h"
#include "support/Files.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

TEST(JStringFile, PointersAndEscapedPathsReadAndWriteAFile) {
  ScratchDir scratch("jstringfile");
  std::string file = scratch.write("doc.json", "{\"a.b\": {\"c/d\": [1]}, \"t~\": 0}\n");
  {
    JFile doc(ZString(file.c_str()));
    doc.setInt(JString::Path::pointer("/a.b/c~1d/-"), 2);
    doc.setString("a\\.b.e\\[x\\]", "y");
    doc.setInt(JString::Path::pointer("/t~0"), 5);
    doc.append(JString::Path::pointer("/new"), "z");
  }
  JFile doc(ZString(file.c_str()));
  EXPECT_EQ(doc.find("a\\.b.c/d").str(), "[1,2]");
  EXPECT_EQ(doc.getString(JString::Path::pointer("/a.b/e[x]")), "y");
  EXPECT_EQ(doc.getInt("t~"), 5);
  EXPECT_EQ(doc.getString("new[0]"), "z");
  EXPECT_TRUE(doc.validate());
}

TEST(JStringFile, WritingTheValueAlreadyThereDoesNotRewriteTheFile) {
  ScratchDir scratch("jstringfile");
  const std::string text = "{\n  \"n\": 1,\n  \"s\": \"x\",\n  \"l\": [1, 2]\n}\n";
  std::string file = scratch.write("doc.json", text);
  struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(utime(file.c_str(), &old), 0);
  {
    JFile doc(ZString(file.c_str()));
    doc.setInt("n", 1);
    doc.setString("s", "x");
    doc["l[1]"] = 2;
    doc.setRaw("n", "1");
  }
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, 1000000000);
  EXPECT_EQ(readFile(file), text);
}

}  // namespace
}  // namespace ostrel
