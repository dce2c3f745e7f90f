// IMFPart: one body part of a multipart body (RFC 2046 section 5.1), as windows onto the
// caller's message text. A part is an IMFEntity, as a message is; see IMFEntity.h.
#ifndef OSTREL_IMFPART_H
#define OSTREL_IMFPART_H

#include "IMFEntity.h"

#endif  // OSTREL_IMFPART_H
