// The strings of a block of JSON text, worked out once per block and shared by every scan: the
// backslashes, the quotes that no backslash escapes, and the bytes inside strings. Also the end
// of a string, and the end of string content that stands as it is (validation). Written once over
// the primitives of a level (detail/simd/primitives.h); included by the level translation units.
//
// A quote that no backslash escapes toggles between inside and outside a string, so the parity of
// those quotes marks the bytes inside strings for a whole block at once, and the bytes a scan
// looks for are taken outside strings with one AND. A backslash outside a string is an ordinary
// byte to the scanner but would escape the byte after it in that calculation, so a block that has
// one is read byte by byte instead (StringWalk).
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_STRING_MASKS_H
#define OSTREL_DETAIL_JSON_STRING_MASKS_H

#include <cstddef>
#include <cstdint>

#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/simd/primitives.h"

namespace ostrel::detail::json {
namespace {

// The last, short block is read with zero bytes after it, which are none of the bytes the scans
// look for.
using simd::loadBlock;

// The strings of one block, from the state the block before left.
struct BlockStrings {
  uint64_t backslash;  // every backslash
  uint64_t quotes;     // the quotes that no backslash escapes
  uint64_t strings;    // bit i: byte i is inside a string (opening quote in, closing quote out)
  StringState next;    // the state after the block

  // A backslash outside a string: the masks do not describe the block, which is read byte by
  // byte (StringWalk) instead.
  bool broken() const { return (backslash & ~strings) != 0; }
};

// When escapes are worked out: only in blocks that have a backslash or begin escaped, so a block
// without one does not wait for the one before (the scans that run block after block); or in
// every block without a branch (the member walk, which classifies blocks ahead of its reads).
enum class Escapes { whenPresent, always };

template <class P, Escapes Work = Escapes::whenPresent>
inline BlockStrings stringsOf(const typename P::Block& bytes, const StringState& state) {
  BlockStrings masks;
  masks.backslash = P::equal(bytes, '\\');
  uint64_t carry = 0;
  uint64_t escaped = 0;
  if (Work == Escapes::always || (masks.backslash | state.carry) != 0) {
    carry = state.carry;
    escaped = escapedBytes(masks.backslash, carry);
  }
  // The quotes are compared without waiting for the escapes, which only remove some of them.
  const uint64_t quotes = P::equal(bytes, '"');
  masks.quotes = early(quotes) & ~escaped;
  masks.strings = P::prefixXor(masks.quotes) ^ state.inside;
  masks.next = {spreadTopBit(masks.strings), carry};
  return masks;
}

// The string state of a byte-at-a-time walk, the fallback of the block scans: step() takes the
// next byte and answers whether it belongs to a string (its quotes included), so the walk looks
// only at the bytes outside strings.
struct StringWalk {
  bool inString = false;
  bool escaped = false;  // the last byte was a backslash inside a string

  StringWalk() = default;
  explicit StringWalk(const StringState& state)
      : inString(state.inside != 0), escaped(state.carry != 0) {}
  void store(StringState& state) const {
    state.inside = inString ? ~uint64_t{0} : 0;
    state.carry = escaped ? 1 : 0;
  }

  bool step(char c) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      return true;
    }
    inString = c == '"';
    return inString;
  }
};

// The quote that closes the string whose contents begin at `p`, or `end`.
template <class P>
const char* stringEnd(const char* p, const char* end) {
  StringState state{~uint64_t{0}, 0};  // inside the string, nothing escaped yet
  for (const char* block = p; block < end; block += 64) {
    BlockStrings masks = stringsOf<P>(loadBlock<P>(block, end), state);
    if (masks.quotes != 0) return block + __builtin_ctzll(masks.quotes);
    state = masks.next;
  }
  return end;
}

// The first quote, backslash or byte below 0x20 at or after `p`, or `end`: what ends a run of
// string content that stands as it is.
template <class P>
const char* escapedEnd(const char* p, const char* end) {
  for (; p < end; p += 64) {
    typename P::Block bytes = loadBlock<P>(p, end);
    uint64_t hits = P::equal(bytes, '"') | P::equal(bytes, '\\') | P::below(bytes, 0x20);
    if (end - p < 64) hits &= lowBits(static_cast<size_t>(end - p));
    if (hits != 0) return p + __builtin_ctzll(hits);
  }
  return end;
}

}  // namespace
}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_STRING_MASKS_H
