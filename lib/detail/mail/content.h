// What the Content-Type of a message or part asks its reader to do with the content.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_MAIL_CONTENT_H
#define OSTREL_DETAIL_MAIL_CONTENT_H

#include <span>
#include <string>
#include <string_view>

#include "IMFDefect.h"
#include "IMFHeader.h"
#include "ZString.h"
#include "detail/mail/block.h"

namespace ostrel::detail::mail {

struct ContentKind {
  bool multipart = false;  // cut at `boundary`
  bool digest = false;     // a multipart/digest
  bool message = false;    // message/rfc822 (or no Content-Type in a digest)
  bool textPlain = false;  // text/plain as written
  bool plainText = false;  // read as text/plain for want of a usable type or boundary
  bool boundaryCopied = false;
  ZString boundary;          // a window onto the field value, unless boundaryCopied
  std::string boundaryText;  // the decoded boundary when boundaryCopied
};

// Reads the Content-Type field of `fields` (RFC 2045 section 5, RFC 2046): any "multipart/" type
// with its boundary parameter (quoted, escaped or in RFC 2231 pieces), message/rfc822, text/plain.
// `inDigest`: the entity is a part of a multipart/digest. Strictly a multipart type without a
// usable boundary throws Exception "Multipart content type without a boundary parameter."; in
// mail mode it is read as text/plain, as is a type that names no type/subtype, each recorded in
// `sink`.
// True for "type/subtype": two tokens around one '/' (RFC 2045 section 5.1).
bool isMediaType(std::string_view type);

ContentKind contentKindOf(std::span<const IMFHeader> fields, bool inDigest, IMFReadMode mode,
                          DefectSink& sink);

}  // namespace ostrel::detail::mail

#endif  // OSTREL_DETAIL_MAIL_CONTENT_H
