/*
 * Runs a test body in a forked child and carries its test results back through a pipe. The child
 * collects the results in an array, writes them out as length-prefixed records and exits; the
 * parent reads until the pipe closes, reports the results again in the calling test and only then
 * collects the exit status. Dropping root uses the same path, so failures and skips met under the
 * other user still reach the caller.
 */
#include "support/Processes.h"

#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Exception.h"

namespace ostrel::test {

namespace {

// A test part result goes through the pipe as its type, its line, then its file name and its
// message, each a length and the bytes.
void writeAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take fewer bytes than asked for, so the loop advances by what was taken.
    ssize_t written = ::write(fd, bytes, size);
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

// The number travels in its memory layout, which parent and child share because one is a fork of
// the other.
void writeNumber(int fd, int64_t number) { writeAll(fd, &number, sizeof number); }

void writeText(int fd, const std::string& text) {
  writeNumber(fd, static_cast<int64_t>(text.size()));
  writeAll(fd, text.data(), text.size());
}

void sendResults(int fd, const testing::TestPartResultArray& results) {
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& result = results.GetTestPartResult(i);
    writeNumber(fd, result.type());
    writeNumber(fd, result.line_number());
    writeText(fd, result.file_name() != nullptr ? result.file_name() : "");
    writeText(fd, result.message());
  }
}

// Reads what the child sent until it closed the pipe and reports each result in this test.
void reportResults(int fd) {
  std::string received;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, got);
  size_t at = 0;
  // Both readers check how much is left before they copy, so a short report ends the loop below
  // instead of being read past its end.
  auto number = [&](int64_t* value) {
    if (received.size() - at < sizeof *value) return false;
    received.copy(reinterpret_cast<char*>(value), sizeof *value, at);
    at += sizeof *value;
    return true;
  };
  auto text = [&](std::string* value) {
    int64_t size = 0;
    if (!number(&size) || size < 0 || received.size() - at < static_cast<size_t>(size)) {
      return false;
    }
    *value = received.substr(at, static_cast<size_t>(size));
    at += static_cast<size_t>(size);
    return true;
  };
  int64_t type = 0;
  int64_t line = 0;
  std::string file;
  std::string message;
  std::string skipped;
  while (number(&type) && number(&line) && text(&file) && text(&message)) {
    // The child inherited the scoped traces of this test, which reports them itself.
    message = message.substr(0, message.find("\nGoogle Test trace:"));
    switch (static_cast<testing::TestPartResult::Type>(type)) {
      case testing::TestPartResult::kSuccess:
        break;
      case testing::TestPartResult::kSkip:
        skipped = message;
        break;
      default:  // a fatal failure ended only the child's body: here it counts as any failure
        ADD_FAILURE_AT(file.c_str(), static_cast<int>(line)) << "in the child process: " << message;
    }
  }
  if (at != received.size()) ADD_FAILURE() << "the child process sent a cut report";
  // GTEST_SKIP returns from the function, so it waits until the failures have been reported. Of
  // several skips the last message is shown.
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace

// Returns -1, with a failure recorded, when the pipe or the fork cannot be made; the body has not
// run then.
int runInChild(const std::function<void()>& body) {
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "pipe failed";
    return -1;
  }
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    testing::TestPartResultArray results;
    {
      // While this reporter lives, results go to the array. The exceptions are caught inside its
      // scope so that the failures made from them are collected too.
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      try {
        body();
      } catch (const Exception& e) {
        ADD_FAILURE() << "Exception not caught: " << e;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "standard exception not caught: " << e.what();
      } catch (...) {
        ADD_FAILURE() << "exception of an unknown type not caught";
      }
    }
    sendResults(ends[1], results);
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, which
    // would otherwise run or be written twice.
    _exit(0);
  }
  // The parent has to drop its own write end, or its read would never see the end of the pipe.
  close(ends[1]);
  if (child < 0) {
    close(ends[0]);
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  // Reading comes before waiting: a child with more results than the pipe holds would block in
  // write while the parent blocked in waitpid.
  reportResults(ends[0]);
  close(ends[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

void withoutPrivileges(const ScratchDir& dir, const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  chmod(dir.path().c_str(), 0777);
  int status = runInChild([&] {
    const uid_t nobody = 65534;
    // The groups change first, because after setuid the process no longer has the right to change
    // them.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
      GTEST_SKIP() << "root could not become the user nobody to run where permission bits apply";
    }
    body();
  });
  // Failed checks of the body have been reported by now; this one catches a child that was killed
  // or left with another status.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace ostrel::test
