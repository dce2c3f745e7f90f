// Fuzzes the ZString scanners on arbitrary bytes and cursor positions. Each operation is checked
// against a small reference model of its documented behaviour, every window it hands out must lie
// inside the input, and the input bytes must never change.
//
// Input: byte 0 picks the cursor position, byte 1 a count (split's maxSize, block sizes, moves),
// then an argument up to the first zero byte (delimiter, needle, byte set), then the text itself
// (which may hold zero bytes).
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ZString.h"

using fuzz::Bytes;
using ostrel::ZString;

namespace {

// CR is not in this set, so the trailing trim stops at it: "ab \r\n" loses only its LF and keeps 4
// bytes.
bool isTrimSpace(char c) { return c == ' ' || c == '\n' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Folds only A to Z; bytes of 0x80 and up pass through unchanged, whatever the locale.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The bounded zero-terminated comparison the views use for matching.
bool textEqual(const char* a, const char* b, size_t n) { return n == 0 || strncmp(a, b, n) == 0; }

// A view over `bytes` with its cursor `offset` bytes from the start.
ZString viewAt(const Bytes& bytes, size_t offset) {
  // `offset` may equal the size, which puts the cursor at the end of the data. Each check builds a
  // fresh view, because the operations move the cursor or shrink the window.
  ZString v = bytes.view();
  v.setCursor(bytes.data() + offset);
  return v;
}

// `p` must not lie before the data, or the difference wraps to a huge size_t. Callers test holds()
// first.
size_t offsetOf(const Bytes& bytes, const char* p) { return static_cast<size_t>(p - bytes.data()); }

// Pieces are compared by offset and length rather than by text, so a window with the right bytes
// at the wrong place still fails. With "a,b,c", cursor 0, delimiter "," and maxSize 1, the
// expected pairs are (0,1) and (2,3), that is "a" and "b,c".
void checkSplit(const Bytes& text, size_t at, const Bytes& delimiter, size_t maxSize) {
  ZString v = viewAt(text, at);
  ZString d = delimiter.view();
  std::vector<ZString>& pieces = v.split(d, maxSize);
  // split starts matching at the cursor but must leave the cursor at the start of the data.
  FUZZ_CHECK(v.getCursor() == v.getData());
  if (text.size() == 0) {
    FUZZ_CHECK(pieces.size() == 1 && pieces[0].getLength() == 0);
    return;
  }
  // Reference: leftmost non-overlapping matches from the cursor, at most maxSize (0: 255) cuts.
  std::vector<std::pair<size_t, size_t>> expected;
  // The limit counts cuts, not pieces, so 255 cuts can give 256 pieces.
  size_t cuts = maxSize == 0 ? 255 : maxSize;
  size_t start = at, pos = at, n = delimiter.size();
  // An empty delimiter would match everywhere without advancing; it makes no cuts, and the rest
  // from the cursor is one piece.
  if (n != 0) {
    while (cuts > 0 && pos + n <= text.size()) {
      if (textEqual(text.data() + pos, delimiter.data(), n)) {
        expected.emplace_back(start, pos - start);
        // Going on behind the match keeps matches from overlapping: "aaa" cut at "aa" gives (0,0)
        // and (2,1).
        start = pos = pos + n;
        --cuts;
      } else {
        ++pos;
      }
    }
  }
  // The remainder is added even when empty, so "a," gives (0,1) and (2,0), and there is at least
  // one piece.
  expected.emplace_back(start, text.size() - start);
  FUZZ_CHECK(pieces.size() == expected.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    FUZZ_CHECK(text.holds(pieces[i]));
    FUZZ_CHECK(offsetOf(text, pieces[i].getData()) == expected[i].first);
    FUZZ_CHECK(pieces[i].getLength() == expected[i].second);
  }
}

void checkTrims(const Bytes& text, size_t at) {
  size_t size = text.size();
  const char* b = text.data();
  // trimTrailingWhitespace: never the first byte; cursor at the new end.
  size_t kept = size;
  while (kept > 1 && isTrimSpace(b[kept - 1])) --kept;
  {
    ZString v = viewAt(text, at);
    // The return value is the number of bytes removed. Text of whitespace alone keeps its first
    // byte: "  \n" returns 2 and leaves 1.
    FUZZ_CHECK(v.trimTrailingWhitespace() == static_cast<int>(size - kept));
    FUZZ_CHECK(fuzz::whole(v).size() == kept && v.eod());
  }
  // trim: the text between leading and trailing whitespace.
  {
    ZString v = viewAt(text, at);
    ZString t = v.trim();
    size_t first = 0;
    while (first < kept && isTrimSpace(b[first])) ++first;
    FUZZ_CHECK(text.holds(t));
    // trim shortens the view it is called on as well, by the trailing whitespace only; leading
    // whitespace is dropped just from the returned window.
    FUZZ_CHECK(fuzz::whole(v).size() == kept);
    if (first == kept) {
      FUZZ_CHECK(t.getLength() == 0);
    } else {
      FUZZ_CHECK(t.getData() == b + first && t.getLength() == kept - first);
    }
  }
  // trimCRLF: one LF, CR LF or CR.
  {
    ZString v = viewAt(text, at);
    size_t after = size;
    // LF has to be tested before CR so that both bytes of a CR LF go. One ending is removed at
    // most: "a\n\n" keeps 2 bytes, and "a\n\r" loses only the CR.
    if (after > 0 && b[after - 1] == '\n') --after;
    if (after > 0 && b[after - 1] == '\r') --after;
    FUZZ_CHECK(v.trimCRLF() == (after != size));
    FUZZ_CHECK(fuzz::whole(v).size() == after);
    FUZZ_CHECK(text.holds(v));
  }
  // removeTrailingZeros: only windows of more than 2 bytes.
  {
    ZString v = viewAt(text, at);
    size_t after = size;
    // "0.0" loses its last zero and then the point, leaving "0", while "00" is too short and
    // stays. No decimal point is required: "100" becomes "1" and "000" becomes empty.
    if (after > 2) {
      while (after > 0 && b[after - 1] == '0') --after;
      if (after > 0 && b[after - 1] == '.') --after;
    }
    ZString r = v.removeTrailingZeros();
    FUZZ_CHECK(fuzz::whole(r).size() == after && r.getData() == b);
    FUZZ_CHECK(text.holds(v) && text.holds(r));
  }
}

void checkContainer(const Bytes& text, size_t at) {
  ZString v = viewAt(text, at);
  ZString c = v.getContainer();
  FUZZ_CHECK(text.holds(c));
  const char* b = text.data();
  // With the cursor at the end there is no byte to read; the zero stands for "no opener" and
  // leaves `close` at 0.
  char open = at < text.size() ? b[at] : '\0';
  char close = open == '"' ? '"' : open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : 0;
  if (at >= text.size() || close == 0) {
    FUZZ_CHECK(c.getLength() == 0 && v.getCursor() == b + at);
    return;
  }
  // `end` stays npos while no matching closer is found. For "(a(b)c)" from 0, depth rises to 1 at
  // offset 2 and falls back at 4, and the closer at 6 sets `end` to 7.
  size_t depth = 0, pos = at + 1, end = std::string::npos;
  for (; pos < text.size(); ++pos) {
    // The closer must be tested before the opener: for a quote both are the same byte, so the next
    // quote ends the container instead of nesting. Other bracket kinds and backslashes have no
    // effect, so "([)" is complete.
    if (b[pos] == close) {
      if (depth == 0) {
        end = pos + 1;
        break;
      }
      --depth;
    } else if (b[pos] == open) {
      ++depth;
    }
  }
  if (end == std::string::npos) {
    // An unclosed container gives an empty window, yet the cursor has run to the end; without an
    // opener it stays where it was.
    FUZZ_CHECK(c.getLength() == 0 && v.eod());
  } else {
    FUZZ_CHECK(c.getData() == b + at && c.getLength() == end - at);
    FUZZ_CHECK(v.getCursor() == b + end);
  }
}

void checkLines(const Bytes& text, size_t at) {
  const char* b = text.data();
  {
    ZString v = viewAt(text, at);
    ZString line = v.goeol();
    size_t pos = at, lineEnd = 0;
    fuzz::goeolReference(b, text.size(), pos, lineEnd);
    FUZZ_CHECK(text.holds(line));
    FUZZ_CHECK(line.getData() == b + at && line.getLength() == lineEnd - at);
    FUZZ_CHECK(v.getCursor() == b + pos);
  }
  {
    ZString v = viewAt(text, at);
    ZString line = v.goeolwithContinuation();
    // `firstEnd` is kept apart from `lineEnd` because the returned window covers the first line
    // only, while the cursor passes every following line that begins with a space or tab.
    size_t pos = at, lineEnd = 0, firstEnd = 0;
    fuzz::goeolReference(b, text.size(), pos, firstEnd);
    while (pos < text.size() && (b[pos] == ' ' || b[pos] == '\t'))
      fuzz::goeolReference(b, text.size(), pos, lineEnd);
    FUZZ_CHECK(line.getData() == b + at && line.getLength() == firstEnd - at);
    FUZZ_CHECK(v.getCursor() == b + pos);
  }
  {
    ZString v = viewAt(text, at);
    // An empty rest of line counts as whitespace, but a CR does not, so "  \r\n" gives false.
    bool expected = true;
    for (size_t p = at; p < text.size() && b[p] != '\n'; ++p) {
      if (b[p] != ' ' && b[p] != '\t') expected = false;
    }
    FUZZ_CHECK(v.lineIsWhitespace() == expected);
    // LFs from the cursor's own byte (the last byte when the cursor is at the end) down to the
    // byte after the start.
    int line = 1;
    if (text.size() != 0) {
      for (size_t p = at < text.size() ? at : text.size() - 1; p >= 1; --p) {
        if (b[p] == '\n') ++line;
      }
    }
    FUZZ_CHECK(v.getLineNumberAtCursor() == line);
  }
  {
    ZString v = viewAt(text, at);
    size_t pos = at;
    // At the end there is no byte under the cursor, so the search begins at the last one.
    if (pos == text.size() && pos > 0) --pos;
    while (pos > 0) {
      // The byte under the cursor is examined too, so a cursor standing on an LF moves forward: in
      // "a\nb" it goes from 1 to 2.
      if (b[pos] == '\n') {
        ++pos;
        break;
      }
      --pos;
    }
    v.moveBackToLineStart();
    FUZZ_CHECK(v.getCursor() == b + pos);
  }
  {
    ZString v = viewAt(text, at);
    size_t pos = at;
    while (pos < text.size() && isTrimSpace(b[pos])) ++pos;
    FUZZ_CHECK(v.skipWhitespace() == static_cast<int>(pos - at) && v.getCursor() == b + pos);
  }
}

void checkTokens(const Bytes& text, size_t at, const std::string& set) {
  const char* b = text.data();
  {
    ZString v = viewAt(text, at);
    ZString token = v.getTokenExclude(set.c_str());
    size_t pos = at;
    // Starts false because a backslash in front of the cursor is not looked at.
    bool afterBackslash = false;
    while (pos < text.size()) {
      bool inSet = set.find(b[pos]) != std::string::npos;
      if (inSet && !afterBackslash) break;
      // Only the previous byte counts, and a backslash that itself follows a backslash sets the
      // flag again. With "," in the set, a comma after two backslashes therefore still belongs to
      // the token.
      afterBackslash = b[pos] == '\\';
      ++pos;
    }
    FUZZ_CHECK(text.holds(token));
    FUZZ_CHECK(token.getData() == b + at && token.getLength() == pos - at);
    FUZZ_CHECK(v.getCursor() == b + pos);
    ZString again = viewAt(text, at);
    // The std::string overload must agree with the C string one on both token length and final
    // cursor.
    ZString same = again.getTokenExclude(set);
    FUZZ_CHECK(same.getLength() == token.getLength() && again.getCursor() == v.getCursor());
  }
  {
    ZString v = viewAt(text, at);
    ZString token = v.getTokenInclude(set.c_str());
    size_t pos = at;
    while (pos < text.size() && set.find(b[pos]) != std::string::npos) ++pos;
    FUZZ_CHECK(token.getData() == b + at && token.getLength() == pos - at);
    FUZZ_CHECK(v.getCursor() == b + pos);
  }
}

void checkNumbers(const Bytes& text, size_t at) {
  const char* b = text.data();
  size_t size = text.size();
  {
    ZString v = viewAt(text, at);
    size_t pos = at;
    // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" gives 1.
    uint32_t value = 0;
    bool negative = false;
    if (pos < size) {
      // One sign at most is taken, and it is consumed even when no digit follows: "--5" gives 0
      // with the cursor on the second minus.
      if (b[pos] == '-') {
        negative = true;
        ++pos;
      } else if (b[pos] == '+') {
        ++pos;
      }
      while (pos < size && isDigit(b[pos]))
        value = value * 10 + static_cast<uint32_t>(b[pos++] - '0');
    }
    if (negative) value = 0u - value;
    FUZZ_CHECK(v.asInteger() == static_cast<int32_t>(value));
    FUZZ_CHECK(v.getCursor() == b + pos);
  }
  {
    ZString v = viewAt(text, at);
    size_t pos = at;
    double value = 0;
    bool negative = false;
    if (pos < size) {
      if (b[pos] == '-') {
        negative = true;
        ++pos;
      } else if (b[pos] == '+') {
        ++pos;
      }
      // This holds only when the sign ends the text; "-x" and "-0" keep the flag and give negative
      // zero.
      if (pos == size) negative = false;  // a lone sign gives positive zero
      while (pos < size && isDigit(b[pos])) value = value * 10 + (b[pos++] - '0');
      if (pos < size && b[pos] == '.') {
        ++pos;
        double divisor = 10;
        while (pos < size && isDigit(b[pos])) {
          // The result is compared bit by bit, so the order of these operations matters: "1.25"
          // has to be built as 1 + 2/10 + 5/100, since another order could round differently.
          value = value + (b[pos++] - '0') / divisor;
          divisor = divisor * 10;
        }
      }
    }
    if (negative) value = -value;
    double got = v.asDouble();
    // Comparing bytes tells -0.0 from 0.0, which == would not.
    FUZZ_CHECK(std::memcmp(&got, &value, sizeof got) == 0);
    FUZZ_CHECK(v.getCursor() == b + pos);
  }
}

void checkMatches(const Bytes& text, size_t at, const Bytes& needle) {
  const char* b = text.data();
  size_t n = needle.size();
  size_t pos = at;
  long expected = -1;
  // An empty needle matches at once, so `expected` is 0 even at the end of the text.
  for (; pos + n <= text.size(); ++pos) {
    if (textEqual(b + pos, needle.data(), n)) {
      expected = static_cast<long>(pos - at);
      break;
    }
  }
  {
    ZString v = viewAt(text, at);
    FUZZ_CHECK(v.find(needle.view()) == expected);
    // find leaves the cursor at the start of the match, not behind it, and does not move it on a
    // miss; ifNext below steps over the match.
    FUZZ_CHECK(v.getCursor() == b + at + (expected < 0 ? 0 : expected));
  }
  bool matches = at + n <= text.size() && textEqual(b + at, needle.data(), n);
  {
    ZString v = viewAt(text, at);
    FUZZ_CHECK(v.ifNext(needle.view()) == matches);
    FUZZ_CHECK(v.getCursor() == b + at + (matches ? n : 0));
  }
  {
    bool folded = at + n <= text.size();
    for (size_t i = 0; folded && i < n; ++i)
      folded = lowerAscii(b[at + i]) == lowerAscii(needle.data()[i]);
    ZString v = viewAt(text, at);
    bool got = v.ifNextIgnoreCase(needle.view());
    // Folded byte equality implies a match; the reverse holds when no zero byte shortens it.
    if (folded) FUZZ_CHECK(got);
    if (got) FUZZ_CHECK(v.getCursor() == b + at + n);
    if (!got) FUZZ_CHECK(v.getCursor() == b + at);
  }
  {
    ZString v = viewAt(text, at);
    ZString other = needle.view();
    // Both cursors advance by the common length: "abcd" against "abx" returns 2 and leaves each
    // view at offset 2.
    int common = v.ifEqualsCount(other);
    size_t c = 0;
    while (at + c < text.size() && c < n && b[at + c] == needle.data()[c]) ++c;
    FUZZ_CHECK(common == static_cast<int>(c));
    FUZZ_CHECK(v.getCursor() == b + at + c && other.getCursor() == needle.data() + c);
  }
  {
    ZString v = viewAt(text, at);
    int cmp = v.compare(needle.view());
    size_t la = text.size() - at, common = la < n ? la : n;
    // The lengths decide only if all common bytes are equal, so "ab" sorts before "abc".
    int expect = la == n ? 0 : (la < n ? -1 : 1);
    for (size_t i = 0; i < common; ++i) {
      // Bytes compare as signed char, so those from 0x80 up sort below ASCII: 0xE9 is -23 and
      // comes before 'a' at 97.
      signed char x = static_cast<signed char>(b[at + i]);
      signed char y = static_cast<signed char>(needle.data()[i]);
      if (x != y) {
        expect = x < y ? -1 : 1;
        break;
      }
    }
    FUZZ_CHECK(cmp == expect);
    FUZZ_CHECK((v < needle.view()) == (expect < 0));
  }
}

void checkWindows(const Bytes& text, size_t at, unsigned count) {
  const char* b = text.data();
  size_t remaining = text.size() - at;
  {
    ZString v = viewAt(text, at);
    ZString block = v.readBlock(count);
    size_t taken = count < remaining ? count : remaining;
    FUZZ_CHECK(text.holds(block) && block.getData() == b + at && block.getLength() == taken);
    FUZZ_CHECK(v.getCursor() == b + at + taken);
  }
  {
    ZString v = viewAt(text, at);
    // Maps the count to -128..127 so that moves go both ways. The returned value is the distance
    // really moved: at offset 3, a count of 100 asks for -28 and must give -3.
    int move = static_cast<int>(count) - 128;
    int moved = v.incrementCursor(move);
    FUZZ_CHECK(text.holds(v));
    FUZZ_CHECK(v.getCursor() == b + at + moved);
    if (move >= 0)
      FUZZ_CHECK(moved ==
                 (static_cast<size_t>(move) < remaining ? move : static_cast<int>(remaining)));
    if (move < 0)
      FUZZ_CHECK(moved == (static_cast<size_t>(-move) < at ? move : -static_cast<int>(at)));
  }
  {
    ZString v = viewAt(text, at);
    // Runs from -8 to 247, relative to the cursor. A negative index gives a zero byte even when
    // text lies before the cursor.
    int index = static_cast<int>(count) - 8;
    char expected = index >= 0 && static_cast<size_t>(index) < remaining ? b[at + index] : '\0';
    FUZZ_CHECK(v.charAt(index) == expected);
  }
  {
    ZString v = viewAt(text, at);
    // substring counts from the start of the data, not from the cursor, hence the tail length of
    // size - start whatever `at` is. A start beyond the text is only required to give windows
    // inside it.
    int start = static_cast<int>(count % 64);
    ZString sub = v.substring(start, static_cast<int>(count / 4));
    ZString tail = v.substring(start);
    FUZZ_CHECK(text.holds(sub) && text.holds(tail));
    if (static_cast<size_t>(start) < text.size())
      FUZZ_CHECK(tail.getLength() == text.size() - start);
  }
  {
    ZString v = viewAt(text, at);
    char* copy = v.c_str();
    size_t zero = fuzz::whole(v).find('\0');
    if (zero == std::string_view::npos) zero = text.size();
    FUZZ_CHECK(std::memcmp(copy, b, zero) == 0);
    // From the first zero byte on, the copy must be zero through index size(), which includes the
    // terminator: "a\0b" gives 'a' and three zeros. str() below keeps the bytes behind the zero.
    for (size_t i = zero; i <= text.size(); ++i) FUZZ_CHECK(copy[i] == '\0');
    FUZZ_CHECK(v.str() == std::string(b, text.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned cursorPick = data[0];
  const unsigned count = data[1];
  std::vector<std::string_view> parts = fuzz::splitInput(data + 2, size - 2, 2);
  const Bytes argument(parts[0]);
  const Bytes text(parts[1]);
  // Copied before any check runs, so that the comparison at the end can detect a write through a
  // view.
  const std::string original(text.text());
  const std::string set(parts[0]);
  // The + 1 lets the cursor stand at the end and avoids a division by zero for empty text: with 10
  // bytes, a pick of 21 gives 21 % 11 = 10.
  const size_t at = cursorPick % (text.size() + 1);

  checkSplit(text, at, argument, count);
  {
    ZString v = viewAt(text, at);
    // The delimiter is a temporary that is gone after this statement, so the pieces used below
    // must point into the text alone.
    std::vector<ZString>& pieces = v.split(std::string(parts[0]), count);
    for (ZString& piece : pieces) FUZZ_CHECK(text.size() == 0 || text.holds(piece));
  }
  checkTrims(text, at);
  checkContainer(text, at);
  checkLines(text, at);
  checkTokens(text, at, set);
  checkNumbers(text, at);
  checkMatches(text, at, argument);
  checkWindows(text, at, count);

  // Views only read: the bytes are exactly as they came in.
  FUZZ_CHECK(text.text() == original);
  return 0;
}
