#include "MFile.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Log.h"
#include "TestFiles.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Collects the log lines written while it is registered.
class LogCapture : public LogListener {
 public:
  LogCapture() { Log{static_cast<LogListener*>(this)}; }
  ~LogCapture() override { Log{static_cast<LogListener*>(nullptr)}; }
  void onLogLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// Each test gets a fresh directory of its own under the test scratch directory.
class MFileTest : public testing::Test {
 protected:
  ScratchDir scratch{"mfile"};
  std::string dir = scratch.path();

  std::string path(const std::string& name) const { return dir + "/" + name; }

  static int modeOf(const std::string& file) {
    struct stat status;
    EXPECT_EQ(stat(file.c_str(), &status), 0);
    return status.st_mode & 07777;
  }

  // Loads `file` into an MFile, appends `added` and lets it go, in a process without privileges:
  // permission bits do not stop a privileged process, so when the tests run as root this happens
  // in a child that drops to the nobody user. True when exactly one log line was written and it
  // names `file` and holds `reason`.
  bool saveWithoutPrivileges(const std::string& file, const std::string& added,
                             const std::string& reason) {
    auto scenario = [&] {
      LogCapture log;
      {
        MFile text(file);
        text << added.c_str();
      }
      return log.lines.size() == 1 && log.lines[0].find(file) != std::string::npos &&
             log.lines[0].find(reason) != std::string::npos;
    };
    if (geteuid() != 0) return scenario();
    chmod(dir.c_str(), 0777);  // the test's own directory stays writable for the child
    pid_t child = fork();
    if (child == 0) {
      bool dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
      _exit(dropped && scenario() ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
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

TEST_F(MFileTest, FileWithoutWritePermissionIsNotReplaced) {
  std::string file = path("data.txt");
  writeFile(file, "old\n");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  EXPECT_TRUE(saveWithoutPrivileges(file, "new\n", "Permission denied"));
  EXPECT_EQ(readFile(file), "old\n");
  EXPECT_EQ(modeOf(file), 0444);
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

TEST_F(MFileTest, FileWithoutReadPermissionIsNotWrittenBack) {
  std::string file = path("secret.txt");
  writeFile(file, "keep me");
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  EXPECT_TRUE(saveWithoutPrivileges(file, "", "could not be read"));
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(readFile(file), "keep me");
}

TEST_F(MFileTest, WriteBackUnderARegularFileLogsOneLineAndThrowsNothing) {
  writeFile(path("plain"), "not a directory");
  std::string file = path("plain/data.txt");
  LogCapture log;
  EXPECT_NO_THROW({
    MFile text(file);
    text << "lost";
  });
  EXPECT_EQ(readFile(path("plain")), "not a directory");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("[EXCEPT]: "), std::string::npos);
  EXPECT_NE(log.lines[0].find(file), std::string::npos);
  EXPECT_NE(log.lines[0].find("Not a directory"), std::string::npos);
}

TEST_F(MFileTest, WriteBackIntoAReadOnlyDirectoryKeepsTheOldFile) {
  std::string folder = path("locked");
  fs::create_directory(folder);
  std::string file = folder + "/data.txt";
  writeFile(file, "old\n");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  EXPECT_TRUE(saveWithoutPrivileges(file, "new\n", "Permission denied"));
  EXPECT_EQ(readFile(file), "old\n");
  EXPECT_EQ(sortedEntryNames(folder), std::vector<std::string>{"data.txt"});
}

// The file size limit stands in for a full disk: writes past it fail with EFBIG.
TEST_F(MFileTest, WriteBackCutShortByAFullDiskLeavesTheOldFileWhole) {
  std::string file = path("data.txt");
  std::string old(3000, 'o');
  old += "\n";
  writeFile(file, old);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    LogCapture log;
    {
      MFile text(file);
      text << std::string(100000, 'n').c_str();
    }
    bool logged = log.lines.size() == 1 && log.lines[0].find(file) != std::string::npos;
    _exit(logged ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not logged once with the file's name";
  EXPECT_EQ(readFile(file), old);
  EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"data.txt"});
}

}  // namespace
}  // namespace ostrel
