// IMFMessage: an Internet message (RFC 5322, and the HTTP request form): header fields, the
// empty line, and a body of the length that Content-Length gives.
#ifndef OSTREL_IMFMESSAGE_H
#define OSTREL_IMFMESSAGE_H

#include <memory>
#include <ostream>
#include <vector>

#include "IMFBody.h"
#include "IMFHeader.h"
#include "ZString.h"

namespace ostrel {

// A message parsed from a caller's text or assembled field by field. Headers, body and every
// window the queries return point into the caller's text, which must stay alive and unchanged
// while they are in use. The message owns its body object, so it can be moved but not copied.
//
//   ZString text("Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
//   IMFMessage message(text);   // an IMFPlainText body over "hello"
class IMFMessage : public ZString {
 public:
  // No headers, no body.
  IMFMessage();

  // Parses header lines at the cursor of `in` until an empty line (CR LF alone), then, when
  // Content-Length (up to its first ';', read as a decimal integer) is positive, cuts that many
  // bytes as the body: an IMFMultipart cut at the "boundary" parameter when Content-Type (up to
  // its first ';') is exactly "multipart/form-data", an IMFPlainText when it is exactly
  // "text/plain", an IMFBody otherwise. Field names and content types are matched exactly, case
  // included. The cursor of `in` ends after the empty line, or after the body when there is one.
  //
  // A text that ends before the empty line ends the header block there: the message has the
  // headers read so far and no body.
  //
  // Throws Exception, and no message exists:
  //   - "Invalid character in expected header token." when a key is not followed directly by a
  //     colon (after the diagnostic line of IMFHeader), or when a line starts with a byte that
  //     is neither a token character, nor a space or tab, nor the CR of CR LF; the cursor of
  //     `in` stays on the offending key's end or on that byte;
  //   - "Content-Length exceeds the text after the header block." when fewer bytes than the
  //     length remain; the cursor of `in` stays after the empty line.
  explicit IMFMessage(ZString& in);

  IMFMessage(const IMFMessage&) = delete;
  IMFMessage& operator=(const IMFMessage&) = delete;
  IMFMessage(IMFMessage&&) = default;
  IMFMessage& operator=(IMFMessage&&) = default;
  ~IMFMessage() override;

  // Appends the header block to `out`: every header as IMFHeader::output writes it, in list
  // order, then CR LF. The body is not written.
  void output(std::ostream& out) const;

  // Appends a header made of `key` and `value` after the existing ones; an existing field of
  // that name is kept. A `key` text must outlive the message.
  void addHeader(ZString key, ZString value);
  void addHeader(const char* key, ZString value);

  // The value of the first header whose key has exactly the bytes of `key` (case counts). With
  // `valueOnly` only the text before its first ';' (nothing is trimmed). An empty window when
  // no header matches.
  //
  //   message.getHeader("Content-Type", true);   // "multipart/form-data"
  ZString getHeader(ZString key, bool valueOnly) const;

  // The parameter `key` in the value of header `headerKey`: the value is cut at ';' (at most
  // 255 cuts), blanks before each parameter's name are skipped, and the name runs to the first
  // '=' not preceded by a backslash. A quoted parameter value runs to the next '"' not preceded
  // by a backslash (backslashes kept); an unquoted one runs to the end of the parameter,
  // untrimmed. Returns a window onto the message text, or onto the constant "false" when no
  // parameter "<key>=" is there (a bare parameter without '=' answers "false" too).
  //
  //   // Content-Type: multipart/form-data; boundary="XYZ"
  //   message.getHeaderKeyPairValue("Content-Type", "boundary");   // "XYZ"
  ZString getHeaderKeyPairValue(ZString headerKey, ZString key) const;
  ZString getHeaderKeyPairValue(const char* headerKey, const char* key) const;

  // The body, or null when the message has none. The message keeps ownership.
  IMFBody* getBody() const { return body.get(); }

  // The header fields: parsed ones in text order, then added ones.
  const std::vector<IMFHeader>& getHeaders() const { return headers; }

 protected:
  std::vector<IMFHeader> headers;
  std::unique_ptr<IMFBody> body;
};

}  // namespace ostrel

#endif  // OSTREL_IMFMESSAGE_H
