#include "IMFHeader.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "Exception.h"
#include "Log.h"
#include "detail/imf/fields.h"
#include "detail/mail/block.h"
#include "detail/text/lines.h"

namespace ostrel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr const char* kNameNotToken = "Header name is not a token.";
constexpr const char* kValueBreaks = "Header value holds CR, LF or NUL.";

// The first byte at or after `p` that a field name cannot hold, or `end`.
char* skipName(char* p, const char* end) {
  return const_cast<char*>(detail::text::lineKernels().nameEnd(p, end));
}

char* skipBlanks(char* p, const char* end) {
  while (p < end && isBlank(*p)) ++p;
  return p;
}

// The first byte at or after `p` that ends or breaks a value line, or `end`.
char* findValueStop(char* p, const char* end) {
  return const_cast<char*>(detail::text::lineKernels().valueStop(p, end));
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

void IMFHeader::read(ZString& in, bool nameMayBeCut) {
  data = in.getData();
  cursor = in.getCursor();
  length = static_cast<size_t>(cursor - data) + in.getLength();
  // Re-pointed rather than assigned: an assignment would also copy the (empty) piece list and
  // cursor stack of each window.
  key.setZString(takeKey(in, nameMayBeCut));
  value.setZString(takeValue(in, key));
}

void IMFHeader::assign(const ZString& in, char* line, char* key, size_t keyLength, char* value,
                       size_t valueLength) {
  data = in.getData();
  cursor = line;
  length = static_cast<size_t>(in.getCursor() - data) + in.getLength();
  this->key.setZString(ZString(key, keyLength));
  this->value.setZString(ZString(value, valueLength));
}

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

void IMFHeader::checkName(const ZString& name) {
  const char* p = name.getData();
  const char* end = p + detail::imf::wholeLength(name);
  if (p == end) throw Exception(kNameNotToken);
  for (; p < end; ++p) {
    if (!detail::imf::isTokenByte(*p)) throw Exception(kNameNotToken);
  }
}

void IMFHeader::checkValue(const ZString& value, bool foldsAllowed) {
  const char* p = value.getData();
  const char* end = p + detail::imf::wholeLength(value);
  for (; p < end; ++p) {
    if (*p != '\r' && *p != '\n' && *p != '\0') continue;
    // A fold (CR LF or LF, then a blank or a tab) continues the field; it cannot end it.
    if (foldsAllowed && *p != '\0') {
      const char* lf = *p == '\r' && p + 1 < end && p[1] == '\n' ? p + 1 : p;
      if (*lf == '\n' && lf + 1 < end && isBlank(lf[1])) {
        p = lf + 1;
        continue;
      }
    }
    throw Exception(kValueBreaks);
  }
}

void IMFHeader::output(std::ostream& out) const {
  checkName(key);
  checkValue(value, true);
  out << key << ": " << value << "\r\n";
}

bool IMFHeader::parseBlock(ZString& in, std::vector<IMFHeader>& headers) {
  const size_t before = headers.size();
  try {
    return readBlock(in, headers, before);
  } catch (...) {
    headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(before), headers.end());
    throw;
  }
}

bool IMFHeader::refillBlock(ZString& in, std::vector<IMFHeader>& headers) {
  return readBlock(in, headers, 0);
}

// Fields that stand on a line of their own are read a batch at a time by the block scan of the
// active instruction level; any other line (the empty line, a folded field, a line the text cuts,
// anything malformed) is parsed byte by byte, as a header parses itself.
bool IMFHeader::readBlock(ZString& in, std::vector<IMFHeader>& headers, size_t first) {
  const detail::text::LineKernels& lines = detail::text::lineKernels();
  detail::text::FieldSpan spans[16];
  size_t count = first;
  bool closed = false;
  for (;;) {
    char* line = in.getCursor();
    char* end = line + in.getLength();
    if (line == end || (*line == '\r' && line + 1 == end)) break;  // the text stops early
    if (*line == '\n' || (*line == '\r' && line[1] == '\n')) {
      in.setCursor(line + (*line == '\n' ? 1 : 2));
      closed = true;
      break;
    }
    size_t scanned = lines.scanFields(line, end, spans, std::size(spans));
    for (size_t i = 0; i < scanned; ++i) {
      const detail::text::FieldSpan& span = spans[i];
      IMFHeader& header = count < headers.size() ? headers[count] : headers.emplace_back();
      header.assign(in, const_cast<char*>(span.name), const_cast<char*>(span.name),
                    static_cast<size_t>(span.colon - span.name), const_cast<char*>(span.value),
                    static_cast<size_t>(span.valueEnd - span.value));
      ++count;
    }
    if (scanned > 0) {
      in.setCursor(const_cast<char*>(spans[scanned - 1].next));
      continue;
    }
    // Parsed in place: no header is copied, and one the list holds already is read again.
    if (count < headers.size()) {
      headers[count].read(in, true);
    } else {
      headers.emplace_back(in, BlockParse());
    }
    if (in.getCursor() == line) break;  // the text stops inside a field name
    ++count;
  }
  if (count < headers.size()) {
    headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(count), headers.end());
  }
  return closed;
}

bool IMFHeader::parseBlock(ZString& in, std::vector<IMFHeader>& headers, IMFReadMode mode,
                           std::vector<IMFDefect>* defects, const char* origin) {
  if (mode == IMFReadMode::strict) return parseBlock(in, headers);
  detail::mail::DefectSink sink{defects, origin ? origin : in.getCursor(), nullptr, 0};
  return detail::mail::readBlock(in, headers, sink);
}

}  // namespace ostrel
