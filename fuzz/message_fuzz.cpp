// Fuzzes the Internet message parser (IMFMessage, IMFHeader, IMFMultipart) on arbitrary text.
// Only ostrel::Exception may come out; a reference model of the documented rules (folding, bare
// LF, field-name bytes, control bytes, case-insensitive names, Content-Length and
// Transfer-Encoding, completeness of a text cut anywhere) decides whether the parse fails and
// with which message, which headers, body and sections it yields, what the completeness queries
// answer and where the caller's cursor ends; every window handed out must lie inside the input.
//
// Input: a header name up to the first zero byte, a parameter name up to the second, a boundary
// up to the third, then the message text (which may hold zero bytes).
#include <cstdint>
#include <cstring>
#include <optional>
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

const char* const kToken = "Invalid character in expected header token.";
const char* const kContinuation = "Header continuation line without a field before it.";
const char* const kBareCr = "CR not followed by LF in a header field.";
const char* const kControl = "Control byte in a header field value.";
const char* const kBadLength = "Content-Length is not a decimal number below 2^63.";
const char* const kDisagree = "Content-Length fields disagree.";
const char* const kBoth = "Transfer-Encoding together with Content-Length.";

bool isNameByte(char c) { return c >= 0x21 && c <= 0x7E && c != ':'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\r' || c == '\n'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A window by offset and length into the input.
struct Span {
  size_t at = 0;
  size_t length = 0;
};

struct ModelField {
  Span key, value;
};

// The model's failure: an exception text.
struct Failure {
  const char* text;
};

// One field at `pos`, as the header parse reads it; `inBlock` makes a name cut by the end of the
// text a stop (nullopt, `pos` unchanged) rather than an error. A field at a line end is an empty
// field that consumes nothing.
std::optional<ModelField> modelField(std::string_view t, size_t& pos, bool inBlock) {
  size_t start = pos;
  if (pos == t.size() || t[pos] == '\n' ||
      (t[pos] == '\r' && (pos + 1 == t.size() || t[pos + 1] == '\n'))) {
    return ModelField{};
  }
  if (isBlank(t[pos])) throw Failure{kContinuation};
  if (t[pos] == '\r') throw Failure{kBareCr};
  while (pos < t.size() && isNameByte(t[pos])) ++pos;
  if (pos == start) throw Failure{kToken};
  if (pos == t.size() && inBlock) {
    pos = start;
    return std::nullopt;
  }
  if (pos == t.size() || t[pos] != ':') throw Failure{kToken};
  ModelField field{Span{start, pos - start}, {}};
  ++pos;
  // The raw value: up to the end of the last line of the field (continuations included).
  size_t rawStart = pos, rawEnd = pos;
  for (;;) {
    while (pos < t.size() && t[pos] != '\n' && t[pos] != '\r') {
      if (static_cast<unsigned char>(t[pos]) < 0x20 && t[pos] != '\t') throw Failure{kControl};
      ++pos;
    }
    rawEnd = pos;
    if (pos == t.size()) break;
    if (t[pos] == '\r') {
      if (pos + 1 == t.size()) {
        pos = t.size();
        break;
      }
      if (t[pos + 1] != '\n') throw Failure{kBareCr};
      ++pos;
    }
    ++pos;  // the LF
    if (pos == t.size() || !isBlank(t[pos])) break;
  }
  // Leading blanks and folds are not part of the value.
  size_t valueStart = rawStart;
  while (valueStart < rawEnd && isSpace(t[valueStart])) ++valueStart;
  field.value = Span{valueStart, rawEnd - valueStart};
  return field;
}

// What the parse of a message text should give.
struct Expected {
  const char* failure = nullptr;
  std::vector<ModelField> fields;
  size_t cursor = 0;
  bool closed = false;
  bool hasBody = false;
  Span body;
  uint64_t missing = 0;
};

std::string_view at(std::string_view t, Span s) { return t.substr(s.at, s.length); }

// 1*DIGIT below 2^63 followed only by blanks and folds, else nullopt. The range is checked on
// the digits as text: at most 19 significant ones, and not above "9223372036854775807".
std::optional<uint64_t> modelLength(std::string_view v) {
  size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  for (size_t i = digits; i < v.size(); ++i) {
    if (!isSpace(v[i])) return std::nullopt;
  }
  std::string_view number = v.substr(0, digits);
  while (number.size() > 1 && number[0] == '0') number.remove_prefix(1);
  if (number.size() > 19 || (number.size() == 19 && number > "9223372036854775807")) {
    return std::nullopt;
  }
  return std::stoull(std::string(number));
}

void modelBody(std::string_view t, Expected& e) {
  std::optional<uint64_t> length;
  bool transferEncoding = false;
  for (const ModelField& f : e.fields) {
    if (sameName(at(t, f.key), "Content-Length")) {
      std::optional<uint64_t> n = modelLength(at(t, f.value));
      if (!n) throw Failure{kBadLength};
      if (length && *length != *n) throw Failure{kDisagree};
      length = n;
    } else if (sameName(at(t, f.key), "Transfer-Encoding")) {
      transferEncoding = true;
    }
  }
  if (length && transferEncoding) throw Failure{kBoth};
  if (!length || *length == 0) return;
  uint64_t rest = t.size() - e.cursor;
  if (*length > rest) {
    e.missing = *length - rest;
    return;
  }
  e.hasBody = true;
  e.body = Span{e.cursor, static_cast<size_t>(*length)};
  e.cursor += static_cast<size_t>(*length);
}

Expected model(std::string_view t) {
  Expected e;
  size_t pos = 0;
  try {
    for (;;) {
      if (pos == t.size() || (t[pos] == '\r' && pos + 1 == t.size())) break;
      if (t[pos] == '\n' || (t[pos] == '\r' && t[pos + 1] == '\n')) {
        pos += t[pos] == '\n' ? 1 : 2;
        e.closed = true;
        break;
      }
      std::optional<ModelField> field = modelField(t, pos, true);
      if (!field) break;
      e.fields.push_back(*field);
    }
    e.cursor = pos;
    if (e.closed) modelBody(t, e);
  } catch (const Failure& f) {
    e.failure = f.text;
  }
  return e;
}

// The value with each CR LF or LF that a blank or tab follows removed.
std::string modelUnfold(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\r' && i + 2 < v.size() && v[i + 1] == '\n' && isBlank(v[i + 2])) {
      ++i;
      continue;
    }
    if (v[i] == '\n' && i + 1 < v.size() && isBlank(v[i + 1])) continue;
    out += v[i];
  }
  return out;
}

