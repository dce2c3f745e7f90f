// Fuzzes the Internet message parser (IMFMessage, IMFHeader, IMFMultipart, IMFPart) and the MIME
// decoders on arbitrary text. Only ostrel::Exception may come out; a reference model of the
// documented rules (folding, bare LF, field-name bytes, control bytes, case-insensitive names,
// Content-Length and Transfer-Encoding, completeness of a text cut anywhere, delimiter lines,
// part header blocks, nesting and its cap) decides whether the parse fails and with which
// message, which headers, body and parts it yields, what the completeness queries answer and
// where the caller's cursor ends; every window handed out must lie inside the input, and each
// multipart's preamble, delimiter lines, parts and epilogue, put together, rebuild its text.
// The decoders must give back what their encoders wrote and agree with plain models.
//
// Input: a header name up to the first zero byte, a parameter name up to the second, a boundary
// up to the third, then the message text (which may hold zero bytes).
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Base64.h"
#include "EncodedWords.h"
#include "Exception.h"
#include "FuzzSupport.h"
#include "IMFBody.h"
#include "IMFDefect.h"
#include "IMFEntity.h"
#include "IMFHeader.h"
#include "IMFLimits.h"
#include "IMFMessage.h"
#include "IMFMultipart.h"
#include "IMFPart.h"
#include "IMFPlainText.h"
#include "MString.h"
#include "QuotedPrintable.h"
#include "ZString.h"
#include "detail/simd/cpu.h"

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
const char* const kBadCodings = "Transfer-Encoding is not a list of codings.";
const char* const kNotLast = "Transfer-Encoding chunked is not the last coding.";
const char* const kNotChunked = "Transfer-Encoding of a request does not end in chunked.";
const char* const kFold = "Obsolete line folding in a header field.";
const char* const kTooManyFields = "More header fields than the limit.";
const char* const kNoBoundary = "Multipart content type without a boundary parameter.";
const char* const kTooDeep = "Multipart parts nested deeper than 32 levels.";
constexpr int kMaxDepth = 32;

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
// A text whose outcome the model does not decide (see modelKind): only the properties every
// parse has are checked for it.
struct Unmodelled {};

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

// A body part as the model reads it: spans into the message text.
struct ModelPart {
  Span text, content;
  std::vector<ModelField> fields;
  int depth = 0;
  bool multipart = false;
  std::string_view boundary;  // of a multipart part, and the windows its cut gives
  Span preamble, epilogue;
  bool closed = false;
  std::vector<size_t> children;  // indexes into the part list
};

// A multipart body: the body itself as part 0 (a container), its parts after it.
struct ModelMultipart {
  std::vector<ModelPart> parts;
};

