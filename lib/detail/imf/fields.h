// Lookups over the header fields of a message or a body part, shared by IMFMessage and IMFPart:
// field names and parameter names without regard to ASCII case, the media type, the kind of body
// it asks for, and the decoding its Content-Transfer-Encoding names.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_IMF_FIELDS_H
#define OSTREL_DETAIL_IMF_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "IMFHeader.h"
#include "MString.h"
#include "ZString.h"
#include "detail/imf/words.h"
#include "detail/text/byte_class.h"

namespace ostrel::detail::imf {

// The texts of the header limits, the same in every reading mode.
inline constexpr const char* kHeaderBlockTooLong = "Header block longer than the limit.";
inline constexpr const char* kTooManyFields = "More header fields than the limit.";
inline constexpr const char* kLineTooLong = "Header line longer than the limit.";

// The bit of a field name in a set of names (a 64-bit word): its length plus the low five bits
// of its first byte, so both cases of a name share one; a set without the bit of a name holds no
// field so named.
constexpr uint64_t nameBit(const char* name, size_t length) {
  unsigned first = length > 0 ? static_cast<unsigned char>(name[0]) & 0x1F : 0;
  return uint64_t{1} << ((length + first) & 63);
}

// The name and value windows of a field, made from its record without the copies getKey and
// getValue make of a whole window object.
struct FieldAccess {
  static ZString key(const IMFHeader& header) {
    return ZString(const_cast<char*>(header.name), header.nameLength);
  }
  static ZString value(const IMFHeader& header) {
    return ZString(const_cast<char*>(header.valueStart), header.valueLength);
  }
  // The raw spans, for the loops that look at every field of a block: a window object costs
  // more to make than the comparison it serves.
  static const char* nameData(const IMFHeader& header) { return header.name; }
  static size_t nameLength(const IMFHeader& header) { return header.nameLength; }
  static const char* valueData(const IMFHeader& header) { return header.valueStart; }
  static size_t valueLength(const IMFHeader& header) { return header.valueLength; }
  // refillBlock by the http rules, which also sets `names` to the set of the names read (the
  // nameBit of each).
  static bool refillHttpBlock(ZString& in, std::vector<IMFHeader>& headers, const IMFLimits& limits,
                              uint64_t& names) {
    return IMFHeader::readBlock(in, headers, 0, limits, IMFHeader::Rules::http, &names);
  }
};

// The length of the whole window of `text`, from its start whatever its cursor.
inline size_t wholeLength(const ZString& text) {
  return static_cast<size_t>(text.getCursor() - text.getData()) + text.getLength();
}

// True when the `length` bytes at `a` and `b` are equal without regard to ASCII case.
bool equalIgnoringCase(const char* a, const char* b, size_t length);

// True when the whole window of `name` equals the `length` bytes of `expected` without regard to
// ASCII case.
// Inline: the lookups call it for every field of a block, and the length alone settles most.
inline bool sameName(const ZString& name, const char* expected, size_t length) {
  return wholeLength(name) == length && equalIgnoringCase(name.getData(), expected, length);
}

// True when the name of `header` is the `length` bytes of `expected` without regard to ASCII case.
// The lengths settle most fields without reading a byte.
inline bool hasName(const IMFHeader& header, const char* expected, size_t length) {
  const char* name = FieldAccess::nameData(header);
  return FieldAccess::nameLength(header) == length &&
         (length == 0 || (name[0] | 0x20) == (expected[0] | 0x20)) &&
         equalIgnoringCase(name, expected, length);
}

// The bytes of an RFC 9110 token (tchar): letters, digits and !#$%&'*+-.^_`|~.
struct TokenBytes {
  bool table[256] = {};
  constexpr TokenBytes() {
    for (int c = 0; c < 256; ++c) table[c] = isByteOf(static_cast<char>(c), kHttpToken);
  }
};
inline constexpr TokenBytes kTokenBytes;

// True for a byte of an RFC 9110 token.
inline bool isTokenByte(char c) { return kTokenBytes.table[static_cast<unsigned char>(c)]; }

// True when each of the `length` bytes at `p` is a token byte, by the table, one byte at a time.
inline bool allTokenBytesByTable(const char* p, size_t length) {
  bool ok = true;
  for (size_t i = 0; i < length; ++i) ok &= kTokenBytes.table[static_cast<unsigned char>(p[i])];
  return ok;
}

// True when each of the `length` bytes at `p` is a token byte, given that each is a visible
// US-ASCII byte (0x21 to 0x7E, as the name scans leave them); the bytes up to `limit` may be read.
// The name of every field of an HTTP block passes through here: eight bytes at a time are checked
// to be letters or '-', as nearly all names are (a name of fewer than eight bytes in one word
// read past it, the bytes after it ignored; the last eight bytes of a longer one overlap the word
// before); any other name goes to the table.
inline bool allTokenBytes(const char* p, size_t length, const char* limit) {
  if (length >= 8) {
    bool common = true;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) common &= commonNameBytes(loadWord(p + i)) == kHighBits;
    if (i < length) common &= commonNameBytes(loadWord(p + length - 8)) == kHighBits;
    if (common) return true;
  } else if (limit - p >= 8) {
    // A byte from 0x80 on after the name may carry into the bytes after it only.
    uint64_t keep = ((uint64_t{1} << (length * 8)) - 1) & kHighBits;
    if ((commonNameBytes(loadWord(p)) & keep) == keep) return true;
  }
  return allTokenBytesByTable(p, length);
}

// The first field named `name` (any case), or null.
const IMFHeader* findField(std::span<const IMFHeader> headers, const ZString& name);

// The value of the first field named `name`; with `valueOnly` only the text before its first ';'.
// An empty window when there is none.
ZString fieldValue(std::span<const IMFHeader> headers, const ZString& name, bool valueOnly);

// Finds the parameter `name` (any case) in a field value (RFC 2045 section 5.1) and sets `found`
// to its value, without the quotes of a quoted one. False when no parameter of that name has '='.
bool findParameter(const ZString& value, const ZString& name, ZString& found);

// The parameter `key` of the first field `headerKey`, or the constant "false".
ZString parameterOrFalse(std::span<const IMFHeader> headers, const ZString& headerKey,
                         const ZString& key);

// The body object a Content-Type asks for.
enum class BodyKind { general, plainText, multipart };

// The kind of body the Content-Type field asks for: multipart for any "multipart/" type (any
// case, blanks and folds around it allowed), with its boundary set; plain text for "text/plain";
// general otherwise (no Content-Type included). Throws Exception "Multipart content type without
// a boundary parameter." when a multipart type has no boundary or an empty one.
BodyKind bodyKindOf(std::span<const IMFHeader> headers, ZString& boundary);

// Appends `content` to `out` decoded by the Content-Transfer-Encoding field (RFC 2045 section 6):
// base64 and quoted-printable are decoded; 7bit, 8bit, binary and a missing field copy the bytes.
// Throws Exception "Unknown Content-Transfer-Encoding." for any other value, and the decoders'
// exceptions for invalid content; `out` is then left as it was.
void decodeContent(std::span<const IMFHeader> headers, const ZString& content, MString& out);

}  // namespace ostrel::detail::imf

#endif  // OSTREL_DETAIL_IMF_FIELDS_H
