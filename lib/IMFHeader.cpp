#include "IMFHeader.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "Exception.h"
#include "Log.h"

// The value scan takes 16 bytes a step with SSE2; OSTREL_NO_SSE2 selects the plain loop.
#if defined(__SSE2__) && !defined(OSTREL_NO_SSE2)
#define OSTREL_IMF_SSE2 1
#include <emmintrin.h>
#endif

namespace ostrel {

namespace {

// Bytes a field name may hold: the visible US-ASCII bytes except ':'.
constexpr std::array<bool, 256> makeNameTable() {
  std::array<bool, 256> table{};
  for (int c = 0x21; c <= 0x7E; ++c) table[c] = c != ':';
  return table;
}

// Bytes that end or break a value line: every control byte except tab (CR and LF among them).
constexpr std::array<bool, 256> makeValueStopTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = c != '\t';
  return table;
}

constexpr std::array<bool, 256> nameTable = makeNameTable();
constexpr std::array<bool, 256> valueStopTable = makeValueStopTable();

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char* skipName(char* p, const char* end) {
  auto isName = [](char c) { return nameTable[static_cast<unsigned char>(c)]; };
  for (; end - p >= 4; p += 4) {
    if (!isName(p[0])) return p;
    if (!isName(p[1])) return p + 1;
    if (!isName(p[2])) return p + 2;
    if (!isName(p[3])) return p + 3;
  }
  while (p < end && isName(*p)) ++p;
  return p;
}

char* skipBlanks(char* p, const char* end) {
  while (p < end && isBlank(*p)) ++p;
  return p;
}

// The first byte at or after `p` that ends or breaks a value line, or `end`.
char* findValueStop(char* p, const char* end) {
#ifdef OSTREL_IMF_SSE2
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t');
  while (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is a control byte when the unsigned minimum with 0x1F leaves it unchanged.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    __m128i stops = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, tab), control);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && !valueStopTable[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Logs the diagnostic line of a name without its colon: the name, and the first byte of the
// input window as a signed char (so 0x80..0xFF read FFFFFFxx).
void logDiagnostic(const ZString& name, const ZString& in) {
  int first = static_cast<signed char>(in.getData()[0]);
  char hex[12];
  snprintf(hex, sizeof hex, "%02X", static_cast<unsigned int>(first));
  Log(LOG_DEBUG_1) << "key=" << name << ' ' << hex;
}

[[noreturn]] void throwAt(ZString& in, char* at, const char* text) {
  in.setCursor(at);
  throw Exception(text);
}

// Why a line cannot start with `at`: a blank opens a continuation, a CR must precede an LF, and
// any other byte cannot start a name.
[[noreturn]] void throwBadLineStart(ZString& in, char* at) {
  if (isBlank(*at)) throw Exception("Header continuation line without a field before it.");
  if (*at == '\r') throwAt(in, at, "CR not followed by LF in a header field.");
  logDiagnostic(ZString(at, 0), in);
  throw Exception("Invalid character in expected header token.");
}

// A name that no colon follows: the diagnostic line, then the exception; the cursor of `in` stays
// after the name.
[[noreturn]] void throwNameWithoutColon(ZString& in, char* start, char* nameEnd) {
  in.setCursor(nameEnd);
  logDiagnostic(ZString(start, static_cast<size_t>(nameEnd - start)), in);
  throw Exception("Invalid character in expected header token.");
}

// True at the end of the text or on a line end (CR LF, LF, or a CR the text ends after).
bool atLineEnd(const char* p, const char* end) {
  return p == end || *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n'));
}

// Reads the name at the cursor of `in` and steps over it and its colon. An empty window, and no
// move, at a line end or the end of `in`, and when `nameMayBeCut` and the end of `in` cuts the
// name.
ZString takeKey(ZString& in, bool nameMayBeCut) {
  char* start = in.getCursor();
  char* end = start + in.getLength();
  char* nameEnd = skipName(start, end);
  if (nameEnd == start || nameEnd == end || *nameEnd != ':') {
    if (nameEnd == start && atLineEnd(start, end)) return ZString();
    if (nameEnd == start) throwBadLineStart(in, start);
    if (nameEnd == end && nameMayBeCut) return ZString();
    throwNameWithoutColon(in, start, nameEnd);
  }
  in.setCursor(nameEnd + 1);
  return ZString(start, static_cast<size_t>(nameEnd - start));
}

// Reads the value after the colon over the field's lines and leaves the cursor of `in` after the
// last one. The value runs from its first byte that is no blank, tab or fold to the end of the
// last line; a value of blanks and folds only is empty. No key, no value.
ZString takeValue(ZString& in, const ZString& key) {
  if (key.getLength() == 0) return ZString();
  char* end = in.getCursor() + in.getLength();
  char* p = skipBlanks(in.getCursor(), end);
  char* emptyAt = p;
  char* first = nullptr;
  for (;;) {
    if (first == nullptr) p = skipBlanks(p, end);
    char* stop = findValueStop(p, end);
    if (first == nullptr && stop != p) first = p;
    if (stop == end || (*stop == '\r' && stop + 1 == end)) {
      // The text ends inside the line (or between its CR and LF): the field ends with it.
      in.setCursor(end);
      return first ? ZString(first, static_cast<size_t>(stop - first)) : ZString(emptyAt, 0);
    }
    char* next = stop + 1;
    if (*stop == '\r') {
      if (*next != '\n') throwAt(in, stop, "CR not followed by LF in a header field.");
      ++next;
    } else if (*stop != '\n') {
      throwAt(in, stop, "Control byte in a header field value.");
    }
    if (next == end || !isBlank(*next)) {
      in.setCursor(next);
      return first ? ZString(first, static_cast<size_t>(stop - first)) : ZString(emptyAt, 0);
    }
    p = next;  // a continuation line
  }
}

}  // namespace

IMFHeader::IMFHeader() = default;

IMFHeader::IMFHeader(ZString& in) : IMFHeader(in, false) {}

IMFHeader::IMFHeader(ZString& in, BlockParse) : IMFHeader(in, true) {}

// Key and value are built straight from the windows the scans return, so a field costs three
// windows and no copies or assignments of them.
IMFHeader::IMFHeader(ZString& in, bool nameMayBeCut)
    : ZString(in), key(takeKey(in, nameMayBeCut)), value(takeValue(in, key)) {}

IMFHeader::IMFHeader(ZString key, ZString value) : key(key), value(value) {}

std::string IMFHeader::getUnfoldedValue() const {
  const char* p = value.getData();
  const char* end = value.getCursor() + value.getLength();
  std::string unfolded;
  unfolded.reserve(static_cast<size_t>(end - p));
  while (p < end) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) {
      unfolded.append(p, end);
      break;
    }
    bool fold = lf + 1 < end && isBlank(lf[1]);
    const char* keepEnd = fold && lf > p && lf[-1] == '\r' ? lf - 1 : lf;
    unfolded.append(p, fold ? keepEnd : lf + 1);
    p = lf + 1;
  }
  return unfolded;
}

void IMFHeader::output(std::ostream& out) const { out << key << ": " << value << "\r\n"; }

bool IMFHeader::parseBlock(ZString& in, std::vector<IMFHeader>& headers) {
  const size_t before = headers.size();
  try {
    for (;;) {
      char* line = in.getCursor();
      char* end = line + in.getLength();
      if (line == end || (*line == '\r' && line + 1 == end)) return false;  // the text stops early
      if (*line == '\n' || (*line == '\r' && line[1] == '\n')) {
        in.setCursor(line + (*line == '\n' ? 1 : 2));
        return true;
      }
      // Parsed in place at the end of the list: no header is copied.
      headers.emplace_back(in, BlockParse());
      if (in.getCursor() == line) {  // the text stops inside a field name
        headers.pop_back();
        return false;
      }
    }
  } catch (...) {
    headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(before), headers.end());
    throw;
  }
}

}  // namespace ostrel
