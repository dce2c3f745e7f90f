// Fuzzes JString on arbitrary text: searching, typed reading, writing, erase, append, the walk
// over entries, validation and the text forms may only ever throw ostrel::Exception. On documents
// that are valid JSON (a strict validator below decides, and validate() must agree with it), a
// successful set, erase or append leaves valid JSON behind, set and append read the value back,
// and a failed one leaves the text as it was. The compact document is also laid out with
// whitespace between its tokens: every read gives the same answer there, and every successful
// write changes nothing outside the value it writes (or only inserts, or only removes one run of
// bytes). jsonUnescape undoes jsonEscape for any bytes.
//
// Every write (set and the typed setters, setText, setRaw, erase, append, the proxy and
// assignment) also runs on the text exactly as given: on a text that is not well-formed each one
// throws and leaves the text as it was, and every read throws the same exception; on a
// well-formed text a successful write leaves it well-formed and a failed one unchanged. A path
// that fails to parse fails the same way on every document.
//
// The spare bytes of the document's block, past its length, are poisoned for the address
// sanitizer while the document is only read, so a scan that runs past the text is caught even
// though it stays inside the allocation.
//
// Input: the document up to the first zero byte, a path up to the second, the value up to the
// third, then the bytes that choose the whitespace between tokens.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include "Exception.h"
#include "FuzzSupport.h"
#include "JString.h"
#include "MString.h"
#include "ZString.h"

using fuzz::Bytes;
using ostrel::JString;
using ostrel::ZString;

