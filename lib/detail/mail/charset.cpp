#include "detail/mail/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace ostrel::detail::mail {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool sameName(std::string_view name, std::string_view expected) {
  if (name.size() != expected.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (asciiLower(name[i]) != expected[i]) return false;
  }
  return true;
}

// The charset name without its RFC 2231 language suffix.
std::string_view bareName(std::string_view charset) {
  size_t star = charset.find('*');
  return star == std::string_view::npos ? charset : charset.substr(0, star);
}

// A name iconv may be given: letters, digits and "-_.:+()" only, so that no "//" option or other
// syntax of iconv's own reaches it, and not longer than any real charset name.
bool isPlainName(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              strchr("-_.:+()", c) != nullptr;
    if (!ok) return false;
  }
  return true;
}

void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

void appendLatin1(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() * 2);
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | b >> 6);
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
}

// Converts through iconv; an invalid or incomplete sequence becomes U+FFFD and the conversion
// goes on after its first byte.
Conversion appendIconv(iconv_t cd, std::string_view bytes, std::string& out) {
  Conversion result = Conversion::converted;
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[1024];
  for (;;) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t rc =
        inLeft > 0 ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
    int error = errno;
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (rc != static_cast<size_t>(-1)) {
      if (inLeft == 0) {
        // Flush the shift state of stateful charsets once.
        o = buffer;
        oLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &o, &oLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        return result;
      }
      continue;
    }
    if (error == E2BIG) continue;
    // EILSEQ or EINVAL: one byte is no text; skip it.
    appendReplacement(out);
    result = Conversion::invalidBytes;
    if (inLeft == 0) return result;
    ++in;
    --inLeft;
  }
}

}  // namespace

bool isUtf8Compatible(std::string_view charset) {
  std::string_view name = bareName(charset);
  return name.empty() || sameName(name, "utf-8") || sameName(name, "us-ascii") ||
         sameName(name, "utf8") || sameName(name, "ascii");
}

Conversion appendUtf8(std::string_view charset, std::string_view bytes, std::string& out) {
  std::string_view name = bareName(charset);
  if (isUtf8Compatible(name)) {
    out.append(bytes);
    return Conversion::converted;
  }
  if (sameName(name, "iso-8859-1") || sameName(name, "latin1")) {
    appendLatin1(bytes, out);
    return Conversion::converted;
  }
  if (!isPlainName(name)) {
    out.append(bytes);
    return Conversion::unknownCharset;
  }
  std::string from(name);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out.append(bytes);
    return Conversion::unknownCharset;
  }
  Conversion result = appendIconv(cd, bytes, out);
  iconv_close(cd);
  return result;
}

}  // namespace ostrel::detail::mail
