#include "IMFMultipart.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Exception.h"
#include "detail/imf/fields.h"
#include "detail/imf/find.h"
#include "detail/mail/block.h"
#include "detail/mail/content.h"
#include "detail/simd/cpu.h"

namespace ostrel {

namespace {

static_assert(IMFMultipart::kMaxDepth == 32, "the depth in the exception text");

// Header fields reserved per part: a form field has one or two, a mail part two to four.
constexpr size_t kFieldsPerPart = 4;

// The 32-bit counts and offsets of an entity record: no parse within the memory of a machine
// reaches four thousand million fields, parts or defects.
uint32_t narrow(size_t n) {
  if (n >= 0xFFFFFFFE) throw Exception("Not enough memory to parse the message.");
  return static_cast<uint32_t>(n);
}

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

IMFMultipart::IMFMultipart(const ZString& in, ZString boundary, IMFReadMode mode,
                           const char* origin, const IMFLimits& limits)
    : IMFMultipart(in, boundary, mode, origin, false, limits) {}

IMFMultipart::IMFMultipart(const ZString& in, ZString boundary, IMFReadMode mode,
                           const char* origin, bool digest, const IMFLimits& limits)
    : IMFBody(in), mode(mode), origin(origin ? origin : in.getCursor()), limits(limits) {
  const char* begin = in.getCursor();
  try {
    cut(begin, begin + in.getLength(), boundary, digest);
  } catch (const std::bad_alloc&) {
    throw Exception("Not enough memory to parse the message.");
  }
}

IMFMultipart::IMFMultipart(const IMFMultipart& other)
    : IMFBody(other),
      top(other.top),
      parts(other.parts),
      headers(other.headers),
      defects(other.defects),
      sides(other.sides),
      mode(other.mode),
      origin(other.origin) {
  link();
}

IMFMultipart& IMFMultipart::operator=(const IMFMultipart& other) {
  if (this == &other) return *this;
  IMFBody::operator=(other);
  top = other.top;
  parts = other.parts;
  headers = other.headers;
  defects = other.defects;
  sides = other.sides;
  mode = other.mode;
  origin = other.origin;
  link();
  return *this;
}

// Moved lists keep their blocks, but the parts of the first level name `top` as their parent,
// which is a member of this object.
IMFMultipart::IMFMultipart(IMFMultipart&& other) noexcept
    : IMFBody(std::move(other)),
      top(other.top),
      parts(std::move(other.parts)),
      headers(std::move(other.headers)),
      defects(std::move(other.defects)),
      sides(std::move(other.sides)),
      mode(other.mode),
      origin(other.origin) {
  link();
}

IMFMultipart& IMFMultipart::operator=(IMFMultipart&& other) noexcept {
  if (this == &other) return *this;
  IMFBody::operator=(std::move(other));
  top = other.top;
  parts = std::move(other.parts);
  headers = std::move(other.headers);
  defects = std::move(other.defects);
  sides = std::move(other.sides);
  mode = other.mode;
  origin = other.origin;
  link();
  return *this;
}

IMFMultipart::~IMFMultipart() = default;

// Level by level: the body's parts first, then the parts of each multipart part in turn, each
// multipart's parts appended side by side at the end of the list. The list is its own queue, so
// no depth of nesting takes stack.
void IMFMultipart::cut(const char* begin, const char* end, ZString boundary, bool digest) {
  shared.base = origin;
  top.textOffset = static_cast<uint64_t>(begin - origin);
  top.textLength = static_cast<uint64_t>(end - begin);
  top.multipart = true;
  top.modeBits = static_cast<uint8_t>(mode);
  top.parentIndex = IMFEntity::kNoParent;
  addSides(top, boundary.getData(), detail::imf::wholeLength(boundary));
  cutLevel(IMFEntity::kTopParent, digest);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].multipart) {
      cutLevel(i, parts[i].digest);
    } else if (parts[i].message) {
      addMessage(i);
    }
  }
  boundaries.clear();
  cutBoundaries = std::vector<ZString>();
  // The lists keep what the parse found and no more: their growth and the fields reserved per
  // part would otherwise double what a part costs.
  parts.shrink_to_fit();
  headers.shrink_to_fit();
  sides.shrink_to_fit();
  sortDefects();
  link();
}

// Cuts the content of the multipart entity `containerIndex` into its parts, appended to the
// list. Appending moves the list's entities, so the container is found again by index.
void IMFMultipart::cutLevel(size_t containerIndex, bool digest) {
  const IMFEntity& container = entityAt(containerIndex);
  const char* begin = origin + container.textOffset + container.headerLength;
  const char* end = origin + container.textOffset + container.textLength;
  const uint16_t depth = static_cast<uint16_t>(container.depth + 1);
  const size_t first = parts.size();
  const uint32_t sideIndex = container.sideIndex;
  DelimiterScan scan(end, cutBoundaries[sideIndex]);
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
      if (parts.size() >= limits.partCount) throw Exception("More multipart parts than the limit.");
      IMFEntity& part = parts.emplace_back();
      part.textOffset = static_cast<uint64_t>(delimiter.after - origin);
      part.textLength = static_cast<uint64_t>((found ? next.before : end) - delimiter.after);
      part.depth = depth;
      part.modeBits = static_cast<uint8_t>(mode);
      part.parentIndex =
          containerIndex == IMFEntity::kTopParent ? IMFEntity::kTopParent : narrow(containerIndex);
      part.inDigest = digest;
      if (!found) break;
      delimiter = next;
    }
  }
  if (!closed && mode == IMFReadMode::mail) {
    detail::mail::DefectSink sink{&defects, origin, &owners, containerIndex};
    sink.add(IMFDefect::Kind::missingCloseDelimiter, end);
  }
  // The header blocks once the level is cut: the field list grows once for the whole level.
  headers.reserve(headers.size() + kFieldsPerPart * (parts.size() - first));
  for (size_t i = first; i < parts.size(); ++i) parsePart(i);
  IMFEntity& owner = entityAt(containerIndex);
  sides[2 * size_t{sideIndex}] = static_cast<size_t>(preambleEnd - preamble);
  sides[2 * size_t{sideIndex} + 1] = static_cast<size_t>(end - epilogue);
  owner.closed = closed;
  owner.firstPart = narrow(first);
  owner.partCount = narrow(parts.size() - first);
}

