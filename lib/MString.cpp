#include "MString.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "Base64.h"
#include "Exception.h"
#include "detail/text/byte_class.h"

namespace ostrel {

namespace {

// Capacity for a content of `size` bytes: the next multiple of 256 above it.
size_t capacityFor(size_t size) { return (size / 256 + 1) * 256; }

// The largest length whose capacity still fits an int, and that capacity.
constexpr size_t kLargestLength = 2147483391;
constexpr size_t kLargestCapacity = kLargestLength + 1;

// The block `old` resized to `size` bytes, its first `keep` bytes kept; null, with `old` left as
// it was, when memory runs out. With nothing to keep, a fresh block spares realloc copying bytes
// that are about to be overwritten.
char* resizedBlock(char* old, size_t size, size_t keep) {
  if (keep > 0) return static_cast<char*>(realloc(old, size));
  char* block = static_cast<char*>(malloc(size));
  if (block != nullptr) free(old);
  return block;
}

// The double's text: fixed notation with 12 decimals, then trailing zeros and point dropped.
// to_chars is locale-independent, so the point is always '.'.
std::string doubleText(double value) {
  // 309 integer digits for the largest double, a sign, a point and 12 decimals.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 12);
  char* end = result.ptr;
  if (memchr(buffer, '.', end - buffer) != nullptr) {
    while (end > buffer && end[-1] == '0') --end;
    if (end > buffer && end[-1] == '.') --end;
  }
  return std::string(buffer, end);
}

// Plain decimal for integers; for a float, the shortest fixed-notation text that reads back as
// the same float.
template <typename Number>
std::string numberText(Number value) {
  // A sign and 20 digits for the widest integer; for a float, a sign and 39 digits at most, or
  // "0." and the 45 decimals of the smallest subnormal.
  char buffer[64];
  std::to_chars_result result;
  if constexpr (std::is_floating_point_v<Number>) {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  }
  return std::string(buffer, result.ptr);
}

// As doubleText, for the wider range of long double (4933 integer digits at most).
std::string longDoubleText(long double value) {
  std::string text(4960, '\0');
  auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 12);
  text.resize(static_cast<size_t>(result.ptr - text.data()));
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string intText(int value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Value of a hexadecimal digit: code minus 48, 7 more off when that (as a signed byte) passes 9,
// low four bits kept. Both cases of 'A' to 'F' come out as 10 to 15; other bytes are not refused.
constexpr std::array<uint8_t, 256> makeHexValues() {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    int difference = static_cast<int8_t>(static_cast<uint8_t>(byte - 48));
    if (difference > 9) difference -= 7;
    table[byte] = static_cast<uint8_t>(difference & 15);
  }
  return table;
}

constexpr std::array<uint8_t, 256> hexValues = makeHexValues();

uint8_t hexValue(char c) { return hexValues[static_cast<unsigned char>(c)]; }

// The two hex digits of every byte, high digit first in memory, so toHex() writes a byte's text
// with one table load and one two-byte store instead of two digit computations.
constexpr std::array<uint16_t, 256> makeHexPairs() {
  std::array<uint16_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    uint16_t high = static_cast<uint16_t>("0123456789ABCDEF"[byte >> 4]);
    uint16_t low = static_cast<uint16_t>("0123456789ABCDEF"[byte & 15]);
    table[byte] = static_cast<uint16_t>(high | (low << 8));  // little-endian byte order
  }
  return table;
}

constexpr std::array<uint16_t, 256> hexPairs = makeHexPairs();

// The form encoding of every byte: up to three characters in the low bytes (first character
// lowest) and their count in the top byte. toCGI() stores all four bytes at once and moves on
// by the count, so no byte takes a branch.
constexpr std::array<uint32_t, 256> makeFormCodes() {
  std::array<uint32_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == ' ') {
      table[byte] = '+' | (1u << 24);
    } else if (detail::isByteOf(static_cast<char>(byte), detail::kFormSafe)) {
      table[byte] = static_cast<uint32_t>(byte) | (1u << 24);
    } else {
      uint32_t high = static_cast<uint8_t>("0123456789ABCDEF"[byte >> 4]);
      uint32_t low = static_cast<uint8_t>("0123456789ABCDEF"[byte & 15]);
      table[byte] = '%' | (high << 8) | (low << 16) | (3u << 24);
    }
  }
  return table;
}

