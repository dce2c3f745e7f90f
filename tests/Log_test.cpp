// Tests of the log line builder: prefix and labels, sinks and their order, registration, and
// dispatch from many threads at once.
#include "Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "Exception.h"
#include "File.h"
#include "ZString.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Output.h"

using ostrel::File;
using ostrel::Log;
using ostrel::LogListener;
using ostrel::LogRegistration;
using ostrel::test::LogLineParts;
using ostrel::test::LogLines;
using ostrel::test::readFile;
using ostrel::test::splitLogLine;

namespace {

// The listener interface: one pure virtual operation taking the finished line, and a virtual
// destructor so a listener can be deleted through it.
static_assert(std::is_abstract_v<LogListener>);
static_assert(std::has_virtual_destructor_v<LogListener>);
static_assert(
    std::is_same_v<decltype(&LogListener::onLogLine), void (LogListener::*)(const std::string&)>);
// Overriding onLogLine alone must be enough to make a listener concrete, so the other virtual
// operation, onLogEntry, needs a default body.
struct OnlyOnLogLine : LogListener {
  void onLogLine(const std::string&) override {}
};
static_assert(!std::is_abstract_v<OnlyOnLogLine>);

// The sinks are process-wide: every test starts and ends with none registered.
class LogTest : public ::testing::Test {
 protected:
  static void clearSinks() {
    // The casts choose the sink to remove: a bare nullptr would fit the listener and the file
    // constructor equally well and not compile.
    Log(static_cast<LogListener*>(nullptr));
    Log(static_cast<File*>(nullptr));
  }
  void SetUp() override { clearSinks(); }
  void TearDown() override {
    clearSinks();
    // The masks are static as well, so a test that narrowed one would silence lines in the tests
    // after it.
    Log::levelMask = ostrel::LOG_ALL;
    Log::listenerLevels = ostrel::LOG_ALL;
    Log::fileLevels = ostrel::LOG_ALL;
  }

  ostrel::test::ScratchDir dir{"log-test"};
  // TearDown runs before the fixture's members are destroyed, so the recorder is no longer
  // registered by the time it goes away.
  LogLines recorder;
};

TEST_F(LogTest, PrefixCarriesTimeThreadAndExactLabel) {
  struct Case {
    int level;
    std::string label;
  };
  // The labels are compared with their padding: from DEBUG2 to DEBUG4 each level adds one more
  // blank after the colon. Values that match no named level, here 3, 128 and -1, share the
  // question mark label.
  const Case cases[] = {
      {ostrel::LOG_NONE, "[NONE]  :"},
      {ostrel::LOG_INFO, "[INFO]  :"},
      {ostrel::LOG_WARN, "[WARN]  :"},
      {ostrel::LOG_EXCEPT, "[EXCEPT]: "},
      {ostrel::LOG_DEBUG_1, "[DEBUG1]: "},
      {ostrel::LOG_DEBUG_2, "[DEBUG2]:  "},
      {ostrel::LOG_DEBUG_3, "[DEBUG3]:   "},
      {ostrel::LOG_DEBUG_4, "[DEBUG4]:    "},
      {3, "[?]     ?"},
      {128, "[?]     ?"},
      {-1, "[?]     ?"},
  };
  // The braces matter: with parentheses this statement would declare a reference named recorder
  // instead of creating a temporary Log that registers the sink.
  Log{&recorder};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    recorder.lines.clear();
    timespec before{};
    timespec after{};
    // The two clock readings enclose the logging statement. Only whole seconds are compared, with
    // both bounds inclusive, so a change of second in between does no harm.
    clock_gettime(CLOCK_REALTIME, &before);
    Log(c.level) << "x";
    clock_gettime(CLOCK_REALTIME, &after);
    ASSERT_EQ(recorder.lines.size(), 1u);
    std::optional<LogLineParts> parts = splitLogLine(recorder.lines[0]);
    ASSERT_TRUE(parts) << recorder.lines[0];
    EXPECT_EQ(parts->rest, c.label + "x\n");
    EXPECT_GE(parts->seconds, static_cast<long>(before.tv_sec));
    EXPECT_LE(parts->seconds, static_cast<long>(after.tv_sec));
    // The prefix carries the kernel's thread id, which differs from the value of pthread_self.
    EXPECT_EQ(parts->thread, static_cast<long>(syscall(SYS_gettid)));
  }
}

