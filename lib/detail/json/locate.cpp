// Locating a path in JSON text, one step at a time: a member of an object, an element of an array
// by position, or the first element that a selector matches.
#include "detail/json/locate.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Exception.h"
#include "detail/json/scan.h"

namespace ostrel::detail::json {

namespace {

using Path = JString::Path;
using Step = JString::Path::Step;
using Kind = JString::Path::Kind;

// Past the value at `p`; throws the scanner's failure (not met in a checked text).
const char* pastValue(const char* p, const char* end) {
  Failure failure;
  const char* next = skipValue(p, end, failure);
  if (next == nullptr) throw Exception(failure.message);
  return next;
}

// With `p` on an object, moves it to the value of the member `name`.
Outcome member(const char*& p, const char* end, std::string_view name, Location& location) {
  location.hadMembers = false;
  if (p >= end || *p != '{') return Outcome::OTHER;
  const char* opener = p;
  location.opener = opener;
  // Every search runs on checked text (a read checks the document first).
  MemberSearch search = kernels().findCheckedMember(p, end, name.data(), name.size());
  location.hadMembers = search.lastStart != nullptr;
  if (search.failure.message != nullptr) throw Exception(search.failure.message);
  if (search.found) {
    location.start = search.lastStart;
    p = pastWhitespace(search.at, end);
    return Outcome::FOUND;
  }
  p = search.at;
  if (p >= end || *p != '}') return Outcome::OTHER;
  // The layout of the last member is read back from the text here, once.
  if (location.hadMembers) {
    location.lastEnd = whitespaceBefore(p, opener + 1);
    location.lastRun = whitespaceBefore(search.lastStart, opener + 1);
    location.lastStart = search.lastStart;
  } else {
    location.lastEnd = nullptr;
  }
  return Outcome::MEMBER;
}

// The last element of an array, which ends at `valueEnd` and is followed by `q`: notes it for an
// append and answers whether the index left (`remaining`) names the place after it.
Outcome pastLastElement(const char* q, const char* end, const char* start, const char* valueEnd,
                        const char* run, unsigned long long remaining, bool toEnd,
                        Location& location) {
  if (q >= end || *q != ']') throw Exception("expecting comma to seperate array elements.");
  location.lastEnd = valueEnd;
  location.lastRun = run;
  location.lastStart = start;
  return toEnd || remaining == 1 ? Outcome::ELEMENT : Outcome::PAST_END;
}

// With `p` on an array, moves it to the element at `index`, or, with `toEnd`, to the closing
// bracket as for an index equal to the element count.
Outcome element(const char*& p, const char* end, unsigned long long index, bool toEnd,
                Location& location) {
  if (p >= end || *p != '[') return Outcome::NOT_ARRAY;
  location.opener = p;
  const char* run = p + 1;  // where the whitespace before the element begins
  const char* q = pastWhitespace(run, end);
  if (q < end && *q == ']') {
    p = q;
    location.lastEnd = nullptr;
    return index == 0 || toEnd ? Outcome::ELEMENT : Outcome::PAST_END;
  }
  for (; toEnd || index > 0; --index) {
    const char* start = q;
    const char* valueEnd = pastValue(q, end);
    q = pastWhitespace(valueEnd, end);
    if (q >= end || *q != ',') {
      p = q;
      return pastLastElement(q, end, start, valueEnd, run, index, toEnd, location);
    }
    run = q + 1;
    q = pastWhitespace(run, end);
  }
  p = location.start = q;
  return Outcome::FOUND;
}

// Whether the value at `p` has the text `wanted`: a string compared with its escapes decoded,
// any other value byte for byte as written.
bool hasValue(const char* p, const char* end, std::string_view wanted) {
  const char* after = pastValue(p, end);
  if (*p == '"')
    return sameName(p + 1, static_cast<size_t>(after - p - 2), wanted.data(), wanted.size());
  return static_cast<size_t>(after - p) == wanted.size() &&
         memcmp(p, wanted.data(), wanted.size()) == 0;
}

// With `p` on an array, moves it to the first element whose key (a path searched in the element)
// names a value with the step's text; past the array when none does.
Outcome select(const char*& p, const char* end, const Path& path, const Step& step,
               Location& location) {
  if (p >= end || *p != '[') return Outcome::NOT_ARRAY;
  const Path key(Path::Borrowed{}, path.key(step));
  std::string_view wanted = path.name(step);
  const char* opener = p;
  for (const char* q = p + 1;;) {
    q = pastWhitespace(q, end);
    if (q >= end || *q == ']') {
      p = q < end ? q + 1 : q;
      return Outcome::OTHER;
    }
    Location inner = locate(q, end, key);
    if (inner.outcome == Outcome::FOUND && hasValue(inner.at, end, wanted)) {
      location.opener = opener;
      p = location.start = q;
      return Outcome::FOUND;
    }
    q = pastWhitespace(pastValue(q, end), end);
    if (q < end && *q == ',') ++q;
  }
}

Outcome stepInto(const char*& p, const char* end, const Path& path, const Step& step,
                 Location& location) {
  switch (step.kind) {
    case Kind::MEMBER:
      if (step.skipAtArray && p < end && *p == '[') return Outcome::FOUND;
      return member(p, end, path.name(step), location);
    case Kind::INDEX:
      return element(p, end, step.negative ? 0 : step.index, false, location);
    case Kind::SELECT:
      return select(p, end, path, step, location);
    case Kind::TOKEN:
      break;
  }
  if (p >= end || *p != '[') return member(p, end, path.name(step), location);
  if (!step.isIndex && !step.isEnd) return Outcome::OTHER;
  return element(p, end, step.index, step.isEnd, location);
}

}  // namespace

const char* whitespaceBefore(const char* p, const char* floor) {
  while (p > floor && isSpace(p[-1])) --p;
  return p;
}

bool stepsKey(const Path& path, size_t count, std::string& key) {
  key.clear();
  for (size_t i = 0; i < count; ++i) {
    const Step& step = path[i];
    if (step.kind == Kind::SELECT) return false;
    std::string_view name = path.name(step);
    unsigned long long fields[] = {static_cast<unsigned long long>(step.kind),
                                   (step.skipAtArray ? 1u : 0u) | (step.negative ? 2u : 0u) |
                                       (step.isIndex ? 4u : 0u) | (step.isEnd ? 8u : 0u),
                                   step.index, name.size()};
    key.append(reinterpret_cast<const char*>(fields), sizeof fields);
    key.append(name);
  }
  return true;
}

void NameTable::clear() {
  slots_.clear();
  count_ = 0;
}

uint32_t NameTable::hashOf(std::string_view name) {
  return static_cast<uint32_t>(std::hash<std::string_view>()(name));
}

bool NameTable::contains(const char* data, std::string_view name) const {
  if (slots_.empty()) return false;
  uint32_t hash = hashOf(name);
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.length == kEmpty) return false;
    if (slot.hash == hash && slot.length == name.size() &&
        memcmp(data + slot.at, name.data(), name.size()) == 0) {
      return true;
    }
  }
}

