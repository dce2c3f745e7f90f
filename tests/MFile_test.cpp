#include "MFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/Exceptions.h"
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

// Loading adds the final line feed, which is no change: a file only read keeps its bytes and its
// modification time.
TEST_F(MFileTest, LoadsLinesEachEndedByALineFeedAndLeavesTheFileAlone) {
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
    const struct timespec past[2] = {{1000000000, 5}, {1000000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    {
      MFile text(file);
      EXPECT_EQ(text.str(), c.loaded);
      EXPECT_EQ(text.offset(), 0);
    }
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(readFile(file), c.content);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 5);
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

ino_t inodeOf(const std::string& file) {
  struct stat status {};
  EXPECT_EQ(lstat(file.c_str(), &status), 0) << file;
  return status.st_ino;
}

TEST_F(MFileTest, SaveWritesAtOnceAndTheDestructorOnlyWhatChangedSince) {
  std::string file = path("data.txt");
  writeFile(file, "a\n");
  ino_t saved = 0;
  {
    MFile text(file);
    text << "b\n";
    text.save();
    EXPECT_EQ(readFile(file), "a\nb\n");
    saved = inodeOf(file);
    text.save();  // nothing changed since: nothing written
    EXPECT_EQ(inodeOf(file), saved);
    text << "c\n";
    text.save();
    EXPECT_EQ(readFile(file), "a\nb\nc\n");
    EXPECT_NE(inodeOf(file), saved);
    saved = inodeOf(file);
    text.incrementCursor(2);  // moving the cursor is no change
  }
  // Nothing changed since the last save: the destructor wrote nothing (a write-back would have
  // made a new file while the old one still existed, so with another inode).
  EXPECT_EQ(inodeOf(file), saved);
  EXPECT_EQ(readFile(file), "a\nb\nc\n");
  EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"data.txt"});
}

// Whatever another process did to the file after it was loaded, the write-back keeps it.
TEST_F(MFileTest, FileChangedOnDiskSinceLoadingIsNeverOverwritten) {
  struct Case {
    const char* change;
    std::function<void(const std::string& file)> apply;
    const char* left;  // what the file holds afterwards; null: removed
  };
  auto sameBytesNewTime = [](const std::string& file) {
    const struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    utimensat(AT_FDCWD, file.c_str(), later, 0);
  };
  const Case cases[] = {
      {"rewritten in place", [](const std::string& f) { writeFile(f, "theirs, longer\n"); },
       "theirs, longer\n"},
      {"replaced by another file with the same bytes",
       [](const std::string& f) {
         writeFile(f + ".new", "old\n");
         rename((f + ".new").c_str(), f.c_str());
       },
       "old\n"},
      {"touched", sameBytesNewTime, "old\n"},
      {"removed", [](const std::string& f) { unlink(f.c_str()); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    std::string file = path("data.txt");
    writeFile(file, "old\n");
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
    LogCapture log;
    {
      MFile text(file);
      text << "mine\n";
      c.apply(file);
      if (auto e = EXPECT_THROW_TEXT(text.save(), "File changed on disk since it was loaded.")) {
        EXPECT_EQ(e->errorNumber, 0);
      }
    }
    if (c.left == nullptr) {
      EXPECT_FALSE(fs::exists(file));
    } else {
      EXPECT_EQ(readFile(file), c.left);
    }
    // The save's exception and the destructor's report.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[1].find("Could not write back " + file +
                                ": File changed on disk since it was loaded."),
              std::string::npos)
        << log.lines[1];
    fs::remove(file);
  }
}

