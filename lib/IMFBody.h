// IMFBody: the content of an Internet message, as a window onto the caller's message text.
#ifndef OSTREL_IMFBODY_H
#define OSTREL_IMFBODY_H

#include "ZString.h"

namespace ostrel {

// The general body, for any content type without a class of its own. Its window is the body
// text; the caller keeps that text alive and unchanged while the body is in use. Bodies are
// destroyed through a pointer to IMFBody (the destructor is virtual through ZString).
class IMFBody : public ZString {
 public:
  // An empty window.
  IMFBody();
  // A copy of `body`: same text, length and cursor. No text is copied.
  explicit IMFBody(const ZString& body);
};

}  // namespace ostrel

#endif  // OSTREL_IMFBODY_H
