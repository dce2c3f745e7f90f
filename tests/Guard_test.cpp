// Parser inputs placed so that their last byte is the last readable byte before a PROT_NONE
// page: any read past the end of a text crashes the test instead of going unnoticed. Every text
// is also tried cut short at every length, since truncated input is where scanners overrun.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base64.h"
#include "EncodedWords.h"
#include "Exception.h"
#include "IMFHeader.h"
#include "IMFMessage.h"
#include "IMFMultipart.h"
#include "JString.h"
#include "MString.h"
#include "QuotedPrintable.h"
#include "ZString.h"
#include "detail/simd/cpu.h"
#include "support/Exceptions.h"
#include "support/GuardedBytes.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

// Every prefix of every text, the whole text included.
std::vector<std::string> prefixesOf(const std::vector<std::string>& texts) {
  std::vector<std::string> all;
  for (const std::string& text : texts) {
    for (size_t n = 0; n <= text.size(); ++n) all.push_back(text.substr(0, n));
  }
  return all;
}

const std::string kMultipartMessage =
    "Content-Type: multipart/form-data; boundary=XYZ\r\n"
    "Content-Length: 118\r\n"
    "\r\n"
    "--XYZ\r\nContent-Disposition: form-data; name=a\r\n\r\none\r\n"
    "--XYZ\r\nContent-Disposition: form-data; name=b\r\n\r\ntwo\r\n--XYZ--\r\n";

// Two placements exist so that two texts can each end at their own unreadable page at the same
// time, for instance a multipart body in guard and its boundary in second. holds() then tells
// whether a view that a parser returned still lies within the placed text.
class GuardTest : public testing::Test {
 protected:
  // Every window of the body and of its parts, nested ones included, lies before the guard.
  void expectPartsHeld(const IMFMultipart& multipart) {
    EXPECT_TRUE(guard.holds(multipart.getPreamble()) && guard.holds(multipart.getEpilogue()));
    // Parts can nest, so they are walked with an explicit stack instead of recursion. It stores
    // addresses of the parts, which means getParts() has to give access to the stored parts and
    // the multipart has to stay unchanged until the stack is empty.
    std::vector<const IMFPart*> pending;
    for (const IMFPart& part : multipart.getParts()) pending.push_back(&part);
    while (!pending.empty()) {
      const IMFPart* part = pending.back();
      pending.pop_back();
      EXPECT_TRUE(guard.holds(part->getText()) && guard.holds(part->getContent()));
      EXPECT_TRUE(guard.holds(part->getPreamble()) && guard.holds(part->getEpilogue()));
      for (const IMFHeader& header : part->getHeaders()) {
        EXPECT_TRUE(guard.holds(header.getKey()) && guard.holds(header.getValue()));
      }
      for (const IMFPart& inner : part->getParts()) pending.push_back(&inner);
    }
  }

  GuardedBytes guard;
  GuardedBytes second;
};

// The harness itself: the byte after a placed text cannot be read.
TEST(GuardedBytesTest, ReadingOneBytePastThePlacedTextCrashes) {
  GuardedBytes guard;
  ZString text = guard.place("abc");
  // The pointer is volatile so that the compiler must perform the read in the death test although
  // its value is discarded. With three bytes placed, end[-1] is the last of them and end[0] is the
  // first byte of the protected page.
  const volatile char* end = text.getData() + 3;
  EXPECT_EQ(end[-1], 'c');
  EXPECT_DEATH((void)end[0], "");
}

TEST_F(GuardTest, HeaderLineEndingAtTheGuardIsNeverReadPast) {
  std::vector<std::string> lines = {
      "Accept: text/html\r\n", "Key:  \t value  \r\n", "Time: 12:30\r\n", "Key: a\rb\r",
      "Key : value\r\n",       "X_Y: 1\r\n",           "   next: x\r\n",  "\r\n",
      "A: 1\r\n 2\n\t3\r\n",   "A:\r\n \r\n"};
  for (const std::string& text : prefixesOf(lines)) {
    SCOPED_TRACE(testing::PrintToString(text));
    ZString in = guard.place(text);
    try {
      IMFHeader header(in);
      EXPECT_TRUE(guard.holds(header.getKey()));
      EXPECT_TRUE(guard.holds(header.getValue()));
      std::ostringstream out;
      header.output(out);
    } catch (const Exception& e) {
      // output() refuses a header it cannot write as one line (an empty name included).
      EXPECT_TRUE(e.text == "Invalid character in expected header token." ||
                  e.text == "Header continuation line without a field before it." ||
                  e.text == "CR not followed by LF in a header field." ||
                  e.text == "Header name is not a token." ||
                  e.text == "Header value holds CR, LF or NUL.")
          << e.text;
    }
    // Checked after a throw as well: the view handed to the parser must not be left pointing
    // outside the text when a line is refused.
    EXPECT_TRUE(guard.holds(in));
  }
}

