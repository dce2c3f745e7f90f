#include "IMFMultipart.h"

#include <cstring>

#include "Exception.h"
#include "detail/imf/fields.h"
#include "detail/imf/find.h"
#include "detail/simd/cpu.h"

namespace ostrel {

namespace {

static_assert(IMFMultipart::kMaxDepth == 32, "the depth in the exception text");

// Header fields reserved per part: a form field has one or two, a mail part two to four.
constexpr size_t kFieldsPerPart = 4;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where one delimiter line stands: the part before it ends at `before` (its line end belongs to
// the delimiter), the part after it starts at `after` (past the line's own line end).
struct Delimiter {
  const char* before;
  const char* after;
  bool close;
};

// The end of a delimiter line whose boundary ends at `p`: past its line end, or `end` when the
// text ends on the line. Null when the bytes after the boundary make no delimiter line. `close`
// tells a close delimiter ("--" right after the boundary).
const char* delimiterLineEnd(const char* p, const char* end, bool& close) {
  close = end - p >= 2 && p[0] == '-' && p[1] == '-';
  if (close) p += 2;
  while (p < end && isBlank(*p)) ++p;  // transport padding
  if (p == end) return p;
  if (*p == '\n') return p + 1;
  if (*p == '\r' && p + 1 < end && p[1] == '\n') return p + 2;
  return nullptr;
}

// Finds the delimiter lines of one boundary in the text of one multipart: a vector search for LF
// "--" and the boundary, then a look at the rest of the line.
class DelimiterScan {
 public:
  DelimiterScan(const char* end, const ZString& boundary)
      : end(end), needle("\n--"), level(detail::simd::activeLevel()) {
    needle.append(boundary.getData(), detail::imf::wholeLength(boundary));
  }

  // The first delimiter line that starts at `from`, which is the start of a line, or after a line
  // end at or after `from`.
  bool next(const char* from, Delimiter& found) const {
    const char* line = needle.data() + 1;  // "--" and the boundary
    size_t lineLength = needle.size() - 1;
    bool close;
    if (static_cast<size_t>(end - from) >= lineLength && memcmp(from, line, lineLength) == 0) {
      if (const char* after = delimiterLineEnd(from + lineLength, end, close)) {
        found = {from, after, close};
        return true;
      }
    }
    for (const char* p = from; static_cast<size_t>(end - p) >= needle.size();) {
      const char* hit = detail::imf::findNeedle(p, end, needle.data(), needle.size(), level);
      if (hit == nullptr) return false;
      if (const char* after = delimiterLineEnd(hit + needle.size(), end, close)) {
        found = {hit > from && hit[-1] == '\r' ? hit - 1 : hit, after, close};
        return true;
      }
      p = hit + 1;
    }
    return false;
  }

 private:
  const char* end;
  std::string needle;
  detail::simd::Level level;
};

}  // namespace

IMFMultipart::IMFMultipart() = default;

IMFMultipart::IMFMultipart(const ZString& in, ZString boundary) : IMFBody(in) {
  const char* begin = in.getCursor();
  cut(begin, begin + in.getLength(), boundary);
}

IMFMultipart::IMFMultipart(const IMFMultipart& other)
    : IMFBody(other), top(other.top), parts(other.parts), headers(other.headers) {
  link();
}

IMFMultipart& IMFMultipart::operator=(const IMFMultipart& other) {
  if (this == &other) return *this;
  IMFBody::operator=(other);
  top = other.top;
  parts = other.parts;
  headers = other.headers;
  link();
  return *this;
}

IMFMultipart::~IMFMultipart() = default;

// Level by level: the body's parts first, then the parts of each multipart part in turn, each
// multipart's parts appended side by side at the end of the list. The list is its own queue, so
// no depth of nesting takes stack.
void IMFMultipart::cut(const char* begin, const char* end, ZString boundary) {
  top.text = begin;
  top.textLength = static_cast<size_t>(end - begin);
  top.content = begin;
  top.contentLength = top.textLength;
  top.multipart = true;
  top.boundary = boundary.getData();
  top.boundaryLength = detail::imf::wholeLength(boundary);
  cutLevel(top, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].multipart) cutLevel(parts[i], i);
  }
  link();
}

