// Documents for the JString tests, held exactly as written.
#ifndef OSTREL_TESTS_SUPPORT_JSTRING_LOAD_H
#define OSTREL_TESTS_SUPPORT_JSTRING_LOAD_H

#include <string>

#include "JString.h"

namespace ostrel::test {

// Makes `doc` hold exactly `text` (no compaction, unlike assignment), cursor at the start.
inline void load(JString& doc, const std::string& text) { static_cast<MString&>(doc) = text; }

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_SUPPORT_JSTRING_LOAD_H
