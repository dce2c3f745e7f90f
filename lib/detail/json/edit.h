// Editing JSON text at a located place: the bytes to remove and to insert that replace a value,
// add a member or element with the layout of its siblings, or erase one. Each edit of a
// well-formed text with a well-formed value leaves it well-formed.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_EDIT_H
#define OSTREL_DETAIL_JSON_EDIT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "JString.h"
#include "detail/json/locate.h"

namespace ostrel::detail::json {

// Replace `removed` bytes at offset `at` with `inserted`.
struct Edit {
  size_t at = 0;
  size_t removed = 0;
  std::string inserted;
};

// `json` wrapped in the containers that the steps of `path` from `from` on create when they do
// not exist yet: a name becomes an object member, an index 0 (or "-" of a pointer) an array.
// Throws Exception "Path names no object member to add." for a step that cannot be created (a
// selector, an index past 0).
std::string nestedValue(const JString::Path& path, size_t from, const std::string& json);

// A member named `name` (escaped here) with the value `json`, after the last member of the
// object of a MEMBER location, with that member's whitespace before it and around its colon.
Edit addMember(const char* data, const char* end, const Location& location, std::string_view name,
               const std::string& json);

// `json` as a new element after the last one of the array of an ELEMENT location (or of any
// location whose last entry is noted), with that element's whitespace before it.
Edit addElement(const char* data, const Location& location, const std::string& json);

// Removes the member or element of a FOUND location whose value ends at `valueEnd`, with the
// comma that separates it from its neighbours.
Edit eraseEntry(const char* data, const char* end, const Location& location, const char* valueEnd);

}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_EDIT_H
