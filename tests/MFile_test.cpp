#include "MFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Processes.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

namespace fs = std::filesystem;

// Each test gets a fresh directory of its own under the test scratch directory. The faults of
// the write-back (full disk, read-only target or directory, a path under a regular file) are
// tested for MFile and JFile alike in FaultInjection_test.cpp.
class MFileTest : public testing::Test {
 protected:
  ScratchDir scratch{"mfile"};
  std::string dir = scratch.path();

  std::string path(const std::string& name) const { return scratch.file(name); }
};

TEST_F(MFileTest, LoadsLinesEachEndedByALineFeedAndSavesThemBack) {
  struct Case {
    std::string content, loaded;
  };
  const Case cases[] = {
      {"a\nb", "a\nb\n"},
      {"a\nb\n", "a\nb\n"},
      {"x\r\n", "x\r\n"},
      {"", ""},
      {"\n\n", "\n\n"},
      {std::string("z\0y", 3), std::string("z\0y\n", 4)},
      {std::string(70000, 'q'), std::string(70000, 'q') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 10));
    std::string file = path("data.txt");
    writeFile(file, c.content);
    {
      MFile text(file);
      EXPECT_EQ(text.str(), c.loaded);
      EXPECT_EQ(text.offset(), 0);
      EXPECT_EQ(readFile(file), c.content);
    }
    EXPECT_EQ(readFile(file), c.loaded);
    EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"data.txt"});
  }
}

TEST_F(MFileTest, MissingFileLoadsEmptyAndIsCreatedEmptyWithTheUsualBits) {
  std::string file = path("new.txt");
  mode_t mask = umask(027);
  {
    MFile text(file);
    EXPECT_EQ(text.getLength(), 0u);
  }
  umask(mask);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(readFile(file), "");
  EXPECT_EQ(modeOf(file), 0640);
}

TEST_F(MFileTest, EditsReachTheFileOnlyAtDestructionAndWholeWhateverTheCursor) {
  std::string file = path("data.txt");
  writeFile(file, "a\nb\n");
  {
    MFile text(file);
    text << "c\n";
    text.incrementCursor(3);
    text.insert('>', 0);
    EXPECT_EQ(readFile(file), "a\nb\n");
  }
  EXPECT_EQ(readFile(file), ">a\nb\nc\n");
}

TEST_F(MFileTest, AssigningFileNameSavesUnderTheNewPath) {
  std::string first = path("first.txt");
  std::string second = path("second.txt");
  writeFile(first, "one\n");
  {
    MFile text(first);
    text.fileName = second;
  }
  EXPECT_EQ(readFile(first), "one\n");
  EXPECT_EQ(readFile(second), "one\n");
}

TEST_F(MFileTest, ReadingOnlyNeverRewritesTheFile) {
  std::string file = path("data.txt");
  writeFile(file, "a b\nc\n");
  {
    MFile text(file);
    text.split(" ");
    text.find(ZString("c"));
    text.incrementCursor(1);
    (void)text.c_str();
    writeFile(file, "changed behind its back");
  }
  EXPECT_EQ(readFile(file), "changed behind its back");
}

TEST_F(MFileTest, WriteBackKeepsThePermissionBits) {
  for (int mode : {0600, 0640, 0604, 0755, 0700}) {
    SCOPED_TRACE(mode);
    std::string file = path("data.txt");
    fs::remove(file);
    writeFile(file, "old");
    ASSERT_EQ(chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
    {
      MFile text(file);
      text << "new\n";
    }
    EXPECT_EQ(readFile(file), "old\nnew\n");
    EXPECT_EQ(modeOf(file), mode);
  }
}

TEST_F(MFileTest, SymbolicLinkStaysALinkAndItsDestinationGetsTheText) {
  fs::create_directory(path("real"));
  std::string destination = path("real/data.txt");
  writeFile(destination, "a\n");
  fs::create_symlink("real/data.txt", path("inner"));  // relative to the link's directory
  fs::create_symlink(path("inner"), path("outer"));    // a chain of two links
  {
    MFile text(path("outer"));
    EXPECT_EQ(text.str(), "a\n");
    text << "b\n";
  }
  EXPECT_TRUE(fs::is_symlink(path("outer")));
  EXPECT_TRUE(fs::is_symlink(path("inner")));
  EXPECT_EQ(fs::read_symlink(path("inner")), "real/data.txt");
  EXPECT_EQ(readFile(destination), "a\nb\n");
  EXPECT_EQ(sortedEntryNames(path("real")), std::vector<std::string>{"data.txt"});
}

TEST_F(MFileTest, DanglingLinkGetsItsDestinationCreated) {
  fs::create_symlink("made.txt", path("link"));
  {
    MFile text(path("link"));
    text << "x";
  }
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_EQ(readFile(path("made.txt")), "x");
}

TEST_F(MFileTest, ExistingPathThatCannotBeReadIsNotWrittenBack) {
  std::string folder = path("folder");
  fs::create_directory(folder);
  LogCapture log;
  {
    MFile text(folder);
    EXPECT_EQ(text.getLength(), 0u);
    text << "would replace it";
  }
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("[EXCEPT]: "), std::string::npos);
  EXPECT_NE(log.lines[0].find(folder), std::string::npos);
}

// Writable, not readable: only the failed load keeps the write-back away.
TEST_F(MFileTest, FileWithoutReadPermissionIsNotWrittenBack) {
  std::string file = path("secret.txt");
  writeFile(file, "keep me");
  ASSERT_EQ(chmod(file.c_str(), 0222), 0);
  withoutPrivileges(scratch, [&] {
    LogCapture log;
    {
      MFile text(file);
      text << "would replace it";
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(file), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("could not be read"), std::string::npos) << log.lines[0];
  });
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(readFile(file), "keep me");
}

}  // namespace
}  // namespace ostrel
