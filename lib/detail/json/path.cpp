// Parsing of paths: the dotted syntax and JSON Pointer (RFC 6901), both into the steps of a
// JString::Path. A path is parsed whole before any search, so its faults never depend on the
// document it is applied to.
#include <cstring>

#include "Exception.h"
#include "JString.h"

namespace ostrel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Adds the digit to `value`; false when the result passes 2^64 - 1.
bool addDigit(unsigned long long& value, char digit) {
  constexpr unsigned long long kLargest = ~0ULL;
  unsigned long long d = static_cast<unsigned long long>(digit - '0');
  if (value > (kLargest - d) / 10) return false;
  value = value * 10 + d;
  return true;
}

// Past the text from `at` up to the first of `stops` that no backslash escapes, or `n`.
size_t escapedRunEnd(const char* text, size_t at, size_t n, const char* stops) {
  for (; at < n; ++at) {
    if (text[at] == '\\') {
      if (at + 1 == n) throw Exception("Path ends in a backslash.");
      ++at;
    } else if (strchr(stops, text[at]) != nullptr) {
      break;
    }
  }
  return at;
}

}  // namespace

JString::Path::Path(Text dotted) {
  own(dotted.getCursor(), dotted.getLength());
  parseDotted();
}

JString::Path::Path(Borrowed, ZString dotted) {
  source_ = dotted.getCursor();
  sourceLength_ = dotted.getLength();
  if (source_ == nullptr) source_ = "";
  parseDotted();
}

JString::Path JString::Path::pointer(Text pointer) {
  Path path;
  path.own(pointer.getCursor(), pointer.getLength());
  path.parsePointer();
  return path;
}

JString::Path::Path(const Path& other)
    : source_(other.source_),
      sourceLength_(other.sourceLength_),
      owned_(other.owned_),
      decoded_(other.decoded_),
      more_(other.more_),
      count_(other.count_) {
  std::copy(other.inline_, other.inline_ + kInline, inline_);
  if (other.source_ == other.owned_.data()) source_ = owned_.data();
}

JString::Path::Path(Path&& other) noexcept { *this = std::move(other); }

JString::Path& JString::Path::operator=(const Path& other) {
  if (this != &other) *this = Path(other);
  return *this;
}

JString::Path& JString::Path::operator=(Path&& other) noexcept {
  if (this == &other) return *this;
  bool owned = !other.owned_.empty() && other.source_ == other.owned_.data();
  sourceLength_ = other.sourceLength_;
  owned_ = std::move(other.owned_);
  decoded_ = std::move(other.decoded_);
  more_ = std::move(other.more_);
  count_ = other.count_;
  std::copy(other.inline_, other.inline_ + kInline, inline_);
  source_ = owned ? owned_.data() : sourceLength_ == 0 ? "" : other.source_;
  other.source_ = "";
  other.sourceLength_ = 0;
  other.count_ = 0;
  return *this;
}

JString::Path::~Path() = default;

void JString::Path::own(const char* text, size_t length) {
  owned_.assign(text == nullptr ? "" : text, text == nullptr ? 0 : length);
  source_ = owned_.data();
  sourceLength_ = owned_.size();
}

void JString::Path::add(const Step& step) {
  if (count_ < kInline) {
    inline_[count_] = step;
  } else {
    more_.push_back(step);
  }
  ++count_;
}

// label ( '[' index-or-selector ']' )* ( '.' label ... )*
void JString::Path::parseDotted() {
  size_t at = 0;
  for (;;) {
    at = parseLabel(at);
    while (at < sourceLength_ && source_[at] == '[') at = parseBracket(at);
    if (at == sourceLength_) return;
    if (source_[at] != '.') throw Exception("expecting '.' in path.");
    ++at;
  }
}