bool sameSpan(const Bytes& text, const ZString& w, const Span& s) {
  size_t length = fuzz::whole(w).size();
  if (length == 0 && s.length == 0) return true;
  return text.holds(w) && w.getData() == text.data() + s.at && length == s.length;
}

// The parameter lookup over a header value: a span relative to the value, or nullopt ("false").
std::optional<Span> modelParameter(std::string_view v, std::string_view key) {
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && isSpace(v[i])) ++i;
    size_t name = i;
    while (i < v.size() && v[i] != '=' && v[i] != ';') ++i;
    size_t nameEnd = i;
    while (nameEnd > name && isSpace(v[nameEnd - 1])) --nameEnd;
    if (i < v.size() && v[i] == '=') {
      ++i;
      while (i < v.size() && isSpace(v[i])) ++i;
      Span result;
      if (i < v.size() && v[i] == '"') {
        size_t start = ++i;
        while (i < v.size() && v[i] != '"') i += (v[i] == '\\' && i + 1 < v.size()) ? 2 : 1;
        result = Span{start, i - start};
        if (i < v.size()) ++i;
      } else {
        size_t start = i;
        while (i < v.size() && v[i] != ';') ++i;
        size_t end = i;
        while (end > start && isSpace(v[end - 1])) --end;
        result = Span{start, end - start};
      }
      if (sameName(v.substr(name, nameEnd - name), key)) return result;
    }
    while (i < v.size() && v[i] != ';') ++i;
    if (i == v.size()) break;
    ++i;
  }
  return std::nullopt;
}

// The sections of a multipart body: cut at LF "--" boundary (at most 255 times), the CR before
// such an LF dropped from the piece before it; spans into the body, with the cursor offset.
struct ModelSection {
  Span span;
  size_t skip = 0;
};

std::vector<ModelSection> modelSections(std::string_view body, std::string_view boundary) {
  std::string delimiter = "\n--" + std::string(boundary);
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
  std::vector<ModelSection> sections;
  for (size_t i = 0; i < pieces.size(); ++i) {
    Span s = pieces[i];
    if (i + 1 < pieces.size() && s.length > 0 && body[s.at + s.length - 1] == '\r') --s.length;
    std::string_view piece = body.substr(s.at, s.length);
    if (piece == "--\r\n" || piece == "--\n") s = Span{};
    piece = body.substr(s.at, s.length);
    size_t skip = piece.rfind("\r\n", 0) == 0 ? 2 : piece.rfind("\n", 0) == 0 ? 1 : 0;
    sections.push_back({s, skip});
  }
  return sections;
}

