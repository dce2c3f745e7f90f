// Reads an e-mail as a mail program stores it and shows what a reader sees: the sender,
// recipient, subject and date decoded, the text part as UTF-8, and each attachment's file name
// and size. The mail is read in mail mode (BodyEnd::endOfText): nothing in it throws, and what
// was wrong with it is listed as defects.
#include <ostrel/IMFDefect.h>
#include <ostrel/IMFEntity.h>
#include <ostrel/IMFMessage.h>
#include <ostrel/ZString.h>

#include <iostream>
#include <string>

namespace {

// Lines ended by LF, an ISO-8859-1 sender, a folded subject of two encoded words, a Latin-1 text
// part inside an alternative, and an attachment named by RFC 2231.
const char* const kMail =
    "From: =?ISO-8859-1?Q?Ren=E9e?= <renee@example.org>\n"
    "To: team@example.org\n"
    "Subject: =?UTF-8?B?UsOpdW5pb24=?=\n"
    " =?UTF-8?Q?_de_l'=C3=A9quipe?=\n"
    "Date: Tue, 15 Dec 2026 09:30:00 +0100\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"mixed-7f\"\n"
    "\n"
    "This is a multi-part message in MIME format.\n"
    "--mixed-7f\n"
    "Content-Type: multipart/alternative; boundary=\"alt-3c\"\n"
    "\n"
    "--alt-3c\n"
    "Content-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "La r=E9union est =E0 10 h. Le plan est en pi=E8ce jo=\n"
    "inte.\n"
    "--alt-3c\n"
    "Content-Type: text/html; charset=utf-8\n"
    "\n"
    "<p>La r&eacute;union est &agrave; 10 h.</p>\n"
    "--alt-3c--\n"
    "--mixed-7f\n"
    "Content-Type: application/pdf\n"
    "Content-Disposition: attachment; filename*=UTF-8''plan%20%C3%A9t%C3%A9.pdf\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "JVBERi0xLjQKJcOkw7zDtsOfCjIgMCBvYmoKPDwvTGVuZ3RoIDMgMCBSPj4Kc3RyZWFtCkJUIC9G\n"
    "MSAxMiBUZiA3MiA3MjAgVGQgKFBsYW4pIFRqIEVUCmVuZHN0cmVhbQplbmRvYmoKJSVFT0YK\n"
    "--mixed-7f--\n";

}  // namespace

int main() {
  ostrel::IMFMessage message(ostrel::ZString(kMail), ostrel::IMFMessage::BodyEnd::endOfText);
  std::string shown;
  for (const char* field : {"From", "To", "Subject", "Date"}) {
    shown += std::string(field) + ": " + message.getDecodedHeader(field) + "\n";
  }
  std::string text;
  for (const ostrel::IMFEntity& part : message.walk()) {
    if (auto name = part.filename()) {
      shown += "Attachment: " + *name + ", " +
               std::to_string(part.getDecodedContent().getLength()) + " bytes\n";
    } else if (text.empty() && part.getMediaType() == "text/plain") {
      text = part.getDecodedText().str();
    }
  }
  shown += "Text: " + text + "\n";
  for (const ostrel::IMFDefect& defect : message.getDefects()) {
    shown += "Defect at " + std::to_string(defect.offset) + ": " + defect.text + "\n";
  }
  std::cout << shown;

  const std::string expected =
      "From: Ren\xc3\xa9"
      "e <renee@example.org>\n"
      "To: team@example.org\n"
      "Subject: R\xc3\xa9union de l'\xc3\xa9quipe\n"
      "Date: Tue, 15 Dec 2026 09:30:00 +0100\n"
      "Attachment: plan \xc3\xa9t\xc3\xa9.pdf, 111 bytes\n"
      "Text: La r\xc3\xa9union est \xc3\xa0 10 h. Le plan est en pi\xc3\xa8"
      "ce jointe.\n";
  if (shown != expected) {
    std::cerr << "mail-reader: wrong result\n";
    return 1;
  }
  return 0;
}
