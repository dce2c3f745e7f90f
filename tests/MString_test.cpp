/*
 * Checks MString, a growable byte string with a read cursor, against the rules that bind its
 * edits: what the text becomes, where the cursor stays, which capacity results and how often the
 * change hook runs. Tables of named cases hold lambdas that act on a CountingString; the loop
 * after each table builds a new string, moves its cursor, applies the lambda and compares the
 * results. text() and whole() give the full content for comparison, pattern() supplies bytes that
 * reveal misplaced copies, and FilledPipe supplies descriptors with a definite end. The long mix
 * of edits runs the same operations beside a std::string model. Tests share no state, since each
 * builds its own strings, streams and temporary files.
 */
#include "MString.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "support/Exceptions.h"
#include "support/Files.h"

namespace ostrel {
namespace {

using namespace std::string_literals;

// An MString that counts its change hook calls.
class CountingString : public MString {
 public:
  using MString::MString;
  using MString::operator=;
  // Initialised after the MString constructor has run, so the count covers only what happens to a
  // finished object.
  int changes = 0;

 protected:
  void onChange() override { ++changes; }
};

// str() includes the bytes before the cursor and leaves the cursor alone; the tests that move the
// cursor and then compare the full text depend on both.
std::string text(MString& s) { return s.str(); }

// A uniform fill shows a wrong length but not a byte copied to the wrong place; use pattern()
// where that matters.
std::string bytes(size_t count, char fill = 'x') { return std::string(count, fill); }

// A pipe whose write end is filled with `content` and closed, so reads see its end of data.
class FilledPipe {
 public:
  explicit FilledPipe(const std::string& content) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    readEnd_ = ends[0];
    // The whole content is written before anyone reads, so it has to fit in the pipe's buffer; a
    // larger one would block here forever, as the reader is this same thread. The largest content
    // used is 5000 bytes.
    EXPECT_EQ(::write(ends[1], content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    // While a write end stays open, a read on the drained pipe waits instead of returning 0, so
    // rest() and a read without a count would hang.
    close(ends[1]);
  }
  ~FilledPipe() { close(readEnd_); }
  int fd() const { return readEnd_; }
  // Drains what an earlier read left behind, which shows how much that read really took. It
  // consumes the data, so a second call gives an empty string.
  std::string rest() {
    std::string left;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(readEnd_, buffer, sizeof buffer)) > 0) left.append(buffer, got);
    return left;
  }

