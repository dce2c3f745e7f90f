// Editing JSON text at a located place.
#include "detail/json/edit.h"

#include <algorithm>

#include "Exception.h"
#include "detail/json/scan.h"

namespace ostrel::detail::json {

namespace {

using Kind = JString::Path::Kind;

std::string quotedName(std::string_view name) {
  std::string text;
  text += '"';
  text += JString::jsonEscape(JString::Text(name));
  text += '"';
  return text;
}

}  // namespace

// Turns the stored offsets into pointers from `data`. lastEnd comes out non-null, so addMember and
// addElement take their branch for a container that has entries; the memo must describe one.
Location WriteMemo::end(const char* data) const {
  Location location;
  location.outcome = object ? Outcome::MEMBER : Outcome::ELEMENT;
  location.at = data + closer;
  location.opener = data + opener;
  location.lastEnd = data + lastEnd;
  location.lastRun = data + lastRun;
  location.lastStart = data + lastStart;
  location.hadMembers = object;
  return location;
}

// Appending 3 to "[1, 2]" inserts ", 3" at 5: with lastGap 1, lastRun becomes 6, lastStart 7, and
// lastEnd and closer 8. The opener lies before the edit and stays; generation, block, size and
// names are not updated here.
void WriteMemo::added(const Edit& edit, bool hadEntries, size_t lastGap) {
  // The entry went in as [',' whitespace] entry right after the last one (or the opener).
  lastRun = hadEntries ? edit.at + 1 : edit.at;
  lastStart = lastRun + (hadEntries ? lastGap : 0);
  lastEnd = edit.at + edit.inserted.size();
  closer += edit.inserted.size();
}

// Openers are gathered from the outside in and closers in the same order, hence the reversal:
// steps a and 0 around 1 give {"a":[1]}. With `from` at the path's end, `json` comes back
// unchanged.
std::string nestedValue(const JString::Path& path, size_t from, const std::string& json) {
  std::string opening;
  std::string closing;
  for (size_t i = from; i < path.size(); ++i) {
    const JString::Path::Step& step = path[i];
    // A negative index makes an array whatever its value, while a token such as "0" falls through
    // to an object member of that name.
    bool array = (step.kind == Kind::INDEX && (step.negative || step.index == 0)) ||
                 (step.kind == Kind::TOKEN && step.isEnd);
    if (step.kind == Kind::MEMBER && step.skipAtArray) continue;
    if (array) {
      opening += '[';
      closing += ']';
    } else if (step.kind == Kind::MEMBER || step.kind == Kind::TOKEN) {
      opening += '{';
      opening += quotedName(path.name(step));
      opening += ':';
      closing += '}';
    } else {
      throw Exception("Path names no object member to add.");
    }
  }
  std::reverse(closing.begin(), closing.end());
  return opening + json + closing;
}

// After {"a" : 1} the colon text is " : ", so adding b inserts ,"b" : 2 at offset 8. In an empty
// object the member goes right after the opener with a plain colon.
Edit addMember(const char* data, const char* end, const Location& location, std::string_view name,
               const std::string& json) {
  Edit edit;
  const char* at = location.opener + 1;
  std::string_view colon = ":";
  if (location.lastEnd != nullptr) {
    at = location.lastEnd;
    // The search starts past the name's opening quote, so a colon inside the name is not mistaken
    // for the separator.
    const char* nameEnd = kernels().stringEnd(location.lastStart + 1, end) + 1;
    const char* valueStart = pastWhitespace(pastWhitespace(nameEnd, end) + 1, end);
    colon = std::string_view(nameEnd, static_cast<size_t>(valueStart - nameEnd));
    edit.inserted += ',';
    edit.inserted.append(location.lastRun, location.lastStart);
  }
  edit.inserted += quotedName(name);
  edit.inserted += colon;
  edit.inserted += json;
  edit.at = static_cast<size_t>(at - data);
  return edit;
}

Edit addElement(const char* data, const Location& location, const std::string& json) {
  Edit edit;
  const char* at = location.opener + 1;
  if (location.lastEnd != nullptr) {
    at = location.lastEnd;
    edit.inserted += ',';
    edit.inserted.append(location.lastRun, location.lastStart);
  }
  edit.inserted += json;
  edit.at = static_cast<size_t>(at - data);
  return edit;
}

// In "[1, 2, 3]", erasing 2 removes ", 2" and erasing 1 removes "1, "; in "[ 1 ]" the whitespace
// on both sides goes too, leaving "[]".
Edit eraseEntry(const char* data, const char* end, const Location& location, const char* valueEnd) {
  const char* inside = location.opener + 1;
  const char* start = location.start;
  // The end of the previous entry's value: back over the whitespace and the comma before this one.
  const char* before = whitespaceBefore(start, inside);
  // The bound is tested first, so before[-1] never reads the opener.
  if (before > inside && before[-1] == ',') before = whitespaceBefore(before - 1, inside);
  const char* next = pastWhitespace(valueEnd, end);
  const char* from = before;  // after a previous sibling: its comma, the whitespace and the entry
  const char* to = valueEnd;
  if (before == inside) {
    if (next < end && *next == ',') {  // first of several: the entry, its comma and whitespace
      from = start;
      to = pastWhitespace(next + 1, end);
    } else {  // the only entry: the container is left empty
      to = next;
    }
  }
  Edit edit;
  edit.at = static_cast<size_t>(from - data);
  edit.removed = static_cast<size_t>(to - from);
  return edit;
}

}  // namespace ostrel::detail::json
