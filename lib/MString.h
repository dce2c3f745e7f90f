// MString: the owning, growable string.
#ifndef OSTREL_MSTRING_H
#define OSTREL_MSTRING_H

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "Exception.h"
#include "ZString.h"

namespace ostrel {

// A ZString whose window is a heap block that it owns alone, so every reading and scanning
// operation of ZString works on it unchanged. The capacity is always (length / 256 + 1) * 256:
// between 1 and 256 spare bytes, and the block may move whenever the length crosses a multiple
// of 256, which makes every window, pointer and saved cursor position onto it stale (keep
// positions as offsets). No terminating zero byte is kept; use c_str() for one.
//
// Every change calls the virtual hook onChange() afterwards, as many times as each operation
// says below. Constructors never call it. Copies are deep; there are no move operations.
// Arguments of constructors, assignments, appends and insertions must not point into this
// string's own block.
//
// Lengths and offsets are ints, so the largest text holds 2,147,483,391 bytes (its capacity
// still fits an int). Every operation that would make a text longer throws Exception
// "Text too long." before it writes anything, leaving the string as it was.
class MString : public ZString {
 public:
  // --- Construction (the cursor at the start; onChange not called) ------------------------------
  //
  //   MString greeting("hello");
  //   MString copy(view);   // the view's unparsed part
  MString();                                    // empty, with its 256-byte block
  MString(const char* data);                    // the zero-terminated text; `data` must not be null
  MString(char* data, size_t length);           // exactly `length` bytes, zero bytes included
  MString(unsigned char* data, size_t length);  // as above
  MString(const char* data, size_t length);     // as above
  MString(const ZString& zstring);              // the unparsed part of the window
  MString(ZString& zstring);                    // the unparsed part of the window
  MString(MString& mstring);                    // from `mstring`'s cursor on
  MString(const MString& mstring);              // the whole content, wherever the cursor stands
  MString(std::string data);                    // all its bytes, zero bytes included
  MString(std::string_view data);               // all its bytes, zero bytes included
  // Up to 1,000,000 bytes in one block read; the capacity stays 1,000,192.
  MString(FILE* file);
  // The number's text: "{:.12f}", then trailing zeros and a trailing point removed
  // (0.1 + 0.2 gives "0.3", -0.0 gives "-0", infinity "inf").
  MString(double value);
  ~MString() override;

  // --- Assignment: replaces the content, cursor to the start, one onChange ----------------------

  MString& operator=(MString value);      // its unparsed part
  MString& operator=(ZString value);      // its unparsed part
  MString& operator=(std::string value);  // all its bytes
  MString& operator=(const char* value);  // the zero-terminated text; not null
  MString& operator=(char value);         // the one byte
  MString& operator=(double value);       // as MString(double)
  MString& operator=(int value);          // plain decimal
  // Every other arithmetic type, as operator<< below writes it into an empty string.
  //
  //   MString m;  m = 5u;   // "5"
  MString& operator=(bool value);
  MString& operator=(signed char value);
  MString& operator=(unsigned char value);
  MString& operator=(short value);
  MString& operator=(unsigned short value);
  MString& operator=(unsigned value);
  MString& operator=(long value);
  MString& operator=(unsigned long value);
  MString& operator=(long long value);
  MString& operator=(unsigned long long value);
  MString& operator=(float value);
  MString& operator=(long double value);
  // Refused, as for operator<<.
  MString& operator=(wchar_t) = delete;
  MString& operator=(char8_t) = delete;
  MString& operator=(char16_t) = delete;
  MString& operator=(char32_t) = delete;
  MString& operator=(const void*) = delete;

  // --- Appending: the cursor keeps its offset ---------------------------------------------------
  //
  //   MString s("a");  s << -7 << ' ' << "end";   // "a-7 end"

  MString& operator<<(const char* value);                   // one onChange
  MString& operator<<(int value);                           // two onChange calls
  MString& operator<<(ZString zstring);                     // the unparsed part; one onChange
  MString& operator<<(char value) { return write(value); }  // one onChange
  MString& operator<<(const std::string& value);            // all its bytes; one onChange
  // Every other arithmetic type, one onChange each. Integers in plain decimal (signed char and
  // unsigned char too: only char is a character); bool as "true" or "false"; double and long
  // double as MString(double) writes them; float as the shortest text that reads back as the
  // same float ("0.1" for 0.1f).
  //
  //   MString m;  m << 2.5 << ' ' << sizeof(int) << ' ' << true;   // "2.5 4 true"
  MString& operator<<(bool value);
  MString& operator<<(signed char value);
  MString& operator<<(unsigned char value);
  MString& operator<<(short value);
  MString& operator<<(unsigned short value);
  MString& operator<<(unsigned value);
  MString& operator<<(long value);
  MString& operator<<(unsigned long value);
  MString& operator<<(long long value);
  MString& operator<<(unsigned long long value);
  MString& operator<<(float value);
  MString& operator<<(double value);
  MString& operator<<(long double value);
  // Refused rather than appended as a number: a wide or Unicode character has no one-byte form,
  // and a pointer other than a text would otherwise go in as "true".
  MString& operator<<(wchar_t) = delete;
  MString& operator<<(char8_t) = delete;
  MString& operator<<(char16_t) = delete;
  MString& operator<<(char32_t) = delete;
  MString& operator<<(const void*) = delete;
  // Every line of the stream, each followed by one LF; two onChange calls per line.
  MString& operator<<(std::ifstream& pf);
  // Applies an output-stream manipulator and appends what it wrote (std::endl appends an LF);
  // one onChange.
  MString& operator<<(std::ostream& (*manipulator)(std::ostream&));
  // One onChange. Inline: a byte that does not step the capacity goes straight into the spare
  // room, so only one byte in 256 takes the out-of-line path.
  MString& write(char ch) {
    // The capacity for length + 1 is bufferSize again exactly when bufferSize - length lies in
    // [2, 257].
    if (static_cast<size_t>(bufferSize) - length - 2 < 256) {
      data[length++] = ch;
    } else {
      appendByte(ch);
    }
    onChange();
    return *this;
  }
  MString& write(ZString value);  // the unparsed part; one onChange
  // Appends what the descriptor yields until its end of data (or `count` bytes at most, never
  // taking more from the descriptor). One onChange per byte appended, then one more.
  MString& read(int fd);
  MString& read(int fd, int count);