TEST_F(GuardTest, MessageEndingAtTheGuardIsNeverReadPast) {
  std::vector<std::string> messages = {
      kMultipartMessage,
      "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n\r\nhello",
      "Content-Type: multipart/form-data; boundary=\"X\\\"Y\"\r\nContent-Length: 4\r\n\r\nabcd",
      "Content-Type: multipart/form-data; boundary=\"XY",
      "Content-Type: a; q=\"1\\",
      "Content-Length: 12\r\n\r\n0123456789ab",
      "A:1\r\nB:  2\r\n C\r\n\r\n",
      "Content-Type: multipart/form-data;\n boundary = X\nContent-Length: 10\n\n--X\n\na\n--X--",
      "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative;"
      " boundary=i\n\n--i\nA: 1\n\none\n--i--\n--o--\n"};
  for (const std::string& text : prefixesOf(messages)) {
    // Both ways of ending a body are tried on each cut, since one goes by a number that may exceed
    // what is left and the other runs to the end of the text. With "Content-Length: 5" and "hello"
    // cut to "he", three announced bytes are not there.
    for (auto bodyEnd : {IMFMessage::BodyEnd::contentLength, IMFMessage::BodyEnd::endOfText}) {
      SCOPED_TRACE(testing::PrintToString(text));
      ZString in = guard.place(text);
      try {
        IMFMessage message(in, bodyEnd);
        for (const IMFHeader& header : message.getHeaders()) {
          EXPECT_TRUE(guard.holds(header.getKey()) && guard.holds(header.getValue()));
        }
        for (const char* parameter : {"boundary", "charset", "q"}) {
          ZString value = message.getHeaderKeyPairValue("Content-Type", parameter);
          EXPECT_TRUE(guard.holds(value) || value.str() == "false");
        }
        EXPECT_TRUE(guard.holds(message.getHeader("Content-Type", true)));
        if (IMFBody* body = message.getBody()) {
          EXPECT_TRUE(guard.holds(*body));
          if (auto* multipart = dynamic_cast<IMFMultipart*>(body)) expectPartsHeld(*multipart);
        }
      } catch (const Exception& e) {
        // The cuts of these texts hold no malformed line; a cut Content-Length is a valid number.
        // A fold is refused by the strict HTTP read only.
        if (e.text != "Obsolete line folding in a header field." ||
            bodyEnd != IMFMessage::BodyEnd::contentLength) {
          ADD_FAILURE() << e.text;
        }
      }
      EXPECT_TRUE(guard.holds(in));
    }
  }
}

TEST_F(GuardTest, MultipartBodyAndBoundaryEndingAtGuardsAreNeverReadPast) {
  std::vector<std::string> bodies = {
      "--XYZ\r\nN: a\r\n\r\none\r\n--XYZ  \r\nN: b\r\n\r\ntwo\r\n--XYZ--\r\n",
      "\r\n--XYZ\r\n\r\nx\r\n--XYZ--", "\r\n--XY", "pre\n--XYZ\n\n--XYZ-\n--XYZ--\nepi",
      // Longer than two steps of the widest search, so the vector forms run up to the guard.
      "--XYZ\r\n\r\n" + std::string(150, 'Z') + "\n--XY\n--XYZ--"};
  const std::vector<std::string> texts = prefixesOf(bodies);
  for (detail::simd::Level level : detail::simd::availableLevels()) {
    detail::simd::ScopedLevel forced(level);
    for (const std::string& text : texts) {
      for (const std::string& boundaryText :
           {std::string("XYZ"), std::string("X"), std::string()}) {
        SCOPED_TRACE(testing::PrintToString(text) + " at " + boundaryText + " " +
                     detail::simd::levelName(level));
        ZString boundary = second.place(boundaryText);
        ZString in = guard.place(text);
        IMFMultipart multipart(in, boundary);
        expectPartsHeld(multipart);
        for (int i = 0; i < multipart.getCount(); ++i) {
          EXPECT_TRUE(guard.holds(multipart.getSectionAt(i)));
        }
        // Reading must lose nothing: the multipart gives back its input byte for byte even when
        // the cut falls inside a delimiter or a part header.
        EXPECT_EQ(multipart.toString(), text);
      }
    }
  }
}