TEST_F(LogTest, InsertionsChainOnTheTemporaryIncludingViews) {
  Log{&recorder};
  // The temporary Log ends with this statement, so the finished line must be with the listener by
  // the next one. The single line feed is added by the log, not by the insertions.
  Log(ostrel::LOG_INFO) << ostrel::ZString("ab") << 5 << 'c' << std::string("d");
  ASSERT_EQ(recorder.lines.size(), 1u);
  std::optional<LogLineParts> parts = splitLogLine(recorder.lines[0]);
  ASSERT_TRUE(parts) << recorder.lines[0];
  EXPECT_EQ(parts->rest, "[INFO]  :ab5cd\n");
}

TEST_F(LogTest, WithoutSinkNothingIsWrittenAndLineIsCounted) {
  int before = Log::seq;
  ostrel::test::Output written =
      ostrel::test::captureOutput([] { Log(ostrel::LOG_INFO) << "hello"; });
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "");
  // The counter follows lines that pass the mask, even when nobody receives them.
  EXPECT_EQ(Log::seq, before + 1);
}

// Notes how much of the log file exists at the moment each line reaches the listener.
class FileSizeProbe : public LogListener {
 public:
  explicit FileSizeProbe(std::string path) : path_(std::move(path)) {}
  void onLogLine(const std::string& line) override {
    struct stat status {};
    // Reading the size by path shows what has really been written at this moment. A missing file
    // is noted as -1, to keep it apart from an empty one.
    sizes.push_back(stat(path_.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1);
    lines.push_back(line);
  }
  std::vector<long> sizes;
  std::vector<std::string> lines;

 private:
  std::string path_;
};

TEST_F(LogTest, ListenerGetsEachLineBeforeTheFileAndSeqCountsLinesNotSinks) {
  std::string path = dir.file("order.log");
  File logFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FileSizeProbe probe(path);
  Log{&probe};
  Log{&logFile};
  int before = Log::seq;
  Log(ostrel::LOG_WARN) << "first";
  Log(ostrel::LOG_WARN) << "second";
  EXPECT_EQ(Log::seq, before + 2);
  ASSERT_EQ(probe.lines.size(), 2u);
  // Size 0 at the first line proves that the file had not received it yet. At the second line the
  // file holds exactly the first, so each line goes to both sinks before the next one starts.
  EXPECT_EQ(probe.sizes[0], 0);
  EXPECT_EQ(probe.sizes[1], static_cast<long>(probe.lines[0].size()));
  EXPECT_EQ(readFile(path), probe.lines[0] + probe.lines[1]);
}

TEST_F(LogTest, RegistrationWritesNoLineAndNullRemovesSink) {
  std::string path = dir.file("removed.log");
  File logFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int before = Log::seq;
  Log{&recorder};
  Log{&logFile};
  // Registering uses the same class as logging but must neither count as a line nor send an empty
  // one to a sink.
  EXPECT_EQ(Log::seq, before);
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(readFile(path), "");

  Log(static_cast<LogListener*>(nullptr));
  Log(ostrel::LOG_INFO) << "file only";
  EXPECT_TRUE(recorder.lines.empty());
  std::string afterFirst = readFile(path);
  // The file must go on receiving lines after the listener alone was removed: the two sinks are
  // independent.
  EXPECT_NE(afterFirst.find("[INFO]  :file only\n"), std::string::npos);

  Log(static_cast<File*>(nullptr));
  Log{&recorder};
  Log(ostrel::LOG_INFO) << "listener only";
  EXPECT_EQ(readFile(path), afterFirst);
  ASSERT_EQ(recorder.lines.size(), 1u);
  // Two lines were logged, each with a different single sink, and both were counted.
  EXPECT_EQ(Log::seq, before + 2);
}

TEST_F(LogTest, RegisteringReplacesEarlierSink) {
  LogLines other;
  Log{&recorder};
  Log{&other};
  Log(ostrel::LOG_INFO) << "to other";
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(other.lines.size(), 1u);
}

TEST_F(LogTest, ManyThreadsDeliverWholeLinesInOneOrderToBothSinks) {
  constexpr int threads = 8;
  constexpr int linesPerThread = 10000;
  std::string path = dir.file("threads.log");
  File logFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  recorder.lines.reserve(threads * linesPerThread);
  Log{&recorder};
  Log{&logFile};
  int before = Log::seq;

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < linesPerThread; ++i) {
        // Each thread fills its tail with its own letter, 'a' for thread 0 up to 'h' for thread 7,
        // so that pieces of two lines mixed together would show.
        Log(ostrel::LOG_DEBUG_2) << "thread " << t << " line " << i << " "
                                 << std::string(40, 'a' + t);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  // The sinks are detached only after all workers have been joined. From here on no other thread
  // touches the recorder or the file.
  clearSinks();

  EXPECT_EQ(Log::seq, before + threads * linesPerThread);
  ASSERT_EQ(recorder.lines.size(), static_cast<size_t>(threads * linesPerThread));

  // Every line is whole, and each thread's lines arrive in the order it wrote them.
  std::vector<int> next(threads, 0);
  // The value -1 marks a worker whose thread id has not been seen yet.
  std::vector<long> tidOf(threads, -1);
  std::string joined;
  for (const std::string& line : recorder.lines) {
    std::optional<LogLineParts> parts = splitLogLine(line);
    ASSERT_TRUE(parts) << line;
    const std::string& rest = parts->rest;
    int t = -1;
    int i = -1;
    char tail[64] = {};
    // The width 63 leaves room for the terminating NUL in the 64 bytes of tail. The result 3 means
    // that both numbers and the tail were found.
    ASSERT_EQ(sscanf(rest.c_str(), "[DEBUG2]:  thread %d line %d %63s", &t, &i, tail), 3) << line;
    ASSERT_TRUE(t >= 0 && t < threads) << line;
    // sscanf ignores whatever follows the tail, so the line is built again from the parsed numbers
    // and compared as a whole.
    ASSERT_EQ(rest, "[DEBUG2]:  thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                        std::string(40, 'a' + t) + "\n");
    ASSERT_EQ(i, next[t]) << line;
    next[t] = i + 1;
    // The first line of a worker fixes its thread id, and its later lines must carry the same one.
    if (tidOf[t] == -1) tidOf[t] = parts->thread;
    ASSERT_EQ(parts->thread, tidOf[t]);
    joined += line;
  }
  for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], linesPerThread);
  // The file saw exactly the listener's lines, in the listener's order.
  EXPECT_TRUE(readFile(path) == joined);
}

