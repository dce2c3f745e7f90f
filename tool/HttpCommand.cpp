// ostrel http parse: an HTTP/1.1 message as the library reads it, for people debugging requests.
#include <cctype>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Exception.h"
#include "IMFMessage.h"

namespace tool {

const char* const kHttpUsage =
    "usage: ostrel http parse FILE\n"
    "Reads an HTTP/1.1 request or response (RFC 9112) and prints its start line, each field,\n"
    "the framing of its body (content-length, chunked or none) and the body's length, or where\n"
    "and why the message is malformed (FILE:LINE:COLUMN: reason, exit status 2). A message the\n"
    "text cuts short is reported as incomplete (exit status 2).\n";

namespace {

// What the parse found; `error` is set when the message is malformed or cut short.
struct HttpReport {
  std::string startLine;  // empty when the text starts with a field
  std::string startKind;  // "request" or "status"
  std::vector<std::pair<std::string, std::string>> fields;
  std::string framing;
  size_t bodyLength = 0;
  bool complete = true;
  std::string incomplete;
  bool malformed = false;
  size_t errorOffset = 0;
  std::string error;
};

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c <= ' ' || c >= 0x7F ||
        std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos)
      return false;
  return true;
}

bool isVersion(std::string_view text) {
  return text.size() == 8 && text.starts_with("HTTP/") &&
         std::isdigit(static_cast<unsigned char>(text[5])) && text[6] == '.' &&
         std::isdigit(static_cast<unsigned char>(text[7]));
}

// Reads the start line (request line or status line, RFC 9112 sections 3 and 4) at the start
// of `text`; returns its length with the line end, or 0 when the text starts with a field.
size_t readStartLine(std::string_view text, HttpReport& report) {
  size_t end = text.find('\n');
  if (end == std::string_view::npos) return 0;
  std::string_view line = text.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  size_t first = line.find(' ');
  size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return 0;
  std::string_view a = line.substr(0, first);
  std::string_view b = line.substr(first + 1, second - first - 1);
  std::string_view c = line.substr(second + 1);
  if (isVersion(a) && b.size() == 3 && std::isdigit(static_cast<unsigned char>(b[0])) &&
      std::isdigit(static_cast<unsigned char>(b[1])) &&
      std::isdigit(static_cast<unsigned char>(b[2]))) {
    report.startKind = "status";
  } else if (isToken(a) && !b.empty() && b.find(' ') == std::string_view::npos && isVersion(c)) {
    report.startKind = "request";
  } else {
    return 0;
  }
  report.startLine = line;
  return end + 1;
}

// The message read by the library: start line, fields, framing, body.
HttpReport readHttp(std::string_view text) {
  HttpReport report;
  size_t startLength = readStartLine(text, report);
  ostrel::ZString in(text.data() + startLength, text.size() - startLength);
  try {
    ostrel::IMFMessage message(in);
    for (const ostrel::IMFHeader& header : message.getHeaders())
      report.fields.emplace_back(header.getKey().str(), header.getValue().str());
    if (!message.isHeaderBlockClosed()) {
      report.complete = false;
      report.incomplete = "the header block is not closed by an empty line";
      return report;
    }
    bool chunked = message.getHeader("Transfer-Encoding", false).getLength() > 0;
    bool counted = message.getHeader("Content-Length", false).getLength() > 0;
    report.framing = chunked                        ? "chunked"
                     : counted                      ? "content-length"
                     : report.startKind == "status" ? "until close"
                                                    : "none";
    if (message.getBody() != nullptr) report.bodyLength = message.getBody()->getLength();
    if (!message.isBodyComplete()) {
      report.complete = false;
      report.incomplete =
          std::to_string(message.getMissingBodyLength()) + " bytes of the body are missing";
    }
  } catch (const ostrel::Exception& exception) {
    report.malformed = true;
    report.errorOffset = static_cast<size_t>(in.getCursor() - text.data());
    report.error = exception.text;
  }
  return report;
}

}  // namespace

int httpCommand(const std::vector<std::string>& args) {
  if (args.empty()) fail(kBadInput, std::string("http needs a command\n") + kHttpUsage);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    return writeOut(kHttpUsage), kFound;
  if (args[0] != "parse") fail(kBadInput, "unknown http command '" + args[0] + "'\n" + kHttpUsage);
  Arguments parsed =
      parseArguments(std::vector<std::string>(args.begin() + 1, args.end()), {}, kHttpUsage);
  if (parsed.has("help")) return writeOut(kHttpUsage), kFound;
  if (parsed.positional.size() != 1)
    fail(kBadInput, std::string("http parse takes one FILE\n") + kHttpUsage);
  const std::string& path = parsed.positional[0];
  std::string text = readFile(path);
  HttpReport report = readHttp(text);
  if (report.malformed)
    fail(kBadInput, located(shownName(path), text, report.errorOffset, report.error));
  std::string out;
  if (!report.startLine.empty()) out += report.startKind + " line: " + report.startLine + "\n";
  for (const auto& [name, value] : report.fields) out += "field: " + name + ": " + value + "\n";
  if (report.complete) {
    out += "framing: " + report.framing + "\n";
    out += "body: " + std::to_string(report.bodyLength) + " bytes\n";
  }
  writeOut(out);
  if (!report.complete) fail(kBadInput, shownName(path) + ": incomplete: " + report.incomplete);
  return kFound;
}

}  // namespace tool
