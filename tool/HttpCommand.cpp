// ostrel http parse: an HTTP/1.1 message as the library reads it, for people debugging requests.
#include <cctype>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Exception.h"
#include "IMFChunkedDecoder.h"
#include "IMFMessage.h"
#include "IMFStartLine.h"

namespace tool {

// Parses one HTTP message with the library and prints what was read, ending with status 2 when the
// message is malformed or cut short. httpCommand checks the arguments, reads the text and hands it
// to readHttp, which fills an HttpReport that httpCommand then prints. In readHttp the start line,
// the header block and a chunked body are read in that order from one ZString, because its cursor
// carries the position from step to step. A library exception ends the parse there and becomes
// part of the report.
const char* const kHttpUsage =
    "usage: ostrel http parse FILE\n"
    "Reads an HTTP/1.1 request or response (RFC 9112) and prints its start line, each field,\n"
    "the framing of its body (content-length, chunked, until close or none) and the body's\n"
    "length (a chunked body decoded, with its trailer fields), or where and why the message is\n"
    "malformed (FILE:LINE:COLUMN: reason, exit status 2). A message the text cuts short is\n"
    "reported as incomplete (exit status 2).\n";

namespace {

// What the parse found; `error` is set when the message is malformed or cut short.
struct HttpReport {
  std::string startLine;  // empty when the text starts with a field
  std::string startKind;  // "request" or "status"
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::pair<std::string, std::string>> trailers;
  // Stays empty until the header block has been read to its end; httpCommand then prints no
  // framing line.
  std::string framing;
  size_t bodyLength = 0;
  // Can still be true after an exception ended the parse, so `malformed` has to be tested first.
  bool complete = true;
  std::string incomplete;
  bool malformed = false;
  // Counts bytes from the start of the whole text, as located() expects.
  size_t errorOffset = 0;
  std::string error;
};

// Whether the text starts with a header field rather than a start line: its first word ends in
// a colon.
bool startsWithField(std::string_view text) {
  size_t colon = text.find(':');
  size_t blank = text.find_first_of(" \r\n");
  return colon != std::string_view::npos && (blank == std::string_view::npos || colon < blank);
}

// Rebuilds the line from its parsed parts. An empty reason adds no blank, so the result is
// "HTTP/1.1 200" without a trailing one.
std::string startLineText(const ostrel::IMFStartLine& line) {
  if (line.getKind() == ostrel::IMFStartLine::Kind::request)
    return line.getMethod().str() + " " + line.getTarget().str() + " " + line.getVersion().str();
  return line.getVersion().str() + " " + std::to_string(line.getStatus()) +
         (line.getReason().getLength() > 0 ? " " + line.getReason().str() : "");
}

const char* framingName(ostrel::IMFMessage::Framing framing) {
  switch (framing) {
    case ostrel::IMFMessage::Framing::contentLength:
      return "content-length";
    case ostrel::IMFMessage::Framing::chunked:
      return "chunked";
    case ostrel::IMFMessage::Framing::untilClose:
      return "until close";
    default:
      return "none";
  }
}

// The offset of the first field `name` (any case) of the header block, or `fallback`.
size_t fieldOffset(std::string_view text, std::string_view name, size_t fallback) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string_view line =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // An empty line, ended by LF or CRLF, closes the header block; going on would match text of
    // the body.
    if (line.empty() || line == "\r") break;
    // The size test keeps the index in range. The colon must follow the name directly: for
    // "Content-Length" it is looked for at index 14.
    if (line.size() > name.size() && line[name.size()] == ':') {
      bool same = true;
      // tolower is undefined for negative values, hence the casts to unsigned char.
      for (size_t i = 0; i < name.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(line[i])) ==
               std::tolower(static_cast<unsigned char>(name[i]));
      // The offset is that of the line's first byte; with a repeated field the first one wins.
      if (same) return at;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return fallback;
}

// The message read by the library: start line, fields, framing and body (a chunked body decoded).
HttpReport readHttp(std::string_view text) {
  HttpReport report;
  ostrel::ZString in(text.data(), text.size());
  try {
    bool response = false;
    if (!startsWithField(text)) {
      ostrel::IMFStartLine line;
      // The test is case-sensitive, and whatever does not start with "HTTP/" is read as a request,
      // so faults in such text are reported as those of a request line.
      response = text.starts_with("HTTP/");
      bool whole = response ? line.parseStatus(in) : line.parseRequest(in);
      if (!whole) {
        report.complete = false;
        report.incomplete = "the start line is not ended";
        return report;
      }
      report.startKind = response ? "status" : "request";
      report.startLine = startLineText(line);
    }
    // A response without a length runs until the connection closes: the rest of the text.
    ostrel::IMFMessage message(in, response ? ostrel::IMFMessage::BodyEnd::endOfText
                                            : ostrel::IMFMessage::BodyEnd::contentLength);
    // Copied before the check for a closed block, so that a message cut inside its header still
    // shows the fields read so far.
    for (const ostrel::IMFHeader& header : message.getHeaders())
      report.fields.emplace_back(header.getKey().str(), header.getValue().str());
    if (!message.isHeaderBlockClosed()) {
      report.complete = false;
      report.incomplete = "the header block is not closed by an empty line";
      return report;
    }
    report.framing = framingName(message.getFraming());
    if (message.getFraming() == ostrel::IMFMessage::Framing::chunked) {
      ostrel::IMFChunkedDecoder decoder;
      std::vector<ostrel::ZString> data;
      // A false result means the text ran out; malformed chunks arrive as an exception instead.
      // The length stored below is printed only for a complete body.
      if (!decoder.decode(in, data)) {
        report.complete = false;
        report.incomplete = "the chunked body needs at least " +
                            std::to_string(decoder.getBytesNeeded()) + " more bytes";
      }
      report.bodyLength = decoder.getDecodedLength();
      for (const ostrel::IMFHeader& trailer : decoder.getTrailers())
        report.trailers.emplace_back(trailer.getKey().str(), trailer.getValue().str());
    } else {
      // Without a body the length keeps its initial 0.
      if (message.getBody() != nullptr) report.bodyLength = message.getBody()->getLength();
      if (!message.isBodyComplete()) {
        report.complete = false;
        report.incomplete =
            std::to_string(message.getMissingBodyLength()) + " bytes of the body are missing";
      }
    }
  } catch (const ostrel::Exception& exception) {
    report.malformed = true;
    // The subtraction needs the cursor to point into the bytes of `text`. A message starting with
    // "Content-Length" then moves the offset from there to the start of that field's line, which
    // located() shows as column 1.
    report.errorOffset = static_cast<size_t>(in.getCursor() - text.data());
    report.error = exception.text;
    // A framing fault is found once the block is read: it is the field's fault.
    for (std::string_view field : {"Transfer-Encoding", "Content-Length"})
      if (exception.text.starts_with(field))
        report.errorOffset = fieldOffset(text, field, report.errorOffset);
  }
  return report;
}

}  // namespace

int httpCommand(const std::vector<std::string>& args) {
  if (args.empty()) fail(kBadInput, std::string("http needs a command\n") + kHttpUsage);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    return writeOut(kHttpUsage), kFound;
  if (args[0] != "parse") fail(kBadInput, "unknown http command '" + args[0] + "'\n" + kHttpUsage);
  // args[0] is the word "parse" and is dropped; the empty list of forms leaves only the help
  // options.
  Arguments parsed =
      parseArguments(std::vector<std::string>(args.begin() + 1, args.end()), {}, kHttpUsage);
  if (parsed.has("help")) return writeOut(kHttpUsage), kFound;
  if (parsed.positional.size() != 1)
    fail(kBadInput, std::string("http parse takes one FILE\n") + kHttpUsage);
  const std::string& path = parsed.positional[0];
  std::string text = readFile(path);
  HttpReport report = readHttp(text);
  // Tested before anything is printed, so a malformed message leaves standard output empty.
  if (report.malformed)
    fail(kBadInput, located(shownName(path), text, report.errorOffset, report.error));
  std::string out;
  if (!report.startLine.empty()) out += report.startKind + " line: " + report.startLine + "\n";
  for (const auto& [name, value] : report.fields) out += "field: " + name + ": " + value + "\n";
  if (!report.framing.empty()) out += "framing: " + report.framing + "\n";
  if (report.complete) {
    out += "body: " + std::to_string(report.bodyLength) + " bytes\n";
    for (const auto& [name, value] : report.trailers)
      out += "trailer: " + name + ": " + value + "\n";
  }
  // Written before the failure below, so an incomplete message still shows the parts that were
  // read, and the exit status is 2 all the same.
  writeOut(out);
  if (!report.complete) fail(kBadInput, shownName(path) + ": incomplete: " + report.incomplete);
  return kFound;
}

}  // namespace tool
