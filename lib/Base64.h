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

  // Decodes the Base64 body of a MIME entity (RFC 2045 section 6.8) in the whole window of
  // `text` and appends the bytes to `out`. Blanks, tabs, CR and LF anywhere are skipped (the
  // text comes in lines of up to 76 characters). Every group of four characters must be whole,
  // the last one padded with "=" or "==" and followed by nothing but blanks and line breaks.
  // The unused low bits of a padded group's last character are ignored. The whole groups between
  // breaks go through the vector kernels of decode(). The block of `out` may move.
  //
  // Throws Exception, and `out` is left as it was:
  //   - "Invalid character in Base64 text." for a byte outside the alphabet, '=', blanks and
  //     line breaks;
  //   - "Base64 padding out of place." for '=' that does not end a group of two or three
  //     characters, or any character after the padding;
  //   - "Base64 text ends inside a group of four characters." when the text stops inside a
  //     group (padding missing);
  //   - "Text too long." when `out` would outgrow the largest MString.
  //
  //   MString bytes;
  //   Base64::decodeMime(ZString("QUJD\r\nRA==\r\n"), bytes);   // "ABCD"
  static void decodeMime(ZString text, MString& out);

  // The same as a mail reader must (RFC 2045 section 6.8): every character outside the alphabet
  // is skipped, padding ends a group wherever it stands, and a last group of two or three
  // characters gives its bytes. Throws only "Text too long.". Returns false when a character
  // other than blanks, line breaks and padding was skipped, or a single character was left over.
  //
  //   Base64::decodeMimeLenient(ZString("QU*JD\r\nRA"), bytes);   // "ABCD", false
  static bool decodeMimeLenient(ZString text, MString& out);

  // Appends the Base64 text of the whole window of `data` to `out` as a MIME body (RFC 2045
  // section 6.8): lines of 76 characters separated by CR LF, no line end after the last one.
  // decodeMime gives the bytes back. Throws only Exception "Text too long." when `out` would
  // outgrow the largest MString.
  static void encodeMime(ZString data, MString& out);
};

}  // namespace ostrel

#endif  // OSTREL_BASE64_H
