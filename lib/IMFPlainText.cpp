/*
 * Builds a plain text body by leaving construction to IMFBody.
 */
#include "IMFPlainText.h"

namespace ostrel {

IMFPlainText::IMFPlainText() = default;

IMFPlainText::IMFPlainText(const ZString& in) : IMFBody(in) {}

}  // namespace ostrel
