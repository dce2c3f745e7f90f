// IMFHeader: one header field of an Internet message (RFC 5322 section 2.2), as windows onto the
// caller's message text.
#ifndef OSTREL_IMFHEADER_H
#define OSTREL_IMFHEADER_H

#include <ostream>

#include "ZString.h"

namespace ostrel {

// A field name (`key`) and a field body (`value`). Both are windows onto the message text, which
// the caller keeps alive and unchanged while the header or any window taken from it is in use.
// Keys are runs of the header token characters: the ASCII letters, the digits and '-'. Copying a
// header copies its windows, never text.
//
//   ZString text("Accept: text/html\r\n");
//   IMFHeader header(text);   // key "Accept", value "text/html", cursor after the LF
class IMFHeader : public ZString {
 public:
  // An empty header: own window, key and value all empty.
  IMFHeader();

  // Parses one header line at the cursor of `in`: the key is the run of token characters, then a
  // colon, then spaces and tabs, and the value is the rest of the line without its line end
  // (trailing blanks stay). The cursor of `in` ends after the LF of the line (or at the end of
  // `in` when the line has no end). Only the first colon separates key from value; continuation
  // lines are not joined.
  //
  // When the cursor is not on a token character, spaces and tabs there are skipped and the key
  // and value stay empty; nothing else is consumed.
  //
  // When the key is not followed directly by a colon, prints "key=<key> <byte>\n" to standard
  // output (<byte> being the first byte of `in`'s window as a signed char in "%02X") and throws
  // Exception "Invalid character in expected header token."; the cursor of `in` stays just after
  // the key.
  explicit IMFHeader(ZString& in);

  // A header made of the given windows; they keep pointing at the caller's bytes.
  IMFHeader(ZString key, ZString value);

  // Copies of the key and value windows.
  ZString getKey() const { return key; }
  ZString getValue() const { return value; }

  // Appends "<key>: <value>\r\n" to `out`, each window written whole from its start.
  //
  //   IMFHeader("Accept", "text/html").output(out);   // "Accept: text/html\r\n"
  void output(std::ostream& out) const;

 protected:
  ZString key;
  ZString value;
};

}  // namespace ostrel

#endif  // OSTREL_IMFHEADER_H
