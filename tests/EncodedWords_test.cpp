/*
 * Tests the decoding of MIME encoded words, =?charset?B or Q?text?=, into UTF-8 and the encoding
 * of text into such words. The decoding tests send their input through one helper, which folds the
 * output, the count of undecoded words and any exception text into a single comparable value. The
 * encoding tests check the form of the words and then decode them with the same helper, so they
 * depend on decoding working too.
 */
#include "EncodedWords.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Exceptions.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

struct Decoded {
  std::string text;
  // Words that stayed as written, such as one with an unknown charset.
  int undecoded;
  bool operator==(const Decoded&) const = default;
};

// gtest picks this up by argument-dependent lookup when a comparison fails. PrintToString quotes
// the text, so stray blanks at either end show.
std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  return os << testing::PrintToString(d.text) << " (" << d.undecoded << " undecoded)";
}

// Decodes into a target that already holds "*", which must stay in front (or alone after a
// failure, reported as the exception text).
Decoded decoded(const std::string& value) {
  MString out("*");
  // Keeps -1 if decode throws, because the assignment is then never reached.
  int undecoded = -1;
  std::string error =
      exceptionTextOf([&] { undecoded = EncodedWords::decode(ZString(value), out); });
  if (error != "no exception") return {error + " / " + out.str(), -1};
  return {out.str(), undecoded};
}

