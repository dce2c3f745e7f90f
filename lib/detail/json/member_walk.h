// The member walk of a path search: the members of one object read in order, name, colon, value
// and comma, until the name asked for. Written once over the primitives of a level
// (detail/simd/primitives.h); included by the level translation units.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_MEMBER_WALK_H
#define OSTREL_DETAIL_JSON_MEMBER_WALK_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/json/container_end.h"
#include "detail/json/scan.h"
#include "detail/json/string_masks.h"
#include "detail/json/value_end.h"
#include "detail/json/whitespace.h"

namespace ostrel::detail::json {
namespace {

// The blocks of an object being searched, classified once each as the search reaches them: the
// quotes that no backslash escapes and the brackets outside strings, relative to the object's
// opener, which lies outside any string. A search only moves forward and never reads further
// back than a few blocks before the last one it asked for, so the masks are kept in a ring of
// kHeld blocks. From a block with a backslash outside a string on, its masks are not to be
// trusted, and the search steps over values with the block scans (stringEnd(), containerEnd())
// instead.
template <class P>
class Window {
 public:
  Window(const char* origin, const char* end)
      : origin_(origin), end_(end), blocks_((static_cast<size_t>(end - origin) + 63) / 64) {}

  // The quote that closes the string whose contents begin at `content`, or end.
  const char* stringEnd(const char* content) {
    size_t offset = static_cast<size_t>(content - origin_);
    size_t block = offset >> 6;
    uint64_t keep = ~uint64_t{0} << (offset & 63);
    for (; block < blocks_; ++block, keep = ~uint64_t{0}) {
      uint64_t quotes = at(block, kQuote) & keep;
      if (block >= broken_) return json::stringEnd<P>(content, end_);
      if (quotes != 0) return origin_ + (block << 6) + __builtin_ctzll(quotes);
    }
    return end_;
  }

  // Just past the closer of the container whose opener is at `p`, or null (see containerEnd()).
  const char* containerEnd(const char* p, bool& inString) {
    size_t offset = static_cast<size_t>(p - origin_);
    size_t block = offset >> 6;
    uint64_t keep = ~uint64_t{0} << (offset & 63);
    const int kind = *p == '{' ? kOpenBrace : kOpenBracket;
    long depth = 0;
    for (; block < blocks_; ++block, keep = ~uint64_t{0}) {
      uint64_t opens = at(block, kind) & keep;
      uint64_t closes = masks_[kind + 1][block % kHeld] & keep;
      if (block >= broken_) return json::containerEnd<P>(p, end_, inString);
      for (uint64_t events = opens | closes; events != 0; events &= events - 1) {
        int bit = __builtin_ctzll(events);
        depth += ((opens >> bit) & 1) ? 1 : -1;
        if (depth <= 0) return origin_ + (block << 6) + bit + 1;
      }
    }
    inString = state_.inside != 0;
    return nullptr;
  }

  // Past the number at `p` (see skipNumber()); its digit runs are measured on one block, with no
  // branch on whether it has a fraction.
  const char* numberEnd(const char* p, Failure& failure) {
    if (end_ - p < 64) return skipNumber(p, end_, failure);
    uint64_t digits = P::digits(P::load(p));
    unsigned at = *p == '-' ? 1 : 0;
    if (((digits >> at) & 1) == 0) {
      failure = {"Invalid JSON number.", p + at};
      return nullptr;
    }
    // A run of digits ends at the first zero bit; std::countr_zero gives 64 for a full block.
    at += static_cast<unsigned>(std::countr_zero(~(digits >> at)));
    unsigned fraction = 1 + static_cast<unsigned>(std::countr_zero(~(digits >> ((at + 1) & 63))));
    unsigned dot = at < 62 && p[at < 62 ? at : 0] == '.' ? ~0U : 0U;
    at += fraction & dot;
    if (at < 61 && (p[at] == 'e' || p[at] == 'E')) {
      ++at;
      if (p[at] == '+' || p[at] == '-') ++at;
      at += static_cast<unsigned>(std::countr_zero(~(digits >> at)));
    }
    // A number that reaches the end of the block is measured byte by byte.
    if (at >= 61) return skipNumber(p, end_, failure);
    return p + at;
  }

  // Past the whitespace at `p` (see valueEnd()).
  const char* pastSpace(const char* p) const { return skipSpace<P>(p, end_); }

