// A corpus of mail as mail programs write and store it, composed here by the RFCs (5322, 2045 to
// 2047, 2183, 2231), each message read in its LF form and its CR LF form and checked part by
// part: the tree of media types, each file name, each text decoded to UTF-8, each attachment's
// size, and the defects of the damaged ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IMFDefect.h"
#include "IMFEntity.h"
#include "IMFMessage.h"
#include "support/ExactText.h"

namespace ostrel {
namespace {

using Kind = IMFDefect::Kind;
using test::ExactText;

// One message and what must come out of it. The same expectations serve the LF and the CR LF form,
// so they hold nothing that depends on the line ends.
struct Mail {
  const char* label;
  std::string text;                 // written with LF; the CR LF form is made from it
  // The part before the first colon is also the name looked up, so it must match a field of the
  // message; fields not listed here are not checked.
  std::vector<std::string> fields;  // "Name: decoded value" of the message
  std::string tree;                 // one line per entity: depth, type, then "name=" / text / size
  // Kinds may stand in any order, as the test sorts both sides, but a kind found twice must be
  // listed twice. An empty list demands that no entity has a defect.
  std::vector<Kind> defects;
};

// Drops each CR, not just those before an LF, so it suits comparison only and cannot restore a
// text.
std::string withoutCR(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// Puts a CR before every LF without looking at the byte in front, so the input must be in LF form:
// "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
std::string toCRLF(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Text parts as their decoded text (CR dropped, so both forms compare alike), other leaves by
// their decoded size, and the file name where there is one.
std::string treeOf(const IMFEntity& root) {
  std::string tree;
  // The walk gives each entity before its parts, so the lines with their depth numbers describe
  // the nesting completely.
  for (const IMFEntity& entity : root.walk()) {
    std::string type = entity.getMediaType();
    tree += std::to_string(entity.getDepth()) + " " + type;
    // An entity without a file name gets no "name=" at all, which keeps a missing name apart from
    // an empty one.
    if (auto name = entity.filename()) tree += " name=" + *name;
    // Multiparts and enclosed messages print their type only; what they hold follows as lines of
    // its own.
    if (!entity.isMultipart() && !entity.isMessage()) {
      if (type.compare(0, 5, "text/") == 0) {
        // Transfer encoding and charset are both undone here, so the expected text is UTF-8
        // whatever the part was written in.
        tree += " [" + withoutCR(entity.getDecodedText().str()) + "]";
      } else {
        // The size is taken after decoding the transfer encoding; the encoded length would differ
        // between the two line end forms.
        tree += " " + std::to_string(entity.getDecodedContent().getLength()) + " bytes";
      }
    }
    tree += "\n";
  }
  return tree;
}

// The line end before a delimiter belongs to the delimiter: "Final." followed by "--inner" gives
// "[Final.]", while an extra empty line leaves one line end in the text. Text before the first and
// after the last delimiter, such as "Sent by the report job.", must not show up in a tree. A
// digest part without a type of its own counts as message/rfc822. Some literals are cut in two, as
// in "\x9f" "e aus", because a hex escape would otherwise swallow the following "e".
const Mail kCorpus[] = {
    {"plain text, folded fields, comments, quoted-printable UTF-8",
     "Return-Path: <ana@example.net>\n"
     "Received: from mx.example.net (mx.example.net [192.0.2.7])\n"
     "\tby mail.example.org with ESMTP id 4B2C; Tue, 15 Dec 2026 08:01:02 +0000\n"
     "Message-ID: <20261215080102.4B2C@example.net>\n"
     "Date: Tue, 15 Dec 2026 09:01:00 +0100 (CET)\n"
     "From: Ana Lima <ana@example.net> (work)\n"
     "To: \"Bo, Team Lead\" <bo@example.org>\n"
     "Subject: Quarterly numbers,\n"
     " second draft\n"
     "MIME-Version: 1.0\n"
     "Content-Type: text/plain; charset=UTF-8; format=flowed\n"
     "Content-Transfer-Encoding: quoted-printable\n"
     "\n"
     "Hi Bo,\n"
     "\n"
     "the numbers are in =E2=80=93 revenue grew 4 % over the last quarter, and th=\n"
     "e costs stayed flat.\n"
     "\n"
     "Ana\n",
     {"From: Ana Lima <ana@example.net> (work)", "Subject: Quarterly numbers, second draft"},
     "0 text/plain [Hi Bo,\n\nthe numbers are in \xe2\x80\x93 revenue grew 4 % over the last "
     "quarter, and the costs stayed flat.\n\nAna\n]\n",
     {}},
    {"alternative: Latin-1 text and Base64 HTML",
     "From: =?ISO-8859-1?Q?J=FCrg_M=FCller?= <jm@example.ch>\n"
     "To: list@example.org\n"
     "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus =?UTF-8?B?WsO8cmljaA==?=\n"
     "MIME-Version: 1.0\n"
     "Content-Type: multipart/alternative;\n"
     "\tboundary=\"----=_Part_17_1234.5678\"\n"
     "\n"
     "------=_Part_17_1234.5678\n"
     "Content-Type: text/plain; charset=ISO-8859-1\n"
     "Content-Transfer-Encoding: quoted-printable\n"
     "\n"
     "Gr=FC=DFe aus Z=FCrich\n"
     "------=_Part_17_1234.5678\n"
     "Content-Type: text/html; charset=UTF-8\n"
     "Content-Transfer-Encoding: base64\n"
     "\n"
     "PGh0bWw+PGJvZHk+PHA+R3LDvMOfZSBhdXMgWsO8cmljaDwvcD48L2JvZHk+PC9odG1sPgo=\n"
     "------=_Part_17_1234.5678--\n",
     {"From: J\xc3\xbcrg M\xc3\xbcller <jm@example.ch>",
      "Subject: Gr\xc3\xbc\xc3\x9f"
      "e aus Z\xc3\xbcrich"},
     "0 multipart/alternative\n"
     "1 text/plain [Gr\xc3\xbc\xc3\x9f"
     "e aus Z\xc3\xbcrich]\n"
     "1 text/html [<html><body><p>Gr\xc3\xbc\xc3\x9f"
     "e aus Z\xc3\xbcrich</p></body></html>\n]\n",
     {}},
    {"mixed: related HTML with an inline image, and an attachment named by RFC 2231",
     "From: reports@example.com\n"
     "To: ops@example.com\n"
     "Subject: Nightly report\n"
     "MIME-Version: 1.0\n"
     "Content-Type: multipart/mixed; boundary=outer-1\n"
     "\n"
     "This is a message in MIME format.\n"
     "\n"
     "--outer-1\n"
     "Content-Type: multipart/related; boundary=\"rel 2\"; type=\"text/html\"\n"
     "\n"
     "--rel 2\n"
     "Content-Type: text/html; charset=us-ascii\n"
     "\n"
     "<img src=\"cid:chart@example.com\">\n"
     "--rel 2\n"
     "Content-Type: image/png; name=chart.png\n"
     "Content-ID: <chart@example.com>\n"
     "Content-Transfer-Encoding: base64\n"
     "Content-Disposition: inline\n"
     "\n"
     "iVBORw0KGgoAAAANSUhEUg==\n"
     "--rel 2--\n"
     "\n"
     "--outer-1\n"
     "Content-Type: application/octet-stream\n"
     "Content-Transfer-Encoding: base64\n"
     "Content-Disposition: attachment;\n"
     " filename*0*=iso-8859-1'fr'r%E9sum%E9;\n"
     " filename*1=\"_2026.bin\"\n"
     "\n"
     "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\n"
     "--outer-1--\n"
     "Sent by the report job.\n",
     {"Subject: Nightly report"},
     "0 multipart/mixed\n"
     "1 multipart/related\n"
     "2 text/html [<img src=\"cid:chart@example.com\">]\n"
     "2 image/png name=chart.png 16 bytes\n"
     "1 application/octet-stream name=r\xc3\xa9sum\xc3\xa9_2026.bin 48 bytes\n",
     {}},
    {"a forwarded message inside a message",
     "From: bo@example.org\n"
     "To: cy@example.org\n"
     "Subject: Fwd: Quarterly numbers\n"
     "MIME-Version: 1.0\n"
     "Content-Type: multipart/mixed; boundary=fwd\n"
     "\n"
     "--fwd\n"
     "\n"
     "See below.\n"
     "--fwd\n"
     "Content-Type: message/rfc822\n"
     "Content-Disposition: inline\n"
     "\n"
     "From: Ana Lima <ana@example.net>\n"
     "Subject: =?UTF-8?Q?Quarterly_numbers_=E2=80=93_final?=\n"
     "Content-Type: multipart/alternative; boundary=inner\n"
     "\n"
     "--inner\n"
     "Content-Type: text/plain\n"
     "\n"
     "Final.\n"
     "--inner\n"
     "Content-Type: text/html\n"
     "\n"
     "<b>Final.</b>\n"
     "--inner--\n"
     "\n"
     "--fwd--\n",
     {"Subject: Fwd: Quarterly numbers"},
     "0 multipart/mixed\n"
     "1 text/plain [See below.]\n"
     "1 message/rfc822\n"
     "2 multipart/alternative\n"
     "3 text/plain [Final.]\n"
     "3 text/html [<b>Final.</b>]\n",
     {}},
    {"a digest of two messages (RFC 2046 section 5.1.5)",
     "From: digest@lists.example.org\n"
     "Subject: Example list digest, Vol 3, Issue 12\n"
     "MIME-Version: 1.0\n"
     "Content-Type: multipart/digest; boundary=\"---- next message ----\"\n"
     "\n"
     "------ next message ----\n"
     "\n"
     "From: ana@example.net\n"
     "Subject: first\n"
     "\n"
     "One.\n"
     "\n"
     "------ next message ----\n"
     "\n"
     "From: cy@example.org\n"
     "Subject: second\n"
     "Content-Type: text/plain; charset=koi8-r\n"
     "Content-Transfer-Encoding: base64\n"
     "\n"
     "8NLJ18XULCDNydI=\n"
     "\n"
     "------ next message ------\n",
     {"Subject: Example list digest, Vol 3, Issue 12"},
     "0 multipart/digest\n"
     "1 message/rfc822\n"
     "2 text/plain [One.\n]\n"
     "1 message/rfc822\n"
     "2 text/plain [\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, "
     "\xd0\xbc\xd0\xb8\xd1\x80]\n",
     {}},
    {"a damaged message, as mailboxes hold them",
     "From MAILER-DAEMON Tue Dec 15 07:00:00 2026\n"
     "Subject : =?UTF-8?Q?broken=ZZword?= and =?UTF-8?Q?good_one?=\n"
     "From: old@example.org\n"
     "Content-Type: multipart/mixed; boundary=\"cut\"\n"
     "\n"
     "--cut\n"
     "Content-Type: text/plain; charset=x-user-defined-nobody-knows\n"
     "\n"
     "caf\xe9\n"
     "--cut\n"
     "Content-Type: application/pdf; name=\"=?ISO-8859-1?Q?r=E9sum=E9.pdf?=\"\n"
     "Content-Transfer-Encoding: base64\n"
     "\n"
     "AAEC!!AwQF\n"
     "--cut\n"
     "Content-Type: multipart/alternative\n"
     "\n"
     "no boundary here\n",
     {"Subject: =?UTF-8?Q?broken=ZZword?= and good one", "From: old@example.org"},
     "0 multipart/mixed\n"
     "1 text/plain [caf\xe9]\n"
     "1 application/pdf name=r\xc3\xa9sum\xc3\xa9.pdf 6 bytes\n"
     "1 text/plain [no boundary here\n]\n",
     {Kind::fromLine, Kind::obsoleteFieldName, Kind::missingCloseDelimiter, Kind::missingBoundary}},
};

TEST(IMFMailCorpus, EveryMessageReadPartByPartInLfAndCrLfForm) {
  for (const Mail& mail : kCorpus) {
    // Both forms run against one set of expectations, so a difference in the handling of line ends
    // fails under the label of its form.
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(mail.label) + (crlf ? " (CR LF)" : " (LF)"));
      const std::string form = crlf ? toCRLF(mail.text) : mail.text;
      ExactText text(form);
      // No mode is passed: with endOfText the default is mail mode, which the damaged message
      // needs, as strict reading would throw on its first line.
      IMFMessage message(text.view(), IMFMessage::BodyEnd::endOfText);
      // The message must take the whole text, including what follows the last delimiter.
      EXPECT_TRUE(text.view().eod());
      for (const std::string& field : mail.fields) {
        std::string name = field.substr(0, field.find(':'));
        // Name and value are put together again, so a mismatch shows the whole field. The lookup
        // happens by the name cut from the expectation.
        EXPECT_EQ(name + ": " + withoutCR(message.getDecodedHeader(name)), field);
      }
      EXPECT_EQ(treeOf(message), mail.tree);
      std::vector<Kind> kinds;
      // Each entity lists its own defects, so the parts have to be visited too; looking at the
      // message alone would miss those found in a part.
      for (const IMFEntity& entity : message.walk()) {
        for (const IMFDefect& defect : entity.getDefects()) {
          kinds.push_back(defect.kind);
          // The offset may equal the size: a missing close delimiter, for one, can be noticed at
          // the very end of the text.
          EXPECT_LE(defect.offset, form.size());
        }
        // Nothing that needs no decoding is copied: every window lies in the text.
        const char* begin = form.size() ? text.view().getData() : nullptr;
        // A decoded or copied text would live elsewhere in memory; this bounds the entity's start
        // and the next check bounds the end of its content.
        EXPECT_GE(entity.getText().getData(), begin);
        // The end is one past the last byte, so for content that runs to the end of the text both
        // sides are equal.
        EXPECT_LE(entity.getContent().getData() + entity.getContent().getLength(),
                  begin + form.size());
      }
      // Walk order depends on the place of the defects in the tree, and the corpus does not
      // promise that order.
      std::sort(kinds.begin(), kinds.end());
      // The corpus is const, so its list is copied before it is sorted.
      std::vector<Kind> expected = mail.defects;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(kinds, expected);
    }
  }
}

}  // namespace
}  // namespace ostrel
