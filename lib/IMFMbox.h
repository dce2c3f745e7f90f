// IMFMbox: the messages of an mbox file, the form in which mail programs store a mailbox.
#ifndef OSTREL_IMFMBOX_H
#define OSTREL_IMFMBOX_H

#include "MString.h"
#include "ZString.h"

namespace ostrel {

// Splits the text of an mbox file into its messages, as windows onto the text (nothing copied).
// Each message starts with a separator line "From " (sender, date) at the start of a line and
// runs to the next one; the empty line written before each separator belongs to no message.
// Lines of a message that begin with "From " were written quoted as ">From " (mboxo), or every
// line of '>'s followed by "From " gained one more '>' (mboxrd); unquoted() gives the text back.
//
//   IMFMbox mbox(fileText);
//   for (ZString mail; mbox.next(mail);) IMFMessage message(mail, IMFMessage::BodyEnd::endOfText);
class IMFMbox {
 public:
  // How lines beginning with "From " were quoted in the messages.
  enum class Format {
    mboxo,   // ">From " stands for "From "; ">>From " stays as it is
    mboxrd,  // one '>' is removed from every line of '>'s followed by "From "
  };

  // The whole window of `text` (from its first byte, whatever its cursor). Text before the first
  // separator line (which a file should not have) is skipped.
  explicit IMFMbox(ZString text);

  // Sets `message` to the next message, without its separator line and without the empty line
  // before the next separator, and answers true; false when there is none left. The message's
  // separator line (without its line end) is getFromLine() afterwards.
  //
  //   ZString mail;
  //   while (mbox.next(mail)) ++count;
  bool next(ZString& message);

  // The separator line of the message last given by next().
  ZString getFromLine() const { return fromLine; }

  // A copy of `message` with its "From " lines unquoted as `format` says. The window itself is
  // what the parsers read; this copy is for a reader who shows or stores the message.
  //
  //   IMFMbox::unquoted(ZString(">From me\n>>From you\n"), IMFMbox::Format::mboxrd);
  //   // "From me\n>From you\n"
  static MString unquoted(ZString message, Format format);

 private:
  const char* at;
  const char* end;
  ZString fromLine;
};

}  // namespace ostrel

#endif  // OSTREL_IMFMBOX_H
