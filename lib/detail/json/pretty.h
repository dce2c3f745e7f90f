// The layout of pretty(): a line break after each opener and comma and before each closer, the
// indent after it, ": " after each colon, whitespace outside strings dropped. Written once over
// the primitives of a level (detail/simd/primitives.h); included by the level translation units.
//
// The rendering is measured first and then written into a block of exactly its size, so a
// document renders with one allocation. Both passes take the same decisions block for block.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_PRETTY_H
#define OSTREL_DETAIL_JSON_PRETTY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/json/string_masks.h"
#include "detail/text/byte_class.h"

namespace ostrel::detail::json {
namespace {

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
  char tail[128] = {};  // the last blocks, then zero bytes
  char buffer[Write ? kBlockLayoutRoom : 1];
  for (const char* block = begin; block < end; block += 64) {
    size_t count = end - block >= 64 ? 64 : static_cast<size_t>(end - block);
    if (Write) room.make(written, kBlockLayoutRoom, block);
    typename P::Block bytes = loadBlock<P>(block, end);
    // Runs are copied 64 bytes at a time from their start, so the last blocks read a copy.
    const char* src = block;
    if (end - block < 128) {
      P::store(bytes, tail);
      src = tail;
    }
    StringState before = state;
    BlockStrings masks = stringsOf<P>(bytes, state);
    if (!masks.broken()) {
      state = masks.next;
      uint64_t marks = (P::opener(bytes) | P::closer(bytes) | P::equal(bytes, ',') |
                        P::equal(bytes, ':') | P::space(bytes)) &
                       ~masks.strings & lowBits(count);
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

}  // namespace
}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_PRETTY_H
