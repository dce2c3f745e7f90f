// IMFParameter: the value of one parameter of a MIME header field (RFC 2045 section 5.1, RFC 2231),
// decoded.
#ifndef OSTREL_IMFPARAMETER_H
#define OSTREL_IMFPARAMETER_H

#include <optional>
#include <string>
#include <string_view>

#include "ZString.h"

namespace ostrel {

// A parameter value as a reader wants it: without quotes, escapes resolved, RFC 2231 pieces
// joined and its charset converted to UTF-8. A value that needed none of this is a window onto
// the message text (isCopy() false); any other is held by the parameter itself.
//
//   auto boundary = IMFParameter::find("multipart/mixed; boundary=\"a b\"", "boundary");
//   boundary->view();   // "a b", a window onto the field value
class IMFParameter {
 public:
  // Finds the parameter `name` (any case) among the parameters of the field value `value`, read
  // from its first byte: ';'-separated "name=value" pairs, blanks and folds around them allowed,
  // a ';' inside a quoted value no separator. Returns nothing when no parameter of that name has
  // an '='. Decoding, by RFC 2231: "name*=charset'language'text" is percent-decoded and converted
  // from the charset to UTF-8 (an unknown charset leaves the bytes as they are);
  // "name*0=", "name*1*=", ... are joined in the order of their numbers up to the first missing
  // one, the ones with '*' percent-decoded, the charset taken from piece 0. Such forms win over
  // a plain "name=". A quoted value loses its quotes and the backslash of each escape ("a\"b"
  // gives a"b). Throws nothing.
  static std::optional<IMFParameter> find(ZString value, ZString name);

  // The decoded value: a view onto the message text or onto this parameter's own copy, valid
  // while both live.
  std::string_view view() const {
    return copied ? std::string_view(owned)
                  : std::string_view(window.getData(), window.getLength());
  }
  std::string str() const { return std::string(view()); }

  // True when decoding had to copy the value; false when view() is a window onto the text.
  bool isCopy() const { return copied; }

  // The language of an RFC 2231 value ("en" of "UTF-8'en'..."), else empty.
  const std::string& getLanguage() const { return language; }

  // The value compared byte for byte.
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  ZString window;
  std::string owned;
  std::string language;
  bool copied = false;
};

}  // namespace ostrel

#endif  // OSTREL_IMFPARAMETER_H
