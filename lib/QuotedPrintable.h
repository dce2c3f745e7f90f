// QuotedPrintable: the quoted-printable content transfer encoding of MIME (RFC 2045 section 6.7).
#ifndef OSTREL_QUOTEDPRINTABLE_H
#define OSTREL_QUOTEDPRINTABLE_H

#include "MString.h"
#include "ZString.h"

namespace ostrel {

// Converts bytes to and from quoted-printable text, the encoding of mostly-ASCII mail bodies:
// "=" and two hexadecimal digits stand for a byte, "=" at the end of a line is a soft line break
// that joins it to the next. Both operations read the whole window from its first byte, whatever
// its cursor, and append to an MString, whose block may move.
//
//   MString text;
//   QuotedPrintable::decode(ZString("caf=C3=A9 au=\r\n lait"), text);   // "café au lait"
class QuotedPrintable {
 public:
  // Appends the bytes of the quoted-printable text `text` to `out`. Line by line (a line ends at
  // CR LF or a bare LF): blanks and tabs at the end of a line are dropped (transport adds them);
  // a line that then ends in "=" is a soft line break, which gives nothing; the line end of any
  // other line is kept as it is written. In a line, "=" and two hexadecimal digits (either case)
  // give that byte; every other byte is copied (8-bit bytes, long lines and a bare CR too).
  //
  // Throws Exception "Invalid escape in quoted-printable text." when "=" is followed by anything
  // but two hexadecimal digits or a soft line break, and "Text too long." when `out` would
  // outgrow the largest MString; `out` is then left as it was.
  static void decode(ZString text, MString& out);

  // The same as a mail reader must (RFC 2045 section 6.7, note 3): a "=" that neither two
  // hexadecimal digits nor a line end follow is kept as it is. Throws only "Text too long.".
  // Returns false when there was such a "=".
  //
  //   QuotedPrintable::decodeLenient(ZString("50% = half"), text);   // "50% = half", false
  static bool decodeLenient(ZString text, MString& out);

  // Appends the quoted-printable text of `data` to `out`: lines of at most 76 characters, ended
  // by a soft line break "=" CR LF where a line would grow longer; each CR LF of the data stays a
  // line end; '=', every byte outside '!' to '~' other than blank and tab (bare CR and LF, NUL,
  // bytes 0x7F to 0xFF), and a blank or tab at the end of a line or of the data are written as
  // "=" and two upper-case hexadecimal digits. decode gives the bytes back. Throws only
  // Exception "Text too long." when `out` would outgrow the largest MString.
  //
  //   QuotedPrintable::encode(ZString("a=b \r\n"), text);   // "a=3Db=20\r\n"
  static void encode(ZString data, MString& out);
};

}  // namespace ostrel

#endif  // OSTREL_QUOTEDPRINTABLE_H
