// Parses an HTTP request whose body is multipart/form-data and lists its parts.
//
// IMFMessage reads the header fields up to the empty line and cuts the body by Content-Length;
// for multipart/form-data the body is an IMFMultipart whose parts (header fields and content) are
// windows onto the request text. Nothing is copied: every name and value printed below points
// into `request`.
#include <ostrel/IMFMessage.h>
#include <ostrel/IMFMultipart.h>
#include <ostrel/ZString.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "multipart-request: wrong result: " << what << '\n';
    ++failures;
  }
}

// A browser's upload of two form fields; Content-Length is counted from the body.
std::string makeRequest() {
  std::string body =
      "--XyZ42\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n"
      "\r\n"
      "Holiday notes\r\n"
      "--XyZ42\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"notes.txt\"\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "day 1: rain\nday 2: sun\r\n"
      "--XyZ42--\r\n";
  return "POST /upload HTTP/1.1\r\n"
         "Host: example.org\r\n"
         "Content-Type: multipart/form-data; boundary=XyZ42\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

int main() {
  std::string request = makeRequest();
  ostrel::ZString text(request);

  // The request line is not a header field: take it apart first, then parse the rest.
  ostrel::ZString method = text.getTokenExclude(" ");
  text.ifNext(" ");
  ostrel::ZString target = text.getTokenExclude(" ");
  text.goeol();
  expect(method.str() == "POST" && target.str() == "/upload", "request line");

  ostrel::IMFMessage message(text);
  expect(message.getHeader("Host", false).str() == "example.org", "Host");
  expect(message.getHeader("Content-Type", true).str() == "multipart/form-data", "content type");
  ostrel::ZString boundary = message.getHeaderKeyPairValue("Content-Type", "boundary");
  expect(boundary.str() == "XyZ42", "boundary");

  auto* body = dynamic_cast<ostrel::IMFMultipart*>(message.getBody());
  if (body == nullptr) {
    std::cerr << "multipart-request: the body is not multipart\n";
    return 1;
  }

  // Each part is a small message of its own: header fields, an empty line, the content.
  struct Part {
    std::string name, filename, content;
  };
  std::vector<Part> parts;
  for (const ostrel::IMFPart& part : body->getParts()) {
    ostrel::ZString filename = part.getHeaderKeyPairValue("Content-Disposition", "filename");
    parts.push_back({part.getHeaderKeyPairValue("Content-Disposition", "name").str(),
                     filename.equals("false") ? "" : filename.str(), part.getContent().str()});
  }
  expect(body->hasCloseDelimiter(), "close delimiter");

  for (const Part& part : parts) {
    std::cout << part.name << (part.filename.empty() ? "" : " (" + part.filename + ")") << ": "
              << part.content.size() << " bytes\n";
  }

  expect(parts.size() == 2, "two parts");
  if (parts.size() == 2) {
    expect(parts[0].name == "title" && parts[0].filename.empty(), "first part's name");
    expect(parts[0].content == "Holiday notes", "first part's content");
    expect(parts[1].name == "file" && parts[1].filename == "notes.txt", "second part's name");
    expect(parts[1].content == "day 1: rain\nday 2: sun", "second part's content");
  }
  return failures == 0 ? 0 : 1;
}
