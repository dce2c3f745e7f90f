// Base64: the codec between bytes and the Base64 text of RFC 4648.
#ifndef OSTREL_BASE64_H
#define OSTREL_BASE64_H

#include <string>

#include "MString.h"
#include "ZString.h"

namespace ostrel {

// The 64-character alphabet of RFC 4648, section 4 (Table 1); a character's value is its
// position in this text.
extern const std::string base64_chars;

// Converts bytes to and from Base64 text (RFC 4648, section 4: the standard alphabet with '='
// padding). Encoding never inserts line breaks; decoding is lenient and never fails. An instance
// carries no state, so any instance serves.
//
//   Base64().encode(ZString("ABC"));    // "QUJD"
//   Base64().decode(ZString("QQ=="));   // "A"
class Base64 {
 public:
  // True for the 64 characters of the alphabet (ASCII letters and digits, '+' and '/'); false
  // for everything else, '=' included.
  bool isBase64(unsigned char c);
  // The Base64 text of the whole window from its first byte, wherever its cursor stands:
  // 4 * ceil(n / 3) characters for n bytes, '=' filling the last group. Throws nothing.
  MString encode(ZString data);
  // The bytes of the Base64 text in the whole window, read from its first byte up to the first
  // character outside the alphabet ('=', white space, a line break, anything else), which ends
  // the text without error. Padding is optional; a last group of one character gives nothing,
  // and the unused low bits of the last character are ignored. Throws nothing.
  //
  //   Base64().decode(ZString("QU\nJD"));   // "A": the line break ends the text
  MString decode(ZString b64data);
};

}  // namespace ostrel

#endif  // OSTREL_BASE64_H
