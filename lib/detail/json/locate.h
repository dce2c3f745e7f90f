// Locating a path in JSON text: where the value that a parsed path names begins, or, when it
// names nothing, the place where a new member or element would go. Works on text that has been
// checked to be well-formed; changes nothing.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_LOCATE_H
#define OSTREL_DETAIL_JSON_LOCATE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "JString.h"

namespace ostrel::detail::json {

// How a search ended.
enum class Outcome {
  FOUND,      // `at` is the first byte of the value named
  MEMBER,     // a name is not among an object's members: `at` is the object's closing brace
  ELEMENT,    // an index equals the element count: `at` is the array's closing bracket
  NOT_ARRAY,  // an index or selector met a value that is not an array (at `at`)
  PAST_END,   // an index lies past the element after the last
  OTHER,      // anything else that names nothing
};

// Where a search ended, and what a write there needs to know.
struct Location {
  Outcome outcome = Outcome::OTHER;
  const char* at = nullptr;      // where the cursor stands (see JString::locate())
  const char* opener = nullptr;  // the brace or bracket of the container searched last
  const char* start = nullptr;   // FOUND: the member's opening quote or the element's first byte
  // MEMBER and ELEMENT: the container's last entry, after which a new one goes.
  const char* lastEnd = nullptr;    // end of its value; null when the container is empty
  const char* lastRun = nullptr;    // start of the whitespace before it
  const char* lastStart = nullptr;  // its first byte
  bool hadMembers = false;          // the object searched last has members
  size_t missed = 0;                // MEMBER, ELEMENT: the step that named nothing
};

// Searches `path` from the value at `p` (whitespace before it allowed) in [p, end).
Location locate(const char* p, const char* end, const JString::Path& path);

// The start of the whitespace that ends just before `p`, going back no further than `floor`.
const char* whitespaceBefore(const char* p, const char* floor);

// The first `count` steps of `path` as one byte string that equals another path's exactly when
// their steps are the same; false when one of them is a selector. Where such steps lead depends
// only on the text before the container they reach, so an edit inside that container leaves it
// where it was (a selector compares values, which such an edit may change).
bool stepsKey(const JString::Path& path, size_t count, std::string& key);

// Adds the names of the members of the object whose opener is at `opener` to `names`, as
// written between their quotes; false, with `names` partly filled, when one holds an escape (so
// its written form is not the name that a path compares).
bool memberNames(const char* opener, const char* end, std::unordered_set<std::string>& names);

}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_LOCATE_H
