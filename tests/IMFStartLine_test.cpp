/*
 * Checks the reading of HTTP request and status lines that are complete, cut short or malformed.
 * Two helpers turn a parse into one string, which is the joined parts, "cut" for a line that is
 * not complete yet, or the text of the exception, so the tables can hold plain strings. Loops then
 * try the cuts of a valid request line and the byte values in its target, and a small line limit
 * is tested by counting bytes around it.
 */
#include "IMFStartLine.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ExactText.h"
#include "support/Exceptions.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// A start line as a test sees it: its parts joined, or the exception text.
std::string readRequest(const std::string& text, size_t* rest = nullptr) {
  // The parts are copied into the result inside the lambda, while the text buffer they were read
  // from still exists.
  return outcomeOf([&] {
    ExactText exact(text);
    IMFStartLine line;
    if (!line.parseRequest(exact.view())) return std::string("cut");
    // Set after a successful parse and left alone otherwise. getLength() counts from the cursor,
    // so this is the number of bytes behind the line.
    if (rest) *rest = exact.view().getLength();
    return line.getMethod().str() + "|" + line.getTarget().str() + "|" + line.getVersion().str() +
           "|" + std::to_string(line.getMajorVersion()) + "." +
           std::to_string(line.getMinorVersion());
  });
}

std::string readStatus(const std::string& text) {
  return outcomeOf([&] {
    ExactText exact(text);
    IMFStartLine line;
    if (!line.parseStatus(exact.view())) return std::string("cut");
    return line.getVersion().str() + "|" + std::to_string(line.getStatus()) + "|" +
           line.getReason().str();
  });
}

TEST(IMFStartLineRequest, ReadsValidLinesAndRefusesEachMalformedShape) {
  const std::string spaces = "Request line parts not separated by single spaces.";
  const std::string method = "Request method is not a token.";
  const std::string target = "Request target holds a byte outside visible US-ASCII.";
  const std::string version = "HTTP version is not HTTP/digit.digit.";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Empty lines before a request are skipped. A CR at the end of the text gives "cut", since an LF
  // may still follow, but a CR before another byte is an error. The version ends after its second
  // digit, so the extra 0 in "HTTP/1.10" is reported as a spacing error, while "HTTP/11" is a bad
  // version.
  const Case cases[] = {
      {"GET /index.html HTTP/1.1\r\n", "GET|/index.html|HTTP/1.1|1.1"},
      {"GET / HTTP/1.0\n", "GET|/|HTTP/1.0|1.0"},
      {"\r\n\nPOST /a?b=c HTTP/1.1\r\n", "POST|/a?b=c|HTTP/1.1|1.1"},
      {"OPTIONS * HTTP/1.1\r\n", "OPTIONS|*|HTTP/1.1|1.1"},
      {"CONNECT example.com:443 HTTP/1.1\r\n", "CONNECT|example.com:443|HTTP/1.1|1.1"},
      {"M-SEARCH http://h/p#x HTTP/2.0\r\n", "M-SEARCH|http://h/p#x|HTTP/2.0|2.0"},
      {"GET  / HTTP/1.1\r\n", spaces},
      {"GET /  HTTP/1.1\r\n", spaces},
      {"GET\t/ HTTP/1.1\r\n", spaces},
      {"GET / HTTP/1.1 \r\n", spaces},
      {"GET /\r\n", spaces},
      {"GET\r\n", spaces},
      {" GET / HTTP/1.1\r\n", method},
      {"G(T / HTTP/1.1\r\n", method},
      {"G\xc3\xa9T / HTTP/1.1\r\n", method},
      {"GET /a\x01 HTTP/1.1\r\n", target},
      {"GET /\xc3\xa9 HTTP/1.1\r\n", target},
      {"GET /\x7f HTTP/1.1\r\n", target},
      {"GET / http/1.1\r\n", version},
      {"GET / HTTP/1.10\r\n", spaces},
      {"GET / HTTP/11\r\n", version},
      {"GET / HTTP/1.x\r\n", version},
      {"GET / HTTP/1.1\rX\r\n", "Start line not ended by CR LF."},
      {"GET / HTTP/1", "cut"},
      {"", "cut"},
      {"\r\n", "cut"},
      {"\r\n\r", "cut"},
      {"\rGET / HTTP/1.1\r\n", "Start line not ended by CR LF."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(readRequest(c.text), c.expected);
  }
}

// Every cut of a valid line is incomplete, never an error, and moves no cursor; the whole line
// leaves the cursor on the byte after it.
TEST(IMFStartLineRequest, EveryCutOfAValidLineIsIncomplete) {
  const std::string text = "\r\nDELETE /items/7?x=%20 HTTP/1.1\r\nHost: a\r\n";
  const size_t lineEnd = text.find("Host");
  // The cuts run from the empty text to the line that lacks nothing but its final LF.
  for (size_t cut = 0; cut < lineEnd; ++cut) {
    SCOPED_TRACE(cut);
    ExactText exact(text.substr(0, cut));
    IMFStartLine line;
    EXPECT_FALSE(line.parseRequest(exact.view()));
    EXPECT_EQ(exact.view().getLength(), cut);
    // The kind stays unset even when the method and the target were already there in full.
    EXPECT_EQ(line.getKind(), IMFStartLine::Kind::none);
  }
  size_t rest = 0;
  EXPECT_EQ(readRequest(text, &rest), "DELETE|/items/7?x=%20|HTTP/1.1|1.1");
  // Nine bytes remain, "Host: a\r\n".
  EXPECT_EQ(rest, text.size() - lineEnd);
}

// Every byte at every place of targets of 1 to 17 bytes: a target is taken exactly when each of
// its bytes is visible US-ASCII.
TEST(IMFStartLineRequest, EachByteAtEachPlaceOfATargetIsChecked) {
  // Gathers the failures for a single check at the end, since the loops read 153 places times 255
  // bytes, 39015 lines in all.
  std::string mismatches;
  for (size_t length = 1; length <= 17; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte <= 0xFF; ++byte) {
        if (byte == ' ') continue;  // two parts then, not one
        std::string target(length, 'a');
        target[at] = static_cast<char>(byte);
        std::string expected = "GET|" + target + "|HTTP/1.1|1.1";
        // Comes before the range check, which these three bytes would meet as well: they are
        // reported as a spacing error and not as a bad target.
        if (byte == '\t' || byte == '\r' || byte == '\n') {
          expected = "Request line parts not separated by single spaces.";
        } else if (byte < 0x21 || byte > 0x7E) {
          expected = "Request target holds a byte outside visible US-ASCII.";
        }
        std::string text = "GET " + target + " HTTP/1.1\r\n";
        std::string outcome = readRequest(text);
        if (outcome != expected) {
          mismatches += testing::PrintToString(text) + " gave " + outcome + "\n";
        }
      }
    }
  }
  EXPECT_EQ(mismatches, "");
}