// What the parse of a message text should give.
struct Expected {
  const char* failure = nullptr;
  std::vector<ModelField> fields;
  size_t cursor = 0;
  bool closed = false;
  bool hasBody = false;
  Span body;
  uint64_t missing = 0;
  bool chunked = false;  // Transfer-Encoding ending in chunked: the body is the caller's to decode
  enum class Kind { general, plainText, multipart } kind = Kind::general;
  ModelMultipart multipart;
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

bool isTchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The codings of one Transfer-Encoding value, in order: elements split at commas outside quoted
// strings, blanks and folds around them dropped, empty ones skipped; each a token, then
// parameters of tokens, blanks, ';', '=' and quoted strings. Throws the parser's texts in the
// order it meets them; `lastChunked` tells whether the last coding so far is chunked.
void modelCodings(std::string_view v, bool& any, bool& lastChunked) {
  std::vector<std::string_view> elements;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && quoted) {
      if (v[i] == '\\' && i + 1 < v.size()) {
        ++i;
      } else if (v[i] == '"') {
        quoted = false;
      }
      continue;
    }
    if (i < v.size() && v[i] == '"') {
      quoted = true;
      continue;
    }
    if (i == v.size() || v[i] == ',') {
      elements.push_back(v.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::string_view element : elements) {
    while (!element.empty() && isSpace(element.front())) element.remove_prefix(1);
    if (element.empty()) continue;
    size_t name = 0;
    while (name < element.size() && isTchar(element[name])) ++name;
    if (name == 0) throw Failure{kBadCodings};
    if (lastChunked) throw Failure{kNotLast};
    any = true;
    lastChunked = sameName(element.substr(0, name), "chunked");
    bool inQuote = false;
    for (size_t i = name; i < element.size(); ++i) {
      char c = element[i];
      if (inQuote) {
        if (c == '\\' && i + 1 < element.size()) {
          ++i;
        } else if (c == '"') {
          inQuote = false;
        }
      } else if (c == '"') {
        inQuote = true;
      } else if (!isTchar(c) && !isSpace(c) && c != ';' && c != '=') {
        throw Failure{kBadCodings};
      }
    }
    if (inQuote) throw Failure{kBadCodings};
  }
}

void modelBody(std::string_view t, Expected& e) {
  std::optional<uint64_t> length;
  bool transferEncoding = false;
  bool anyCoding = false;
  bool lastChunked = false;
  for (const ModelField& f : e.fields) {
    if (sameName(at(t, f.key), "Content-Length")) {
      std::optional<uint64_t> n = modelLength(at(t, f.value));
      if (!n) throw Failure{kBadLength};
      if (length && *length != *n) throw Failure{kDisagree};
      length = n;
    } else if (sameName(at(t, f.key), "Transfer-Encoding")) {
      transferEncoding = true;
      modelCodings(at(t, f.value), anyCoding, lastChunked);
    }
  }
  if (length && transferEncoding) throw Failure{kBoth};
  if (transferEncoding) {
    if (!anyCoding) throw Failure{kBadCodings};
    if (!lastChunked) throw Failure{kNotChunked};
    e.chunked = true;
    return;
  }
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

bool isTchar(char c);

// The header block at `pos`: fields up to the empty line, which it steps over (true), or up to
// the end of the text (false). At most the default field limit of fields; with `http` (a
// message's own block read strictly) names must be tokens, folds are refused and values lose
// their trailing blanks.
bool modelBlock(std::string_view t, size_t& pos, std::vector<ModelField>& fields,
                bool http = false) {
  for (;;) {
    if (pos == t.size() || (t[pos] == '\r' && pos + 1 == t.size())) return false;
    if (t[pos] == '\n' || (t[pos] == '\r' && t[pos + 1] == '\n')) {
      pos += t[pos] == '\n' ? 1 : 2;
      return true;
    }
    if (http && isBlank(t[pos]) && !fields.empty()) throw Failure{kFold};
    if (fields.size() == ostrel::IMFLimits().fieldCount) throw Failure{kTooManyFields};
    size_t line = pos;
    if (http) {
      // The name is refused before its value is read when it is no token.
      size_t colon = pos;
      while (colon < t.size() && isNameByte(t[colon])) ++colon;
      if (colon < t.size() && t[colon] == ':') {
        for (size_t i = pos; i < colon; ++i) {
          if (!isTchar(t[i])) throw Failure{kToken};
        }
      }
      // A field whose next line is a fold: its first line alone, then the fold is refused.
      size_t lf = t.find('\n', pos);
      if (lf != std::string_view::npos && lf + 1 < t.size() && isBlank(t[lf + 1])) {
        size_t firstPos = 0;
        std::optional<ModelField> first = modelField(t.substr(pos, lf + 1 - pos), firstPos, true);
        if (first && first->key.length > 0) {
          for (char c : t.substr(pos + first->key.at, first->key.length)) {
            if (!isTchar(c)) throw Failure{kToken};
          }
        }
        throw Failure{kFold};
      }
    }
    std::optional<ModelField> field = modelField(t, pos, true);
    if (!field) return false;
    if (http && field->key.length > 0) {
      for (char c : at(t, field->key)) {
        if (!isTchar(c)) throw Failure{kToken};
      }
      if (pos - line >= 2 &&
          at(t, Span{line, pos - line - 1}).find('\n') != std::string_view::npos) {
        throw Failure{kFold};
      }
      while (field->value.length > 0 && isBlank(t[field->value.at + field->value.length - 1])) {
        --field->value.length;
      }
    }
    fields.push_back(*field);
  }
}

std::optional<Span> modelParameter(std::string_view v, std::string_view key);

// The media type of the first Content-Type field (before ';', blanks and folds around it
// dropped) and that field's value, as spans into `t`.
Span modelMediaType(std::string_view t, const std::vector<ModelField>& fields, Span& value) {
  value = Span{};
  for (const ModelField& f : fields) {
    if (!sameName(at(t, f.key), "Content-Type")) continue;
    value = f.value;
    break;
  }
  std::string_view v = at(t, value);
  size_t end = v.find(';');
  if (end == std::string_view::npos) end = v.size();
  size_t start = 0;
  while (start < end && isSpace(v[start])) ++start;
  while (end > start && isSpace(v[end - 1])) --end;
  return Span{value.at + start, end - start};
}

// The kind of body the fields ask for; a multipart one sets `boundary` or fails.
Expected::Kind modelKind(std::string_view t, const std::vector<ModelField>& fields,
                         std::string_view& boundary) {
  Span value;
  std::string_view type = at(t, modelMediaType(t, fields, value));
  if (type.size() >= 10 && sameName(type.substr(0, 10), "multipart/")) {
    // RFC 2231 forms of the boundary ("boundary*0=...") and quoted ones with escapes are decoded
    // by the parser; the model leaves them to the unit tests.
    std::string lower(at(t, value));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("boundary*") != std::string::npos) throw Unmodelled{};
    std::optional<Span> found = modelParameter(at(t, value), "boundary");
    if (found && found->at > 0 && at(t, value)[found->at - 1] == '"' &&
        at(t, value).substr(found->at, found->length).find('\\') != std::string_view::npos) {
      throw Unmodelled{};
    }
    if (!found || found->length == 0) throw Failure{kNoBoundary};
    boundary = t.substr(value.at + found->at, found->length);
    return Expected::Kind::multipart;
  }
  return sameName(type, "text/plain") ? Expected::Kind::plainText : Expected::Kind::general;
}

// The end of a delimiter line of `boundary` that starts at `line`, past its line end (or at the
// end of the text), or npos when no delimiter line starts there.
size_t modelDelimiterLine(std::string_view t, size_t line, std::string_view boundary, bool& close) {
  std::string dash = "--" + std::string(boundary);
  if (t.size() - line < dash.size() || t.substr(line, dash.size()) != dash)
    return std::string::npos;
  size_t p = line + dash.size();
  close = t.size() - p >= 2 && t[p] == '-' && t[p + 1] == '-';
  if (close) p += 2;
  while (p < t.size() && isBlank(t[p])) ++p;
  if (p == t.size()) return p;
  if (t[p] == '\n') return p + 1;
  if (t[p] == '\r' && p + 1 < t.size() && t[p + 1] == '\n') return p + 2;
  return std::string::npos;
}

// Cuts the container `index` of `m` line by line and appends its parts (headers read, kind
// decided); a multipart part's own parts wait for the next level.
void modelCutLevel(std::string_view t, ModelMultipart& m, size_t index) {
  Span content = m.parts[index].content;
  std::string_view c = at(t, content);
  std::string_view b = m.parts[index].boundary;
  int depth = m.parts[index].depth + 1;
  std::vector<Span> pieces;
  bool inParts = false, closed = false;
  size_t partStart = 0, epilogue = c.size(), preambleEnd = c.size();
  for (size_t line = 0; line <= c.size();) {
    bool close = false;
    size_t after = modelDelimiterLine(c, line, b, close);
    if (after != std::string::npos) {
      size_t before = line;
      if (line > partStart)
        before = line - 1 > partStart && c[line - 2] == '\r' ? line - 2 : line - 1;
      if (inParts) {
        pieces.push_back(Span{partStart, before - partStart});
      } else {
        preambleEnd = before;
      }
      if (close) {
        closed = true;
        epilogue = after;
        break;
      }
      inParts = true;
      partStart = after;
      line = after;
      if (after == c.size()) break;
      continue;
    }
    size_t lf = c.find('\n', line);
    if (lf == std::string_view::npos) break;
    line = lf + 1;
  }
  if (inParts && !closed) pieces.push_back(Span{partStart, c.size() - partStart});
  m.parts[index].preamble = Span{content.at, preambleEnd};
  m.parts[index].epilogue = Span{content.at + epilogue, c.size() - epilogue};
  m.parts[index].closed = closed;
  for (Span piece : pieces) {
    ModelPart part;
    part.text = Span{content.at + piece.at, piece.length};
    part.depth = depth;
    std::string_view pt = at(t, part.text);
    size_t pos = 0;
    bool blockClosed = modelBlock(pt, pos, part.fields);
    for (ModelField& f : part.fields) {
      f.key.at += part.text.at;
      f.value.at += part.text.at;
    }
    part.content =
        blockClosed ? Span{part.text.at + pos, pt.size() - pos} : Span{part.text.at + pt.size(), 0};
    if (blockClosed && modelKind(t, part.fields, part.boundary) == Expected::Kind::multipart) {
      if (depth >= kMaxDepth) throw Failure{kTooDeep};
      part.multipart = true;
    }
    m.parts[index].children.push_back(m.parts.size());
    m.parts.push_back(part);
  }
}

// The whole multipart model: the body as container 0, then level by level.
ModelMultipart modelMultipart(std::string_view t, Span body, std::string_view boundary) {
  ModelMultipart m;
  ModelPart top;
  top.text = top.content = body;
  top.multipart = true;
  top.boundary = boundary;
  m.parts.push_back(top);
  modelCutLevel(t, m, 0);
  for (size_t i = 1; i < m.parts.size(); ++i) {
    if (m.parts[i].multipart) modelCutLevel(t, m, i);
  }
  return m;
}

Expected model(std::string_view t, bool endOfText) {
  Expected e;
  size_t pos = 0;
  try {
    e.closed = modelBlock(t, pos, e.fields, true);
    e.cursor = pos;
    if (e.closed && !endOfText) modelBody(t, e);
    if (e.closed && endOfText && e.cursor < t.size()) {
      e.hasBody = true;
      e.body = Span{e.cursor, t.size() - e.cursor};
      e.cursor = t.size();
    }
    if (e.hasBody) {
      std::string_view boundary;
      e.kind = modelKind(t, e.fields, boundary);
      if (e.kind == Expected::Kind::multipart) e.multipart = modelMultipart(t, e.body, boundary);
    }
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

// A delimiter line as it stands between two windows of a multipart: the line end before it
// (none only at the start of the text), "--", the boundary, "--" for the close one, blanks and
// tabs, then a line end or the end of the text.
bool isDelimiterGap(std::string_view gap, std::string_view boundary, bool atLineStart, bool close,
                    bool atEnd) {
  if (gap.starts_with("\r\n")) {
    gap.remove_prefix(2);
  } else if (gap.starts_with("\n")) {
    gap.remove_prefix(1);
  } else if (!atLineStart) {
    return false;
  }
  std::string dash = "--" + std::string(boundary) + (close ? "--" : "");
  if (!gap.starts_with(dash)) return false;
  gap.remove_prefix(dash.size());
  while (!gap.empty() && isBlank(gap[0])) gap.remove_prefix(1);
  return gap == "\r\n" || gap == "\n" || (gap.empty() && atEnd);
}

// The preamble, the delimiter lines, the parts and the epilogue of one multipart, put together,
// give its text back.
void checkRebuild(const ostrel::IMFPart* parent, const ostrel::IMFMultipart& body,
                  std::string_view content, std::string_view boundary) {
  ZString preamble = parent ? parent->getPreamble() : body.getPreamble();
  ZString epilogue = parent ? parent->getEpilogue() : body.getEpilogue();
  std::span<const ostrel::IMFPart> parts = parent ? parent->getParts() : body.getParts();
  bool closed = parent ? parent->hasCloseDelimiter() : body.hasCloseDelimiter();
  const char* start = content.data();
  const char* end = start + content.size();
  FUZZ_CHECK(preamble.getData() == start || (preamble.getLength() == 0 && content.empty()));
  const char* pos = start + preamble.getLength();
  // A delimiter line may stand without a line end before it at the start of the text and right
  // after the line end of the delimiter line before it (an empty part).
  auto atLineStart = [&](const char* p) { return p == start || p[-1] == '\n'; };
  std::string rebuilt(fuzz::whole(preamble));
  for (const ostrel::IMFPart& part : parts) {
    ZString text = part.getText();
    FUZZ_CHECK(text.getData() >= pos && text.getData() + text.getLength() <= end);
    std::string_view gap(pos, static_cast<size_t>(text.getData() - pos));
    FUZZ_CHECK(isDelimiterGap(gap, boundary, atLineStart(pos), false, text.getData() == end));
    rebuilt += gap;
    rebuilt += fuzz::whole(text);
    pos = text.getData() + text.getLength();
  }
  if (closed) {
    FUZZ_CHECK(epilogue.getData() >= pos && epilogue.getData() + epilogue.getLength() == end);
    std::string_view gap(pos, static_cast<size_t>(epilogue.getData() - pos));
    FUZZ_CHECK(isDelimiterGap(gap, boundary, atLineStart(pos), true, epilogue.getData() == end));
    rebuilt += gap;
    rebuilt += fuzz::whole(epilogue);
  } else {
    FUZZ_CHECK(pos == end && epilogue.getLength() == 0);
  }
  FUZZ_CHECK(rebuilt == content);
}

bool sameSpan(const Bytes& text, const ZString& w, const Span& s);

// The text of the Exception that `action` throws, or "no exception".
template <typename Action>
std::string exceptionText(Action action) {
  try {
    action();
  } catch (const ostrel::Exception& e) {
    return e.text;
  }
  return "no exception";
}

// The parts of `body` against the model, part by part and level by level, and every window
// inside the text.
void checkMultipart(const Bytes& text, const ostrel::IMFMultipart& body, const ModelMultipart& m) {
  std::string_view boundary = m.parts[0].boundary;
  std::string_view t = text.text();
  const ModelPart& top = m.parts[0];
  FUZZ_CHECK(sameSpan(text, body.getPreamble(), top.preamble));
  FUZZ_CHECK(sameSpan(text, body.getEpilogue(), top.epilogue));
  FUZZ_CHECK(body.hasCloseDelimiter() == top.closed);
  FUZZ_CHECK(body.getCount() == static_cast<int>(top.children.size()));
  checkRebuild(nullptr, body, at(t, top.content), boundary);
  // (implementation part, model index) pairs still to compare
  std::vector<std::pair<const ostrel::IMFPart*, size_t>> pending;
  for (size_t i = 0; i < top.children.size(); ++i) {
    FUZZ_CHECK(
        sameSpan(text, body.getSectionAt(static_cast<int>(i)), m.parts[top.children[i]].text));
    pending.emplace_back(&body.getPartAt(static_cast<int>(i)), top.children[i]);
  }
  while (!pending.empty()) {
    auto [part, index] = pending.back();
    pending.pop_back();
    const ModelPart& expected = m.parts[index];
    FUZZ_CHECK(sameSpan(text, part->getText(), expected.text));
    FUZZ_CHECK(sameSpan(text, part->getContent(), expected.content));
    FUZZ_CHECK(part->getDepth() == expected.depth);
    FUZZ_CHECK(part->getHeaders().size() == expected.fields.size());
    for (size_t i = 0; i < expected.fields.size(); ++i) {
      FUZZ_CHECK(sameSpan(text, part->getHeaders()[i].getKey(), expected.fields[i].key));
      FUZZ_CHECK(sameSpan(text, part->getHeaders()[i].getValue(), expected.fields[i].value));
    }
    FUZZ_CHECK(part->isMultipart() == expected.multipart);
    FUZZ_CHECK(part->getParts().size() == expected.children.size());
    if (!expected.multipart) continue;
    FUZZ_CHECK(sameSpan(text, part->getPreamble(), expected.preamble));
    FUZZ_CHECK(sameSpan(text, part->getEpilogue(), expected.epilogue));
    FUZZ_CHECK(part->hasCloseDelimiter() == expected.closed);
    checkRebuild(part, body, at(t, expected.content), expected.boundary);
    for (size_t i = 0; i < expected.children.size(); ++i) {
      pending.emplace_back(&part->getParts()[i], expected.children[i]);
    }
  }
  for (int index : {-1, body.getCount()}) {
    FUZZ_CHECK(exceptionText([&] { body.getSectionAt(index); }) ==
               "Section index out of range on getSectionAt.");
  }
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
  switch (expected.kind) {
    case Expected::Kind::multipart: {
      auto* multipart = dynamic_cast<ostrel::IMFMultipart*>(body);
      FUZZ_CHECK(multipart != nullptr);
      checkMultipart(text, *multipart, expected.multipart);
      break;
    }
    case Expected::Kind::plainText:
      FUZZ_CHECK(typeid(*body) == typeid(ostrel::IMFPlainText));
      break;
    case Expected::Kind::general:
      FUZZ_CHECK(typeid(*body) == typeid(ostrel::IMFBody));
      break;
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

// A strict parse whose outcome the model leaves open: it may throw only an Exception, which
// leaves the input's cursor inside the text.
template <typename Parse>
void checkUnmodelled(const Bytes& text, Parse parse) {
  ZString in = text.view();
  try {
    parse(in);
  } catch (const ostrel::Exception&) {
  }
  FUZZ_CHECK(text.holds(in));
}

void checkMessage(const Bytes& text, const Bytes& headerName, const Bytes& parameter,
                  ostrel::IMFMessage::BodyEnd bodyEnd) {
  bool endOfText = bodyEnd == ostrel::IMFMessage::BodyEnd::endOfText;
  Expected expected;
  try {
    expected = model(text.text(), endOfText);
  } catch (const Unmodelled&) {
    checkUnmodelled(text, [&](ZString& in) {
      ostrel::IMFMessage message(in, bodyEnd, ostrel::IMFReadMode::strict);
    });
    return;
  }
  ZString in = text.view();
  try {
    ostrel::IMFMessage message(in, bodyEnd, ostrel::IMFReadMode::strict);
    if (expected.failure) std::fprintf(stderr, "expected Exception: %s\n", expected.failure);
    FUZZ_CHECK(expected.failure == nullptr);
    FUZZ_CHECK(in.getCursor() == text.data() + expected.cursor);
    FUZZ_CHECK(message.isHeaderBlockClosed() == expected.closed);
    FUZZ_CHECK(message.getMissingBodyLength() == expected.missing);
    FUZZ_CHECK(message.isBodyComplete() ==
               (expected.closed && expected.missing == 0 && !expected.chunked));
    FUZZ_CHECK((message.getFraming() == ostrel::IMFMessage::Framing::chunked) == expected.chunked);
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
    if (!endOfText) checkReparse(text, message, expected);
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

// The whole text cut at a boundary from the input, without a message around it.
void checkStandaloneMultipart(const Bytes& text, const Bytes& boundary) {
  const char* failure = nullptr;
  ModelMultipart expected;
  try {
    expected = modelMultipart(text.text(), Span{0, text.size()}, boundary.text());
  } catch (const Failure& f) {
    failure = f.text;
  } catch (const Unmodelled&) {
    checkUnmodelled(text,
                    [&](ZString& in) { ostrel::IMFMultipart multipart(in, boundary.view()); });
    return;
  }
  ZString body = text.view();
  try {
    ostrel::IMFMultipart multipart(body, boundary.view());
    FUZZ_CHECK(failure == nullptr);
    checkMultipart(text, multipart, expected);
    FUZZ_CHECK(multipart.toString() == std::string(text.text()));
    ostrel::IMFMultipart copy(multipart);
    FUZZ_CHECK(copy.getCount() == multipart.getCount());
    if (copy.getCount() > 0) FUZZ_CHECK(&copy.getParts()[0] != &multipart.getParts()[0]);
    // Every instruction level's delimiter search cuts the same parts.
    for (ostrel::detail::simd::Level level : ostrel::detail::simd::availableLevels()) {
      ostrel::detail::simd::ScopedLevel forced(level);
      ostrel::IMFMultipart again(body, boundary.view());
      checkMultipart(text, again, expected);
    }
  } catch (const ostrel::Exception& e) {
    FUZZ_CHECK(failure != nullptr && e.text == failure);
  }
  FUZZ_CHECK(body.getCursor() == text.data() || text.size() == 0);
}

// The MIME Base64 form, byte by byte: breaks and blanks skipped, padding only at the end.
std::string modelBase64Mime(std::string_view s, std::string& failure) {
  std::string out;
  uint32_t group = 0;
  int held = 0;
  auto isBreak = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (size_t i = 0; i < s.size(); ++i) {
    size_t value = ostrel::base64_chars.find(s[i]);
    if (value != std::string::npos) {
      group = group << 6 | static_cast<uint32_t>(value);
      if (++held == 4) {
        out += {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                static_cast<char>(group)};
        held = 0;
        group = 0;
      }
      continue;
    }
    if (isBreak(s[i])) continue;
    if (s[i] != '=') return failure = "Invalid character in Base64 text.", out;
    size_t j = i + 1;
    if (held == 2) {
      while (j < s.size() && isBreak(s[j])) ++j;
      if (j == s.size() || s[j] != '=') held = 0;
      ++j;
    }
    while (j < s.size() && isBreak(s[j])) ++j;
    if (held < 2 || j < s.size()) return failure = "Base64 padding out of place.", out;
    out += static_cast<char>(held == 2 ? group >> 4 : group >> 10);
    if (held == 3) out += static_cast<char>(group >> 2);
    return out;
  }
  if (held != 0) failure = "Base64 text ends inside a group of four characters.";
  return out;
}

// Any text against the model; any bytes through encodeMime, broken at other places, come back.
void checkBase64Mime(const Bytes& text) {
  std::string failure;
  std::string expected = modelBase64Mime(text.text(), failure);
  ostrel::MString out("*");
  std::string error = exceptionText([&] { ostrel::Base64::decodeMime(text.view(), out); });
  if (failure.empty()) {
    FUZZ_CHECK(error == "no exception" && out.str() == "*" + expected);
  } else {
    FUZZ_CHECK(error == failure && out.str() == "*");
  }
  ostrel::MString encoded;
  ostrel::Base64::encodeMime(text.view(), encoded);
  std::string wrapped;
  size_t width = 1 + text.size() % 97;
  const char* gap = text.size() % 3 == 0 ? " " : text.size() % 3 == 1 ? "\n" : "\r\n";
  std::string plain = encoded.str();
  for (size_t at = 0; at < plain.size(); at += width) wrapped += plain.substr(at, width) + gap;
  for (const std::string& form : {plain, wrapped}) {
    ostrel::MString back;
    ostrel::Base64::decodeMime(ZString(form), back);
    FUZZ_CHECK(back.str() == std::string(text.text()));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Quoted-printable, line by line, into a standard string.
std::string modelQuotedPrintable(std::string_view s, bool& failed) {
  std::string out;
  failed = false;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t lf = s.find('\n', pos);
    bool hasLf = lf != std::string_view::npos;
    size_t end = hasLf ? lf : s.size();
    std::string_view lineEnd = hasLf ? s.substr(lf, 1) : std::string_view();
    if (hasLf && end > pos && s[end - 1] == '\r') lineEnd = s.substr(--end, 2);
    std::string_view line = s.substr(pos, end - pos);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    bool soft = !line.empty() && line.back() == '=';
    if (soft) line.remove_suffix(1);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '=') {
        out += line[i];
        continue;
      }
      if (i + 2 >= line.size() || hexValue(line[i + 1]) < 0 || hexValue(line[i + 2]) < 0) {
        failed = true;
        return out;
      }
      out += static_cast<char>(hexValue(line[i + 1]) << 4 | hexValue(line[i + 2]));
      i += 2;
    }
    if (!soft) out += lineEnd;
    pos = hasLf ? lf + 1 : s.size();
  }
  return out;
}

void checkQuotedPrintable(const Bytes& text) {
  bool failed;
  std::string expected = modelQuotedPrintable(text.text(), failed);
  ostrel::MString out("*");
  std::string error = exceptionText([&] { ostrel::QuotedPrintable::decode(text.view(), out); });
  if (failed) {
    FUZZ_CHECK(error == "Invalid escape in quoted-printable text." && out.str() == "*");
  } else {
    FUZZ_CHECK(error == "no exception" && out.str() == "*" + expected);
  }
  ostrel::MString encoded;
  ostrel::QuotedPrintable::encode(text.view(), encoded);
  std::string written = encoded.str();
  for (size_t at = 0; at < written.size();) {
    size_t end = written.find("\r\n", at);
    if (end == std::string::npos) end = written.size();
    FUZZ_CHECK(end - at <= 76);
    at = end + 2;
  }
  ostrel::MString back;
  ostrel::QuotedPrintable::decode(encoded, back);
  FUZZ_CHECK(back.str() == std::string(text.text()));
}

void checkEncodedWords(const Bytes& text) {
  ostrel::MString out("*");
  int undecoded = -1;
  std::string error =
      exceptionText([&] { undecoded = ostrel::EncodedWords::decode(text.view(), out); });
  if (error == "no exception") {
    FUZZ_CHECK(undecoded >= 0);
    if (text.text().find("=?") == std::string_view::npos) {
      FUZZ_CHECK(out.str() == "*" + std::string(text.text()) && undecoded == 0);
    }
  } else {
    FUZZ_CHECK(out.str() == "*");
    FUZZ_CHECK(error == "Invalid escape in an encoded word." ||
               error == "Invalid character in Base64 text." ||
               error == "Base64 padding out of place." ||
               error == "Base64 text ends inside a group of four characters.");
  }
  ostrel::MString words;
  ostrel::EncodedWords::encode(text.view(), words);
  ostrel::MString back;
  FUZZ_CHECK(ostrel::EncodedWords::decode(words, back) == 0);
  FUZZ_CHECK(back.str() == std::string(text.text()));
}

// The entities of a tree counted through getParts(), to compare with walk().
size_t countEntities(const ostrel::IMFEntity& entity) {
  size_t count = 1;
  for (const ostrel::IMFEntity& part : entity.getParts()) count += countEntities(part);
  return count;
}

void checkDefects(const Bytes& text, std::span<const ostrel::IMFDefect> defects) {
  for (const ostrel::IMFDefect& defect : defects) {
    FUZZ_CHECK(defect.offset <= text.size());
    FUZZ_CHECK(defect.text == ostrel::IMFDefect::describe(defect.kind));
  }
}

// Every entity of a tree read as mail: its windows inside the text, its defects at offsets
// inside the text, and everything a reader asks of it answered without an exception.
void checkMailEntities(const Bytes& text, const ostrel::IMFEntity& root, const Bytes& parameter) {
  size_t walked = 0;
  for (const ostrel::IMFEntity& entity : root.walk()) {
    ++walked;
    FUZZ_CHECK(entity.getDepth() <= ostrel::IMFMultipart::kMaxDepth + 1);
    FUZZ_CHECK(text.holds(entity.getText()) && text.holds(entity.getContent()));
    FUZZ_CHECK(text.holds(entity.getPreamble()) && text.holds(entity.getEpilogue()));
    for (const ostrel::IMFHeader& header : entity.getHeaders()) {
      FUZZ_CHECK(text.holds(header.getKey()) && text.holds(header.getValue()));
    }
    checkDefects(text, entity.getDefects());
    std::vector<ostrel::IMFDefect> found;
    entity.getDecodedText(found);
    checkDefects(text, found);
    std::string type = entity.getMediaType();
    FUZZ_CHECK(type.find('/') != std::string::npos);
    entity.getCharset();
    entity.filename();
    entity.getDecodedHeader(ZString("Subject"));
    if (auto value = entity.getParameter(ZString("Content-Type"), parameter.view())) {
      if (!value->isCopy()) FUZZ_CHECK(text.holds(ZString(value->view())));
    }
  }
  FUZZ_CHECK(walked == countEntities(root));
}

// Read as mail, no text throws but for the limits that keep hostile text from taking unbounded
// memory: the message and every part are read, whatever the bytes.
void checkMailMessage(const Bytes& text, const Bytes& boundary, const Bytes& parameter) {
  std::string error = exceptionText([&] {
    ZString in = text.view();
    ostrel::IMFMessage message(in, ostrel::IMFMessage::BodyEnd::endOfText);
    FUZZ_CHECK(message.getReadMode() == ostrel::IMFReadMode::mail);
    FUZZ_CHECK(in.eod());
    checkMailEntities(text, message, parameter);
    ZString body = text.view();
    ostrel::IMFMultipart multipart(body, boundary.view(), ostrel::IMFReadMode::mail);
    FUZZ_CHECK(multipart.toString() == std::string(text.text()));
    checkDefects(text, multipart.getDefects());
    for (const ostrel::IMFEntity& part : multipart.getParts()) {
      checkMailEntities(text, part, parameter);
    }
  });
  bool limit = error == "More header fields than the limit." ||
               error == "Header line longer than the limit." ||
               error == "Header block longer than the limit." ||
               error == "More multipart parts than the limit.";
  if (error != "no exception" && !limit) {
    std::fprintf(stderr, "mail mode threw: %s\n", error.c_str());
  }
  FUZZ_CHECK(error == "no exception" || limit);
  ostrel::MString out;
  error = exceptionText([&] { ostrel::EncodedWords::decodeLenient(text.view(), out); });
  FUZZ_CHECK(error == "no exception");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = fuzz::splitInput(data, size, 4);
  const Bytes headerName(parts[0]);
  const Bytes parameter(parts[1]);
  const Bytes boundary(parts[2]);
  const Bytes text(parts[3]);

  checkMessage(text, headerName, parameter, ostrel::IMFMessage::BodyEnd::contentLength);
  checkMessage(text, headerName, parameter, ostrel::IMFMessage::BodyEnd::endOfText);
  checkHeader(text, text.size() == 0 ? 0 : parts[0].size() % text.size());
  checkStandaloneMultipart(text, boundary);
  checkMailMessage(text, boundary, parameter);
  checkBase64Mime(text);
  checkQuotedPrintable(text);
  checkEncodedWords(text);
  return 0;
}
