/*
 * Turns a mismatch into a non-fatal GoogleTest failure, so the calling test carries on with its
 * remaining checks.
 */
#include "support/Exceptions.h"

#include <gtest/gtest.h>

namespace ostrel::test {

void reportWrongThrow(std::string_view expected, std::string_view actual,
                      const std::source_location& where) {
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "Expected: throws an Exception with the text \"" << expected << "\"\n"
      << "  Actual: " << actual;
}

}  // namespace ostrel::test
