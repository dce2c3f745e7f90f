#include "IMFStartLine.h"

#include <cstring>

#include "Exception.h"
#include "detail/imf/fields.h"
#include "detail/imf/words.h"

namespace ostrel {

namespace {

constexpr const char* kTooLong = "Header line longer than the limit.";
constexpr const char* kBadVersion = "HTTP version is not HTTP/digit.digit.";
constexpr const char* kRequestSpaces = "Request line parts not separated by single spaces.";
constexpr const char* kStatusSpaces = "Status line parts not separated by single spaces.";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A byte of a reason phrase: tab, blank, visible US-ASCII, 8-bit (RFC 9112 section 4).
bool isReasonByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7F);
}

// One walk over a start line: the text, where the line limit stops it, and what a stop means.
struct Walk {
  const char* start;
  const char* end;
  const char* stop;  // end, or where the line passes the limit
  bool capped;

  Walk(const char* start, const char* end, size_t limit)
      : start(start), end(end), stop(end), capped(false) {
    if (static_cast<size_t>(end - start) > limit) {
      stop = start + limit;
      capped = true;
    }
  }

  // The answer at `stop`: the text is cut (false), or the line is too long (throws).
  bool cut() const {
    if (capped) throw Exception(kTooLong);
    return false;
  }
};

// Reads "HTTP/d.d" at `p`: the byte after it, null when the text stops inside it.
// A blank where the version should start is one space too many (`spacesText`).
const char* readVersion(const Walk& walk, const char* p, bool& stopped, const char* spacesText) {
  if (walk.stop - p >= 8 && memcmp(p, "HTTP/", 5) == 0 && isDigit(p[5]) && p[6] == '.' &&
      isDigit(p[7])) {
    return p + 8;
  }
  static const char pattern[] = "HTTP/d.d";
  for (int i = 0; i < 8; ++i, ++p) {
    if (p == walk.stop) {
      stopped = true;
      return nullptr;
    }
    bool ok = pattern[i] == 'd' ? isDigit(*p) : *p == pattern[i];
    if (!ok) throw Exception(i == 0 && (*p == ' ' || *p == '\t') ? spacesText : kBadVersion);
  }
  return p;
}

// Reads the line end at `p` (CR LF or a bare LF): the byte after it, null when the text ends
// inside it.
const char* readLineEnd(const Walk& walk, const char* p, const char* spacesText) {
  if (p == walk.end) return nullptr;
  if (*p == '\n') return p + 1;
  if (*p != '\r') throw Exception(spacesText);
  if (p + 1 == walk.end) return nullptr;
  if (p[1] != '\n') throw Exception("Start line not ended by CR LF.");
  return p + 2;
}

}  // namespace

bool IMFStartLine::parseRequest(ZString& in, const IMFLimits& limits) {
  char* start = in.getCursor();
  Walk walk(start, start + in.getLength(), limits.lineLength);
  const char* p = start;
  // Empty lines before the request line (left over after a body, RFC 9112 section 2.2).
  for (;;) {
    if (p < walk.stop && *p == '\n') {
      ++p;
    } else if (walk.stop - p >= 2 && p[0] == '\r' && p[1] == '\n') {
      p += 2;
    } else {
      break;
    }
  }
  const char* methodStart = p;
  if (p < walk.stop && *p == '\r') {  // a CR the text ends after, or one no LF follows
    if (p + 1 == walk.end) return walk.cut();
    throw Exception("Start line not ended by CR LF.");
  }
  while (p < walk.stop && detail::imf::isTokenByte(*p)) ++p;
  if (p == walk.stop) return walk.cut();
  if (*p != ' ') {
    bool space = *p == '\t' || *p == '\r' || *p == '\n';
    throw Exception(space && p != methodStart ? kRequestSpaces : "Request method is not a token.");
  }
  if (p == methodStart) throw Exception("Request method is not a token.");
  const char* methodEnd = p++;
  const char* targetStart = p;
  // A request target is visible US-ASCII (RFC 9112 section 3.2; anything else is sent
  // percent-encoded).
  p = detail::imf::visibleEnd(p, walk.stop);
  if (p == walk.stop) return walk.cut();
  if (*p != ' ' || p == targetStart) {
    bool space = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
    throw Exception(space ? kRequestSpaces
                          : "Request target holds a byte outside visible US-ASCII.");
  }
  const char* targetEnd = p++;
  const char* versionStart = p;
  bool stopped = false;
  p = readVersion(walk, p, stopped, kRequestSpaces);
  if (stopped) return walk.cut();
  const char* next = readLineEnd(walk, p, kRequestSpaces);
  if (next == nullptr) return walk.cut();
  kind = Kind::request;
  method = methodStart;
  methodLength = static_cast<size_t>(methodEnd - methodStart);
  target = targetStart;
  targetLength = static_cast<size_t>(targetEnd - targetStart);
  version = versionStart;
  reason = nullptr;
  reasonLength = 0;
  status = 0;
  in.setCursor(const_cast<char*>(next));
  return true;
}

bool IMFStartLine::parseStatus(ZString& in, const IMFLimits& limits) {
  char* start = in.getCursor();
  Walk walk(start, start + in.getLength(), limits.lineLength);
  bool stopped = false;
  const char* p = readVersion(walk, start, stopped, kStatusSpaces);
  if (stopped) return walk.cut();
  if (p == walk.stop) return walk.cut();
  if (*p != ' ')
    throw Exception(*p == '\t' || *p == '\r' || *p == '\n' ? kStatusSpaces : kBadVersion);
  ++p;
  int code = 0;
  for (int i = 0; i < 3; ++i, ++p) {
    if (p == walk.stop) return walk.cut();
    if (!isDigit(*p))
      throw Exception(*p == ' ' ? kStatusSpaces : "Status code is not three digits.");
    code = code * 10 + (*p - '0');
  }
  if (p == walk.stop) return walk.cut();
  if (*p != ' ') throw Exception(isDigit(*p) ? "Status code is not three digits." : kStatusSpaces);
  const char* reasonStart = ++p;
  while (p < walk.stop && isReasonByte(*p)) ++p;
  if (p == walk.stop) return walk.cut();
  if (*p != '\r' && *p != '\n') throw Exception("Control byte in a reason phrase.");
  const char* next = readLineEnd(walk, p, kStatusSpaces);
  if (next == nullptr) return walk.cut();
  kind = Kind::status;
  method = target = nullptr;
  methodLength = targetLength = 0;
  version = start;
  status = code;
  reason = reasonStart;
  reasonLength = static_cast<size_t>(p - reasonStart);
  in.setCursor(const_cast<char*>(next));
  return true;
}

}  // namespace ostrel