void checkSections(const Bytes& text, size_t bodyAt, ostrel::IMFMultipart& multipart,
                   std::string_view boundary) {
  std::string_view body = text.text().substr(bodyAt, fuzz::whole(multipart).size());
  std::vector<ModelSection> expected = modelSections(body, boundary);
  FUZZ_CHECK(multipart.getCount() == static_cast<int>(expected.size()));
  for (int i = 0; i < multipart.getCount(); ++i) {
    ZString section = multipart.getSectionAt(i);
    ModelSection s = expected[static_cast<size_t>(i)];
    s.span.at += bodyAt;
    FUZZ_CHECK(sameSpan(text, section, s.span));
    FUZZ_CHECK(section.getLength() == s.span.length - s.skip);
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

void checkLookups(const Bytes& text, const ostrel::IMFMessage& message, const Expected& expected,
                  const Bytes& headerName, const Bytes& parameter) {
  std::string_view t = text.text();
  for (ZString name : {headerName.view(), ZString("Content-Type"), ZString("Content-Length")}) {
    // The first field of that name in any case.
    const ModelField* first = nullptr;
    for (const ModelField& f : expected.fields) {
      if (sameName(at(t, f.key), fuzz::whole(name))) {
        first = &f;
        break;
      }
    }
    ZString full = message.getHeader(name, false);
    ZString head = message.getHeader(name, true);
    FUZZ_CHECK(text.holds(full) && text.holds(head));
    FUZZ_CHECK(sameSpan(text, full, first ? first->value : Span{}));
    std::string_view fullText = fuzz::whole(full), headText = fuzz::whole(head);
    FUZZ_CHECK(headText == fullText.substr(0, fullText.find(';')));
    std::optional<Span> found = modelParameter(fullText, parameter.text());
    ZString value = message.getHeaderKeyPairValue(name, parameter.view());
    if (found) {
      size_t base = static_cast<size_t>(full.getData() - text.data());
      FUZZ_CHECK(sameSpan(text, value, Span{base + found->at, found->length}));
    } else {
      FUZZ_CHECK(fuzz::whole(value) == "false");
    }
  }
}

void checkBody(const Bytes& text, const ostrel::IMFMessage& message, const Expected& expected) {
  ostrel::IMFBody* body = message.getBody();
  FUZZ_CHECK((body != nullptr) == expected.hasBody);
  if (body == nullptr) return;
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

// Writing a closed header block and parsing it again, with the text after the block behind it,
// gives the same fields and the same end.
void checkReparse(const Bytes& text, const ostrel::IMFMessage& message, const Expected& expected) {
  if (!expected.closed) return;
  std::ostringstream out;
  message.output(out);
  size_t blockEnd = expected.hasBody ? expected.body.at : expected.cursor;
  std::string written = out.str() + std::string(text.text().substr(blockEnd));
  ZString again(written);
  ostrel::IMFMessage reparsed(again);
  const std::vector<ostrel::IMFHeader>& first = message.getHeaders();
  const std::vector<ostrel::IMFHeader>& second = reparsed.getHeaders();
  FUZZ_CHECK(second.size() == first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    FUZZ_CHECK(fuzz::whole(second[i].getKey()) == fuzz::whole(first[i].getKey()));
    FUZZ_CHECK(fuzz::whole(second[i].getValue()) == fuzz::whole(first[i].getValue()));
  }
  FUZZ_CHECK(again.getLength() == text.size() - expected.cursor);
  FUZZ_CHECK(reparsed.getMissingBodyLength() == message.getMissingBodyLength());
}

void checkMessage(const Bytes& text, const Bytes& headerName, const Bytes& parameter) {
  Expected expected = model(text.text());
  ZString in = text.view();
  try {
    ostrel::IMFMessage message(in);
    if (expected.failure) std::fprintf(stderr, "expected Exception: %s\n", expected.failure);
    FUZZ_CHECK(expected.failure == nullptr);
    FUZZ_CHECK(in.getCursor() == text.data() + expected.cursor);
    FUZZ_CHECK(message.isHeaderBlockClosed() == expected.closed);
    FUZZ_CHECK(message.getMissingBodyLength() == expected.missing);
    FUZZ_CHECK(message.isBodyComplete() == (expected.closed && expected.missing == 0));
    const std::vector<ostrel::IMFHeader>& headers = message.getHeaders();
    FUZZ_CHECK(headers.size() == expected.fields.size());
    for (size_t i = 0; i < headers.size(); ++i) {
      FUZZ_CHECK(sameSpan(text, headers[i].getKey(), expected.fields[i].key));
      FUZZ_CHECK(sameSpan(text, headers[i].getValue(), expected.fields[i].value));
      FUZZ_CHECK(headers[i].getUnfoldedValue() ==
                 modelUnfold(at(text.text(), expected.fields[i].value)));
    }
    checkLookups(text, message, expected, headerName, parameter);
    checkBody(text, message, expected);
    checkReparse(text, message, expected);
  } catch (const ostrel::Exception& e) {
    if (expected.failure == nullptr)
      std::fprintf(stderr, "unexpected Exception: %s\n", e.text.c_str());
    FUZZ_CHECK(expected.failure != nullptr);
    FUZZ_CHECK(e.text == expected.failure);
    FUZZ_CHECK(text.holds(in));
  }
}

// One field at a cursor inside the text, where the end of the text ends a line.
void checkHeader(const Bytes& text, size_t start) {
  std::string_view t = text.text();
  size_t pos = start;
  const char* failure = nullptr;
  ModelField field;
  try {
    field = *modelField(t, pos, false);
  } catch (const Failure& f) {
    failure = f.text;
  }
  ZString in = text.view();
  in.setCursor(text.data() + start);
  try {
    ostrel::IMFHeader header(in);
    FUZZ_CHECK(failure == nullptr);
    FUZZ_CHECK(sameSpan(text, header.getKey(), field.key));
    FUZZ_CHECK(sameSpan(text, header.getValue(), field.value));
    FUZZ_CHECK(in.getCursor() == text.data() + pos);
  } catch (const ostrel::Exception& e) {
    FUZZ_CHECK(failure != nullptr && e.text == failure);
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