// The message inside the message/rfc822 part `index`: one entity over its content, appended to
// the list and read as a part is.
void IMFMultipart::addMessage(size_t index) {
  const size_t child = parts.size();
  IMFEntity& inner = parts.emplace_back();
  const IMFEntity& outer = parts[index];
  inner.textOffset = outer.textOffset + outer.headerLength;
  inner.textLength = outer.textLength - outer.headerLength;
  inner.depth = static_cast<uint16_t>(outer.depth + 1);
  inner.modeBits = static_cast<uint8_t>(mode);
  inner.parentIndex = narrow(index);
  parts[index].firstPart = narrow(child);
  parts[index].partCount = 1;
  parsePart(child);
}

// Reads the header block of a part just cut, finds its content and what its type asks for.
void IMFMultipart::parsePart(size_t index) {
  IMFEntity& part = parts[index];
  const char* text = origin + part.textOffset;
  ZString in(text, part.textLength);
  const size_t firstHeader = headers.size();
  part.firstHeader = narrow(firstHeader);
  bool closedBlock;
  detail::mail::DefectSink sink{mode == IMFReadMode::mail ? &defects : nullptr, origin, &owners,
                                index};
  if (mode == IMFReadMode::mail) {
    closedBlock = detail::mail::readBlock(in, headers, sink, limits);
  } else {
    closedBlock = IMFHeader::parseBlock(in, headers, limits);
  }
  part.headerCount = narrow(headers.size() - firstHeader);
  part.headerLength =
      narrow(closedBlock ? static_cast<size_t>(in.getCursor() - text) : part.textLength);
  if (!closedBlock) return;  // no content to cut, whatever its type says
  std::span<const IMFHeader> fields(headers.data() + firstHeader, part.headerCount);
  detail::mail::ContentKind kind = detail::mail::contentKindOf(fields, part.inDigest, mode, sink);
  if (kind.plainText) part.plainText = true;
  if (!kind.multipart && !kind.message) return;
  // The record keeps 16 bits of depth, whatever the limit asks.
  const int depthLimit = std::min(limits.partDepth, 0xFFFF);
  if (part.depth >= depthLimit) {
    if (mode == IMFReadMode::strict && kind.multipart) {
      throw Exception("Multipart parts nested deeper than " + std::to_string(depthLimit) +
                      " levels.");
    }
    sink.add(IMFDefect::Kind::nestingTooDeep, text + part.headerLength);
    return;
  }
  if (kind.message) {
    part.message = mode == IMFReadMode::mail;
    return;
  }
  part.multipart = true;
  part.digest = kind.digest;
  if (kind.boundaryCopied) {
    const std::string& kept = boundaries.emplace_back(kind.boundaryText);
    addSides(part, kept.data(), kept.size());
  } else {
    addSides(part, kind.boundary.getData(), detail::imf::wholeLength(kind.boundary));
  }
}

// Gives the multipart `entity` its place in the side list, its boundary kept while cutting.
void IMFMultipart::addSides(IMFEntity& entity, const char* boundary, size_t boundaryLength) {
  entity.sideIndex = narrow(cutBoundaries.size());
  cutBoundaries.emplace_back(boundary, boundaryLength);
  sides.resize(sides.size() + 2);
}

// Puts each entity's defects side by side, in text order within each, and notes their ranges.
void IMFMultipart::sortDefects() {
  if (defects.empty()) return;
  std::vector<size_t> order(defects.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The first level's container (kTopParent) sorts last.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return owners[a] != owners[b] ? owners[a] < owners[b] : defects[a].offset < defects[b].offset;
  });
  std::vector<IMFDefect> sorted;
  sorted.reserve(defects.size());
  for (size_t i : order) {
    IMFEntity& entity = entityAt(owners[i]);
    if (entity.defectCount == 0) entity.firstDefect = narrow(sorted.size());
    ++entity.defectCount;
    sorted.push_back(defects[i]);
  }
  defects = std::move(sorted);
  owners.clear();
}

// Turns the index ranges of the entities into pointers, once the lists stopped growing.
void IMFMultipart::link() {
  shared.base = origin;
  shared.headers = headers.data();
  shared.parts = parts.data();
  shared.defects = defects.data();
  shared.top = &top;
  shared.sides = sides.data();
  top.shared = &shared;
  for (IMFEntity& part : parts) part.shared = &shared;
}

std::string IMFMultipart::toString() { return str(); }

int IMFMultipart::getCount() const { return static_cast<int>(top.partCount); }

ZString IMFMultipart::getSectionAt(int index) const {
  if (index < 0 || index >= getCount()) {
    throw Exception("Section index out of range on getSectionAt.");
  }
  return top.getParts()[static_cast<size_t>(index)].getText();
}

std::span<const IMFPart> IMFMultipart::getParts() const { return top.getParts(); }

const IMFPart& IMFMultipart::getPartAt(int index) const {
  if (index < 0 || index >= getCount()) throw Exception("Part index out of range on getPartAt.");
  return top.getParts()[static_cast<size_t>(index)];
}

}  // namespace ostrel
