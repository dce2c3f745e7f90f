/*
 * Redirects both standard streams around a callback and hands back the text, ending the
 * redirection also when the callback throws.
 */
#include "support/Output.h"

#include <gtest/gtest.h>

#include <iostream>

namespace ostrel::test {

Output captureOutput(const std::function<void()>& action) {
  // Text still buffered from before the call must leave now, or it would count as the action's
  // output.
  std::cout.flush();
  std::cerr.flush();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    action();
  } catch (...) {
    std::cout.flush();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::cout.flush();
  std::cerr.flush();
  Output written;
  written.err = testing::internal::GetCapturedStderr();
  written.out = testing::internal::GetCapturedStdout();
  return written;
}

}  // namespace ostrel::test
