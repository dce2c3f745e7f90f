#include "IMFHeader.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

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

IMFHeader::IMFHeader(ZString& in, bool nameMayBeCut) { read(in, nameMayBeCut); }

IMFHeader::IMFHeader(ZString key, ZString value)
    : name(key.getData()),
      nameLength(detail::imf::wholeLength(key)),
      valueStart(value.getData()),
      valueLength(detail::imf::wholeLength(value)) {}

void IMFHeader::read(ZString& in, bool nameMayBeCut) {
  ZString key = takeKey(in, nameMayBeCut);
  ZString value = takeValue(in, key);
  assign(key.getData(), key.getLength(), value.getData(), value.getLength());
}

std::string IMFHeader::getUnfoldedValue() const {
  const char* p = valueStart;
  const char* end = valueStart + valueLength;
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
  ZString key = getKey();
  ZString value = getValue();
  checkName(key);
  checkValue(value, true);
  out << key << ": " << value << "\r\n";
}

bool IMFHeader::parseBlock(ZString& in, std::vector<IMFHeader>& headers, const IMFLimits& limits,
                           Rules rules) {
  const size_t before = headers.size();
  try {
    return readBlock(in, headers, before, limits, rules);
  } catch (...) {
    headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(before), headers.end());
    throw;
  }
}

bool IMFHeader::refillBlock(ZString& in, std::vector<IMFHeader>& headers, const IMFLimits& limits,
                            Rules rules) {
  return readBlock(in, headers, 0, limits, rules);
}

namespace {

// A name of visible bytes that holds one outside the token set: the diagnostic line of the name up
// to that byte, then the exception, the cursor of `in` on that byte.
[[noreturn]] void throwNotToken(ZString& in, const char* name, const char* nameEnd) {
  const char* p = name;
  while (p < nameEnd && detail::imf::isTokenByte(*p)) ++p;
  logDiagnostic(ZString(const_cast<char*>(name), static_cast<size_t>(p - name)), in);
  in.setCursor(const_cast<char*>(p));
  throw Exception("Invalid character in expected header token.");
}

constexpr const char* kBlockTooLong = detail::imf::kHeaderBlockTooLong;
constexpr const char* kTooManyFields = detail::imf::kTooManyFields;
constexpr const char* kLineTooLong = detail::imf::kLineTooLong;

// The rules for one field read from `line` up to `next` (its line end included): a line within
// the limit; by the http rules also a name of token bytes and no fold. Returns the value's
// length, by the http rules without the blanks and tabs after it.
size_t checkField(ZString& in, const char* line, const char* next, const char* name,
                  size_t nameLength, const char* value, size_t valueLength, const IMFLimits& limits,
                  bool http, bool mayFold) {
  if (static_cast<size_t>(next - line) > limits.lineLength) throw Exception(kLineTooLong);
  if (!http) return valueLength;
  if (!detail::imf::allTokenBytesByTable(name, nameLength))
    throwNotToken(in, name, name + nameLength);
  // A line end before the field's last one is a fold (the block scan reads no folded field).
  const char* last = next - 1;
  if (mayFold && last > line && memchr(line, '\n', static_cast<size_t>(last - line)) != nullptr) {
    in.setCursor(const_cast<char*>(line));
    throw Exception("Obsolete line folding in a header field.");
  }
  while (valueLength > 0 && isBlank(value[valueLength - 1])) --valueLength;
  return valueLength;
}

}  // namespace