// Adds the label that begins at `at` (up to an unescaped '.' or '['); returns its end.
size_t JString::Path::parseLabel(size_t at) {
  size_t end = escapedRunEnd(source_, at, sourceLength_, ".[");
  Step step;
  step.kind = Kind::MEMBER;
  step.skipAtArray = end == at && end < sourceLength_ && source_[end] == '[';
  addName(step, at, end, false);
  add(step);
  return end;
}

// Adds the index or selector whose '[' is at `at`; returns the position past its ']'.
size_t JString::Path::parseBracket(size_t at) {
  ++at;
  Step step;
  if (at < sourceLength_ && (source_[at] == '-' || isDigit(source_[at]))) {
    step.kind = Kind::INDEX;
    step.negative = source_[at] == '-';
    if (step.negative) ++at;
    size_t digits = at;
    for (; at < sourceLength_ && isDigit(source_[at]); ++at) {
      if (!addDigit(step.index, source_[at])) {
        throw Exception("Array index in path does not fit in 64 bits.");
      }
    }
    if (at == digits || at >= sourceLength_ || source_[at] != ']') {
      throw Exception("expecting ] after index value in array selector.");
    }
    add(step);
    return at + 1;
  }
  step.kind = Kind::SELECT;
  size_t keyEnd = escapedRunEnd(source_, at, sourceLength_, "=");
  if (keyEnd >= sourceLength_) throw Exception("expecting '=' in array selector.");
  step.keyAt = at;
  step.keyLength = keyEnd - at;
  Path keyCheck(Borrowed{}, ZString(source_ + at, keyEnd - at));  // its faults are the path's
  size_t valueAt = keyEnd + 1;
  size_t valueEnd = escapedRunEnd(source_, valueAt, sourceLength_, "]");
  if (valueEnd >= sourceLength_) throw Exception("expecting ']' after array selector value.");
  addName(step, valueAt, valueEnd, false);
  add(step);
  return valueEnd + 1;
}

// Sets the step's name to the text [from, to), decoded: in the dotted syntax a backslash keeps
// the byte after it; in a pointer ~0 stands for '~' and ~1 for '/'.
size_t JString::Path::addName(Step& step, size_t from, size_t to, bool pointer) {
  const char mark = pointer ? '~' : '\\';
  const void* escape = memchr(source_ + from, mark, to - from);
  if (escape == nullptr) {
    step.nameAt = from;
    step.nameLength = to - from;
    return to;
  }
  step.decoded = true;
  step.nameAt = decoded_.size();
  for (size_t at = from; at < to; ++at) {
    char c = source_[at];
    if (c == mark) {
      bool valid = at + 1 < to && (!pointer || source_[at + 1] == '0' || source_[at + 1] == '1');
      if (!valid) throw Exception("Invalid '~' escape in JSON Pointer.");
      c = source_[++at];
      if (pointer) c = c == '0' ? '~' : '/';
    }
    decoded_ += c;
  }
  step.nameLength = decoded_.size() - step.nameAt;
  return to;
}

// "" or ( '/' token )*: each token a member name, or an index or "-" when it meets an array.
void JString::Path::parsePointer() {
  if (sourceLength_ == 0) return;
  if (source_[0] != '/') throw Exception("JSON Pointer must be empty or begin with '/'.");
  size_t at = 1;
  for (;;) {
    const void* slash = memchr(source_ + at, '/', sourceLength_ - at);
    size_t end = slash == nullptr ? sourceLength_
                                  : static_cast<size_t>(static_cast<const char*>(slash) - source_);
    Step step;
    step.kind = Kind::TOKEN;
    step.isEnd = end - at == 1 && source_[at] == '-';
    // An index is "0" or digits without a leading zero, below 2^64.
    bool digits = end > at && (source_[at] != '0' || end - at == 1);
    for (size_t i = at; digits && i < end; ++i) {
      digits = isDigit(source_[i]) && addDigit(step.index, source_[i]);
    }
    step.isIndex = digits;
    addName(step, at, end, true);
    add(step);
    if (slash == nullptr) return;
    at = end + 1;
  }
}

}  // namespace ostrel
