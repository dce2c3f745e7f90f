// IMFMessage: an Internet message (RFC 5322, and the HTTP message form of RFC 9112): header
// fields, the empty line, and a body of the length that Content-Length gives.
#ifndef OSTREL_IMFMESSAGE_H
#define OSTREL_IMFMESSAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "IMFBody.h"
#include "IMFDefect.h"
#include "IMFEntity.h"
#include "IMFHeader.h"
#include "IMFLimits.h"
#include "IMFStartLine.h"
#include "MString.h"
#include "ZString.h"

namespace ostrel {

// A message parsed from a caller's text or assembled field by field. Headers, body and every
// window the queries return point into the caller's text, which must stay alive and unchanged
// while they are in use. The message owns its body object, so it can be moved but not copied.
//
// Parsing reads the text as it arrives from a peer or a file: lines may end in CR LF or in a bare
// LF, fields may be folded (see IMFHeader), and a text that stops early gives a message that
// says what is missing instead of an error, so a server can read more bytes and parse again:
//
//   ZString text(buffer, received);
//   IMFMessage message(text);
//   if (!message.isBodyComplete()) { /* read more bytes, then parse the whole text again */ }
//
// An HTTP message's body is cut by Content-Length, so the text after it (the next request of a
// pipeline) stays for the caller; a mail's body is the rest of the text (RFC 5322 section 3.5).
// The caller chooses with BodyEnd; Content-Length is the default:
//
//   ZString mail(stored);   // an e-mail, lines ended by CR LF or LF
//   IMFMessage message(mail, IMFMessage::BodyEnd::endOfText);
//
// A mail is read in mail mode unless the caller asks otherwise (IMFReadMode): nothing a real
// mailbox holds throws, and what was wrong is listed by getDefects() of the message and of each
// part. The message is an IMFEntity: its header fields, content, parts (walk() visits them all),
// media type, parameters and decoded text are read as a part's are.
//
//   IMFMessage message(mail, IMFMessage::BodyEnd::endOfText);   // mail mode
//   std::string subject = message.getDecodedHeader("Subject");
class IMFMessage : public ZString, public IMFEntity {
 public:
  // How the body of an HTTP message is delimited (RFC 9112 section 6.3), as the parse found it.
  enum class Framing {
    none,           // no body (no Content-Length or a length of 0, no Transfer-Encoding)
    contentLength,  // Content-Length bytes
    chunked,        // the chunked coding: read it with IMFChunkedDecoder from the cursor on
    untilClose,     // a response whose body runs until the connection closes; a mail's body
  };

  // Where the body of a parsed message ends.
  enum class BodyEnd {
    contentLength,  // after the bytes that Content-Length counts (HTTP, RFC 9112 section 6.3)
    endOfText,      // at the end of the text (mail, RFC 5322 section 3.5)
  };

  // No headers, no body.
  IMFMessage();