  // --- Editing in place: one onChange each; the cursor keeps its offset --------------------------
  //
  // The cursor's offset is not adjusted for bytes inserted or removed before it, except that a
  // cursor which would stand past the new end is held at the end.

  void insert(char ch, int offset);        // 0 <= offset <= length
  void insert(ZString value, int offset);  // the unparsed part of `value`
  void remove(int length);                 // `length` bytes at the cursor
  void remove(int offset, int length);     // `length` bytes at `offset`
  // Overwrites bytes from `offset` on (0 <= offset <= length), growing the string when they run
  // past its end.
  void replace(char ch, int offset);
  void replace(ZString& value, int offset);  // the unparsed part of `value`
  void replace(std::string value, int offset);

  int offset() const;  // the cursor's offset from the start
  // (length / 256 + 1) * 256 after every change of the length; the block behind it may be larger.
  int capacity() const { return bufferSize; }

  // --- Conversions: a new string from the whole content; this one is left as it was ------------
  //
  //   MString("a b").toCGI();     // "a+b"
  //   MString("00ABFF").fromHex(); // the bytes 0x00 0xAB 0xFF

  MString toBinary() const;  // backslash before backslash, apostrophe, double quote, full stop, NUL
  MString fromBinary() const;  // undoes toBinary, plus \r, \n and \0
  MString toHex() const;       // two upper-case hex digits per byte
  // One byte per pair of hex digits (either case). Throws Exception
  // "conversion from hex requires even number of characters." on an odd count, leaving the
  // cursor and saved positions as they were.
  MString fromHex() const;
  MString toBase64() const;    // RFC 4648, with '=' padding, no line breaks
  MString fromBase64() const;  // lenient: stops at the first byte outside the alphabet
  // Each byte mapped by toupper / tolower of the default locale (ASCII letters in the C locale).
  MString toUpper() const;
  MString toLower() const;
  // Form encoding: space as '+', letters, digits and "-_.~" as they are, other bytes as %XX.
  MString toCGI() const;
  MString fromCGI() const;  // '+' as space, %XX as a byte

 protected:
  // Sets the length and moves the capacity to (size / 256 + 1) * 256; the cursor keeps its
  // offset (held at the new end when that is shorter). Bytes gained are undefined until written;
  // at least capacity() bytes from data are writable. Writes no byte and calls no hook; throws
  // std::bad_alloc when the block cannot be grown and Exception "Text too long." for a size past
  // the largest length or a negative one, leaving the string as it was.
  void setSize(int size);
  // `length` as an int for setSize(); throws Exception "Text too long." when it exceeds the
  // largest length, so a computed length never wraps.
  static int checkedLength(size_t length);
  // Called after every change, as each operation above states; does nothing here. Override it
  // to follow changes.
  virtual void onChange() {}

 private:
  friend class Base64;           // builds its results directly in the block
  friend class JString;          // compacts and renders pretty() directly in the block
  friend class QuotedPrintable;  // appends its results directly in the block

  char hexChar(char c) const;
  MString& appendText(std::string_view text);         // one onChange
  MString& assignText(std::string_view text);         // one onChange; cursor to the start
  void appendBytes(const char* bytes, size_t count);  // no hook
  void appendByte(char ch);                           // no hook; write()'s out-of-line path
  void assignBytes(const char* bytes, size_t count);  // no hook; cursor to the start
  void overwriteBytes(const char* bytes, size_t count, int offset);
  MString& readDescriptor(int fd, int count);  // count < 0: until the end of data
  // setSize() after its checks; only the first `keep` bytes are carried over when the block
  // moves (0 for an assignment, which overwrites them anyway).
  void resize(size_t size, size_t keep);
  void growBlock(size_t capacity, size_t keep);  // throws std::bad_alloc, nothing changed
  void shrinkBlock(size_t capacity);

  int bufferSize = 0;    // the capacity that capacity() reports
  size_t blockSize = 0;  // the bytes really allocated at data: bufferSize or more
};

}  // namespace ostrel

// Hashes as std::hash<ZString> does (the unparsed part; consistent with operator== for strings
// whose cursor stands at the start).
template <>
struct std::hash<ostrel::MString> {
  size_t operator()(const ostrel::MString& string) const noexcept {
    return std::hash<ostrel::ZString>()(string);
  }
};

#endif  // OSTREL_MSTRING_H
