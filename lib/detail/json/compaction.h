// Compaction of JSON text: the whitespace outside strings dropped, counted first or written. A
// block is compressed at once by the level's compress primitive. Written once over the
// primitives of a level (detail/simd/primitives.h); included by the level translation units.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_COMPACTION_H
#define OSTREL_DETAIL_JSON_COMPACTION_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/json/bits.h"
#include "detail/json/scan.h"
#include "detail/json/string_masks.h"

namespace ostrel::detail::json {
namespace {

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

// The bytes of one block that compaction keeps (bit i for byte i), with `state` moved past it;
// zero, and the block walked byte by byte into `write` or `kept`, when its masks do not describe
// it.
template <class P, bool Copy>
inline bool keptOf(const typename P::Block& bytes, const char* block, size_t count,
                   StringState& state, char*& write, size_t& kept, uint64_t& keep) {
  BlockStrings masks = stringsOf<P>(bytes, state);
  if (masks.broken()) {
    walkCompactBlock<Copy>(block, count, state, write, kept);
    return false;
  }
  state = masks.next;
  keep = ~(P::space(bytes) & ~masks.strings) & lowBits(count);
  return true;
}

// One whole block of compaction.
template <class P, bool Copy>
inline void compactBlock(const char* block, StringState& state, char*& write, size_t& kept) {
  typename P::Block bytes = P::load(block);
  uint64_t keep;
  if (!keptOf<P, Copy>(bytes, block, 64, state, write, kept, keep)) return;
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
    uint64_t keep;
    if (keptOf<P, false>(loadBlock<P>(block, end), block, static_cast<size_t>(end - block), state,
                         none, kept, keep)) {
      kept += static_cast<size_t>(countBits(keep));
    }
  }
  return {kept, state.inside != 0};
}

// A block of compaction written through a buffer, kept only when it fits before `outEnd`: for the
// last, short block, and for any block when less than 64 bytes of room remain.
template <class P>
bool compactBuffered(const char* block, size_t count, StringState& state, char*& write,
                     const char* outEnd) {
  char buffer[64];
  char* kept = buffer;
  size_t none = 0;
  StringState before = state;
  typename P::Block bytes = loadBlock<P>(block, block + count);
  uint64_t keep;
  if (keptOf<P, true>(bytes, block, count, state, kept, none, keep)) {
    kept = P::compress(bytes, keep, buffer);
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

// Writes the kept bytes from `out` on; the level's compress primitive stores 64 bytes, so with
// less room than that left, blocks go through a buffer.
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

}  // namespace
}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_COMPACTION_H
