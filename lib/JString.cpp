#include "JString.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <typeinfo>

#include "Exception.h"
#include "detail/json/edit.h"
#include "detail/json/locate.h"
#include "detail/json/scan.h"
#include "detail/json/validate.h"
#include "detail/text/byte_class.h"

namespace ostrel {

namespace json = detail::json;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

bool sameBytes(const char* a, size_t aLength, const char* b, size_t bLength) {
  return aLength == bLength && (aLength == 0 || memcmp(a, b, aLength) == 0);
}

bool startsWithWord(const char* p, const char* end, const char* word, size_t count) {
  return static_cast<size_t>(end - p) >= count && memcmp(p, word, count) == 0;
}

// Leaves the cursor where the failed step stopped and throws its message.
[[noreturn]] void throwScanFailure(char*& cursor, const json::Failure& failure) {
  cursor = const_cast<char*>(failure.at);
  throw Exception(failure.message);
}

// The kind of the value that begins at `p`.
JString::JSONType typeAt(const char* p, const char* end) {
  if (p >= end) return JString::NOT_FOUND;
  switch (*p) {
    case '"':
      return JString::STRING;
    case '{':
      return JString::OBJECT;
    case '[':
      return JString::ARRAY;
    case 't':
      return startsWithWord(p, end, "true", 4) ? JString::BOOLEAN : JString::NOT_FOUND;
    case 'f':
      return startsWithWord(p, end, "false", 5) ? JString::BOOLEAN : JString::NOT_FOUND;
    case 'n':
      return startsWithWord(p, end, "null", 4) ? JString::JNULL : JString::NOT_FOUND;
    default:
      return (*p == '-' || isDigit(*p)) ? JString::NUMBER : JString::NOT_FOUND;
  }
}

// The bytes with the whitespace outside strings removed.
std::string compactJson(const char* p, const char* end) {
  std::string out(static_cast<size_t>(end - p), '\0');
  char* write = out.data();
  json::StringState state;
  json::kernels().compact(p, end, write, out.data() + out.size(), state);
  out.resize(static_cast<size_t>(write - out.data()));
  return out;
}

// The shortest text that reads back as the same double, laid out as printf "%g" lays out its
// digits: exponent form when the exponent is below -4 or at least the number of digits (and at
// least 6), fixed notation otherwise. So every value that "%g" wrote exactly keeps its text
// (100, 0.5, 1e+20, 3.14159), and longer ones are no longer cut. to_chars ignores the locale.
std::string numberText(double value) {
  char shortest[64];
  auto result =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
  std::string_view text(shortest, static_cast<size_t>(result.ptr - shortest));
  size_t mark = text.find('e');
  if (!std::isfinite(value) || mark == std::string_view::npos) return std::string(text);
  // text is [-]d[.ddd]e<sign><digits>
  bool negative = text[0] == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, mark - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(text.data() + mark + (text[mark + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  int count = static_cast<int>(digits.size());
  if (exponent < -4 || exponent >= std::max(count, 6)) return std::string(text);
  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else if (count <= exponent + 1) {
    out += digits;
    out.append(static_cast<size_t>(exponent + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<size_t>(exponent + 1));
  }
  return out;
}

std::string integerText(long value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The exponent of the number part at `p` ("e-12" gives -12), capped far beyond any double's.
long exponentAt(const char* p, const char* end) {
  if (p >= end || (*p != 'e' && *p != 'E')) return 0;
  ++p;
  bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  long exponent = 0;
  for (; p < end && isDigit(*p); ++p) {
    if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
  }
  return negative ? -exponent : exponent;
}

// Whether a decimal number that does not fit a double is too large (rather than too small):
// the power of ten of its first significant digit, plus its exponent, is positive.
bool isBeyondLargest(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  long magnitude = 0;
  while (p < end && *p == '0') ++p;
  const char* significant = p;
  p = skipDigits(p, end);
  if (p > significant) {
    magnitude = (p - significant) - 1;
  } else if (p < end && *p == '.') {
    const char* fraction = ++p;
    while (p < end && *p == '0') ++p;
    if (p >= end || !isDigit(*p)) return false;  // all zeros
    magnitude = -((p - fraction) + 1);
    p = skipDigits(p, end);
  }
  if (p < end && *p == '.') p = skipDigits(p + 1, end);
  return magnitude + exponentAt(p, end) > 0;
}

// The decimal text as a double, independently of the locale: a value beyond the range of a
// double gives an infinity, one below the smallest gives zero.
double parseNumber(const char* p, const char* end) {
  double value = 0;
  auto result = std::from_chars(p, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    bool negative = *p == '-';
    value = isBeyondLargest(p, end) ? HUGE_VAL : 0.0;
    return negative ? -value : value;
  }
  return result.ec == std::errc() ? value : 0.0;
}

// The digits [p, end) (leading zeros allowed) read exactly; false when their value passes
// 2^64 - 1.
bool parseMagnitude(const char* p, const char* end, unsigned long long& value) {
  constexpr unsigned long long kLargest = std::numeric_limits<unsigned long long>::max();
  unsigned long long sum = 0;
  for (; p < end; ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (sum > (kLargest - digit) / 10) return false;
    sum = sum * 10 + digit;
  }
  value = sum;
  return true;
}

// Whether the integer of that sign and magnitude lies in [-2^(bits-1), 2^(bits-1) - 1]
// (bits <= 64); stores it in `value` when it does.
bool fitsSigned(bool negative, unsigned long long magnitude, int bits, long long& value) {
  unsigned long long largest = (1ULL << (bits - 1)) - 1;
  if (!negative) {
    if (magnitude > largest) return false;
    value = static_cast<long long>(magnitude);
  } else {
    if (magnitude > largest + 1) return false;
    // -(largest + 1) is formed without passing through a positive value that does not fit.
    value = magnitude == 0 ? 0 : -static_cast<long long>(magnitude - 1) - 1;
  }
  return true;
}

// The value of the four hex digits at `p`, which it steps over.
unsigned int readHex4(const char*& p, const char* end) {
  if (end - p < 4) throw Exception("Truncated \\u escape in JSON string.");
  unsigned int value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = *p++;
    unsigned int digit;
    if (isDigit(c)) {
      digit = static_cast<unsigned int>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned int>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned int>(c - 'A' + 10);
    } else {
      throw Exception("Invalid hex digit in \\u escape.");
    }
    value = value * 16 + digit;
  }
  return value;
}

void appendUTF8(std::string& out, unsigned int codepoint) {
  if (codepoint <= 0x7F) {
    out += static_cast<char>(codepoint);
  } else if (codepoint <= 0x7FF) {
    out += static_cast<char>(0xC0 + (codepoint >> 6));
    out += static_cast<char>(0x80 + (codepoint & 0x3F));
  } else if (codepoint <= 0xFFFF) {
    out += static_cast<char>(0xE0 + (codepoint >> 12));
    out += static_cast<char>(0x80 + ((codepoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 + (codepoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 + (codepoint >> 18));
    out += static_cast<char>(0x80 + ((codepoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 + ((codepoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 + (codepoint & 0x3F));
  }
}

// The code point of the \u escape whose hex digits begin at `p`; a high surrogate followed by a
// \u escape of a low surrogate takes both. `p` ends past what was used.
unsigned int readCodePoint(const char*& p, const char* end) {
  unsigned int codepoint = readHex4(p, end);
  if (codepoint < 0xD800 || codepoint > 0xDBFF || end - p < 6 || *p != '\\') return codepoint;
  const char* backslash = p;
  if (p[1] == 'u') {
    p += 2;
    unsigned int low = readHex4(p, end);
    if (low >= 0xDC00 && low <= 0xDFFF)
      return 0x10000 + ((codepoint - 0xD800) << 10) + (low - 0xDC00);
  }
  p = backslash;
  return codepoint;
}

// Whether the step names a member of an object by name (a pointer token does, on an object).
bool isNameStep(const JString::Path::Step& step) {
  return (step.kind == JString::Path::Kind::MEMBER && !step.skipAtArray) ||
         step.kind == JString::Path::Kind::TOKEN;
}

// Whether the name is written with escapes in a JSON string.
bool needsEscape(std::string_view name) {
  for (char c : name) {
    if (detail::isByteOf(c, detail::kJsonEscaped)) return true;
  }
  return false;
}

// Whether the member `name` is known to be missing from the memo's object: its names are read
// from the text once, the first time they are asked for. An object with a name written with
// escapes answers false from then on (the search walks the object).
bool isNewMember(json::WriteMemo& memo, const char* data, size_t length, std::string_view name) {
  if (memo.namesUnreadable) return false;
  if (!memo.namesKnown) {
    memo.names.clear();
    if (!json::memberNames(data, data + memo.opener, data + length, memo.names)) {
      memo.namesUnreadable = true;
      memo.names.clear();
      return false;
    }
    memo.namesKnown = true;
  }
  return !memo.names.contains(data, name);
}

// Where the first fault of [begin, end) as one JSON value is, with its line and column.
JString::Validity validityOf(const char* begin, const char* end) {
  json::Fault fault = json::checkDocument(begin, end);
  JString::Validity validity;
  if (fault.reason == nullptr) return validity;
  validity.valid = false;
  validity.reason = fault.reason;
  validity.offset = static_cast<size_t>(fault.at - begin);
  validity.line = 1;
  const char* lineStart = begin;
  for (const char* p = begin; p < fault.at;) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(fault.at - p)));
    if (lf == nullptr) break;
    ++validity.line;
    p = lineStart = lf + 1;
  }
  validity.column = static_cast<size_t>(fault.at - lineStart) + 1;
  return validity;
}

// "Malformed JSON at line L, column C: <reason>"
std::string malformedText(const JString::Validity& validity) {
  return "Malformed JSON at line " + std::to_string(validity.line) + ", column " +
         std::to_string(validity.column) + ": " + validity.reason;
}

// The bytes as a JSON string, quoted.
std::string quoted(ZString value) {
  // Built by appending: GCC 12 at -O3 warns (-Wrestrict) on a literal + string temporary.
  std::string text;
  text += '"';
  text += JString::jsonEscape(ZString(value.getCursor(), value.getLength()));
  text += '"';
  return text;
}

// The JSON text of one well-formed value, compacted; throws when it is not one.
std::string rawText(ZString json) {
  const char* bytes = json.getCursor();
  const char* end = bytes + json.getLength();
  JString::Validity validity = validityOf(bytes, end);
  if (!validity) throw Exception(malformedText(validity));
  return compactJson(bytes, end);
}

}  // namespace

// --- Construction --------------------------------------------------------------------------------

JString::JString() : notfirst(false) {
  setSize(2);
  memcpy(data, "{}", 2);
  reset();
  markWellFormed();
}

JString::~JString() = default;

JString& JString::operator=(Text value) {
  const char* bytes = value.getCursor();
  size_t count = value.getLength();
  // Checked before anything changes: a text that is not one JSON value is never built on.
  Validity validity = validityOf(bytes, bytes + count);
  if (!validity) throw Exception(malformedText(validity));
  std::less<const char*> before;
  std::string copy;
  if (count > 0 && !before(bytes, data) && before(bytes, data + capacity())) {
    // The text comes from this document: keep it while the block is resized.
    copy.assign(bytes, count);
    bytes = copy.data();
  }
  const json::Kernels& scan = json::kernels();
  size_t largest = count;
  if (count > json::kLargestText) {
    // The compact text may still be too long: counted first, so that fails before the document
    // changes.
    largest = static_cast<size_t>(checkedLength(scan.count(bytes, bytes + count).kept));
  }
  // The kept bytes are written in one pass straight into the document's block, which grows only
  // when they outrun it (to hold all that can still come) and takes their size at the end.
  const char* read = bytes;
  const char* const end = bytes + count;
  json::StringState state;
  char* write = data;
  cursor = data;
  for (;;) {
    read = scan.compact(read, end, write, data + capacity(), state);
    if (read == end) break;
    size_t written = static_cast<size_t>(write - data);
    resize(std::min(written + static_cast<size_t>(end - read), largest), written);
    write = data + written;
  }
  size_t kept = static_cast<size_t>(write - data);
  setSize(static_cast<int>(kept));
  finishCompaction(count - kept, true);
  return *this;
}

JString::Proxy JString::operator[](Text key) { return Proxy(*this, key); }

JString::ConstProxy JString::operator[](Text key) const { return ConstProxy(*this, key); }

JString::Proxy JString::operator[](const Path& key) { return Proxy(*this, key); }

JString::ConstProxy JString::operator[](const Path& key) const { return ConstProxy(*this, key); }

// --- Searching -----------------------------------------------------------------------------------

bool JString::locate(PathRef path) const {
  requireWellFormed();
  return locateChecked(path.path());
}

ZString JString::find(PathRef path) const {
  cursor = data;
  requireWellFormed();
  return findRelative(path.path());
}

// --- Typed reading -------------------------------------------------------------------------------

JString::JSONType JString::getType(PathRef path) const {
  cursor = data;
  requireWellFormed();
  return locateChecked(path.path()) ? typeAtCursor() : NOT_FOUND;
}

bool JString::exists(PathRef path) const { return getType(path) != NOT_FOUND; }

bool JString::isNull(PathRef path) const { return getType(path) == JNULL; }

std::string JString::getString(PathRef path) const {
  cursor = data;
  requireWellFormed();
  if (!locateChecked(path.path())) throw Exception("Path not found.");
  if (typeAtCursor() != STRING) throw Exception("Value at path is not a JSON string.");
  return jsonUnescape(captureString());
}

double JString::getNumber(PathRef path) const {
  cursor = data;
  requireWellFormed();
  if (!locateChecked(path.path())) throw Exception("Path not found.");
  if (typeAtCursor() != NUMBER) throw Exception("Value at path is not a JSON number.");
  char* start = cursor;
  skipNumber();
  return parseNumber(start, cursor);
}

long JString::getInt(PathRef path) const {
  Integer number = integerAt(path.path());
  long long value;
  if (!number.inRange || !fitsSigned(number.negative, number.magnitude, 64, value)) {
    throw Exception("Number at path is outside the range of a 64-bit integer.");
  }
  return static_cast<long>(value);
}

bool JString::getBool(PathRef path) const {
  cursor = data;
  requireWellFormed();
  if (!locateChecked(path.path())) throw Exception("Path not found.");
  if (startsWith("true")) {
    cursor += 4;
    return true;
  }
  if (startsWith("false")) {
    cursor += 5;
    return false;
  }
  throw Exception("Value at path is not a JSON boolean.");
}

// --- Writing -------------------------------------------------------------------------------------

void JString::set(PathRef path, Text value) { store(path.path(), valueText(value)); }

void JString::setString(PathRef path, std::string value) {
  ZString text(value.data(), value.size());
  set(path, text);
}

void JString::setText(PathRef path, Text value) { store(path.path(), quoted(value)); }

void JString::setRaw(PathRef path, Text json) { store(path.path(), rawText(json)); }

void JString::setNumber(PathRef path, double value) {
  std::string text = numberText(value);
  ZString window(text.data(), text.size());
  set(path, window);
}

void JString::setInt(PathRef path, long value) {
  std::string text = integerText(value);
  ZString window(text.data(), text.size());
  set(path, window);
}

void JString::setBool(PathRef path, bool value) {
  ZString text(value ? "true" : "false");
  set(path, text);
}

void JString::setNull(PathRef path) {
  ZString text("null");
  set(path, text);
}

void JString::erase(PathRef path) {
  cursor = data;
  requireWellFormed();
  json::Location location = json::locate(data, data + length, path.path());
  cursor = const_cast<char*>(location.at);
  notfirst = location.hadMembers;
  if (location.outcome != json::Outcome::FOUND || location.start == nullptr) {
    throw Exception("Path not found.");
  }
  skipValue();
  json::Edit edit = json::eraseEntry(data, data + length, location, cursor);
  change(edit.at, edit.removed, edit.inserted);
}

void JString::append(PathRef path, Text value) { appendAt(path.path(), valueText(value), false); }

void JString::append(Text value) {
  static const Path kRoot = Path::pointer("");
  appendAt(kRoot, valueText(value), true);
}

// --- Containers ----------------------------------------------------------------------------------

JString::Entries JString::entries(PathRef path) const {
  cursor = data;
  requireWellFormed();
  if (!locateChecked(path.path())) throw Exception("Path not found.");
  return entriesAtCursor();
}

JString::Entries JString::entries() const {
  cursor = data;
  requireWellFormed();
  cursor = json::pastWhitespace(cursor, data + length);
  return entriesAtCursor();
}

size_t JString::size(PathRef path) const {
  size_t count = 0;
  for (const Entry& entry : entries(path)) {
    (void)entry;
    ++count;
  }
  return count;
}

// --- Validation ----------------------------------------------------------------------------------

JString::Validity JString::validate() const { return validityOf(data, data + length); }

// --- Text forms ----------------------------------------------------------------------------------

std::string JString::jsonEscape(Text value) {
  value.reset();
  const char* p = value.getCursor();
  const char* end = p + value.getLength();
  std::string out;
  out.reserve(value.getLength() + 16);
  while (p < end) {
    const char* run = p;
    while (run < end && !detail::isByteOf(*run, detail::kJsonEscaped)) ++run;
    out.append(p, run);
    if (run >= end) break;
    char c = *run;
    p = run + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static const char kHex[] = "0123456789abcdef";
        unsigned char byte = static_cast<unsigned char>(c);
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      }
    }
  }
  return out;
}

std::string JString::jsonUnescape(Text raw) {
  raw.reset();
  const char* p = raw.getCursor();
  const char* end = p + raw.getLength();
  std::string out;
  out.reserve(raw.getLength());
  while (p < end) {
    const char* backslash = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
    if (backslash == nullptr) {
      out.append(p, end);
      break;
    }
    out.append(p, backslash);
    if (backslash + 1 == end) {
      out += '\\';
      break;
    }
    char escape = backslash[1];
    p = backslash + 2;
    switch (escape) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        appendUTF8(out, readCodePoint(p, end));
        break;
      default:
        out += escape;
        break;  // \" \/ \\ and unknown escapes: the byte itself
    }
  }
  return out;
}

MString JString::pretty() const {
  constexpr size_t kBase = 64 * 1024 * 1024;
  return pretty(kBase + 16 * static_cast<size_t>(length));
}

// Written straight into the result's block, which starts at half again the document's size and
// grows only when that is not enough; it gives back what was not used. A rendering that would
// pass `limit` is measured first and refused before it is built.
MString JString::pretty(size_t limit) const {
  struct Block final : json::RenderTarget {
    Block(MString& text, size_t limit) : text(text) { this->limit = limit; }
    void grow(size_t used, size_t wanted) override {
      if (wanted > limit) throw Exception("Text too long.");
      text.resize(static_cast<size_t>(checkedLength(wanted)), used);
      block = text.getData();
      // The block may hold more than asked; the rendering is told no more than its limit.
      capacity = std::max(wanted, std::min(static_cast<size_t>(text.capacity()), limit));
    }
    MString& text;
  };
  MString rendering;
  Block target(rendering, limit);
  target.grow(0, std::min({length + length / 2 + 8192, json::kLargestText, limit}));
  size_t size = json::kernels().render(data, data + length, target);
  if (size > limit) throw Exception("Text too long.");
  rendering.setSize(static_cast<int>(size));
  cursor = data + length;
  return rendering;
}

void JString::changed(ZString, ZString) {}

JString::JString(KeepText) : notfirst(false) {}

void JString::onChange() {
  wellFormed = false;
  ++generation;
}

json::WriteMemo* JString::memoFor(bool object, const std::string& key) {
  json::WriteMemo* memo = memoSlot.memo.get();
  if (memo == nullptr || memo->object != object || memo->generation != generation ||
      memo->block != data || memo->size != length || memo->key != key) {
    return nullptr;
  }
  // The brackets must still stand where they were noted.
  bool inPlace = memo->closer < length && data[memo->opener] == (object ? '{' : '[') &&
                 data[memo->closer] == (object ? '}' : ']');
  return inPlace ? memo : nullptr;
}

json::WriteMemo& JString::startMemo(bool object, const std::string& key,
                                    const json::Location& end) {
  if (!memoSlot.memo) memoSlot.memo = std::make_unique<json::WriteMemo>();
  json::WriteMemo& memo = *memoSlot.memo;
  memo.namesUnreadable = memo.namesUnreadable && memo.object == object && memo.key == key;
  memo.object = object;
  memo.key = key;
  memo.block = nullptr;  // not to be used before stamp()
  memo.opener = static_cast<size_t>(end.opener - data);
  memo.closer = static_cast<size_t>(end.at - data);
  memo.namesKnown = false;
  memo.names.clear();
  return memo;
}

void JString::stamp(json::WriteMemo& memo, const json::Edit& edit, bool hadEntries, size_t gap) {
  memo.added(edit, hadEntries, gap);
  memo.generation = generation;
  memo.block = data;
  memo.size = length;
}

JString::MemoSlot::MemoSlot() = default;
JString::MemoSlot::MemoSlot(const MemoSlot&) {}
JString::MemoSlot& JString::MemoSlot::operator=(const MemoSlot&) {
  memo.reset();
  return *this;
}
JString::MemoSlot::~MemoSlot() = default;

void JString::markWellFormed() const {
  wellFormed = true;
  wellFormedBlock = data;
  wellFormedSize = length;
}

// --- Scanner -------------------------------------------------------------------------------------

JString::JSONType JString::typeAtCursor() const { return typeAt(cursor, data + length); }

void JString::skipValue() const {
  json::Failure failure;
  const char* p = json::skipValue(cursor, data + length, failure);
  if (p == nullptr) throwScanFailure(cursor, failure);
  cursor = const_cast<char*>(p);
}

void JString::skipNumber() const {
  json::Failure failure;
  const char* p = json::skipNumber(cursor, data + length, failure);
  if (p == nullptr) throwScanFailure(cursor, failure);
  cursor = const_cast<char*>(p);
}

ZString JString::captureString() const {
  char* end = data + length;
  if (cursor >= end || *cursor != '"') throw Exception("Expected '\"' at start of JSON string.");
  char* contents = cursor + 1;
  char* close = const_cast<char*>(json::kernels().stringEnd(contents, end));
  if (close == end) {
    cursor = end;
    throw Exception("Unterminated JSON string.");
  }
  cursor = close + 1;
  return ZString(contents, static_cast<size_t>(close - contents));
}

ZString JString::captureContainer() const {
  char* start = cursor;
  bool inString = false;
  const char* p = json::kernels().containerEnd(cursor, data + length, inString);
  if (p == nullptr) {
    throwScanFailure(cursor,
                     {inString ? "Unterminated JSON string." : "Unterminated JSON object/array.",
                      data + length});
  }
  cursor = const_cast<char*>(p);
  return ZString(start, static_cast<size_t>(cursor - start));
}

bool JString::isLiteralValue(ZString value) {
  const char* p = value.getCursor();
  size_t count = value.getLength();
  if (count == 0) return false;
  if (*p == '{' || *p == '[' || *p == '-' || isDigit(*p)) return true;
  return sameBytes(p, count, "true", 4) || sameBytes(p, count, "false", 5) ||
         sameBytes(p, count, "null", 4);
}

// The text that set() writes for `value`: the value compacted when it is one JSON value that passes
// the literal check, otherwise a JSON string holding its bytes.
std::string JString::valueText(ZString value) {
  const char* bytes = value.getCursor();
  const char* bytesEnd = bytes + value.getLength();
  if (isLiteralValue(value) && json::isOneJsonValue(bytes, bytesEnd)) {
    return compactJson(bytes, bytesEnd);
  }
  return quoted(value);
}

void JString::requireWellFormed() const {
  // The block and size are compared too, for a subclass whose onChange() does not call ours.
  if (wellFormed && wellFormedBlock == data && wellFormedSize == length) return;
  Validity validity = validityOf(data, data + length);
  if (!validity) throw Exception(malformedText(validity));
  markWellFormed();
}

bool JString::locateChecked(const Path& path) const {
  json::Location location = json::locate(cursor, data + length, path);
  cursor = const_cast<char*>(location.at);
  notfirst = location.hadMembers;
  return location.outcome == json::Outcome::FOUND;
}

ZString JString::findRelative(const Path& path) const {
  if (!locateChecked(path)) return ZString(cursor, 0);
  switch (typeAtCursor()) {
    case STRING:
      return captureString();
    case ARRAY:
    case OBJECT:
      return captureContainer();
    default: {
      char* start = cursor;
      skipValue();
      return ZString(start, static_cast<size_t>(cursor - start));
    }
  }
}

// Reads the number at `path` as getInt() does, keeping the whole unsigned 64-bit range.
JString::Integer JString::integerAt(const Path& path) const {
  cursor = data;
  requireWellFormed();
  if (!locateChecked(path)) throw Exception("Path not found.");
  if (typeAtCursor() != NUMBER) throw Exception("Value at path is not a JSON number.");
  char* start = cursor;
  skipNumber();
  Integer number;
  number.negative = *start == '-';
  const char* digits = number.negative ? start + 1 : start;
  if (skipDigits(digits, cursor) == cursor) {
    number.inRange = parseMagnitude(digits, cursor, number.magnitude);
  } else {
    double value = std::trunc(parseNumber(start, cursor));
    // 2^64 is exact as a double.
    number.inRange = std::fabs(value) < 18446744073709551616.0;
    if (number.inRange) number.magnitude = static_cast<unsigned long long>(std::fabs(value));
  }
  if (number.magnitude == 0) number.negative = false;  // -0 and -0.5 read as 0
  return number;
}

// Replaces the value found, or adds it where the search stopped (with the containers that the
// rest of the path creates). A value equal to the one there changes nothing.
bool JString::store(const Path& path, const std::string& json) {
  requireWellFormed();
  // A new member of the object that the last write added one to goes in after that one, without
  // a walk over the object, once its name is known not to be there.
  std::string key;
  size_t last = path.size() - 1;
  bool keyed = path.size() > 0 && isNameStep(path[last]) && json::stepsKey(path, last, key);
  if (keyed) {
    json::WriteMemo* memo = memoFor(true, key);
    std::string_view name = path.name(path[last]);
    if (memo != nullptr && isNewMember(*memo, data, length, name)) {
      json::Location end = memo->end(data);
      cursor = const_cast<char*>(end.at);
      notfirst = true;
      json::Edit edit = json::addMember(data, data + length, end, name, json);
      size_t gap = memo->lastStart - memo->lastRun;
      bool escaped = needsEscape(name);  // before the change: the path may lie in the text
      size_t nameLength = name.size();
      memo->block = nullptr;
      change(edit.at, edit.removed, edit.inserted);
      // The new name stands after the comma, the whitespace and its quote.
      if (escaped) {
        memo->namesKnown = false;
      } else {
        memo->names.add(data, edit.at + 1 + gap + 1, nameLength);
      }
      stamp(*memo, edit, true, gap);
      return true;
    }
  }
  json::Location location = json::locate(data, data + length, path);
  cursor = const_cast<char*>(location.at);
  notfirst = location.hadMembers;
  json::Edit edit;
  json::WriteMemo* memo = nullptr;
  bool hadEntries = location.lastEnd != nullptr;
  size_t gap = hadEntries ? static_cast<size_t>(location.lastStart - location.lastRun) : 0;
  switch (location.outcome) {
    case json::Outcome::FOUND: {
      skipValue();
      edit.at = static_cast<size_t>(location.at - data);
      edit.removed = static_cast<size_t>(cursor - location.at);
      if (sameBytes(location.at, edit.removed, json.data(), json.size())) return false;
      edit.inserted = json;
      break;
    }
    case json::Outcome::MEMBER:
      edit = json::addMember(data, data + length, location, path.name(path[location.missed]),
                             json::nestedValue(path, location.missed + 1, json));
      if (keyed && location.missed == last) memo = &startMemo(true, key, location);
      break;
    case json::Outcome::ELEMENT:
      edit = json::addElement(data, location, json::nestedValue(path, location.missed + 1, json));
      break;
    case json::Outcome::NOT_ARRAY:
      throw Exception("Path is expecting an array for selector value.");
    case json::Outcome::PAST_END:
      throw Exception("expecting comma to seperate array elements.");
    default:
      throw Exception("Path names no object member to add.");
  }
  change(edit.at, edit.removed, edit.inserted);
  if (memo != nullptr) stamp(*memo, edit, hadEntries, gap);
  return true;
}

// Adds `json` after the last element of the array at `path`; a missing member (and what the path
// names after it) is created holding an array of that one element.
void JString::appendAt(const Path& path, const std::string& json, bool root) {
  cursor = data;
  requireWellFormed();
  // The array that the last append went to takes the next one after it, without a walk.
  std::string key;
  bool keyed = json::stepsKey(path, path.size(), key);
  if (json::WriteMemo* memo = keyed ? memoFor(false, key) : nullptr; memo != nullptr) {
    json::Location end = memo->end(data);
    cursor = const_cast<char*>(end.opener);
    json::Edit edit = json::addElement(data, end, json);
    size_t gap = memo->lastStart - memo->lastRun;
    memo->block = nullptr;
    change(edit.at, edit.removed, edit.inserted);
    stamp(*memo, edit, true, gap);
    return;
  }
  json::Location location = json::locate(data, data + length, path);
  cursor = const_cast<char*>(location.at);
  bool missing =
      location.outcome == json::Outcome::MEMBER || location.outcome == json::Outcome::ELEMENT;
  if (missing && !root) {
    std::string array = "[" + json + "]";
    store(path, array);
    return;
  }
  if (location.outcome != json::Outcome::FOUND) throw Exception("Path not found.");
  static const Path kEnd = Path::pointer("/-");
  json::Location last = json::locate(location.at, data + length, kEnd);
  if (last.outcome != json::Outcome::ELEMENT) {
    throw Exception("Value at path is not a JSON array.");
  }
  json::Edit edit = json::addElement(data, last, json);
  bool hadEntries = last.lastEnd != nullptr;
  size_t gap = hadEntries ? static_cast<size_t>(last.lastStart - last.lastRun) : 0;
  json::WriteMemo* memo = keyed ? &startMemo(false, key, last) : nullptr;
  change(edit.at, edit.removed, edit.inserted);
  if (memo != nullptr) stamp(*memo, edit, hadEntries, gap);
}

JString::Entries JString::entriesAtCursor() const {
  if (cursor >= data + length || (*cursor != '{' && *cursor != '[')) {
    throw Exception("Value at path is not a JSON object or array.");
  }
  return Entries(cursor + 1, data + length, *cursor == '{');
}

// One onChange per removed byte, as if each had been removed on its own, or one for a `replaced`
// text when none was; the cursor goes to the start. A plain JString's hook only notes that the
// text changed, which the caller sets right, so the calls are skipped.
void JString::finishCompaction(size_t removed, bool replaced) {
  cursor = data;
  ++generation;
  if (typeid(*this) != typeid(JString)) {
    for (size_t i = 0; i < removed; ++i) onChange();
    if (removed == 0 && replaced) onChange();
  }
  markWellFormed();
}

// Replaces `count` bytes at `start` by `text`: one onChange for an insertion or a removal, two
// (a removal, then an insertion) for a replacement. The text stays well-formed.
void JString::change(size_t start, size_t count, const std::string& text) {
  if (count == 0) {
    insert(ZString(text.data(), text.size()), static_cast<int>(start));
  } else if (text.empty()) {
    remove(static_cast<int>(start), static_cast<int>(count));
  } else {
    size_t tail = length - start - count;
    int newLength = checkedLength(length - count + text.size());
    if (text.size() > count) setSize(newLength);
    // A value of the same length is overwritten where it stands; nothing after it moves.
    if (text.size() != count) memmove(data + start + text.size(), data + start + count, tail);
    if (text.size() <= count) setSize(newLength);
    memcpy(data + start, text.data(), text.size());
    onChange();
    onChange();
  }
  cursor = data + start;
  markWellFormed();
}

// --- Entries -------------------------------------------------------------------------------------

JString::Entries::iterator::iterator(const char* first, const char* end, bool object)
    : end_(end), object_(object) {
  read(first, true);
}

JString::Entries::iterator& JString::Entries::iterator::operator++() {
  const char* p = json::pastWhitespace(next_, end_);
  if (p < end_ && *p == ',') {
    read(p + 1, false);
  } else if (p < end_ && *p == (object_ ? '}' : ']')) {
    at_ = nullptr;
  } else {
    throw Exception(object_ ? "expecting comma to separate object members."
                            : "expecting comma to seperate array elements.");
  }
  return *this;
}

// Reads the entry that begins at `p` (after whitespace), or ends the walk at the closing bracket
// of an empty container.
void JString::Entries::iterator::read(const char* p, bool first) {
  p = json::pastWhitespace(p, end_);
  if (p >= end_) throw Exception("Unterminated JSON object/array.");
  if (first && *p == (object_ ? '}' : ']')) {
    at_ = nullptr;
    return;
  }
  at_ = p;
  entry_.name = ZString();
  if (object_) {
    if (*p != '"') throw Exception("Labels must be contained in double quotes.");
    const char* close = json::kernels().stringEnd(p + 1, end_);
    if (close >= end_) throw Exception("Unterminated JSON string.");
    entry_.name = ZString(p + 1, static_cast<size_t>(close - (p + 1)));
    p = json::pastWhitespace(close + 1, end_);
    if (p >= end_ || *p != ':') throw Exception("Expected colon after label.");
    p = json::pastWhitespace(p + 1, end_);
  }
  json::Failure failure;
  const char* after = json::skipValue(p, end_, failure);
  if (after == nullptr) throw Exception(failure.message);
  entry_.type = typeAt(p, end_);
  next_ = after;
  if (entry_.type == STRING) {
    entry_.value = ZString(p + 1, static_cast<size_t>(after - p - 2));
  } else {
    entry_.value = ZString(p, static_cast<size_t>(after - p));
  }
}

// --- Proxy ---------------------------------------------------------------------------------------

JString::ConstProxy::ConstProxy(const JString& jstring, ZString key)
    : document(jstring), key(key) {}

JString::ConstProxy::ConstProxy(const JString& jstring, std::string&& key)
    : document(jstring), ownedKey(std::move(key)), ownsKey(true) {
  this->key = ZString(ownedKey.data(), ownedKey.size());
}

JString::ConstProxy::ConstProxy(const JString& jstring, const Path& key)
    : document(jstring), key(key.text()), keyPath(&key) {}

JString::ConstProxy::ConstProxy(const ConstProxy& other)
    : document(other.document),
      key(other.key),
      keyPath(other.keyPath),
      ownedKey(other.ownedKey),
      ownsKey(other.ownsKey) {
  if (ownsKey) key = ZString(ownedKey.data(), ownedKey.size());
}

JString::ConstProxy::~ConstProxy() = default;

JString::ConstProxy::operator ZString() const { return document.find(path()); }

JString::ConstProxy::operator MString() const { return MString(document.find(path())); }

JString::ConstProxy::operator std::string() const { return document.getString(path()); }

namespace {

std::string rangeMessage(bool isSigned, int bits) {
  std::string message = "Number at path is outside the range of ";
  message += isSigned ? (bits == 8 ? "an " : "a ") : "an unsigned ";
  message += std::to_string(bits);
  message += "-bit integer.";
  return message;
}

}  // namespace

long long JString::ConstProxy::signedValue(int bits) const {
  Integer number = document.integerAt(path().path());
  long long value;
  if (!number.inRange || !fitsSigned(number.negative, number.magnitude, bits, value)) {
    throw Exception(rangeMessage(true, bits));
  }
  return value;
}

unsigned long long JString::ConstProxy::unsignedValue(int bits) const {
  Integer number = document.integerAt(path().path());
  unsigned long long largest = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
  if (!number.inRange || number.negative || number.magnitude > largest) {
    throw Exception(rangeMessage(false, bits));
  }
  return number.magnitude;
}

std::ostream& operator<<(std::ostream& os, const JString::ConstProxy& proxy) {
  ZString value = proxy.document.find(proxy.path());
  if (value.getLength() > 0)
    os.write(value.getCursor(), static_cast<std::streamsize>(value.getLength()));
  return os;
}

MString& operator<<(MString& ms, const JString::ConstProxy& proxy) {
  ZString value = proxy.document.find(proxy.path());
  if (&ms == static_cast<const MString*>(&proxy.document)) {
    // Appending a document's value to the document itself: copy it out before the block moves.
    std::string copy = value.str();
    return ms << ZString(copy.data(), copy.size());
  }
  return ms << value;
}

std::ostream& operator<<(std::ostream& os, const JString::Proxy& proxy) {
  return os << static_cast<const JString::ConstProxy&>(proxy);
}

MString& operator<<(MString& ms, const JString::Proxy& proxy) {
  return ms << static_cast<const JString::ConstProxy&>(proxy);
}

JString::Proxy::Proxy(JString& jstring, ZString key) : ConstProxy(jstring, key), jstring(jstring) {}

JString::Proxy::Proxy(JString& jstring, const Path& key)
    : ConstProxy(jstring, key), jstring(jstring) {}

JString::Proxy::Proxy(JString& jstring, std::string&& key)
    : ConstProxy(jstring, std::move(key)), jstring(jstring) {}

JString::Proxy::~Proxy() = default;

JString::Proxy& JString::Proxy::written(const std::string& json, ZString text) {
  PathRef where = path();
  if (jstring.store(where.path(), json)) jstring.changed(key, text);
  return *this;
}

JString::Proxy& JString::Proxy::operator=(const char* value) {
  if (value == nullptr) return *this = nullptr;
  return written(jstring.valueText(ZString(value)), ZString(value));
}

JString::Proxy& JString::Proxy::operator=(MString value) {
  ZString text = value.unparsed();
  return written(jstring.valueText(text), text);
}

JString::Proxy& JString::Proxy::operator=(TextValue value) {
  return written(quoted(value.bytes), value.bytes);
}

JString::Proxy& JString::Proxy::operator=(RawValue value) {
  return written(rawText(value.bytes), value.bytes);
}

JString::Proxy& JString::Proxy::operator=(std::nullptr_t) {
  setNull();
  return *this;
}

JString::Proxy& JString::Proxy::operator=(bool value) {
  ZString text(value ? "true" : "false");
  return written(std::string(text.getCursor(), text.getLength()), text);
}

JString::Proxy& JString::Proxy::operator=(char value) {
  ZString character(&value, 1);
  std::string text;
  text += '"';
  text += jsonEscape(character);
  text += '"';
  return written(text, character);
}

JString::Proxy& JString::Proxy::integer(long value) {
  std::string text = integerText(value);
  return written(text, ZString(text.data(), text.size()));
}

static_assert(sizeof(long long) == sizeof(long), "setInt takes every signed integer as a long");

JString::Proxy& JString::Proxy::operator=(signed char value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(unsigned char value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(short value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(unsigned short value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(int value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(unsigned value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(long value) { return integer(value); }
JString::Proxy& JString::Proxy::operator=(long long value) { return integer(value); }

JString::Proxy& JString::Proxy::operator=(unsigned long long value) {
  if (value <= static_cast<unsigned long long>(LONG_MAX)) return integer(static_cast<long>(value));
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  ZString text(buffer, static_cast<size_t>(result.ptr - buffer));
  return written(jstring.valueText(text), text);
}

JString::Proxy& JString::Proxy::operator=(unsigned long value) {
  return *this = static_cast<unsigned long long>(value);
}

JString::Proxy& JString::Proxy::operator=(double value) {
  std::string text = numberText(value);
  return written(jstring.valueText(ZString(text.data(), text.size())),
                 ZString(text.data(), text.size()));
}

JString::Proxy& JString::Proxy::operator=(float value) {
  double number = value;
  if (std::isfinite(value)) {
    // The double that the float's shortest text reads as, so that 0.1f is written 0.1.
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::from_chars(buffer, written.ptr, number);
  }
  return *this = number;
}

JString::Proxy& JString::Proxy::operator=(long double value) {
  return *this = static_cast<double>(value);
}

void JString::Proxy::setNull() { written("null", ZString("null")); }

}  // namespace ostrel
