#include "IMFMessage.h"

#include <cstring>

#include "Exception.h"
#include "IMFMultipart.h"
#include "IMFPlainText.h"

namespace ostrel {

namespace {

// Headers a typical request or form part carries; reserving them keeps the parse of a header
// block free of allocations beyond this one.
constexpr size_t kExpectedHeaders = 16;

// Most cuts a parameter list is split into; the rest stays in the last parameter.
constexpr int kMaxParameterCuts = 255;

// The whole window of `text` from its start, whatever its cursor.
size_t wholeLength(const ZString& text) {
  return static_cast<size_t>(text.getCursor() - text.getData()) + text.getLength();
}

// True when both whole windows hold the same bytes.
bool sameBytes(const ZString& a, const ZString& b) {
  size_t length = wholeLength(a);
  return length == wholeLength(b) && (length == 0 || memcmp(a.getData(), b.getData(), length) == 0);
}

// The text of `value` before its first ';' (all of it when there is none).
ZString beforeSemicolon(const ZString& value) {
  size_t length = wholeLength(value);
  if (length == 0) return ZString();
  const char* semicolon = static_cast<const char*>(memchr(value.getData(), ';', length));
  return ZString(value.getData(),
                 semicolon ? static_cast<size_t>(semicolon - value.getData()) : length);
}

// Reads one "name=value" parameter; true with the value in `result` when the name is `key`.
bool matchParameter(ZString parameter, const ZString& key, ZString& result) {
  while (!parameter.eod() && (parameter.getChar() == ' ' || parameter.getChar() == '\t')) {
    parameter.nextChar();
  }
  ZString name = parameter.getTokenExclude("=");
  if (!parameter.ifNext("=") || !sameBytes(name, key)) return false;
  result = parameter.ifNext("\"") ? parameter.getTokenExclude("\"") : parameter.unparsed();
  return true;
}

// True when the unparsed part of `in` begins with CR LF.
bool startsWithCrLf(const ZString& in) {
  return in.getLength() >= 2 && in.getCursor()[0] == '\r' && in.getCursor()[1] == '\n';
}

}  // namespace

IMFMessage::IMFMessage() = default;

IMFMessage::IMFMessage(ZString& in) : ZString(in) {
  headers.reserve(kExpectedHeaders);
  bool blockClosed = false;
  while (!in.eod()) {
    if (startsWithCrLf(in)) {
      in.incrementCursor(2);
      blockClosed = true;
      break;
    }
    const char* lineStart = in.getCursor();
    // Parsed in place at the end of the list: no header is copied.
    headers.emplace_back(in);
    // A line the header parse cannot even start on would otherwise be retried forever.
    if (in.getCursor() == lineStart) {
      throw Exception("Invalid character in expected header token.");
    }
  }
  if (!blockClosed) return;

  int contentLength = getHeader("Content-Length", true).asInteger();
  if (contentLength <= 0) return;
  if (static_cast<size_t>(contentLength) > in.getLength()) {
    throw Exception("Content-Length exceeds the text after the header block.");
  }
  ZString bodyText = in.readBlock(static_cast<size_t>(contentLength));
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
  for (const IMFHeader& header : headers) {
    if (!sameBytes(header.getKey(), key)) continue;
    return valueOnly ? beforeSemicolon(header.getValue()) : header.getValue();
  }
  return ZString();
}

ZString IMFMessage::getHeaderKeyPairValue(ZString headerKey, ZString key) const {
  ZString value = getHeader(headerKey, false);
  if (wholeLength(value) == 0) return ZString("false");
  // Walks the ';'-separated parameters in place rather than splitting into a list.
  char* piece = value.getData();
  char* end = piece + wholeLength(value);
  ZString result;
  for (int cuts = kMaxParameterCuts;; --cuts) {
    char* semicolon = nullptr;
    if (cuts > 0 && piece != end) {
      semicolon = static_cast<char*>(memchr(piece, ';', static_cast<size_t>(end - piece)));
    }
    char* pieceEnd = semicolon ? semicolon : end;
    if (matchParameter(ZString(piece, static_cast<size_t>(pieceEnd - piece)), key, result)) {
      return result;
    }
    if (semicolon == nullptr) break;
    piece = semicolon + 1;
  }
  return ZString("false");
}

ZString IMFMessage::getHeaderKeyPairValue(const char* headerKey, const char* key) const {
  return getHeaderKeyPairValue(ZString(headerKey), ZString(key));
}

}  // namespace ostrel
