// Helpers shared by the JString tests: loading a document verbatim and checking a failure message.
#ifndef OSTREL_TESTS_JSTRING_TEST_SUPPORT_H
#define OSTREL_TESTS_JSTRING_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "Exception.h"
#include "JString.h"

namespace ostrel {

// A document holding exactly `text` (no compaction), cursor at the start.
inline void load(JString& doc, const std::string& text) { static_cast<MString&>(doc) = text; }

// Runs `action` and expects it to throw an Exception whose text is exactly `message`.
template <class Action>
void expectFailure(Action action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception; expected \"" << message << "\"";
  } catch (const Exception& e) {
    EXPECT_EQ(e.text, message);
  }
}

}  // namespace ostrel

#endif  // OSTREL_TESTS_JSTRING_TEST_SUPPORT_H
