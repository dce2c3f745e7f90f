#include "IMFMessage.h"

#include <cstdint>
#include <cstring>

#include "Exception.h"
#include "IMFMultipart.h"
#include "IMFPlainText.h"

namespace ostrel {

namespace {

// Headers a typical request or form part carries; reserving them keeps the parse of a header
// block free of allocations beyond this one.
constexpr size_t kExpectedHeaders = 16;

// The largest Content-Length taken: 2^63 - 1.
constexpr uint64_t kMaxContentLength = INT64_MAX;

// The whole window of `text` from its start, whatever its cursor.
size_t wholeLength(const ZString& text) {
  return static_cast<size_t>(text.getCursor() - text.getData()) + text.getLength();
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// True when the `length` bytes at `a` and `b` are equal without regard to ASCII case.
bool equalIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i] && asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// True when the whole window of `name` equals `expected` without regard to ASCII case.
bool isName(const ZString& name, const char* expected, size_t expectedLength) {
  return wholeLength(name) == expectedLength &&
         equalIgnoringCase(name.getData(), expected, expectedLength);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks, tabs and the CR and LF of folds: what may stand around a parameter's parts.
bool isParameterSpace(char c) { return isBlank(c) || c == '\r' || c == '\n'; }

const char* skipParameterSpace(const char* p, const char* end) {
  while (p < end && isParameterSpace(*p)) ++p;
  return p;
}

const char* trimParameterSpace(const char* start, const char* end) {
  while (end > start && isParameterSpace(end[-1])) --end;
  return end;
}

// The closing quote of a quoted value whose text starts at `p`: the first '"' that no backslash
// escapes, or `end`.
const char* closingQuote(const char* p, const char* end) {
  while (p < end && *p != '"') p += (*p == '\\' && p + 1 < end) ? 2 : 1;
  return p;
}

// The text of `value` before its first ';' (all of it when there is none).
ZString beforeSemicolon(const ZString& value) {
  size_t length = wholeLength(value);
  if (length == 0) return ZString();
  const char* semicolon = static_cast<const char*>(memchr(value.getData(), ';', length));
  return ZString(value.getData(),
                 semicolon ? static_cast<size_t>(semicolon - value.getData()) : length);
}

constexpr const char* kBadContentLength = "Content-Length is not a decimal number below 2^63.";

// The number of a Content-Length value: 1*DIGIT below 2^63, then only blanks and folds.
uint64_t contentLengthOf(const ZString& value) {
  const char* p = value.getData();
  const char* end = p + wholeLength(value);
  const char* digits = p;
  uint64_t number = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (number > (kMaxContentLength - digit) / 10) throw Exception(kBadContentLength);
    number = number * 10 + digit;
  }
  if (p == digits || skipParameterSpace(p, end) != end) throw Exception(kBadContentLength);
  return number;
}

}  // namespace

IMFMessage::IMFMessage() = default;

IMFMessage::IMFMessage(ZString& in) : ZString(in) {
  headers.reserve(kExpectedHeaders);
  parseHeaderBlock(in);
  cutBody(in);
}

void IMFMessage::parseHeaderBlock(ZString& in) {
  headerBlockClosed = false;
  for (;;) {
    char* line = in.getCursor();
    char* end = line + in.getLength();
    if (line == end || (*line == '\r' && line + 1 == end)) return;  // the text stops early
    if (*line == '\n' || (*line == '\r' && line[1] == '\n')) {
      in.setCursor(line + (*line == '\n' ? 1 : 2));
      headerBlockClosed = true;
      return;
    }
    // Parsed in place at the end of the list: no header is copied.
    headers.emplace_back(in, IMFHeader::BlockParse());
    if (in.getCursor() == line) {  // the text stops inside a field name
      headers.pop_back();
      return;
    }
  }
}

void IMFMessage::cutBody(ZString& in) {
  missingBodyLength = 0;
  if (!headerBlockClosed) return;
  bool hasLength = false;
  bool hasTransferEncoding = false;
  uint64_t length = 0;
  for (const IMFHeader& header : headers) {
    ZString name = header.getKey();
    if (isName(name, "Content-Length", 14)) {
      uint64_t number = contentLengthOf(header.getValue());
      if (hasLength && number != length) throw Exception("Content-Length fields disagree.");
      hasLength = true;
      length = number;
    } else if (isName(name, "Transfer-Encoding", 17)) {
      hasTransferEncoding = true;
    }
  }
  if (hasLength && hasTransferEncoding) {
    throw Exception("Transfer-Encoding together with Content-Length.");
  }
  if (length == 0) return;
  if (length > in.getLength()) {
    missingBodyLength = static_cast<size_t>(length - in.getLength());
    return;
  }
  ZString bodyText = in.readBlock(static_cast<size_t>(length));
  ZString contentType = getHeader("Content-Type", true);
  if (contentType.equals("multipart/form-data")) {
    body =
        std::make_unique<IMFMultipart>(bodyText, getHeaderKeyPairValue("Content-Type", "boundary"));
  } else if (contentType.equals("text/plain")) {
    body = std::make_unique<IMFPlainText>(bodyText);
  } else {
    body = std::make_unique<IMFBody>(bodyText);
  }
}

IMFMessage::~IMFMessage() = default;

void IMFMessage::output(std::ostream& out) const {
  for (const IMFHeader& header : headers) header.output(out);
  out << "\r\n";
}

void IMFMessage::addHeader(ZString key, ZString value) { headers.emplace_back(key, value); }

void IMFMessage::addHeader(const char* key, ZString value) {
  headers.emplace_back(ZString(key), value);
}

ZString IMFMessage::getHeader(ZString key, bool valueOnly) const {
  const char* name = key.getData();
  size_t nameLength = wholeLength(key);
  for (const IMFHeader& header : headers) {
    if (!isName(header.getKey(), name, nameLength)) continue;
    return valueOnly ? beforeSemicolon(header.getValue()) : header.getValue();
  }
  return ZString();
}

// Walks the parameters in place: name, '=', value, then on to the next ';' outside quotes.
ZString IMFMessage::getHeaderKeyPairValue(ZString headerKey, ZString key) const {
  ZString value = getHeader(headerKey, false);
  const char* p = value.getData();
  const char* end = p + wholeLength(value);
  const char* wanted = key.getData();
  size_t wantedLength = wholeLength(key);
  while (p < end) {
    const char* name = skipParameterSpace(p, end);
    p = name;
    while (p < end && *p != '=' && *p != ';') ++p;
    const char* nameEnd = trimParameterSpace(name, p);
    if (p < end && *p == '=') {
      const char* start = skipParameterSpace(p + 1, end);
      const char* stop;
      if (start < end && *start == '"') {
        ++start;
        stop = closingQuote(start, end);
        p = stop < end ? stop + 1 : end;
      } else {
        const char* semicolon =
            static_cast<const char*>(memchr(start, ';', static_cast<size_t>(end - start)));
        p = semicolon ? semicolon : end;
        stop = trimParameterSpace(start, p);
      }
      if (static_cast<size_t>(nameEnd - name) == wantedLength &&
          equalIgnoringCase(name, wanted, wantedLength)) {
        return ZString(start, static_cast<size_t>(stop - start));
      }
    }
    const char* semicolon = static_cast<const char*>(memchr(p, ';', static_cast<size_t>(end - p)));
    if (semicolon == nullptr) break;
    p = semicolon + 1;
  }
  return ZString("false");
}

ZString IMFMessage::getHeaderKeyPairValue(const char* headerKey, const char* key) const {
  return getHeaderKeyPairValue(ZString(headerKey), ZString(key));
}

}  // namespace ostrel
