/*
 * Builds a body as a window onto text that the caller owns.
 */
#include "IMFBody.h"

namespace ostrel {

IMFBody::IMFBody() = default;

IMFBody::IMFBody(const ZString& body) : ZString(body) {}

}  // namespace ostrel
