// JFile: loading a JSON document from its file, updating it, writing it back at destruction.
#include "JFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/Exceptions.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Processes.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

namespace fs = std::filesystem;

// Gives each test a scratch directory of its own and the path of a doc.json in it, which does not
// exist until the test writes it. The three members are initialized in the order they stand, `dir`
// from `scratch` and `file` from `dir`, so they must not be reordered.
class JFileTest : public testing::Test {
 protected:
  // Gives the owner access again in case a test that took it away stopped at a failed ASSERT. The
  // result is ignored because a test may leave no file behind.
  void TearDown() override { chmod(file.c_str(), 0600); }
  // The `test::` qualifier is needed: inside the class the plain name finds this member, which
  // takes one argument.
  void writeFile(const std::string& text) { test::writeFile(file, text); }
  std::string readFile() { return test::readFile(file); }

  ScratchDir scratch{"jfile"};
  std::string dir = scratch.path();
  std::string file = dir + "/doc.json";
};

// A missing file is created with the document; an empty one is read as "{}" and, like every
// file that is only read, left as it is.
TEST_F(JFileTest, MissingOrEmptyFileGivesAnEmptyObject) {
  struct Case {
    bool exists;
    // The bytes expected on disk once the document is gone, as opposed to the "{}" it holds in
    // memory in both cases.
    const char* left;
  } cases[] = {{false, "{}"}, {true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exists ? "empty file" : "missing file");
    // Takes away the file that the round before left, so that no case starts from another's bytes.
    fs::remove(file);
    if (c.exists) writeFile("");
    {
      // The inner block ends the document's life, and with it any write-back, before the file is
      // compared.
      JFile doc(ZString(file.c_str()));
      EXPECT_EQ(doc.str(), "{}");
      EXPECT_EQ(doc.offset(), 0);
    }
    EXPECT_EQ(readFile(), c.left);
  }
}

TEST_F(JFileTest, LoadedTextIsKeptAsItStandsAndOnlyReadingLeavesTheFile) {
  struct Case {
    const char* onDisk;
    // The text in memory: a line break is added where the file does not end with one, so {"a":1}
    // is held as 8 bytes instead of 7.
    const char* loaded;
  } cases[] = {
      {"\n", "\n"},  // not empty: no "{}"
      {"{\"a\":1}", "{\"a\":1}\n"},
      {"{\"a\":1}\n", "{\"a\":1}\n"},
      {"{ \"a\": 1 }\r\n", "{ \"a\": 1 }\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onDisk);
    writeFile(c.onDisk);
    {
      JFile doc(ZString(file.c_str()));
      EXPECT_EQ(doc.str(), c.loaded);
    }
    // Compared with `onDisk`, not `loaded`: the line break added at load does not count as an
    // update and is not saved.
    EXPECT_EQ(readFile(), c.onDisk);
  }
}

TEST_F(JFileTest, UpdatesReachTheFileAtDestructionOnly) {
  writeFile("{\"a\":1}");
  {
    JFile doc(ZString(file.c_str()));
    doc[ZString("name")] = "Vexal";
    doc.setInt("a", 2);
    // The value is one JSON object, so it is stored as an object and not as a string. It has to
    // come before `o.b`, since setting `o` replaces its whole value and would drop a `b` added
    // earlier.
    doc.setString("o", "{\"k\":[1]}");
    doc.setBool("o.b", true);
    EXPECT_EQ(doc.str(), "{\"a\":2,\"name\":\"Vexal\",\"o\":{\"k\":[1],\"b\":true}}\n");
    EXPECT_EQ(doc.getString("name"), "Vexal");
    EXPECT_EQ(doc.find("o.k[0]").str(), "1");
    // The document is still alive here, so the file must hold its first bytes.
    EXPECT_EQ(readFile(), "{\"a\":1}");
  }
  EXPECT_EQ(readFile(), "{\"a\":2,\"name\":\"Vexal\",\"o\":{\"k\":[1],\"b\":true}}\n");
}

TEST_F(JFileTest, ReadingOnlyNeverRewritesTheFile) {
  writeFile("{\"a\":\"x\",\"n\":[1,2]}\n");
  {
    JFile doc(ZString(file.c_str()));
    EXPECT_EQ(doc.getString("a"), "x");
    EXPECT_EQ(doc.size("n"), 2u);
    EXPECT_FALSE(doc.exists("b"));
    (void)doc.pretty();
    // Replaces the file while the document lives. A needless write-back of the same text would
    // otherwise go unnoticed; here it would overwrite these words.
    writeFile("changed behind its back");
  }
  EXPECT_EQ(readFile(), "changed behind its back");
}

// A settings file as people write it: every update keeps its indentation and line breaks.
TEST_F(JFileTest, LaidOutFileKeepsItsLayoutThroughUpdates) {
  writeFile(
      "{\n"
      "    \"name\": \"demo\",\n"
      "    \"ui\": {\n"
      "        \"dark\": false\n"
      "    },\n"
      "    \"recent\": [\n"
      "        \"a.txt\"\n"
      "    ]\n"
      "}\n");
  {
    JFile doc(ZString(file.c_str()));
    doc.setBool("ui.dark", true);
    doc.setString("ui.language", "en");
    doc.append("recent", "b.txt");
    // `window` is missing and is created together with `width`. The new member gets a line of its
    // own, but the object made for it is written compactly.
    doc.setInt("window.width", 800);
    // Removes the first member with its comma and its line, so `ui` follows the opening brace
    // directly.
    doc.erase("name");
  }
  EXPECT_EQ(readFile(),
            "{\n"
            "    \"ui\": {\n"
            "        \"dark\": true,\n"
            "        \"language\": \"en\"\n"
            "    },\n"
            "    \"recent\": [\n"
            "        \"a.txt\",\n"
            "        \"b.txt\"\n"
            "    ],\n"
            "    \"window\": {\"width\":800}\n"
            "}\n");
}

TEST_F(JFileTest, MalformedTextIsKeptAndLogsOneWarningWithItsLineAndColumn) {
  writeFile("{\n  \"a\": 1,\n  \"b\" 2\n}\n");
  // Has to exist before the document does, because the warning is logged while loading.
  LogCapture log;
  {
    JFile doc(ZString(file.c_str()));
    EXPECT_EQ(doc.str(), "{\n  \"a\": 1,\n  \"b\" 2\n}\n");
    // Reads and writes refuse it alike; nothing is written back.
    const char* message = "Malformed JSON at line 3, column 7: Expected ':' after a member name.";
    EXPECT_THROW_TEXT(doc.getInt("a"), message);
    EXPECT_THROW_TEXT(doc.setInt("a", 2), message);
  }
  // One warning at load; the two refusals log their exceptions after it.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_NE(log.lines[0].find("JSON file " + file +
                              " is not well-formed at line 3, column 7: Expected ':' after a "
                              "member name."),
            std::string::npos)
      << log.lines[0];
  EXPECT_NE(log.lines[0].find("WARN"), std::string::npos) << log.lines[0];
  EXPECT_EQ(readFile(), "{\n  \"a\": 1,\n  \"b\" 2\n}\n");
}

