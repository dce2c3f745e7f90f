// Tests of the string view: construction, accessors, cursor stack, comparisons, scanning, tokens,
// splitting, trimming and value conversion.
#include "ZString.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "support/Exceptions.h"

using ostrel::ZString;
using namespace std::string_literals;

namespace {

// A view over the bytes of `text`, zero bytes included.
ZString view(const std::string& text) { return ZString(text.data(), text.size()); }

// The view's unparsed part as a standard string.
std::string rest(const ZString& z) { return std::string(z.getCursor(), z.getLength()); }

// Offset of the cursor from the start of the window.
long offset(const ZString& z) { return z.getCursor() - z.getData(); }

// Goes through rest(), so a piece counts from its own cursor. Fresh pieces stand at their start,
// which makes that the whole piece.
std::vector<std::string> pieces(const std::vector<ZString>& list) {
  std::vector<std::string> out;
  for (const ZString& piece : list) out.push_back(rest(piece));
  return out;
}

// --- Construction, copying, assignment --------------------------------------------------------

TEST(ZStringConstruction, DefaultAndNullTextGiveEmptyViews) {
  ZString byDefault;
  ZString fromNull(static_cast<const char*>(nullptr));
  for (ZString* z : {&byDefault, &fromNull}) {
    // The views hold a null pointer, yet c_str() below must give a real empty text: EXPECT_STREQ
    // treats a null pointer and "" as different.
    EXPECT_EQ(z->getData(), nullptr);
    EXPECT_EQ(z->getLength(), 0u);
    EXPECT_TRUE(z->eod());
    EXPECT_EQ(z->str(), "");
    EXPECT_STREQ(z->c_str(), "");
    std::ostringstream out;
    out << *z;
    EXPECT_EQ(out.str(), "");
  }
}

TEST(ZStringConstruction, ViewsCoverExactlyTheGivenBytes) {
  char mutableBytes[] = {'a', '\0', 'b', 'c'};
  const unsigned char unsignedBytes[] = {0xE9, 'x'};
  std::string standard = "std";

  // The count sets the end, not the zero byte at index 1: three of the four bytes belong to the
  // view and 'c' stays outside.
  ZString counted(mutableBytes, 3);
  EXPECT_EQ(counted.str(), "a\0b"s);
  EXPECT_EQ(counted.getData(), mutableBytes);

  ZString fromUnsigned(unsignedBytes, 2);
  EXPECT_EQ(fromUnsigned.str(), "\xE9x"s);

  ZString fromText("hello");
  EXPECT_EQ(fromText.getLength(), 5u);

  ZString fromString(standard);
  EXPECT_EQ(fromString.getData(), standard.data());
  EXPECT_EQ(fromString.getLength(), 3u);
}

// Copy construction and assignment differ: the copy made here drops the pieces and the saved
// positions, while the assignment in the next test carries both. Code that swaps one form for the
// other changes what getList() and pop() give afterwards.
TEST(ZStringConstruction, CopyKeepsWindowAndCursorButNotPiecesOrSavedPositions) {
  std::string text = "a;b;c";
  ZString original(text);
  original.split(";");
  // split() puts the cursor back at the start, so this step leads to 2. That position is saved,
  // and the next step moves on to 3, which is where the copy must stand.
  original.incrementCursor(2);
  original.push();
  original.incrementCursor(1);

  ZString copy(original);
  EXPECT_EQ(copy.getData(), original.getData());
  EXPECT_EQ(copy.getCursor(), original.getCursor());
  EXPECT_EQ(copy.str(), "a;b;c");
  EXPECT_TRUE(copy.getList().empty());
  copy.pop();  // nothing saved in the copy: the cursor stays
  EXPECT_EQ(offset(copy), 3);
}

// Takes the same steps as the copy test, so the two can be compared line by line: 2 is saved, the
// cursor goes on to 3, and here pop() on the assigned view does return to 2.
TEST(ZStringConstruction, AssignmentCopiesPiecesAndSavedPositions) {
  std::string text = "a;b;c";
  ZString original(text);
  original.split(";");
  original.incrementCursor(2);
  original.push();
  original.incrementCursor(1);

  ZString assigned;
  assigned = original;
  EXPECT_EQ(assigned.getCursor(), original.getCursor());
  EXPECT_EQ(pieces(assigned.getList()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rest(assigned[1]), "b");
  assigned.pop();
  EXPECT_EQ(offset(assigned), 2);
}

TEST(ZStringConstruction, CStrCopiesAreNeverSharedByCopyOrAssignment) {
  ZString source("abc");
  // The block has to exist before the assignment and the copy, otherwise there would be nothing to
  // share. All three views stay alive while the addresses are compared, so no block is freed and
  // handed out again in between.
  char* sourceCopy = source.c_str();
  ZString assigned;
  assigned = source;
  ZString constructed(source);
  EXPECT_NE(assigned.c_str(), sourceCopy);
  EXPECT_NE(constructed.c_str(), sourceCopy);
  EXPECT_NE(constructed.c_str(), assigned.c_str());
  EXPECT_STREQ(source.c_str(), "abc");
  // Each view frees its own block once when it goes (the sanitizer build checks this).
}

// The text has five bytes, so its copy has six with the terminator. Copying stops at the zero byte
// at index 2 and the rest is filled with zeros, so "cd" does not appear in the result.
TEST(ZStringConstruction, CStrCopiesWholeWindowAndZeroFillsAfterEmbeddedZero) {
  std::string text = "ab\0cd"s;
  ZString z(text);
  z.incrementCursor(3);  // the copy ignores the cursor
  char* first = z.c_str();
  EXPECT_EQ(std::string(first, 6), "ab\0\0\0\0"s);
  // A second call must give the same six bytes as the first, whether or not it returns the same
  // block.
  char* second = z.c_str();
  EXPECT_EQ(std::string(second, 6), "ab\0\0\0\0"s);

  ZString plain("xyz");
  EXPECT_STREQ(plain.c_str(), "xyz");
  EXPECT_STREQ(plain.c_str(), "xyz");
}

// --- Accessors
// ------------------------------------------------------------------------------------

TEST(ZStringAccessors, MovedCursorSplitsParsedAndUnparsedButNotWholeWindowOutput) {
  ZString z("abc");
  z.incrementCursor(1);
  EXPECT_EQ(z.getLength(), 2u);
  EXPECT_EQ(rest(z.parsed()), "a");
  EXPECT_EQ(rest(z.unparsed()), "bc");
  EXPECT_EQ(z.str(), "abc");
  // str(n) counts from the start of the window, so it gives "ab" although the cursor stands on
  // 'b'. charAt() below counts from the cursor, so its index 0 is that 'b'.
  EXPECT_EQ(z.str(2), "ab");
  EXPECT_EQ(z.charAt(0), 'b');
  EXPECT_EQ(z.charAt(1), 'c');
  std::ostringstream out;
  out << z;
  EXPECT_EQ(out.str(), "abc");
  z.reset();
  EXPECT_EQ(z.getCursor(), z.getData());
}

TEST(ZStringAccessors, CharAtOutsideUnparsedPartIsZeroWithoutReadingOutside) {
  // A heap block of exactly three bytes, so the sanitizer build sees any read past it.
  std::unique_ptr<char[]> bytes(new char[3]{'x', 'y', 'z'});
  ZString z(bytes.get(), 3);
  // The unparsed part is now "yz", so index 1 is the last valid one and 2 is the first past the
  // end. Index -1 would land on 'x', which is inside the window but before the cursor, and still
  // has to give zero.
  z.incrementCursor(1);
  EXPECT_EQ(z.charAt(1), 'z');
  EXPECT_EQ(z.charAt(2), '\0');
  EXPECT_EQ(z.charAt(1000), '\0');
  EXPECT_EQ(z.charAt(-1), '\0');
  ZString empty;
  EXPECT_EQ(empty.charAt(0), '\0');
}

TEST(ZStringAccessors, SetCursorAcceptsWholeWindowAndRejectsOutsideWithExactMessage) {
  char bytes[] = "[abc]";
  // The window is "abc", from bytes + 1 up to bytes + 4. The end position is a valid cursor
  // although the byte there is the ']' outside the window; bytes + 5 and bytes + 0 are the nearest
  // positions that must be refused.
  ZString z(bytes + 1, 3);
  z.setCursor(bytes + 4);  // the end position
  EXPECT_TRUE(z.eod());
  z.setCursor(bytes + 2);

  for (char* outside : {bytes + 5, bytes + 0}) {
    errno = EDOM;  // left over from elsewhere: not this failure's cause
    if (auto e = EXPECT_THROW_TEXT(z.setCursor(outside), "Cursor out of range on setCursor.")) {
      EXPECT_EQ(e->errorNumber, 0);
      EXPECT_NE(e->file.find("ZString.cpp"), std::string::npos) << e->file;
      EXPECT_GT(e->line, 0);
    }
    // A refused position leaves the cursor where the last accepted call put it.
    EXPECT_EQ(z.getCursor(), bytes + 2);
  }
}

TEST(ZStringAccessors, SetParsedReturnsWholeLengthWhereverCursorStood) {
  ZString z("12345");
  z.incrementCursor(3);
  // The result is the length of the whole window, 5, and not the two bytes that were still ahead
  // of the cursor. Calling it again at the end gives 5 as well.
  EXPECT_EQ(z.setParsed(), 5);
  EXPECT_TRUE(z.eod());
  EXPECT_EQ(z.setParsed(), 5);
}

// The new window starts at the argument's cursor, position 7 after "prefix:", and shares the
// argument's bytes. The pieces of the earlier split stay in the list and still point into the old
// text, so after this call the list says nothing about the new window.
TEST(ZStringAccessors, SetZStringTakesArgumentsUnparsedPartAndKeepsPieces) {
  std::string text = "x,y";
  ZString z(text);
  z.split(",");
  ZString other("prefix:value");
  other.incrementCursor(7);
  z.setZString(other);
  EXPECT_EQ(z.str(), "value");
  EXPECT_EQ(z.getCursor(), z.getData());
  EXPECT_EQ(z.getData(), other.getCursor());
  EXPECT_EQ(pieces(z.getList()), (std::vector<std::string>{"x", "y"}));
}

// --- Cursor stack
// ---------------------------------------------------------------------------------

TEST(ZStringCursorStack, PushesNestAndPopRestoresInReverseOrder) {
  // Position 0 is saved, find() moves to 2, and 2 is saved on top of it. From the end, the first
  // pop() goes back to 2 and the second to 0.
  ZString z("abcdef");
  z.push();
  z.find("c");
  z.push();
  z.goeod();
  z.pop();
  EXPECT_EQ(z.getChar(), 'c');
  z.pop();
  EXPECT_EQ(z.getChar(), 'a');
}

TEST(ZStringCursorStack, PopWithNothingSavedLeavesCursor) {
  ZString z("abc");
  z.incrementCursor(2);
  z.pop();
  EXPECT_EQ(offset(z), 2);
  // Saves and restores 2, which uses the position up. After the step back to 1, another pop() must
  // leave 1 alone; if the entry had stayed on the stack, the cursor would jump back to 2.
  z.push();
  z.pop();
  z.incrementCursor(-1);
  z.pop();  // the one saved position is already used
  EXPECT_EQ(offset(z), 1);
}

// --- Comparisons
// ----------------------------------------------------------------------------------

TEST(ZStringComparison, OrderingComparesUnparsedPartsAsSignedBytes) {
  struct Case {
    std::string left;
    std::string right;
    int expected;  // compare(left, right)
  };
  // Bytes count as signed: 0xE9 is -23 and sorts before 'a' (97), and 0x7F (127) sorts after 0x80
  // (-128). A text that is a prefix of the other is the smaller one. Unlike operator==, ordering
  // does not stop at a zero byte, so "a\0b" comes before "a\0c".
  const Case cases[] = {
      {"ab", "abc", -1},      {"abc", "ab", 1},    {"ab", "ab", 0},  {"", "", 0},
      {"", "a", -1},          {"\xE9", "a", -1},   {"a", "\xE9", 1}, {"b", "abc", 1},
      {"a\0b"s, "a\0c"s, -1}, {"\x7F", "\x80", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.left + "' vs '" + c.right + "'");
    ZString left = view(c.left);
    ZString right = view(c.right);
    EXPECT_EQ(left.compare(right), c.expected);
    // The four operators must agree with the one result of compare(), so each expectation is
    // derived from the same number.
    EXPECT_EQ(left < right, c.expected < 0);
    EXPECT_EQ(left > right, c.expected > 0);
    EXPECT_EQ(left <= right, c.expected <= 0);
    EXPECT_EQ(left >= right, c.expected >= 0);
  }
}

TEST(ZStringComparison, OrderingIgnoresParsedParts) {
  ZString zzz("zzz");
  // Only the last 'z' is left to compare, so the view equals "z" and sorts before "za".
  zzz.incrementCursor(2);
  EXPECT_EQ(zzz.compare("z"), 0);
  EXPECT_TRUE(zzz < ZString("za"));
  EXPECT_FALSE(zzz < ZString("z"));
  EXPECT_TRUE(ZString("y") < zzz);
}

// Two views are equal once they agree up to a zero byte that both hold, so the 'x' and 'y' behind
// it do not count. Comparing with a std::string looks at every byte, which is why equals(ay) is
// false although equals(right), over the same bytes, is true.
TEST(ZStringComparison, EqualityUsesWholeWindowAndStopsAtSharedZeroByte) {
  std::string ax = "a\0x"s;
  std::string ay = "a\0y"s;
  ZString left(ax);
  ZString right(ay);
  EXPECT_TRUE(left == right);
  EXPECT_FALSE(left != right);
  EXPECT_TRUE(left.equals(right));
  EXPECT_FALSE(left.equals(ay));
  EXPECT_TRUE(left.equals(ax));

  ZString moved("abc");
  moved.incrementCursor(2);  // equality ignores this view's own cursor
  EXPECT_TRUE(moved == ZString("abc"));
  EXPECT_TRUE(moved.equals("abc"));
  EXPECT_FALSE(moved.equals("c"));
}

TEST(ZStringComparison, EqualityWithTextsNeedsSameLength) {
  // The view has four bytes, the zero included. Its first three match "abc" and its fourth matches
  // the terminator, but the lengths 4 and 3 differ, and that alone makes them unequal.
  std::string withZero = "abc\0"s;
  ZString four(withZero);
  EXPECT_FALSE(four.equals("abc"));
  EXPECT_TRUE(four != "abc");
  char mutableText[] = "abc";
  EXPECT_TRUE(ZString("abc").equals(mutableText));
  EXPECT_FALSE(ZString("abc") != "abc");
  EXPECT_TRUE(ZString("abc") != "abd");
  EXPECT_TRUE(ZString("ab") != "abc");
  EXPECT_TRUE(ZString("abc") != "ab");
  EXPECT_TRUE(ZString().equals(""));
}

// A null text counts as an empty one, so only a view with bytes in it differs from null.
TEST(ZStringComparison, NotEqualToNullTextOnlyWhenNonEmpty) {
  EXPECT_FALSE(ZString() != static_cast<const char*>(nullptr));
  EXPECT_FALSE(ZString("") != static_cast<const char*>(nullptr));
  EXPECT_TRUE(ZString("a") != static_cast<const char*>(nullptr));
}

// The two sides of == are read differently: the left gives its whole window, the right only what
// follows its cursor. So "bc" == abc holds here, while abc == "bc" would compare "abc" with "bc"
// and fail. Swapping the operands is safe only while the cursors stand at the start.
TEST(ZStringComparison, ArgumentViewCountsFromItsCursor) {
  ZString bc("bc");
  ZString abc("abc");
  abc.incrementCursor(1);
  EXPECT_TRUE(bc == abc);
  EXPECT_FALSE(bc != abc);
  EXPECT_TRUE(bc.equals(abc));

  ZString full("abc");
  EXPECT_FALSE(full == abc);  // "abc" against the argument's "bc"
  EXPECT_TRUE(full != abc);
  EXPECT_FALSE(full.equals(abc));
}

// --- Stream operators ---------------------------------------------------------------------------

TEST(ZStringStream, WritesWholeWindowIncludingZeroBytes) {
  std::string text = "a\0b"s;
  ZString z(text);
  // The cursor is moved to show that output ignores it: both ways of writing the view must give
  // all three bytes.
  z.incrementCursor(2);
  std::ostringstream out;
  ostrel::operator+(out, z);
  ostrel::operator+(out, "|");
  out << "s|"s;
  out << z;
  // The parts in order are the view written with operator+, "|" written with operator+, "s|"
  // written by the standard operator, and the view again written with <<.
  EXPECT_EQ(out.str(), "a\0b|s|a\0b"s);
}

// The library adds no stream output of its own for standard strings: with the namespace open,
// width, fill and adjustment apply exactly as the standard operator applies them.
TEST(ZStringStream, StandardStringsKeepTheStandardFormatting) {
  using namespace ostrel;
  struct Case {
    // Each case applies its manipulators to a fresh stream, so fill and adjustment cannot leak
    // from one case into the next.
    std::function<void(std::ostream&)> format;
    std::string expected;
  };
  // A width below the text's length cuts nothing. The zero byte counts as a character, so "a\0b"
  // at width 4 gets exactly one blank in front.
  const Case cases[] = {
      {[](std::ostream& o) { o << std::setw(6) << std::string("ab"); }, "    ab"},
      {[](std::ostream& o) { o << std::left << std::setw(6) << std::string("ab"); }, "ab    "},
      {[](std::ostream& o) { o << std::setfill('*') << std::setw(5) << std::string("ab"); },
       "***ab"},
      {[](std::ostream& o) { o << std::setw(1) << std::string("abc"); }, "abc"},
      {[](std::ostream& o) { o << std::setw(4) << std::string("a\0b", 3); }, " a\0b"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::ostringstream out;
    c.format(out);
    EXPECT_EQ(out.str(), c.expected);
    EXPECT_EQ(out.width(), 0);  // the width applies to one insertion only
  }
}

// --- Queries and cursor moves
// ---------------------------------------------------------------------

TEST(ZStringScanning, EmptyViewAnswersWithoutMoving) {
  ZString empty;
  EXPECT_TRUE(empty.eod());
  EXPECT_EQ(empty.getChar(), '\0');
  EXPECT_EQ(empty.nextChar(), '\0');
  EXPECT_FALSE(empty.startsWith("a"));
  EXPECT_TRUE(empty.startsWith(""));
  EXPECT_FALSE(empty.startsWithNumber());
  EXPECT_EQ(empty.skipWhitespace(), 0);
  EXPECT_EQ(empty.goeol().getLength(), 0u);
  EXPECT_EQ(empty.goeod(), 0);
  EXPECT_TRUE(empty.lineIsWhitespace());
  EXPECT_FALSE(empty.ifNextInclude("ab"));
  // An empty text is found at once, at offset 0, even in an empty view, while a text with bytes in
  // it gives -1. Callers can therefore test for a result below zero.
  EXPECT_EQ(empty.find(""), 0);
  EXPECT_EQ(empty.find("a"), -1);
  EXPECT_EQ(empty.getLineNumberAtCursor(), 1);
  // There is no byte to step back over, and the cursor must remain null rather than move off it.
  empty.moveBackToLineStart();
  EXPECT_EQ(empty.getCursor(), nullptr);
}

TEST(ZStringScanning, QueriesAtCursor) {
  ZString z("-12");
  EXPECT_TRUE(z.startsWithNumber());
  EXPECT_TRUE(z.startsWith("-1"));
  EXPECT_FALSE(z.startsWith("-123"));
  // Only looks at the next byte and does not consume it: nextChar() below still returns the '-'.
  EXPECT_TRUE(z.ifNextInclude("+-"));
  EXPECT_EQ(z.nextChar(), '-');
  EXPECT_EQ(z.getChar(), '1');
  EXPECT_TRUE(z.startsWithNumber());
  // A leading '+' or '.' does not count as the start of a number here, although asInteger() reads
  // "+7" and asDouble() reads ".5". Code that asks startsWithNumber() first will pass over such
  // values.
  for (const char* notNumber : {"+1", ".5", "a"}) {
    SCOPED_TRACE(notNumber);
    EXPECT_FALSE(ZString(notNumber).startsWithNumber());
  }
  // The result is the distance moved, from 1 to 3. At the end nextChar() returns zero and leaves
  // the cursor at 3, so reading on cannot run past the window.
  EXPECT_EQ(z.goeod(), 2);
  EXPECT_EQ(z.nextChar(), '\0');
  EXPECT_EQ(offset(z), 3);
}

// The result is the distance really moved, not the one asked for: 10 forward in four bytes gives
// 4, and 10 back from position 2 gives -2. A caller can compare the two to notice the edge.
TEST(ZStringScanning, IncrementCursorClampsToWindowBothWays) {
  ZString z("abcd");
  EXPECT_EQ(z.incrementCursor(10), 4);
  EXPECT_TRUE(z.eod());
  EXPECT_EQ(z.incrementCursor(-2), -2);
  EXPECT_EQ(z.getChar(), 'c');
  EXPECT_EQ(z.incrementCursor(-10), -2);
  EXPECT_EQ(z.getCursor(), z.getData());
  EXPECT_EQ(z.incrementCursor(1), 1);
}

TEST(ZStringScanning, ReadBlockClampsToRemainingLength) {
  ZString z("abcdef");
  EXPECT_EQ(rest(z.readBlock(2)), "ab");
  // Asks for 100 bytes with four left and gets those four. The block is a view of its own, with
  // its cursor at its start.
  ZString tail = z.readBlock(100);
  EXPECT_EQ(rest(tail), "cdef");
  EXPECT_EQ(tail.getCursor(), tail.getData());
  EXPECT_TRUE(z.eod());
  EXPECT_EQ(z.readBlock(1).getLength(), 0u);
}

TEST(ZStringScanning, SkipWhitespaceStopsAtCarriageReturn) {
  ZString z(" \n\t\rx");
  // The blank, the line feed and the tab are skipped, the carriage return is not. At a CR LF line
  // end the skip therefore stops before the line feed.
  EXPECT_EQ(z.skipWhitespace(), 3);
  EXPECT_EQ(z.getChar(), '\r');
}

TEST(ZStringScanning, LineIsWhitespaceUpToLineFeed) {
  struct Case {
    const char* text;
    bool expected;
  };
  // Only the current line is looked at, so the 'x' after the line feed does not matter. A carriage
  // return is not whitespace, which makes "  \r\n" false. An empty rest has nothing that could
  // fail the test and is true.
  const Case cases[] = {
      {"  \t\nx", true}, {"  \r\n", false}, {"", true}, {"\n", true}, {" a", false}, {"  ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z(c.text);
    EXPECT_EQ(z.lineIsWhitespace(), c.expected);
    EXPECT_EQ(offset(z), 0);
  }
}

TEST(ZStringScanning, LineNumberAndMoveBackToLineStart) {
  struct Case {
    const char* text;
    int cursor;
    int line;
    int lineStart;  // cursor after moveBackToLineStart
  };
  const Case cases[] = {
      {"a\nb", 2, 2, 2},       {"a\nb", 1, 2, 2},     {"a\nb", 0, 1, 0},
      {"a\nb", 3, 2, 2},       {"\nx", 0, 1, 0},      {"\nx", 1, 1, 0},
      {"ab\ncd\nef", 7, 3, 6}, {"ab\ncd\n", 6, 3, 6}, {"abc", 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.cursor));
    ZString z(c.text);
    z.incrementCursor(c.cursor);
    EXPECT_EQ(z.getLineNumberAtCursor(), c.line);
    EXPECT_EQ(offset(z), c.cursor);
    z.moveBackToLineStart();
    EXPECT_EQ(offset(z), c.lineStart);
  }
}

// --- Look-ahead matches
// ---------------------------------------------------------------------------

TEST(ZStringMatching, IfNextStepsOverOnlyWhenMatched) {
  struct Case {
    std::string text;
    std::string value;
    bool ignoreCase;
    bool matched;
    int cursor;
  };
  // Matching stops at a zero byte both sides hold, but the cursor still moves by the value's full
  // length, 3 for "a\0y". '[' and '{' differ only in the bit that separates upper from lower case,
  // so ignoring case must fold letters alone. An empty value matches without moving.
  const Case cases[] = {
      {"abc", "ab", false, true, 2},      {"abc", "abcd", false, false, 0},
      {"abc", "AB", false, false, 0},     {"abc", "AB", true, true, 2},
      {"aBc", "AbC", true, true, 3},      {"abc", "", false, true, 0},
      {"a\0x"s, "a\0y"s, false, true, 3}, {"a\0x"s, "A\0y"s, true, true, 3},
      {"[x", "{", true, false, 0},        {"ab", "abc", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.value);
    ZString z = view(c.text);
    ZString value = view(c.value);
    EXPECT_EQ(c.ignoreCase ? z.ifNextIgnoreCase(value) : z.ifNext(value), c.matched);
    EXPECT_EQ(offset(z), c.cursor);
  }
}

TEST(ZStringMatching, IfNextTakesArgumentsUnparsedPart) {
  ZString z("bcd");
  ZString value("abc");
  // The value shrinks to "bc", so the match steps over two bytes and not three.
  value.incrementCursor(1);
  EXPECT_TRUE(z.ifNext(value));
  EXPECT_EQ(z.getChar(), 'd');
}

TEST(ZStringMatching, IfEqualsCountMovesBothCursors) {
  ZString a("abcx");
  ZString b("abcy");
  // Both cursors stop on the first byte that differs, so each side can go on from there. When one
  // view runs out first, as "ab" does below, its end stops the count.
  EXPECT_EQ(a.ifEqualsCount(b), 3);
  EXPECT_EQ(a.getChar(), 'x');
  EXPECT_EQ(b.getChar(), 'y');

  ZString shorter("ab");
  ZString longer("abc");
  EXPECT_EQ(shorter.ifEqualsCount(longer), 2);
  EXPECT_TRUE(shorter.eod());
  EXPECT_EQ(longer.getChar(), 'c');
}

TEST(ZStringMatching, FindLeavesCursorOnOccurrence) {
  struct Case {
    std::string text;
    int start;
    std::string needle;
    int result;
    int cursor;
  };
  // A failed search leaves the cursor where it stood, and nothing before the cursor is looked at:
  // "hello" is not found from position 5. In "aaab" the attempts at 0 and 1 fail on their second
  // byte, and the search must resume one byte later each time to find "ab" at 2.
  const Case cases[] = {
      {"hello world", 0, "world", 6, 6},
      {"hello world", 0, "xyz", -1, 0},
      {"hello world", 2, "o", 2, 4},  // offset from where the cursor stood
      {"hello world", 5, "hello", -1, 5},
      {"abc", 1, "", 0, 1},
      {"aaab", 0, "ab", 2, 2},
      {"abc", 0, "abcd", -1, 0},
      {"abc", 0, "c", 2, 2},
      {"ab\0cd"s, 0, "\0x"s, 2, 2},  // the comparison stops where both hold a zero byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.needle);
    ZString z = view(c.text);
    z.incrementCursor(c.start);
    EXPECT_EQ(z.find(view(c.needle)), c.result);
    EXPECT_EQ(offset(z), c.cursor);
  }
}

// --- Tokens and windows
// ---------------------------------------------------------------------------

TEST(ZStringTokens, GetTokenExcludeHonoursBackslashEscapes) {
  struct Case {
    const char* text;
    const char* exclude;
    const char* token;
    int cursor;
  };
  // A backslash shields the byte behind it and stays in the token: in a\.b.c the first dot is
  // passed over and the token ends at the second, at index 4. Two backslashes do not cancel out,
  // so the dot in a\\.b is still passed over and all five bytes are taken. A backslash as the last
  // byte simply belongs to the token.
  const Case cases[] = {
      {"key=value", "=", "key", 3},   {"a\\.b.c", ".[", "a\\.b", 4},
      {"a\\..b", ".[", "a\\.", 3},    {"ab\\", ".", "ab\\", 3},
      {"a\\\\.b", ".", "a\\\\.b", 5}, {"=x", "=", "", 0},
      {"abc", "", "abc", 3},          {"", "=", "", 0},
      {"a[0]", ".[", "a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z(c.text);
    ZString token = z.getTokenExclude(c.exclude);
    EXPECT_EQ(rest(token), c.token);
    EXPECT_EQ(token.getCursor(), token.getData());
    EXPECT_EQ(offset(z), c.cursor);

    // The overload that takes a std::string must cut the same token and leave the cursor in the
    // same place as the one for plain texts.
    ZString again(c.text);
    EXPECT_EQ(rest(again.getTokenExclude(std::string(c.exclude))), c.token);
    EXPECT_EQ(offset(again), c.cursor);
  }
}

TEST(ZStringTokens, GetTokenIncludeTakesLongestRunOfSet) {
  struct Case {
    const char* text;
    const char* include;
    const char* token;
  };
  // The order of the characters in the set does not matter: "cba" takes "abcab" and stops at 'd'.
  // When the first byte is not in the set, the token is empty and the cursor stays.
  const Case cases[] = {
      {"   x", " ", "   "}, {"x  ", " ", ""},    {"abcabd", "cba", "abcab"},
      {"", "a", ""},        {"aaa", "a", "aaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z(c.text);
    EXPECT_EQ(rest(z.getTokenInclude(c.include)), c.token);
    EXPECT_EQ(offset(z), static_cast<long>(strlen(c.token)));
  }
}

TEST(ZStringTokens, GetContainerNestsOnlyTheOpeningKind) {
  struct Case {
    const char* text;
    const char* container;  // empty when none
    int cursor;
  };
  // Only the bracket kind that opened the container is counted. In "(a(b)c)d" the depth goes 1, 2,
  // 1, 0 and the container ends at index 6, with the cursor at 7. In "[a{]}" the '{' is ordinary
  // text, so the first ']' closes. A quote opens and closes with the same byte, so the next quote
  // ends it.
  const Case cases[] = {
      {"(a(b)c)d", "(a(b)c)", 7},
      {"[a{]}", "[a{]", 4},
      {"\"ab\\\"c\"", "\"ab\\\"", 5},  // a backslash does not protect the quote
      {"{\"a\":[1,{}]}x", "{\"a\":[1,{}]}", 12},
      {"\"(\"", "\"(\"", 3},
      {"(ab", "", 3},  // never closed: cursor at the end
      {"((a)", "", 4},
      {"x(", "", 0},  // opens nothing: cursor stays
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z(c.text);
    ZString container = z.getContainer();
    EXPECT_EQ(rest(container), c.container);
    // Both failures give a view without data, and the cursor tells them apart: it is at the end
    // when the container was never closed and unmoved when no container starts there.
    if (*c.container == '\0') {
      EXPECT_EQ(container.getData(), nullptr);
    }
    EXPECT_EQ(offset(z), c.cursor);
  }
}

TEST(ZStringTokens, GoeolEndsLinesAtLfOrCrLf) {
  struct Case {
    std::string text;
    std::string line;
    int cursor;
  };
  // The cursor goes past the line feed, or to the end when there is none. The line stops before
  // the last carriage return, or run of them, ahead of that point, even when other bytes follow:
  // "a\rb\rc\nz" gives "a\rb" with the cursor at 6, and the 'c' is in neither. A lone carriage
  // return does not end a line for the cursor.
  const Case cases[] = {
      {"one\r\ntwo", "one", 5},  {"one\ntwo", "one", 4}, {"one", "one", 3},   {"a\rb\n", "a", 4},
      {"a\rb", "a", 3},          {"a\r", "a", 2},        {"a\r\r\n", "a", 4}, {"a\r\rb\n", "a", 5},
      {"a\rb\rc\nz", "a\rb", 6}, {"\r\n", "", 2},        {"\n\n", "", 1},     {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z = view(c.text);
    ZString line = z.goeol();
    EXPECT_EQ(rest(line), c.line);
    EXPECT_EQ(line.getCursor(), line.getData());
    EXPECT_EQ(offset(z), c.cursor);
  }
}

// An empty line and the end of the data both give an empty view, so a reading loop has to ask
// eod() to tell them apart.
TEST(ZStringTokens, GoeolAtEndGivesEmptyLineAndStays) {
  ZString z("ab\n");
  z.goeol();
  EXPECT_TRUE(z.eod());
  EXPECT_EQ(z.goeol().getLength(), 0u);
  EXPECT_EQ(offset(z), 3);
}

TEST(ZStringTokens, GoeolWithContinuationConsumesFoldedLines) {
  ZString z("A: 1\r\n 2\r\n\t3\nB");
  // The result is the first line alone. The lines that begin with a blank or a tab are stepped
  // over and are not part of it, so the next call starts at 'B'.
  EXPECT_EQ(rest(z.goeolwithContinuation()), "A: 1");
  EXPECT_EQ(z.getChar(), 'B');
  EXPECT_EQ(rest(z.goeolwithContinuation()), "B");
  EXPECT_TRUE(z.eod());
}

// --- Splitting
// --------------------------------------------------------------------------------------

TEST(ZStringSplit, CutsAtEveryDelimiterUpToMaxSize) {
  struct Case {
    std::string text;
    std::string delimiter;
    // Counts cuts, not pieces: with 2, "a,b,c,d" gives three pieces and the last keeps its comma.
    size_t maxSize;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a;b;;c", ";", 0, {"a", "b", "", "c"}},
      {"a::b::cd", "::", 0, {"a", "b", "cd"}},
      {"a", "::", 0, {"a"}},
      {";a;", ";", 0, {"", "a", ""}},
      {"a,b,c,d", ",", 2, {"a", "b", "c,d"}},
      {"aaa", "aa", 0, {"", "a"}},  // occurrences never overlap
      {"", ";", 0, {""}},
      {"abc", "", 0, {"abc"}},  // an empty delimiter cuts nothing
      {"x\r\n--b\r\ny", "\r\n--b", 0, {"x", "\r\ny"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + c.delimiter);
    ZString z = view(c.text);
    // The returned list and getList() must hold the same pieces, and the cursor must be back at
    // the start after the split.
    EXPECT_EQ(pieces(z.split(c.delimiter, c.maxSize)), c.pieces);
    EXPECT_EQ(z.getCursor(), z.getData());
    EXPECT_EQ(pieces(z.getList()), c.pieces);
  }
}

TEST(ZStringSplit, StopsAfter255CutsByDefault) {
  // The 255 cuts use up 255 of the 300 semicolons and leave 256 pieces. The last one, at index
  // 255, holds the 45 semicolons that were not cut.
  std::string text(300, ';');
  ZString z(text);
  std::vector<ZString>& list = z.split(";");
  ASSERT_EQ(list.size(), 256u);
  EXPECT_EQ(list[0].getLength(), 0u);
  EXPECT_EQ(list[254].getLength(), 0u);
  EXPECT_EQ(rest(list[255]), std::string(45, ';'));
}

TEST(ZStringSplit, PiecesAreWindowsOntoSameBytesFromTheCursor) {
  std::string text = "skip|a|b";
  ZString z(text);
  z.incrementCursor(5);
  std::vector<ZString>& list = z.split("|");
  ASSERT_EQ(pieces(list), (std::vector<std::string>{"a", "b"}));
  // The piece points into the caller's text at offset 5. No bytes are copied, so that text has to
  // outlive the pieces.
  EXPECT_EQ(list[0].getData(), text.data() + 5);
  EXPECT_EQ(z.getCursor(), z.getData());  // back at the start, not where the split began
  EXPECT_EQ(rest(z[1]), "b");
}

TEST(ZStringSplit, EmptyDelimiterGivesTheUnparsedPart) {
  ZString z("abc");
  z.incrementCursor(1);
  // With nothing to cut at, the single piece is what followed the cursor, "bc" and not "abc". The
  // cursor still goes back to 0, as after any other split here.
  ZString none("");
  EXPECT_EQ(pieces(z.split(none)), (std::vector<std::string>{"bc"}));
  EXPECT_EQ(offset(z), 0);
}

TEST(ZStringSplit, DelimiterViewCountsFromItsCursor) {
  ZString z("a::b:c");
  ZString delimiter("x::");
  // Leaves "::" as the delimiter. Read from its start it would be "x::", which does not occur in
  // the text, and the single ':' in "b:c" is too short to match.
  delimiter.incrementCursor(1);
  EXPECT_EQ(pieces(z.split(delimiter)), (std::vector<std::string>{"a", "b:c"}));
}

TEST(ZStringSplit, ReplacesPreviousPieces) {
  ZString z("a;b,c");
  // The second split sees the whole text again because the first one returned the cursor to the
  // start. The ';' is then ordinary text inside the first piece.
  z.split(";");
  EXPECT_EQ(pieces(z.split(",")), (std::vector<std::string>{"a;b", "c"}));
}

// --- Substrings and trimming
// ----------------------------------------------------------------------

TEST(ZStringSubstring, CountsFromStartOfWindowAndCutsAtEnd) {
  struct Case {
    int start;
    int len;  // -1: the one-argument form
    const char* expected;
    // When set, the result must have no data pointer at all. When not set, the pointer is not
    // checked, so {0, 0} asks only for a length of zero.
    bool emptyView;
  };
  // A start at or past the length, 5 for "hello", gives a view without data. A length that reaches
  // too far is cut: three from the end, {3, 10} yields "lo".
  const Case cases[] = {
      {1, -1, "ello", false}, {5, -1, "", true}, {9, -1, "", true}, {1, 3, "ell", false},
      {3, 10, "lo", false},   {0, 0, "", false}, {5, 2, "", true},  {0, -1, "hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.len));
    ZString z("hello");
    z.incrementCursor(2);  // positions count from the start, not the cursor
    ZString sub = c.len < 0 ? z.substring(c.start) : z.substring(c.start, c.len);
    EXPECT_EQ(rest(sub), c.expected);
    EXPECT_EQ(sub.getCursor(), sub.getData());
    if (c.emptyView) {
      EXPECT_EQ(sub.getData(), nullptr);
    }
  }
}

TEST(ZStringTrim, TrimTrailingWhitespaceKeepsFirstByteAndStopsAtCr) {
  struct Case {
    std::string text;
    int removed;
    std::string left;
  };
  // At least one byte is left of a text made only of blanks: "   " loses two. The carriage return
  // is not whitespace, so "ab\r\n" loses only its line feed; trimCRLF() is the call that removes
  // both.
  const Case cases[] = {
      {"ab\t\n ", 3, "ab"}, {"ab\r\n", 1, "ab\r"}, {"   ", 2, " "},
      {"", 0, ""},          {"ab", 0, "ab"},       {" a ", 1, " a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z = view(c.text);
    EXPECT_EQ(z.trimTrailingWhitespace(), c.removed);
    EXPECT_EQ(z.str(), c.left);
    EXPECT_TRUE(z.eod());  // cursor at the new end
  }
}

TEST(ZStringTrim, TrimReturnsInnerTextAndShortensView) {
  ZString z("  ab  ");
  // Trimming changes the view itself: the trailing blanks leave the window for good, while the
  // leading ones stay in it and are only passed by the cursor. So str() gives "  ab" and the
  // returned view "ab".
  EXPECT_EQ(rest(z.trim()), "ab");
  EXPECT_EQ(z.str(), "  ab");
  EXPECT_EQ(z.getChar(), 'a');

  ZString blanks("   ");
  // The trailing trim keeps one blank, and skipping the leading whitespace then passes it. The
  // result is empty although the window still has a byte.
  EXPECT_EQ(blanks.trim().getLength(), 0u);
  EXPECT_EQ(blanks.str(), " ");
  EXPECT_TRUE(blanks.eod());
}

TEST(ZStringTrim, TrimCrlfDropsOneLineEnd) {
  struct Case {
    std::string text;
    int cursor;
    bool removed;
    std::string left;
    int cursorAfter;
  };
  // CR LF goes as a pair, but "\n\r", "\n\n" and "\r\r" lose only their last byte. A cursor that
  // would fall outside the shortened window is pulled back to its end: in "xy\r\n" both 3 and 4
  // become 2.
  const Case cases[] = {
      {"x\r\n", 0, true, "x", 0},   {"x", 0, false, "x", 0},      {"x\n\r", 0, true, "x\n", 0},
      {"\n", 0, true, "", 0},       {"", 0, false, "", 0},        {"x\n\n", 0, true, "x\n", 0},
      {"x\r\r", 0, true, "x\r", 0}, {"xy\r\n", 4, true, "xy", 2}, {"xy\r\n", 3, true, "xy", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.cursor));
    ZString z = view(c.text);
    z.incrementCursor(c.cursor);
    EXPECT_EQ(z.trimCRLF(), c.removed);
    EXPECT_EQ(z.str(), c.left);
    EXPECT_EQ(offset(z), c.cursorAfter);
  }
}

TEST(ZStringTrim, RemoveTrailingZerosOnlyOnWindowsLongerThanTwo) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The zeros are taken whether or not there is a decimal point, so "100" becomes "1" and "000"
  // becomes empty. A point left at the end goes too: "2.000" loses three zeros and then its point.
  // Windows of one or two bytes are left alone, which keeps "10" and "5." as they are.
  const Case cases[] = {
      {"1.500", "1.5"}, {"2.000", "2"}, {"100", "1"},     {"000", ""},   {"10", "10"},
      {"5.", "5."},     {"0.0", "0"},   {"1.05", "1.05"}, {"12.", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z(c.text);
    // With the cursor at the old end, every case that shortens the window would leave it outside
    // if it were not moved back.
    z.goeod();
    ZString result = z.removeTrailingZeros();
    EXPECT_EQ(result.str(), c.expected);
    EXPECT_EQ(z.str(), c.expected);
    EXPECT_TRUE(z.eod());  // the cursor stays inside the shortened window
    EXPECT_EQ(result.getData(), z.getData());
  }
}

// --- Value conversion
// -----------------------------------------------------------------------------

TEST(ZStringConversion, AsIntegerReadsSignAndDigits) {
  struct Case {
    const char* text;
    int value;
    int cursor;
  };
  // Large values wrap around in 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 gives
  // INT_MIN. All the digits are still consumed, so the cursor does not show the overflow. A lone
  // sign is consumed and gives 0, and leading blanks are not skipped, so " 5" gives 0 without
  // moving.
  const Case cases[] = {
      {"-42abc", -42, 3},
      {"+7", 7, 2},
      {"abc", 0, 0},
      {"-", 0, 1},
      {"", 0, 0},
      {"2147483648", INT_MIN, 10},
      {"-2147483648", INT_MIN, 11},
      {"4294967297", 1, 10},
      {" 5", 0, 0},
      {"12 ", 12, 2},
      {"-x", 0, 1},
      {"007", 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z(c.text);
    EXPECT_EQ(z.asInteger(), c.value);
    EXPECT_EQ(offset(z), c.cursor);
  }
}

TEST(ZStringConversion, AsDoubleSumsDigitsWithoutExponent) {
  struct Case {
    const char* text;
    double value;
    int cursor;
  };
  // Exponents are not read: "1e5" gives 1 and stops on the 'e'. A point is consumed even without
  // digits behind it, as in "7.x". The last expectation is written as a sum because EXPECT_EQ
  // compares exactly, and adding digit by digit can round differently from the literal 1.23.
  const Case cases[] = {
      {"3.25", 3.25, 4}, {"-0.5x", -0.5, 4},
      {"12.", 12, 3},    {".5", 0.5, 2},
      {"1e5", 1, 1},     {"+2.5", 2.5, 4},
      {"abc", 0, 0},     {"", 0, 0},
      {"7.x", 7, 2},     {"1.23", 1.0 + 2.0 / 10 + 3.0 / 100, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z(c.text);
    EXPECT_EQ(z.asDouble(), c.value);
    EXPECT_EQ(offset(z), c.cursor);
  }
}

TEST(ZStringConversion, AsDoubleSignOfZero) {
  ZString negativeZero("-0");
  double value = negativeZero.asDouble();
  EXPECT_EQ(value, 0.0);
  // 0.0 and -0.0 compare equal, so only the sign bit shows the difference. "-0" keeps its minus,
  // while a lone "-" has no digit to apply it to and gives positive zero.
  EXPECT_TRUE(std::signbit(value));

  ZString sign("-");
  value = sign.asDouble();
  EXPECT_EQ(value, 0.0);
  EXPECT_FALSE(std::signbit(value));
  EXPECT_TRUE(sign.eod());
}

TEST(ZStringConversion, BoolValueIsFalseOnlyForExactFalseZeroOrEmpty) {
  struct Case {
    const char* text;
    bool value;
  };
  // Only the exact texts count, in lower case and without blanks around them. "False", "00" and
  // "no" are therefore all true.
  const Case cases[] = {
      {"false", false}, {"0", false},    {"", false},  {"true", true},   {"1", true},
      {"no", true},     {"False", true}, {"00", true}, {" false", true}, {"falsey", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZString z(c.text);
    EXPECT_EQ(z.boolValue(), c.value);
  }
  ZString moved("false");
  moved.incrementCursor(2);  // the whole window counts
  EXPECT_FALSE(moved.boolValue());
  EXPECT_FALSE(ZString().boolValue());
}

// --- Standard library types ----------------------------------------------------------------------

// A view of a std::string_view or of any std::string but a temporary one, whose bytes would be
// gone at the end of the statement; to a std::string_view only explicitly.
static_assert(std::is_convertible_v<std::string_view, ZString>);
static_assert(std::is_convertible_v<const std::string&, ZString>);
static_assert(std::is_convertible_v<std::string&, ZString>);
static_assert(!std::is_constructible_v<ZString, std::string>);
static_assert(!std::is_constructible_v<ZString, std::string&&>);
// A const temporary could otherwise bind to a constructor taking const std::string&, so it has to
// be ruled out as well as the modifiable one.
static_assert(!std::is_constructible_v<ZString, const std::string&&>);
static_assert(std::is_constructible_v<std::string_view, const ZString&>);
static_assert(!std::is_convertible_v<const ZString&, std::string_view>);

TEST(ZStringStandardTypes, ViewsOfStringViewAndStringShareTheirBytes) {
  const std::string constant = "a\0b"s;
  std::string modifiable = "xyz";
  std::string_view fromLiteral = "literal";
  ZString ofConstant(constant);
  ZString ofModifiable(modifiable);
  ZString ofView(fromLiteral);
  EXPECT_EQ(ofConstant.getData(), constant.data());
  EXPECT_EQ(ofConstant.getLength(), 3u);  // the zero byte counts
  EXPECT_EQ(ofModifiable.getData(), modifiable.data());
  EXPECT_EQ(ofView.getData(), fromLiteral.data());
  EXPECT_EQ(ofView.str(), "literal");
  // The braces matter: with parentheses this line would declare a function instead of a view.
  ZString ofEmpty{std::string_view()};
  EXPECT_EQ(ofEmpty.getLength(), 0u);
  EXPECT_EQ(ofEmpty.str(), "");
}

TEST(ZStringStandardTypes, StringViewAndIterationCoverTheUnparsedPart) {
  ZString z("key=value");
  z.find("=");
  // The conversion and the iterators start at the cursor, on the '=' at index 3, while str() below
  // still gives the whole window. Exchanging one for the other changes the result once the cursor
  // has moved.
  std::string_view unparsed(z);
  EXPECT_EQ(unparsed, "=value");
  EXPECT_EQ(unparsed.data(), z.getCursor());
  EXPECT_EQ(std::string(z.begin(), z.end()), "=value");
  std::string walked;
  for (char c : z) walked += c;
  EXPECT_EQ(walked, "=value");
  EXPECT_EQ(z.str(), "key=value");  // str() still takes the whole window

  ZString empty;
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_TRUE(static_cast<std::string_view>(empty).empty());
  z.goeod();
  EXPECT_EQ(z.begin(), z.end());
}

// Unordered containers rely on equal keys having equal hashes, so the hash has to follow the rules
// of operator==: views that differ only behind a shared zero byte must hash alike, and a moved
// view must hash as its unparsed part.
TEST(ZStringStandardTypes, EqualViewsHashEqual) {
  const std::string abc = "abc", zeroX = "a\0x"s, zeroY = "a\0y"s, zeroEnd = "a\0"s;
  ZString tail(abc);
  tail.incrementCursor(1);  // "bc" as the right side of operator==
  struct Case {
    const char* label;
    ZString left;
    ZString right;
    bool equal;
  };
  // The views are copied into the table, and the third case works because a copy keeps its cursor:
  // tail still reads as "bc" there.
  const Case cases[] = {
      {"same bytes elsewhere", ZString("abc"), ZString(abc), true},
      {"equal up to a shared zero byte", ZString(zeroX), ZString(zeroY), true},
      {"right side's unparsed part", ZString("bc"), tail, true},
      {"empty and default", ZString(""), ZString(), true},
      {"one byte differs", ZString("abc"), ZString("abd"), false},
      {"prefix", ZString("ab"), ZString("abc"), false},
      {"zero byte against end", ZString(zeroEnd), ZString("a"), false},
  };
  std::hash<ZString> hash;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.left == c.right, c.equal);
    if (c.equal) {
      EXPECT_EQ(hash(c.left), hash(c.right));
    }
  }
  // Unequal views are told apart, not merely hashed alike.
  EXPECT_NE(hash(ZString("abc")), hash(ZString("abd")));
  // These two differ only by the zero byte itself, so a hash that stopped before that byte would
  // give the same value for both.
  EXPECT_NE(hash(ZString(zeroEnd)), hash(ZString("a")));
}

TEST(ZStringStandardTypes, ViewsAreUnorderedMapKeys) {
  std::string owner = "alpha beta alpha gamma alpha";
  std::unordered_map<ZString, int> counts;
  ZString text(owner);
  // The pieces become the keys and point into owner, which therefore has to outlive the map.
  for (ZString& word : text.split(" ")) ++counts[word];
  EXPECT_EQ(counts.size(), 3u);
  // The string_view converts to a view over other bytes, and the lookup still succeeds because
  // keys are compared by content and not by address.
  EXPECT_EQ(counts[std::string_view("alpha")], 3);
  EXPECT_EQ(counts.count(ZString("beta")), 1u);
  EXPECT_EQ(counts.count(ZString("delta")), 0u);
}

TEST(ZStringStandardTypes, ConstViewsAnswerEveryQuery) {
  char bytes[] = "  a;b ";
  // Compiling is part of the test: each method called below has to be const, or the call on this
  // object is rejected.
  const ZString z(bytes);
  EXPECT_EQ(z.str(), "  a;b ");
  EXPECT_EQ(z.str(3), "  a");
  EXPECT_STREQ(z.c_str(), "  a;b ");
  EXPECT_TRUE(z.equals("  a;b "));
  EXPECT_TRUE(z.equals(std::string("  a;b ")));
  EXPECT_TRUE(z.equals(ZString(bytes)));
  EXPECT_EQ(z.compare(ZString("  a;b ")), 0);
  EXPECT_TRUE(z.startsWith("  a"));
  EXPECT_FALSE(z.startsWithNumber());
  EXPECT_TRUE(z.ifNextInclude(" "));
  EXPECT_FALSE(z.lineIsWhitespace());
  EXPECT_EQ(z.getLineNumberAtCursor(), 1);
  EXPECT_EQ(z.charAt(2), 'a');
  EXPECT_EQ(z.substring(2, 3).str(), "a;b");
  EXPECT_EQ(z.substring(4).str(), "b ");
  EXPECT_EQ(z.unparsed().str(), "  a;b ");
  // The cursor of a const view stays at the start here, so nothing is parsed and unparsed() above
  // is the whole text.
  EXPECT_EQ(z.parsed().str(), "");
  EXPECT_TRUE(z.boolValue());
  EXPECT_TRUE(z.getList().empty());
}

}  // namespace