constexpr std::array<uint32_t, 256> formCodes = makeFormCodes();

// Little-endian byte order is what the packed tables above assume.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the packed tables assume little-endian");

// The byte that a backslash followed by `c` stands for in fromBinary(), or -1 for none.
int unescaped(char c) {
  switch (c) {
    case 'r':
      return '\r';
    case 'n':
      return '\n';
    case '0':
      return '\0';
    case '\\':
    case '.':
    case '"':
    case '\'':
      return static_cast<unsigned char>(c);
    default:
      return -1;
  }
}

}  // namespace

// --- Block management ----------------------------------------------------------------------------

int MString::checkedLength(size_t length) {
  if (length > kLargestLength) throw Exception("Text too long.");
  return static_cast<int>(length);
}

void MString::setSize(int size) {
  if (size < 0 || static_cast<size_t>(size) > kLargestLength) throw Exception("Text too long.");
  resize(static_cast<size_t>(size), length);
}

// The capacity follows the length in steps of 256; the block behind it only when the capacity
// outgrows it or falls below half of it. The first `keep` bytes survive a move of the block.
void MString::resize(size_t size, size_t keep) {
  size_t cursorOffset = static_cast<size_t>(cursor - data);
  size_t newBufferSize = capacityFor(size);
  if (newBufferSize != static_cast<size_t>(bufferSize)) {
    if (newBufferSize > blockSize) {
      growBlock(newBufferSize, keep);
    } else if (newBufferSize < blockSize / 2) {
      shrinkBlock(newBufferSize);
    }
    bufferSize = static_cast<int>(newBufferSize);
  }
  // A cursor that would stand past the new end is held at the end, so no window onto the
  // content can reach beyond it.
  if (cursorOffset > size) cursorOffset = size;
  cursor = data + cursorOffset;
  length = size;
}

// At least doubles the block, so appending n bytes in any pieces moves it O(log n) times rather
// than once per 256 bytes. Asks for `capacity` alone when the doubled block cannot be had.
void MString::growBlock(size_t capacity, size_t keep) {
  size_t size = std::max(capacity, std::min(2 * blockSize, kLargestCapacity));
  char* block = resizedBlock(data, size, keep);
  if (block == nullptr && size > capacity) {
    size = capacity;
    block = resizedBlock(data, size, keep);
  }
  if (block == nullptr) throw std::bad_alloc();
  data = block;
  blockSize = size;
}

// Gives memory back down to `capacity`; should that fail, the larger block simply stays.
void MString::shrinkBlock(size_t capacity) {
  char* block = static_cast<char*>(realloc(data, capacity));
  if (block == nullptr) return;
  data = block;
  blockSize = capacity;
}

void MString::appendBytes(const char* bytes, size_t count) {
  if (count == 0) return;
  size_t oldLength = length;
  if (count > kLargestLength - oldLength) throw Exception("Text too long.");
  resize(oldLength + count, oldLength);
  memcpy(data + oldLength, bytes, count);
}

void MString::appendByte(char ch) { appendBytes(&ch, 1); }

// The old content is dropped before the block grows, so none of it is copied.
void MString::assignBytes(const char* bytes, size_t count) {
  resize(static_cast<size_t>(checkedLength(count)), 0);
  if (count > 0) memcpy(data, bytes, count);
  cursor = data;
}

// --- Construction
// ----------------------------------------------------------------------------------

MString::MString() { setSize(0); }

MString::MString(const char* data) { assignBytes(data, strlen(data)); }

MString::MString(char* data, size_t length) { assignBytes(data, length); }

MString::MString(unsigned char* data, size_t length) {
  assignBytes(reinterpret_cast<const char*>(data), length);
}

MString::MString(const char* data, size_t length) { assignBytes(data, length); }

MString::MString(const ZString& zstring) { assignBytes(zstring.getCursor(), zstring.getLength()); }

MString::MString(ZString& zstring) { assignBytes(zstring.getCursor(), zstring.getLength()); }

