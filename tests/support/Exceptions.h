// Checking what a call throws: the library throws every failure as an ostrel::Exception, and a
// test checks its type and its exact text together.
#ifndef OSTREL_TESTS_SUPPORT_EXCEPTIONS_H
#define OSTREL_TESTS_SUPPORT_EXCEPTIONS_H

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "Exception.h"

namespace ostrel::test {

// Reports a failure at `where`: `action` was to throw an Exception with text `expected`, and
// `actual` says what it did instead.
void reportWrongThrow(std::string_view expected, std::string_view actual,
                      const std::source_location& where);

// Runs `action` and checks that it throws an Exception whose text is exactly `text`. On a
// mismatch the failure, reported at the caller's line, shows the text it threw, or that it threw
// nothing or something else. Returns the Exception, for checks of its other members; empty when
// `action` threw none.
//
//   if (auto e = expectThrowText([&] { file.read(); }, "Error reading file x.")) {
//     EXPECT_EQ(e->errorNumber, EISDIR);
//   }
template <typename Action>
std::optional<Exception> expectThrowText(
    Action&& action, std::string_view text,
    const std::source_location& where = std::source_location::current()) {
  try {
    action();
  } catch (const Exception& e) {
    if (e.text != text) reportWrongThrow(text, "it throws \"" + e.text + "\"", where);
    return e;
  } catch (const std::exception& e) {
    reportWrongThrow(text, std::string("it throws a standard exception: ") + e.what(), where);
    return std::nullopt;
  } catch (...) {
    reportWrongThrow(text, "it throws something other than an Exception", where);
    return std::nullopt;
  }
  reportWrongThrow(text, "it throws nothing", where);
  return std::nullopt;
}

// The text of the Exception that `action` throws, or "no exception" when it returns: the outcome
// of a call as one value, for tables whose rows either succeed or fail. Any other exception type
// escapes and fails the test.
template <typename Action>
std::string exceptionTextOf(Action&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.text;
  }
  return "no exception";
}

// What `action` returns (a std::string), or the text of the Exception it throws: for tables
// whose rows either give a result or fail. Any other exception type escapes and fails the test.
template <typename Action>
std::string outcomeOf(Action&& action) {
  try {
    return action();
  } catch (const Exception& e) {
    return e.text;
  }
}

}  // namespace ostrel::test

// Checks that `statement` throws an ostrel::Exception whose text is exactly `text` (see
// expectThrowText).
//
//   EXPECT_THROW_TEXT(doc.getInt("name"), "Value at path is not a JSON number.");
#define EXPECT_THROW_TEXT(statement, text) ::ostrel::test::expectThrowText([&] { statement; }, text)

#endif  // OSTREL_TESTS_SUPPORT_EXCEPTIONS_H