  // Parses the header fields at the cursor of `in` up to the empty line (CR LF or a bare LF on
  // its own), then cuts the body as `bodyEnd` says and builds it by the Content-Type field (RFC
  // 2045 section 5.1, media types in any case, blanks around them allowed): an IMFMultipart for
  // every "multipart/" type (form-data, mixed, alternative, related, signed, report, ...), cut
  // at its "boundary" parameter with its nested parts (see IMFMultipart); an IMFPlainText for
  // "text/plain"; an IMFBody otherwise. Field names are matched without regard to ASCII case.
  // The cursor of `in` ends after the empty line, or after the body when there is one.
  //
  // With BodyEnd::endOfText the body is the rest of `in` (none when nothing follows the empty
  // line); Content-Length and Transfer-Encoding are not looked at. With BodyEnd::contentLength
  // the body rules are those of RFC 9112 section 6.3, applied once the header block is closed:
  //   - Content-Length is 1*DIGIT below 2^63 (blanks and folds after the digits are allowed);
  //     several Content-Length fields must carry the same number. A length of 0 gives no body.
  //   - A length larger than the text after the empty line cuts nothing: the message has no
  //     body yet, isBodyComplete() answers false and getMissingBodyLength() how many bytes are
  //     missing. Nothing is read past the text.
  //   - Transfer-Encoding (several fields join into one list): its codings are tokens separated
  //     by commas, each with optional parameters; "chunked" must be the last coding and appear
  //     once. A message whose last coding is chunked has Framing::chunked: no body is cut, the
  //     cursor stays after the empty line, isBodyComplete() answers false, and the caller reads
  //     the body with IMFChunkedDecoder from the cursor on. A request whose last coding is not
  //     chunked cannot be framed and throws (a server answers 400 and closes).
  //
  // A text that ends before the empty line is not an error: the message keeps the fields read
  // so far (a last field that the text cuts inside its value keeps what it has; a line cut
  // inside its name is left unread, the cursor on its first byte), has no body, and
  // isHeaderBlockClosed() answers false.
  //
  // Throws Exception, and no message exists:
  //   - the exceptions of IMFHeader(ZString&) for a field it cannot parse ("Invalid character in
  //     expected header token.", "Header continuation line without a field before it.", "CR not
  //     followed by LF in a header field.", "Control byte in a header field value."); an empty
  //     line whose CR an LF does not follow also throws "CR not followed by LF in a header
  //     field.";
  //   - "Content-Length is not a decimal number below 2^63." (an empty value, a sign, a second
  //     number, any other byte, or too many digits);
  //   - "Content-Length fields disagree." when two Content-Length fields carry different numbers;
  //   - "Transfer-Encoding together with Content-Length." when both fields are present;
  //   - "Transfer-Encoding is not a list of codings." (no coding, or one that is not a token);
  //   - "Transfer-Encoding chunked is not the last coding." (chunked before another coding, or
  //     twice);
  //   - "Transfer-Encoding of a request does not end in chunked.";
  //   - "Multipart content type without a boundary parameter." for a multipart type whose
  //     boundary is missing or empty, and the exceptions of IMFMultipart for its parts.
  //
  // The parse above is the strict one, which BodyEnd::contentLength reads by default. With
  // BodyEnd::endOfText the default is IMFReadMode::mail: a leading mbox "From " line is skipped,
  // the header block is read as IMFHeader::parseBlock reads it in mail mode (obsolete syntax
  // accepted, a line without a colon starts the content), a multipart type without a usable
  // boundary gives an IMFPlainText body, the parts are read as IMFMultipart reads them in mail
  // mode, and nothing about the text throws but its limits (getLimits(): header bytes, fields,
  // line length, parts, as strictly); each defect is listed by getDefects() (offsets
  // counted from the cursor of `in` at the start) and by the parts' getDefects().
  explicit IMFMessage(ZString& in, BodyEnd bodyEnd = BodyEnd::contentLength);
  IMFMessage(ZString& in, BodyEnd bodyEnd, IMFReadMode mode);

  // The same parse of a text whose cursor the caller does not need back: IMFMessage
  // m(ZString(text)) parses `text`, which must stay alive while the message is used.
  explicit IMFMessage(ZString&& in, BodyEnd bodyEnd = BodyEnd::contentLength);
  IMFMessage(ZString&& in, BodyEnd bodyEnd, IMFReadMode mode);

  // Parses the text at the cursor of `in` into this message, as the constructor does, replacing
  // its headers and body. The list of headers keeps its storage, so a program that parses message
  // after message into one IMFMessage allocates nothing for them (a body object aside), as a
  // parser that fills a caller's array does. Throws what the constructor throws; the message is
  // then left as a new one is, with no headers and no body.
  //
  //   IMFMessage message;
  //   for (ZString& request : requests) message.parse(request);   // one list for them all
  void parse(ZString& in, BodyEnd bodyEnd = BodyEnd::contentLength);
  void parse(ZString& in, BodyEnd bodyEnd, IMFReadMode mode);

  // Reads an HTTP message whole in one call, strictly: a request line or a status line (as
  // `startLine` says; see IMFStartLine), then the header block and body as parse() reads them.
  // Returns true when the start line and the header block are whole (isBodyComplete() tells
  // about the body); false when the text ends first, and then the message is empty when the
  // start line is cut (the cursor of `in` not moved) or holds the fields read so far. The
  // framing of a response follows its status (RFC 9112 section 6.3): 1xx, 204 and 304 have no
  // body; a Transfer-Encoding whose last coding is not chunked, or no Content-Length and no
  // Transfer-Encoding, runs until the connection closes (Framing::untilClose: the rest of the
  // text is the body and isBodyComplete() cannot know the end). Throws the exceptions of
  // IMFStartLine and of parse(); the message is then left empty.
  //
  //   ZString text("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  //   bool whole = message.parse(text, IMFStartLine::Kind::request);   // true
  bool parse(ZString& in, IMFStartLine::Kind startLine);

  // The start line the last parse read, of kind none after a parse without one.
  const IMFStartLine& getStartLine() const { return startLine; }

  // The limits of every parse, strict and mail (IMFLimits); a message keeps them from parse to
  // parse.
  //
  //   message.setLimits(IMFLimits().setFieldCount(64));
  void setLimits(const IMFLimits& newLimits) { limits = newLimits; }
  const IMFLimits& getLimits() const { return limits; }

  IMFMessage(const IMFMessage&) = delete;
  IMFMessage& operator=(const IMFMessage&) = delete;
  IMFMessage(IMFMessage&&) noexcept;
  IMFMessage& operator=(IMFMessage&&) noexcept;
  ~IMFMessage() override;

