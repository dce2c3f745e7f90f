// The scans of the header parse, per instruction level: the end of a field name and the end of a
// value line, 64 bytes at a time (detail/text/header_lines.h). Every level
// gives the same answer on every input, and none reads at or past `end`.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_TEXT_LINES_H
#define OSTREL_DETAIL_TEXT_LINES_H

#include <cstddef>

#include "detail/simd/cpu.h"

namespace ostrel::detail::text {

// One header field on a line of its own, as the block scan reads it: the name runs from `name`
// to `colon`; the value is [value, valueEnd) (empty at `value` when there is none), after the
// blanks that follow the colon; `next` is the line after its line end.
struct FieldSpan {
  const char* name;
  const char* colon;
  const char* value;
  const char* valueEnd;
  const char* next;
};

struct LineKernels {
  // Reads header fields from `p` on into `spans` (at most `capacity`), one line each: a name of
  // visible US-ASCII bytes other than ':', a colon, blanks and tabs, then value bytes (no control
  // byte but tab) up to CR LF or LF, with the next line not beginning with a blank or a tab.
  // Stops at the first line that is not such a field (the empty line, a folded field, a line the
  // text ends in, anything malformed), which the caller reads byte by byte. Returns the number
  // of fields read; they end where the caller goes on.
  size_t (*scanFields)(const char* p, const char* end, FieldSpan* spans, size_t capacity);
  // scanFields, which on a level with a byte table lookup also tells whether the name of every
  // field read is a token: `tokenNames` true when it is; false when a name is not, or when the
  // level does not look (the caller then checks the names).
  size_t (*scanTokenFields)(const char* p, const char* end, FieldSpan* spans, size_t capacity,
                            bool& tokenNames);
  // The first byte at or after `p` that a field name cannot hold (anything but the visible
  // US-ASCII bytes 0x21 to 0x7E, and ':'), or `end`.
  const char* (*nameEnd)(const char* p, const char* end);
  // The first byte at or after `p` that ends or breaks a value line (a control byte other than
  // tab: CR and LF among them), or `end`.
  const char* (*valueStop)(const char* p, const char* end);
};

// The scans of `level` (detail/simd/kernels.cpp).
const LineKernels& lineKernelsAt(simd::Level level);

inline const LineKernels& lineKernels() { return lineKernelsAt(simd::activeLevel()); }

}  // namespace ostrel::detail::text

#endif  // OSTREL_DETAIL_TEXT_LINES_H