// A document keeps its text in its own block; what it reads from the caller (paths, values,
// escaped texts, the text it is assigned) ends at the guard here.
TEST_F(GuardTest, JsonPathsValuesAndEscapesEndingAtTheGuardAreNeverReadPast) {
  const std::string document =
      "{\"id\":\"XXXXX\",\"array\":[\"test1\",\"test2\"],\"e\":[],"
      "\"list\":[{\"id\":\"1\",\"n\":\"x\"},{\"id\":2,\"n\":\"y\"}],"
      "\"object1\":{\"attr2\":{\"xattr3\":\"xvalue3\"}},\"a\\\\.b\":1}";
  std::vector<std::string> paths = {
      "object1.attr2.xattr3", "array[1]", "array[-1]", "list[id=2].n", "a\\.b", "e[0]", "array[x]"};
  for (const std::string& text : prefixesOf(paths)) {
    SCOPED_TRACE("path " + testing::PrintToString(text));
    JString doc;
    doc = ZString(document.c_str());
    ZString path = guard.place(text);
    // Only the memory access counts here, so exceptions are dropped and no result is compared.
    // set() has a try block of its own because it has to run even when find() or getType() refuses
    // the path.
    try {
      doc.find(path);
      doc.getType(path);
    } catch (const Exception&) {
    }
    ZString value("v");
    try {
      doc.set(path, value);
    } catch (const Exception&) {
    }
  }

  std::vector<std::string> values = {"[1,{\"a\":\"b\\\"\"}]", "{\"k\":[true,false,null]}",
                                     "-12.5e+3", "\"quoted\\\"\"", "12 apples"};
  for (const std::string& text : prefixesOf(values)) {
    SCOPED_TRACE("value " + testing::PrintToString(text));
    JString doc;
    ZString path("v");
    ZString value = guard.place(text);
    // Outside any try block: a cut value such as [1,{"a" is no valid JSON, yet set() has to take
    // it without throwing and leave a member at v, whatever its type. The empty value is held to
    // the same.
    doc.set(path, value);
    EXPECT_NE(doc.getType("v"), JString::NOT_FOUND);
    // The same text assigned as a whole document.
    value = guard.place(text);
    std::string before = doc.str();
    try {
      doc = value;
    } catch (const Exception& e) {
      // rfind with start position 0 matches at the very beginning only, which makes this a prefix
      // test. The column after it may differ from cut to cut, while the line stays 1 because none
      // of the values holds a line break.
      EXPECT_EQ(e.text.rfind("Malformed JSON at line 1, column ", 0), 0u) << e.text;
      EXPECT_EQ(doc.str(), before);  // a malformed text is not taken
    }
  }

  for (const std::string& text : prefixesOf({"a\\u00e9\\ud83d\\ude00\\n\\\"x\\", "\x01\"\\"})) {
    SCOPED_TRACE("escapes " + testing::PrintToString(text));
    JString::jsonEscape(guard.place(text));
    try {
      JString::jsonUnescape(guard.place(text));
    } catch (const Exception& e) {
      EXPECT_TRUE(e.text == "Truncated \\u escape in JSON string." ||
                  e.text == "Invalid hex digit in \\u escape.");
    }
  }
}