MString::MString(MString& mstring) : ZString() { assignBytes(mstring.cursor, mstring.getLength()); }

MString::MString(const MString& mstring) : ZString() { assignBytes(mstring.data, mstring.length); }

MString::MString(std::string data) { assignBytes(data.data(), data.size()); }

MString::MString(std::string_view data) { assignBytes(data.data(), data.size()); }

MString::MString(FILE* file) {
  const size_t limit = 1000000;
  setSize(static_cast<int>(limit));
  size_t got = file != nullptr ? fread(data, 1, limit, file) : 0;
  // The capacity stays at the size for a full read; only the length follows what came.
  length = got;
}

MString::MString(double value) {
  std::string text = doubleText(value);
  assignBytes(text.data(), text.size());
}

MString::~MString() { free(data); }

// --- Assignment
// ------------------------------------------------------------------------------------

MString& MString::operator=(MString value) {
  assignBytes(value.cursor, value.getLength());
  onChange();
  return *this;
}

MString& MString::operator=(ZString value) {
  assignBytes(value.getCursor(), value.getLength());
  onChange();
  return *this;
}

MString& MString::operator=(std::string value) {
  assignBytes(value.data(), value.size());
  onChange();
  return *this;
}

MString& MString::operator=(const char* value) {
  assignBytes(value, strlen(value));
  onChange();
  return *this;
}

MString& MString::operator=(char value) {
  assignBytes(&value, 1);
  onChange();
  return *this;
}

MString& MString::operator=(double value) {
  std::string text = doubleText(value);
  assignBytes(text.data(), text.size());
  onChange();
  return *this;
}

MString& MString::operator=(int value) {
  std::string text = intText(value);
  assignBytes(text.data(), text.size());
  onChange();
  return *this;
}

MString& MString::assignText(std::string_view text) {
  assignBytes(text.data(), text.size());
  onChange();
  return *this;
}

MString& MString::operator=(bool value) { return assignText(value ? "true" : "false"); }
MString& MString::operator=(signed char value) { return assignText(numberText(value)); }
MString& MString::operator=(unsigned char value) { return assignText(numberText(value)); }
MString& MString::operator=(short value) { return assignText(numberText(value)); }
MString& MString::operator=(unsigned short value) { return assignText(numberText(value)); }
MString& MString::operator=(unsigned value) { return assignText(numberText(value)); }
MString& MString::operator=(long value) { return assignText(numberText(value)); }
MString& MString::operator=(unsigned long value) { return assignText(numberText(value)); }
MString& MString::operator=(long long value) { return assignText(numberText(value)); }
MString& MString::operator=(unsigned long long value) { return assignText(numberText(value)); }
MString& MString::operator=(float value) { return assignText(numberText(value)); }
MString& MString::operator=(long double value) { return assignText(longDoubleText(value)); }

// --- Appending
// -------------------------------------------------------------------------------------

MString& MString::operator<<(const char* value) {
  appendBytes(value, strlen(value));
  onChange();
  return *this;
}

// Two hook calls: one for the text written, one for the append as a whole.
MString& MString::operator<<(int value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  appendBytes(buffer, static_cast<size_t>(result.ptr - buffer));
  onChange();
  onChange();
  return *this;
}

MString& MString::operator<<(ZString zstring) {
  appendBytes(zstring.getCursor(), zstring.getLength());
  onChange();
  return *this;
}

MString& MString::operator<<(const std::string& value) {
  appendBytes(value.data(), value.size());
  onChange();
  return *this;
}

MString& MString::appendText(std::string_view text) {
  appendBytes(text.data(), text.size());
  onChange();
  return *this;
}

