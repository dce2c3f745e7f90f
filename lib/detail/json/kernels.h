// The JSON scanning kernels, written once over the block primitives of an instruction level
// (detail/simd/blocks.h). Include it inside the level's target region, after the primitives.
//
// Every kernel works on 64-byte blocks. A quote that no backslash escapes toggles between inside
// and outside a string, so the parity of those quotes marks the bytes inside strings for a whole
// block at once, and the bytes a kernel looks for are taken outside strings with one AND. A
// backslash outside a string is an ordinary byte to the scanner but would escape the byte after
// it in that calculation, so a block that has one is read byte by byte instead.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_KERNELS_H
#define OSTREL_DETAIL_JSON_KERNELS_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/text/byte_class.h"

namespace ostrel::detail::json {
namespace {

// The 64 bytes at `block` when the text holds them all; otherwise a copy in `pad` filled up with
// zero bytes, which are none of the bytes the kernels look for.
inline const char* blockBytes(const char* block, const char* end, char* pad) {
  if (end - block >= 64) return block;
  memset(pad, 0, 64);
  memcpy(pad, block, static_cast<size_t>(end - block));
  return pad;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The literals as little-endian words, to compare with one load.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the literal words assume little-endian");
constexpr uint32_t kTrue = 't' | 'r' << 8 | 'u' << 16 | static_cast<uint32_t>('e') << 24;
constexpr uint32_t kNull = 'n' | 'u' << 8 | 'l' << 16 | static_cast<uint32_t>('l') << 24;
constexpr uint64_t kFalse = 'f' | 'a' << 8 | 'l' << 16 | static_cast<uint64_t>('s') << 24 |
                            static_cast<uint64_t>('e') << 32;

inline bool startsWith(const char* p, const char* end, const char* word, size_t count) {
  return static_cast<size_t>(end - p) >= count && memcmp(p, word, count) == 0;
}

// --- String end -----------------------------------------------------------------------------

template <class P>
const char* stringEnd(const char* p, const char* end) {
  char pad[64];
  uint64_t carry = 0;  // the contents begin right after the opening quote: nothing escaped yet
  for (const char* block = p; block < end; block += 64) {
    typename P::Block bytes = P::load(blockBytes(block, end, pad));
    uint64_t escaped = escapedBytes(P::equal(bytes, '\\'), carry);
    uint64_t quotes = P::equal(bytes, '"') & ~escaped;
    if (quotes != 0) return block + __builtin_ctzll(quotes);
  }
  return end;
}

// --- Container end --------------------------------------------------------------------------

// Whether a block whose closers cannot bring `depth` to zero (fewer of them than the depth) is
// passed whole; the depth then moves on by the two counts, with no look at single brackets.
inline bool passesBlock(long& depth, uint64_t opens, uint64_t closes) {
  long closing = std::popcount(closes);
  if (depth <= closing) return false;
  depth += std::popcount(opens) - closing;
  return true;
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

// What the step over one block of a container carries to the next.
struct ContainerScan {
  long depth = 0;
  StringWalk strings;  // where the block ended: inside a string, after a backslash there
};

// The byte walk of one block of containerEnd(); just past the closer, or null to go on.
inline const char* walkContainerBlock(const char* block, size_t count, char open, char close,
                                      ContainerScan& scan) {
  for (size_t i = 0; i < count; ++i) {
    char c = block[i];
    if (scan.strings.step(c)) continue;
    if (c == open || c == close) {
      scan.depth += c == open ? 1 : -1;
      if (scan.depth <= 0) return block + i + 1;
    }
  }
  return nullptr;
}

// A block without backslashes outside strings finds its strings from the parity of its quotes and
// looks at its brackets of the container's kind one set bit at a time.
template <class P>
const char* containerEnd(const char* p, const char* end, bool& inString) {
  const char open = *p;
  const char close = open == '{' ? '}' : ']';
  ContainerScan scan;
  char pad[64];
  for (const char* block = p; block < end; block += 64) {
    size_t count = end - block >= 64 ? 64 : static_cast<size_t>(end - block);
    typename P::Block bytes = P::load(blockBytes(block, end, pad));
    uint64_t backslash = P::equal(bytes, '\\');
    uint64_t carry = scan.strings.escaped ? 1 : 0;
    uint64_t escaped = escapedBytes(backslash, carry);
    uint64_t strings =
        P::prefixXor(P::equal(bytes, '"') & ~escaped) ^ (scan.strings.inString ? ~uint64_t{0} : 0);
    if ((backslash & ~strings) != 0) {
      const char* stop = walkContainerBlock(block, count, open, close, scan);
      if (stop != nullptr) return stop;
      continue;
    }
    scan.strings.escaped = carry != 0;
    scan.strings.inString = (strings >> 63) != 0;
    uint64_t opens = P::equal(bytes, open) & ~strings;
    uint64_t closes = P::equal(bytes, close) & ~strings;
    if (passesBlock(scan.depth, opens, closes)) continue;
    for (uint64_t events = opens | closes; events != 0; events &= events - 1) {
      int bit = __builtin_ctzll(events);
      scan.depth += ((opens >> bit) & 1) ? 1 : -1;
      if (scan.depth <= 0) return block + bit + 1;
    }
  }
  inString = scan.strings.inString;
  return nullptr;
}

// --- Whitespace -----------------------------------------------------------------------------

template <class P>
const char* whitespaceEnd(const char* p, const char* end) {
  char pad[64];
  for (const char* block = p; block < end; block += 64) {
    // The zero bytes that pad a short block are not whitespace, so the run stops in it.
    uint64_t other = ~P::space(P::load(blockBytes(block, end, pad)));
    if (other != 0) {
      const char* stop = block + __builtin_ctzll(other);
      return stop < end ? stop : end;
    }
  }
  return end;
}

// Past the whitespace at `p`: one blank (after a colon) is stepped over here, a longer run by
// blocks.
template <class P>
inline const char* skipSpace(const char* p, const char* end) {
  if (p < end && isSpace(*p)) {
    ++p;
    if (p < end && isSpace(*p)) p = whitespaceEnd<P>(p, end);
  }
  return p;
}

// --- Compaction -----------------------------------------------------------------------------

// Bit i: byte i of the block lies inside a string (its opening quote included, its closing quote
// not), from the quotes that no backslash escapes. `state` moves on to the next block only when
// the block has no backslash outside a string (returns false then), since such a block is read
// byte by byte instead.
template <class P>
inline bool stringsOf(const typename P::Block& bytes, uint64_t backslash, StringState& state,
                      uint64_t& strings) {
  // Escapes are worked out as if the block's first byte were not escaped, so no block waits for
  // the one before; the rare block that an escape runs into is worked out again.
  uint64_t carry = 0;
  uint64_t escaped = 0;
  if ((backslash | state.carry) != 0) {
    carry = state.carry;
    escaped = escapedBytes(backslash, carry);
  }
  strings = P::prefixXor(P::equal(bytes, '"') & ~escaped) ^ state.inside;
  if ((backslash & ~strings) != 0) return false;
  state.carry = carry;
  state.inside = spreadTopBit(strings);
  return true;
}

// The byte walk of one block of compaction, from and to `state`.
template <bool Copy>
void walkCompactBlock(const char* block, size_t count, StringState& state, char*& write,
                      size_t& kept) {
  StringWalk walk(state);
  for (size_t i = 0; i < count; ++i) {
    char c = block[i];
    bool keep = walk.step(c) || !isSpace(c);
    if (Copy) {
      *write = c;
      write += keep;
    } else {
      kept += keep;
    }
  }
  walk.store(state);
}

// One whole block of compaction.
template <class P, bool Copy>
inline void compactBlock(const char* block, StringState& state, char*& write, size_t& kept) {
  typename P::Block bytes = P::load(block);
  uint64_t strings;
  if (!stringsOf<P>(bytes, P::equal(bytes, '\\'), state, strings)) {
    walkCompactBlock<Copy>(block, 64, state, write, kept);
    return;
  }
  uint64_t keep = ~(P::space(bytes) & ~strings);
  if (Copy) {
    write = P::compress(bytes, keep, write);
  } else {
    kept += static_cast<size_t>(countBits(keep));
  }
}

// The bytes of [p, end) that are not whitespace outside a string, counted.
template <class P>
Compacted countCompact(const char* p, const char* end) {
  StringState state;
  size_t kept = 0;
  char* none = nullptr;
  const char* block = p;
  for (size_t whole = static_cast<size_t>(end - p) / 64; whole > 0; --whole, block += 64) {
    compactBlock<P, false>(block, state, none, kept);
  }
  if (block < end) {
    size_t count = static_cast<size_t>(end - block);
    char pad[64];
    typename P::Block bytes = P::load(blockBytes(block, end, pad));
    uint64_t strings;
    if (!stringsOf<P>(bytes, P::equal(bytes, '\\'), state, strings)) {
      walkCompactBlock<false>(block, count, state, none, kept);
    } else {
      kept += static_cast<size_t>(countBits(~(P::space(bytes) & ~strings) & lowBits(count)));
    }
  }
  return {kept, state.inside != 0};
}

// A block of compaction written through a buffer, kept only when it fits before `outEnd`: for the
// last, short block, and for any block when less than 64 bytes of room remain.
template <class P>
bool compactBuffered(const char* block, size_t count, StringState& state, char*& write,
                     const char* outEnd) {
  char pad[64];
  char buffer[64];
  char* kept = buffer;
  size_t none = 0;
  StringState before = state;
  typename P::Block bytes = P::load(count == 64 ? block : blockBytes(block, block + count, pad));
  uint64_t strings;
  if (!stringsOf<P>(bytes, P::equal(bytes, '\\'), state, strings)) {
    walkCompactBlock<true>(block, count, state, kept, none);
  } else {
    kept = P::compress(bytes, ~(P::space(bytes) & ~strings) & lowBits(count), buffer);
  }
  size_t size = static_cast<size_t>(kept - buffer);
  if (size > static_cast<size_t>(outEnd - write)) {
    state = before;
    return false;
  }
  memcpy(write, buffer, size);
  write += size;
  return true;
}

// A block is compressed at once: its whitespace outside strings is dropped by the level's
// compress primitive, which stores 64 bytes; with less room than that left, blocks go through a
// buffer.
template <class P>
const char* compactInto(const char* p, const char* end, char*& out, const char* outEnd,
                        StringState& state) {
  char* write = out;
  size_t none = 0;
  const char* block = p;
  size_t whole = static_cast<size_t>(end - p) / 64;
  for (; whole >= 2 && outEnd - write >= 128; whole -= 2, block += 128) {
    // Two blocks a turn, for more in flight.
    compactBlock<P, true>(block, state, write, none);
    compactBlock<P, true>(block + 64, state, write, none);
  }
  for (; whole > 0; --whole, block += 64) {
    if (outEnd - write >= 64) {
      compactBlock<P, true>(block, state, write, none);
    } else if (!compactBuffered<P>(block, 64, state, write, outEnd)) {
      out = write;
      return block;
    }
  }
  if (block < end &&
      !compactBuffered<P>(block, static_cast<size_t>(end - block), state, write, outEnd)) {
    out = write;
    return block;
  }
  out = write;
  return end;
}

// --- Pretty ---------------------------------------------------------------------------------
//
// The rendering is measured first and then written into a block of exactly its size, so a
// document renders with one allocation. Both passes take the same decisions block for block.

// Where the rendering of a block goes, byte by byte: counted only, or written.
struct CountingSink {
  size_t size = 0;
  void put(char) { ++size; }
  void blanks(size_t count) { size += count; }
};

struct WritingSink {
  char* write;
  void put(char c) { *write++ = c; }
  void blanks(size_t count) {
    memset(write, ' ', count);
    write += count;
  }
};

// Writes the layout of one brace, square bracket, comma or colon and updates the indent: a line
// break after each opener and comma and before each closer, indent-many blanks after it (none
// when the indent is not positive), ": " for a colon.
template <class Sink>
inline void layOut(Sink& sink, char c, long& indent) {
  switch (c) {
    case '{':
    case '[':
      indent += 3;
      sink.put(c);
      sink.put('\n');
      sink.blanks(static_cast<size_t>(indent > 0 ? indent : 0));
      break;
    case '}':
    case ']':
      indent -= 3;
      sink.put('\n');
      sink.blanks(static_cast<size_t>(indent > 0 ? indent : 0));
      sink.put(c);
      break;
    case ',':
      sink.put(',');
      sink.put('\n');
      sink.blanks(static_cast<size_t>(indent > 0 ? indent : 0));
      break;
    default:  // ':'
      sink.put(':');
      sink.put(' ');
  }
}

// One block byte by byte, from and to `state`: whitespace inside the root value is dropped,
// around it kept.
template <class Sink>
void walkRenderBlock(const char* block, size_t count, StringState& state, long& indent,
                     Sink& sink) {
  StringWalk walk(state);
  for (size_t i = 0; i < count; ++i) {
    char c = block[i];
    if (!walk.step(c)) {
      if (isByteOf(c, kJsonLayout)) {
        layOut(sink, c, indent);
        continue;
      }
      if (isSpace(c) && indent > 0) continue;
    }
    sink.put(c);
  }
  walk.store(state);
}

// The kinds of bytes that pretty() lays out, with what each writes at once (see layOut()).
enum MarkKind : uint8_t { kOpenMark, kCloseMark, kCommaMark, kColonMark, kSpaceMark };

constexpr uint8_t markKindOf(unsigned char c) {
  switch (c) {
    case '{':
    case '[':
      return kOpenMark;
    case '}':
    case ']':
      return kCloseMark;
    case ',':
      return kCommaMark;
    case ':':
      return kColonMark;
    default:
      return kSpaceMark;
  }
}

struct MarkLayout {
  char text[5][64];         // stored at the mark, 64 bytes at once
  long indentStep[5];       // what the mark adds to the indent first
  long indented[5];         // all ones when the mark writes the indent
  long byteAfterIndent[5];  // all ones when the mark's own byte comes after the indent
  long length[5];           // bytes written besides the indent
  uint8_t kind[256];
};

constexpr MarkLayout makeMarkLayout() {
  MarkLayout layout{};
  for (auto& text : layout.text) {
    for (char& c : text) c = ' ';
  }
  layout.text[kOpenMark][1] = '\n';
  layout.text[kCommaMark][1] = '\n';
  layout.text[kCloseMark][0] = '\n';
  layout.text[kColonMark][0] = ':';
  const long steps[5] = {3, -3, 0, 0, 0};
  const long indented[5] = {-1, -1, -1, 0, 0};
  const long after[5] = {0, -1, 0, 0, 0};
  const long lengths[5] = {2, 2, 2, 2, 0};
  for (int kind = 0; kind < 5; ++kind) {
    layout.indentStep[kind] = steps[kind];
    layout.indented[kind] = indented[kind];
    layout.byteAfterIndent[kind] = after[kind];
    layout.length[kind] = lengths[kind];
  }
  for (int c = 0; c < 256; ++c) layout.kind[c] = markKindOf(static_cast<unsigned char>(c));
  return layout;
}

constexpr MarkLayout kMarkLayout = makeMarkLayout();

// The most a block touches when laid out at once: its runs and each mark's 64-byte layout.
constexpr size_t kBlockLayoutRoom = 64 + 64 * 66 + 64;
constexpr size_t kTooDeep = ~size_t{0};

// Lays out the marks of one block (bit i of `marks` for byte i), whose bytes can be read 64 past
// every mark at `src`. Each mark costs the same work and no branch on its kind: the run before it
// and its layout are stored 64 bytes at a time and the write pointer moves by what they keep.
// Returns the bytes written (or, not writing, counted), or kTooDeep, having changed nothing,
// when an indent needs more blanks than one store holds.
template <bool Write>
inline size_t layOutMarks(const char* src, size_t count, uint64_t marks, long& indent, char* out) {
  const MarkLayout& layout = kMarkLayout;
  char* write = out;
  size_t counted = 0;
  long level = indent;
  size_t from = 0;
  for (; marks != 0; marks &= marks - 1) {
    size_t at = static_cast<size_t>(__builtin_ctzll(marks));
    unsigned char c = static_cast<unsigned char>(src[at]);
    unsigned kind = layout.kind[c];
    level += layout.indentStep[kind];
    long blanks = (level > 0 ? level : 0) & layout.indented[kind];
    if (blanks > 62) return kTooDeep;
    long kept = layout.length[kind] + blanks + (kind == kSpaceMark && level <= 0 ? 1 : 0);
    if (Write) {
      // The run is stored 64 bytes at once, with no branch on its length; most layouts are
      // short: 16 bytes are stored, the rest only when needed.
      size_t run = at - from;
      memcpy(write, src + from, 64);
      write += run;
      memcpy(write, layout.text[kind], 16);
      if (blanks > 14) memcpy(write + 16, layout.text[kind] + 16, 48);
      write[(1 + blanks) & layout.byteAfterIndent[kind]] = static_cast<char>(c);
      write += kept;
    } else {
      counted += at - from + static_cast<size_t>(kept);
    }
    from = at + 1;
  }
  indent = level;
  if (!Write) return counted + count - from;
  memcpy(write, src + from, 64);
  return static_cast<size_t>(write - out) + count - from;
}

// The room of a rendering's block: it grows ahead of a block that might not fit; a rendering
// that grows far past its document (deep nesting indents every line further), or past the
// target's limit, is measured first, and its block then takes exactly its size.
template <class P>
struct RenderRoom {
  const char* begin;
  const char* end;
  RenderTarget* target;
  size_t measureAbove;
  size_t exact = 0;  // the measured size, once measured

  // Makes room for `needed` bytes more after `written` (and half again the rest of the document
  // from `block` on).
  void make(size_t written, size_t needed, const char* block);
};

// Lays out one block byte by byte (one with a backslash outside a string, or nesting too deep for
// the block layout): measured first when writing, since it may write any amount (deep indents).
template <class P, bool Write>
size_t renderBlockSlowly(const char* block, size_t count, StringState& state, long& indent,
                         RenderRoom<P>& room, size_t written) {
  if (!Write) {
    CountingSink sink;
    walkRenderBlock(block, count, state, indent, sink);
    return written + sink.size;
  }
  StringState counted = state;
  long counting = indent;
  CountingSink measure;
  walkRenderBlock(block, count, counted, counting, measure);
  room.make(written, measure.size, block);
  WritingSink sink{room.target->block + written};
  walkRenderBlock(block, count, state, indent, sink);
  return static_cast<size_t>(sink.write - room.target->block);
}

// Measures (Write false) or writes the rendering block by block into `target`: a block is
// classified once and laid out at once, or byte by byte when it has a backslash outside a string
// or nests too deep. Writing, the last blocks go through a buffer when the block is short of
// room.
template <class P, bool Write>
size_t renderBlocks(const char* begin, const char* end, RenderTarget* target) {
  long indent = 0;
  StringState state;
  size_t written = 0;
  size_t measureAbove = 64 * 1024 * 1024 + 8 * static_cast<size_t>(end - begin);
  if (target != nullptr && target->limit < measureAbove) measureAbove = target->limit;
  RenderRoom<P> room{begin, end, target, measureAbove};
  char tail[128];
  char buffer[Write ? kBlockLayoutRoom : 1];
  for (const char* block = begin; block < end; block += 64) {
    size_t count = end - block >= 64 ? 64 : static_cast<size_t>(end - block);
    if (Write) room.make(written, kBlockLayoutRoom, block);
    // Runs are copied 64 bytes at a time from their start, so the last blocks read a copy.
    const char* src = block;
    if (end - block < 128) {
      memset(tail, 0, sizeof tail);
      memcpy(tail, block, static_cast<size_t>(end - block));
      src = tail;
    }
    typename P::Block bytes = P::load(src);
    uint64_t strings;
    StringState before = state;
    if (stringsOf<P>(bytes, P::equal(bytes, '\\'), state, strings)) {
      uint64_t marks = (P::opener(bytes) | P::closer(bytes) | P::equal(bytes, ',') |
                        P::equal(bytes, ':') | P::space(bytes)) &
                       ~strings & lowBits(count);
      bool roomy = !Write || target->capacity - written >= kBlockLayoutRoom;
      char* out = !Write ? nullptr : roomy ? target->block + written : buffer;
      size_t laidOut = layOutMarks<Write>(src, count, marks, indent, out);
      if (laidOut != kTooDeep) {
        if (Write && !roomy) memcpy(target->block + written, buffer, laidOut);
        written += laidOut;
        continue;
      }
    }
    state = before;
    written = renderBlockSlowly<P, Write>(block, count, state, indent, room, written);
  }
  return written;
}

template <class P>
void RenderRoom<P>::make(size_t written, size_t needed, const char* block) {
  if (exact != 0 || target->capacity - written >= needed) return;
  size_t left = static_cast<size_t>(end - block);
  size_t wanted = written + needed + left + left / 2 + kBlockLayoutRoom;
  if (wanted < 2 * target->capacity) wanted = 2 * target->capacity;
  if (wanted > measureAbove) wanted = exact = renderBlocks<P, false>(begin, end, nullptr);
  if (wanted > target->capacity) target->grow(written, wanted);
}

template <class P>
size_t renderedSize(const char* begin, const char* end) {
  return renderBlocks<P, false>(begin, end, nullptr);
}

template <class P>
size_t renderInto(const char* begin, const char* end, RenderTarget& target) {
  return renderBlocks<P, true>(begin, end, &target);
}

// --- Member walk ----------------------------------------------------------------------------

// The blocks of an object being searched, classified once each as the search reaches them: the
// quotes that no backslash escapes and the brackets outside strings, relative to the object's
// opener, which lies outside any string. A search only moves forward and never reads further
// back than a few blocks before the last one it asked for, so the masks are kept in a ring of
// kHeld blocks. From a block with a backslash outside a string on, its masks are not to be
// trusted, and the search steps over values with the kernels above instead.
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
    inString = inString_ != 0;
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

  // Past the value at `p`, as skipValue() steps over it. Whitespace, which begins no value, is
  // stepped over first.
  const char* skipValue(const char* p, Failure& failure) {
    if (p < end_ && isSpace(*p)) p = skipSpace<P>(p, end_);
    if (p >= end_) {
      failure = {"Unrecognized JSON value.", p};
      return nullptr;
    }
    char c = *p;
    if (c == '"') {
      const char* close = stringEnd(p + 1);
      if (close < end_) return close + 1;
      failure = {"Unterminated JSON string.", end_};
      return nullptr;
    }
    if (c == '{' || c == '[') {
      bool inString = false;
      const char* stop = containerEnd(p, inString);
      if (stop == nullptr) {
        failure = {inString ? "Unterminated JSON string." : "Unterminated JSON object/array.",
                   end_};
      }
      return stop;
    }
    if (c == '-' || isDigit(c)) return numberEnd(p, failure);
    const char* after = literalEnd(p);
    if (after == nullptr) failure = {"Unrecognized JSON value.", p};
    return after;
  }

  // Past the literal true, false or null at `p`, compared as one word when eight bytes are there;
  // null when there is none.
  const char* literalEnd(const char* p) const {
    if (end_ - p >= 8) {
      uint64_t word;
      memcpy(&word, p, 8);
      uint32_t four = static_cast<uint32_t>(word);
      if (four == kTrue || four == kNull) return p + 4;
      if ((word & 0xFFFFFFFFFFULL) == kFalse) return p + 5;
      return nullptr;
    }
    if (startsWith(p, end_, "true", 4) || startsWith(p, end_, "null", 4)) return p + 4;
    if (startsWith(p, end_, "false", 5)) return p + 5;
    return nullptr;
  }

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
    char pad[64];
    typename P::Block bytes = P::load(blockBytes(origin_ + (block << 6), end_, pad));
    uint64_t backslash = P::equal(bytes, '\\');
    uint64_t quote = P::equal(bytes, '"') & ~escapedBytes(backslash, escapeCarry_);
    uint64_t strings = P::prefixXor(quote) ^ inString_;
    inString_ = spreadTopBit(strings);
    if ((backslash & ~strings) != 0 && block < broken_) broken_ = block;
    uint64_t outside = ~strings;
    size_t slot = block % kHeld;
    masks_[kQuote][slot] = quote;
    masks_[kOpenBrace][slot] = P::equal(bytes, '{') & outside;
    masks_[kCloseBrace][slot] = P::equal(bytes, '}') & outside;
    masks_[kOpenBracket][slot] = P::equal(bytes, '[') & outside;
    masks_[kCloseBracket][slot] = P::equal(bytes, ']') & outside;
    masks_[kBackslash][slot] = backslash;
  }

  const char* origin_;
  const char* end_;
  size_t blocks_;
  size_t ready_ = 0;
  size_t broken_ = SIZE_MAX;
  uint64_t inString_ = 0;
  uint64_t escapeCarry_ = 0;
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
    p = window.skipValue(p, search.failure);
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

// The first quote, backslash or byte below 0x20 at or after `p`, or `end`: what ends a run of
// string content that stands as it is.
template <class P>
const char* escapedEnd(const char* p, const char* end) {
  for (; p < end; p += 64) {
    char pad[64];
    typename P::Block bytes = P::load(blockBytes(p, end, pad));
    uint64_t hits = P::equal(bytes, '"') | P::equal(bytes, '\\') | P::below(bytes, 0x20);
    if (end - p < 64) hits &= lowBits(static_cast<size_t>(end - p));
    if (hits != 0) return p + __builtin_ctzll(hits);
  }
  return end;
}

template <class P>
constexpr Kernels kernelTable() {
  return Kernels{&stringEnd<P>,    &containerEnd<P>, &whitespaceEnd<P>,
                 &countCompact<P>, &compactInto<P>,  &findMember<P>,
                 &renderedSize<P>, &renderInto<P>,   &escapedEnd<P>};
}

}  // namespace
}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_KERNELS_H