TEST_F(GuardTest, ViewScannersEndingAtTheGuardAreNeverReadPast) {
  std::vector<std::string> texts = {"(a(b)c)d", "\"ab\\\"c", "one\r\ntwo\r\n two", "a\rb\r",
                                    "-42.5x",   "a;b;;c::",  "key\\=v\\",          "  \t "};
  for (const std::string& text : prefixesOf(texts)) {
    ZString needle = second.place("\r\n");
    // The cursor is put at each place of each cut, the end included, where nothing is left to
    // read. A text of four bytes such as "a\rb\r" gives 1 + 2 + 3 + 4 + 5 = 15 combinations.
    for (size_t at = 0; at <= text.size(); ++at) {
      SCOPED_TRACE(testing::PrintToString(text) + " at " + std::to_string(at));
      ZString base = guard.place(text);
      // Scanners can move the cursor of the view they are called on, so each group of calls starts
      // from a copy of base set back to the same place.
      auto fresh = [&] {
        ZString v = base;
        v.setCursor(v.getData() + at);
        return v;
      };
      ZString v = fresh();
      EXPECT_TRUE(guard.holds(v.getContainer()));
      v = fresh();
      EXPECT_TRUE(guard.holds(v.goeol()));
      v = fresh();
      EXPECT_TRUE(guard.holds(v.goeolwithContinuation()));
      v = fresh();
      EXPECT_TRUE(guard.holds(v.getTokenExclude(";=.[")));
      v = fresh();
      EXPECT_TRUE(guard.holds(v.getTokenInclude(" a\t")));
      v = fresh();
      v.find(needle);
      v = fresh();
      v.ifNext(needle);
      v.ifNextIgnoreCase(ZString("ONE"));
      v.ifEqualsCount(needle);
      v = fresh();
      v.asInteger();
      v = fresh();
      v.asDouble();
      v = fresh();
      for (const ZString& piece : v.split(";")) EXPECT_TRUE(guard.holds(piece));
      v = fresh();
      for (const ZString& piece : v.split("::", 1)) EXPECT_TRUE(guard.holds(piece));
      v = fresh();
      EXPECT_TRUE(guard.holds(v.trim()));
      v = fresh();
      v.trimCRLF();
      v.removeTrailingZeros();
      v = fresh();
      v.skipWhitespace();
      v.lineIsWhitespace();
      v.startsWith("one");
      v.startsWithNumber();
      v.getLineNumberAtCursor();
      v.moveBackToLineStart();
      v = fresh();
      v.compare(needle);
      v.charAt(0);
      v.charAt(3);
      EXPECT_TRUE(guard.holds(v.readBlock(100)));
      v = fresh();
      // A C string needs a terminating zero, and the byte after the text cannot be read, so
      // c_str() cannot look for one there. The cursor has no effect: the whole text is expected at
      // each position.
      EXPECT_EQ(std::string(v.c_str()), std::string(text.c_str()));
    }
  }
}

// At every instruction level: the vector forms read whole blocks, and the last ones must stop
// at the end of the text. The long text covers two blocks of the widest form and a tail.
TEST_F(GuardTest, Base64TextEndingAtTheGuardIsNeverReadPastAtAnyLevel) {
  std::string longText;
  // 7 and 64 share no factor, so the step of 7 visits all 64 characters before one repeats (0, 7,
  // up to 63, then 6). The 180 characters form 45 whole groups, or 135 decoded bytes.
  for (int i = 0; i < 180; ++i) longText += base64_chars[(i * 7) % 64];
  const std::vector<std::string> texts =
      prefixesOf({"QUJDRA==", "QUJDREU", "QU\nJD", "A", longText + "==", longText + "\n"});
  for (detail::simd::Level level : detail::simd::availableLevels()) {
    SCOPED_TRACE(detail::simd::levelName(level));
    detail::simd::ScopedLevel forced(level);
    for (const std::string& text : texts) {
      SCOPED_TRACE(testing::PrintToString(text));
      Base64 codec;
      MString decoded = codec.decode(guard.place(text));
      // Whole groups of four give three bytes and a group left short gives up to two more.
      // "QUJDREU" has 7 characters, so the limit is 7 / 4 * 3 + 2 = 5, exactly the length of its
      // content ABCDE.
      EXPECT_LE(decoded.getLength(), text.size() / 4 * 3 + 2);
      MString encoded = codec.encode(guard.place(text));
      EXPECT_EQ(encoded.getLength(), (text.size() + 2) / 3 * 4);
      MString mime;
      std::string error = exceptionTextOf([&] { Base64::decodeMime(guard.place(text), mime); });
      // Tighter than the bound for decode(): without the added 2, a last group short of four
      // characters may contribute no bytes, so "QUJDREU" may give 3 at most. An exception is
      // allowed, and its text is shown if the bound fails.
      EXPECT_LE(mime.getLength(), text.size() / 4 * 3) << error;
    }
  }
}

TEST_F(GuardTest, QuotedPrintableAndEncodedWordsEndingAtTheGuardAreNeverReadPast) {
  const std::vector<std::string> texts = prefixesOf(
      {"caf=C3=A9 =\r\nau lait  \r\nx=", "a=\n=4", "=?UTF-8?Q?a=C3=A9_b?= =?ISO-8859-1?B?6Q==?="});
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    MString out;
    // Malformed cuts may throw, so the decoders run inside a wrapper whose returned text is
    // ignored. The encoders below are called directly, so an exception from them fails the test.
    exceptionTextOf([&] { QuotedPrintable::decode(guard.place(text), out); });
    exceptionTextOf([&] { EncodedWords::decode(guard.place(text), out); });
    MString encoded;
    QuotedPrintable::encode(guard.place(text), encoded);
    EncodedWords::encode(guard.place(text), encoded);
    EXPECT_GE(encoded.getLength(), text.size());
  }
}

}  // namespace
}  // namespace ostrel
