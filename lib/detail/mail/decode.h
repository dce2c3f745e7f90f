// The transfer decoding of an entity's content as a mail reader does it: strictly by the
// decoders of the library, or leniently, taking common misspellings of the encoding names and
// skipping or keeping what the encoding does not allow.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_MAIL_DECODE_H
#define OSTREL_DETAIL_MAIL_DECODE_H

#include <span>

#include "IMFDefect.h"
#include "IMFHeader.h"
#include "MString.h"
#include "ZString.h"
#include "detail/mail/block.h"

namespace ostrel::detail::mail {

// Appends `content` decoded by the Content-Transfer-Encoding of `headers` to `out`. Strict mode
// throws as detail::imf::decodeContent does; mail mode never throws on the content and records
// in `sink` an unknown encoding (content copied) and bytes the encoding does not allow.
void decodeContent(std::span<const IMFHeader> headers, const ZString& content, IMFReadMode mode,
                   MString& out, DefectSink& sink);

// Base64 of a MIME body read leniently (RFC 2045 section 6.8): every character outside the
// alphabet is skipped. False when something other than blanks, line breaks and padding was
// skipped or the text ended inside a group.
bool decodeBase64Lenient(const char* p, const char* end, std::string& out);

// Quoted-printable read leniently (RFC 2045 section 6.7, note 3): a '=' that no two hexadecimal
// digits or line end follow is kept as it is. False when there was one.
bool decodeQuotedPrintableLenient(const char* p, const char* end, std::string& out);

}  // namespace ostrel::detail::mail

#endif  // OSTREL_DETAIL_MAIL_DECODE_H
