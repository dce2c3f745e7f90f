// The scanning kernels of JSON text: string and container ends, whitespace runs, compaction,
// the layout of pretty(), the member walk of a path search, and stepping over one value.
//
// Each kernel exists once per instruction level (plain, SSE2, AVX2, AVX-512): a level supplies
// only the primitives that classify 64-byte blocks (detail/simd/primitives.h), and every kernel
// is written once over them, one file per concern (detail/simd/kernels.h lists them). kernels()
// gives the forms of the level that simd::activeLevel() chose. Every level gives the same result
// on every input.
//
// The kernels read JSON as the library's scanner reads it: a string runs from its opening quote
// to the first quote that no backslash escapes; a container runs from its opener to the closer
// of the same kind that brings the count of its kind back to zero, brackets inside strings not
// counted; whitespace is blank, tab, LF and CR. They never read before `p` or at or past `end`.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_SCAN_H
#define OSTREL_DETAIL_JSON_SCAN_H

#include <cstddef>
#include <cstdint>

#include "detail/simd/cpu.h"
#include "detail/text/byte_class.h"

namespace ostrel::detail::json {

// A step that failed: the message of the Exception to throw and where the cursor is left.
struct Failure {
  const char* message = nullptr;
  const char* at = nullptr;
};

// What counting the bytes that compaction keeps found: their number, and whether the text ended
// inside a string.
struct Compacted {
  size_t kept = 0;
  bool unterminated = false;
};

// Where a scan stands between two blocks: inside a string (all ones) or not, and whether the next
// byte is escaped (1) by a backslash before it.
struct StringState {
  uint64_t inside = 0;
  uint64_t carry = 0;
};

// How the search for a member by its name ended, step for step as a path search reads an object:
// members are read in order, each a string name, a colon and a value, with an optional comma
// after it; whitespace is allowed around each token; the list ends at the first byte that does
// not begin a name.
struct MemberSearch {
  bool found = false;
  // Found: just past the colon of the member. Not found: the byte that ended the member list.
  // Failed: where the failed step stopped.
  const char* at = nullptr;
  const char* lastStart = nullptr;  // the opening quote of the last member read; null for none
  Failure failure;                  // a message when a step failed on the way
};

// The largest text an MString holds.
constexpr size_t kLargestText = 2147483391;

// Where a rendering is written: a block that grows on request.
class RenderTarget {
 public:
  char* block = nullptr;
  size_t capacity = 0;
  // The largest rendering wanted: one that would pass it is measured before it is written.
  size_t limit = SIZE_MAX;
  // Makes the block hold at least `wanted` bytes, the first `used` of them kept.
  virtual void grow(size_t used, size_t wanted) = 0;

 protected:
  ~RenderTarget() = default;
};

// The kernels of one level.
struct Kernels {
  // The quote that closes the string whose contents begin at `p`, or `end` when none does.
  const char* (*stringEnd)(const char* p, const char* end);
  // Just past the closer of the container whose opener is at `p` (p < end), or null when the
  // text ends first; `inString` then tells whether it ended inside a string.
  const char* (*containerEnd)(const char* p, const char* end, bool& inString);
  // The first byte at or after `p` that is not whitespace, or `end`.
  const char* (*whitespaceEnd)(const char* p, const char* end);
  // The bytes of [p, end) that are not whitespace outside a string, counted.
  Compacted (*count)(const char* p, const char* end);
  // Writes the same bytes in order from `out` on, as long as they fit before `outEnd`, going on
  // from `state` and leaving it where it stopped; `out` moves past what was written. Returns how
  // far it read: `end`, or the block whose kept bytes did not fit. Nothing is written at or past
  // `outEnd`. `out` is apart from the text or at most `p` (compaction in place).
  const char* (*compact)(const char* p, const char* end, char*& out, const char* outEnd,
                         StringState& state);
  // Searches the object whose opener is at `opener` for the member `name` (compared with each
  // name as it reads once its escapes are decoded), member by member; it also reports malformed
  // text, and is what the search below falls back to.
  MemberSearch (*findMember)(const char* opener, const char* end, const char* name,
                             size_t nameLength);
  // The same search in an object known to be well-formed (the text has been checked), found
  // from the positions of its members in one pass over its blocks rather than member by member.
  MemberSearch (*findCheckedMember)(const char* opener, const char* end, const char* name,
                                    size_t nameLength);
  // The size of the rendering of [begin, end) for people (see JString::pretty); it may pass
  // what a text can hold.
  size_t (*renderedSize)(const char* begin, const char* end);
  // Writes that rendering into `target`'s block, which it asks to grow when needed, and returns
  // its size.
  size_t (*render)(const char* begin, const char* end, RenderTarget& target);
  // The first quote, backslash or byte below 0x20 at or after `p`, or `end`: where string content
  // that stands as it is ends (validation).
  const char* (*escapedEnd)(const char* p, const char* end);
};

// The kernels of `level` (detail/simd/kernels.cpp).
const Kernels& kernelsAt(simd::Level level);

// The kernels of the active level.
const Kernels& kernels();

inline bool isSpace(char c) { return isByteOf(c, kJsonSpace); }

// Past the whitespace at `p`: one blank (after a colon) is stepped over here, a longer run by the
// kernel.
inline const char* pastWhitespace(const char* p, const char* end) {
  if (p < end && isSpace(*p)) {
    ++p;
    if (p < end && isSpace(*p)) p = kernels().whitespaceEnd(p, end);
  }
  return p;
}

inline char* pastWhitespace(char* p, const char* end) {
  return const_cast<char*>(pastWhitespace(static_cast<const char*>(p), end));
}

// Past the value at `p`, chosen by its first byte after whitespace: a string, an object or array,
// a number (-? digits (. digits*)? ([eE] [+-]? digits*)?), or the literal true, false or null
// (compared as a prefix). Null with the failure when there is no such value.
const char* skipValue(const char* p, const char* end, Failure& failure);

// Whether the member name [raw, raw + rawLength), as written between its quotes, equals `name`
// once its escapes are decoded (RFC 8259 section 8.3). Nothing is allocated.
bool sameName(const char* raw, size_t rawLength, const char* name, size_t nameLength);

// Past the number at `p`, or null with the failure ("Invalid JSON number.").
const char* skipNumber(const char* p, const char* end, Failure& failure);

}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_SCAN_H
