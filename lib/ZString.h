// ZString: a window onto bytes that somebody else owns, with a parse cursor.
//
// A view never allocates, copies, changes or frees the bytes of its window. Parsing moves the
// cursor and hands out further windows onto the same bytes, so taking text apart copies nothing.
// The owner of the bytes keeps them alive and in place while any window onto them is in use.
//
// Terms used below: the window is the `length` bytes from `data`; the parsed part runs from
// `data` to the cursor, the unparsed part from the cursor to the end; the remaining length is the
// size of the unparsed part, which is what getLength() returns.
//
// Where another view is taken as an argument of an operation that reads its content (ifNext,
// find, the delimiter of split, setZString, operator==, operator!=, equals), its unparsed part is
// what counts: the bytes from its cursor to its end. For a view whose cursor stands at its start
// that is its whole window.
//
// Standard library types: a view is made from a std::string_view or a std::string (never from a
// temporary std::string, whose bytes would be gone at the end of the statement), converts
// explicitly to a std::string_view of its unparsed part, iterates over its unparsed part with
// begin()/end(), and is a key of the unordered containers through std::hash<ZString>.
//
// Members that do not change the view are const. c_str() is among them: the zero-terminated copy
// it keeps is the view's own cache, so it, too, is for one thread at a time.
#ifndef OSTREL_ZSTRING_H
#define OSTREL_ZSTRING_H

#include <concepts>
#include <cstddef>
#include <functional>
#include <ostream>
#include <stack>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

namespace ostrel {

class ZString {
 public:
  // Constructors copy no text bytes; each leaves the cursor at the start of the window.
  //
  //   ZString line("Accept: text/html");
  //   ZString head(buffer, 16);   // exactly 16 bytes, zero bytes included
  ZString();                  // empty view: data and cursor null, length 0
  ZString(const char* data);  // the zero-terminated text (a null pointer gives the empty view)
  // The `length` bytes from `data`, zero bytes included.
  ZString(char* data, size_t length) : data(data), cursor(data), length(length), cdata(nullptr) {}
  ZString(unsigned char* data, size_t length);
  ZString(const char* data, size_t length) : ZString(const_cast<char*>(data), length) {}
  ZString(const unsigned char* data, size_t length);
  ZString(std::string& data);  // valid while the string lives and is not changed
  // The bytes of a std::string_view or of a constant std::string, under the same condition.
  //
  //   std::string_view header = "Accept: text/html";
  //   ZString view(header);
  ZString(std::string_view data);
  // (A template, so that it matches a std::string only and a type that converts both to ZString
  // and to std::string stays unambiguous.)
  template <std::same_as<std::string> String>
  ZString(const String& data) : ZString(std::string_view(data)) {}
  // Refused: a view of a temporary std::string would point at freed bytes once the statement
  // ends. Name the string first, or keep an MString, which owns a copy.
  template <std::same_as<std::string> String>
  ZString(String&& data) = delete;
  template <std::same_as<const std::string> String>
  ZString(String&& data) = delete;
  // Same window and cursor; split pieces, saved positions and the c_str() copy are not copied.
  ZString(const ZString& zstring)
      : data(zstring.data), cursor(zstring.cursor), length(zstring.length), cdata(nullptr) {}
  // Copies window, cursor, split pieces and saved positions; each view keeps its own c_str() copy.
  ZString& operator=(const ZString& zstring);
  // Most views never make a c_str() copy, so the common destruction makes no call at all.
  virtual ~ZString() {
    if (cdata != nullptr) releaseCopy();
  }

  // --- Accessors -------------------------------------------------------------------------------

  char* getData() const { return data; }      // the first byte of the window
  char* getCursor() const { return cursor; }  // the byte at the cursor (data + length at the end)
  // The remaining length: bytes from the cursor to the end of the window.
  size_t getLength() const { return length - static_cast<size_t>(cursor - data); }
  // Moves the cursor to `cursor` when it lies in [data, data + length]; otherwise throws
  // Exception "Cursor out of range on setCursor." and leaves the cursor where it was.
  void setCursor(char* cursor);
  void reset() { cursor = data; }  // moves the cursor back to the start of the window
  // Moves the cursor to the end; returns the whole length.
  int setParsed();
  // The byte `index` positions after the cursor; the zero byte when that lies outside the
  // unparsed part.
  char charAt(int index) const;
  // Re-points this view at the unparsed part of `zstring`, cursor at its start. Split pieces,
  // saved positions and the c_str() copy stay as they were.
  void setZString(ZString zstring) {
    data = zstring.cursor;
    length = zstring.getLength();
    cursor = data;
  }
  ZString parsed() const;    // window from the start to the cursor
  ZString unparsed() const;  // window from the cursor to the end
  // The piece list of the last split(); empty before the first.
  std::vector<ZString>& getList() { return list; }
  const std::vector<ZString>& getList() const { return list; }
  // Piece `index` of the last split(); the index is not checked (0 <= index < getList().size()).
  ZString& operator[](int index) { return list[index]; }
  const ZString& operator[](int index) const { return list[index]; }