 private:
  int readEnd_;
};

// --- Capacity ------------------------------------------------------------------------------------

TEST(MStringCapacity, DefaultStringIsEmptyWithOneBlock) {
  MString s;
  EXPECT_EQ(s.getLength(), 0u);
  EXPECT_EQ(s.capacity(), 256);
  EXPECT_EQ(s.offset(), 0);
  EXPECT_NE(s.getData(), nullptr);
}

// The capacity is strictly greater than the length. 255 bytes still fit 256, but 256 bytes need
// 512; 1000000 / 256 is 3906 whole blocks, and one more gives 3907 * 256 = 1000192.
TEST(MStringCapacity, CapacityIsNextMultipleOf256AboveLength) {
  struct Case {
    size_t length;
    int capacity;
  };
  const Case cases[] = {{0, 256},   {1, 256},     {255, 256},        {256, 512},
                        {257, 512}, {1000, 1024}, {1000000, 1000192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    MString s(bytes(c.length));
    EXPECT_EQ(s.capacity(), c.capacity);
    // Growing from empty must end at the same capacity as building at full length, so the rule
    // depends on the length alone and not on how it was reached.
    MString appended;
    appended << ZString(bytes(c.length).c_str(), c.length);
    EXPECT_EQ(appended.capacity(), c.capacity);
  }
}

TEST(MStringCapacity, AppendingAcrossABoundaryKeepsContentAndCursorOffset) {
  std::string original;
  for (int i = 0; i < 255; ++i) original += static_cast<char>('a' + i % 26);
  MString s(original);
  s.incrementCursor(10);
  // The 256th byte takes the capacity from 256 to 512 while the cursor stands in mid text, so the
  // cursor has to be valid in the resized block; getChar() below reads through it.
  s << 'Z';
  EXPECT_EQ(s.capacity(), 512);
  EXPECT_EQ(s.offset(), 10);
  EXPECT_EQ(s.getChar(), original[10]);
  EXPECT_EQ(text(s), original + "Z");
}

TEST(MStringCapacity, ShrinkingBelowABoundaryGivesCapacityBack) {
  MString s(bytes(512));
  EXPECT_EQ(s.capacity(), 768);
  // 512 bytes need 768; one byte less is 511, which fits 512 again. Taking 300 more leaves 211 and
  // a single block.
  s.remove(0, 1);
  EXPECT_EQ(s.capacity(), 512);
  s.remove(0, 300);
  EXPECT_EQ(s.capacity(), 256);
  EXPECT_EQ(text(s), bytes(211));
}

TEST(MStringCapacity, ManySmallAppendsBuildTheWholeText) {
  MString s;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    char c = static_cast<char>('0' + i % 10);
    s << c;
    expected += c;
  }
  EXPECT_EQ(text(s), expected);
  // 5000 / 256 is 19 whole blocks, so 20 * 256 = 5120.
  EXPECT_EQ(s.capacity(), 5120);
}

// The expected capacity, worked out independently of MString. Integer division drops the
// remainder, so an exact multiple still gets a further block: 512 gives 768. The result is an int
// to match capacity().
int capacityOf(size_t length) { return static_cast<int>((length / 256 + 1) * 256); }

// `count` bytes that differ from their neighbours, so a byte copied to the wrong place shows.
std::string pattern(size_t count) {
  // The values repeat every 251 bytes, which does not line up with 256-byte blocks, so a copy that
  // is off by a whole block shows too: index 0 holds 0, while index 256 holds 1792 % 251 = 35.
  std::string result(count, '\0');
  for (size_t i = 0; i < count; ++i) result[i] = static_cast<char>(i * 7 % 251);
  return result;
}

// The content from the start, whatever the cursor.
std::string_view whole(const MString& s) {
  // getLength() counts only from the cursor on, so the offset is added to reach the full length.
  // The view points into the string's own block and is valid only until the next change; no copy
  // is made, which keeps checks on large strings cheap.
  return std::string_view(s.getData(), static_cast<size_t>(s.offset()) + s.getLength());
}

// Every append path, in pieces of every shape, from a few bytes to past a mebibyte: after each
// append the capacity is the 256-byte rule's, the cursor keeps its offset, one hook call per
// byte or piece; the whole text is intact at the end.
TEST(MStringCapacity, EveryAppendPathFollowsTheRuleAtEachStep) {
  const size_t target = (size_t{1} << 20) + 300;
  // The loop below can overshoot the target by up to one piece less a byte, so the source is
  // longer than the target by the largest piece, 4096.
  const std::string source = pattern(target + 4096);
  struct Case {
    const char* name;
    size_t piece;
    std::function<void(CountingString&, const char*, size_t)> append;
  };
  const Case cases[] = {
      {"write char", 1, [](CountingString& s, const char* p, size_t) { s.write(*p); }},
      {"<< char", 1, [](CountingString& s, const char* p, size_t) { s << *p; }},
      {"insert char at the end", 1,
       [](CountingString& s, const char* p, size_t) {
         // Insert positions count from the start of the text, not from the cursor, so the end is
         // the offset plus what remains after it.
         s.insert(*p, s.offset() + static_cast<int>(s.getLength()));
       }},
      {"write view of 3", 3,
       [](CountingString& s, const char* p, size_t n) { s.write(ZString(p, n)); }},
      {"<< view of 255", 255,
       [](CountingString& s, const char* p, size_t n) { s << ZString(p, n); }},
      {"<< string of 256", 256,
       [](CountingString& s, const char* p, size_t n) { s << std::string(p, n); }},
      {"write view of 4 KiB", 4096,
       [](CountingString& s, const char* p, size_t n) { s.write(ZString(p, n)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The string starts as the first 10 bytes of the source and each append continues from there,
    // so at any moment the text should equal a prefix of the source.
    CountingString s(source.data(), 10);
    s.incrementCursor(7);
    size_t size = 10;
    int calls = 0;
    while (size < target) {
      c.append(s, source.data() + size, c.piece);
      size += c.piece;
      ++calls;
      // ASSERT rather than EXPECT: the one-byte cases loop over a million times, and a broken rule
      // would otherwise report a failure on each pass.
      ASSERT_EQ(s.offset() + s.getLength(), size);
      ASSERT_EQ(s.capacity(), capacityOf(size));
    }
    EXPECT_EQ(s.offset(), 7);
    EXPECT_EQ(s.getChar(), source[7]);
    EXPECT_EQ(s.changes, calls);
    // Compared once after the loop, since comparing the whole text after each one-byte append
    // would take quadratic time.
    EXPECT_EQ(whole(s), std::string_view(source).substr(0, size));
  }
}

// A length that fell without a resize (a stream read short of its million bytes, a trimmed end)
// leaves the capacity above the rule; the next byte appended brings it back to the rule.
TEST(MStringCapacity, ByteAfterALengthOutsideTheRuleRestoresTheRule) {
  FILE* stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(fwrite("0123456789", 1, 10, stream), 10u);
  // Without this the stream stands behind the bytes just written and the constructor would find
  // nothing; C also requires a repositioning or flush between writing and reading one stream.
  rewind(stream);
  MString read(stream);
  fclose(stream);
  // The block is sized for the million-byte limit before the read and is not cut down to the 10
  // bytes that arrived.
  EXPECT_EQ(read.capacity(), 1000192);
  read.write('x');
  EXPECT_EQ(read.capacity(), 256);
  EXPECT_EQ(text(read), "0123456789x");

  struct Case {
    size_t kept;
    size_t blanks;
    int capacity;  // after one more byte
  };
  // 767 and 766 kept under a capacity of 1024: the last length still inside it, the first not.
  const Case cases[] = {{600, 400, 768}, {766, 10, 768}, {767, 10, 1024}, {300, 0, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    // The pattern must not end in whitespace, or trimming would eat into it; for the lengths used
    // it doesn't (300 bytes end in 85, the letter U). With 600 kept and 400 blanks, the string is
    // built at 1000 bytes with capacity 1024, trimmed without a resize, and the next byte makes
    // 601, whose capacity is 768.
    MString s(pattern(c.kept) + std::string(c.blanks, ' '));
    s.trimTrailingWhitespace();
    EXPECT_EQ(s.capacity(), capacityOf(c.kept + c.blanks));
    s.write('x');
    EXPECT_EQ(s.capacity(), c.capacity);
    EXPECT_EQ(text(s), pattern(c.kept) + "x");
  }
}

// After growing far, removals give the capacity back at every boundary at once, and growing
// again keeps the text.
TEST(MStringCapacity, RemovalsAfterLargeGrowthFollowTheRule) {
  const std::string source = pattern(300000);
  CountingString s;
  s.write(ZString(source.data(), source.size()));
  s.incrementCursor(1000);
  // One call for the single large write; moving the cursor adds none.
  int changes = 1;
  // The sum is needed: once the cursor is held at the end, getLength() is 0 while the bytes before
  // the cursor are still there.
  while (s.offset() + s.getLength() > 0) {
    size_t size = s.offset() + s.getLength();
    // Pieces of 97 are smaller than a block, so no 256-byte boundary is skipped. The last piece is
    // smaller, as 300000 = 3092 * 97 + 76.
    size_t count = std::min<size_t>(size, 97);
    s.remove(static_cast<int>(size - count), static_cast<int>(count));
    ++changes;
    ASSERT_EQ(s.capacity(), capacityOf(size - count));
    // The cursor keeps its offset of 1000 until the text becomes shorter than that, then follows
    // the end down to 0.
    ASSERT_EQ(s.offset(), static_cast<int>(std::min<size_t>(1000, size - count)));
  }
  for (char c : source.substr(0, 70000)) s.write(c);
  EXPECT_EQ(s.changes, changes + 70000);
  EXPECT_EQ(whole(s), source.substr(0, 70000));
  EXPECT_EQ(s.capacity(), capacityOf(70000));
}

// --- Construction --------------------------------------------------------------------------------

TEST(MStringConstruction, TakesExactlyTheGivenBytes) {
  char raw[] = {'a', '\0', 'b'};
  unsigned char uraw[] = {0xff, 0x00, 0x41};
  const char* craw = "xyz";
  // The explicit length keeps the zero byte; built from the literal alone, the string would end at
  // "p".
  std::string withZero("p\0q", 3);
  struct Case {
    const char* name;
    MString made;
    std::string expected;
  };
  const Case cases[] = {
      {"text", MString("hello"), "hello"},
      {"empty text", MString(""), ""},
      {"char bytes", MString(raw, 3), std::string(raw, 3)},
      {"unsigned bytes", MString(uraw, 3), std::string("\xff\0A", 3)},
      {"const bytes", MString(craw, 2), "xy"},
      {"standard string", MString(withZero), withZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const, and text() takes a non-const reference, so a copy is made. Copying a
    // constant MString takes its whole content.
    MString made(c.made);
    EXPECT_EQ(text(made), c.expected);
    EXPECT_EQ(made.offset(), 0);
  }
}

TEST(MStringConstruction, FromViewTakesTheUnparsedPart) {
  ZString view("abcdef");
  view.incrementCursor(2);
  // Constness makes no difference when the source is a view: both forms start at its cursor. With
  // an MString as the source it does, as the next test shows.
  MString fromModifiable(view);
  const ZString& constantView = view;
  MString fromConstant(constantView);
  EXPECT_EQ(text(fromModifiable), "cdef");
  EXPECT_EQ(text(fromConstant), "cdef");
  EXPECT_EQ(fromModifiable.offset(), 0);
}

// Overload resolution decides how much is copied. A plain copy of a non-const string whose cursor
// has moved silently drops the bytes before the cursor; to keep them, copy through a const
// reference.
TEST(MStringConstruction, ModifiableCopyStartsAtCursorConstantCopyTakesAll) {
  MString source("abcdefgh");
  source.incrementCursor(3);
  MString fromModifiable(source);
  // The same object under a const name; only the chosen constructor changes.
  const MString& constant = source;
  MString fromConstant(constant);
  EXPECT_EQ(text(fromModifiable), "defgh");
  EXPECT_EQ(text(fromConstant), "abcdefgh");
  EXPECT_EQ(fromModifiable.offset(), 0);
  EXPECT_EQ(fromConstant.offset(), 0);
  // Deep copies: changing the copy leaves the source alone.
  fromConstant << "!";
  EXPECT_EQ(text(source), "abcdefgh");
}

TEST(MStringConstruction, FromStreamReadsAtMostAMillionBytes) {
  struct Case {
    size_t available;
    size_t expected;
  };
  const Case cases[] = {{0, 0}, {10, 10}, {1000000, 1000000}, {1000010, 1000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    std::string content;
    for (size_t i = 0; i < c.available; ++i) content += static_cast<char>(i % 251);
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), stream), content.size());
    rewind(stream);
    MString s(stream);
    // The capacity follows the million-byte limit and not the amount read, so even an empty stream
    // gives 1000192.
    EXPECT_EQ(s.capacity(), 1000192);
    EXPECT_EQ(text(s), content.substr(0, c.expected));
    // What was not taken stays in the stream.
    char rest[32];
    // The largest case leaves 1000010 - 1000000 = 10 bytes, which fit in 32, so a single fread
    // sees all that is left.
    EXPECT_EQ(fread(rest, 1, sizeof rest, stream), c.available - c.expected);
    fclose(stream);
  }
}

// --- Number texts --------------------------------------------------------------------------------

TEST(MStringNumbers, DoubleTextHasTwelveDecimalsWithoutTrailingZeros) {
  struct Case {
    double value;
    const char* expected;
  };
  // Fixed notation, rounded at the twelfth decimal and then stripped: 6e-13 rounds up to
  // 0.000000000001, 1e-13 rounds down to plain 0, and a negative zero keeps its sign. 123456.789
  // ends in ...004 because the nearest double is slightly off and twelve decimals are enough to
  // show it.
  const Case cases[] = {
      {1.5, "1.5"},
      {100.0, "100"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333"},
      {-2.0 / 3.0, "-0.666666666667"},
      {123456.789, "123456.789000000004"},
      {1e-13, "0"},
      {6e-13, "0.000000000001"},
      {2.5e20, "250000000000000000000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MString made(c.value);
    EXPECT_EQ(text(made), c.expected);
    MString assigned("previous");
    assigned = c.value;
    EXPECT_EQ(text(assigned), c.expected);
  }
  // The largest double is about 1.8e308, so 309 digits before the point; the conversion must have
  // room for far more than a usual number.
  EXPECT_EQ(MString(std::numeric_limits<double>::max()).getLength(), 309u);
}

TEST(MStringNumbers, IntegerTextIsPlainDecimal) {
  struct Case {
    int value;
    const char* expected;
  };
  // The minimum has no positive counterpart in int, so a conversion that negated the value first
  // would overflow.
  const Case cases[] = {{100, "100"},
                        {-7, "-7"},
                        {0, "0"},
                        {std::numeric_limits<int>::min(), "-2147483648"},
                        {std::numeric_limits<int>::max(), "2147483647"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MString assigned("previous");
    assigned = c.value;
    EXPECT_EQ(text(assigned), c.expected);
    MString appended("a");
    appended << c.value;
    EXPECT_EQ(text(appended), std::string("a") + c.expected);
  }
}

// --- Assignment ----------------------------------------------------------------------------------

TEST(MStringAssignment, ReplacesContentResetsCursorAndCallsHookOnce) {
  std::string standard("std\0ing", 7);
  MString modifiable("0123456789");
  modifiable.incrementCursor(4);
  ZString view("view text");
  view.incrementCursor(5);
  struct Case {
    const char* name;
    std::function<void(CountingString&)> assign;
    std::string expected;
  };
  // The first two cases assign the same object; the cast to const selects the overload that
  // ignores its cursor.
  const Case cases[] = {
      {"modifiable MString (from its cursor)", [&](CountingString& s) { s = modifiable; },
       "456789"},
      {"constant MString (whole)",
       [&](CountingString& s) { s = static_cast<const MString&>(modifiable); }, "0123456789"},
      {"view (unparsed part)", [&](CountingString& s) { s = view; }, "text"},
      {"standard string", [&](CountingString& s) { s = standard; }, standard},
      {"text", [](CountingString& s) { s = "abc"; }, "abc"},
      {"empty text", [](CountingString& s) { s = ""; }, ""},
      {"char", [](CountingString& s) { s = 'q'; }, "q"},
      {"double", [](CountingString& s) { s = 2.25; }, "2.25"},
      {"int", [](CountingString& s) { s = -42; }, "-42"},
      {"long text", [](CountingString& s) { s = MString(bytes(700)); }, bytes(700)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target starts longer than a block, at capacity 512 and with its cursor moved, so a
    // leftover length, cursor or capacity would show after the assignment.
    CountingString s(bytes(300, 'o').c_str());
    s.incrementCursor(20);
    c.assign(s);
    EXPECT_EQ(text(s), c.expected);
    EXPECT_EQ(s.offset(), 0);
    EXPECT_EQ(s.changes, 1);
    // Assignment also gives capacity back: three characters end at 256, while 700 need 768.
    EXPECT_EQ(s.capacity(), static_cast<int>(c.expected.size() / 256 + 1) * 256);
  }
}

TEST(MStringAssignment, SelfAssignmentKeepsTheUnparsedPart) {
  MString s("abcdef");
  s.incrementCursor(2);
  // Not a no-op: the non-const overload takes the part from the cursor on, here out of the very
  // block it is about to overwrite. The two bytes before the cursor are lost.
  s = s;
  EXPECT_EQ(text(s), "cdef");
  EXPECT_EQ(s.offset(), 0);
}

// --- Appending -----------------------------------------------------------------------------------

TEST(MStringAppend, AppendsAtTheEndKeepingCursorAndCountingHookCalls) {
  ZString view("--view");
  view.incrementCursor(2);
  struct Case {
    const char* name;
    std::function<void(CountingString&)> append;
    std::string added;
    int changes;
  };
  // Hook counts belong to the contract. Appending an int calls the hook twice, which is why the
  // chain makes 1 + 2 + 1 = 4 calls, and std::flush calls it once although it adds nothing.
  const Case cases[] = {
      {"text", [](CountingString& s) { s << "xy"; }, "xy", 1},
      {"int", [](CountingString& s) { s << -7; }, "-7", 2},
      {"view", [&](CountingString& s) { s << view; }, "view", 1},
      {"char", [](CountingString& s) { s << 'c'; }, "c", 1},
      {"zero char", [](CountingString& s) { s << '\0'; }, std::string(1, '\0'), 1},
      {"write char", [](CountingString& s) { s.write('w'); }, "w", 1},
      {"write view", [&](CountingString& s) { s.write(view); }, "view", 1},
      {"line end manipulator", [](CountingString& s) { s << std::endl; }, "\n", 1},
      {"flush manipulator", [](CountingString& s) { s << std::flush; }, "", 1},
      {"chain", [](CountingString& s) { s << "a" << 1 << 'b'; }, "a1b", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingString s("start");
    s.incrementCursor(3);
    c.append(s);
    EXPECT_EQ(text(s), "start" + c.added);
    EXPECT_EQ(s.offset(), 3);
    EXPECT_EQ(s.changes, c.changes);
  }
}

// Appending refuses what has no one-byte text rather than taking it as a number.
template <typename T>
concept Appendable = requires(MString& m, T value) {
  m << value;
};
static_assert(Appendable<unsigned long> && Appendable<long double> && Appendable<bool>);
// Wide characters convert implicitly to integers and pointers to bool, so a numeric overload could
// accept them unnoticed; this fails the build if one does.
static_assert(!Appendable<wchar_t> && !Appendable<char8_t> && !Appendable<char16_t> &&
              !Appendable<char32_t> && !Appendable<const int*> && !Appendable<void*>);

TEST(MStringAppend, AppendsEveryArithmeticTypeAndStandardStringWithOneHookCall) {
  std::string named = "named";
  struct Case {
    const char* name;
    std::function<void(CountingString&)> append;
    std::string added;
  };
  // Only plain char is appended as a character; signed and unsigned char count as numbers. Int is
  // left to the test above, as it makes two hook calls. Double is rounded to 12 decimals, but
  // float uses the shortest text that identifies it: 0.1f is "0.1", where twelve decimals would
  // give 0.10000000149. The long cases need a 64-bit long.
  const Case cases[] = {
      {"bool true", [](CountingString& s) { s << true; }, "true"},
      {"bool false", [](CountingString& s) { s << (1 > 2); }, "false"},
      {"signed char is a number", [](CountingString& s) { s << static_cast<signed char>(-5); },
       "-5"},
      {"unsigned char is a number", [](CountingString& s) { s << static_cast<unsigned char>(200); },
       "200"},
      {"short", [](CountingString& s) { s << std::numeric_limits<short>::min(); }, "-32768"},
      {"unsigned short", [](CountingString& s) { s << std::numeric_limits<unsigned short>::max(); },
       "65535"},
      {"unsigned", [](CountingString& s) { s << 4294967295u; }, "4294967295"},
      {"long", [](CountingString& s) { s << 5000000000L; }, "5000000000"},
      {"long minimum", [](CountingString& s) { s << std::numeric_limits<long>::min(); },
       "-9223372036854775808"},
      {"unsigned long", [](CountingString& s) { s << std::numeric_limits<unsigned long>::max(); },
       "18446744073709551615"},
      {"size_t", [](CountingString& s) { s << sizeof(int); }, "4"},
      {"long long", [](CountingString& s) { s << -5000000000LL; }, "-5000000000"},
      {"unsigned long long", [](CountingString& s) { s << 5000000000ULL; }, "5000000000"},
      {"double as MString(double)", [](CountingString& s) { s << 2.5; }, "2.5"},
      {"double rounded to 12 decimals", [](CountingString& s) { s << 0.1 + 0.2; }, "0.3"},
      {"double infinity", [](CountingString& s) { s << -std::numeric_limits<double>::infinity(); },
       "-inf"},
      {"float shortest", [](CountingString& s) { s << 0.1f; }, "0.1"},
      {"float large", [](CountingString& s) { s << 1e10f; }, "10000000000"},
      {"float smallest", [](CountingString& s) { s << std::numeric_limits<float>::denorm_min(); },
       "0." + std::string(44, '0') + "1"},
      {"long double", [](CountingString& s) { s << 1.25L; }, "1.25"},
      {"long double integral", [](CountingString& s) { s << 100.0L; }, "100"},
      {"std::string", [&](CountingString& s) { s << named; }, "named"},
      {"temporary std::string", [](CountingString& s) { s << std::to_string(42); }, "42"},
      {"std::string_view", [](CountingString& s) { s << std::string_view("sv"); }, "sv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingString s("start");
    s.incrementCursor(3);
    c.append(s);
    EXPECT_EQ(text(s), "start" + c.added);
    EXPECT_EQ(s.offset(), 3);
    EXPECT_EQ(s.changes, 1);
  }
  MString widest;
  widest << std::numeric_limits<long double>::max();
  // Holds where long double has a 15-bit exponent, with a maximum of about 1.19e4932; where it is
  // the same as double, the length would be 309.
  EXPECT_EQ(widest.getLength(), 4933u);  // every integer digit, no decimals
}

TEST(MStringStandardTypes, OwningCopiesOfStringViewsAndTemporaryStrings) {
  std::string source = "a\0b"s;
  // Braces are needed here: with parentheses the line would declare a function taking a
  // string_view named source.
  MString ofView{std::string_view(source)};
  MString ofTemporary(std::string("temp"));
  source[0] = 'x';  // the copies own their bytes
  EXPECT_EQ(ofView.str(), "a\0b"s);
  EXPECT_EQ(ofTemporary.str(), "temp");
  // This form compiles only while the constructor from a string_view is not explicit.
  MString assigned = std::string_view("view");
  EXPECT_EQ(assigned.str(), "view");
}

TEST(MStringStandardTypes, ConstStringsConvertAndHashLikeTheirViews) {
  const MString constant("a b");
  EXPECT_EQ(constant.toCGI().str(), "a+b");
  EXPECT_EQ(constant.toHex().str(), "612062");
  EXPECT_EQ(constant.toBase64().str(), "YSBi");
  EXPECT_EQ(constant.toUpper().str(), "A B");
  EXPECT_EQ(constant.offset(), 0);
  // Equal text must hash alike in both types, so a hash of a view can stand for that of a string.
  EXPECT_EQ(std::hash<MString>()(constant), std::hash<ZString>()(ZString("a b")));
  std::unordered_set<MString> seen{MString("x"), MString("y"), MString("x")};
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.count(MString("y")), 1u);
}

TEST(MStringAppend, InputStreamAppendsEachLineWithOneLineFeed) {
  struct Case {
    std::string content, expected;
    int changes;
  };
  // Each line costs two hook calls, even an empty one. A missing last line feed is added ("a\nb"
  // becomes "a\nb\n"), an existing one is not doubled, and a carriage return stays as part of the
  // line.
  const Case cases[] = {
      {"a\nb", "a\nb\n", 4}, {"a\nb\n", "a\nb\n", 4}, {"a\r\n", "a\r\n", 2}, {"\n\n", "\n\n", 4},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    test::ScratchDir scratch("mstring");
    std::ifstream stream(scratch.write("lines.txt", c.content));
    CountingString s(">");
    s << stream;
    EXPECT_EQ(text(s), ">" + c.expected);
    EXPECT_EQ(s.changes, c.changes);
  }
  // A stream that was never opened fails on its first read, so it behaves like an empty one: no
  // text, no line feed and no hook call.
  std::ifstream unopened;
  CountingString s("x");
  s << unopened;
  EXPECT_EQ(text(s), "x");
  EXPECT_EQ(s.changes, 0);
}

TEST(MStringRead, ReadsDescriptorToItsEndWithOneHookCallPerByteAndOneMore) {
  std::string content;
  // Covers all 256 byte values, so neither a zero byte nor 0xff may be mistaken for the end of the
  // data.
  for (int i = 0; i < 5000; ++i) content += static_cast<char>(i % 256);
  FilledPipe source(content);
  CountingString s("<");
  s.read(source.fd());
  EXPECT_EQ(text(s), "<" + content);
  EXPECT_EQ(s.changes, 5001);
}

TEST(MStringRead, CountedReadNeverTakesMoreThanCountFromTheDescriptor) {
  struct Case {
    int count;
    size_t taken;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {4, 4}, {6, 6}, {100, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    FilledPipe source("abcdef");
    CountingString s;
    s.read(source.fd(), c.count);
    EXPECT_EQ(text(s), std::string("abcdef").substr(0, c.taken));
    // The additional call comes even when nothing was read, as with a count of 0.
    EXPECT_EQ(s.changes, static_cast<int>(c.taken) + 1);
    // Bytes taken from a pipe cannot be put back, so reading ahead of the count would lose them
    // for the descriptor's next reader.
    EXPECT_EQ(source.rest(), std::string("abcdef").substr(c.taken));
  }
}

TEST(MStringRead, CountedReadOfALargeFileStopsAtCount) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>('a' + i % 26);
  test::ScratchDir scratch("mstring");
  int fd = open(scratch.write("large.txt", content).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  MString s;
  s.read(fd, 9000);
  EXPECT_EQ(text(s), content.substr(0, 9000));
  // The file position shows the same for a seekable descriptor: it stands exactly at the count,
  // with nothing read ahead.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 9000);
  close(fd);
}

TEST(MStringRead, FailingDescriptorAppendsNothingAndCallsHookOnce) {
  CountingString s("x");
  // -1 is never a valid descriptor, so read(2) fails at once. The failure is not reported to the
  // caller: the text stays as it was and each call still runs the hook once, two in total.
  s.read(-1);
  s.read(-1, 10);
  EXPECT_EQ(text(s), "x");
  EXPECT_EQ(s.changes, 2);
}

// --- Editing in place ----------------------------------------------------------------------------

TEST(MStringEdit, InsertAndRemoveKeepTheCursorOffsetAndCallHookOnce) {
  struct Case {
    const char* name;
    std::function<void(CountingString&)> edit;
    std::string expected;
  };
  // With one argument, remove counts from the cursor: remove(2) with the cursor at 2 takes "cd".
  // With two, the first is a position from the start of the text. Empty insertions and removals
  // change nothing but still call the hook.
  const Case cases[] = {
      {"insert char at end", [](CountingString& s) { s.insert('x', 6); }, "abcdefx"},
      {"insert char at start", [](CountingString& s) { s.insert('x', 0); }, "xabcdef"},
      {"insert char inside", [](CountingString& s) { s.insert('x', 3); }, "abcxdef"},
      {"insert view", [](CountingString& s) { s.insert(ZString("XY"), 1); }, "aXYbcdef"},
      {"insert empty view", [](CountingString& s) { s.insert(ZString(""), 1); }, "abcdef"},
      {"remove at cursor", [](CountingString& s) { s.remove(2); }, "abef"},
      {"remove nothing at cursor", [](CountingString& s) { s.remove(0); }, "abcdef"},
      {"remove range", [](CountingString& s) { s.remove(0, 2); }, "cdef"},
      {"remove empty range", [](CountingString& s) { s.remove(4, 0); }, "abcdef"},
      {"remove to end", [](CountingString& s) { s.remove(2, 4); }, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingString s("abcdef");
    s.incrementCursor(2);
    c.edit(s);
    EXPECT_EQ(text(s), c.expected);
    EXPECT_EQ(s.offset(), 2);
    EXPECT_EQ(s.changes, 1);
  }
}

TEST(MStringEdit, InsertViewWithCursorTakesItsUnparsedPart) {
  MString s("ab");
  ZString value("123");
  value.incrementCursor(1);
  s.insert(value, 1);
  EXPECT_EQ(text(s), "a23b");
}

TEST(MStringEdit, InsertAcrossABoundaryMovesTheTail) {
  std::string original;
  for (int i = 0; i < 255; ++i) original += static_cast<char>('a' + i % 26);
  MString s(original);
  // 255 + 10 = 265 bytes need 512, so the 155 bytes behind position 100 have to move while the
  // block is resized. The removal then undoes both.
  s.insert(ZString("0123456789"), 100);
  EXPECT_EQ(text(s), original.substr(0, 100) + "0123456789" + original.substr(100));
  EXPECT_EQ(s.capacity(), 512);
  s.remove(100, 10);
  EXPECT_EQ(text(s), original);
  EXPECT_EQ(s.capacity(), 256);
}

TEST(MStringEdit, RemovingBeforeTheCursorLeavesItsOffset) {
  MString s("abcdefgh");
  s.incrementCursor(5);
  s.remove(0, 2);
  EXPECT_EQ(s.offset(), 5);
  // The cursor is a position and does not follow its character: it stood on 'f', and after two
  // bytes are removed before it, offset 5 of "cdefgh" is 'h'.
  EXPECT_EQ(s.getChar(), 'h');
}

TEST(MStringEdit, RemovingPastTheCursorHoldsItAtTheNewEnd) {
  MString s("abcdefgh");
  s.setParsed();
  // The cursor stood at 8, behind the last byte. Only 5 bytes remain, so it is pulled back to 5;
  // otherwise the unparsed length would be negative.
  s.remove(0, 3);
  EXPECT_EQ(s.offset(), 5);
  EXPECT_EQ(s.getLength(), 0u);
  EXPECT_TRUE(s.eod());
  EXPECT_EQ(s.unparsed().getLength(), 0u);
}

TEST(MStringEdit, ReplaceOverwritesAndGrowsWithOneHookCall) {
  std::string standard("LMN");
  ZString view("--VW");
  view.incrementCursor(2);
  struct Case {
    const char* name;
    std::function<void(CountingString&)> edit;
    std::string expected;
  };
  // Replacing overwrites as many bytes as the value has and appends what runs past the end: "VW"
  // at 5 replaces 'f' and adds one byte. A position equal to the length is a pure append, and an
  // empty value still calls the hook.
  const Case cases[] = {
      {"char inside", [](CountingString& s) { s.replace('X', 1); }, "aXcdef"},
      {"char at end", [](CountingString& s) { s.replace('X', 6); }, "abcdefX"},
      {"view inside", [&](CountingString& s) { s.replace(view, 2); }, "abVWef"},
      {"view running past end", [&](CountingString& s) { s.replace(view, 5); }, "abcdeVW"},
      {"string inside", [&](CountingString& s) { s.replace(standard, 0); }, "LMNdef"},
      {"string at end", [&](CountingString& s) { s.replace(standard, 6); }, "abcdefLMN"},
      {"empty string", [](CountingString& s) { s.replace(std::string(), 3); }, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingString s("abcdef");
    s.incrementCursor(2);
    c.edit(s);
    EXPECT_EQ(text(s), c.expected);
    EXPECT_EQ(s.offset(), 2);
    EXPECT_EQ(s.changes, 1);
  }
}

TEST(MStringEdit, ReplaceGrowingPastABoundaryMovesCapacity) {
  MString s(bytes(250));
  // 240 + 20 = 260 bytes, 10 over the old length and past the 256-byte boundary, so the first 240
  // must survive the resize.
  s.replace(std::string(20, 'y'), 240);
  EXPECT_EQ(text(s), bytes(240) + std::string(20, 'y'));
  EXPECT_EQ(s.capacity(), 512);
}

// A long pseudo-random mix of appends, insertions, removals, replacements, assignments and cursor
// moves, with pieces now and then large enough to move the block: after each one the text, the
// capacity, the cursor (read through its pointer, so one left on a moved block shows) and the
// hook count match a model.
TEST(MStringEdit, LongMixOfEditsMatchesAModel) {
  const std::string pool = pattern(70000);
  CountingString s;
  std::string model;
  size_t cursor = 0;
  int changes = 0;
  // The seed is fixed, so a failing step fails again at the same place in the next run.
  uint64_t state = 42;
  auto next = [&state](size_t bound) {
    // A linear congruential generator that relies on unsigned wrap-around at 2^64. Its low bits
    // repeat after short periods, so the draw uses the upper 31. The bound must not be 0, hence
    // the + 1 in the calls whose range may be empty.
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>(state >> 33) % bound;
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    size_t size = model.size();
    // About one piece in eight can be nearly as long as the pool; the others stay below 600 bytes.
    size_t count = next(8) == 0 ? next(pool.size()) : next(600);
    std::string piece = pool.substr(next(pool.size() - count + 1), count);
    // The view points into piece, which therefore has to live until the end of the step.
    ZString view(piece.data(), piece.size());
    // The + 1 makes the end of the text a possible position, and keeps the bound at 1 for an empty
    // text.
    size_t at = next(size + 1);
    char byte = pool[next(pool.size())];
    switch (next(10)) {
      case 0:
        s.write(byte);
        model += byte;
        changes += 1;
        break;
      case 1:
        s.write(view);
        model += piece;
        changes += 1;
        break;
      case 2:
        // Subtracting 300 produces negative numbers as well as positive ones.
        s << static_cast<int>(at) - 300;
        model += std::to_string(static_cast<int>(at) - 300);
        changes += 2;
        break;
      case 3:
        s.insert(byte, static_cast<int>(at));
        model.insert(at, 1, byte);
        changes += 1;
        break;
      case 4:
        s.insert(view, static_cast<int>(at));
        model.insert(at, piece);
        changes += 1;
        break;
      case 5: {
        // The range may reach the end but not pass it, and may be empty.
        size_t removed = next(size - at + 1);
        s.remove(static_cast<int>(at), static_cast<int>(removed));
        model.erase(at, removed);
        changes += 1;
        break;
      }
      case 6: {
        size_t removed = next(size - cursor + 1);
        s.remove(static_cast<int>(removed));
        model.erase(cursor, removed);
        changes += 1;
        break;
      }
      case 7:
        s.replace(piece, static_cast<int>(at));
        if (at + count > size) model.resize(at + count);
        model.replace(at, count, piece);
        changes += 1;
        break;
      case 8: {
        // Moves run from -size to +size, so many aim beyond either end. incrementCursor() holds
        // the cursor within the text, and the model clamps in signed arithmetic, since a negative
        // sum would wrap in size_t.
        int move = static_cast<int>(next(2 * size + 1)) - static_cast<int>(size);
        s.incrementCursor(move);
        cursor = static_cast<size_t>(
            std::clamp<long>(static_cast<long>(cursor) + move, 0, static_cast<long>(size)));
        break;
      }
      default:
        s = view;
        model = piece;
        cursor = 0;
        changes += 1;
        break;
    }
    // An edit that shortens the text below the cursor pulls the cursor to the new end; this covers
    // the removals without a special case in each.
    cursor = std::min(cursor, model.size());
    ASSERT_EQ(whole(s), model);
    ASSERT_EQ(s.capacity(), capacityOf(model.size()));
    ASSERT_EQ(s.offset(), static_cast<int>(cursor));
    // At the end of the text getChar() gives a zero byte instead of reading on.
    ASSERT_EQ(s.getChar(), cursor < model.size() ? model[cursor] : '\0');
    ASSERT_EQ(s.changes, changes);
  }
}

// The reverse does not hold: the hook can run without any byte changing, as with std::flush or an
// empty insertion.
TEST(MStringHooks, CursorMovesAndWindowsCallNoHook) {
  CountingString s("a b c");
  s.incrementCursor(1);
  s.skipWhitespace();
  s.getTokenExclude(" ");
  s.split(" ");
  s.reset();
  s.find(ZString("c"));
  EXPECT_EQ(s.changes, 0);
}

TEST(MStringHooks, ConstructionCallsNoHook) {
  CountingString a("text");
  CountingString b(std::string("text"));
  CountingString c(2.5);
  EXPECT_EQ(a.changes + b.changes + c.changes, 0);
}

// A window that claims more bytes than exist: every check below must throw before reading any.
ZString claimed(const char* bytes, size_t length) { return ZString(bytes, length); }

class SizedString : public CountingString {
 public:
  using CountingString::CountingString;
  using MString::checkedLength;
  // Reaches setSize() directly, so sizes that no edit would ask for, such as a negative one, can
  // be tried.
  void resize(int size) { setSize(size); }
};

TEST(MStringLimits, GrowingPastTheLargestLengthThrowsBeforeAnythingIsWritten) {
  // The largest length whose capacity still fits an int: 2147483391 / 256 is 8388606, and one more
  // block gives 8388607 * 256 = 2147483392. One byte more would need 2^31, past the int maximum.
  const size_t largest = 2147483391;
  const char bytes[] = "abc";
  struct Case {
    const char* name;
    // Starting from 3 bytes, append and insert pass the limit by exactly one, as does the
    // replacement at position 1. The length 2^32 + 3 becomes a harmless 3 when cut to 32 bits, so
    // the check has to come before the conversion to int.
    std::function<void(SizedString&)> grow;
  } cases[] = {
      {"append", [&](SizedString& s) { s << claimed(bytes, largest - 2); }},
      {"write", [&](SizedString& s) { s.write(claimed(bytes, largest)); }},
      {"insert", [&](SizedString& s) { s.insert(claimed(bytes, largest - 2), 1); }},
      {"assign", [&](SizedString& s) { s = claimed(bytes, largest + 1); }},
      {"assign 2^32 + 3", [&](SizedString& s) { s = claimed(bytes, (size_t{1} << 32) + 3); }},
      {"replace",
       [&](SizedString& s) {
         ZString value = claimed(bytes, largest);
         s.replace(value, 1);
       }},
      {"negative size", [&](SizedString& s) { s.resize(-5); }},
      {"size past the largest", [&](SizedString& s) { s.resize(2147483392); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SizedString s("abc");
    s.incrementCursor(1);
    // A refused edit must leave no trace: text, cursor, capacity and hook count are all as before
    // the call.
    EXPECT_THROW_TEXT(c.grow(s), "Text too long.");
    EXPECT_EQ(s.str(), "abc");
    EXPECT_EQ(s.offset(), 1);
    EXPECT_EQ(s.capacity(), 256);
    EXPECT_EQ(s.changes, 0);
  }
  EXPECT_THROW_TEXT(MString made(bytes, largest + 1), "Text too long.");
  // The limit itself is allowed and comes back unchanged as an int; the next length throws.
  EXPECT_EQ(SizedString::checkedLength(largest), 2147483391);
  EXPECT_THROW_TEXT(SizedString::checkedLength(largest + 1), "Text too long.");
}

}  // namespace
}  // namespace ostrel
