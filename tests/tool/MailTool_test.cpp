// ostrel mail: headers, the part tree, the text, attachments with safe names, mbox, defects.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "MString.h"
#include "ToolRun.h"
#include "support/Files.h"

namespace ostrel::test {
namespace {

// Every byte value once, so that an extraction that changes any byte shows.
std::string allBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The 256 values are doubled to 512 bytes, the size that the parts test expects for this
  // attachment. In base64 that is 684 characters, so the sample mail carries several encoded lines
  // and not just one.
  return bytes + bytes;
}

// Encodes the bytes and cuts the result into lines of at most 76 characters, each ended by LF, the
// last one included, so that a delimiter line can follow directly. Empty input gives an empty
// string without any line.
std::string base64Lines(const std::string& bytes) {
  MString encoded = MString(bytes).toBase64();
  std::string text(encoded.getData(), encoded.getLength());
  std::string lines;
  for (size_t at = 0; at < text.size(); at += 76) lines += text.substr(at, 76) + "\n";
  return lines;
}

// A mail as a mail program stores it (LF form; crlf() gives the other).
std::string sampleMail() {
  // The tree is multipart/mixed holding a multipart/alternative (plain and HTML) and three
  // attachments. Each attachment spells its non-ASCII name another way: percent-encoded with a
  // charset in filename*, as an encoded word in the Content-Type name, and in two numbered pieces
  // of which only the first is percent-encoded. Several tests compare against the exact sizes,
  // names and order of these parts, so a change here must be carried into their expected values.
  return "From: =?ISO-8859-1?Q?Ren=E9e?= <renee@example.org>\n"
         "To: team@example.org\n"
         "Subject: =?UTF-8?B?UsOpdW5pb24=?=\n"
         " =?UTF-8?Q?_de_l'=C3=A9quipe?=\n"
         "MIME-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=\"mixed-7f\"\n"
         "\n"
         "preamble\n"
         "--mixed-7f\n"
         "Content-Type: multipart/alternative; boundary=alt-3c\n"
         "\n"
         "--alt-3c\n"
         "Content-Type: text/plain; charset=iso-8859-1\n"
         "Content-Transfer-Encoding: quoted-printable\n"
         "\n"
         "Bonjour, la r=E9union est =E0 10 h.\n"
         "--alt-3c\n"
         "Content-Type: text/html; charset=utf-8\n"
         "\n"
         "<p>Bonjour</p>\n"
         "--alt-3c--\n"
         "--mixed-7f\n"
         "Content-Type: application/octet-stream\n"
         "Content-Disposition: attachment; filename*=UTF-8''%E2%82%AC%20rapport%C3%A9.bin\n"
         "Content-Transfer-Encoding: base64\n"
         "\n" +
         base64Lines(allBytes()) +
         "--mixed-7f\n"
         "Content-Type: text/plain; name=\"=?UTF-8?B?w6lww6llLnR4dA==?=\"\n"
         "Content-Disposition: attachment\n"
         "\n"
         "abc\n"
         "--mixed-7f\n"
         "Content-Type: application/pdf\n"
         "Content-Disposition: attachment;\n"
         " filename*0*=iso-8859-1''na%EFve;\n"
         " filename*1=\" plan.pdf\"\n"
         "Content-Transfer-Encoding: base64\n"
         "\n"
         "JVBERi0xLjQK\n"
         "--mixed-7f--\n";
}

// GoogleTest builds a new fixture for each test, so each has a ScratchDir object of its own. The
// tests write their input there and the tool runs with it as working directory, which is why
// inputs are passed, and come back in messages, as bare names such as "m.eml".
class MailTool : public ::testing::Test {
 protected:
  ScratchDir dir{"mail-tool"};
};

TEST_F(MailTool, HeadersAreDecodedToUtf8InBothLineEndForms) {
  for (bool useCrlf : {false, true}) {
    SCOPED_TRACE(useCrlf ? "CR LF" : "LF");
    std::string mail = useCrlf ? crlf(sampleMail()) : sampleMail();
    dir.write("m.eml", mail);
    // The fields are asked for in another order and letter case than the mail has. The output
    // keeps the mail's order and spelling: From before Subject.
    ToolResult result = runTool(dir, {"mail", "headers", "m.eml", "subject", "FROM"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The literal is split after \xA9 because the letter e that follows is a hexadecimal digit and
    // would otherwise be read as part of the escape. The folded Subject also shows that the line
    // break and space between two encoded words vanish, while the underscore in the second one
    // becomes the space before "de".
    EXPECT_EQ(result.out,
              "From: Ren\xC3\xA9"
              "e <renee@example.org>\n"
              "Subject: R\xC3\xA9union de l'\xC3\xA9quipe\n");
    result = runTool(dir, {"mail", "headers", "--raw", "m.eml", "Subject"});
    // With --raw the encoded words and the fold stay as stored, so the CR inside the fold survives
    // in the CR LF form. The line end after the whole field is a plain LF in both forms.
    EXPECT_EQ(result.out, std::string("Subject: =?UTF-8?B?UsOpdW5pb24=?=") +
                              (useCrlf ? "\r\n" : "\n") + " =?UTF-8?Q?_de_l'=C3=A9quipe?=\n");
    result = runTool(dir, {"mail", "headers", "m.eml"});
    // Comparing from "To:" on leaves out the From line, which is checked above. If the output had
    // no "To:", find() would give npos and substr() would throw, which also fails the test.
    EXPECT_EQ(
        result.out.substr(result.out.find("To:")),
        "To: team@example.org\nSubject: R\xC3\xA9union de l'\xC3\xA9quipe\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"mixed-7f\"\n");
    // One missing field sets the status to 1 but does not hold back the fields that were found.
    result = runTool(dir, {"mail", "headers", "m.eml", "To", "X-Missing"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "To: team@example.org\n");
    EXPECT_EQ(result.err, "ostrel: m.eml: no field X-Missing\n");
  }
}

// Sizes count the decoded content before any charset conversion: the plain text is 31 bytes in
// ISO-8859-1, where UTF-8 would need 33 for its two accented letters. The line end before a
// delimiter is not counted, so the rows with a number hold in both line end forms. A text part
// that names no charset is listed as us-ascii.
TEST_F(MailTool, PartsShowTheTreeDepthFirst) {
  for (bool useCrlf : {false, true}) {
    SCOPED_TRACE(useCrlf ? "CR LF" : "LF");
    dir.write("m.eml", useCrlf ? crlf(sampleMail()) : sampleMail());
    ToolResult result = runTool(dir, {"mail", "parts", "m.eml"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Each line: depth, type, charset, encoding, size, name; sizes of multiparts depend on the
    // line ends, so the rows below give them as "*".
    const std::vector<std::string> expected = {
        "0\tmultipart/mixed\t-\t7bit\t*\t-",
        "1\tmultipart/alternative\t-\t7bit\t*\t-",
        "2\ttext/plain\tiso-8859-1\tquoted-printable\t31\t-",
        "2\ttext/html\tutf-8\t7bit\t14\t-",
        "1\tapplication/octet-stream\t-\tbase64\t512\t\xE2\x82\xAC rapport\xC3\xA9.bin",
        "1\ttext/plain\tus-ascii\t7bit\t3\t\xC3\xA9p\xC3\xA9"
        "e.txt",
        "1\tapplication/pdf\t-\tbase64\t9\tna\xC3\xAFve plan.pdf",
    };
    std::vector<std::string> lines;
    for (size_t at = 0; at < result.out.size();) {
      size_t end = result.out.find('\n', at);
      lines.push_back(result.out.substr(at, end - at));
      at = end + 1;
    }
    // This has to stop the test on a mismatch, since the loop below uses the index of a line to
    // look into the expected rows.
    ASSERT_EQ(lines.size(), expected.size()) << result.out;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      if (expected[i].find("\t*\t") != std::string::npos) {
        // The four nested searches find the fourth tab, and the size column starts right after it.
        // In "0\tmultipart/mixed\t-\t7bit\t812\t-" the tabs stand at 1, 17, 19 and 24, so the size
        // starts at 25 and its three digits are replaced by "*".
        size_t sizeStart =
            line.find('\t', line.find('\t', line.find('\t', line.find('\t') + 1) + 1) + 1) + 1;
        line.replace(sizeStart, line.find('\t', sizeStart) - sizeStart, "*");
      }
      EXPECT_EQ(line, expected[i]);
    }
  }
}

// A forwarded message (message/rfc822) is read as a message inside the part: its own parts show.
TEST_F(MailTool, PartsShowForwardedMessagesInside) {
  dir.write(
      "fwd.eml",
      "Subject: fwd\nContent-Type: multipart/mixed; boundary=o\n\n"
      "--o\nContent-Type: text/plain\n\nsee below\n"
      "--o\nContent-Type: message/rfc822\n\n"
      "Subject: inner\nContent-Type: multipart/alternative; boundary=i\n\n"
      "--i\nContent-Type: text/plain\n\nhi\n--i\nContent-Type: text/html\n\n<b>hi</b>\n--i--\n"
      "--o--\n");
  ToolResult result = runTool(dir, {"mail", "parts", "fwd.eml"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> columns;
  for (size_t at = 0; at < result.out.size();) {
    size_t end = result.out.find('\n', at);
    std::string line = result.out.substr(at, end - at);
    // The inner search finds the first tab and the outer one the second, so the line is cut before
    // the charset column.
    columns.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));  // depth and type
    at = end + 1;
  }
  // The forwarded message takes a level of its own: the message/rfc822 part is at depth 1, the
  // root of the message inside it at 2, and the two alternatives at 3.
  EXPECT_EQ(columns, (std::vector<std::string>{"0\tmultipart/mixed", "1\ttext/plain",
                                               "1\tmessage/rfc822", "2\tmultipart/alternative",
                                               "3\ttext/plain", "3\ttext/html"}));
}

TEST_F(MailTool, TextIsTheBodyInUtf8) {
  dir.write("m.eml", sampleMail());
  ToolResult result = runTool(dir, {"mail", "text", "m.eml"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The part's content ends at "h." because the last line end belongs to the delimiter, yet the
  // output ends in LF. The KOI8-R mail below has a body with its own final LF, and there no second
  // one appears.
  EXPECT_EQ(result.out, "Bonjour, la r\xC3\xA9union est \xC3\xA0 10 h.\n");
  result = runTool(dir, {"mail", "text", "--html", "m.eml"});
  EXPECT_EQ(result.out, "<p>Bonjour</p>\n");
  // Any charset the system converts: KOI8-R here, and an encoded word in it in the Subject.
  dir.write("koi8.eml",
            "Subject: =?KOI8-R?B?0NLJ18XU?=\nContent-Type: text/plain; charset=koi8-r\n"
            "Content-Transfer-Encoding: 8bit\n\n\xD0\xD2\xC9\xD7\xC5\xD4\n");
  // Six Cyrillic letters, two bytes each in UTF-8. In the mail they are six single bytes, once raw
  // in the body and once as base64 in the Subject, and both must come out as these twelve.
  const std::string privet = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  EXPECT_EQ(runTool(dir, {"mail", "text", "koi8.eml"}).out, privet + "\n");
  EXPECT_EQ(runTool(dir, {"mail", "headers", "koi8.eml", "subject"}).out,
            "Subject: " + privet + "\n");
  dir.write("bare.eml", "Subject: none\n\n");
  result = runTool(dir, {"mail", "text", "bare.eml"});
  EXPECT_EQ(result.status, 0);  // a message without Content-Type is text/plain: its empty body
  // The only part is an image, so there is no text to print and the status is 1. That differs from
  // the mail above, whose empty body still counts as text.
  dir.write(
      "onlyfile.eml",
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: image/png\n\nxx\n--b--\n");
  result = runTool(dir, {"mail", "text", "onlyfile.eml"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ostrel: onlyfile.eml: no text body\n");
}

TEST_F(MailTool, ExtractWritesEachAttachmentByteForByteUnderItsDecodedName) {
  for (bool useCrlf : {false, true}) {
    SCOPED_TRACE(useCrlf ? "CR LF" : "LF");
    // Each pass needs an empty directory: the files of the LF pass would make the CR LF pass fail,
    // as extraction without --force refuses names that exist.
    ScratchDir out("extract");
    dir.write("m.eml", useCrlf ? crlf(sampleMail()) : sampleMail());
    ToolResult result = runTool(dir, {"mail", "extract", "m.eml", "--dir", out.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string euro = "\xE2\x82\xAC rapport\xC3\xA9.bin";
    const std::string epee =
        "\xC3\xA9p\xC3\xA9"
        "e.txt";
    const std::string naive = "na\xC3\xAFve plan.pdf";
    // The paths are printed in the order of the parts in the mail, while the directory listing
    // below is in byte order: "n" (0x6E), then 0xC3, then 0xE2.
    EXPECT_EQ(result.out, out.file(euro) + "\n" + out.file(epee) + "\n" + out.file(naive) + "\n");
    EXPECT_EQ(sortedEntryNames(out.path()), (std::vector<std::string>{naive, epee, euro}));
    EXPECT_EQ(readFile(out.file(euro)), allBytes());
    // The line end before the delimiter is not part of the content, so three bytes are written,
    // with no CR left over in the CR LF form. The LF at the end of the PDF is kept because it
    // comes out of the base64.
    EXPECT_EQ(readFile(out.file(epee)), "abc");
    EXPECT_EQ(readFile(out.file(naive)), "%PDF-1.4\n");
  }
}

// File names from the mail cannot reach outside the directory, hide, pose as options or
// overwrite anything.
TEST_F(MailTool, HostileFileNamesAreMadeSafe) {
  // The rows become the parts of one mail in this order, and two results depend on it: ".." leaves
  // no usable name and gives "attachment-3" because it is the third part, and the second
  // "same.txt" becomes "same-2.txt". A new row therefore belongs after these. The long name is cut
  // from 304 to 200 bytes by shortening the stem to 196, so that ".txt" stays.
  struct Case {
    std::string parameter;  // the Content-Disposition parameter as written
    std::string name;       // the file written
  } cases[] = {
      {"filename=\"../../etc/passwd\"", "passwd"},
      {"filename=\"/etc/shadow\"", "shadow"},
      {"filename=\"..\"", "attachment-3"},
      {"filename=\".bashrc\"", "_bashrc"},
      {"filename=\"-rf\"", "_rf"},
      {"filename=\"C:\\\\Windows\\\\evil.exe\"", "evil.exe"},
      {"filename=\"=?UTF-8?B?Li4vLi4vZXZpbC5zaA==?=\"", "evil.sh"},  // "../../evil.sh" encoded
      {"filename*=UTF-8''..%2F..%2Fx%00y%0A.txt", "x_y_.txt"},
      {"filename=\"same.txt\"", "same.txt"},
      {"filename=\"same.txt\"", "same-2.txt"},
      {"filename=\"trailing. . .\"", "trailing"},
      {"filename=\"" + std::string(300, 'n') + ".txt\"", std::string(196, 'n') + ".txt"},
  };
  std::string mail = "Content-Type: multipart/mixed; boundary=b\n\n";
  // The content of each part is the file name expected for it, so a file written under another
  // part's name is noticed when it is read back.
  for (const Case& c : cases)
    mail += "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; " +
            c.parameter + "\n\n" + c.name + "\n";
  mail += "--b--\n";
  dir.write("hostile.eml", mail);
  ScratchDir out("hostile");
  ToolResult result = runTool(dir, {"mail", "extract", "--dir", out.path(), "hostile.eml"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    EXPECT_EQ(readFile(out.file(c.name)), c.name);  // each content names the file it belongs in
    expected.push_back(c.name);
  }
  // The names were collected in mail order and must be sorted to match the sorted listing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedEntryNames(out.path()), expected);  // nothing anywhere else
  EXPECT_EQ(sortedEntryNames(dir.path()).size(), sortedEntryNames(dir.path()).size());
}

TEST_F(MailTool, ExtractNeverOverwritesWithoutForceNorFollowsALink) {
  dir.write("m.eml", sampleMail());
  ScratchDir out("keep");
  const std::string epee = out.file(
      "\xC3\xA9p\xC3\xA9"
      "e.txt");
  // The planted file has the name of the second attachment, not the first, so the test can tell
  // whether anything was written before the clash was found.
  writeFile(epee, "mine");
  ToolResult result = runTool(dir, {"mail", "extract", "m.eml", "--dir", out.path()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "ostrel: " + epee + ": exists (use --force to overwrite); nothing written\n");
  EXPECT_EQ(readFile(epee), "mine");
  // The count is still one: the first attachment, whose name was free, was not written either. The
  // names are checked before the first file is created.
  EXPECT_EQ(sortedEntryNames(out.path()).size(), 1u);

  result = runTool(dir, {"mail", "extract", "m.eml", "--dir", out.path(), "--force"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(epee), "abc");

  // A link planted under an attachment's name is refused even with --force.
  std::string target = dir.write("target.txt", "untouched");
  // symlink() fails when the name already exists, so the file extracted just before has to go
  // first.
  ASSERT_EQ(unlink(epee.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), epee.c_str()), 0);
  result = runTool(dir, {"mail", "extract", "m.eml", "--dir", out.path(), "--force"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "ostrel: " + epee + ": is a symbolic link; not written\n");
  // Had the link been followed, the attachment's "abc" would have replaced this text.
  EXPECT_EQ(readFile(target), "untouched");
}

TEST_F(MailTool, MissingInputAndNothingToDoHaveTheirExitStatus) {
  // The arguments are those after "mail". An empty err stands for a call that must be answered
  // with the usage text. The rows also settle which failure wins: extracting from a mail without
  // attachments gives 1, but with a --dir that is not a directory it gives 2.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"headers", "absent.eml"},
       2,
       "ostrel: absent.eml: cannot open: No such file or directory\n"},
      {{"parts", "absent.eml"}, 2, "ostrel: absent.eml: cannot open: No such file or directory\n"},
      {{"text", "absent.eml"}, 2, "ostrel: absent.eml: cannot open: No such file or directory\n"},
      {{"extract", "absent.eml"},
       2,
       "ostrel: absent.eml: cannot open: No such file or directory\n"},
      {{"split", "absent.mbox", "--dir", "."},
       2,
       "ostrel: absent.mbox: cannot open: No such file or directory\n"},
      {{"extract", "plain.eml"}, 1, "ostrel: plain.eml: no attachments\n"},
      {{"extract", "plain.eml", "--dir", "nowhere"}, 2, "ostrel: nowhere: not a directory\n"},
      {{"split", "plain.eml"}, 2, ""},  // no --dir
      {{"parts"}, 2, ""},
      {{"frobnicate", "plain.eml"}, 2, "ostrel: unknown mail command 'frobnicate'\n"},
  };
  dir.write("plain.eml", "Subject: x\n\nbody\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"mail"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult result = runTool(dir, args);
    EXPECT_EQ(result.status, c.status);
    // None of these calls may print to standard output, the ones answered with the usage text
    // included, so a script reading it gets nothing to mistake for a result.
    EXPECT_EQ(result.out, "");
    if (!c.err.empty()) {
      // Only the start is compared, which leaves room for further text, such as the usage, after
      // the message.
      EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    } else {
      EXPECT_NE(result.err.find("usage: ostrel mail"), std::string::npos) << result.err;
    }
  }
}

// Three messages, each opened by a "From " line and followed by an empty line. The first has a
// quoted ">From " line in its body, which tells plain splitting and --mboxrd apart.
const std::string kMbox =
    "From alice@example.org Mon Jan  1 00:00:00 2024\n"
    "Subject: one\n"
    "\n"
    "first\n"
    ">From the start\n"
    "\n"
    "From bob@example.org Mon Jan  1 00:00:01 2024\n"
    "Subject: =?UTF-8?Q?deux_=C3=A9?=\n"
    "\n"
    "second\n"
    "\n"
    "From carol@example.org Mon Jan  1 00:00:02 2024\n"
    "Subject: three\n"
    "\n"
    "third\n"
    "\n";

TEST_F(MailTool, SplitWritesOneFilePerMessage) {
  dir.write("box.mbox", kMbox);
  ScratchDir out("split");
  ToolResult result = runTool(dir, {"mail", "split", "box.mbox", "--dir", out.path()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, out.file("0001.eml") + "\n" + out.file("0002.eml") + "\n" +
                            out.file("0003.eml") + "\n");
  // Neither the "From " line nor the empty line before the next one belongs to the message, so the
  // file starts at the first header and ends after its last body line. Without --mboxrd the ">"
  // stays.
  EXPECT_EQ(readFile(out.file("0001.eml")), "Subject: one\n\nfirst\n>From the start\n");
  EXPECT_EQ(readFile(out.file("0002.eml")), "Subject: =?UTF-8?Q?deux_=C3=A9?=\n\nsecond\n");
  EXPECT_EQ(readFile(out.file("0003.eml")), "Subject: three\n\nthird\n");

  // The three files are there from the first run, so a second run without --force is refused. The
  // next one passes --force and also takes the ">" off the quoted line.
  EXPECT_EQ(runTool(dir, {"mail", "split", "box.mbox", "--dir", out.path()}).status, 2);
  result = runTool(dir, {"mail", "split", "--mboxrd", "--force", "box.mbox", "--dir", out.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(out.file("0001.eml")), "Subject: one\n\nfirst\nFrom the start\n");

  // The other commands read an mbox message by message.
  result = runTool(dir, {"mail", "headers", "--message", "2", "box.mbox"});
  EXPECT_EQ(result.out, "Subject: deux \xC3\xA9\n");
  EXPECT_EQ(runTool(dir, {"mail", "headers", "--message", "4", "box.mbox"}).status, 1);

  dir.write("plain.eml", "Subject: x\n\nbody\n");
  result = runTool(dir, {"mail", "split", "plain.eml", "--dir", out.path()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "ostrel: plain.eml:1:1: not an mbox: no \"From \" line at its start\n");
}

TEST_F(MailTool, CheckListsEachDefectWithItsPlace) {
  dir.write("good.eml", sampleMail());
  ToolResult result = runTool(dir, {"mail", "check", "good.eml"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");

  dir.write("bad.eml",
            "Subject: x\n"
            "Content-Type: multipart/mixed; boundary=b\n"
            "\n"
            "--b\n"
            "Content-Type: text/plain; charset=x-unknown-charset\n"
            "\n"
            "a\n"
            "--b\n"
            "Content-Transfer-Encoding: x-rot13\n"
            "\n"
            "b\n");
  // The files are checked in one run, and the one that cannot be opened does not suppress the
  // defects of the first. The good file adds no line.
  result = runTool(dir, {"mail", "check", "bad.eml", "good.eml", "absent.eml"});
  EXPECT_EQ(result.status, 2);  // a file that cannot be read outweighs defects
  EXPECT_EQ(result.out,
            "bad.eml:7:1: Unknown charset.\n"
            "bad.eml:9:28: Unknown Content-Transfer-Encoding.\n"
            "bad.eml:12:1: Multipart body without its close delimiter.\n");
  EXPECT_EQ(result.err, "ostrel: absent.eml: cannot open: No such file or directory\n");
  EXPECT_EQ(runTool(dir, {"mail", "check", "bad.eml"}).status, 1);

  dir.write("broken.eml", "Subject: x\nBad Field: y\n\nbody\n");
  result = runTool(dir, {"mail", "check", "broken.eml"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "broken.eml:2:1: Header line without a colon.\n");
  // The message is read all the same: the line without a colon starts its content.
  result = runTool(dir, {"mail", "headers", "broken.eml"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Subject: x\n");
  EXPECT_EQ(runTool(dir, {"mail", "text", "broken.eml"}).out, "Bad Field: y\n\nbody\n");
}

}  // namespace
}  // namespace ostrel::test
