// What the mail commands need from the library: a message read as mail is stored (its defects
// listed, nothing thrown), its entities in depth-first order, decoded header values, parameters
// with their RFC 2231 forms, file names, content decoded to bytes and to UTF-8 text, and mbox
// splitting. Each is one function here, so a change of the library's interface is a change in
// one place.
#ifndef OSTREL_TOOL_MAIL_BRIDGE_H
#define OSTREL_TOOL_MAIL_BRIDGE_H

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMFEntity.h"
#include "IMFHeader.h"

namespace tool {

// Something wrong in a message, at `offset` of the message text.
struct Defect {
  size_t offset;
  std::string text;
};

// The message itself (depth 0) or one of its parts.
struct Entity {
  int depth = 0;
  std::span<const ostrel::IMFHeader> headers;
  std::string_view content;  // as written, before any decoding
  bool multipart = false;
  const ostrel::IMFEntity* source = nullptr;  // the library's entity
};

// A message parsed from `text` (which must outlive it) as mail is stored: the body runs to the
// end of the text, lines end in CR LF or LF, a leading mbox "From " line is skipped.
class MailMessage {
 public:
  explicit MailMessage(std::string_view text);
  ~MailMessage();
  MailMessage(const MailMessage&) = delete;
  MailMessage& operator=(const MailMessage&) = delete;

  // True when the message could be read at all; otherwise `parseFailure` says where and why.
  bool parsed() const;
  const Defect& parseFailure() const;
  // The message and every part, depth first, in text order.
  const std::vector<Entity>& entities() const;
  // Defects of the message found while reading and decoding it.
  std::vector<Defect> defects() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

// The first field `name` (any case), or null.
const ostrel::IMFHeader* findHeader(std::span<const ostrel::IMFHeader> headers,
                                    std::string_view name);
// A field's value unfolded with its encoded words decoded to UTF-8 (left as written where they
// cannot be decoded).
std::string decodedValue(const ostrel::IMFHeader& header);
// The media type in lower case ("text/plain" when missing), its charset ("us-ascii" for text
// without one; "" for other types) and transfer encoding ("7bit" when missing).
std::string mediaType(const Entity& entity);
std::string charsetOf(const Entity& entity);
std::string transferEncoding(const Entity& entity);
// The attachment's file name: Content-Disposition filename, else Content-Type name, decoded to
// UTF-8; empty when it has none.
std::string fileName(const Entity& entity);
bool isAttachment(const Entity& entity);
// The content decoded by its transfer encoding (leniently, as mail is read).
std::string decodedContent(const Entity& entity);
// The content as UTF-8 text: decoded, then converted from its charset. `unknownCharset` is set
// when the charset cannot be converted (the bytes are then left as they are).
std::string decodedText(const Entity& entity, bool* unknownCharset = nullptr);

// The messages of an mbox text: each window runs from the line after its "From " line to the
// line end before the empty line that precedes the next "From " line. unquoteMbox gives a
// message's text with its quoted "From " lines unquoted (mboxrd: one '>' fewer).
bool isMbox(std::string_view text);
std::vector<std::string_view> splitMbox(std::string_view text);
std::string unquoteMbox(std::string_view message);

}  // namespace tool

#endif  // OSTREL_TOOL_MAIL_BRIDGE_H
