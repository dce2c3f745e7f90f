// Reads an e-mail as it is stored in a file: the sender, the subject with its encoded words
// decoded, the text/plain part of a multipart/alternative inside a multipart/mixed, and the
// decoded size of the attachment.
//
// A mail carries no Content-Length: its body is the rest of the text (BodyEnd::endOfText). The
// body is cut into its parts, nested ones included; each part's content is decoded by its
// Content-Transfer-Encoding, and the Subject's RFC 2047 encoded words by EncodedWords.
#include <ostrel/EncodedWords.h>
#include <ostrel/IMFMessage.h>
#include <ostrel/IMFMultipart.h>
#include <ostrel/IMFPart.h>
#include <ostrel/MString.h>
#include <ostrel/ZString.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "mail-reader: wrong result: " << what << '\n';
    ++failures;
  }
}

// A mail as a mail program stores it: lines ended by LF, a folded Subject of two encoded words.
const char* const kMail =
    "From: =?ISO-8859-1?Q?Ren=E9e?= <renee@example.org>\n"
    "To: team@example.org\n"
    "Subject: =?UTF-8?B?UsOpdW5pb24=?=\n"
    " =?UTF-8?Q?_de_l'=C3=A9quipe?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"mixed-7f\"\n"
    "\n"
    "This is a multi-part message in MIME format.\n"
    "--mixed-7f\n"
    "Content-Type: multipart/alternative; boundary=\"alt-3c\"\n"
    "\n"
    "--alt-3c\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Bonjour, la r=C3=A9union est =C3=A0 10 h. Le plan est en pi=C3=A8ce jo=\n"
    "inte.\n"
    "--alt-3c\n"
    "Content-Type: text/html; charset=utf-8\n"
    "\n"
    "<p>Bonjour, la r&eacute;union est &agrave; 10 h.</p>\n"
    "--alt-3c--\n"
    "--mixed-7f\n"
    "Content-Type: application/pdf; name=\"plan.pdf\"\n"
    "Content-Disposition: attachment; filename=\"plan.pdf\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "JVBERi0xLjQKJcOkw7zDtsOfCjIgMCBvYmoKPDwvTGVuZ3RoIDMgMCBSPj4Kc3RyZWFtCkJUIC9G\n"
    "MSAxMiBUZiA3MiA3MjAgVGQgKFBsYW4pIFRqIEVUCmVuZHN0cmVhbQplbmRvYmoKJSVFT0YK\n"
    "--mixed-7f--\n";

// The header value with its folds removed and its encoded words decoded.
std::string decodedField(const ostrel::IMFMessage& message, const char* name) {
  for (const ostrel::IMFHeader& header : message.getHeaders()) {
    if (!header.getKey().equals(name)) continue;
    std::string unfolded = header.getUnfoldedValue();
    ostrel::MString decoded;
    ostrel::EncodedWords::decode(ostrel::ZString(unfolded), decoded);
    return decoded.str();
  }
  return "";
}

// True when the part's Content-Type, up to its parameters, is `type` in any case.
bool hasType(const ostrel::IMFPart& part, const char* type) {
  ostrel::MString value(part.getHeader("Content-Type", true));
  return value.toLower().trim().equals(type);
}

}  // namespace

int main() {
  ostrel::ZString text(kMail);
  ostrel::IMFMessage message(text, ostrel::IMFMessage::BodyEnd::endOfText);
  std::string from = decodedField(message, "From");
  std::string subject = decodedField(message, "Subject");
  std::cout << "From: " << from << "\nSubject: " << subject << '\n';
  expect(from ==
             "Ren\xc3\xa9"
             "e <renee@example.org>",
         "From");
  expect(subject == "R\xc3\xa9union de l'\xc3\xa9quipe", "Subject");

  auto* body = dynamic_cast<ostrel::IMFMultipart*>(message.getBody());
  if (body == nullptr) {
    std::cerr << "mail-reader: the body is not multipart\n";
    return 1;
  }

  // Every part at every depth, in text order, without recursion.
  std::vector<const ostrel::IMFPart*> pending;
  for (auto it = body->getParts().rbegin(); it != body->getParts().rend(); ++it)
    pending.push_back(&*it);
  std::string plain;
  size_t attachmentSize = 0;
  std::string attachmentName;
  while (!pending.empty()) {
    const ostrel::IMFPart* part = pending.back();
    pending.pop_back();
    for (auto it = part->getParts().rbegin(); it != part->getParts().rend(); ++it)
      pending.push_back(&*it);
    if (part->isMultipart()) continue;
    ostrel::ZString filename = part->getHeaderKeyPairValue("Content-Disposition", "filename");
    if (!filename.equals("false")) {
      attachmentName = filename.str();
      attachmentSize = part->getDecodedContent().getLength();
    } else if (plain.empty() && hasType(*part, "text/plain")) {
      plain = part->getDecodedContent().str();
    }
  }
  std::cout << "Text: " << plain << '\n'
            << "Attachment: " << attachmentName << ", " << attachmentSize << " bytes\n";

  expect(body->getPreamble().str() == "This is a multi-part message in MIME format.", "preamble");
  expect(body->getCount() == 2 && body->getPartAt(0).getParts().size() == 2, "nesting");
  expect(plain ==
             "Bonjour, la r\xc3\xa9union est \xc3\xa0 10 h. Le plan est en pi\xc3\xa8"
             "ce jointe.",
         "text/plain part");
  expect(attachmentName == "plan.pdf" && attachmentSize == 111, "attachment");
  return failures == 0 ? 0 : 1;
}