TEST_F(JFileTest, AssignmentReplacesAndCompactsTheDocumentAndIsSaved) {
  // The second text is compact already, so nothing is removed from it; it must be saved all the
  // same.
  for (const char* assigned : {"{ \"a\" : [ 1, 2 ] }", "{\"a\":[1,2]}"}) {
    SCOPED_TRACE(assigned);
    writeFile("{\"b\":0}\n");
    {
      JFile doc(ZString(file.c_str()));
      doc = ZString(assigned);
      EXPECT_EQ(doc.find("a[1]").str(), "2");
    }
    // No line break at the end: the assigned text replaces the loaded one together with its final
    // line break.
    EXPECT_EQ(readFile(), "{\"a\":[1,2]}");
  }
}

TEST_F(JFileTest, ANewFileNameSavesThereAndLeavesTheFirstFile) {
  writeFile("{}");
  std::string other = dir + "/other.json";
  {
    JFile doc(ZString(file.c_str()));
    doc.setNull("n");
    // Changed after loading and after the update, so the name that counts is the one held at
    // destruction.
    doc.fileName = other.c_str();
  }
  EXPECT_EQ(readFile(), "{}");
  std::ifstream in(other, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "{\"n\":null}\n");
}

// A directory opens but cannot be read: the document is "{}" and nothing is written back.
TEST_F(JFileTest, PathThatCannotBeReadIsNotWrittenBack) {
  fs::create_directory(file);
  LogCapture log;
  {
    JFile doc(ZString(file.c_str()));
    EXPECT_EQ(doc.str(), "{}");
    // Makes a change that would normally be saved, so that the missing write-back is due to the
    // failed load.
    doc.setInt("x", 1);
  }
  EXPECT_TRUE(fs::is_directory(file));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("Not writing back"), std::string::npos) << log.lines[0];
  fs::remove(file);
}

// Writable, not readable: only the failed load keeps the write-back away.
TEST_F(JFileTest, FileWithoutReadPermissionKeepsItsBytes) {
  writeFile("{\"keep\":1}");
  ASSERT_EQ(chmod(file.c_str(), 0222), 0);
  // Root may read a file whatever its permission bits say, so the load fails as intended only
  // without privileges.
  withoutPrivileges(scratch, [&] {
    JFile doc(ZString(file.c_str()));
    EXPECT_EQ(doc.str(), "{}");
    doc.setInt("x", 1);
  });
  // Read permission has to be back before the test can look at the bytes.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(readFile(), "{\"keep\":1}");
}

}  // namespace
}  // namespace ostrel
