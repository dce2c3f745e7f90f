// The code samples of the header comments, each line as the header writes it, in the context it
// takes for granted, with the result its comment states. The test samples.headers checks that
// every header sample appears here, so a sample that stops compiling, or whose comment stops
// being true, fails the suite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base64.h"
#include "EncodedWords.h"
#include "Exception.h"
#include "File.h"
#include "IMFChunkedDecoder.h"
#include "IMFDefect.h"
#include "IMFEntity.h"
#include "IMFHeader.h"
#include "IMFLimits.h"
#include "IMFMbox.h"
#include "IMFMessage.h"
#include "IMFMultipart.h"
#include "IMFMultipartStream.h"
#include "IMFParameter.h"
#include "IMFPlainText.h"
#include "IMFStartLine.h"
#include "JFile.h"
#include "JString.h"
#include "Log.h"
#include "MFile.h"
#include "MString.h"
#include "QuotedPrintable.h"
#include "ZString.h"
#include "support/Exceptions.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Output.h"

namespace {

using namespace ostrel;
using namespace ostrel::test;
using namespace std::string_literals;

// Runs a sample in a scratch directory of its own, for the samples that name files.
class InScratchDir : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so the old one is remembered before the
  // change; TearDown needs it to put things back for later tests.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before the members are destroyed, so the process has already left the scratch directory
  // when dir_ goes.
  void TearDown() override { std::filesystem::current_path(previous_); }
  ScratchDir dir_{"samples-test"};
  std::filesystem::path previous_;
};

// The samples keep the layout of their headers.
// clang-format off

TEST(HeaderSamples, ZString) {
  {
    ZString line("Accept: text/html");
    char buffer[16] = {'a', 0, 'b'};
    // The initializer leaves the other bytes zero. A length of 16 therefore comes from the
    // argument and not from a search for the first zero, which is at index 1.
    ZString head(buffer, 16);   // exactly 16 bytes, zero bytes included
    EXPECT_EQ(line.getLength(), 17u);
    EXPECT_EQ(head.getLength(), 16u);
  }
  {
    std::string_view header = "Accept: text/html";
    ZString view(header);
    // Comparing the pointers, not the text, shows that the view stands on the caller's bytes and
    // made no copy.
    EXPECT_EQ(view.getData(), header.data());
  }
  {
    std::string letters;
    for (char c : ZString("abc")) letters += c;   // "abc"
    EXPECT_EQ(letters, "abc");
  }
  {
    ZString text("wxyz");
    text.incrementCursor(1);
    // Wherever the search leaves the cursor, pop brings back the position that push saved, here
    // index 1.
    text.push();  text.find("x");  text.pop();   // cursor back where it was
    EXPECT_EQ(text.getCursor(), text.getData() + 1);
  }
  {
    // The cursor lands on the match itself, not behind it, and the conversion to string_view
    // starts at the cursor. That is why '=' is part of the rest.
    ZString t("key=value");  t.find("=");
    std::string_view rest(t);   // "=value"
    EXPECT_EQ(rest, "=value");
  }
  {
    // On a match the cursor moves past the matched text, so the next character is the 'c'.
    ZString t("abc");  t.ifNext("ab");   // true, cursor on 'c'
    EXPECT_EQ(t.getChar(), 'c');
  }
  {
    // The literal holds a\.b.c in memory. The backslash keeps the first '.' from ending the token,
    // and the backslash itself stays in the result.
    ZString p("a\\.b.c");  p.getTokenExclude(".[");   // "a\.b", cursor on the second '.'
    EXPECT_EQ(p.parsed().str(), "a\\.b");
    EXPECT_EQ(p.getChar(), '.');
  }
  {
    // Two separators in a row enclose an empty field, which keeps its place in the list; dropping
    // it would shift "c" from index 3 to 2.
    ZString v("a;b;;c");  v.split(";");   // "a", "b", "", "c"
    ASSERT_EQ(v.getList().size(), 4u);
    EXPECT_EQ(v[2].str(), "");
    EXPECT_EQ(v[3].str(), "c");
  }
  {
    std::unordered_map<ostrel::ZString, int> counts;   // the bytes stay the caller's
    // The key is a view, so its bytes must outlive the map. A string literal does, as it lasts for
    // the whole program.
    counts[ZString("a")] = 1;
    EXPECT_EQ(counts.at(std::string_view("a")), 1);
  }
}

TEST(HeaderSamples, MString) {
  {
    ZString view("xview");
    view.incrementCursor(1);
    MString greeting("hello");
    MString copy(view);   // the view's unparsed part
    EXPECT_EQ(greeting.str(), "hello");
    EXPECT_EQ(copy.str(), "view");
  }
  {
    MString s("a");  s << -7 << ' ' << "end";   // "a-7 end"
    EXPECT_EQ(s.str(), "a-7 end");
  }
  {
    // The "4" holds where int has four bytes. The bool is written as a word, not as 1.
    MString m;  m << 2.5 << ' ' << sizeof(int) << ' ' << true;   // "2.5 4 true"
    EXPECT_EQ(m.str(), "2.5 4 true");
  }
  {
    // A number is assigned as its decimal digits, not as the character with code 5.
    MString m;  m = 5u;   // "5"
    EXPECT_EQ(m.str(), "5");
  }
  MString form = MString("a b").toCGI();     // "a+b"
  EXPECT_EQ(form.str(), "a+b");
  MString bytes = MString("00ABFF").fromHex(); // the bytes 0x00 0xAB 0xFF
  // The s suffix builds the string with its full length of three; read as a plain C string, the
  // literal would end at its leading zero byte.
  EXPECT_EQ(bytes.str(), "\x00\xAB\xFF"s);
}

