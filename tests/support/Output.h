// What a piece of code writes to standard output and standard error.
#ifndef OSTREL_TESTS_SUPPORT_OUTPUT_H
#define OSTREL_TESTS_SUPPORT_OUTPUT_H

#include <functional>
#include <string>

namespace ostrel::test {

struct Output {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `action` with both streams (the descriptors 1 and 2, so C and C++ writes alike) captured,
// and returns what it wrote to each. Test failures inside `action` are reported on standard
// output too, and would be captured: keep the checks outside.
//
//   EXPECT_EQ(captureOutput([&] { IMFMessage message(text); }).out, "");
Output captureOutput(const std::function<void()>& action);

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_SUPPORT_OUTPUT_H
