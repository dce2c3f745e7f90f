#include "detail/mail/block.h"

#include <cstring>
#include <iterator>

#include "Exception.h"
#include "detail/imf/fields.h"
#include "detail/text/lines.h"

namespace ostrel::detail::mail {

namespace {

using Kind = IMFDefect::Kind;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* p, const char* end) {
  while (p < end && isBlank(*p)) ++p;
  return p;
}

// After the LF of the line at `p`, or `end`.
const char* nextLine(const char* p, const char* end) {
  const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
  return lf ? lf + 1 : end;
}

// Reads the value after a colon at `p` over its continuation lines; records a bare CR and control
// bytes once per field. Sets `value` and returns where the next line starts.
const char* readValue(const char* p, const char* end, ZString& value, DefectSink& sink) {
  const text::LineKernels& lines = text::lineKernels();
  bool bareCR = false;
  bool control = false;
  const char* first = nullptr;
  const char* last = p;  // the end of the value so far
  p = skipBlanks(p, end);
  const char* emptyAt = p;
  for (;;) {
    if (first == nullptr) p = skipBlanks(p, end);
    const char* stop = lines.valueStop(p, end);
    if (first == nullptr && stop != p) first = p;
    if (stop == end) {
      last = end;
      p = end;
      break;
    }
    if (*stop == '\r' && stop + 1 < end && stop[1] == '\n') {
      last = stop;
      p = stop + 2;
    } else if (*stop == '\n') {
      last = stop;
      p = stop + 1;
    } else if (*stop == '\r' && stop + 1 == end) {
      last = stop;
      p = end;
      break;
    } else {
      // A byte that breaks the line but ends nothing: kept in the value.
      if (*stop == '\r' ? !bareCR : !control)
        sink.add(*stop == '\r' ? Kind::bareCR : Kind::controlByte, stop);
      (*stop == '\r' ? bareCR : control) = true;
      if (first == nullptr) first = stop;
      p = stop + 1;
      continue;
    }
    if (p == end || !isBlank(*p)) break;  // no continuation line follows
  }
  value = first ? ZString(first, static_cast<size_t>(last - first)) : ZString(emptyAt, 0);
  return p;
}

}  // namespace

bool skipFromLine(ZString& in, DefectSink& sink) {
  const char* p = in.getCursor();
  if (in.getLength() < 5 || memcmp(p, "From ", 5) != 0) return false;
  sink.add(Kind::fromLine, p);
  in.setCursor(const_cast<char*>(nextLine(p, p + in.getLength())));
  return true;
}

namespace {

// The field limits for the field at `line` whose next line starts at `next` (`line` itself
// before the value is read): `count` fields already read.
void checkField(size_t count, const char* line, const char* next, const IMFLimits& limits) {
  if (count == limits.fieldCount) throw Exception(imf::kTooManyFields);
  if (static_cast<size_t>(next - line) > limits.lineLength) throw Exception(imf::kLineTooLong);
}

// readBlock within the window `in`.
bool readWindow(ZString& in, std::vector<IMFHeader>& headers, DefectSink& sink,
                const IMFLimits& limits) {
  const text::LineKernels& lines = text::lineKernels();
  text::FieldSpan spans[16];
  const size_t firstField = headers.size();
  for (;;) {
    const char* line = in.getCursor();
    const char* end = line + in.getLength();
    if (line == end) return false;
    if (*line == '\n' || (*line == '\r' && line + 1 < end && line[1] == '\n')) {
      in.setCursor(const_cast<char*>(line + (*line == '\n' ? 1 : 2)));
      return true;
    }
    if (*line == '\r' && line + 1 == end) {
      in.setCursor(const_cast<char*>(end));
      return false;
    }
    size_t scanned = lines.scanFields(line, end, spans, std::size(spans));
    for (size_t i = 0; i < scanned; ++i) {
      const text::FieldSpan& span = spans[i];
      checkField(headers.size() - firstField, span.name, span.next, limits);
      headers.emplace_back(ZString(span.name, static_cast<size_t>(span.colon - span.name)),
                           ZString(span.value, static_cast<size_t>(span.valueEnd - span.value)));
    }
    if (scanned > 0) {
      in.setCursor(const_cast<char*>(spans[scanned - 1].next));
      continue;
    }
    if (isBlank(*line) && headers.size() == firstField) {
      sink.add(Kind::continuationWithoutField, line);
      in.setCursor(const_cast<char*>(nextLine(line, end)));
      continue;
    }
    const char* nameEnd = lines.nameEnd(line, end);
    const char* colon = skipBlanks(nameEnd, end);
    if (nameEnd == line || colon == end || *colon != ':') {
      // No field: the content starts on this line.
      sink.add(Kind::lineWithoutColon, line);
      return true;
    }
    if (colon != nameEnd) sink.add(Kind::obsoleteFieldName, nameEnd);
    checkField(headers.size() - firstField, line, line, limits);
    ZString value;
    const char* next = readValue(colon + 1, end, value, sink);
    checkField(headers.size() - firstField, line, next, limits);
    headers.emplace_back(ZString(line, static_cast<size_t>(nameEnd - line)), value);
    in.setCursor(const_cast<char*>(next));
  }
}

}  // namespace

// The block is read in a window that ends at the header byte limit; `in` follows its cursor.
bool readBlock(ZString& in, std::vector<IMFHeader>& headers, DefectSink& sink,
               const IMFLimits& limits) {
  const bool capped = in.getLength() > limits.headerBytes;
  ZString window(in.getCursor(), capped ? limits.headerBytes : in.getLength());
  bool closed;
  try {
    closed = readWindow(window, headers, sink, limits);
  } catch (...) {
    in.setCursor(window.getCursor());
    throw;
  }
  in.setCursor(window.getCursor());
  if (!closed && capped) throw Exception(imf::kHeaderBlockTooLong);
  return closed;
}

}  // namespace ostrel::detail::mail
