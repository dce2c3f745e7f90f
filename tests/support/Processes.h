// Test code run in a child process: to survive a fault that kills or limits the process, or to
// run without the privileges that let root past permission bits.
#ifndef OSTREL_TESTS_SUPPORT_PROCESSES_H
#define OSTREL_TESTS_SUPPORT_PROCESSES_H

#include <functional>

#include "support/Files.h"

namespace ostrel::test {

// Runs `body` in a forked child and waits for it; returns the child's wait status. The checks
// `body` makes (EXPECT_*, ASSERT_*, ADD_FAILURE, GTEST_SKIP) count in the calling test, as does
// an exception it lets out; the child ends with _exit(0) after `body` returns, so a status other
// than an exit with 0 means that it was killed or left by itself.
int runInChild(const std::function<void()>& body);

// Runs `body` where permission bits apply to it: in this process when it runs without
// privileges, else in a child (see runInChild) that gives up root for the user and group nobody
// (65534). `dir` is opened to that user then, so that `body` can work in it. When root cannot
// become nobody the test is skipped with the reason.
void withoutPrivileges(const ScratchDir& dir, const std::function<void()>& body);

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_SUPPORT_PROCESSES_H
