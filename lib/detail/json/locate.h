// Locating a path in JSON text: where the value that a parsed path names begins, or, when it
// names nothing, the place where a new member or element would go. Works on text that has been
// checked to be well-formed; changes nothing.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_LOCATE_H
#define OSTREL_DETAIL_JSON_LOCATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The names of an object's members, kept as the places of their text in the document (names
// before the end of the object do not move when a member is added at its end): a table of open
// addressing, doubled when it is half full.
class NameTable {
 public:
  void clear();
  // Whether one of the names, read from `data`, is `name`.
  bool contains(const char* data, std::string_view name) const;
  // Adds the name [at, at + length) of `data`.
  void add(const char* data, size_t at, size_t length);

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t at = 0;
    uint32_t length = kEmpty;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static uint32_t hashOf(std::string_view name);
  void place(const Slot& slot);
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Adds the names of the members of the object whose opener is at `opener` to `names` (places
// counted from `data`), as written between their quotes; false, with `names` partly filled,
// when one holds an escape (so its written form is not the name that a path compares).
bool memberNames(const char* data, const char* opener, const char* end, NameTable& names);

}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_LOCATE_H