MString& MString::operator<<(bool value) { return appendText(value ? "true" : "false"); }
MString& MString::operator<<(signed char value) { return appendText(numberText(value)); }
MString& MString::operator<<(unsigned char value) { return appendText(numberText(value)); }
MString& MString::operator<<(short value) { return appendText(numberText(value)); }
MString& MString::operator<<(unsigned short value) { return appendText(numberText(value)); }
MString& MString::operator<<(unsigned value) { return appendText(numberText(value)); }
MString& MString::operator<<(long value) { return appendText(numberText(value)); }
MString& MString::operator<<(unsigned long value) { return appendText(numberText(value)); }
MString& MString::operator<<(long long value) { return appendText(numberText(value)); }
MString& MString::operator<<(unsigned long long value) { return appendText(numberText(value)); }
MString& MString::operator<<(float value) { return appendText(numberText(value)); }
MString& MString::operator<<(double value) { return appendText(doubleText(value)); }
MString& MString::operator<<(long double value) { return appendText(longDoubleText(value)); }

MString& MString::operator<<(std::ifstream& pf) {
  std::string line;
  while (std::getline(pf, line)) {
    write(ZString(line));
    write('\n');
  }
  return *this;
}

MString& MString::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
  std::ostringstream written;
  manipulator(written);
  std::string text = written.str();
  appendBytes(text.data(), text.size());
  onChange();
  return *this;
}

MString& MString::write(ZString value) {
  appendBytes(value.getCursor(), value.getLength());
  onChange();
  return *this;
}

MString& MString::read(int fd) { return readDescriptor(fd, -1); }

MString& MString::read(int fd, int count) { return readDescriptor(fd, count < 0 ? 0 : count); }

// Fetches in blocks of at most the bytes still wanted, so the descriptor never gives up more than
// `count` bytes; each byte is appended on its own with its hook call, as a byte-wise read would.
MString& MString::readDescriptor(int fd, int count) {
  char block[4096];
  long remaining = count;  // negative: no limit
  while (remaining != 0) {
    size_t want = sizeof block;
    if (remaining > 0 && static_cast<size_t>(remaining) < want)
      want = static_cast<size_t>(remaining);
    ssize_t got = ::read(fd, block, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) write(block[i]);
    if (remaining > 0) remaining -= got;
  }
  onChange();
  return *this;
}

// --- Editing in place
// ------------------------------------------------------------------------------

void MString::insert(char ch, int offset) {
  size_t oldLength = length;
  setSize(checkedLength(oldLength + 1));
  memmove(data + offset + 1, data + offset, oldLength - static_cast<size_t>(offset));
  data[offset] = ch;
  onChange();
}

void MString::insert(ZString value, int offset) {
  size_t count = value.getLength();
  if (count > 0) {
    size_t oldLength = length;
    if (count > kLargestLength - oldLength) throw Exception("Text too long.");
    setSize(static_cast<int>(oldLength + count));
    memmove(data + offset + count, data + offset, oldLength - static_cast<size_t>(offset));
    memcpy(data + offset, value.getCursor(), count);
  }
  onChange();
}

void MString::remove(int length) { remove(offset(), length); }

void MString::remove(int offset, int length) {
  if (length > 0) {
    size_t start = static_cast<size_t>(offset);
    size_t count = static_cast<size_t>(length);
    // Move the tail down before the block may shrink under it.
    memmove(data + start, data + start + count, this->length - start - count);
    setSize(static_cast<int>(this->length - count));
  }
  onChange();
}

void MString::replace(char ch, int offset) { overwriteBytes(&ch, 1, offset); }

void MString::replace(ZString& value, int offset) {
  overwriteBytes(value.getCursor(), value.getLength(), offset);
}

void MString::replace(std::string value, int offset) {
  overwriteBytes(value.data(), value.size(), offset);
}

void MString::overwriteBytes(const char* bytes, size_t count, int offset) {
  if (count > kLargestLength - static_cast<size_t>(offset)) throw Exception("Text too long.");
  size_t end = static_cast<size_t>(offset) + count;
  if (end > length) setSize(static_cast<int>(end));
  if (count > 0) memcpy(data + offset, bytes, count);
  onChange();
}

int MString::offset() const { return static_cast<int>(cursor - data); }

char MString::hexChar(char c) const {
  char digit = static_cast<char>((c & 15) + 48);
  return digit > '9' ? static_cast<char>(digit + 7) : digit;
}

// --- Conversions
// -----------------------------------------------------------------------------------
//
// Each reads the whole content by index, so the receiver's cursor never moves, and writes its
// result in one pass into a block sized up front for the largest possible result; the block is
// cut to the bytes written at the end.

