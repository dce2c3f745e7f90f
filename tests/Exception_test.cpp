// Tests of the exception record: where it comes from, which errno it keeps, the line it logs.
#include "Exception.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "File.h"
#include "Log.h"
#include "ZString.h"
#include "support/Exceptions.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Output.h"

using ostrel::Exception;
using ostrel::Log;
using ostrel::LogListener;

namespace {

// Handlers for std::exception can catch it only through this base. The copy is what a throw of a
// named object or a catch by value needs.
static_assert(std::is_base_of_v<std::exception, Exception>);
static_assert(std::is_copy_constructible_v<Exception>);

// The line without its "<seconds>.<exactly 9 digits> [<tid>]" prefix; empty when malformed.
std::string withoutPrefix(const std::string& line) {
  // A malformed line comes back as an empty optional. Returning "" makes the caller's comparison
  // fail, where reading through the optional would be undefined.
  std::optional<ostrel::test::LogLineParts> parts = ostrel::test::splitLogLine(line);
  return parts ? parts->rest : "";
}

// Every test starts with no sink registered.
class ExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The casts pick the overload, since a bare nullptr would fit both pointer types.
    Log(static_cast<LogListener*>(nullptr));
    Log(static_cast<ostrel::File*>(nullptr));
  }
};

TEST_F(ExceptionTest, TakesFileAndLineOfTheThrowingExpression) {
  int expectedLine = 0;
  try {
    // The throw has to stay on the very next line; a line put between the two breaks the test.
    expectedLine = __LINE__ + 1;
    throw Exception("boom");
  } catch (const Exception& e) {
    EXPECT_EQ(e.text, "boom");
    // Together with the name expected at the end of SourceFilesAreNamedRelativeToTheSourceTree,
    // this holds only when the build makes __FILE__ itself relative to the source tree.
    EXPECT_EQ(e.file, __FILE__);
    EXPECT_EQ(e.line, expectedLine);
    EXPECT_EQ(e.className, "");
  }
}

// Only a failed system call gives an errno: an errno left over from an earlier call (here the
// ENOENT of a create that succeeded after looking for the file) is not taken for the cause.
TEST_F(ExceptionTest, RecordsAnErrnoOnlyWhereASystemCallFailed) {
  ostrel::test::ScratchDir scratch("exception");
  std::string missing = scratch.file("missing");
  if (auto e = EXPECT_THROW_TEXT(ostrel::File(missing.c_str(), O_RDONLY, 0),
                                 "Error opening file " + missing + ".")) {
    EXPECT_EQ(e->errorNumber, ENOENT);
    std::ostringstream out;
    out << *e;
    EXPECT_NE(out.str().find(", errno 2: No such file or directory)"), std::string::npos)
        << out.str();
  }
  ostrel::File created(scratch.file("new").c_str(), O_WRONLY | O_CREAT, 0600);
  // A nonzero errno is planted so that a constructor which read errno by default would record 13
  // and miss the expected 0.
  errno = EACCES;
  // The unary plus turns both lambdas into plain function pointers. Without it they have two
  // different types and the braced list cannot be deduced. One thrower builds the exception here,
  // the other makes the library throw.
  for (auto thrower :
       {+[] { throw Exception("denied"); }, +[] { ostrel::ZString("abc").setCursor(nullptr); }}) {
    try {
      thrower();
      ADD_FAILURE() << "nothing thrown";
    } catch (const Exception& e) {
      EXPECT_EQ(e.errorNumber, 0);
      std::ostringstream out;
      out << e;
      EXPECT_EQ(out.str().find("errno"), std::string::npos) << out.str();
    }
  }
}

TEST_F(ExceptionTest, StandardHandlersCatchItAndWhatGivesTheText) {
  try {
    ostrel::ZString("abc").setCursor(nullptr);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cursor out of range on setCursor.");
  }
}

