// IMFMultipart: a multipart/form-data body cut into its sections at the boundary (RFC 2046
// section 5.1).
#ifndef OSTREL_IMFMULTIPART_H
#define OSTREL_IMFMULTIPART_H

#include <string>
#include <vector>

#include "IMFBody.h"

namespace ostrel {

// A multipart body: its window is the whole body text, and `sections` are windows onto it, in
// text order. Nothing is copied, trimmed or parsed inside a part.
//
//   ZString text("--XYZ\r\nA: 1\r\n\r\none\r\n--XYZ\r\nB: 2\r\n\r\ntwo\r\n--XYZ--\r\n");
//   IMFMultipart body(text, "XYZ");   // 3 sections; section 1 has its cursor on "B: 2"
class IMFMultipart : public IMFBody {
 public:
  // An empty window and no sections.
  IMFMultipart();

  // Takes a copy of `in` as the window, then cuts `in` from its cursor at each delimiter: LF
  // "--" and the whole window of `boundary`, the LF alone or after a CR (a bare LF ends a line
  // as CR LF does, RFC 9112 section 2.2; the CR of a CR LF goes with the delimiter). At most
  // 255 cuts; the rest stays in the last piece. A section that is exactly "--\r\n" or "--\n"
  // (what follows the close delimiter) becomes an empty window; a section that starts with
  // CR LF or LF gets its cursor after it, so it stands on the part's first header line. The text
  // before the first delimiter is section 0, and a boundary that never occurs gives one section.
  // Uses the split of `in`, which replaces `in`'s piece list and puts its cursor back at its
  // start.
  IMFMultipart(ZString& in, ZString boundary);

  // The whole body text, boundary lines included.
  std::string toString();

  // The number of sections.
  int getCount() const;

  // A copy of section `index`, keeping its cursor. Throws Exception
  // "Section index out of range on getSectionAt." unless 0 <= index < getCount().
  ZString getSectionAt(int index) const;

 protected:
  std::vector<ZString> sections;
};

}  // namespace ostrel

#endif  // OSTREL_IMFMULTIPART_H
