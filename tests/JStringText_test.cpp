// Text forms of JString: escaping, unescaping and the pretty rendering.
#include <gtest/gtest.h>

#include <string>

#include "JString.h"
#include "support/Exceptions.h"
#include "support/JStringLoad.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// Checks the text conversions of JString against tables of literal inputs and expected outputs:
// escaping, unescaping with its tolerant and its throwing cases, and the indented rendering. The
// escape tests call static functions on a ZString built here from pointer and length, so that a
// NUL byte inside the text counts as input. The rendering tests first load a document verbatim and
// then render it from the start.
ZString window(const std::string& text) { return ZString(text.data(), text.size()); }

TEST(JStringEscape, EscapesQuotesBackslashesAndControlBytesOnly) {
  // Both sides are std::string because one value holds a NUL byte. The slash, 0x7f and the UTF-8
  // bytes must come out unchanged.
  struct Case {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"he said \"hi\"\n", "he said \\\"hi\\\"\\n"},
      {"\t\b\f\r\\", "\\t\\b\\f\\r\\\\"},
      {"\x01", "\\u0001"},
      {"\x1b", "\\u001b"},
      {"\x1f", "\\u001f"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"a/b\x7f", "a/b\x7f"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(JString::jsonEscape(window(c.value)), c.escaped);
  }
}

TEST(JStringEscape, WorksOnTheWholeWindowWhateverItsCursor) {
  std::string text = "a\"b";
  ZString value = window(text);
  // The cursor now stands on the b, so a conversion that began at the cursor would lose the first
  // two bytes.
  value.incrementCursor(2);
  EXPECT_EQ(JString::jsonEscape(value), "a\\\"b");
  EXPECT_EQ(JString::jsonUnescape(window("x\\ty")), "x\ty");
}

TEST(JStringUnescape, DecodesEscapesAndUnicode) {
  // A surrogate pair joins into one code point: d83d gives 0x3d and de00 gives 0x200, so 0x10000 +
  // (0x3d << 10) + 0x200 = 0x1f600, four bytes in UTF-8. A surrogate without its partner becomes
  // three bytes of its own. Unknown escapes lose the backslash, and a lone backslash at the end
  // stays.
  struct Case {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"a\\/b", "a/b"},
      {"\\\"\\\\\\b\\f\\n\\r\\t", "\"\\\b\f\n\r\t"},
      {"\\u0041", "A"},
      {"\\u00e9", "\xc3\xa9"},
      {"\\u00E9", "\xc3\xa9"},
      {"\\u20ac", "\xe2\x82\xac"},
      {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
      {"\\ud83dx",
       "\xed\xa0\xbd"
       "x"},
      {"\\ud83d\\n", "\xed\xa0\xbd\n"},
      {"\\ud83d\\u0041",
       "\xed\xa0\xbd"
       "A"},  // not a low surrogate: decoded on its own
      {"\\ude00", "\xed\xb8\x80"},
      {"\\q", "q"},
      {"end\\", "end\\"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(JString::jsonUnescape(window(c.raw)), c.decoded);
  }
}

TEST(JStringUnescape, MalformedUnicodeEscapesThrow) {
  struct Case {
    const char* raw;
    const char* message;
  } cases[] = {
      {"\\u12", "Truncated \\u escape in JSON string."},
      {"ab\\u", "Truncated \\u escape in JSON string."},
      {"\\ud83d\\u12", "Truncated \\u escape in JSON string."},
      {"\\u12g4", "Invalid hex digit in \\u escape."},
      {"\\ud83d\\uZZZZ", "Invalid hex digit in \\u escape."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_THROW_TEXT(JString::jsonUnescape(ZString(c.raw)), c.message);
  }
}

TEST(JStringUnescape, UndoesEscapeForEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Text that already looks like an escape must come back as it was. Had its backslash not been
  // doubled, it would return as a plain A.
  all += "\\u0041\\";
  std::string escaped = JString::jsonEscape(window(all));
  EXPECT_EQ(JString::jsonUnescape(window(escaped)), all);
}

TEST(JStringPretty, RendersWithThreeBlanksPerLevel) {
  // An empty container still gets an indented blank line. A closing brace without an opener is
  // written at level zero, and an unclosed string is copied up to the end.
  struct Case {
    const char* text;
    const char* rendered;
  } cases[] = {
      {"{\"a\":1,\"b\":[1,2],\"c\":{}}",
       "{\n   \"a\": 1,\n   \"b\": [\n      1,\n      2\n   ],\n   \"c\": {\n      \n   }\n}"},
      {"{}", "{\n   \n}"},
      {"[]", "[\n   \n]"},
      {"{\"s\":\"a,b:{c}\\\"[\"}", "{\n   \"s\": \"a,b:{c}\\\"[\"\n}"},
      {"}x", "\n}x"},
      {"{\"u\":\"open", "{\n   \"u\": \"open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JString doc;
    load(doc, c.text);
    MString rendered = doc.pretty();
    EXPECT_EQ(rendered.str(), c.rendered);
    EXPECT_EQ(doc.str(), c.text);
    // Rendering uses up the document's cursor but not its text.
    EXPECT_TRUE(doc.eod());
  }
}

TEST(JStringPretty, LargeAndDeepDocumentsRenderWhole) {
  std::string text = "{";
  std::string expected = "{\n";
  for (int i = 0; i < 5000; ++i) {
    std::string name = "\"k" + std::to_string(i) + "\"";
    text += name + ":" + std::to_string(i) + ",";
    expected += "   " + name + ": " + std::to_string(i) + ",\n";
  }
  std::string longString = "\"" + std::string(70000, 's') + "\"";
  text +=
      "\"long\":" + longString + ",\"deep\":" + std::string(30, '[') + std::string(30, ']') + "}";
  expected += "   \"long\": " + longString + ",\n   \"deep\": ";
  // The outer object is level one already, so array number 1 indents its content by 6 blanks and
  // number 30 by 93. The closing brackets go back from 90 blanks to 3.
  for (int level = 1; level <= 30; ++level) expected += "[\n" + std::string(3 * (level + 1), ' ');
  for (int level = 30; level >= 1; --level) expected += "\n" + std::string(3 * level, ' ') + "]";
  expected += "\n}";
  JString doc;
  load(doc, text);
  EXPECT_EQ(doc.pretty().str(), expected);
}

}  // namespace
}  // namespace ostrel