  // The unparsed part as a range of bytes, for range-for and the standard algorithms.
  //
  //   for (char c : ZString("abc")) letters += c;   // "abc"
  const char* begin() const { return cursor; }
  const char* end() const { return data + length; }

  // --- Cursor stack ----------------------------------------------------------------------------
  //
  //   text.push();  text.find("x");  text.pop();   // cursor back where it was

  void push() { stack.push(cursor); }
  // Restores the most recently saved position; with nothing saved the cursor stays where it is.
  void pop();

  // --- Conversions ------------------------------------------------------------------------------

  std::string str() const;         // the whole window from its start, zero bytes included
  std::string str(int len) const;  // the first `len` bytes of the window
  // A zero-terminated copy of the whole window, owned by the view and valid until the next
  // c_str() on it or its destruction. Bytes after an embedded zero byte read as zero.
  char* c_str() const;
  // The unparsed part (as getLength() counts it, and as begin()/end() and the MString copies
  // take it). Explicit: an implicit one would make comparisons between a view and a
  // std::string_view ambiguous, and would let a view of a temporary MString slip out unnoticed.
  // str() and stream output give the whole window instead.
  //
  //   ZString t("key=value");  t.find("=");
  //   std::string_view rest(t);   // "=value"
  explicit operator std::string_view() const { return std::string_view(cursor, getLength()); }

  // --- Comparisons -------------------------------------------------------------------------------
  //
  // The ordering compares the unparsed parts byte by byte as signed chars; a part that runs out
  // first sorts first. The equality operations compare this view's whole window with the other
  // view's unparsed part (see the file comment) using the bounded zero-terminated comparison:
  // they stop, equal so far, where both sides hold a zero byte.

  bool operator<(const ZString& valuex) const;
  bool operator>(const ZString& valuex) const { return valuex < *this; }
  bool operator<=(const ZString& valuex) const { return !(valuex < *this); }
  bool operator>=(const ZString& valuex) const { return !(*this < valuex); }
  int compare(ZString zstring) const;  // -1, 0 or 1 by the ordering above
  bool operator==(ZString valuex) const;
  bool operator!=(ZString valuex) const;
  bool operator!=(const char* valuex) const;  // a null text differs from every non-empty view
  // True when the whole window holds the zero-terminated `value` (not null), compared as above.
  bool equals(const char* value) const;
  bool equals(char* value) const;
  bool equals(const ZString& zstring) const;  // as operator==
  // Exact bytes of the whole window, zero bytes included.
  bool equals(const std::string& string) const;

  // --- Queries at the cursor (none moves the cursor) --------------------------

  bool eod() const { return cursor >= data + length; }  // true when the cursor is at the end
  // True when the unparsed part begins with `value`; an empty text always matches.
  bool startsWith(const char* value) const;
  // True when the byte at the cursor is '-' or a digit.
  bool startsWithNumber() const;
  // The byte at the cursor; the zero byte at the end.
  char getChar() const { return eod() ? '\0' : *cursor; }
  // True when the byte at the cursor is one of the bytes of `include`'s unparsed part.
  bool ifNextInclude(ZString include) const;
  // True when every byte up to the next LF (or the end) is a blank or a tab.
  bool lineIsWhitespace() const;
  // 1 plus the LFs after `data` up to and including the byte at the cursor.
  int getLineNumberAtCursor() const;

  // --- Cursor moves ----------------------------------------------------------------------------

  // The byte at the cursor, stepping over it; the zero byte (and no move) at the end.
  char nextChar() { return eod() ? '\0' : *cursor++; }
  // Moves `length` bytes forward, or back when negative; clamped to the window. Returns the
  // number of bytes actually moved (negative when moving back).
  int incrementCursor(int length);
  int goeod();           // to the end; returns the bytes passed over
  int skipWhitespace();  // over blanks, LFs and tabs (not CRs); returns how many
  // Back to the first byte of the cursor's line (a cursor on an LF goes to the next line's start).
  void moveBackToLineStart();

  // --- Look-ahead matches ----------------------------------------------------------------------

