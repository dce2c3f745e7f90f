// The header line scans: the end of a field name, the end of a value line, and whole runs of
// header fields read from the masks of up to 16 blocks. Written once over the primitives of a
// level (detail/simd/primitives.h); included by the level translation units.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_TEXT_HEADER_LINES_H
#define OSTREL_DETAIL_TEXT_HEADER_LINES_H

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "detail/json/bits.h"
#include "detail/simd/primitives.h"
#include "detail/text/byte_class.h"
#include "detail/text/lines.h"

namespace ostrel::detail::text {
namespace {

using json::lowBits;
using simd::loadBlock;

// The first byte at or after `p` whose bit `Stops::of` sets, or `end`. The zero bytes after the
// last, short block stop both scans, so the answer is clamped.
template <class P, class Stops>
const char* firstStop(const char* p, const char* end) {
  for (; p < end; p += 64) {
    uint64_t stops = Stops::template of<P>(loadBlock<P>(p, end));
    if (stops != 0) {
      const char* at = p + __builtin_ctzll(stops);
      return at < end ? at : end;
    }
  }
  return end;
}

struct NameStops {
  template <class P>
  static uint64_t of(const typename P::Block& bytes) {
    return P::below(bytes, 0x21) | ~P::below(bytes, 0x7F) | P::equal(bytes, ':');
  }
};

struct ValueStops {
  template <class P>
  static uint64_t of(const typename P::Block& bytes) {
    return P::below(bytes, 0x20) & ~P::equal(bytes, '\t');
  }
};

template <class P>
const char* nameEnd(const char* p, const char* end) {
  return firstStop<P, NameStops>(p, end);
}

template <class P>
const char* valueStop(const char* p, const char* end) {
  return firstStop<P, ValueStops>(p, end);
}

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The masks of the blocks that hold a run of header lines: line feeds, bytes a name cannot hold,
// and bytes that end or break a value line.
struct LineMasks {
  uint64_t lineFeed;
  uint64_t nonName;
  uint64_t stop;
  uint64_t nonTokenName;  // and the visible bytes no token holds: set only when looked for
};

// 0x80 in the entry of each byte below 0x80 that no RFC 9110 token holds: the table the levels
// with a 128-byte lookup use to find the names that are not tokens along with the line masks.
struct NonTokenBytes {
  alignas(64) uint8_t entries[128] = {};
  constexpr NonTokenBytes() {
    for (int c = 0; c < 128; ++c) {
      if (!isByteOf(static_cast<char>(c), kHttpToken)) entries[c] = 0x80;
    }
  }
};
inline constexpr NonTokenBytes kNonTokenBytes;

// True for a level that looks bytes up in a table of 128 entries (P::lookup128).
template <class P>
concept HasLookup128 = requires(const typename P::Block& bytes) {
  { P::lookup128(bytes, kNonTokenBytes.entries) } -> std::same_as<uint64_t>;
};

// The first bit of `mask` at or after `at` (relative to the blocks' start); the caller knows that
// one is there.
template <uint64_t LineMasks::*Mask>
inline size_t firstBit(const LineMasks* masks, size_t at) {
  size_t block = at >> 6;
  uint64_t bits = (masks[block].*Mask) >> (at & 63);
  if (bits != 0) return at + static_cast<size_t>(__builtin_ctzll(bits));
  for (++block;; ++block) {
    if (masks[block].*Mask)
      return (block << 6) + static_cast<size_t>(__builtin_ctzll(masks[block].*Mask));
  }
}

// Up to 16 blocks are classified first; then every line is read from their masks, so a line
// does not wait for the one before it. A line's line feed ends its name and value searches.
// With kTokens on a level with a 128-byte lookup, `tokenNames` also tells whether every name read
// is a token: a name ends at its first byte outside the tokens, which is its colon unless it is
// not one; otherwise `tokenNames` is false and the caller checks the names.
template <class P, bool kTokens>
size_t scanFieldsOf(const char* p, const char* end, FieldSpan* spans, size_t capacity,
                    bool& tokenNames) {
  constexpr bool kLookTokens = kTokens && HasLookup128<P>;
  constexpr size_t kBlocks = 16;
  LineMasks masks[kBlocks];
  size_t size = static_cast<size_t>(end - p);
  if (size > kBlocks * 64) size = kBlocks * 64;
  size_t blocks = (size + 63) / 64;
  for (size_t block = 0; block < blocks; ++block) {
    size_t at = block << 6;
    typename P::Block bytes = loadBlock<P>(p + at, p + size);
    LineMasks& mask = masks[block];
    mask.lineFeed = P::equal(bytes, '\n') & lowBits(size - at);
    mask.nonName = NameStops::of<P>(bytes);
    mask.stop = ValueStops::of<P>(bytes);
    if constexpr (kLookTokens) {
      mask.nonTokenName = mask.nonName | P::lookup128(bytes, kNonTokenBytes.entries);
    }
  }
  bool tokens = kLookTokens;
  size_t count = 0;
  auto finish = [&] {
    tokenNames = tokens;
    return count;
  };
  size_t line = 0;  // offsets from p
  for (size_t block = 0; block < blocks && count < capacity; ++block) {
    for (uint64_t feeds = masks[block].lineFeed; feeds != 0; feeds &= feeds - 1) {
      size_t lineFeed = (block << 6) + static_cast<size_t>(__builtin_ctzll(feeds));
      if (lineFeed < line) continue;  // inside a line already read
      size_t colon;
      bool tokenName = true;
      if constexpr (kLookTokens) {
        colon = firstBit<&LineMasks::nonTokenName>(masks, line);
        if (colon == line || p[colon] != ':') {
          colon = firstBit<&LineMasks::nonName>(masks, line);
          tokenName = false;
        }
      } else {
        colon = firstBit<&LineMasks::nonName>(masks, line);
      }
      if (colon == line || p[colon] != ':') return finish();
      size_t value = colon + 1;
      while (isBlank(p[value])) ++value;
      size_t stop = firstBit<&LineMasks::stop>(masks, value);
      if (stop != lineFeed && !(stop + 1 == lineFeed && p[stop] == '\r')) {
        return finish();
      }
      const char* next = p + lineFeed + 1;
      if (next < end && isBlank(*next)) {
        return finish();  // a continuation line follows
      }
      spans[count] = {p + line, p + colon, p + value, p + stop, next};
      tokens &= tokenName;
      line = lineFeed + 1;
      if (++count == capacity) return finish();
    }
  }
  return finish();
}

template <class P>
size_t scanFields(const char* p, const char* end, FieldSpan* spans, size_t capacity) {
  bool tokenNames;
  return scanFieldsOf<P, false>(p, end, spans, capacity, tokenNames);
}

template <class P>
size_t scanTokenFields(const char* p, const char* end, FieldSpan* spans, size_t capacity,
                       bool& tokenNames) {
  return scanFieldsOf<P, true>(p, end, spans, capacity, tokenNames);
}

}  // namespace
}  // namespace ostrel::detail::text

#endif  // OSTREL_DETAIL_TEXT_HEADER_LINES_H
