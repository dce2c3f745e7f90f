/*
 * Turns a kind of defect into a fixed English text and prints a defect as its offset, a colon and
 * its text. describe() returns string literals, so callers may keep the pointer and must not free
 * it. The stream operator prints the text stored in the defect and does not call describe()
 * itself.
 */
#include "IMFDefect.h"

namespace ostrel {

const char* IMFDefect::describe(Kind kind) {
  switch (kind) {
    case Kind::fromLine:
      return "Envelope \"From \" line before the header block.";
    case Kind::continuationWithoutField:
      return "Continuation line without a field before it.";
    case Kind::obsoleteFieldName:
      return "Blanks between a field name and its colon.";
    case Kind::lineWithoutColon:
      return "Header line without a colon.";
    case Kind::bareCR:
      return "CR not followed by LF in a header field.";
    case Kind::controlByte:
      return "Control byte in a header field value.";
    case Kind::invalidMediaType:
      return "Content-Type without a type and subtype.";
    case Kind::missingBoundary:
      return "Multipart content type without a boundary parameter.";
    case Kind::missingCloseDelimiter:
      return "Multipart body without its close delimiter.";
    case Kind::nestingTooDeep:
      // The number is written into the text, so a change of the depth limit must be repeated here.
      return "Parts nested deeper than 32 levels.";
    case Kind::unknownTransferEncoding:
      return "Unknown Content-Transfer-Encoding.";
    case Kind::invalidTransferEncoding:
      return "Invalid bytes for the Content-Transfer-Encoding.";
    case Kind::unknownCharset:
      return "Unknown charset.";
    case Kind::invalidCharsetBytes:
      return "Bytes that are not text in their charset.";
    case Kind::invalidEncodedWord:
      return "Encoded word that cannot be decoded.";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer.
  return "";
}

std::ostream& operator<<(std::ostream& out, const IMFDefect& defect) {
  return out << defect.offset << ": " << defect.text;
}

}  // namespace ostrel
