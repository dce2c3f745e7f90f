// Conversion of text in a named charset (MIME charset names, RFC 2046 section 4.1.2) to UTF-8:
// UTF-8, US-ASCII and ISO-8859-1 directly, every other charset through the C library's iconv.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_MAIL_CHARSET_H
#define OSTREL_DETAIL_MAIL_CHARSET_H

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::detail::mail {

enum class Conversion {
  converted,       // every byte converted
  unknownCharset,  // the charset is not known: the bytes were appended as they are
  invalidBytes,    // some bytes are no text in the charset: U+FFFD stands for each
};

// Appends `bytes`, text in `charset` (any case; an RFC 2231 language suffix "*en" ignored), to
// `out` in UTF-8. An empty charset name is taken as US-ASCII.
Conversion appendUtf8(std::string_view charset, std::string_view bytes, std::string& out);

// True when `charset` names UTF-8 or US-ASCII, whose text needs no conversion.
bool isUtf8Compatible(std::string_view charset);

}  // namespace ostrel::detail::mail

#endif  // OSTREL_DETAIL_MAIL_CHARSET_H