TEST(IMFStartLineRequest, AMalformedPrefixThrowsBeforeTheLineEnds) {
  // None of these texts has a line end, yet they throw and do not give "cut". "HTX" fails at its
  // third byte, where "HTT" would still be a valid start.
  EXPECT_EQ(readRequest("GET /a\x01"), "Request target holds a byte outside visible US-ASCII.");
  EXPECT_EQ(readRequest("GET / HTX"), "HTTP version is not HTTP/digit.digit.");
  EXPECT_EQ(readRequest("G{"), "Request method is not a token.");
}

TEST(IMFStartLineLimits, ALineLongerThanTheLimitThrowsAtAndPastIt) {
  IMFLimits limits;
  limits.setLineLength(16);
  struct Case {
    std::string text;
    std::string expected;
  };
  // The line end does not count: "GET /ab HTTP/1.1" has 16 bytes and passes with CR LF behind it.
  // Skipped empty lines do count, so in the last row their 8 bytes and the 14 of the request
  // exceed 16.
  const Case cases[] = {
      {"GET /abc HTTP/1.1\r\n", "Header line longer than the limit."},  // 17 bytes before CR
      {"GET /ab HTTP/1.1\r\n", "true"},                                 // exactly 16
      {"GET /ab HTTP/1.1", "cut"},                                      // 16, still cut
      {"GET /abcdefghijklmnop", "Header line longer than the limit."},  // no line end at all
      {"\r\n\r\n\r\n\r\nGET / HTTP/1.1\r\n", "Header line longer than the limit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(outcomeOf([&] {
                ExactText exact(c.text);
                IMFStartLine line;
                return std::string(line.parseRequest(exact.view(), limits) ? "true" : "cut");
              }),
              c.expected);
  }
}

TEST(IMFStartLineStatus, ReadsValidLinesAndRefusesEachMalformedShape) {
  const std::string spaces = "Status line parts not separated by single spaces.";
  const std::string code = "Status code is not three digits.";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Unlike a request, a status line may not have an empty line before it. The space after the code
  // is needed even when the reason is empty: "204 \r\n" passes and "200\r\n" does not. Two digits
  // and a space give a spacing error, four digits a code error. A reason may hold tabs and bytes
  // above 0x7F.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", "HTTP/1.1|200|OK"},
      {"HTTP/1.0 404 Not Found\n", "HTTP/1.0|404|Not Found"},
      {"HTTP/1.1 204 \r\n", "HTTP/1.1|204|"},
      {"HTTP/1.1 500 caf\xc3\xa9\tx\r\n", "HTTP/1.1|500|caf\xc3\xa9\tx"},
      {"HTTP/1.1 200\r\n", spaces},
      {"HTTP/1.1  200 OK\r\n", spaces},
      {"HTTP/1.1 20 OK\r\n", spaces},
      {"HTTP/1.1 2000 OK\r\n", code},
      {"HTTP/1.1 2x0 OK\r\n", code},
      {"HTTP/1.1 200 O\x01K\r\n", "Control byte in a reason phrase."},
      {"HTTP/1.1 200 OK\r \r\n", "Start line not ended by CR LF."},
      {"HTTP/1.1 200 OK\r", "cut"},
      {"HTTP/1.1 200 OK\rX", "Start line not ended by CR LF."},
      {"HTTP/1.1", "cut"},
      {"HTTP/1.1x200 OK\r\n", "HTTP version is not HTTP/digit.digit."},
      {"\r\nHTTP/1.1 200 OK\r\n", "HTTP version is not HTTP/digit.digit."},
      {"HTTP/1.1 200 O", "cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(readStatus(c.text), c.expected);
  }
}

}  // namespace
}  // namespace ostrel