// Cuts the content of the multipart `container` into its parts, appended to the list. The
// container may be an element of the list, which appending moves: it is found again by index.
void IMFMultipart::cutLevel(IMFPart& container, size_t containerIndex) {
  const bool isTop = &container == &top;
  const char* begin = container.content;
  const char* end = begin + container.contentLength;
  const int depth = container.depth + 1;
  const size_t first = parts.size();
  DelimiterScan scan(end, ZString(container.boundary, container.boundaryLength));
  const char* preamble = begin;
  const char* preambleEnd = end;
  const char* epilogue = end;
  bool closed = false;
  Delimiter delimiter;
  if (scan.next(begin, delimiter)) {
    preambleEnd = delimiter.before;
    for (;;) {
      if (delimiter.close) {
        epilogue = delimiter.after;
        closed = true;
        break;
      }
      Delimiter next;
      bool found = scan.next(delimiter.after, next);
      IMFPart& part = parts.emplace_back();
      part.text = delimiter.after;
      part.textLength = static_cast<size_t>((found ? next.before : end) - delimiter.after);
      part.depth = depth;
      if (!found) break;
      delimiter = next;
    }
  }
  // The header blocks once the level is cut: the field list grows once for the whole level.
  headers.reserve(headers.size() + kFieldsPerPart * (parts.size() - first));
  for (size_t i = first; i < parts.size(); ++i) parsePart(parts[i]);
  IMFPart& owner = isTop ? top : parts[containerIndex];
  owner.preamble = preamble;
  owner.preambleLength = static_cast<size_t>(preambleEnd - preamble);
  owner.epilogue = epilogue;
  owner.epilogueLength = static_cast<size_t>(end - epilogue);
  owner.closed = closed;
  owner.firstPart = first;
  owner.partCount = parts.size() - first;
}

// Reads the header block of a part just cut, finds its content and whether it is a multipart.
void IMFMultipart::parsePart(IMFPart& part) {
  ZString in(part.text, part.textLength);
  part.firstHeader = headers.size();
  bool closedBlock = IMFHeader::parseBlock(in, headers);
  part.headerCount = headers.size() - part.firstHeader;
  part.content = closedBlock ? in.getCursor() : part.text + part.textLength;
  part.contentLength = closedBlock ? in.getLength() : 0;
  if (!closedBlock) return;  // no content to cut, whatever its type says
  ZString boundary;
  std::span<const IMFHeader> fields(headers.data() + part.firstHeader, part.headerCount);
  if (detail::imf::bodyKindOf(fields, boundary) != detail::imf::BodyKind::multipart) return;
  if (part.depth >= kMaxDepth) throw Exception("Multipart parts nested deeper than 32 levels.");
  part.multipart = true;
  part.boundary = boundary.getData();
  part.boundaryLength = detail::imf::wholeLength(boundary);
}

// Turns the index ranges of the parts into pointers, once the lists stopped growing.
void IMFMultipart::link() {
  top.parts = parts.data() + top.firstPart;
  for (IMFPart& part : parts) {
    part.headers = headers.data() + part.firstHeader;
    part.parts = parts.data() + part.firstPart;
  }
}

std::string IMFMultipart::toString() { return str(); }

int IMFMultipart::getCount() const { return static_cast<int>(top.partCount); }

ZString IMFMultipart::getSectionAt(int index) const {
  if (index < 0 || index >= getCount()) {
    throw Exception("Section index out of range on getSectionAt.");
  }
  return parts[static_cast<size_t>(index)].getText();
}

std::span<const IMFPart> IMFMultipart::getParts() const { return top.getParts(); }

const IMFPart& IMFMultipart::getPartAt(int index) const {
  if (index < 0 || index >= getCount()) throw Exception("Part index out of range on getPartAt.");
  return parts[static_cast<size_t>(index)];
}

}  // namespace ostrel
