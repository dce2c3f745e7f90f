// Parses an HTTP request whose body is multipart/form-data and lists its parts.
//
// IMFMessage reads the header fields up to the empty line and cuts the body by Content-Length;
// for multipart/form-data the body is an IMFMultipart whose sections are windows onto the
// request text. Nothing is copied: every name and value printed below points into `request`.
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

  struct Part {
    std::string name, filename, content;
  };
  std::vector<Part> parts;
  for (int i = 0; i < body->getCount(); ++i) {
    ostrel::ZString section = body->getSectionAt(i);
    // The body opens with "--XyZ42" and no CR LF before it, so that line heads section 0.
    if (i == 0 && section.ifNext("--") && section.ifNext(boundary)) section.goeol();
    if (section.getLength() == 0) continue;  // what followed the closing "--XyZ42--"

    // A part is a small message of its own: header fields, an empty line, the content.
    ostrel::IMFMessage partHeaders(section);
    ostrel::ZString filename = partHeaders.getHeaderKeyPairValue("Content-Disposition", "filename");
    parts.push_back({partHeaders.getHeaderKeyPairValue("Content-Disposition", "name").str(),
                     filename.equals("false") ? "" : filename.str(), section.unparsed().str()});
  }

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
