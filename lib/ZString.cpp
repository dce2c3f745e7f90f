/*
 * Implements a parsing view: a window of bytes given by data and length, which it does not copy,
 * and a cursor inside it that scans and matches move. length covers the whole window, getLength()
 * the part from the cursor to the end, and methods differ in which one they use. The code relies
 * on data <= cursor <= data + length, so trims set the cursor anew. Tokens, lines and split pieces
 * are further views onto the same bytes and go stale when those move. Several comparisons stop at
 * a zero byte that both sides hold, and the hash at the end follows that rule.
 */
#include "ZString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Exception.h"

namespace ostrel {

namespace {

// A 256-bit membership table for a byte set: one test per byte instead of a scan of the set.
class ByteSet {
 public:
  ByteSet(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) add(bytes[i]);
  }
  bool contains(char ch) const {
    unsigned char c = static_cast<unsigned char>(ch);
    // The top two bits of the byte pick the word and the low six the bit: 'a' is 97, so word 1,
    // bit 33. The cast to unsigned char keeps bytes from 0x80 up from giving a negative index.
    return (words_[c >> 6] >> (c & 63)) & 1;
  }

 private:
  void add(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    words_[c >> 6] |= uint64_t{1} << (c & 63);
  }
  uint64_t words_[4] = {0, 0, 0, 0};
};

// The bounded comparison of zero-terminated texts over `count` bytes: equal so far where both
// sides hold a zero byte.
bool textEqual(const char* a, const char* b, size_t count) {
  // With a count of 3, "a\0b" and "a\0c" are equal, since strncmp stops at the shared zero byte.
  // The test for 0 keeps the null pointers of empty views away from strncmp.
  return count == 0 || strncmp(a, b, count) == 0;
}

// Compares two byte ranges as signed chars; a range that runs out first sorts first.
int compareSigned(const char* a, size_t aLength, const char* b, size_t bLength) {
  // Bytes from 0x80 up are negative here and sort before ASCII: 0xE9 counts as -23 and comes
  // before 'a' (97).
  size_t common = aLength < bLength ? aLength : bLength;
  for (size_t i = 0; i < common; ++i) {
    signed char x = static_cast<signed char>(a[i]);
    signed char y = static_cast<signed char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (aLength == bLength) return 0;
  return aLength < bLength ? -1 : 1;
}

// First position at or after `from` where `needle` matches by the bounded text comparison.
const char* findText(const char* from, const char* end, const char* needle, size_t needleLength) {
  if (needleLength == 0) return from;
  // Also keeps end - needleLength below from pointing before `from`.
  if (static_cast<size_t>(end - from) < needleLength) return nullptr;
  // Without a zero byte in the needle the bounded comparison is plain byte equality, so the
  // library's linear-time memmem does the search.
  if (memchr(needle, 0, needleLength) == nullptr) {
    return static_cast<const char*>(memmem(from, end - from, needle, needleLength));
  }
  const char* last = end - needleLength;
  for (const char* p = from; p <= last; ++p) {
    // Jumps to the next place where the first needle byte occurs; `last` is the final start that
    // leaves room for the whole needle, so textEqual stays inside the window.
    p = static_cast<const char*>(memchr(p, needle[0], last - p + 1));
    if (p == nullptr) return nullptr;
    if (textEqual(p, needle, needleLength)) return p;
  }
  return nullptr;
}

// CR is not in this set, so skipping and trimming stop at the CR of a CR LF pair.
bool isTrimWhitespace(char c) { return c == ' ' || c == '\n' || c == '\t'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

// --- Construction ------------------------------------------------------------------------------

ZString::ZString() : data(nullptr), cursor(nullptr), length(0), cdata(nullptr) {}

// A null pointer gives an empty view. The const_cast only lets one pointer type serve all
// constructors; the bytes still belong to the caller.
ZString::ZString(const char* data)
    : data(const_cast<char*>(data)),
      cursor(const_cast<char*>(data)),
      length(data ? strlen(data) : 0),
      cdata(nullptr) {}

ZString::ZString(unsigned char* data, size_t length)
    : ZString(reinterpret_cast<char*>(data), length) {}

ZString::ZString(const unsigned char* data, size_t length)
    : ZString(reinterpret_cast<char*>(const_cast<unsigned char*>(data)), length) {}

// The view points into the string's own buffer, so it goes stale when the string reallocates or
// ends.
ZString::ZString(std::string& data) : ZString(data.data(), data.size()) {}

ZString::ZString(std::string_view data) : ZString(data.data(), data.size()) {}

// cdata is left out on purpose of ownership: each object frees its own c_str() block, and sharing
// the pointer would free it twice. The list and the saved positions are copied and still point
// into the source's bytes.
ZString& ZString::operator=(const ZString& zstring) {
  if (this == &zstring) return *this;
  data = zstring.data;
  cursor = zstring.cursor;
  length = zstring.length;
  list = zstring.list;
  stack = zstring.stack;
  return *this;
}

void ZString::releaseCopy() const { free(cdata); }

// --- Accessors ---------------------------------------------------------------------------------

void ZString::setCursor(char* position) {
  // The end position itself is allowed and means that all is parsed. The check comes before the
  // assignment, so a throw leaves the cursor where it was.
  if (position < data || position > data + length) {
    throw Exception("Cursor out of range on setCursor.");
  }
  cursor = position;
}

// Returns the length of the whole window, whereas goeod() makes the same move but returns only the
// bytes it passed.
int ZString::setParsed() {
  cursor = data + length;
  return static_cast<int>(length);
}

char ZString::charAt(int index) const {
  // The index counts from the cursor. A zero byte is returned both for an index out of range and
  // for a real zero byte in the text.
  if (index < 0 || static_cast<size_t>(index) >= getLength()) return '\0';
  return cursor[index];
}

ZString ZString::parsed() const { return ZString(data, static_cast<size_t>(cursor - data)); }

ZString ZString::unparsed() const { return ZString(cursor, getLength()); }

void ZString::pop() {
  // Without a saved position the cursor stays where it is.
  if (stack.empty()) return;
  cursor = stack.top();
  stack.pop();
}

// --- Conversions -------------------------------------------------------------------------------

std::string ZString::str() const { return length ? std::string(data, length) : std::string(); }

std::string ZString::str(int len) const {
  if (len <= 0) return std::string();
  // Counts from the start of the window, not from the cursor, and is cut to the window's length.
  size_t count = static_cast<size_t>(len) < length ? static_cast<size_t>(len) : length;
  return std::string(data, count);
}

char* ZString::c_str() const {
  // Reuses the block of the previous call, so a pointer returned earlier goes stale. The result is
  // checked before cdata changes because a failed realloc leaves the old block allocated and still
  // owned here.
  char* block = static_cast<char*>(realloc(cdata, length + 1));
  if (block == nullptr) throw std::bad_alloc();
  cdata = block;
  // Bytes up to the first zero byte, zero bytes after it (the bounded copy's rule).
  const char* zero = length ? static_cast<const char*>(memchr(data, 0, length)) : nullptr;
  size_t copied = zero ? static_cast<size_t>(zero - data) : length;
  if (copied) memcpy(cdata, data, copied);
  // For the five bytes "ab\0cd" the block has 6 bytes: 'a', 'b' and four zero bytes.
  memset(cdata + copied, 0, length + 1 - copied);
  return cdata;
}

// --- Comparisons -------------------------------------------------------------------------------

bool ZString::operator<(const ZString& valuex) const {
  return compareSigned(cursor, getLength(), valuex.cursor, valuex.getLength()) < 0;
}

int ZString::compare(ZString zstring) const {
  return compareSigned(cursor, getLength(), zstring.cursor, zstring.getLength());
}

bool ZString::operator==(ZString valuex) const {
  // The left side counts with its whole window, the right side only from its cursor on.
  return valuex.getLength() == length && textEqual(data, valuex.cursor, length);
}

bool ZString::operator!=(ZString valuex) const { return !(*this == valuex); }

bool ZString::operator!=(const char* valuex) const {
  // A null pointer compares like an empty text.
  if (valuex == nullptr) return length != 0;
  // strnlen reads at most length + 1 bytes, enough to tell that a text is longer: against a window
  // of 3 bytes, "abcdef" gives 4. A window that holds a zero byte never equals such a text.
  return strnlen(valuex, length + 1) != length || !textEqual(data, valuex, length);
}

bool ZString::equals(const char* value) const {
  // `value` must not be null here, unlike in operator!=.
  return strnlen(value, length + 1) == length && textEqual(data, value, length);
}

bool ZString::equals(char* value) const { return equals(static_cast<const char*>(value)); }

bool ZString::equals(const ZString& zstring) const { return *this == zstring; }

bool ZString::equals(const std::string& string) const {
  // Compares every byte, so zero bytes have no special meaning, unlike in operator==.
  return string.size() == length && (length == 0 || memcmp(string.data(), data, length) == 0);
}

// --- Queries at the cursor ---------------------------------------------------------------------

bool ZString::startsWith(const char* value) const {
  size_t count = strlen(value);
  // The cursor does not move; ifNext() is the form that consumes the match. An empty text matches
  // at any position.
  return count <= getLength() && (count == 0 || memcmp(cursor, value, count) == 0);
}

bool ZString::startsWithNumber() const {
  if (eod()) return false;
  char c = *cursor;
  // A '-' is enough, with or without a digit after it; a '+' is not accepted, although asInteger()
  // reads one.
  return c == '-' || (c >= '0' && c <= '9');
}

bool ZString::isCharacter(char ch, ZString include) const {
  size_t count = include.getLength();
  return count != 0 && memchr(include.cursor, ch, count) != nullptr;
}

bool ZString::ifNextInclude(ZString include) const {
  return !eod() && isCharacter(*cursor, include);
}

bool ZString::lineIsWhitespace() const {
  // Looks from the cursor to the next LF or the end. An empty rest counts as whitespace, but a CR
  // before the LF does not.
  for (const char* p = cursor; p < data + length && *p != '\n'; ++p) {
    if (*p != ' ' && *p != '\t') return false;
  }
  return true;
}

int ZString::getLineNumberAtCursor() const {
  // Lines count from 1, also in an empty window; leaving early keeps data + length - 1 below
  // inside the window.
  if (length == 0) return 1;
  // Positions data + 1 .. cursor, and never the end position itself.
  const char* last = cursor < data + length ? cursor : data + length - 1;
  int line = 1;
  for (const char* p = data + 1; p <= last; ++p) {
    p = static_cast<const char*>(memchr(p, '\n', last - p + 1));
    if (p == nullptr) break;
    ++line;
  }
  return line;
}

// --- Cursor moves ------------------------------------------------------------------------------

int ZString::incrementCursor(int count) {
  // Moves are cut at either end of the window, and the result is the distance really moved: +10
  // with 3 bytes left gives 3, and -5 at offset 2 gives -2.
  if (count >= 0) {
    size_t step =
        static_cast<size_t>(count) < getLength() ? static_cast<size_t>(count) : getLength();
    cursor += step;
    return static_cast<int>(step);
  }
  // Widened before the negation because the smallest int has no positive counterpart in int.
  size_t back = static_cast<size_t>(-static_cast<long>(count));
  size_t room = static_cast<size_t>(cursor - data);
  if (back > room) back = room;
  cursor -= back;
  return -static_cast<int>(back);
}

int ZString::goeod() {
  int passed = static_cast<int>(getLength());
  cursor = data + length;
  return passed;
}

int ZString::skipWhitespace() {
  const char* start = cursor;
  while (!eod() && isTrimWhitespace(*cursor)) ++cursor;
  return static_cast<int>(cursor - start);
}

void ZString::moveBackToLineStart() {
  if (cursor == data) return;
  // The end position holds no byte to read, so the scan starts on the last one. From the end of
  // "a\nb" it passes 'b', meets the LF at offset 1 and stops at offset 2.
  if (eod()) --cursor;
  while (cursor != data) {
    if (*cursor == '\n') {
      ++cursor;
      return;
    }
    --cursor;
  }
}

// --- Look-ahead matches ------------------------------------------------------------------------

bool ZString::ifNext(ZString value) {
  size_t count = value.getLength();
  // The length test comes first so that the comparison cannot read past the window. The cursor
  // moves only on a match.
  if (count > getLength() || !textEqual(cursor, value.cursor, count)) return false;
  cursor += count;
  return true;
}

bool ZString::ifNextIgnoreCase(ZString value) {
  size_t count = value.getLength();
  if (count > getLength()) return false;
  for (size_t i = 0; i < count; ++i) {
    char a = cursor[i];
    char b = value.cursor[i];
    // Only ASCII letters are folded, so the bytes of UTF-8 letters outside ASCII must match
    // exactly.
    if (asciiLower(a) != asciiLower(b)) return false;
    if (a == '\0') break;  // both zero: equal so far, and the comparison stops
  }
  cursor += count;
  return true;
}

// Steps both cursors over their common prefix; the comparator is taken by reference, so the
// caller's view moves too.
int ZString::ifEqualsCount(ZString& comparator) {
  int count = 0;
  while (!eod() && !comparator.eod() && *cursor == *comparator.cursor) {
    ++cursor;
    ++comparator.cursor;
    ++count;
  }
  return count;
}

int ZString::find(ZString comparator) {
  if (comparator.getLength() == 0) return 0;  // found at once, even in an empty view
  const char* hit = findText(cursor, data + length, comparator.cursor, comparator.getLength());
  if (hit == nullptr) return -1;
  // The result is the distance from the old cursor to the match, and the cursor then stands on the
  // match, not behind it. Without a match it is -1 and the cursor stays.
  int offset = static_cast<int>(hit - cursor);
  cursor = const_cast<char*>(hit);
  return offset;
}

// --- Tokens and windows ------------------------------------------------------------------------

ZString ZString::getTokenInclude(const char* include) {
  // strlen ends the set at its first zero byte, so a zero byte in the window always ends the
  // token.
  ByteSet set(include, strlen(include));
  char* start = cursor;
  char* end = data + length;
  while (cursor < end && set.contains(*cursor)) ++cursor;
  return ZString(start, static_cast<size_t>(cursor - start));
}

namespace {

// Scans from `from` to the first byte of `set` that is not preceded by a backslash.
char* scanExclude(char* from, char* end, const ByteSet& set) {
  char previous = '\0';
  bool havePrevious = false;
  char* p = from;
  while (p < end) {
    // Only the single byte before decides. With "," as the set, the scan of "a\,b,c" passes the
    // comma at offset 2 and stops at offset 4. A backslash in front of `from` is not seen.
    if (set.contains(*p) && !(havePrevious && previous == '\\')) break;
    previous = *p;
    havePrevious = true;
    ++p;
  }
  return p;
}

}  // namespace

ZString ZString::getTokenExclude(const char* exclude) {
  char* start = cursor;
  // The cursor stops on the excluded byte, which the caller must step over before asking for the
  // next token.
  cursor = scanExclude(cursor, data + length, ByteSet(exclude, strlen(exclude)));
  return ZString(start, static_cast<size_t>(cursor - start));
}

ZString ZString::getTokenExclude(std::string exclude) {
  char* start = cursor;
  // Built from the string's size, so this overload can also exclude zero bytes.
  cursor = scanExclude(cursor, data + length, ByteSet(exclude.data(), exclude.size()));
  return ZString(start, static_cast<size_t>(cursor - start));
}

// Returns the bracketed text with its brackets and leaves the cursor behind it: "(a(b)c)d" gives
// "(a(b)c)" and stops at 'd'. When no opening byte stands at the cursor the result is empty and
// the cursor stays; when the closing one is absent the result is empty and the cursor goes to the
// end.
ZString ZString::getContainer() {
  if (eod()) return ZString();
  char open = *cursor;
  char close;
  switch (open) {
    case '"':
      close = '"';
      break;
    case '(':
      close = ')';
      break;
    case '[':
      close = ']';
      break;
    case '{':
      close = '}';
      break;
    default:
      return ZString();
  }
  char* start = cursor;
  char* end = data + length;
  int depth = 0;
  for (char* p = cursor + 1; p < end; ++p) {
    // Tested before the opening byte because for '"' both are the same: the second quote must end
    // the text, not nest. Only brackets of the same kind change the depth.
    if (*p == close) {
      if (depth == 0) {
        cursor = p + 1;
        return ZString(start, static_cast<size_t>(cursor - start));
      }
      --depth;
    } else if (*p == open) {
      ++depth;
    }
  }
  cursor = end;
  return ZString();
}

ZString ZString::goeol() {
  char* start = cursor;
  char* end = data + length;
  if (start == end) return ZString(start, 0);
  char* lf = static_cast<char*>(memchr(cursor, '\n', getLength()));
  char* segmentEnd = lf ? lf : end;
  // The line ends at the last CR the scan examines before the LF; the byte right after a CR is
  // looked at only as a possible LF. Lines without CR (the common case) skip this walk.
  char* lineEnd = segmentEnd;
  char* cr = static_cast<char*>(memchr(cursor, '\r', static_cast<size_t>(segmentEnd - cursor)));
  while (cr != nullptr) {
    lineEnd = cr;
    // A CR that ends the segment has nothing after it to skip, and cr + 2 would lie past the
    // segment.
    if (cr + 1 >= segmentEnd) break;
    char* next = cr + 2;  // over the CR and the byte after it, which is no LF here
    cr = next < segmentEnd
             ? static_cast<char*>(memchr(next, '\r', static_cast<size_t>(segmentEnd - next)))
             : nullptr;
  }
  // The cursor passes the LF even though the returned line leaves it out: "ab\r\ncd" gives "ab"
  // and stops at 'c'.
  cursor = lf ? lf + 1 : end;
  return ZString(start, static_cast<size_t>(lineEnd - start));
}

ZString ZString::goeolwithContinuation() {
  // The result is the first line alone; following lines that begin with a blank or tab are
  // skipped. From "A: b\r\n c\r\nD" it returns "A: b" and leaves the cursor at 'D'.
  ZString line = goeol();
  while (ifNextInclude(" \t")) goeol();
  return line;
}

ZString ZString::readBlock(size_t size) {
  // Asking for more than is left gives a shorter view rather than an error.
  if (size > getLength()) size = getLength();
  char* start = cursor;
  cursor += size;
  return ZString(start, size);
}

// --- Splitting, trimming and conversion --------------------------------------------------------

std::vector<ZString>& ZString::split(ZString& delimiter, size_t maxSize) {
  list.clear();
  if (length == 0) {
    list.push_back(ZString(""));
    return list;
  }
  const char* needle = delimiter.getCursor();
  size_t needleLength = delimiter.getLength();
  // This limits the cuts, not the pieces: the rest always follows as one more, so "a,b,c" with
  // maxSize 1 gives "a" and "b,c", and the default allows 256 pieces.
  size_t cuts = maxSize == 0 ? 255 : maxSize;
  char* end = data + length;
  // An empty delimiter would match without advancing and use up the cuts on empty pieces, so the
  // text stays whole.
  if (needleLength != 0) {
    while (cuts > 0) {
      char* hit = const_cast<char*>(findText(cursor, end, needle, needleLength));
      if (hit == nullptr) break;
      list.push_back(ZString(cursor, static_cast<size_t>(hit - cursor)));
      cursor = hit + needleLength;
      --cuts;
    }
  }
  list.push_back(ZString(cursor, static_cast<size_t>(end - cursor)));
  cursor = data;
  return list;
}

std::vector<ZString>& ZString::split(std::string delimiter, size_t maxSize) {
  // The pieces point into this object's window and not into `delimiter`, so they outlast the
  // argument.
  ZString window(delimiter);
  return split(window, maxSize);
}

ZString ZString::substring(int start) const {
  if (start < 0) start = 0;
  // `start` counts from the beginning of the window, whatever the cursor; a start at or past the
  // end gives an empty view.
  if (static_cast<size_t>(start) >= length) return ZString();
  return ZString(data + start, length - static_cast<size_t>(start));
}

ZString ZString::substring(int start, int len) const {
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) >= length) return ZString();
  size_t room = length - static_cast<size_t>(start);
  size_t count = len < 0 ? 0 : static_cast<size_t>(len);
  return ZString(data + start, count < room ? count : room);
}

int ZString::trimTrailingWhitespace() {
  int removed = 0;
  // At least one byte stays, even when it is whitespace. Only the length shrinks; the bytes are
  // not touched.
  while (length > 1 && isTrimWhitespace(data[length - 1])) {
    --length;
    ++removed;
  }
  cursor = data + length;
  return removed;
}

ZString ZString::trim() {
  // This leaves the cursor at the end, so it must go back to the start before the leading
  // whitespace is skipped. For "   " one blank is left, skipWhitespace() passes it, and the result
  // is empty.
  trimTrailingWhitespace();
  cursor = data;
  skipWhitespace();
  return unparsed();
}

bool ZString::trimCRLF() {
  size_t before = length;
  // LF before CR, so that CR LF goes as a pair. One line end at most is removed: "a\n\n" becomes
  // "a\n".
  if (length > 0 && data[length - 1] == '\n') --length;
  if (length > 0 && data[length - 1] == '\r') --length;
  if (cursor > data + length) cursor = data + length;
  return length != before;
}

// Reads an optional sign and digits and leaves the cursor on the first other byte: "-12x" gives
// -12 and stops at 'x'. A lone sign is consumed and gives 0.
int ZString::asInteger() {
  if (eod()) return 0;
  bool negative = false;
  if (*cursor == '-') {
    negative = true;
    ++cursor;
  } else if (*cursor == '+') {
    ++cursor;
  }
  // Unsigned arithmetic: the value wraps modulo 2^32 without undefined behaviour.
  uint32_t value = 0;
  while (!eod() && *cursor >= '0' && *cursor <= '9') {
    value = value * 10u + static_cast<uint32_t>(*cursor - '0');
    ++cursor;
  }
  if (negative) value = 0u - value;
  // A value past the int range wraps: "4294967295" gives -1.
  return static_cast<int>(value);
}

double ZString::asDouble() {
  if (eod()) return 0;
  bool negative = false;
  if (*cursor == '-') {
    negative = true;
    ++cursor;
  } else if (*cursor == '+') {
    ++cursor;
  }
  if (eod()) return 0;
  double value = 0;
  auto isDigit = [this] { return !eod() && *cursor >= '0' && *cursor <= '9'; };
  while (isDigit()) value = value * 10 + (*cursor++ - '0');
  if (!eod() && *cursor == '.') {
    ++cursor;
    double divisor = 10;
    while (isDigit()) {
      // Each digit after the point weighs a tenth of the one before: "2.25" adds 2 / 10 and then 5
      // / 100. Exponents are not read, so "1e3" gives 1 with the cursor at 'e'.
      value = value + (*cursor++ - '0') / divisor;
      divisor = divisor * 10;
    }
  }
  return negative ? -value : value;
}

bool ZString::boolValue() const {
  if (length == 0) return false;
  // Anything but an empty window, "false" and "0" is true, "False" and "00" included; the cursor
  // plays no part.
  return !((length == 5 && memcmp(data, "false", 5) == 0) || (length == 1 && data[0] == '0'));
}

ZString ZString::removeTrailingZeros() {
  // Texts of one or two bytes stay as they are. In longer ones the decimal point is what stops the
  // loop: "10.00" shrinks to "10." and then to "10".
  if (length > 2) {
    while (length > 0 && data[length - 1] == '0') --length;
    if (length > 0 && data[length - 1] == '.') --length;
  }
  if (cursor > data + length) cursor = data + length;
  return *this;
}

// --- Stream output -----------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, const ZString& zstring) {
  // Adding the parsed part to the rest gives the whole window, so the output does not depend on
  // the cursor.
  size_t count = zstring.getLength() + static_cast<size_t>(zstring.getCursor() - zstring.getData());
  if (count) os.write(zstring.getData(), static_cast<std::streamsize>(count));
  return os;
}

std::ostream& operator+(std::ostream& os, const ZString& zstring) { return os << zstring; }

std::ostream& operator+(std::ostream& os, const char* value) {
  if (value == nullptr) return os;
  return os.write(value, static_cast<std::streamsize>(strlen(value)));
}

}  // namespace ostrel

size_t std::hash<ostrel::ZString>::operator()(const ostrel::ZString& view) const noexcept {
  // operator== stops at a zero byte that both sides hold, so only the bytes before the first one
  // may count; the length always does.
  const char* bytes = view.getCursor();
  size_t count = view.getLength();
  const char* zero = count ? static_cast<const char*>(memchr(bytes, 0, count)) : nullptr;
  size_t hashed = zero ? static_cast<size_t>(zero - bytes) : count;
  size_t h = std::hash<std::string_view>()(std::string_view(bytes, hashed));
  // Mixes in the full length, since texts of different lengths are never equal even when the bytes
  // before their first zero byte agree.
  return h ^ (count + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