MString MString::toBinary() const {
  // Room for a backslash before every byte; only a text too long for that is counted exactly.
  size_t room = length * 2;
  if (room > kLargestLength) {
    room = length;
    for (size_t i = 0; i < length; ++i) room += detail::isByteOf(data[i], detail::kBinaryEscaped);
  }
  MString result;
  result.setSize(checkedLength(room));
  char* out = result.data;
  for (size_t i = 0; i < length; ++i) {
    char c = data[i];
    if (detail::isByteOf(c, detail::kBinaryEscaped)) *out++ = '\\';
    *out++ = c;
  }
  result.setSize(static_cast<int>(out - result.data));
  return result;
}

MString MString::fromBinary() const {
  MString result;
  result.setSize(static_cast<int>(length));
  char* out = result.data;
  const char* in = data;
  const char* end = data + length;
  while (in < end) {
    // Copy the run up to the next backslash at once.
    const char* slash = static_cast<const char*>(memchr(in, '\\', static_cast<size_t>(end - in)));
    const char* runEnd = slash != nullptr ? slash : end;
    memcpy(out, in, static_cast<size_t>(runEnd - in));
    out += runEnd - in;
    in = runEnd;
    if (in == end) break;
    int byte = in + 1 < end ? unescaped(in[1]) : -1;
    if (byte >= 0) {
      *out++ = static_cast<char>(byte);
      in += 2;
    } else {
      *out++ = *in++;
    }
  }
  result.setSize(static_cast<int>(out - result.data));
  return result;
}

MString MString::toHex() const {
  MString result;
  result.setSize(checkedLength(length * 2));
  char* out = result.data;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i, out += 2) memcpy(out, &hexPairs[in[i]], 2);
  return result;
}

MString MString::fromHex() const {
  if (length % 2 != 0) {
    throw Exception("conversion from hex requires even number of characters.");
  }
  MString result;
  result.setSize(static_cast<int>(length / 2));
  char* out = result.data;
  for (size_t i = 0; i < length; i += 2) {
    *out++ = static_cast<char>((hexValue(data[i]) << 4) | hexValue(data[i + 1]));
  }
  return result;
}

MString MString::toBase64() const { return Base64().encode(*this); }

MString MString::fromBase64() const { return Base64().decode(*this); }

MString MString::toUpper() const {
  MString result;
  result.setSize(static_cast<int>(length));
  for (size_t i = 0; i < length; ++i) {
    result.data[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(data[i])));
  }
  return result;
}

MString MString::toLower() const {
  MString result;
  result.setSize(static_cast<int>(length));
  for (size_t i = 0; i < length; ++i) {
    result.data[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(data[i])));
  }
  return result;
}

MString MString::toCGI() const {
  MString result;
  // Room for three characters per byte; only a text too long for that is counted exactly (plus
  // three bytes for the wide store below).
  size_t room = length * 3;
  if (room > kLargestLength) {
    room = 3;
    for (size_t i = 0; i < length; ++i)
      room += formCodes[static_cast<unsigned char>(data[i])] >> 24;
  }
  result.setSize(checkedLength(room));
  char* out = result.data;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  // Four bytes are stored per input byte: the capacity always exceeds the length by at least one
  // byte, so the store after the last three-character code still lands inside the block.
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = formCodes[in[i]];
    memcpy(out, &code, 4);
    out += code >> 24;
  }
  result.setSize(static_cast<int>(out - result.data));
  return result;
}

MString MString::fromCGI() const {
  MString result;
  result.setSize(static_cast<int>(length));
  char* out = result.data;
  size_t i = 0;
  while (i < length) {
    char c = data[i++];
    if (c == '+') {
      *out++ = ' ';
    } else if (c == '%' && i < length) {
      // One digit left gives its four bits as the high half; the digits are not checked.
      int byte = hexValue(data[i++]) << 4;
      if (i < length) byte |= hexValue(data[i++]);
      *out++ = static_cast<char>(byte);
    } else {
      *out++ = c;
    }
  }
  result.setSize(static_cast<int>(out - result.data));
  return result;
}

}  // namespace ostrel
