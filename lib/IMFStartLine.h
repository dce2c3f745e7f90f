// IMFStartLine: the first line of an HTTP/1.1 message, a request line (RFC 9112 section 3) or a
// status line (RFC 9112 section 4), as windows onto the caller's text.
#ifndef OSTREL_IMFSTARTLINE_H
#define OSTREL_IMFSTARTLINE_H

#include <cstddef>

#include "IMFLimits.h"
#include "ZString.h"

namespace ostrel {

// A request line "GET /path HTTP/1.1" or a status line "HTTP/1.1 200 OK", read strictly: single
// spaces between the parts, a method that is an RFC 9110 token, a request target of visible
// US-ASCII bytes only, a version "HTTP/" digit "." digit, a three-digit status code, a reason of
// blanks, visible and 8-bit bytes; the line ends in CR LF or a bare LF (RFC 9112 section 2.2).
// Empty lines before a request line are skipped (RFC 9112 section 2.2). Nothing is copied: the
// parts are windows onto the caller's text, which must stay alive and unchanged while they are
// in use.
//
// A text that ends inside the line is not an error: the parse answers false and leaves the
// cursor where it was, so a server reads more bytes and parses again. What the text holds so far
// is checked, so a line that can no longer become valid throws at once.
//
//   ZString text("GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n");
//   IMFStartLine line;
//   line.parseRequest(text);   // true; method "GET", target "/index.html", cursor on "Host"
class IMFStartLine {
 public:
  enum class Kind { none, request, status };

  // No line: kind none, every part empty.
  IMFStartLine() = default;

  // Reads a request line at the cursor of `in`. Returns true when the whole line was read: the
  // cursor of `in` is then after its line end. Returns false when `in` ends inside the line: the
  // cursor is not moved and the line is left as it was.
  //
  // Throws Exception, the cursor of `in` and the line left as they were:
  //   - "Request method is not a token." (an empty method, or a byte no token holds);
  //   - "Request line parts not separated by single spaces.";
  //   - "Request target holds a byte outside visible US-ASCII.";
  //   - "HTTP version is not HTTP/digit.digit.";
  //   - "Start line not ended by CR LF." (a CR with no LF after it);
  //   - "Header line longer than the limit." (the line, empty lines before it included, passes
  //     IMFLimits::lineLength).
  bool parseRequest(ZString& in, const IMFLimits& limits = IMFLimits());

  // Reads a status line at the cursor of `in`, as parseRequest reads a request line.
  //
  //   ZString text("HTTP/1.1 404 Not Found\r\n");
  //   line.parseStatus(text);   // true; status 404, reason "Not Found"
  //
  // Throws Exception as parseRequest does, with, in place of the method and target texts:
  //   - "Status line parts not separated by single spaces.";
  //   - "Status code is not three digits.";
  //   - "Control byte in a reason phrase.".
  bool parseStatus(ZString& in, const IMFLimits& limits = IMFLimits());

  // What was read last: none before the first complete line.
  Kind getKind() const { return kind; }

  // The parts of a request line (empty windows for a status line).
  ZString getMethod() const { return window(method, methodLength); }
  ZString getTarget() const { return window(target, targetLength); }

  // The version text ("HTTP/1.1") and its two digits.
  ZString getVersion() const { return window(version, version ? 8 : 0); }
  int getMajorVersion() const { return version ? version[5] - '0' : 0; }
  int getMinorVersion() const { return version ? version[7] - '0' : 0; }

  // The parts of a status line (0 and an empty window for a request line). The reason may be
  // empty.
  int getStatus() const { return status; }
  ZString getReason() const { return window(reason, reasonLength); }

 private:
  static ZString window(const char* p, size_t n) { return ZString(const_cast<char*>(p), n); }

  Kind kind = Kind::none;
  const char* method = nullptr;
  const char* target = nullptr;
  const char* version = nullptr;
  const char* reason = nullptr;
  size_t methodLength = 0;
  size_t targetLength = 0;
  size_t reasonLength = 0;
  int status = 0;
};

}  // namespace ostrel

#endif  // OSTREL_IMFSTARTLINE_H