TEST(HeaderSamples, Base64) {
  MString encoded = Base64().encode(ZString("ABC"));    // "QUJD"
  MString decoded = Base64().decode(ZString("QQ=="));   // "A"
  // The two characters before the line break carry 12 bits: one whole byte, 'A', and four bits
  // left over that give no byte. Base64::decodeMime, in contrast, reads on across line breaks.
  MString cut = Base64().decode(ZString("QU\nJD"));   // "A": the line break ends the text
  EXPECT_EQ(encoded.str(), "QUJD");
  EXPECT_EQ(decoded.str(), "A");
  EXPECT_EQ(cut.str(), "A");
}

TEST(HeaderSamples, Exception) {
  Output written = captureOutput([] {
    try {
      throw Exception("Cursor out of range on setCursor.");
    }
    catch (const std::exception& e) { std::cerr << e.what(); }
    try {
      // With errno cleared, the "errno 2" in the expected line has to come from the ENOENT
      // argument. The first exception has no location, so its text stands alone.
      errno = 0;
      throw Exception("Error opening file x.", "lib/File.cpp", 24, ENOENT);
    }
    catch (const Exception& e) { std::cerr << e << '\n'; }
  });
  EXPECT_EQ(written.err,
            "Cursor out of range on setCursor."
            "Error opening file x. (lib/File.cpp:24, errno 2: No such file or directory)\n");
}

// A program's own terminate handler, showing ours with the documented one line.
[[noreturn]] void programsOwnHandler() {
  // A bare throw raises the uncaught exception again so that it can be caught by type; with no
  // current exception it would call std::terminate once more. The catch of everything else lets
  // control reach abort, since a terminate handler must not return.
  try { throw; } catch (const ostrel::Exception& e) { std::cerr << e << '\n'; } catch (...) {}
  std::abort();
}

// The noexcept turns the exception leaving this function into a call of std::terminate, which runs
// the handler set just before. Without it the exception would travel on to the test framework.
void throwUncaught() noexcept {
  std::set_terminate(programsOwnHandler);
  [] { throw Exception("Not caught.", "x.cpp", 5, 0); }();
}

TEST(HeaderSamplesDeathTest, ExceptionInAProgramsOwnTerminateHandler) {
  // The death test runs the call in a child process, so neither the abort nor the replaced handler
  // reaches the other tests. The errno argument was 0, hence the line ends after the location.
  EXPECT_DEATH(throwUncaught(), "^Not caught\\. \\(x\\.cpp:5\\)\n$");
}