  // Whether [from, to) holds a backslash: read from the masks of the blocks that a string just
  // searched has classified, or with memchr for a long run.
  bool hasBackslash(const char* from, const char* to) {
    if (to <= from) return false;
    if (to - from > 512) return memchr(from, '\\', static_cast<size_t>(to - from)) != nullptr;
    size_t first = static_cast<size_t>(from - origin_);
    size_t last = static_cast<size_t>(to - origin_) - 1;
    for (size_t block = first >> 6; block <= last >> 6; ++block) {
      uint64_t mask = at(block, kBackslash);
      if (block == first >> 6) mask &= ~uint64_t{0} << (first & 63);
      if (block == last >> 6) mask &= ~uint64_t{0} >> (63 - (last & 63));
      if (mask != 0) return true;
    }
    return false;
  }

 private:
  // The masks kept per block, by kind; each closer's kind follows its opener's.
  enum : int { kQuote, kOpenBrace, kCloseBrace, kOpenBracket, kCloseBracket, kBackslash, kKinds };
  static constexpr size_t kHeld = 32;  // blocks kept, a power of two
  static constexpr size_t kAhead = 8;  // blocks classified at a time

  // The mask of `kind` of a block, classified first when needed (with a few blocks after it).
  uint64_t at(size_t block, int kind) {
    if (block >= ready_) classifyThrough(block);
    return masks_[kind][block % kHeld];
  }

  // Classifies the blocks up to `block` (>= ready_) and a few after it. Blocks far ahead of the
  // last one read are classified only for the string state they carry. Kept out of line: it runs
  // once per few blocks, and the member loop it would be copied into runs more tightly without.
  __attribute__((noinline)) void classifyThrough(size_t block) {
    size_t stop = block + kAhead;
    if (stop > blocks_) stop = blocks_;
    for (; ready_ < stop; ++ready_) classify(ready_);
  }

  void classify(size_t block) {
    typename P::Block bytes = loadBlock<P>(origin_ + (block << 6), end_);
    BlockStrings strings = stringsOf<P, Escapes::always>(bytes, state_);
    state_ = strings.next;
    if (strings.broken() && block < broken_) broken_ = block;
    uint64_t outside = ~strings.strings;
    size_t slot = block % kHeld;
    masks_[kQuote][slot] = strings.quotes;
    masks_[kOpenBrace][slot] = P::equal(bytes, '{') & outside;
    masks_[kCloseBrace][slot] = P::equal(bytes, '}') & outside;
    masks_[kOpenBracket][slot] = P::equal(bytes, '[') & outside;
    masks_[kCloseBracket][slot] = P::equal(bytes, ']') & outside;
    masks_[kBackslash][slot] = strings.backslash;
  }

  const char* origin_;
  const char* end_;
  size_t blocks_;
  size_t ready_ = 0;
  size_t broken_ = SIZE_MAX;
  StringState state_;  // after the last block classified
  uint64_t masks_[kKinds][kHeld];
};

// The whitespace before a member's name and its quote, kept as a word when they fit one: members
// laid out alike begin alike, so the next member's are stepped over with one compare.
template <class P>
struct MemberLead {
  uint64_t lead = 0;
  uint64_t mask = 0;  // none kept
  size_t length = 0;