  // Appends the header block to `out`: every header as IMFHeader::output writes it, in list
  // order, then CR LF. The body is not written. Throws the exceptions of IMFHeader::output for a
  // field that could split the block, before anything is written.
  void output(std::ostream& out) const;

  // Appends a header made of `key` and `value` after the existing ones; an existing field of
  // that name is kept. A `key` text must outlive the message. So that a program cannot split its
  // own message by passing a peer's text through, throws Exception, adding nothing, "Header name
  // is not a token." for a name outside the RFC 9110 token set, and "Header value holds CR, LF or
  // NUL." for any such byte in the value (folds included).
  //
  //   message.addHeader("X-User", "alice\r\nSet-Cookie: admin=1");   // throws
  void addHeader(ZString key, ZString value);
  void addHeader(const char* key, ZString value);

  // getHeader, getHeaderKeyPairValue, getParameter, filename, getDecodedHeader, getMediaType,
  // getParts, walk, getDefects, ...: see IMFEntity. getHeaderKeyPairValue reads parameters as
  // written: separated by ';' (not inside quotes), blanks, tabs and folds around name and '='
  // skipped, a quoted value without its quotes with its escapes as written, an unquoted one to
  // the next ';' without its trailing blanks; "false" when there is none.
  //
  //   // Content-Type: multipart/form-data; Boundary = "XYZ"
  //   message.getHeaderKeyPairValue("Content-Type", "boundary");   // "XYZ"

  // The body, or null when the message has none. The message keeps ownership.
  IMFBody* getBody() const { return body.get(); }

  // The body decoded by the Content-Transfer-Encoding field (RFC 2045 section 6): "base64" by
  // Base64::decodeMime, "quoted-printable" by QuotedPrintable::decode, "7bit", "8bit", "binary"
  // or no field as it stands; empty when there is no body. Read strictly it throws Exception
  // "Unknown Content-Transfer-Encoding." for any other encoding, and the decoders' exceptions;
  // read as mail it decodes leniently as IMFEntity::getDecodedContent() says.
  //
  //   MString text = message.getDecodedBody();   // "café" from "caf=C3=A9"
  MString getDecodedBody() const;

  // The header fields: parsed ones in text order, then added ones.
  const std::vector<IMFHeader>& getHeaders() const { return headers; }

  // --- Completeness of a parsed message ---------------------------------------------------------

  // True when the empty line that ends the header block was read.
  bool isHeaderBlockClosed() const { return headerBlockClosed; }

  // True when the header block is closed and the body that Content-Length announces lies whole
  // in the text (also when there is no body). False while the header block is open, and for a
  // chunked body, which the message does not cut (see getFraming()).
  bool isBodyComplete() const {
    return headerBlockClosed && missingBodyLength == 0 && framing != Framing::chunked;
  }

  // How the body is delimited: none, Content-Length, chunked, or until the connection closes
  // (BodyEnd::endOfText, whose body is the rest of the text). Framing::none while the header
  // block is open.
  //
  //   if (message.getFraming() == IMFMessage::Framing::chunked) { /* IMFChunkedDecoder */ }
  Framing getFraming() const { return framing; }

  // How many bytes the Content-Length body still lacks; 0 when it is whole, when there is no
  // Content-Length, and while the header block is open (the length is not known yet).
  size_t getMissingBodyLength() const { return missingBodyLength; }

 protected:
  // The set that may hold any field name (see cutBody).
  static constexpr uint64_t kAnyName = ~uint64_t{0};

  // Parses fields at the cursor of `in` and appends them to `headers` until the empty line or
  // the end of `in`; sets headerBlockClosed.
  void parseHeaderBlock(ZString& in);

  // Cuts the body from `in` as `bodyEnd` says (the Content-Length and Transfer-Encoding rules,
  // or the rest of the text) and builds it by its Content-Type. `names` holds the bit of each
  // field name in `headers` (detail/imf/fields.h), or more: a name whose bit is clear is not
  // looked for.
  void cutBody(ZString& in, BodyEnd bodyEnd, uint64_t names = kAnyName);

  // Points the entity at the header list, the body and its parts, and the defects; `end` is
  // where the parse stopped.
  void relink(const char* end);

  std::vector<IMFHeader> headers;
  std::unique_ptr<IMFBody> body;
  std::vector<IMFDefect> defectList;
  bool headerBlockClosed = false;
  size_t missingBodyLength = 0;
  Framing framing = Framing::none;
  IMFLimits limits;
  IMFStartLine startLine;

 private:
  void parseFields(ZString& in, BodyEnd bodyEnd, IMFReadMode mode);
  // Leaves the message empty after a failed parse, as a new message is.
  void clearAfterFailure();

  IMFEntity::Shared own;  // what the message's entity points to
};

}  // namespace ostrel

#endif  // OSTREL_IMFMESSAGE_H