// Fields that stand on a line of their own are read a batch at a time by the block scan of the
// active instruction level; any other line (the empty line, a folded field, a line the text cuts,
// anything malformed) is parsed byte by byte, as a header parses itself. The scan never looks
// past the header byte limit, and the list never grows past the field limit.
bool IMFHeader::readBlock(ZString& in, std::vector<IMFHeader>& headers, size_t first,
                          const IMFLimits& limits, Rules rules, uint64_t* names) {
  const bool http = rules == Rules::http;
  const detail::text::LineKernels& lines = detail::text::lineKernels();
  detail::text::FieldSpan spans[16];
  size_t count = first;
  bool closed = false;
  bool tooMany = false;
  uint64_t nameSet = 0;  // the names read, as a set of their bits
  char* const start = in.getCursor();
  const bool capped = in.getLength() > limits.headerBytes;
  char* const end = start + (capped ? limits.headerBytes : in.getLength());
  // The block is read in a window that ends at the limit; `in` follows its cursor.
  ZString window(start, static_cast<size_t>(end - start));
  try {
    for (;;) {
      char* line = window.getCursor();
      if (line == end || (*line == '\r' && line + 1 == end)) break;  // the text stops early
      if (*line == '\n' || (*line == '\r' && line[1] == '\n')) {
        window.setCursor(line + (*line == '\n' ? 1 : 2));
        closed = true;
        break;
      }
      bool tokenNames = false;
      size_t scanned = http ? lines.scanTokenFields(line, end, spans, std::size(spans), tokenNames)
                            : lines.scanFields(line, end, spans, std::size(spans));
      if (scanned > 0) {
        // The list grows once per batch; each field is then checked and pointed in place.
        if (count - first + scanned > limits.fieldCount) {
          scanned = limits.fieldCount - (count - first);
          if (scanned == 0) throw Exception(kTooManyFields);
          tooMany = true;
        }
        if (headers.size() < count + scanned) headers.resize(count + scanned);
        // The checks first, each over the whole batch in a loop of its own; a batch that fails
        // one is gone through field by field for the first fault, in the order of the text.
        bool pass =
            static_cast<size_t>(spans[scanned - 1].next - spans[0].name) <= limits.lineLength;
        // The scan has checked the names when it says they are all tokens.
        if (http && !tokenNames) {
          for (size_t i = 0; i < scanned; ++i) {
            pass &= detail::imf::allTokenBytes(
                spans[i].name, static_cast<size_t>(spans[i].colon - spans[i].name), end);
          }
        }
        if (!pass) {
          for (size_t i = 0; i < scanned; ++i) {
            const detail::text::FieldSpan& span = spans[i];
            if (static_cast<size_t>(span.next - span.name) > limits.lineLength) {
              window.setCursor(const_cast<char*>(span.name));
              throw Exception(kLineTooLong);
            }
            if (http && !detail::imf::allTokenBytesByTable(
                            span.name, static_cast<size_t>(span.colon - span.name))) {
              throwNotToken(window, span.name, span.colon);
            }
          }
        }
        IMFHeader* out = headers.data() + count;
        for (size_t i = 0; i < scanned; ++i) {
          const detail::text::FieldSpan& span = spans[i];
          const char* valueEnd = span.valueEnd;
          if (http) {
            while (valueEnd > span.value && isBlank(valueEnd[-1])) --valueEnd;
          }
          const size_t nameLength = static_cast<size_t>(span.colon - span.name);
          nameSet |= detail::imf::nameBit(span.name, nameLength);
          out[i].assign(span.name, nameLength, span.value,
                        static_cast<size_t>(valueEnd - span.value));
        }
        count += scanned;
        window.setCursor(const_cast<char*>(spans[scanned - 1].next));
        if (tooMany) throw Exception(kTooManyFields);
        continue;
      }
      if (http && isBlank(*line) && count > first) {
        window.setCursor(line);
        throw Exception("Obsolete line folding in a header field.");
      }
      if (count - first == limits.fieldCount) throw Exception(kTooManyFields);
      if (http) {
        // The name first, once its colon is here: a name that is no token is refused before
        // anything in its value is read, so every cut of the text throws the same or nothing.
        const char* colon = skipName(line, end);
        if (colon < end && *colon == ':' &&
            !detail::imf::allTokenBytes(line, static_cast<size_t>(colon - line), end)) {
          throwNotToken(window, line, colon);
        }
        // A field whose next line is a fold: its first line is read alone, so that its own
        // faults come first whatever the fold holds, then the fold is refused. Every cut of the
        // text then throws the same or nothing.
        const char* lf =
            static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (lf != nullptr && lf + 1 < end && isBlank(lf[1])) {
          ZString firstLine(line, static_cast<size_t>(lf + 1 - line));
          IMFHeader probe(firstLine, true);
          if (probe.nameLength > 0) {
            checkField(window, line, lf + 1, probe.name, probe.nameLength, probe.valueStart,
                       probe.valueLength, limits, http, false);
          }
          window.setCursor(const_cast<char*>(lf + 1));
          throw Exception("Obsolete line folding in a header field.");
        }
      }
      IMFHeader field(window, true);  // parsed in place on the stack: the list grows only for it
      char* next = window.getCursor();
      if (next == line) break;  // the text stops inside a field name
      if (field.nameLength > 0) {
        field.valueLength = checkField(window, line, next, field.name, field.nameLength,
                                       field.valueStart, field.valueLength, limits, http, true);
      }
      nameSet |= detail::imf::nameBit(field.name, field.nameLength);
      if (count < headers.size()) {
        headers[count] = field;
      } else {
        headers.push_back(field);
      }
      ++count;
    }
  } catch (const std::bad_alloc&) {
    in.setCursor(window.getCursor());
    throw Exception("Not enough memory to parse the message.");
  } catch (...) {
    in.setCursor(window.getCursor());
    throw;
  }
  in.setCursor(window.getCursor());
  if (!closed && capped) throw Exception(kBlockTooLong);
  if (names != nullptr) *names = nameSet;
  if (count < headers.size()) {
    headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(count), headers.end());
  }
  return closed;
}

bool IMFHeader::parseBlock(ZString& in, std::vector<IMFHeader>& headers, IMFReadMode mode,
                           std::vector<IMFDefect>* defects, const char* origin) {
  if (mode == IMFReadMode::strict) return parseBlock(in, headers);
  detail::mail::DefectSink sink{defects, origin ? origin : in.getCursor(), nullptr, 0};
  // A failure leaves both lists as they were.
  const size_t fieldsBefore = headers.size();
  const size_t defectsBefore = defects ? defects->size() : 0;
  auto restore = [&] {
    headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(fieldsBefore), headers.end());
    if (defects) {
      defects->erase(defects->begin() + static_cast<std::ptrdiff_t>(defectsBefore), defects->end());
    }
  };
  try {
    return detail::mail::readBlock(in, headers, sink);
  } catch (const std::bad_alloc&) {
    restore();
    throw Exception("Not enough memory to parse the message.");
  } catch (...) {
    restore();
    throw;
  }
}

}  // namespace ostrel