// A file missing at load is created only when its name is still free: a symbolic link planted
// under the name in the meantime is not followed.
TEST_F(MFileTest, LinkPlantedAfterLoadingIsNotFollowed) {
  std::string victim = path("victim");
  writeFile(victim, "precious\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  std::string file = path("new.txt");
  {
    MFile text(file);
    text << "written by the program\n";
    fs::create_symlink(victim, file);
    EXPECT_THROW_TEXT(text.save(), "File changed on disk since it was loaded.");
  }
  EXPECT_EQ(readFile(victim), "precious\n");
  EXPECT_TRUE(fs::is_symlink(file));
}

// Links are resolved once, at load: pointing the link elsewhere later changes nothing.
TEST_F(MFileTest, WriteBackGoesWhereTheLinkLedAtLoading) {
  writeFile(path("first.txt"), "1\n");
  writeFile(path("second.txt"), "2\n");
  fs::create_symlink("first.txt", path("current"));
  {
    MFile text(path("current"));
    text << "x\n";
    fs::remove(path("current"));
    fs::create_symlink("second.txt", path("current"));
  }
  EXPECT_EQ(readFile(path("first.txt")), "1\nx\n");
  EXPECT_EQ(readFile(path("second.txt")), "2\n");
  EXPECT_EQ(fs::read_symlink(path("current")), "second.txt");
}

// In a sticky directory that everybody may write, a link that another user planted there is not
// followed, even by root: its destination is never created nor written.
TEST_F(MFileTest, LinkPlantedByAnotherUserInAStickyDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  std::string shared = path("shared");
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::string link = shared + "/report.txt";
  std::string victim = path("victim.txt");
  withoutPrivileges(scratch, [&] { ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0); });
  LogCapture log;
  {
    MFile text(link);
    text << "root's report\n";
    EXPECT_THROW_TEXT(text.save(), "File could not be read when it was loaded.");
  }
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(MFileTest, ExtendedAttributesModeAndOwnerAreKept) {
  std::string file = path("data.txt");
  writeFile(file, "a\n");
  const char value[] = "kept value";
  if (setxattr(file.c_str(), "user.ostrel", value, sizeof value, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here (errno " << errno << ")";
  }
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  }
  ino_t before = inodeOf(file);
  {
    MFile text(file);
    text << "b\n";
    text.save();
  }
  EXPECT_NE(inodeOf(file), before);  // it was replaced
  EXPECT_EQ(readFile(file), "a\nb\n");
  char read[64] = {};
  EXPECT_EQ(getxattr(file.c_str(), "user.ostrel", read, sizeof read),
            static_cast<ssize_t>(sizeof value));
  EXPECT_STREQ(read, value);
  EXPECT_EQ(modeOf(file), 0640);
  if (root) {
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
  }
}

// Replacing one name of a file with several would leave the others with the old text.
TEST_F(MFileTest, FileWithSeveralHardLinksIsRefusedAndNotSplit) {
  std::string file = path("data.txt");
  writeFile(file, "shared\n");
  ASSERT_EQ(link(file.c_str(), path("other-name").c_str()), 0);
  LogCapture log;
  {
    MFile text(file);
    text << "more\n";
    EXPECT_THROW_TEXT(text.save(),
                      "File has several hard links: writing it back would split them.");
  }
  EXPECT_EQ(readFile(file), "shared\n");
  EXPECT_EQ(inodeOf(file), inodeOf(path("other-name")));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[1].find("Could not write back " + file + ": File has several hard links"),
            std::string::npos)
      << log.lines[1];
}

// A user who may write a file of another user cannot give a new file that owner: refused.
TEST_F(MFileTest, FileWhoseOwnerCannotBeKeptIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  std::string file = path("data.txt");
  writeFile(file, "root's\n");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  withoutPrivileges(scratch, [&] {
    MFile text(file);
    text << "nobody's\n";
    if (auto e = EXPECT_THROW_TEXT(text.save(),
                                   "File owner cannot be kept: writing it back would change it.")) {
      EXPECT_EQ(e->errorNumber, EPERM);
    }
  });
  EXPECT_EQ(readFile(file), "root's\n");
  EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"data.txt"});
}

// The largest text is the longest MString; sparse files make the sizes cheap on disk.
TEST_F(MFileTest, TextLimitIsExactAndCheckedBeforeReading) {
  const off_t largest = static_cast<off_t>(MFile::maxTextLength);
  struct Case {
    off_t size;
    bool finalLineFeed;
    bool loads;
  };
  const Case cases[] = {
      {largest + 1, true, false},
      {largest, false, false},  // the added line feed would be one byte too many
      {largest, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.finalLineFeed ? " ending in LF" : ""));
    std::string file = path("big");
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    ASSERT_EQ(pwrite(fd, c.finalLineFeed ? "\n" : "x", 1, c.size - 1), 1);
    close(fd);
    if (c.loads) {
      MFile text(file);
      EXPECT_EQ(static_cast<off_t>(text.getLength()), c.size);
    } else {
      EXPECT_THROW_TEXT(MFile text(file), "Text too long.");
    }
    EXPECT_EQ(static_cast<off_t>(fs::file_size(file)), c.size);
    fs::remove(file);
  }
}

}  // namespace
}  // namespace ostrel