  // The opening quote of the name that the whitespace at `p` leads to, or the first byte after
  // that whitespace when it is no quote.
  const char* pass(const char* p, const char* end) {
    uint64_t word = 0;
    if (end - p >= 8) memcpy(&word, p, 8);
    if (mask != 0 && end - p >= 8 && ((word ^ lead) & mask) == 0) return p + length;
    const char* run = p;
    p = skipSpace<P>(p, end);
    if (p >= end || *p != '"') return p;
    length = static_cast<size_t>(p - run);
    mask = length < 8 && end - run >= 8 ? lowBits(8 * (length + 1)) : 0;
    lead = word & mask;
    return p;
  }
};

// Whether the member name [contents, close) equals `name`. A name with escapes is compared
// decoded; it is longer as written than decoded, so the backslashes are looked for only when the
// lengths allow a match.
template <class P>
inline bool isMemberNamed(Window<P>& window, const char* contents, const char* close,
                          const char* name, size_t nameLength) {
  size_t length = static_cast<size_t>(close - contents);
  if (length == nameLength) {
    return (nameLength == 0 || memcmp(contents, name, nameLength) == 0) &&
           !window.hasBackslash(contents, close);
  }
  // Decoded, a name keeps its first byte unless that begins an escape, and an escape gives at
  // least one byte, so no longer name can equal the empty one.
  return length > nameLength && nameLength > 0 && (*contents == *name || *contents == '\\') &&
         window.hasBackslash(contents, close) && sameName(contents, length, name, nameLength);
}

// Past the colon that follows a member name at `p` (whitespace allowed before it), or null.
template <class P>
inline const char* pastColon(const char* p, const char* end) {
  if (p >= end || *p != ':') {
    p = skipSpace<P>(p, end);
    if (p >= end || *p != ':') return nullptr;
  }
  return p + 1;
}

// The member loop of a path search: each member is a name, a colon and a value, then an optional
// comma; whitespace is looked for only where the token that compact text would hold is missing.
template <class P>
MemberSearch findMember(const char* opener, const char* end, const char* name, size_t nameLength) {
  Window<P> window(opener, end);
  MemberSearch search;
  MemberLead<P> lead;
  const char* p = opener + 1;
  for (;;) {
    if (p >= end || *p != '"') {
      p = lead.pass(p, end);
      if (p >= end || *p != '"') break;
    }
    search.lastStart = p;
    const char* contents = p + 1;
    const char* close = window.stringEnd(contents);
    const char* afterName = close < end ? close + 1 : end;
    p = pastColon<P>(afterName, end);
    if (p == nullptr) {
      search.at = skipSpace<P>(afterName, end);
      search.failure = {"Expected colon after label.", search.at};
      return search;
    }
    if (isMemberNamed(window, contents, close, name, nameLength)) {
      search.found = true;
      search.at = p;
      return search;
    }
    p = valueEnd(p, end, search.failure, window);
    if (p == nullptr) {
      search.at = search.failure.at;
      return search;
    }
    if (p >= end || *p != ',') p = skipSpace<P>(p, end);
    if (p < end && *p == ',') ++p;
  }
  search.at = p;
  return search;
}

// Whether the name whose contents begin at `contents` (after its opening quote) equals `name`,
// decoded; sets `close` to its closing quote. A name free of quotes and backslashes equals raw
// contents only when they match byte for byte up to a quote; it can equal escaped contents only
// when an escape begins at or before their first difference.
template <class P>
inline bool namedAt(const char* contents, const char* end, const char* name, size_t nameLength,
                    bool plainName, const char*& close) {
  size_t room = static_cast<size_t>(end - contents);
  if (plainName) {
    if (nameLength < room && (nameLength == 0 || memcmp(contents, name, nameLength) == 0)) {
      close = contents + nameLength;
      return *close == '"';
    }
    size_t same = 0;
    while (same < nameLength && same < room && contents[same] == name[same]) ++same;
    if (same >= room || contents[same] != '\\') return false;
  }
  close = stringEnd<P>(contents, end);
  return close < end && sameName(contents, static_cast<size_t>(close - contents), name, nameLength);
}

// For a block of at most eight brackets (bit j of the row set when bracket j closes) and the
// depth d at the block's start (column d, the last one for nine and more), the first bracket
// after which the closers have outnumbered the openers by d, or 8 when none is.
constexpr std::array<std::array<uint8_t, 10>, 256> makeFirstReturns() {
  std::array<std::array<uint8_t, 10>, 256> table{};
  for (size_t closing = 0; closing < 256; ++closing) {
    for (size_t depth = 0; depth < 10; ++depth) {
      uint8_t at = 8;
      int level = 0;
      for (uint8_t j = 0; j < 8 && at == 8; ++j) {
        level += ((closing >> j) & 1) != 0 ? 1 : -1;
        if (depth < 9 && level == static_cast<int>(depth)) at = j;
      }
      table[closing][depth] = at;
    }
  }
  return table;
}

constexpr std::array<std::array<uint8_t, 10>, 256> kFirstReturns = makeFirstReturns();

// The blocks of a checked member search whose start is kept for reading back the last member.
constexpr size_t kMarkedBlocks = 64;

// Where a block of a checked member search begins: its string state and the brackets open.
struct BlockStart {
  StringState state;
  long depth = 0;
};

// The member search of a text known to be well-formed: one pass over the blocks of the object
// with no step per member. Each block gives its quotes, strings and brackets outside strings;
// the closer that ends the object is found from the depth at the block's start and the order of
// its brackets (a table for up to eight, else a prefix count of the depth at every byte). A name
// is looked at only where an opening quote is followed by the first byte asked for (or a
// backslash): it is one of the object's names when the depth there is the object's own and a
// comma or the opener comes before it. Reports what findMember() reports on such text, which
// takes over for anything it cannot hold (a backslash outside a string, no end).
template <class P>
MemberSearch findCheckedMember(const char* opener, const char* end, const char* name,
                               size_t nameLength) {
  const bool plainName = nameLength == 0 || (memchr(name, '"', nameLength) == nullptr &&
                                             memchr(name, '\\', nameLength) == nullptr);
  const char first = nameLength != 0 ? name[0] : '"';
  BlockStart starts[kMarkedBlocks];
  StringState state;
  long depth = 0;           // brackets open before the block, the object's opener included
  uint64_t quoteCarry = 0;  // 1: the block before ended with an opening quote
  size_t index = 0;         // of the block, from the opener's
  for (const char* block = opener;; block += 64, ++index) {
    uint64_t candidates = 0;
    uint64_t ends = 0;
    uint64_t opens = 0;
    uint64_t closes = 0;
    long startDepth = 0;
    // The blocks without a candidate name or the object's end; nothing here calls out, so the
    // loop keeps its constants and state in registers.
    for (;; block += 64, ++index) {
      if (block >= end) return findMember<P>(opener, end, name, nameLength);
      typename P::Block bytes = loadBlock<P>(block, end);
      BlockStrings strings = stringsOf<P, Escapes::whenPresent>(bytes, state);
      if (strings.broken()) return findMember<P>(opener, end, name, nameLength);
      starts[index % kMarkedBlocks] = {state, depth};
      state = strings.next;
      const uint64_t outside = ~strings.strings;
      opens = early(P::opener(bytes)) & outside;
      closes = early(P::closer(bytes)) & outside;
      const uint64_t brackets = opens | closes;
      startDepth = depth;
      if (std::popcount(brackets) <= 8) {
        // Never below zero: the search returns at the first byte that brings it back there.
        const size_t column = static_cast<size_t>(depth < 9 ? depth : 9);
        const unsigned at = kFirstReturns[P::extractBits(closes, brackets)][column];
        ends = P::depositBits(uint64_t{1} << at, brackets);  // none for 8: no ninth bracket
      } else {
        const long target = 1 - depth;
        ends = target >= -63 ? closes & P::depthEquals(opens, closes, static_cast<int>(target)) : 0;
      }
      depth += std::popcount(opens) - std::popcount(closes);
      const uint64_t inside = (ends & (0 - ends)) - 1;  // the bytes before the object's closer
      const uint64_t openingQuotes = strings.quotes & strings.strings;
      const uint64_t firsts = (openingQuotes << 1) | quoteCarry;
      quoteCarry = openingQuotes >> 63;
      candidates = firsts & inside & (P::equal(bytes, first) | strings.backslash);
      if ((candidates | ends) != 0) break;
    }
    for (; candidates != 0; candidates &= candidates - 1) {
      // The quote is the byte before (in the block before for bit 0); no bracket lies between.
      const int bit = __builtin_ctzll(candidates);
      const uint64_t before = lowBits(static_cast<size_t>(bit));
      if (startDepth + std::popcount(opens & before) - std::popcount(closes & before) != 1)
        continue;
      const char* quote = block + bit - 1;
      const char* lead = quote - 1;
      while (isSpace(*lead)) --lead;  // the opener stops it
      if (lead != opener && *lead != ',') continue;
      const char* close = nullptr;
      if (!namedAt<P>(quote + 1, end, name, nameLength, plainName, close)) continue;
      const char* colon = pastColon<P>(close + 1, end);
      if (colon == nullptr) return findMember<P>(opener, end, name, nameLength);
      MemberSearch search;
      search.found = true;
      search.at = colon;
      search.lastStart = quote;
      return search;
    }
    if (ends != 0) {
      MemberSearch search;
      search.at = block + __builtin_ctzll(ends);
      // The last member begins after the last comma at the object's depth (or the opener):
      // found by reading the blocks back from their kept starts.
      for (size_t back = index;; --back) {
        if (index - back >= kMarkedBlocks) return findMember<P>(opener, end, name, nameLength);
        const BlockStart& start = starts[back % kMarkedBlocks];
        const char* at = opener + (back << 6);
        typename P::Block bytes = loadBlock<P>(at, end);
        BlockStrings strings = stringsOf<P, Escapes::always>(bytes, start.state);
        const uint64_t outside = ~strings.strings;
        const long target = 1 - start.depth;
        uint64_t separators = 0;
        if (target >= -63) {
          separators = P::equal(bytes, ',') & outside &
                       P::depthEquals(P::opener(bytes) & outside, P::closer(bytes) & outside,
                                      static_cast<int>(target));
        }
        if (back == 0) separators |= 1;
        if (back == index) separators &= (ends & (0 - ends)) - 1;
        if (separators != 0) {
          const char* next = skipSpace<P>(at + 64 - __builtin_clzll(separators), end);
          if (next < end && *next == '"') search.lastStart = next;
          return search;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_MEMBER_WALK_H
