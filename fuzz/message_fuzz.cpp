// Fuzzes the Internet message parser (IMFMessage, IMFHeader, IMFMultipart) on arbitrary text.
// Only ostrel::Exception may come out; a reference model of the documented parse decides
// whether the parse fails (and with which message), which headers, body and sections it yields
// and where the caller's cursor ends; every window handed out must lie inside the input.
//
// Input: a header name up to the first zero byte, a parameter name up to the second, a boundary
// up to the third, then the message text (which may hold zero bytes).
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Exception.h"
#include "FuzzSupport.h"
#include "IMFBody.h"
#include "IMFHeader.h"
#include "IMFMessage.h"
#include "IMFMultipart.h"
#include "IMFPlainText.h"
#include "ZString.h"

using fuzz::Bytes;
using ostrel::ZString;

namespace {

bool isToken(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A window by offset and length into the input.
struct Span {
  size_t at = 0;
  size_t length = 0;
};

// What the parse of a message text should give.
struct Expected {
  bool fails = false;
  std::string message;
  std::vector<std::pair<Span, Span>> headers;  // key, value
  size_t cursor = 0;
  bool closed = false;  // the empty line ended the header block
  bool hasBody = false;
  Span body;
};

bool sameSpan(const Bytes& text, const ZString& w, const Span& s) {
  size_t length = fuzz::whole(w).size();
  if (length == 0 && s.length == 0) return true;
  return text.holds(w) && w.getData() == text.data() + s.at && length == s.length;
}

Expected model(const Bytes& text) {
  Expected e;
  const char* b = text.data();
  size_t size = text.size(), pos = 0;
  bool closed = false;
  while (pos < size) {
    if (pos + 1 < size && b[pos] == '\r' && b[pos + 1] == '\n') {
      pos += 2;
      closed = true;
      break;
    }
    size_t start = pos;
    while (pos < size && isToken(b[pos])) ++pos;
    Span key{start, pos - start};
    if (key.length == 0) {
      while (pos < size && (b[pos] == ' ' || b[pos] == '\t')) ++pos;
      if (pos == start) {
        e.fails = true;
        e.message = "Invalid character in expected header token.";
        return e;
      }
      e.headers.push_back({key, Span{}});
      continue;
    }
    if (pos >= size || b[pos] != ':') {
      e.fails = true;
      e.message = "Invalid character in expected header token.";
      return e;
    }
    ++pos;
    while (pos < size && (b[pos] == ' ' || b[pos] == '\t')) ++pos;
    size_t valueStart = pos, lineEnd = 0;
    fuzz::goeolReference(b, size, pos, lineEnd);
    e.headers.push_back({key, Span{valueStart, lineEnd - valueStart}});
  }
  e.cursor = pos;
  e.closed = closed;
  if (!closed) return e;
  // Content-Length: the first such field, its value up to ';', read as an integer.
  for (auto& [key, value] : e.headers) {
    if (std::string_view(b + key.at, key.length) != "Content-Length") continue;
    std::string_view v(b + value.at, value.length);
    v = v.substr(0, v.find(';'));
    ZString number(v.data(), v.size());
    int length = number.asInteger();
    if (length > 0) {
      if (static_cast<size_t>(length) > size - pos) {
        e.fails = true;
        e.message = "Content-Length exceeds the text after the header block.";
        return e;
      }
      e.hasBody = true;
      e.body = Span{pos, static_cast<size_t>(length)};
      e.cursor = pos + static_cast<size_t>(length);
    }
    break;
  }
  return e;
}

// The first unescaped occurrence of a byte of `set` from `pos`, as getTokenExclude finds it.
size_t tokenEnd(std::string_view s, size_t pos, std::string_view set) {
  bool afterBackslash = false;
  for (; pos < s.size(); ++pos) {
    if (set.find(s[pos]) != std::string_view::npos && !afterBackslash) break;
    afterBackslash = s[pos] == '\\';
  }
  return pos;
}

// The parameter lookup: a span into `value` (relative to its start), or nothing for "false".
bool modelParameter(std::string_view value, std::string_view key, Span& result) {
  size_t start = 0;
  for (int cuts = 255;; --cuts) {
    size_t semicolon = cuts > 0 ? value.find(';', start) : std::string_view::npos;
    std::string_view piece = value.substr(
        start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start);
    size_t p = 0;
    while (p < piece.size() && (piece[p] == ' ' || piece[p] == '\t')) ++p;
    size_t nameEnd = tokenEnd(piece, p, "=");
    if (nameEnd < piece.size() && piece.substr(p, nameEnd - p) == key) {
      size_t v = nameEnd + 1;
      if (v < piece.size() && piece[v] == '"') {
        size_t end = tokenEnd(piece, v + 1, "\"");
        result = Span{start + v + 1, end - v - 1};
      } else {
        result = Span{start + v, piece.size() - v};
      }
      return true;
    }
    if (semicolon == std::string_view::npos) return false;
    start = semicolon + 1;
  }
}

// The sections of a multipart body cut at CR LF "--" boundary, as spans into the body.
std::vector<Span> modelSections(std::string_view body, std::string_view boundary) {
  std::string delimiter = "\r\n--" + std::string(boundary);
  std::vector<Span> pieces;
  size_t start = 0, pos = 0;
  int cuts = 255;
  if (!body.empty()) {
    while (cuts > 0 && pos + delimiter.size() <= body.size()) {
      if (strncmp(body.data() + pos, delimiter.data(), delimiter.size()) == 0) {
        pieces.push_back(Span{start, pos - start});
        start = pos = pos + delimiter.size();
        --cuts;
      } else {
        ++pos;
      }
    }
  }
  pieces.push_back(Span{start, body.size() - start});
  for (Span& s : pieces) {
    std::string_view piece = body.substr(s.at, s.length);
    if (piece == "--\r\n") s = Span{};
  }
  return pieces;
}

// Sections must equal the model; each section's cursor steps over a leading CR LF.
void checkSections(const Bytes& text, size_t bodyAt, ostrel::IMFMultipart& multipart,
                   std::string_view boundary) {
  std::string_view body = text.text().substr(bodyAt, fuzz::whole(multipart).size());
  std::vector<Span> expected = modelSections(body, boundary);
  FUZZ_CHECK(multipart.getCount() == static_cast<int>(expected.size()));
  for (int i = 0; i < multipart.getCount(); ++i) {
    ZString section = multipart.getSectionAt(i);
    Span s = expected[static_cast<size_t>(i)];
    s.at += bodyAt;
    FUZZ_CHECK(sameSpan(text, section, s));
    bool crlf = s.length >= 2 && text.data()[s.at] == '\r' && text.data()[s.at + 1] == '\n';
    FUZZ_CHECK(section.getLength() == s.length - (crlf ? 2 : 0));
  }
  for (int index : {-1, multipart.getCount()}) {
    bool threw = false;
    try {
      multipart.getSectionAt(index);
    } catch (const ostrel::Exception& e) {
      threw = e.text == "Section index out of range on getSectionAt.";
    }
    FUZZ_CHECK(threw);
  }
  FUZZ_CHECK(multipart.toString() == std::string(body));
}

void checkMessage(const Bytes& text, const Bytes& headerName, const Bytes& parameter) {
  Expected expected = model(text);
  ZString in = text.view();
  try {
    ostrel::IMFMessage message(in);
    FUZZ_CHECK(!expected.fails);
    FUZZ_CHECK(in.getCursor() == text.data() + expected.cursor);
    const std::vector<ostrel::IMFHeader>& headers = message.getHeaders();
    FUZZ_CHECK(headers.size() == expected.headers.size());
    bool allKeyed = true;
    for (size_t i = 0; i < headers.size(); ++i) {
      FUZZ_CHECK(sameSpan(text, headers[i].getKey(), expected.headers[i].first));
      FUZZ_CHECK(sameSpan(text, headers[i].getValue(), expected.headers[i].second));
      allKeyed = allKeyed && expected.headers[i].first.length != 0;
    }
    // Lookups by a name from the input and by the names that decide the body.
    for (ZString name : {headerName.view(), ZString("Content-Type"), ZString("Content-Length")}) {
      ZString full = message.getHeader(name, false);
      ZString head = message.getHeader(name, true);
      FUZZ_CHECK(text.holds(full) && text.holds(head));
      std::string_view fullText = fuzz::whole(full), headText = fuzz::whole(head);
      FUZZ_CHECK(headText == fullText.substr(0, fullText.find(';')));
      Span span;
      bool found = modelParameter(fullText, parameter.text(), span);
      ZString value = message.getHeaderKeyPairValue(name, parameter.view());
      if (found) {
        FUZZ_CHECK(sameSpan(
            text, value,
            Span{static_cast<size_t>(full.getData() - text.data()) + span.at, span.length}));
      } else {
        FUZZ_CHECK(fuzz::whole(value) == "false");
      }
    }
    // The body: present exactly when the model says, of the kind its content type picks.
    ostrel::IMFBody* body = message.getBody();
    FUZZ_CHECK((body != nullptr) == expected.hasBody);
    if (body != nullptr) {
      FUZZ_CHECK(sameSpan(text, *body, expected.body));
      std::string_view type = fuzz::whole(message.getHeader("Content-Type", true));
      if (type == "multipart/form-data") {
        auto* multipart = dynamic_cast<ostrel::IMFMultipart*>(body);
        FUZZ_CHECK(multipart != nullptr);
        ZString boundary = message.getHeaderKeyPairValue("Content-Type", "boundary");
        checkSections(text, expected.body.at, *multipart, fuzz::whole(boundary));
      } else if (type == "text/plain") {
        FUZZ_CHECK(typeid(*body) == typeid(ostrel::IMFPlainText));
      } else {
        FUZZ_CHECK(typeid(*body) == typeid(ostrel::IMFBody));
      }
    }
    // Writing the header block and parsing it again gives the same fields.
    std::ostringstream out;
    message.output(out);
    // (A block the text cut short has no empty line, so its Content-Length was never read.)
    if (allKeyed && expected.closed) {
      // The text after the header block follows, so a Content-Length still finds its body.
      size_t blockEnd = expected.hasBody ? expected.body.at : expected.cursor;
      std::string written = out.str() + std::string(text.text().substr(blockEnd));
      ZString again(written);
      ostrel::IMFMessage reparsed(again);
      const std::vector<ostrel::IMFHeader>& second = reparsed.getHeaders();
      FUZZ_CHECK(second.size() == headers.size());
      for (size_t i = 0; i < headers.size(); ++i) {
        FUZZ_CHECK(fuzz::whole(second[i].getKey()) == fuzz::whole(headers[i].getKey()));
        FUZZ_CHECK(fuzz::whole(second[i].getValue()) == fuzz::whole(headers[i].getValue()));
      }
      FUZZ_CHECK(again.getLength() == text.size() - expected.cursor);
    }
  } catch (const ostrel::Exception& e) {
    if (!expected.fails) std::fprintf(stderr, "unexpected Exception: %s\n", e.text.c_str());
    FUZZ_CHECK(expected.fails);
    FUZZ_CHECK(e.text == expected.message);
    FUZZ_CHECK(text.holds(in));
  }
}

// One header line at a cursor inside the text.
void checkHeader(const Bytes& text, size_t at) {
  ZString in = text.view();
  in.setCursor(text.data() + at);
  try {
    ostrel::IMFHeader header(in);
    FUZZ_CHECK(text.holds(header.getKey()) && text.holds(header.getValue()) && text.holds(in));
    for (char c : fuzz::whole(header.getKey())) FUZZ_CHECK(isToken(c));
    FUZZ_CHECK(fuzz::whole(header.getValue()).find('\n') == std::string_view::npos);
  } catch (const ostrel::Exception& e) {
    FUZZ_CHECK(e.text == "Invalid character in expected header token.");
    FUZZ_CHECK(text.holds(in));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::splitInput(data, size, 4);
  const Bytes headerName(parts[0]);
  const Bytes parameter(parts[1]);
  const Bytes boundary(parts[2]);
  const Bytes text(parts[3]);

  checkMessage(text, headerName, parameter);
  checkHeader(text, text.size() == 0 ? 0 : parts[0].size() % text.size());

  ZString body = text.view();
  ostrel::IMFMultipart multipart(body, boundary.view());
  checkSections(text, 0, multipart, boundary.text());
  return 0;
}
