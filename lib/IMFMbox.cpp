#include "IMFMbox.h"

#include <cstring>

namespace ostrel {

namespace {

bool isFromLine(const char* p, const char* end) {
  return end - p >= 5 && memcmp(p, "From ", 5) == 0;
}

// The next separator line at or after `p`, which stands at the start of a line; `end` if none.
const char* findSeparator(const char* p, const char* end) {
  if (isFromLine(p, end)) return p;
  if (end - p < 6) return end;
  const char* hit = static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), "\nFrom ", 6));
  return hit ? hit + 1 : end;
}

// After the LF of the line at `p`, or `end`.
const char* nextLine(const char* p, const char* end) {
  const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
  return lf ? lf + 1 : end;
}

}  // namespace

IMFMbox::IMFMbox(ZString text) {
  const char* start = text.getData();
  end = start + static_cast<size_t>(text.getCursor() - start) + text.getLength();
  at = start ? findSeparator(start, end) : end;
}

bool IMFMbox::next(ZString& message) {
  if (at == nullptr || at >= end) return false;
  const char* lineEnd = nextLine(at, end);
  const char* fromEnd = lineEnd;
  if (fromEnd > at && fromEnd[-1] == '\n') --fromEnd;
  if (fromEnd > at && fromEnd[-1] == '\r') --fromEnd;
  fromLine = ZString(at, static_cast<size_t>(fromEnd - at));
  const char* next = findSeparator(lineEnd, end);
  const char* stop = next;
  // The empty line written before the next separator is no part of the message.
  if (next < end) {
    if (stop - lineEnd >= 2 && stop[-1] == '\n' && stop[-2] == '\n') {
      --stop;
    } else if (stop - lineEnd >= 3 && memcmp(stop - 3, "\n\r\n", 3) == 0) {
      stop -= 2;
    }
  }
  message = ZString(lineEnd, static_cast<size_t>(stop - lineEnd));
  at = next;
  return true;
}

MString IMFMbox::unquoted(ZString message, Format format) {
  const char* p = message.getData();
  const char* stop = p + static_cast<size_t>(message.getCursor() - p) + message.getLength();
  MString out;
  while (p < stop) {
    const char* lineEnd = nextLine(p, stop);
    const char* q = p;
    while (q < lineEnd && *q == '>') ++q;
    bool quoted = q > p && isFromLine(q, lineEnd) && (format == Format::mboxrd || q - p == 1);
    const char* from = quoted ? p + 1 : p;
    out << ZString(from, static_cast<size_t>(lineEnd - from));
    p = lineEnd;
  }
  return out;
}

}  // namespace ostrel
