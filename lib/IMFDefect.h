// IMFDefect: how a message is read (strictly, or as stored mail) and what was wrong with it.
#ifndef OSTREL_IMFDEFECT_H
#define OSTREL_IMFDEFECT_H

#include <cstddef>
#include <ostream>

namespace ostrel {

// How the message parsers read a text. The caller chooses; IMFMessage reads HTTP strictly and
// mail (BodyEnd::endOfText) as stored mail unless told otherwise.
enum class IMFReadMode {
  // Today's rules: a malformed header line, a multipart type without a boundary or a part nested
  // too deeply throws. What HTTP needs: a request that breaks the rules is refused.
  strict,
  // As a mail reader reads a mailbox (RFC 5322 section 3.1 and 4, RFC 2045 section 5.2, RFC 2047
  // section 6.3): obsolete and damaged forms are read as well as they can be and each is
  // recorded as an IMFDefect of the message or part. Only a caller's misuse, a text past the
  // limits (IMFLimits) and a failed allocation throw.
  mail,
};

// One thing wrong with a message or part read in mail mode: what it is, where it stands (the
// offset from the first byte of the message text that was parsed) and a short description.
//
//   for (const IMFDefect& defect : message.getDefects())
//     std::cout << defect.offset << ": " << defect.text << '\n';
struct IMFDefect {
  enum class Kind {
    fromLine,                  // a leading mbox "From " line, skipped
    continuationWithoutField,  // a line beginning with a blank before any field, skipped
    obsoleteFieldName,         // blanks between a field name and its colon, accepted
    lineWithoutColon,          // a header line without a colon: the content starts on it
    bareCR,                    // a CR that no LF follows inside a field, kept in the value
    controlByte,               // a control byte in a field value, kept
    invalidMediaType,          // a Content-Type that names no type/subtype: text/plain taken
    missingBoundary,           // a multipart type without a usable boundary: text/plain taken
    missingCloseDelimiter,     // a multipart body without its close delimiter line
    nestingTooDeep,            // a part at the depth limit that would hold parts: not cut
    unknownTransferEncoding,   // a Content-Transfer-Encoding the decoder does not know
    invalidTransferEncoding,   // bytes that the transfer encoding does not allow, skipped or kept
    unknownCharset,            // a charset the system cannot convert: text left as written
    invalidCharsetBytes,       // bytes that are not text in their charset: U+FFFD written
    invalidEncodedWord,        // an encoded word that cannot be decoded: left as written
  };

  Kind kind;
  size_t offset;
  const char* text;  // describe(kind)

  // The short text of a kind, e.g. "Header line without a colon.".
  static const char* describe(Kind kind);

  bool operator==(const IMFDefect&) const = default;
};

// Writes "<offset>: <text>".
std::ostream& operator<<(std::ostream& out, const IMFDefect& defect);

}  // namespace ostrel

#endif  // OSTREL_IMFDEFECT_H