TEST_F(ExceptionTest, ExplicitArgumentsAreKeptAndMinusOneTakesErrnoAtConstruction) {
  struct Case {
    int given;
    int errnoNow;
    int recorded;
  };
  // With errno at ENOENT in each case, -1 records ENOENT, 0 records no error at all, and EIO is
  // kept as given.
  const Case cases[] = {{-1, ENOENT, ENOENT}, {0, ENOENT, 0}, {EIO, ENOENT, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Set right before the construction, because work in between, such as the trace, may change
    // errno.
    errno = c.errnoNow;
    Exception e("text", "origin.cpp", 12, c.given);
    EXPECT_EQ(e.errorNumber, c.recorded);
    EXPECT_EQ(e.file, "origin.cpp");
    EXPECT_EQ(e.line, 12);
  }
}

TEST_F(ExceptionTest, ConstructionLogsOneExceptLineEvenWhenNeverThrown) {
  ostrel::test::LogCapture log;
  // The counter runs on through the whole process, so only the difference can be checked.
  int before = Log::seq;
  Exception e("Something failed.", "origin.cpp", 42, 0);
  // ASSERT stops the test here, as lines[0] below must not be read from an empty list.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(Log::seq, before + 1);
  // The logged form has no space before the parenthesis, unlike the streamed form, and errno 0
  // leaves out the errno part.
  EXPECT_EQ(withoutPrefix(log.lines[0]), "[EXCEPT]: Something failed.(origin.cpp:42)\n")
      << log.lines[0];
}

TEST_F(ExceptionTest, WithoutSinkOnlyTheCounterMoves) {
  int before = Log::seq;
  ostrel::test::Output written = ostrel::test::captureOutput([] { Exception e("quiet"); });
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(Log::seq, before + 1);
}

TEST_F(ExceptionTest, WhatGivesTheTextAndStreamingGivesOneLine) {
  struct Case {
    int errorNumber;
    std::string line;
  };
  const Case cases[] = {
      {ENOENT, "Error opening file x. (lib/File.cpp:24, errno 2: No such file or directory)"},
      {EACCES, "Error opening file x. (lib/File.cpp:24, errno 13: Permission denied)"},
      {0, "Error opening file x. (lib/File.cpp:24)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Exception e("Error opening file x.", "lib/File.cpp", 24, c.errorNumber);
    EXPECT_STREQ(e.what(), "Error opening file x.");
    std::ostringstream out;
    out << e;
    EXPECT_EQ(out.str(), c.line);
  }
}

TEST_F(ExceptionTest, SourceFilesAreNamedRelativeToTheSourceTree) {
  ostrel::test::LogCapture log;
  ostrel::ZString view("abc");
  // The text has 3 characters, so offset 4 lies beyond even its terminating zero.
  if (auto e = EXPECT_THROW_TEXT(view.setCursor(view.getData() + 4),
                                 "Cursor out of range on setCursor.")) {
    EXPECT_EQ(e->file, "lib/ZString.cpp");
  }
  ASSERT_EQ(log.lines.size(), 1u);
  std::string logged = withoutPrefix(log.lines[0]);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The line
  // number is left out so that edits to ZString.cpp do not break it.
  EXPECT_EQ(logged.rfind("[EXCEPT]: Cursor out of range on setCursor.(lib/ZString.cpp:", 0), 0u)
      << logged;
  // This builds another exception, which logs as well, so it must stay after the check for exactly
  // one line.
  EXPECT_EQ(Exception("here").file, "tests/Exception_test.cpp");
}

// Throws out of a function that must not throw, as an exception that nobody catches does.
void throwUncaught(void (*thrower)()) noexcept { thrower(); }

TEST(ExceptionDeathTest, UncaughtExceptionShowsItsLineOnTerminate) {
  // The statement runs in a child process, so the abort does not end the test run, and the pattern
  // is matched against the child's stderr. The what() shown there carries file and line, while
  // what() on a caught exception gives the text alone. The planted EACCES must not appear.
  EXPECT_DEATH(throwUncaught([] {
                 errno = EACCES;
                 throw Exception("Disk on fire.");
               }),
               "terminate called after throwing an instance of 'ostrel::Exception'\n"
               "  what\\(\\):  Disk on fire\\. \\(tests/Exception_test\\.cpp:[0-9]+\\)\n");
}

TEST(ExceptionDeathTest, OtherUncaughtExceptionsKeepTheStandardMessage) {
  // The longer form is for ostrel::Exception only; another type still gets the library's usual
  // message with its plain what().
  EXPECT_DEATH(throwUncaught([] { throw std::runtime_error("plain failure"); }),
               "instance of 'std::runtime_error'\n  what\\(\\):  plain failure");
}

}  // namespace