void NameTable::place(const Slot& slot) {
  size_t mask = slots_.size() - 1;
  size_t i = slot.hash & mask;
  while (slots_[i].length != kEmpty) i = (i + 1) & mask;
  slots_[i] = slot;
}

void NameTable::add(const char* data, size_t at, size_t length) {
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, 2 * old.size()), Slot());
    for (const Slot& slot : old) {
      if (slot.length != kEmpty) place(slot);
    }
  }
  Slot slot;
  slot.hash = hashOf(std::string_view(data + at, length));
  slot.at = static_cast<uint32_t>(at);
  slot.length = static_cast<uint32_t>(length);
  place(slot);
  ++count_;
}

bool memberNames(const char* data, const char* opener, const char* end, NameTable& names) {
  const char* p = pastWhitespace(opener + 1, end);
  while (p < end && *p == '"') {
    const char* close = kernels().stringEnd(p + 1, end);
    if (close >= end || memchr(p + 1, '\\', static_cast<size_t>(close - (p + 1))) != nullptr) {
      return false;
    }
    names.add(data, static_cast<size_t>(p + 1 - data), static_cast<size_t>(close - (p + 1)));
    p = pastWhitespace(close + 1, end);
    if (p >= end || *p != ':') return false;
    p = pastWhitespace(pastValue(pastWhitespace(p + 1, end), end), end);
    if (p < end && *p == ',') p = pastWhitespace(p + 1, end);
  }
  return true;
}

Location locate(const char* p, const char* end, const Path& path) {
  Location location;
  for (size_t i = 0; i < path.size(); ++i) {
    p = pastWhitespace(p, end);
    Outcome outcome = stepInto(p, end, path, path[i], location);
    if (outcome != Outcome::FOUND) {
      location.outcome = outcome;
      location.missed = i;
      location.at = p;
      return location;
    }
  }
  location.at = pastWhitespace(p, end);
  location.outcome = location.at < end ? Outcome::FOUND : Outcome::OTHER;
  return location;
}

}  // namespace ostrel::detail::json
