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

// Where the last append to an array, or the last new member of an object, left that container,
// so that the next one to the same container starts there instead of walking it again. It holds
// while the document's text is unchanged since: the same generation, block and size.
struct WriteMemo {
  bool object = false;
  std::string key;  // the steps that lead to the container (see stepsKey)
  unsigned long long generation = 0;
  const char* block = nullptr;
  size_t size = 0;
  // Offsets of the container's brackets, and of its last entry: the start of the whitespace
  // before it, its first byte and the end of its value.
  size_t opener = 0;
  size_t closer = 0;
  size_t lastRun = 0;
  size_t lastStart = 0;
  size_t lastEnd = 0;
  // An object: whether `names` holds the name of every member (none of them written with an
  // escape), so that a name not among them is known to be new.
  bool namesKnown = false;
  // An object with a name written with escapes: its names are not read again for the same steps
  // (each write then walks the object, as without a memo).
  bool namesUnreadable = false;
  NameTable names;

  // The location of the container's end, as a search that names the place after its last entry
  // gives it.
  Location end(const char* data) const;
  // Moves the memo past `edit`, which added an entry after the last one (see addMember and
  // addElement), the entry before it having begun `lastGap` bytes after its whitespace.
  void added(const Edit& edit, bool hadEntries, size_t lastGap);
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
