// ostrel http parse: start line, fields, framing and body length, or where the message is wrong.
#include <gtest/gtest.h>

#include <string>

#include "ToolRun.h"
#include "support/Files.h"

namespace ostrel::test {
namespace {

// Each case is written to r.http and parsed by a run of the tool, whose status and two output
// streams must match exactly. A message without a length shows how the default framing depends on
// its kind: "none" for a request, "until close" for a response.
TEST(HttpTool, ParseShowsTheMessageOrWhereItIsWrong) {
  ScratchDir dir("http-tool");
  struct Case {
    std::string text;
    // Status 2 stands for a malformed message as well as for one that is cut short.
    int status;
    // A malformed start line or field leaves this empty. A message that merely ends too early
    // still shows what was read up to there: with the header block unclosed the fields appear but
    // no framing line, and with the body cut the framing appears but no body line.
    std::string out;
    std::string err;
  } cases[] = {
      {"POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 0,
       "request line: POST /up HTTP/1.1\nfield: Host: x\nfield: Content-Length: 5\nframing: "
       "content-length\n"
       "body: 5 bytes\n",
       ""},
      {"HTTP/1.1 204 No Content\r\nServer: s\r\n\r\n", 0,
       "status line: HTTP/1.1 204 No Content\nfield: Server: s\nframing: until close\nbody: 0 "
       "bytes\n",
       ""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 0,
       "request line: POST / HTTP/1.1\nfield: Transfer-Encoding: chunked\nframing: chunked\nbody: "
       "5 bytes\n",
       ""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-Sum: 13\r\n\r\n",
       0,
       "request line: POST / HTTP/1.1\nfield: Transfer-Encoding: chunked\nframing: chunked\nbody: "
       "13 bytes\n"
       "trailer: X-Sum: 13\n",
       ""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", 2,
       "request line: POST / HTTP/1.1\nfield: Transfer-Encoding: chunked\nframing: chunked\n",
       "ostrel: r.http: incomplete: the chunked body needs at least 4 more bytes\n"},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 2, "",
       "ostrel: r.http:2:1: Transfer-Encoding of a request does not end in chunked.\n"},
      {"HTTP/1.1 2x0 OK\r\n\r\n", 2, "", "ostrel: r.http:1:1: Status code is not three digits.\n"},
      {"GET  / HTTP/1.1\r\n\r\n", 2, "",
       "ostrel: r.http:1:1: Request line parts not separated by single spaces.\n"},
      {"GET / HTTP/1.1\nHost: x\n\n", 0,
       "request line: GET / HTTP/1.1\nfield: Host: x\nframing: none\nbody: 0 bytes\n", ""},
      {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", 2, "",
       "ostrel: r.http:2:5: Invalid character in expected header token.\n"},
      {"GET / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 2, "",
       "ostrel: r.http:2:1: Content-Length is not a decimal number below 2^63.\n"},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\nab", 2,
       "request line: GET / HTTP/1.1\nfield: Host: x\nfield: Content-Length: 9\nframing: "
       "content-length\n",
       "ostrel: r.http: incomplete: 7 bytes of the body are missing\n"},
      {"GET / HTTP/1.1\r\nHost: x\r\n", 2, "request line: GET / HTTP/1.1\nfield: Host: x\n",
       "ostrel: r.http: incomplete: the header block is not closed by an empty line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("r.http", c.text);
    ToolResult result = runTool(dir, {"http", "parse", "r.http"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  // The file name "-" makes the tool read the message from standard input, given here as the last
  // argument.
  EXPECT_EQ(runTool(dir, {"http", "parse", "-"}, "GET / HTTP/1.1\r\n\r\n").status, 0);
  // r.http still exists from the loop, so the status comes from the unknown command and not from a
  // missing file.
  EXPECT_EQ(runTool(dir, {"http", "frob", "r.http"}).status, 2);
}

}  // namespace
}  // namespace ostrel::test
