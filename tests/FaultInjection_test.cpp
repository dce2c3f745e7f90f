// Faults injected into the file write-back of MFile and JFile and into File reads: a full disk,
// a process killed in the middle of writing, paths that cannot be written. Whatever happens, the
// file on disk holds either the whole old text or the whole new text, never a mix, never nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "File.h"
#include "JFile.h"
#include "MFile.h"
#include "ZString.h"
#include "support/Exceptions.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Processes.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

namespace fs = std::filesystem;

// One kind of file-backed text: how its file looks before, what a save writes, and the save.
struct Kind {
  const char* name;
  std::string oldText;
  std::string newText;
  // Loads `file`, changes the text so that it becomes newText, and lets it go (the write-back).
  std::function<void(const std::string& file, void (*beforeSave)())> save;
};

// Big enough that a write-back takes many system writes and a noticeable time.
constexpr size_t kBigLines = 200000;

std::vector<Kind> kinds() {
  std::string oldLines;
  for (size_t i = 0; i < kBigLines; ++i) oldLines += "old line " + std::to_string(i) + "\n";
  std::string added(oldLines.size(), 'n');
  std::string oldJson = "{\"a\":\"" + std::string(oldLines.size(), 'o') + "\"}";
  std::string newValue(oldLines.size() * 2, 'j');
  return {
      {"MFile", oldLines, oldLines + added,
       [added](const std::string& file, void (*beforeSave)()) {
         MFile text{MString(file)};
         text << added.c_str();
         beforeSave();
       }},
      // JFile adds the line feed that loading puts after the last line.
      {"JFile", oldJson + "\n", "{\"a\":\"" + newValue + "\"}\n",
       [newValue](const std::string& file, void (*beforeSave)()) {
         JFile doc{ZString(file.c_str())};
         doc.setString("a", newValue);
         beforeSave();
       }},
  };
}

void nothing() {}

// A failed write-back logs exactly one LOG_EXCEPT line, which names the file and says why.
void expectOneFailureLogged(const LogCapture& log, const std::string& file,
                            const std::string& reason) {
  ASSERT_EQ(log.lines.size(), 1u);
  const std::string& line = log.lines[0];
  EXPECT_NE(line.find("[EXCEPT]: "), std::string::npos) << line;
  EXPECT_NE(line.find(file), std::string::npos) << line;
  EXPECT_NE(line.find(reason), std::string::npos) << line;
}

class FaultInjectionTest : public testing::Test {
 protected:
  ScratchDir scratch{"faults"};
  std::string dir = scratch.path();

  std::string path(const std::string& name) const { return scratch.file(name); }
};

// The file size limit stands in for a full disk: with SIGXFSZ ignored, writes past it fail
// with EFBIG.
TEST_F(FaultInjectionTest, FullDiskDuringWriteBackLeavesTheOldFileWhole) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::string file = path("data.txt");
    writeFile(file, kind.oldText);
    size_t limit = kind.oldText.size() + 4096;  // room for part of the new text only
    int status = runInChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      LogCapture log;
      kind.save(file, nothing);
      expectOneFailureLogged(log, file, "File too large");
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not return";
    EXPECT_TRUE(readFile(file) == kind.oldText);
    EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"data.txt"});
    fs::remove(file);
  }
}

// With SIGXFSZ at its default action the kernel kills the process at the very write that
// crosses the limit: a death at a known point in the middle of the write-back.
TEST_F(FaultInjectionTest, ProcessKilledAtAWriteInTheMiddleLeavesTheOldFileWhole) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::string file = path("data.txt");
    writeFile(file, kind.oldText);
    size_t limit = kind.newText.size() / 2;  // the new file dies half written
    int status = runInChild([&] {
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit rl = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &rl);
      kind.save(file, nothing);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write-back was expected to be cut off";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_TRUE(readFile(file) == kind.oldText);
    fs::remove_all(dir);
    fs::create_directory(dir);
  }
}

// SIGKILL at different moments after the write-back began: before, during or after the
// replacement, the file is one of the two texts, whole.
TEST_F(FaultInjectionTest, SigkillDuringWriteBackLeavesOldOrNewTextWhole) {
  for (const Kind& kind : kinds()) {
    for (int delayMs : {0, 1, 3, 10, 30}) {
      SCOPED_TRACE(std::string(kind.name) + " killed " + std::to_string(delayMs) + " ms in");
      std::string file = path("data.txt");
      writeFile(file, kind.oldText);
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(ready[0]);
        static int readyFd;
        readyFd = ready[1];
        // Tell the parent just before the text goes to disk, then keep writing.
        kind.save(file, [] { (void)!::write(readyFd, "x", 1); });
        pause();  // wait for the kill if the save finished first
        _exit(0);
      }
      close(ready[1]);
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      close(ready[0]);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status));
      std::string now = readFile(file);
      EXPECT_TRUE(now == kind.oldText || now == kind.newText)
          << "the file holds " << now.size() << " bytes, a mix or a part";
      fs::remove_all(dir);
      fs::create_directory(dir);
    }
  }
}

TEST_F(FaultInjectionTest, WriteBackUnderARegularFileThrowsNothingAndChangesNothing) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    writeFile(path("plain"), "not a directory");
    LogCapture log;
    EXPECT_NO_THROW(kind.save(path("plain/data.txt"), nothing));
    expectOneFailureLogged(log, path("plain/data.txt"), "Not a directory");
    EXPECT_EQ(readFile(path("plain")), "not a directory");
    EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"plain"});
  }
}

