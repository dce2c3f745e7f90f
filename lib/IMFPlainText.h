// IMFPlainText: the body of a text/plain Internet message.
#ifndef OSTREL_IMFPLAINTEXT_H
#define OSTREL_IMFPLAINTEXT_H

#include "IMFBody.h"

namespace ostrel {

// A text/plain body: its window is the body text inside the caller's message text.
class IMFPlainText : public IMFBody {
 public:
  // An empty window.
  IMFPlainText();
  // A copy of `in`: same text, length and cursor. No text is copied.
  explicit IMFPlainText(const ZString& in);
};

}  // namespace ostrel

#endif  // OSTREL_IMFPLAINTEXT_H