TEST_F(InScratchDir, FileSample) {
  {
    // The block ends the life of the File before its content is read back.
    File log("app.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
    log.write(std::string("started\n"));
  }
  EXPECT_EQ(readFile("app.log"), "started\n");
}

TEST(HeaderSamples, IMFHeader) {
  ZString text("Accept: text/html\r\n");
  // The header reads through text itself and moves its cursor, which is why text is at its end
  // afterwards.
  IMFHeader header(text);   // key "Accept", value "text/html", cursor after the LF
  EXPECT_EQ(header.getKey().str(), "Accept");
  EXPECT_EQ(header.getValue().str(), "text/html");
  EXPECT_TRUE(text.eod());
  std::ostringstream out;
  IMFHeader("Accept", "text/html").output(out);   // "Accept: text/html\r\n"
  EXPECT_EQ(out.str(), "Accept: text/html\r\n");
  {
    ZString text("Received: by x;\r\n\tFri, 05 Jul 2013\r\nNext: 1\r\n");
    // A line that starts with a blank or tab continues the field before it. The value keeps the
    // line break and the tab as written, and the field ends before "Next".
    IMFHeader header(text);   // value "by x;\r\n\tFri, 05 Jul 2013", cursor on "Next"
    EXPECT_EQ(header.getValue().str(), "by x;\r\n\tFri, 05 Jul 2013");
    EXPECT_EQ(std::string(text.getCursor(), 4), "Next");
  }
  {
    ZString text("Subject: a\r\n  b\r\n\r\n");
    IMFHeader header(text);
    // Subject: a\r\n  b
    std::string unfolded = header.getUnfoldedValue();   // "a  b"
    EXPECT_EQ(unfolded, "a  b");
  }
}

TEST(HeaderSamples, IMFMessage) {
  {
    ZString text("Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
    IMFMessage message(text);   // an IMFPlainText body over "hello"
    auto* body = dynamic_cast<IMFPlainText*>(message.getBody());
    // The cast gives null for any other kind of body, and the assertion leaves the test before the
    // pointer is used.
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->str(), "hello");
  }
  {
    ZString text("Content-Type: multipart/form-data; Boundary = \"XYZ\"\r\n\r\n");
    IMFMessage message(text);
    // Content-Type: multipart/form-data; Boundary = "XYZ"
    ZString type = message.getHeader("content-type", true);   // "multipart/form-data"
    // The blanks around '=' and the quotes are not part of the value: Boundary = "XYZ" yields XYZ.
    ZString boundary = message.getHeaderKeyPairValue("Content-Type", "boundary");   // "XYZ"
    EXPECT_EQ(type.str(), "multipart/form-data");
    EXPECT_EQ(boundary.str(), "XYZ");
  }
  {
    // Half of a request has arrived: the body is not whole yet.
    std::string arrived = "Content-Length: 10\r\n\r\nhello";
    char* buffer = arrived.data();
    size_t received = arrived.size();
    ZString text(buffer, received);
    IMFMessage message(text);
    bool readMore = false;
    if (!message.isBodyComplete()) { /* read more bytes, then parse the whole text again */
      readMore = true;
    }
    EXPECT_TRUE(readMore);
    // The header announces 10 bytes and 5 have arrived, which leaves 5 missing.
    EXPECT_EQ(message.getMissingBodyLength(), 5u);
  }
  {
    std::string first = "A: 1\r\nB: 2\r\n\r\n";
    std::string second = "C: 3\r\n\r\n";
    std::vector<ZString> requests = {ZString(first), ZString(second)};
    IMFMessage message;
    // Each parse replaces the fields of the one before: the list ends with C alone, not with three
    // fields. The loop needs the reference, because the eod checks below look at the cursors of
    // the vector's own elements.
    for (ZString& request : requests) message.parse(request);   // one list for them all
    ASSERT_EQ(message.getHeaders().size(), 1u);
    EXPECT_EQ(message.getHeaders()[0].getKey().str(), "C");
    EXPECT_TRUE(requests[0].eod() && requests[1].eod());
  }
}

TEST(HeaderSamples, IMFMultipart) {
  ZString text("--XYZ\r\nA: 1\r\n\r\none\r\n--XYZ\r\nB: 2\r\n\r\ntwo\r\n--XYZ--\r\n");
  // The line break before a delimiter line belongs to the delimiter, so the content is "two"
  // without a CR LF. Parts are numbered from 0.
  IMFMultipart body(text, "XYZ");   // 2 parts; the second one's content is "two"
  ASSERT_EQ(body.getCount(), 2);
  EXPECT_EQ(body.getPartAt(1).getContent().str(), "two");
  EXPECT_EQ(body.getPreamble().str(), "");
  body.getPreamble();   // "" when the text starts with its first delimiter line
}

TEST(HeaderSamples, IMFPart) {
  // The first part is itself a multipart with boundary "i" and one inner part; the second is an
  // attachment in base64.
  ZString text(
      "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n--i\r\n\r\na\r\n--i--\r\n"
      "--o\r\nContent-Disposition: attachment; filename=notes.txt\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nZGF5IDE=\r\n--o--");
  IMFMultipart multipart(text, "o");
  Output written = captureOutput([&] {
    // Just the first part passes the isMultipart test, so one line is printed.
    for (const IMFPart& part : multipart.getParts())
      if (part.isMultipart()) std::cout << part.getParts().size() << " parts inside\n";
  });
  EXPECT_EQ(written.out, "1 parts inside\n");
  const IMFPart& part = multipart.getPartAt(1);
  ZString filename =
      part.getHeaderKeyPairValue("Content-Disposition", "filename");   // "notes.txt"
  EXPECT_EQ(filename.str(), "notes.txt");
  // The part's own Content-Transfer-Encoding picks the decoding: "ZGF5IDE=" in base64 is "day 1".
  MString bytes = part.getDecodedContent();   // the attachment's bytes
  EXPECT_EQ(bytes.str(), "day 1");
}

TEST(HeaderSamples, IMFHeaderBlock) {
  ZString text("A: 1\r\nB: 2\r\n\r\nbody");
  std::vector<IMFHeader> fields;
  // The result is true because an empty line closes the block, and the cursor passes that line to
  // stand on the body.
  bool closed = IMFHeader::parseBlock(text, fields);   // true, 2 fields, cursor on "body"
  EXPECT_TRUE(closed);
  EXPECT_EQ(fields.size(), 2u);
  EXPECT_EQ(text.unparsed().str(), "body");
  ZString mail("To : x\r\nno colon\r\n");
  // Emptied first, so that the count below covers the fields of the mail text alone.
  fields.clear();
  {
    // The local name text lets the sample line stand as the header writes it, while the cursor
    // that moves is that of mail.
    ZString& text = mail;
    std::vector<IMFDefect> defects;
    // In mail mode, faults are recorded as defects and reading goes on. "To : x" still counts as a
    // field in spite of the blank before its colon; the line without a colon ends the block and
    // stays unread, so it can serve as body.
    IMFHeader::parseBlock(text, fields, IMFReadMode::mail, &defects);
    EXPECT_EQ(fields.size(), 1u);
    EXPECT_EQ(defects.size(), 2u);
    EXPECT_EQ(text.unparsed().str(), "no colon\r\n");
  }
}

TEST(HeaderSamples, IMFMessageMail) {
  std::string stored = "Subject: hi\nContent-Transfer-Encoding: quoted-printable\n\ncaf=C3=A9";
  ZString mail(stored);   // an e-mail, lines ended by CR LF or LF
  // The mail has no Content-Length; endOfText makes the body run to the end of the text.
  IMFMessage message(mail, IMFMessage::BodyEnd::endOfText);
  MString text = message.getDecodedBody();   // "café" from "caf=C3=A9"
  EXPECT_EQ(text.str(), "caf\xc3\xa9");
}

TEST(HeaderSamples, IMFEntity) {
  ZString text(
      "From: =?ISO-8859-1?Q?Ren=E9e?= <r@example.org>\r\n"
      "Subject: =?ISO-8859-1?Q?Caf=E9?=\r\n"
      "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
      "--o\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nna=EFve\r\n"
      "--o\r\nContent-Disposition: attachment; filename*=UTF-8''caf%C3%A9.txt\r\n\r\nx\r\n"
      "--o--\r\n");
  // The text mixes ISO-8859-1 and UTF-8, but the decoded results are all UTF-8: the byte E9 of the
  // subject comes back as C3 A9.
  IMFMessage message(text, IMFMessage::BodyEnd::endOfText);
  std::string subject = message.getDecodedHeader("Subject");
  EXPECT_EQ(subject, "Caf\xc3\xa9");
  EXPECT_EQ(message.getDecodedHeader("Subject"), "Caf\xc3\xa9");
  message.getDecodedHeader("Subject");   // "Café" from "=?ISO-8859-1?Q?Caf=E9?="
  Output written = captureOutput([&] {
    // The walk yields the message itself first and then its parts, three entities here. The second
    // part has no Content-Type and is reported as text/plain.
    for (const IMFEntity& part : message.walk()) std::cout << part.getMediaType() << '\n';
    // Entities without a filename give an empty result and are passed over, so one name is
    // printed.
    for (const IMFEntity& entity : message.walk())
      if (auto name = entity.filename()) std::cout << *name << '\n';
    // The expected output has no line from this loop, which means that parsing found no defects.
    for (const IMFDefect& defect : message.getDefects())
      std::cout << defect.offset << ": " << defect.text << '\n';
  });
  EXPECT_EQ(written.out, "multipart/mixed\ntext/plain\ntext/plain\ncaf\xc3\xa9.txt\n");
  const IMFEntity& part = message.getParts()[0];
  EXPECT_EQ(part.getHeader("content-type", true).str(), "text/plain");
  part.getHeader("content-type", true);   // "text/plain"
  // Two steps happen here: the transfer encoding turns "=EF" into the byte EF, then the charset
  // turns that byte into the UTF-8 pair C3 AF.
  EXPECT_EQ(part.getDecodedText().str(), "na\xc3\xafve");
  part.getDecodedText();   // "naïve" from "na=EFve" in iso-8859-1
  const IMFEntity& attachment = message.getParts()[1];
  {
    const IMFEntity& part = attachment;
    // The field spells the parameter as filename*, with charset and percent escapes; the lookup by
    // the plain name finds it and returns it decoded.
    EXPECT_EQ(part.getParameter("Content-Disposition", "filename")->str(), "caf\xc3\xa9.txt");
    part.getParameter("Content-Disposition", "filename")->str();   // "café.txt"
  }
}

TEST(HeaderSamples, IMFParameterAndEncodedWords) {
  auto boundary = IMFParameter::find("multipart/mixed; boundary=\"a b\"", "boundary");
  EXPECT_EQ(boundary->view(), "a b");
  // The value between the quotes stands in the field as one unbroken run, so a window onto it is
  // enough and no copy is made.
  EXPECT_FALSE(boundary->isCopy());
  boundary->view();   // "a b", a window onto the field value
  MString out;
  // "=ZZ" is not a valid escape, so the first word stays as written, and the blank after it stays
  // too. The second word decodes although its base64 lacks the final '='.
  EXPECT_EQ(EncodedWords::decodeLenient(ZString("=?UTF-8?Q?a=ZZ?= =?UTF-8?B?w6k?="), out), 1);
  EXPECT_EQ(out.str(), "=?UTF-8?Q?a=ZZ?= \xc3\xa9");
  out = MString();
  EncodedWords::decodeLenient(ZString("=?UTF-8?Q?a=ZZ?= =?UTF-8?B?w6k?="), out);
}

TEST(HeaderSamples, IMFMbox) {
  // A new mail begins at a line starting with "From " that opens the text or follows an empty
  // line. This text has two.
  std::string fileText = "From a Tue Dec 15 10:00:00 2026\nSubject: 1\n\nx\n\nFrom b\n\ny\n";
  int count = 0;
  {
    IMFMbox mbox(fileText);
    ZString mail;
    while (mbox.next(mail)) ++count;
  }
  EXPECT_EQ(count, 2);
  // The first reader has run to its end, so the second loop needs one that starts at the beginning
  // again.
  IMFMbox mbox(fileText);
  for (ZString mail; mbox.next(mail);) IMFMessage message(mail, IMFMessage::BodyEnd::endOfText);
  // The mboxrd format takes one '>' off each quoted line: ">From me" becomes "From me", while
  // ">>From you" keeps one '>'.
  EXPECT_EQ(IMFMbox::unquoted(ZString(">From me\n>>From you\n"), IMFMbox::Format::mboxrd).str(),
            "From me\n>From you\n");
  IMFMbox::unquoted(ZString(">From me\n>>From you\n"), IMFMbox::Format::mboxrd);
}

TEST(HeaderSamples, MimeDecoders) {
  {
    MString bytes;
    // The CR LF inside the text is skipped: "QUJD" gives "ABC" and "RA==" gives "D".
    Base64::decodeMime(ZString("QUJD\r\nRA==\r\n"), bytes);   // "ABCD"
    EXPECT_EQ(bytes.str(), "ABCD");
  }
  {
    MString text;
    // The soft break vanishes with its line end, but the blank at the start of the next line is
    // text and stays, which separates "au" from "lait".
    QuotedPrintable::decode(ZString("caf=C3=A9 au=\r\n lait"), text);   // "café au lait"
    EXPECT_EQ(text.str(), "caf\xc3\xa9 au lait");
  }
  {
    MString bytes;
    // The '*' is skipped and the missing padding after "RA" is accepted. The bytes are complete
    // all the same; false tells that the text was not well formed.
    EXPECT_FALSE(Base64::decodeMimeLenient(ZString("QU*JD\r\nRA"), bytes));
    EXPECT_EQ(bytes.str(), "ABCD");
    bytes = MString();
    Base64::decodeMimeLenient(ZString("QU*JD\r\nRA"), bytes);   // "ABCD", false
    MString text;
    EXPECT_FALSE(QuotedPrintable::decodeLenient(ZString("50% = half"), text));
    EXPECT_EQ(text.str(), "50% = half");
    text = MString();
    QuotedPrintable::decodeLenient(ZString("50% = half"), text);   // "50% = half", false
  }
  {
    MString text;
    // The blank before the line end has to be escaped, because a decoder drops plain trailing
    // blanks. The CR LF itself stays a line end.
    QuotedPrintable::encode(ZString("a=b \r\n"), text);   // "a=3Db=20\r\n"
    EXPECT_EQ(text.str(), "a=3Db=20\r\n");
  }
  {
    MString subject;
    // The blank between two adjacent encoded words disappears when both decode. Each word is
    // converted from its own charset, so E9 and C3 A9 both end as the same UTF-8 letter.
    EncodedWords::decode(ZString("=?ISO-8859-1?Q?Caf=E9?= =?UTF-8?B?w6k=?="), subject);   // "Caféé"
    EXPECT_EQ(subject.str(), "Caf\xc3\xa9\xc3\xa9");
  }
  {
    MString subject;
    // The expected base64 encodes the five UTF-8 bytes of the word, so this source must be read as
    // UTF-8.
    EncodedWords::encode(ZString("café"), subject);   // "=?UTF-8?B?Y2Fmw6k=?="
    EXPECT_EQ(subject.str(), "=?UTF-8?B?Y2Fmw6k=?=");
  }
}

TEST(HeaderSamples, JString) {
  {
    JString doc;                         // {}
    doc["name"] = "Vexal";               // {"name":"Vexal"}
    // Text that reads as a JSON number is stored as a number, without quotes; "Vexal" does not and
    // becomes a string.
    doc["health"] = "100";               // {"name":"Vexal","health":100}
    EXPECT_EQ(doc.str(), "{\"name\":\"Vexal\",\"health\":100}");
    EXPECT_EQ(captureOutput([&] {
      std::cout << doc["name"];            // Vexal
    }).out, "Vexal");
  }
  {
    JString doc;
    // Assigning a ZString to the whole document parses it as JSON, and the blanks between the
    // tokens are dropped.
    doc = ZString("{ \"a\": [1, 2] }");   // {"a":[1,2]}
    EXPECT_EQ(doc.str(), "{\"a\":[1,2]}");
  }
  {
    JString doc;
    // Text that holds a JSON object is stored as an object, not as a quoted string, so the path
    // below can step into it.
    doc["object1"] = "{\"attr2\":{\"xattr3\":\"xvalue3\"}}";
    ZString found = doc.find("object1.attr2.xattr3");   // xvalue3
    EXPECT_EQ(found.str(), "xvalue3");
  }
  {
    JString doc;
    doc["array"] = "[\"test1\",\"test2\",\"test3\"]";
    doc["name"] = "Vexal";            // setString, then changed("name", "Vexal")
    // The type on the left decides how the element is read: std::string asks for the string's
    // content, while ZString gets the raw JSON text, brackets and quotes included.
    std::string n = doc["name"];       // getString
    ZString raw = doc["array"];        // find: ["test1","test2","test3"]
    EXPECT_EQ(n, "Vexal");
    EXPECT_EQ(raw.str(), "[\"test1\",\"test2\",\"test3\"]");
  }
  {
    JString doc;
    doc = ZString("{\"list\":[{\"id\":7},{\"id\":8}]}");
    for (int i = 0; i < 2; ++i) {
      int id = doc.getInt("list[" + std::to_string(i) + "].id");
      EXPECT_EQ(id, 7 + i);
      // The path leads into an array element, and the missing member is added to that element
      // after its id.
      doc["list[" + std::to_string(i) + "].name"] = "Vexal";
    }
    EXPECT_EQ(doc.str(), "{\"list\":[{\"id\":7,\"name\":\"Vexal\"},{\"id\":8,\"name\":\"Vexal\"}]}");
  }
  {
    JString doc;
    doc = ZString("{\"name\":\"Vexal\",\"stats\":{\"level\":3},\"server\":{\"port\":8080},\"port\":70000}");
    const JString& settings = doc;
    // Reading through a const document works with the same path syntax; the dot steps from
    // "server" into its member.
    int port = settings["server.port"];
    EXPECT_EQ(port, 8080);
    std::string name = doc["name"];   // getString
    int level = doc["stats.level"];   // getInt, checked against the range of int
    EXPECT_EQ(name, "Vexal");
    EXPECT_EQ(level, 3);
    expectThrowText([&] {
      // The conversion checks the range before it narrows. A plain cast would wrap 70000 to 4464,
      // that is 70000 - 65536.
      unsigned short port = doc["port"];   // 70000 throws: outside an unsigned 16-bit integer
      (void)port;
    }, "Number at path is outside the range of an unsigned 16-bit integer.");
  }
  {
    struct Watched : JString {
      std::string last;
      // Gets the path and the new value as text, after the document has been changed: the size 3
      // arrives as "3".
      void changed(ZString key, ZString value) override { last = key.str() + "=" + value.str(); }
    } doc;
    std::vector<std::string> names{"a", "b", "c"};
    doc["count"] = names.size();      // setInt, then changed("count", "3")
    EXPECT_EQ(doc.last, "count=3");
    // The 8 holds where long has 64 bits.
    doc["size"] = sizeof(long);   // {"size":8}
    EXPECT_EQ(doc.str(), "{\"count\":3,\"size\":8}");
  }
  {
    JString doc;
    doc = ZString("{\"list\":[1,2]}");
    // The elements behind the erased one move up, so the 2 is at index 0 afterwards.
    doc.erase("list[0]");   // {"list":[1,2]} becomes {"list":[2]}
    EXPECT_EQ(doc.str(), "{\"list\":[2]}");
    doc = ZString("{\"list\":[1,2]}");
    doc.append("list", "3");   // {"list":[1,2]} becomes {"list":[1,2,3]}
    EXPECT_EQ(doc.str(), "{\"list\":[1,2,3]}");
  }
  {
    JString doc;
    doc = ZString("{\"object1\":{\"attr1\":1,\"attr2\":2}}");
    EXPECT_EQ(captureOutput([&] {
      // The members come in the order in which they stand in the text.
      for (const JString::Entry& e : doc.entries("object1")) std::cout << e.name << '\n';
    }).out, "attr1\nattr2\n");
  }
  {
    JString doc;
    expectThrowText([&] {
      // The parser expects ',' or ']' after the 1 and meets the 2, the fourth character of the
      // line. The document reads {} after the throw.
      doc = ZString("[1 2]");              // throws "Malformed JSON at line 1, column 4: ..."
    }, "Malformed JSON at line 1, column 4: Expected ',' or ']'.");
    EXPECT_EQ(doc.str(), "{}");
    // The path does not exist yet, so append creates the array and puts the value in as its first
    // element.
    doc.append("tags", "a");   // {} becomes {"tags":["a"]}
    EXPECT_EQ(doc.str(), "{\"tags\":[\"a\"]}");
    // JString::text forces a string, which keeps the leading zero and the quotes. JString::raw
    // takes its argument as JSON and stores an array.
    doc["zip"] = JString::text("01234");   // {"zip":"01234"}
    doc["ids"] = JString::raw("[1, 2]");   // {"ids":[1,2]}
    EXPECT_EQ(doc.str(), "{\"tags\":[\"a\"],\"zip\":\"01234\",\"ids\":[1,2]}");
    // 1 << 20 is 1048576, far above the length of this text, so the limit changes nothing and both
    // calls agree.
    MString shown = doc.pretty(1 << 20);   // at most 1 MiB
    EXPECT_EQ(shown.str(), doc.pretty().str());
    doc = ZString("{\"servers\":[{\"port\":8080}]}");
    JString::Path port = JString::Path::pointer("/servers/0/port");
    int p = doc.getInt(port);   // the same as doc.getInt("servers[0].port")
    EXPECT_EQ(p, 8080);
  }
  {
    JString doc;
    // Assigning through the MString base stores the text without parsing it. An assignment to the
    // JString itself would throw before validate could be shown.
    static_cast<MString&>(doc) = "{\n  \"a\" 1\n}";
    EXPECT_EQ(captureOutput([&] {
      JString::Validity v = doc.validate();
      if (!v) std::cerr << "line " << v.line << ", column " << v.column << ": " << v.reason;
    }).err, "line 2, column 7: Expected ':' after a member name.");
  }
}

TEST_F(InScratchDir, JFileAndMFileSamples) {
  {
    JFile settings("settings.json");   // missing or empty file: {}
    // The path creates the missing object "ui" on the way. No save is called: the file is written
    // when settings goes out of scope.
    settings.setString("ui.language", "en");
  }                                    // settings.json now holds {"ui":{"language":"en"}}
  EXPECT_EQ(readFile("settings.json"), "{\"ui\":{\"language\":\"en\"}}");
  writeFile("notes.txt", "a\nb");
  {
    // The added line feed lets the text appended below start on a line of its own.
    MFile notes("notes.txt");   // "a\nb" on disk loads as "a\nb\n"
    EXPECT_EQ(notes.str(), "a\nb\n");
    notes << "c\n";
  }                             // notes.txt now holds "a\nb\nc\n"
  EXPECT_EQ(readFile("notes.txt"), "a\nb\nc\n");
  {
    MFile notes("notes.txt");   // "a\nb" on disk loads as "a\nb\n"
    notes << "c\n";
    notes.save();               // throws when it cannot be written
    // Read while notes is still alive, so the content comes from the explicit save and not from
    // the end of the scope.
    EXPECT_EQ(readFile("notes.txt"), "a\nb\nc\nc\n");
  }                             // unchanged since the save: not written again
  Output written = captureOutput([] {
    MFile config("app.conf");
    config << "port=8080\n";
    // An explicit save lets the caller catch the exception. The empty error output checked below
    // shows that this one succeeded.
    try { config.save(); } catch (const Exception& e) { std::cerr << e << '\n'; }
  });
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(readFile("app.conf"), "port=8080\n");
  for (int round = 0; round < 2; ++round) {
    JFile counter("count.json", FileLock::exclusive);   // other processes wait here
    // In the first round "n" is missing and starts at 1. The JFile goes at the end of each round,
    // so the second one opens the file anew, finds the 1 and stores 2.
    counter.setInt("n", counter.exists("n") ? counter.getInt("n") + 1 : 1);
    counter.save();
  }
  EXPECT_EQ(readFile("count.json"), "{\"n\":2}\n");
}

TEST_F(InScratchDir, LogSamples) {
  LogLines listener;
  {
    // The listener must outlive its registration; being declared before it, outside the block, it
    // does.
    LogRegistration registration(listener);   // `listener` receives lines until this goes
    Log(LOG_WARN) << "disk at " << 93 << "%";
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_NE(listener.lines[0].find("[WARN]  :disk at 93%\n"), std::string::npos);
  }
  EXPECT_EQ(Log::logListener, nullptr);
  // The braces matter: with parentheses the line would declare a reference named listener instead
  // of creating a Log.
  Log{&listener};                            // raw: registered until replaced
  EXPECT_EQ(Log::logListener, &listener);
  // No scope ends a raw registration, so it is cleared by hand. Left in place, the pointer would
  // outlive the local listener. The cast gives the null pointer the listener's type.
  Log(static_cast<LogListener*>(nullptr));

  Log::levelMask = LOG_ALL & ~LOG_EXCEPT;   // exceptions caught on purpose stay quiet
  int before = Log::seq;
  // Constructing an Exception is enough to log it, thrown or not. With LOG_EXCEPT masked out, the
  // sequence number does not move.
  Exception quiet("quiet");
  EXPECT_EQ(Log::seq, before);
  // The mask is shared by the whole process. The alert at the end of this test needs LOG_EXCEPT
  // switched on again.
  Log::levelMask = LOG_ALL;

  {
    File logFile("app.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
    LogRegistration toFile(logFile, LOG_WARN | LOG_EXCEPT);
    // LOG_INFO is not among the levels given to the registration, so this line does not reach the
    // file.
    Log(LOG_INFO) << "not for the file";
    Log(LOG_WARN) << "to the file";
  }
  EXPECT_EQ(Log::logFile, nullptr);
  EXPECT_EQ(readFile("app.log").find("not for the file"), std::string::npos);
  EXPECT_NE(readFile("app.log").find("[WARN]  :to the file\n"), std::string::npos);
  {
    File logFile("app.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
    LogRegistration toFile(logFile);
    // The registration was made without levels, so they are set afterwards. O_APPEND keeps the
    // lines of the first block in the file.
    Log::fileLevels = LOG_WARN | LOG_EXCEPT;   // the file gets only warnings and failures
    Log(LOG_INFO) << "dropped";
  }
  EXPECT_EQ(readFile("app.log").find("dropped"), std::string::npos);

  struct Alerts : LogListener {
    std::vector<std::string> alerts;
    void onLogLine(const std::string&) override {}
    // Gets the level beside the line and can therefore pick out exceptions; onLogLine has no level
    // to go by and does nothing here.
    void onLogEntry(int level, const std::string& line) override {
      if (level == LOG_EXCEPT) alerts.push_back(line);
    }
  } alerting;
  {
    LogRegistration registration(alerting);
    Log(LOG_WARN) << "not an alert";
    Exception raised("An alert.", "x.cpp", 1, 0);
  }
  ASSERT_EQ(alerting.alerts.size(), 1u);
  EXPECT_NE(alerting.alerts[0].find("[EXCEPT]: An alert.(x.cpp:1)"), std::string::npos);
}

TEST(HeaderSamples, HttpMessages) {
  {
    ZString text("GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n");
    IMFStartLine line;
    // The cursor passes the whole line with its CR LF, so header parsing can go on from there.
    line.parseRequest(text);   // true; method "GET", target "/index.html", cursor on "Host"
    EXPECT_EQ(line.getMethod().str(), "GET");
    EXPECT_EQ(line.getTarget().str(), "/index.html");
    EXPECT_EQ(std::string(text.getCursor(), 4), "Host");
  }
  {
    ZString text("HTTP/1.1 404 Not Found\r\n");
    IMFStartLine line;
    line.parseStatus(text);   // true; status 404, reason "Not Found"
    EXPECT_EQ(line.getStatus(), 404);
    EXPECT_EQ(line.getReason().str(), "Not Found");
  }
  {
    IMFChunkedDecoder decoder;
    std::vector<ZString> data;
    ZString in("5\r\nhello\r\n0\r\n\r\nGET /next");
    // The chunk of size 0 and the empty line after it end the body. What follows belongs to the
    // next request and stays unread.
    decoder.decode(in, data);   // true, data {"hello"}, cursor on "GET /next"
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].str(), "hello");
    EXPECT_EQ(in.unparsed().str(), "GET /next");
  }
  {
    IMFChunkedDecoder decoder;
    char buffer[] = "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    // Leaves out the literal's final zero, which is not part of the received data.
    size_t received = sizeof buffer - 1;
    size_t decoded;
    // The result counts the bytes consumed with their framing, 20 here; decoded counts the data
    // alone, 5. The data moves to the front of the same buffer and overwrites the framing.
    size_t used = decoder.decodeInPlace(buffer, received, decoded);   // data at buffer[0, decoded)
    EXPECT_EQ(used, received);
    EXPECT_EQ(std::string(buffer, decoded), "abcde");
  }
  {
    IMFMessage message;
    ZString text("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    // The request announces no body, so it is whole at the empty line after its fields.
    bool whole = message.parse(text, IMFStartLine::Kind::request);   // true
    EXPECT_TRUE(whole);
    EXPECT_EQ(message.getStartLine().getMethod().str(), "GET");
    message.setLimits(IMFLimits().setFieldCount(64));
    EXPECT_EQ(message.getLimits().fieldCount, 64u);
  }
  {
    IMFLimits limits;
    // The setters chain on the same object: both values are read back from limits itself.
    limits.setHeaderBytes(8192).setFieldCount(64);
    EXPECT_EQ(limits.headerBytes, 8192u);
    EXPECT_EQ(limits.fieldCount, 64u);
  }
  {
    IMFMessage message;
    // Written out as it is, the value would end its line at the CR LF and start a second field,
    // Set-Cookie. The check refuses it when the header is added.
    EXPECT_THROW_TEXT(
        message.addHeader("X-User", "alice\r\nSet-Cookie: admin=1");   // throws
        , "Header value holds CR, LF or NUL.");
  }
  {
    struct Receiver : IMFMultipartStream::Receiver {
      std::string seen;
      void onPartBegin(std::span<const IMFHeader> headers) override { seen += std::to_string(headers.size()); }
      // Content may come in several pieces, so it is appended. It is also copied, since the buffer
      // behind it is overwritten by the next read.
      void onPartContent(const ZString& content) override { seen += content.str(); }
      void onPartEnd() override { seen += ";"; }
    } receiver;
    int fd = open("form.txt", O_RDWR | O_CREAT | O_TRUNC, 0644);
    const std::string body = "--XYZ\r\nA: 1\r\n\r\none\r\n--XYZ--\r\n";
    ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    // Writing left the file position at the end; without the step back the first read would return
    // 0 and the stream would get nothing.
    lseek(fd, 0, SEEK_SET);
    // Seven bytes cut the 29-byte body in awkward places: the third read ends with "\r\n-", and
    // just the next one shows that this begins a delimiter and is not content.
    char buffer[7];
    ssize_t n;
    IMFMultipartStream stream(ZString("XYZ"), receiver);   // a Receiver that stores each part
    while ((n = read(fd, buffer, sizeof buffer)) > 0) stream.feed(buffer, n);
    stream.finish();
    close(fd);
    // One header, the content "one" without the line break before the delimiter, and one end of
    // part.
    EXPECT_EQ(receiver.seen, "1one;");
  }
}

// clang-format on

}  // namespace