// A registration has one owner. It can be moved, but a copy would leave two objects that both
// remove the same sink.
static_assert(!std::is_copy_constructible_v<LogRegistration>);
static_assert(std::is_nothrow_move_constructible_v<LogRegistration>);

TEST_F(LogTest, RegistrationRemovesItsSinksWhenItGoes) {
  std::string path = dir.file("scoped.log");
  {
    File logFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    LogLines scoped;
    // Registrations are declared after their sinks. Locals are destroyed in reverse order, so both
    // sinks are unregistered before the listener and the file are destroyed.
    LogRegistration toFile(logFile);
    LogRegistration toListener(scoped);
    EXPECT_EQ(Log::logFile, &logFile);
    EXPECT_EQ(Log::logListener, &scoped);
    Log(ostrel::LOG_INFO) << "inside";
    EXPECT_EQ(scoped.lines.size(), 1u);
  }
  EXPECT_EQ(Log::logFile, nullptr);
  EXPECT_EQ(Log::logListener, nullptr);
  // Both sinks are gone: a registration left behind would write through dangling pointers here
  // (the sanitizer build reports that).
  Log(ostrel::LOG_INFO) << "after";
  std::string written = readFile(path);
  EXPECT_NE(written.find("[INFO]  :inside\n"), std::string::npos);
  EXPECT_EQ(written.find("after"), std::string::npos);
}

