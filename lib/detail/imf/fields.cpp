/*
 * Looks up header fields by name, cuts their values into media type and parameters, and from these
 * picks the body kind or the content decoder. Control runs one way: a field is found first, its
 * value is then split at ';' or walked parameter by parameter, and the pieces are compared without
 * regard to ASCII case. Lengths are taken over the whole window, so a cursor moved by an earlier
 * reader changes no result. No state is kept between calls.
 */
#include "detail/imf/fields.h"

#include <cstring>

#include "Base64.h"
#include "Exception.h"
#include "QuotedPrintable.h"

namespace ostrel::detail::imf {

namespace {

// Only A to Z change, whatever the locale; bytes from 0x80 on must match exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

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
  // An escape advances two bytes, so in a\"b" the scan stops at the last quote. A backslash that
  // is the final byte advances one, which keeps `p` from passing `end`.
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

// The media type of a Content-Type value: the text before its first ';', blanks and folds around
// it dropped.
ZString mediaTypeOf(const ZString& value) {
  ZString type = beforeSemicolon(value);
  const char* start = type.getData();
  const char* end = start + wholeLength(type);
  // The start moves first and then bounds the trim from the right, so a value of blanks alone
  // gives length 0, not a negative difference.
  start = skipParameterSpace(start, end);
  return ZString(start, static_cast<size_t>(trimParameterSpace(start, end) - start));
}

// True when `text` starts with the `length` bytes of `prefix` without regard to ASCII case.
bool startsWithName(const ZString& text, const char* prefix, size_t length) {
  // The length test must come first: it keeps the comparison from reading past the end of a short
  // `text`.
  return wholeLength(text) >= length && equalIgnoringCase(text.getData(), prefix, length);
}

}  // namespace

bool equalIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i] && asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

const IMFHeader* findField(std::span<const IMFHeader> headers, const ZString& name) {
  const char* wanted = name.getData();
  size_t length = wholeLength(name);
  for (const IMFHeader& header : headers) {
    if (hasName(header, wanted, length)) return &header;
  }
  return nullptr;
}

ZString fieldValue(std::span<const IMFHeader> headers, const ZString& name, bool valueOnly) {
  const IMFHeader* header = findField(headers, name);
  if (header == nullptr) return ZString();
  // This cut trims nothing and ignores quotes: "text/plain ; a=b" gives "text/plain " with its
  // blank, where mediaTypeOf would drop it.
  return valueOnly ? beforeSemicolon(header->getValue()) : header->getValue();
}

// Walks the parameters in place: name, '=', value, then on to the next ';' outside quotes.
bool findParameter(const ZString& value, const ZString& name, ZString& found) {
  const char* p = value.getData();
  const char* end = p + wholeLength(value);
  const char* wanted = name.getData();
  size_t wantedLength = wholeLength(name);
  // At each pass `p` stands at the start of a piece between semicolons. In multipart/mixed;
  // boundary="a;b" the first piece has no '=' and is skipped; the second yields a;b.
  while (p < end) {
    const char* nameStart = skipParameterSpace(p, end);
    p = nameStart;
    while (p < end && *p != '=' && *p != ';') ++p;
    const char* nameEnd = trimParameterSpace(nameStart, p);
    if (p < end && *p == '=') {
      const char* start = skipParameterSpace(p + 1, end);
      const char* stop;
      if (start < end && *start == '"') {
        ++start;
        // Without a closing quote the value runs to `end`. Backslashes of escapes stay in the
        // result, since it is a plain span of the input.
        stop = closingQuote(start, end);
        // Stepping past the closing quote hides any ';' inside the quotes from the search that
        // ends this pass.
        p = stop < end ? stop + 1 : end;
      } else {
        const char* semicolon =
            static_cast<const char*>(memchr(start, ';', static_cast<size_t>(end - start)));
        p = semicolon ? semicolon : end;
        stop = trimParameterSpace(start, p);
      }
      if (static_cast<size_t>(nameEnd - nameStart) == wantedLength &&
          equalIgnoringCase(nameStart, wanted, wantedLength)) {
        // The first match wins over later duplicates, and an empty value still counts as found.
        found = ZString(start, static_cast<size_t>(stop - start));
        return true;
      }
    }
    const char* semicolon = static_cast<const char*>(memchr(p, ';', static_cast<size_t>(end - p)));
    if (semicolon == nullptr) break;
    p = semicolon + 1;
  }
  return false;
}

ZString parameterOrFalse(std::span<const IMFHeader> headers, const ZString& headerKey,
                         const ZString& key) {
  ZString found;
  // A parameter present but empty comes back empty, not as "false".
  if (findParameter(fieldValue(headers, headerKey, false), key, found)) return found;
  return ZString("false");
}

BodyKind bodyKindOf(std::span<const IMFHeader> headers, ZString& boundary) {
  // The parameters are kept here because the boundary is read from this same value.
  ZString value = fieldValue(headers, ZString("Content-Type", 12), false);
  ZString type = mediaTypeOf(value);
  if (startsWithName(type, "multipart/", 10)) {
    if (!findParameter(value, ZString("boundary", 8), boundary) || wholeLength(boundary) == 0) {
      throw Exception("Multipart content type without a boundary parameter.");
    }
    return BodyKind::multipart;
  }
  // The whole type must match, so "text/plainer" is general, while the multipart test above takes
  // any subtype.
  return sameName(type, "text/plain", 10) ? BodyKind::plainText : BodyKind::general;
}

void decodeContent(std::span<const IMFHeader> headers, const ZString& content, MString& out) {
  ZString encoding =
      mediaTypeOf(fieldValue(headers, ZString("Content-Transfer-Encoding", 25), false));
  // A fresh window from the first byte, so content already partly read is still decoded in full.
  ZString whole(content.getData(), wholeLength(content));
  if (sameName(encoding, "base64", 6)) {
    Base64::decodeMime(whole, out);
  } else if (sameName(encoding, "quoted-printable", 16)) {
    QuotedPrintable::decode(whole, out);
  } else if (wholeLength(encoding) == 0 || sameName(encoding, "7bit", 4) ||
             sameName(encoding, "8bit", 4) || sameName(encoding, "binary", 6)) {
    out << whole;
  } else {
    throw Exception("Unknown Content-Transfer-Encoding.");
  }
}

}  // namespace ostrel::detail::imf