  // If the unparsed part begins with `value`'s unparsed part, steps over it and returns true;
  // otherwise returns false and does not move.
  //
  //   ZString t("abc");  t.ifNext("ab");   // true, cursor on 'c'
  bool ifNext(ZString value);
  bool ifNextIgnoreCase(ZString value);  // the same, ASCII letters compared without case
  // Steps both cursors over their common beginning; returns its length.
  int ifEqualsCount(ZString& comparator);
  // Finds `comparator`'s unparsed part in the unparsed part: the cursor goes to the occurrence
  // and the result is its offset from the old cursor; -1 and no move when absent.
  int find(ZString comparator);

  // --- Tokens and windows ----------------------------------------------------------------------

  // The longest run of bytes from `include` at the cursor; the cursor goes after it.
  ZString getTokenInclude(const char* include);
  // The bytes up to the first byte of `exclude` not preceded by a backslash (or the end); the
  // cursor stops on that byte. Backslashes stay in the token.
  //
  //   ZString p("a\\.b.c");  p.getTokenExclude(".[");   // "a\.b", cursor on the second '.'
  ZString getTokenExclude(const char* exclude);
  ZString getTokenExclude(std::string exclude);
  // The bracketed container at the cursor ("", (), [], {}), brackets included; only the opening
  // kind nests. An empty view when the cursor opens nothing (no move) or it is never closed
  // (cursor at the end).
  ZString getContainer();
  // The rest of the line without its line end (CR LF or LF); the cursor goes after the LF.
  ZString goeol();
  // As goeol(), then also steps over the continuation lines (starting with a blank or tab).
  ZString goeolwithContinuation();
  // The next `size` bytes (fewer at the end of the window); the cursor goes after them.
  ZString readBlock(size_t size);

  // --- Splitting, trimming and conversion --------------------------------------------------------

  // Cuts the window from the cursor at each `delimiter`, at most `maxSize` times (0 means 255);
  // the rest stays in the last piece. Replaces and returns the piece list; the cursor goes back
  // to the start of the window. An empty window gives one empty piece; an empty delimiter gives
  // one piece, the unparsed part.
  //
  //   ZString v("a;b;;c");  v.split(";");   // "a", "b", "", "c"
  std::vector<ZString>& split(ZString& delimiter, size_t maxSize = 0);
  std::vector<ZString>& split(std::string delimiter, size_t maxSize = 0);
  // Windows by position from `data` (not from the cursor), cut at the end of the window.
  ZString substring(int start) const;
  ZString substring(int start, int len) const;
  // Drops blanks, LFs and tabs from the end (never the first byte); the cursor goes to the new
  // end. Returns how many were dropped.
  int trimTrailingWhitespace();
  // Trims the end as above, then returns the text after the leading whitespace.
  ZString trim();
  // Drops one trailing LF, CR LF or CR; true when something was dropped.
  bool trimCRLF();
  // The integer at the cursor (optional sign, digits; wraps on overflow); cursor after it.
  int asInteger();
  // The decimal number at the cursor (sign, digits, optional fraction; no exponent).
  double asDouble();
  // False for exactly "false", "0" or an empty window; true otherwise.
  bool boolValue() const;
  // Drops trailing '0's and then a trailing '.' from windows of more than 2 bytes.
  ZString removeTrailingZeros();

 protected:
  char* data;
  // Mutable so that a derived class can give const reads that move the cursor, as JString's
  // searches do; no const member of ZString moves it.
  mutable char* cursor;
  size_t length;
  mutable char* cdata;  // the c_str() copy: a cache, so c_str() is const
  std::vector<ZString> list;

 private:
  bool isCharacter(char ch, ZString include) const;
  void releaseCopy() const;  // frees the c_str() copy

  // Saved cursor positions. A vector allocates nothing until the first push(), so making,
  // copying and destroying views stays free of heap traffic.
  std::stack<char*, std::vector<char*>> stack;
};

// Stream output writes the whole window from its start, zero bytes included.
std::ostream& operator<<(std::ostream& os, const ZString& zstring);
std::ostream& operator+(std::ostream& os, const ZString& zstring);
std::ostream& operator+(std::ostream& os, const char* value);

}  // namespace ostrel

// Hashes the unparsed part, so views are keys of std::unordered_map and std::unordered_set.
// Consistent with operator==: `a == b` implies equal hashes whenever `a`'s cursor stands at its
// start (operator== reads the left view's whole window and the right view's unparsed part; keys
// made fresh, or taken with unparsed(), have their cursor at the start). Like operator==, it
// ignores the bytes after an embedded zero byte, but not the length.
//
//   std::unordered_map<ostrel::ZString, int> counts;   // the bytes stay the caller's
template <>
struct std::hash<ostrel::ZString> {
  size_t operator()(const ostrel::ZString& view) const noexcept;
};

#endif  // OSTREL_ZSTRING_H