TEST_F(LogTest, RegistrationLeavesAReplacementAloneAndRestoresNothing) {
  LogLines later;
  {
    LogRegistration first(recorder);
    {
      LogRegistration second(later);
      EXPECT_EQ(Log::logListener, &later);
    }
    // The first sink is not put back: it may be gone by now for all the registration knows.
    EXPECT_EQ(Log::logListener, nullptr);
    Log{&later};  // a raw registration made meanwhile
  }
  EXPECT_EQ(Log::logListener, &later);  // not the first registration's to remove

  // Held by pointer so that the older registration can end while the newer one is still alive, the
  // reverse of the nested case above.
  auto outlived = std::make_unique<LogRegistration>(recorder);
  LogRegistration replacement(later);
  // The recorder is no longer the current listener, so ending its registration must leave the
  // newer one in place.
  outlived.reset();
  EXPECT_EQ(Log::logListener, &later);
}

TEST_F(LogTest, MovedRegistrationKeepsTheSinkUntilItsNewOwnerGoes) {
  std::optional<LogRegistration> owner;
  {
    LogRegistration made(recorder);
    // The moved-from object is destroyed at the end of this block while the optional keeps the
    // registration.
    owner.emplace(std::move(made));
  }
  EXPECT_EQ(Log::logListener, &recorder);  // the moved-from registration removed nothing
  LogLines other;
  {
    LogRegistration assigned(std::move(*owner));
    // This destroys a registration that was already moved from, so the sink must stay.
    owner.reset();
    EXPECT_EQ(Log::logListener, &recorder);
    // Creating the temporary makes `other` the current listener. The assignment then gives up the
    // old claim on the recorder, which must not remove `other`, and the emptied temporary must not
    // remove it either when it is destroyed.
    assigned = LogRegistration(other);  // the temporary's registration now lives in `assigned`
    EXPECT_EQ(Log::logListener, &other);
  }
  EXPECT_EQ(Log::logListener, nullptr);
}

TEST_F(LogTest, LevelMaskDropsLinesWithABitOutsideIt) {
  // A line passes when level & ~mask is zero. Level LOG_NONE has no bits and passes every mask,
  // even an empty one. Level -1 has all bits set, so it is dropped as soon as the mask lacks
  // LOG_EXCEPT, while LOG_ALL lets it through.
  struct Case {
    int mask;
    int level;
    bool kept;
  };
  const int withoutExcept = ostrel::LOG_ALL & ~ostrel::LOG_EXCEPT;
  const Case cases[] = {
      {ostrel::LOG_ALL, ostrel::LOG_EXCEPT, true},
      {ostrel::LOG_ALL, ostrel::LOG_NONE, true},
      {ostrel::LOG_ALL, -1, true},
      {ostrel::LOG_ALL, 128, true},
      {withoutExcept, ostrel::LOG_EXCEPT, false},
      {withoutExcept, ostrel::LOG_INFO, true},
      {withoutExcept, 3, true},
      {withoutExcept, -1, false},
      {ostrel::LOG_NONE, ostrel::LOG_INFO, false},
      {ostrel::LOG_NONE, ostrel::LOG_NONE, true},
      {ostrel::LOG_INFO | ostrel::LOG_WARN, ostrel::LOG_DEBUG_1, false},
      {ostrel::LOG_INFO | ostrel::LOG_WARN, ostrel::LOG_WARN, true},
  };
  LogRegistration registration(recorder);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mask) + " / " + std::to_string(c.level));
    recorder.lines.clear();
    Log::levelMask = c.mask;
    int before = Log::seq;
    Log(c.level) << "x";
    EXPECT_EQ(recorder.lines.size(), c.kept ? 1u : 0u);
    // A line dropped by this mask is not counted, unlike a line that merely finds no sink.
    EXPECT_EQ(Log::seq, before + (c.kept ? 1 : 0));
  }
}