TEST(EncodedWordsDecode, DecodesBAndQWordsInTheirCharsets) {
  struct Case {
    const char* label;
    std::string value;
    Decoded expected;
  };
  const Case cases[] = {
      {"no words", "Hello world", {"*Hello world", 0}},
      {"UTF-8 B", "=?UTF-8?B?Q2Fmw6k=?=", {"*Caf\xc3\xa9", 0}},
      {"UTF-8 Q", "=?utf-8?q?Caf=C3=A9_au_lait?=", {"*Caf\xc3\xa9 au lait", 0}},
      {"ISO-8859-1 Q to UTF-8", "=?ISO-8859-1?Q?Caf=E9?=", {"*Caf\xc3\xa9", 0}},
      {"ISO-8859-1 B to UTF-8", "=?iso-8859-1?b?6fw=?=", {"*\xc3\xa9\xc3\xbc", 0}},
      {"US-ASCII", "=?US-ASCII?Q?a=3Fb?=", {"*a?b", 0}},
      {"language suffix", "=?UTF-8*en?Q?hi?=", {"*hi", 0}},
      {"lower-case hex in Q", "=?UTF-8?Q?=c3=a9?=", {"*\xc3\xa9", 0}},
      {"empty encoded text",
       "=?UTF-8?Q?"
       "?=",
       {"*", 0}},
      {"word in the middle of text",
       "Re: =?UTF-8?Q?Caf=C3=A9?= tonight",
       {"*Re: Caf\xc3\xa9 tonight", 0}},
      {"text right against a word", "x=?UTF-8?Q?y?=z", {"*xyz", 0}},
      {"KOI8-R through iconv",
       "Re: =?KOI8-R?B?8NLJ18XU?= !",
       {"*Re: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 !", 0}},
      {"unknown charset stays as written",
       "Re: =?X-NO-SUCH-SET?B?8NLJ18XU?= !",
       {"*Re: =?X-NO-SUCH-SET?B?8NLJ18XU?= !", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decoded(c.value), c.expected);
  }
}

// Linear white space between two decoded words is dropped; anywhere else it stays.
TEST(EncodedWordsDecode, DropsOnlyTheSpaceBetweenAdjacentDecodedWords) {
  struct Case {
    const char* label;
    std::string value;
    Decoded expected;
  };
  // An encoded blank is content: "a_" gives "a ", then the blank between the words goes, leaving
  // "a b". An undecoded word counts as text, so the blanks on both sides of it stay.
  const Case cases[] = {
      {"one blank", "=?UTF-8?Q?a?= =?UTF-8?Q?b?=", {"*ab", 0}},
      {"a fold", "=?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=", {"*ab", 0}},
      {"several blanks and tabs", "=?UTF-8?Q?a?= \t =?ISO-8859-1?Q?b?=", {"*ab", 0}},
      {"no space", "=?UTF-8?Q?a?==?UTF-8?Q?b?=", {"*ab", 0}},
      {"an encoded blank stays", "=?UTF-8?Q?a_?= =?UTF-8?Q?b?=", {"*a b", 0}},
      {"text between words", "=?UTF-8?Q?a?= and =?UTF-8?Q?b?=", {"*a and b", 0}},
      {"before the first word", " =?UTF-8?Q?a?=", {"* a", 0}},
      {"after the last word", "=?UTF-8?Q?a?= ", {"*a ", 0}},
      {"next to an undecoded word", "=?UTF-8?Q?a?= =?X?Q?b?= =?UTF-8?Q?c?=", {"*a =?X?Q?b?= c", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decoded(c.value), c.expected);
  }
}

// These do not count as undecoded words: the expected count is 0, unlike the 1 for a well-formed
// word with an unknown charset.
TEST(EncodedWordsDecode, WhatIsNotAWholeEncodedWordIsText) {
  const std::string values[] = {
      "=?",       "=?UTF-8?",        "=?UTF-8?Q?a",    "=?UTF-8?Q?a?", "=?UTF-8?X?a?=",
      "=??Q?a?=", "=?UTF-8?Q?a b?=", "=?UTF-8?QQ?a?=", "a=?b",         "1+1=?"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(decoded(value), (Decoded{"*" + value, 0}));
  }
}

TEST(EncodedWordsDecode, InvalidEncodedTextThrowsAndLeavesTheTargetAsItWas) {
  struct Case {
    std::string value, error;
  };
  // Here the outer form is whole and only the content is bad, which throws instead of passing as
  // text. In the first row even the plain "ok " before the bad word must be gone from the target.
  const Case cases[] = {
      {"ok =?UTF-8?Q?=4?=", "Invalid escape in an encoded word."},
      {"=?UTF-8?Q?=ZZ?=", "Invalid escape in an encoded word."},
      {"=?UTF-8?Q?a=?=", "Invalid escape in an encoded word."},
      {"=?UTF-8?B?Q2Fm*w==?=", "Invalid character in Base64 text."},
      {"=?UTF-8?B?Q2Fmw6k?=", "Base64 text ends inside a group of four characters."},
      {"=?UTF-8?B?QQ==QQ==?=", "Base64 padding out of place."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(decoded(c.value), (Decoded{c.error + " / *", -1}));
  }
}

TEST(EncodedWordsEncode, WritesUtf8BWordsThatDecodeBack) {
  struct Case {
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"ASCII", "Meeting at noon"},
      {"accents", "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"},
      {"long text of 3-byte characters", std::string(40, '\xe2') + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MString out;
    EncodedWords::encode(ZString(c.text), out);
    std::string words = out.str();
    // Walks the words, which are separated by exactly one blank; a second blank would give an
    // empty word and fail the prefix check. Empty output skips the loop.
    for (size_t at = 0; at < words.size();) {
      size_t end = words.find(' ', at);
      if (end == std::string::npos) end = words.size();
      EXPECT_LE(end - at, 75u);
      EXPECT_EQ(words.compare(at, 10, "=?UTF-8?B?"), 0) << words;
      at = end + 1;
    }
    EXPECT_EQ(decoded(words), (Decoded{"*" + c.text, 0}));
  }
}

TEST(EncodedWordsEncode, NeverSplitsAUtf8Character) {
  std::string text;
  // 90 bytes need 120 Base64 characters, too many for one word of 75, so the output must contain a
  // blank.
  for (int i = 0; i < 30; ++i) text += "\xe2\x82\xac";  // the euro sign, three bytes each
  MString out;
  EncodedWords::encode(ZString(text), out);
  std::string words = out.str();
  size_t blank = words.find(' ');
  // Stops the test here, since the position serves as a length below.
  ASSERT_NE(blank, std::string::npos);
  MString first;
  EncodedWords::decode(ZString(words.data(), blank), first);
  // A remainder would mean that the first word ends inside a three-byte character.
  EXPECT_EQ(first.getLength() % 3, 0u);
  EXPECT_EQ(decoded(words), (Decoded{"*" + text, 0}));
}

}  // namespace
}  // namespace ostrel
