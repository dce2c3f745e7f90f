// EncodedWords: the encoded words of RFC 2047 in header field values ("=?UTF-8?B?...?=").
#ifndef OSTREL_ENCODEDWORDS_H
#define OSTREL_ENCODEDWORDS_H

#include "MString.h"
#include "ZString.h"

namespace ostrel {

// Decodes and writes the encoded words by which mail carries non-ASCII text in header fields
// such as Subject and From (RFC 2047): "=?" charset "?" encoding "?" encoded text "?=", the
// encoding B (Base64) or Q (a quoted-printable form where "_" is a blank). Both operations read
// the whole window from its first byte, whatever its cursor, and append to an MString.
//
//   MString subject;
//   EncodedWords::decode(ZString("=?ISO-8859-1?Q?Caf=E9?= =?UTF-8?B?w6k=?="), subject);   //
//   "Caféé"
class EncodedWords {
 public:
  // Appends the header field value `value` to `out` with every encoded word replaced by its text
  // in UTF-8. The charset (any case; an RFC 2231 language suffix "*en" is ignored) is converted
  // by the C library's iconv (UTF-8, US-ASCII and ISO-8859-1 directly); a word in a charset it
  // does not know is appended as it is written, undecoded. Blanks, tabs and line breaks between
  // two decoded words are dropped (RFC 2047 section 6.2); all other text, folds included, is
  // copied as it stands. A "=?" that does not start a whole encoded word (no closing "?=", a
  // blank inside, an encoding other than B or Q) is ordinary text. Returns the number of words
  // left undecoded for their charset: 0 when every word was decoded.
  //
  // Throws Exception, and `out` is left as it was:
  //   - the exceptions of Base64::decodeMime for the text of a B word (padding is required);
  //   - "Invalid escape in an encoded word." for "=" in a Q word that two hexadecimal digits do
  //     not follow.
  static int decode(ZString value, MString& out);

  // The same, as a mail reader must (RFC 2047 section 6.3): each word is decoded on its own, a
  // B word without its padding is read, and a word that still cannot be decoded is appended as
  // it is written. Returns the number of words left as written (broken or in an unknown
  // charset). Throws only "Text too long." when `out` would outgrow the largest MString.
  //
  //   EncodedWords::decodeLenient(ZString("=?UTF-8?Q?a=ZZ?= =?UTF-8?B?w6k?="), out);
  //   // "=?UTF-8?Q?a=ZZ?= é", returns 1
  static int decodeLenient(ZString value, MString& out);

  // Appends `text`, taken as UTF-8, to `out` as encoded words "=?UTF-8?B?...?=" of at most 75
  // characters each, separated by a blank; a UTF-8 character is never split between two words
  // (unless the text is not UTF-8). Nothing for an empty text. decode gives the text back.
  //
  //   EncodedWords::encode(ZString("café"), subject);   // "=?UTF-8?B?Y2Fmw6k=?="
  static void encode(ZString text, MString& out);
};

}  // namespace ostrel

#endif  // OSTREL_ENCODEDWORDS_H