TEST_F(LogTest, MaskedExceptionLinesLeaveTheExceptionWhole) {
  LogRegistration registration(recorder);
  Log::levelMask = ostrel::LOG_ALL & ~ostrel::LOG_EXCEPT;
  // Constructing an Exception logs a line by itself, without being thrown. The mask may suppress
  // that line but must not affect the text stored in the object.
  ostrel::Exception quiet("Caught on purpose.", "origin.cpp", 3, 0);
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(quiet.text, "Caught on purpose.");
  Log::levelMask = ostrel::LOG_ALL;
  ostrel::Exception loud("Logged.", "origin.cpp", 4, 0);
  EXPECT_EQ(recorder.lines.size(), 1u);
}

// Runs `body` in a child process and gives it `seconds` to end: a deadlock ends the child, not
// the test run. Returns the child's exit status, or -1 when it had to be killed.
int exitStatusWithin(int seconds, const std::function<int()>& body) {
  pid_t child = fork();
  // _exit ends the child without running exit handlers or flushing stdio buffers copied from the
  // parent, which would otherwise be written twice.
  if (child == 0) _exit(body());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // With WNOHANG, waitpid returns 0 as long as the child runs, so the loop polls every 5
  // milliseconds until the child ends or the deadline passes.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // The killed child still has to be waited for, or it would remain as a zombie.
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal of its own gives -2, which keeps a crash apart from the timeout's
  // -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// A listener that uses library code which raises and catches an Exception on its own, as a
// listener that parses or formats may: the Exception logs from inside the listener.
struct ListenerThatCatches : LogListener {
  std::vector<std::string> lines;
  void onLogLine(const std::string& line) override {
    lines.push_back(line);
    // This stops the recursion: the line logged by the exception below does not contain "outer",
    // so the nested call only records it and returns.
    if (line.find("outer") == std::string::npos) return;
    try {
      // A null cursor is out of range, so this throws, and the exception's own line arrives here
      // in a nested call before the outer one has returned.
      ostrel::ZString("abc").setCursor(nullptr);
    } catch (const ostrel::Exception&) {
    }
  }
};

TEST_F(LogTest, ListenerMayRunCodeThatLogsWithoutDeadlock) {
  // The body runs in the child, where a failed expectation would not reach the parent. Each check
  // therefore has its own exit status, 1 to 3, and 0 means success.
  int status = exitStatusWithin(20, [] {
    ListenerThatCatches listener;
    LogRegistration registration(listener);
    Log(ostrel::LOG_INFO) << "outer";
    // The Exception raised while the outer line was handled logged the line that follows it.
    if (listener.lines.size() != 2) return 1;
    if (listener.lines[0].find("[INFO]  :outer") == std::string::npos) return 2;
    if (listener.lines[1].find("[EXCEPT]: Cursor out of range on setCursor.") == std::string::npos)
      return 3;
    return 0;
  });
  EXPECT_NE(status, -1) << "the log deadlocked";
  EXPECT_EQ(status, 0);
}

struct ThrowingListener : LogListener {
  int calls = 0;
  void onLogLine(const std::string&) override {
    ++calls;
    throw std::runtime_error("listener failed");
  }
};

TEST_F(LogTest, ThrowingListenerLosesNoLineForTheFile) {
  std::string path = dir.file("kept.log");
  File logFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ThrowingListener listener;
  LogRegistration toListener(listener);
  LogRegistration toFile(logFile);
  int before = Log::seq;
  // No exception may leave the logging statement, and the listener stays registered after
  // throwing: it is called for all nine lines.
  for (int i = 0; i < 9; ++i) EXPECT_NO_THROW(Log(ostrel::LOG_WARN) << "line " << i);
  EXPECT_EQ(listener.calls, 9);
  EXPECT_EQ(Log::seq, before + 9);
  std::istringstream written(readFile(path));
  int count = 0;
  // The counter advances with each line read, so line k of the file must contain "line k". With
  // nine lines every number has one digit, and none can match as the start of a longer one.
  for (std::string line; std::getline(written, line); ++count) {
    EXPECT_NE(line.find("line " + std::to_string(count)), std::string::npos) << line;
  }
  EXPECT_EQ(count, 9);
}

struct LevelRecorder : LogListener {
  std::vector<std::pair<int, std::string>> entries;
  // The log calls onLogEntry, and only its default body leads to onLogLine. Once that is
  // overridden, a call here would mean that a line was delivered a second way.
  void onLogLine(const std::string&) override { ADD_FAILURE() << "onLogEntry is overridden"; }
  void onLogEntry(int level, const std::string& line) override {
    entries.emplace_back(level, line);
  }
};

TEST_F(LogTest, ListenerReceivesTheLevelOfEachLine) {
  LevelRecorder listener;
  LogRegistration registration(listener);
  // The list ends with 3, a value without a label of its own, which must reach the listener
  // unchanged.
  const int levels[] = {ostrel::LOG_NONE,
                        ostrel::LOG_INFO,
                        ostrel::LOG_WARN,
                        ostrel::LOG_EXCEPT,
                        ostrel::LOG_DEBUG_1,
                        ostrel::LOG_DEBUG_4,
                        3};
  for (int level : levels) Log(level) << "x";
  ASSERT_EQ(listener.entries.size(), std::size(levels));
  for (size_t i = 0; i < std::size(levels); ++i) {
    SCOPED_TRACE(levels[i]);
    EXPECT_EQ(listener.entries[i].first, levels[i]);
    EXPECT_EQ(listener.entries[i].second.back(), '\n');
  }
  // The default onLogEntry passes the line on to onLogLine.
  LogLines plain;
  // This takes the place of the level recorder while the earlier registration is still alive. At
  // the end of the test it is destroyed first, and the earlier one then finds that its sink is no
  // longer current.
  LogRegistration replaced(plain);
  Log(ostrel::LOG_WARN) << "y";
  EXPECT_EQ(plain.messages(), std::vector<std::string>{"y\n"});
}

TEST_F(LogTest, EachSinkKeepsItsOwnLevelMask) {
  std::string path = dir.file("masked.log");
  File logFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The listener takes WARN and the file takes INFO and EXCEPT, so each of the first three lines
  // reaches exactly one sink.
  LogRegistration toListener(recorder, ostrel::LOG_WARN);
  LogRegistration toFile(logFile, ostrel::LOG_INFO | ostrel::LOG_EXCEPT);
  int before = Log::seq;
  Log(ostrel::LOG_INFO) << "info";
  Log(ostrel::LOG_WARN) << "warn";
  Log(ostrel::LOG_EXCEPT) << "except";
  Log(ostrel::LOG_NONE) << "none";  // no bit: every sink takes it
  EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"warn\n", "none\n"}));
  std::string written = readFile(path);
  EXPECT_NE(written.find("[INFO]  :info\n"), std::string::npos) << written;
  EXPECT_NE(written.find("[EXCEPT]: except\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("warn"), std::string::npos) << written;
  EXPECT_NE(written.find("none"), std::string::npos) << written;
  // The counter rises once per line, whether one sink or both took it: four lines give 4, although
  // five deliveries were made.
  EXPECT_EQ(Log::seq, before + 4);
}

// The sinks run without the lock, so the end of a registration must wait for a line that another
// thread is handing to its sink: afterwards the sink may be destroyed.
TEST_F(LogTest, RegistrationEndWaitsForTheLineAnotherThreadIsDelivering) {
  struct Slow : LogListener {
    // The flags belong to the test and not to the listener, so they can be read independently of
    // its lifetime.
    std::atomic<bool>& inside;
    std::atomic<bool>& finished;
    Slow(std::atomic<bool>& i, std::atomic<bool>& f) : inside(i), finished(f) {}
    void onLogLine(const std::string&) override {
      // Tells the test that delivery has begun. It waits for this flag before ending the
      // registration, so the end falls within the pause that follows.
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a wide window, no timing check
      finished = true;
    }
  };
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  auto listener = std::make_unique<Slow>(inside, finished);
  auto registration = std::make_unique<LogRegistration>(*listener);
  std::thread other([] { Log(ostrel::LOG_INFO) << "from another thread"; });
  while (!inside) std::this_thread::yield();
  // This must block until onLogLine has returned. Coming back during the pause would leave
  // `finished` false and fail the next check.
  registration.reset();
  EXPECT_TRUE(finished);
  // The listener is destroyed before the join on purpose: the other thread may still be finishing
  // its logging statement, but must no longer use the listener.
  listener.reset();
  other.join();
}

}  // namespace
