#include "IMFHeader.h"

#include <array>
#include <cstdio>

#include "Exception.h"

namespace ostrel {

namespace {

// Membership table of the header token characters: one load per byte scanned.
constexpr std::array<bool, 256> makeTokenTable() {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['-'] = true;
  return table;
}

constexpr std::array<bool, 256> tokenTable = makeTokenTable();

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Moves the cursor of `in` over the bytes for which `accept` holds; returns the window passed.
template <typename Predicate>
ZString takeWhile(ZString& in, Predicate accept) {
  char* start = in.getCursor();
  size_t remaining = in.getLength();
  size_t count = 0;
  while (count < remaining && accept(start[count])) ++count;
  in.incrementCursor(static_cast<int>(count));
  return ZString(start, count);
}

ZString takeToken(ZString& in) {
  return takeWhile(in, [](char c) { return tokenTable[static_cast<unsigned char>(c)]; });
}

void skipBlanks(ZString& in) {
  const char* p = in.getCursor();
  size_t count = 0;
  while (count < in.getLength() && isBlank(p[count])) ++count;
  in.incrementCursor(static_cast<int>(count));
}

// Prints the diagnostic line of a failed parse: the key through its own zero-terminated copy,
// and the first byte of the input window as a signed char (so 0x80..0xFF print as FFFFFFxx).
void printDiagnostic(ZString& key, const ZString& in) {
  int first = static_cast<signed char>(in.getData()[0]);
  printf("key=%s %02X\n", key.c_str(), static_cast<unsigned int>(first));
  fflush(stdout);
}

bool startsWithColon(const ZString& in) { return in.getLength() > 0 && *in.getCursor() == ':'; }

// The value of the line whose key was just read: empty (after the blanks) when there is no key,
// otherwise the rest of the line after the colon and blanks.
ZString takeValue(ZString& in, ZString& key) {
  if (key.getLength() == 0) {
    skipBlanks(in);
    return ZString();
  }
  if (!startsWithColon(in)) {
    printDiagnostic(key, in);
    throw Exception("Invalid character in expected header token.");
  }
  in.incrementCursor(1);
  skipBlanks(in);
  return in.goeol();
}

}  // namespace

IMFHeader::IMFHeader() = default;

// Key and value are built straight from the windows the scans return, so a header line costs
// three windows and no copies or assignments of them.
IMFHeader::IMFHeader(ZString& in) : ZString(in), key(takeToken(in)), value(takeValue(in, key)) {}

IMFHeader::IMFHeader(ZString key, ZString value) : key(key), value(value) {}

void IMFHeader::output(std::ostream& out) const { out << key << ": " << value << "\r\n"; }

}  // namespace ostrel