TEST_F(FaultInjectionTest, ReadOnlyTargetIsNotReplaced) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::string file = path("data.txt");
    writeFile(file, kind.oldText);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    withoutPrivileges(scratch, [&] {
      LogCapture log;
      kind.save(file, nothing);
      expectOneFailureLogged(log, file, "Permission denied");
    });
    EXPECT_TRUE(readFile(file) == kind.oldText);
    EXPECT_EQ(modeOf(file), 0444);
    EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"data.txt"});
    fs::remove(file);
  }
}

TEST_F(FaultInjectionTest, WriteBackIntoAReadOnlyDirectoryKeepsTheOldFile) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::string folder = path("locked");
    fs::create_directory(folder);
    std::string file = folder + "/data.txt";
    writeFile(file, kind.oldText);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    withoutPrivileges(scratch, [&] {
      LogCapture log;
      kind.save(file, nothing);
      expectOneFailureLogged(log, file, "Permission denied");
    });
    EXPECT_TRUE(readFile(file) == kind.oldText);
    EXPECT_EQ(sortedEntryNames(folder), std::vector<std::string>{"data.txt"});
    chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
  }
}

TEST_F(FaultInjectionTest, ReadLineTakesAOneMebibyteLineWhole) {
  std::string line(1 << 20, 'x');
  for (size_t i = 0; i < line.size(); i += 4093) line[i] = static_cast<char>('a' + i % 26);
  std::string file = path("long.txt");
  writeFile(file, line + "\r\ntail");
  File in(file.c_str(), O_RDONLY, 0);
  EXPECT_EQ(in.readLine(), static_cast<int>(line.size()));
  EXPECT_TRUE(in.asString() == line);
  EXPECT_EQ(in.readLine(), 4);
  EXPECT_EQ(in.asString(), "tail");
  EXPECT_TRUE(in.eof());
}

// save() reports what the destructor can only log: the program sees the failure.
TEST_F(FaultInjectionTest, SaveThrowsWhenTheWriteBackFails) {
  std::string file = path("data.txt");
  writeFile(file, "old\n");
  int status = runInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {8, 8};  // room for the old text only
    setrlimit(RLIMIT_FSIZE, &rl);
    MFile text(file);
    text << "a longer new text\n";
    if (auto e = EXPECT_THROW_TEXT(text.save(), "Error writing file " + file + ".")) {
      EXPECT_EQ(e->errorNumber, EFBIG);
    }
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(file), "old\n");

  std::string folder = path("locked");
  fs::create_directory(folder);
  std::string inside = folder + "/data.txt";
  writeFile(inside, "old\n");
  ASSERT_EQ(chmod(inside.c_str(), 0666), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  withoutPrivileges(scratch, [&] {
    MFile text(inside);
    text << "new\n";
    if (auto e = EXPECT_THROW_TEXT(text.save(), "Error writing file " + inside + ".")) {
      EXPECT_EQ(e->errorNumber, EACCES);
    }
  });
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(readFile(inside), "old\n");
  EXPECT_EQ(sortedEntryNames(folder), std::vector<std::string>{"data.txt"});
}

// Two processes each add 1 to a counter kept in one JSON file, `rounds` times; returns the
// final count and, in `saved`, the number of updates that reached the file.
long incrementInTwoProcesses(const std::string& file, FileLock lock, int rounds, int& saved) {
  int results[2];
  if (pipe(results) != 0) return -1;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      close(results[0]);
      Log(static_cast<LogListener*>(nullptr));
      int done = 0;
      for (int i = 0; i < rounds; ++i) {
        try {
          JFile doc(ZString(file.c_str()), lock);
          doc.setInt("n", (doc.exists("n") ? doc.getInt("n") : 0) + 1);
          doc.save();
          ++done;
        } catch (const Exception& e) {
          if (e.text != "File changed on disk since it was loaded.") _exit(2);
        }
      }
      (void)!::write(results[1], &done, sizeof done);
      _exit(0);
    }
  }
  close(results[1]);
  saved = 0;
  int done = 0;
  while (read(results[0], &done, sizeof done) == static_cast<ssize_t>(sizeof done)) saved += done;
  close(results[0]);
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
  JFile doc(ZString(file.c_str()));
  return doc.getInt("n");
}

TEST_F(FaultInjectionTest, TwoProcessesInExclusiveModeLoseNoUpdate) {
  const int rounds = 150;
  int saved = 0;
  EXPECT_EQ(incrementInTwoProcesses(path("count.json"), FileLock::exclusive, rounds, saved),
            2 * rounds);
  EXPECT_EQ(saved, 2 * rounds);
  EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"count.json"});
}

// Without the lock the processes race; every update that loses the race is refused, never
// silently overwritten: the count is exactly the number of saves that succeeded.
TEST_F(FaultInjectionTest, TwoProcessesWithoutTheLockNeverOverwriteEachOther) {
  const int rounds = 150;
  int saved = 0;
  EXPECT_EQ(incrementInTwoProcesses(path("count.json"), FileLock::none, rounds, saved), saved);
  EXPECT_GT(saved, 0);
  EXPECT_EQ(sortedEntryNames(dir), std::vector<std::string>{"count.json"});
}

}  // namespace
}  // namespace ostrel