namespace {

// --- A strict RFC 8259 validator (bytes of 0x80 and above are accepted inside strings) ---------

class Validator {
 public:
  explicit Validator(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The whole text is one JSON value, with optional whitespace around it.
  bool document() {
    skipSpace();
    if (!value(0)) return false;
    skipSpace();
    return p_ == end_;
  }
  // The whole text is one JSON value with nothing around it.
  bool bareValue() { return value(0) && p_ == end_; }
  // The whole text is valid between the quotes of a JSON string.
  bool stringContent() {
    while (p_ < end_) {
      if (!character()) return false;
    }
    return true;
  }

 private:
  static constexpr int kMaxDepth = 4096;

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool literal(const char* word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  bool digits() {
    if (p_ >= end_ || !isDigit(*p_)) return false;
    while (p_ < end_ && isDigit(*p_)) ++p_;
    return true;
  }
  bool number() {
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }
  // One character of string content: a byte of 0x20 or above other than '"' and '\', or an escape.
  bool character() {
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c < 0x20 || c == '"') return false;
    ++p_;
    if (c != '\\') return true;
    if (p_ >= end_) return false;
    char e = *p_++;
    if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') return true;
    if (e != 'u' || end_ - p_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      if (!isHex(*p_++)) return false;
    }
    return true;
  }
  bool string() {
    if (p_ >= end_ || *p_ != '"') return false;
    ++p_;
    while (p_ < end_ && *p_ != '"') {
      if (!character()) return false;
    }
    if (p_ >= end_) return false;
    ++p_;
    return true;
  }
  bool container(int depth, char close, bool members) {
    if (depth >= kMaxDepth) return false;
    ++p_;
    skipSpace();
    if (p_ < end_ && *p_ == close) {
      ++p_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (members) {
        if (!string()) return false;
        skipSpace();
        if (p_ >= end_ || *p_ != ':') return false;
        ++p_;
        skipSpace();
      }
      if (!value(depth + 1)) return false;
      skipSpace();
      if (p_ >= end_) return false;
      if (*p_ == close) {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }
  bool value(int depth) {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{':
        return container(depth, '}', true);
      case '[':
        return container(depth, ']', false);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  const char* p_;
  const char* end_;
};

bool validDocument(std::string_view text) { return Validator(text).document(); }

// Whether set() writes `value` as raw JSON: one well-formed value that begins with '{', '[',
// '-' or a digit, or exactly true, false or null.
bool writtenRaw(std::string_view value) {
  if (value == "true" || value == "false" || value == "null") return true;
  if (value.empty()) return false;
  char c = value[0];
  bool opens = c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9');
  if (!opens) return false;
  // Whitespace after the value is allowed around a JSON text.
  std::string_view trimmed = value;
  while (!trimmed.empty() && std::strchr(" \t\r\n", trimmed.back()) != nullptr &&
         trimmed.back() != '\0') {
    trimmed.remove_suffix(1);
  }
  return Validator(trimmed).bareValue();
}

// `value` without the whitespace outside its strings.
std::string compact(std::string_view value) {
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < value.size()) {
        out += value[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      out += c;
    }
  }
  return out;
}

// --- The document under test ---------------------------------------------------------------------

std::string text(JString& doc) { return std::string(fuzz::whole(doc)); }

// Poisons the block's spare bytes while the document is read; unpoisons them before any change.
class SlackGuard {
 public:
  explicit SlackGuard(JString& doc) : doc_(doc) { poison(); }
  ~SlackGuard() { unpoison(); }
  SlackGuard(const SlackGuard&) = delete;
  SlackGuard& operator=(const SlackGuard&) = delete;

 private:
  void poison() {
    size_t length = fuzz::whole(doc_).size();
    block_ = doc_.getData();
    spare_ = static_cast<size_t>(doc_.capacity()) - length;
    ASAN_POISON_MEMORY_REGION(block_ + length, spare_);
    length_ = length;
  }
  void unpoison() { ASAN_UNPOISON_MEMORY_REGION(block_ + length_, spare_); }

  JString& doc_;
  char* block_ = nullptr;
  size_t length_ = 0;
  size_t spare_ = 0;
};

bool inside(JString& doc, const ZString& w) {
  if (w.getData() == nullptr) return fuzz::whole(w).empty();
  std::string_view all = fuzz::whole(doc);
  return w.getData() >= all.data() &&
         w.getData() + fuzz::whole(w).size() <= all.data() + all.size();
}

// Every reading operation on any text: only Exception, text unchanged, windows inside.
void readEverything(JString& doc, const Bytes& path) {
  const std::string before = text(doc);
  SlackGuard guard(doc);
  try {
    ZString found = doc.find(path.view());
    FUZZ_CHECK(inside(doc, found));
  } catch (const ostrel::Exception&) {
  }
  try {
    JString::JSONType type = doc.getType(path.view());
    FUZZ_CHECK(type >= JString::STRING && type <= JString::NOT_FOUND);
    FUZZ_CHECK(doc.exists(path.view()) == (type != JString::NOT_FOUND));
    FUZZ_CHECK(doc.isNull(path.view()) == (type == JString::JNULL));
  } catch (const ostrel::Exception&) {
  }
  try {
    doc.getString(path.view());
  } catch (const ostrel::Exception&) {
  }
  try {
    doc.getNumber(path.view());
  } catch (const ostrel::Exception&) {
  }
  try {
    doc.getInt(path.view());
  } catch (const ostrel::Exception&) {
  }
  try {
    doc.getBool(path.view());
  } catch (const ostrel::Exception&) {
  }
  try {
    doc.reset();
    doc.locate(path.view());
    FUZZ_CHECK(doc.getCursor() >= doc.getData());
  } catch (const ostrel::Exception&) {
  }
  try {
    for (const JString::Entry& entry : doc.entries(path.view())) {
      FUZZ_CHECK(inside(doc, entry.name) && inside(doc, entry.value));
    }
  } catch (const ostrel::Exception&) {
  }
  try {
    (void)std::ranges::distance(doc.entries());
  } catch (const ostrel::Exception&) {
  }
  JString::Validity validity = doc.validate();
  FUZZ_CHECK(validity.valid == (validity.reason == nullptr));
  if (!validity.valid) {
    FUZZ_CHECK(validity.offset <= before.size() && validity.line >= 1 && validity.column >= 1);
  }
  // The reference validator nests up to 4096 levels, which a text of this size cannot pass.
  if (before.size() < 8000) FUZZ_CHECK(validity.valid == validDocument(before));
  try {
    ostrel::MString shown = doc.pretty();
    (void)shown;
  } catch (const ostrel::Exception& e) {
    FUZZ_CHECK(e.text == "Text too long.");
  }
  FUZZ_CHECK(text(doc) == before);
}

// On a valid document the getters agree with find.
void checkGetters(JString& doc, const Bytes& path) {
  SlackGuard guard(doc);
  JString::JSONType type;
  ZString found;
  try {
    type = doc.getType(path.view());
    found = doc.find(path.view());
  } catch (const ostrel::Exception&) {
    return;
  }
  std::string raw(fuzz::whole(found));
  if (type == JString::NOT_FOUND) {
    FUZZ_CHECK(raw.empty());
    return;
  }
  if (type == JString::STRING) {
    std::string value = doc.getString(path.view());
    FUZZ_CHECK(value == JString::jsonUnescape(ZString(raw.data(), raw.size())));
  } else if (type == JString::NUMBER) {
    double number = doc.getNumber(path.view());
    double expected = std::strtod(raw.c_str(), nullptr);
    FUZZ_CHECK(std::memcmp(&number, &expected, sizeof number) == 0);
  } else if (type == JString::BOOLEAN) {
    FUZZ_CHECK(doc.getBool(path.view()) == (raw == "true"));
  }
}

void checkSet(JString& doc, const Bytes& path, const Bytes& value) {
  const std::string before = text(doc);
  const bool wasValid = validDocument(before);
  ZString pathView = path.view();
  ZString valueView = value.view();
  try {
    doc.set(pathView, valueView);
  } catch (const ostrel::Exception&) {
    FUZZ_CHECK(text(doc) == before);
    return;
  }
  FUZZ_CHECK(wasValid);  // malformed text is never written on
  const std::string after = text(doc);
  FUZZ_CHECK(validDocument(after));
  // The same path finds what was written: a replaced value, or a member or element added with
  // the objects the path needed. A selector may stop matching once its element is replaced.
  if (path.text().find('=') != std::string_view::npos) return;
  SlackGuard guard(doc);
  if (writtenRaw(value.text())) {
    ZString found = doc.find(path.view());
    FUZZ_CHECK(fuzz::whole(found) == compact(value.text()));
  } else {
    FUZZ_CHECK(doc.getType(path.view()) == JString::STRING);
    FUZZ_CHECK(doc.getString(path.view()) == value.text());
  }
}

// --- Laid-out text ------------------------------------------------------------------------------

// `compact` with whitespace before and after every bracket, comma and colon outside strings, each
// run chosen by the next layout byte.
std::string spread(const std::string& compact, std::string_view layout) {
  static const char* const kRuns[] = {"", " ", "\n", "\t", "\r\n", "\n    ", "  ", "\n\t\t"};
  size_t next = 0;
  auto run = [&]() -> const char* {
    if (layout.empty()) return "";
    return kRuns[static_cast<unsigned char>(layout[next++ % layout.size()]) % 8];
  };
  std::string out = run();
  bool inString = false;
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (std::strchr("{}[],:", c) != nullptr && c != '\0') {
      out += run();
      out += c;
      out += run();
    } else {
      out += c;
    }
  }
  return out + run();
}

// A document holding exactly `bytes`.
void load(JString& doc, const std::string& bytes) {
  static_cast<ostrel::MString&>(doc) = ZString(bytes.data(), bytes.size());
}

// Everything the reads say about `path`, failures included; containers without whitespace.
std::string readings(JString& doc, const Bytes& path) {
  SlackGuard guard(doc);
  std::string out;
  auto attempt = [&](auto read) {
    try {
      out += read();
    } catch (const ostrel::Exception& e) {
      out += "!" + e.text;
    }
    out += '|';
  };
  attempt([&] {
    JString::JSONType type = doc.getType(path.view());
    std::string found(fuzz::whole(doc.find(path.view())));
    bool container = type == JString::OBJECT || type == JString::ARRAY;
    return std::to_string(type) + ":" + (container ? compact(found) : found);
  });
  attempt([&] {
    return std::to_string(doc.exists(path.view())) + std::to_string(doc.isNull(path.view()));
  });
  attempt([&] { return doc.getString(path.view()); });
  attempt([&] { return std::to_string(doc.getNumber(path.view())); });
  attempt([&] { return std::to_string(doc.getInt(path.view())); });
  attempt([&] { return std::to_string(doc.getBool(path.view())); });
  attempt([&] {
    std::string names;
    for (const JString::Entry& entry : doc.entries(path.view())) {
      names += std::string(fuzz::whole(entry.name)) + ":" + std::to_string(entry.type) + ";";
    }
    return names;
  });
  return out;
}

// Whether `after` is `before` with bytes only inserted at one place (`grew`) or only removed from
// one place.
bool oneRunDiffers(const std::string& before, const std::string& after) {
  size_t shorter = std::min(before.size(), after.size());
  size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < shorter - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  return prefix + suffix == shorter;
}

// set on a laid-out document: a replaced value is the only change, an added one only inserts.
void checkSetKeepsLayout(JString& doc, const Bytes& path, const Bytes& value) {
  const std::string before = text(doc);
  size_t start = 0;
  size_t oldLength = 0;
  bool found = false;
  try {
    SlackGuard guard(doc);
    JString::JSONType type = doc.getType(path.view());
    found = type != JString::NOT_FOUND;
    start = static_cast<size_t>(doc.offset());
    oldLength = fuzz::whole(doc.find(path.view())).size() + (type == JString::STRING ? 2 : 0);
  } catch (const ostrel::Exception&) {
    return;
  }
  ZString pathView = path.view();
  ZString valueView = value.view();
  try {
    doc.set(pathView, valueView);
  } catch (const ostrel::Exception&) {
    FUZZ_CHECK(text(doc) == before);
    return;
  }
  const std::string after = text(doc);
  FUZZ_CHECK(validDocument(after));
  if (!found) {
    FUZZ_CHECK(after.size() > before.size() && oneRunDiffers(before, after));
    return;
  }
  size_t tail = before.size() - start - oldLength;
  FUZZ_CHECK(after.compare(0, start, before, 0, start) == 0);
  FUZZ_CHECK(after.size() >= start + tail &&
             after.compare(after.size() - tail, tail, before, start + oldLength, tail) == 0);
}

// erase and append on a copy of a valid document: the result is valid and differs by one run.
void checkEraseAndAppend(const std::string& document, const Bytes& path, const Bytes& value) {
  JString doc;
  load(doc, document);
  try {
    doc.erase(path.view());
    FUZZ_CHECK(validDocument(text(doc)));
    FUZZ_CHECK(text(doc).size() < document.size() && oneRunDiffers(document, text(doc)));
  } catch (const ostrel::Exception&) {
    FUZZ_CHECK(text(doc) == document);
  }
  for (bool root : {false, true}) {
    load(doc, document);
    size_t count = 0;
    try {
      count =
          root ? static_cast<size_t>(std::ranges::distance(doc.entries())) : doc.size(path.view());
      if (root) {
        doc.append(value.view());
      } else {
        doc.append(path.view(), value.view());
      }
    } catch (const ostrel::Exception&) {
      FUZZ_CHECK(text(doc) == document);
      continue;
    }
    FUZZ_CHECK(validDocument(text(doc)));
    FUZZ_CHECK(text(doc).size() > document.size() && oneRunDiffers(document, text(doc)));
    size_t grown = 0;
    std::string last;
    for (const JString::Entry& entry : root ? doc.entries() : doc.entries(path.view())) {
      ++grown;
      last = std::string(fuzz::whole(entry.value));
    }
    FUZZ_CHECK(grown == count + 1);
    if (writtenRaw(value.text())) {
      FUZZ_CHECK(last == compact(value.text()));
    } else {
      FUZZ_CHECK(JString::jsonUnescape(ZString(last.data(), last.size())) == value.text());
    }
  }
}

// The checks on a valid compact document and its laid-out copy.
void checkLayout(JString& compactDoc, const Bytes& path, const Bytes& value,
                 std::string_view layout) {
  const std::string compactText = text(compactDoc);
  const std::string laidOut = spread(compactText, layout);
  FUZZ_CHECK(validDocument(laidOut));
  JString doc;
  load(doc, laidOut);
  {
    SlackGuard guard(doc);
    FUZZ_CHECK(doc.validate());
  }
  FUZZ_CHECK(readings(doc, path) == readings(compactDoc, path));
  checkEraseAndAppend(compactText, path, value);
  checkEraseAndAppend(laidOut, path, value);
  checkSetKeepsLayout(doc, path, value);
  checkSet(doc, path, value);
}

void checkEscapes(const Bytes& input) {
  std::string escaped = JString::jsonEscape(input.view());
  FUZZ_CHECK(Validator(escaped).stringContent());
  const Bytes escapedBytes(escaped);
  FUZZ_CHECK(JString::jsonUnescape(escapedBytes.view()) == input.text());
  try {
    JString::jsonUnescape(input.view());
  } catch (const ostrel::Exception& e) {
    FUZZ_CHECK(e.text == "Truncated \\u escape in JSON string." ||
               e.text == "Invalid hex digit in \\u escape.");
  }
}

// --- Every write, on any text
// ---------------------------------------------------------------------

// The text of the Exception that `action` throws, or "" when it throws none.
template <typename Action>
std::string thrown(Action&& action) {
  try {
    action();
  } catch (const ostrel::Exception& e) {
    return e.text.empty() ? std::string("(empty)") : e.text;
  }
  return "";
}

// Writes in a row to one array or object, which may start where the last write ended: each gives
// the same text and the same failure as on a fresh document holding the text reached so far.
void checkWritesInARow(const std::string& document, const Bytes& path, const Bytes& value) {
  JString doc;
  load(doc, document);
  auto same = [&](auto&& write) {
    JString fresh;
    load(fresh, text(doc));
    std::string expected = thrown([&] { write(fresh); });
    FUZZ_CHECK(thrown([&] { write(doc); }) == expected && text(doc) == text(fresh));
  };
  for (int i = 0; i < 3; ++i) {
    same([&](JString& d) { d.append(path.view(), value.view()); });
  }
  same([&](JString& d) { d.append(value.view()); });
  same([&](JString& d) { d.append(value.view()); });
  // New members of one object: names that share every step but the last.
  const Bytes second(std::string(path.text()) + "x");
  const Bytes third(std::string(path.text()) + "xy");
  for (const Bytes* name : {&path, &second, &third, &path, &second}) {
    same([&](JString& d) { d.set(name->view(), value.view()); });
  }
}

// Runs each write on a fresh document holding exactly `bytes`: on a malformed text every write
// throws the same exception as every read and changes nothing; on a well-formed one a write
// either throws with the text unchanged or leaves it well-formed.
void checkEveryWrite(const Bytes& bytes, const Bytes& path, const Bytes& value) {
  const std::string original(bytes.text());
  const bool valid = validDocument(original);
  ZString p = path.view();
  ZString v = value.view();
  const std::string number(value.text().substr(0, 30));
  using Write = void (*)(JString&, ZString, ZString, const std::string&);
  const Write writes[] = {
      [](JString& d, ZString q, ZString w, const std::string&) { d.set(q, w); },
      [](JString& d, ZString q, ZString w, const std::string&) { d.setString(q, w.str()); },
      [](JString& d, ZString q, ZString w, const std::string&) { d.setText(q, w); },
      [](JString& d, ZString q, ZString w, const std::string&) { d.setRaw(q, w); },
      [](JString& d, ZString q, ZString, const std::string& n) {
        d.setNumber(q, std::atof(n.c_str()));
      },
      [](JString& d, ZString q, ZString, const std::string& n) {
        d.setInt(q, std::atol(n.c_str()));
      },
      [](JString& d, ZString q, ZString w, const std::string&) { d.setBool(q, w.getLength() % 2); },
      [](JString& d, ZString q, ZString, const std::string&) { d.setNull(q); },
      [](JString& d, ZString q, ZString, const std::string&) { d.erase(q); },
      [](JString& d, ZString q, ZString w, const std::string&) { d.append(q, w); },
      [](JString& d, ZString, ZString w, const std::string&) { d.append(w); },
      [](JString& d, ZString q, ZString w, const std::string&) { d[q] = w.str().c_str(); },
      [](JString& d, ZString q, ZString w, const std::string&) { d[q] = JString::text(w); },
      [](JString& d, ZString q, ZString w, const std::string&) { d[q] = JString::raw(w); },
      [](JString& d, ZString q, ZString, const std::string& n) { d[q] = std::atof(n.c_str()); },
  };
  std::string readFailure;
  if (!valid) {
    JString doc;
    load(doc, original);
    readFailure = thrown([&] { doc.find(p); });
    FUZZ_CHECK(!readFailure.empty());
    FUZZ_CHECK(thrown([&] { doc.exists(p); }) == readFailure);
    FUZZ_CHECK(thrown([&] { (void)std::ranges::distance(doc.entries()); }) == readFailure ||
               readFailure.rfind("Malformed JSON", 0) != 0);
  }
  for (Write write : writes) {
    JString doc;
    load(doc, original);
    std::string failure = thrown([&] { write(doc, p, v, number); });
    if (!failure.empty()) {
      FUZZ_CHECK(text(doc) == original);
      if (!valid) FUZZ_CHECK(failure == readFailure || failure.rfind("Malformed JSON", 0) == 0);
      continue;
    }
    FUZZ_CHECK(valid);
    FUZZ_CHECK(validDocument(text(doc)));
  }
  // Assignment takes one well-formed value or throws and keeps the document.
  JString doc;
  std::string failure = thrown([&] { doc = bytes.view(); });
  FUZZ_CHECK(failure.empty() == valid);
  if (!valid) FUZZ_CHECK(text(doc) == "{}" && failure.rfind("Malformed JSON at line ", 0) == 0);
  // A path that does not parse fails alike on every document.
  std::string pathFailure = thrown([&] { JString::Path parsed(p); });
  if (!pathFailure.empty()) {
    JString empty;
    FUZZ_CHECK(thrown([&] { empty.find(p); }) == pathFailure);
    JString other;
    load(other, original);
    FUZZ_CHECK(thrown([&] { other.find(p); }) == pathFailure);
    FUZZ_CHECK(thrown([&] { other.set(p, v); }) == pathFailure);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes input(data, size);
  checkEscapes(input);

  std::vector<std::string_view> parts = fuzz::splitInput(data, size, 4);
  const Bytes document(parts[0]);
  const Bytes path(parts[1]);
  const Bytes value(parts[2]);
  const std::string_view layout = parts[3];

  // The text exactly as given, whitespace and all.
  {
    JString raw;
    static_cast<ostrel::MString&>(raw) = document.view();
    readEverything(raw, path);
    checkSet(raw, path, value);
    readEverything(raw, path);
  }
  checkEveryWrite(document, path, value);
  checkWritesInARow(std::string(document.text()), path, value);
  // The text as assignment compacts it: only a well-formed one is taken.
  JString doc;
  try {
    doc = document.view();
  } catch (const ostrel::Exception& e) {
    FUZZ_CHECK(e.text.rfind("Malformed JSON at line ", 0) == 0);
    return 0;
  }
  readEverything(doc, path);
  if (validDocument(text(doc))) {
    checkGetters(doc, path);
    checkLayout(doc, path, value, layout);
  }
  checkSet(doc, path, value);
  if (validDocument(text(doc))) checkGetters(doc, path);
  readEverything(doc, path);
  return 0;
}
