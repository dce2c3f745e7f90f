/*
 * Scans the field value once for the wanted parameter, then builds the decoded result from what
 * was collected. The scan cuts the text at semicolons with readParameter and files each match, by
 * the suffix after its name, as a plain value or as a numbered piece. Names and values stay views
 * into the caller's text during the scan; bytes are copied only when pieces are joined or escapes
 * removed. Usable pieces win, and the plain value is the fallback.
 */
#include "IMFParameter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "detail/mail/charset.h"
#include "detail/text/byte_class.h"

namespace ostrel {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isParameterSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool equalIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// One parameter as written: its name, its value without quotes, and whether it was quoted.
struct Written {
  std::string_view name;
  std::string_view value;
  bool quoted;
};

// Reads the parameter at `p` and moves `p` to the ';' after it (or `end`); false when it has no
// '='.
bool readParameter(const char*& p, const char* end, Written& out) {
  while (p < end && isParameterSpace(*p)) ++p;
  const char* nameStart = p;
  while (p < end && *p != '=' && *p != ';') ++p;
  const char* nameEnd = p;
  while (nameEnd > nameStart && isParameterSpace(nameEnd[-1])) --nameEnd;
  // A segment without '=', such as a leading "multipart/mixed", ends here with `p` on its ';' or
  // at `end`, where the caller resumes.
  if (p == end || *p != '=') return false;
  ++p;
  while (p < end && isParameterSpace(*p)) ++p;
  out.name = std::string_view(nameStart, static_cast<size_t>(nameEnd - nameStart));
  // A backslash and the byte after it are stepped over together, so an escaped quote does not end
  // the value; a backslash as the last byte counts alone, which keeps `p` within `end`. Without a
  // closing quote the value runs to `end`.
  if (p < end && *p == '"') {
    const char* start = ++p;
    while (p < end && *p != '"') p += (*p == '\\' && p + 1 < end) ? 2 : 1;
    out.value = std::string_view(start, static_cast<size_t>(p - start));
    out.quoted = true;
    if (p < end) ++p;
    return true;
  }
  const char* start = p;
  const char* semicolon = static_cast<const char*>(memchr(p, ';', static_cast<size_t>(end - p)));
  p = semicolon ? semicolon : end;
  const char* stop = p;
  while (stop > start && isParameterSpace(stop[-1])) --stop;
  out.value = std::string_view(start, static_cast<size_t>(stop - start));
  out.quoted = false;
  return true;
}

// The value of a quoted string with the backslash of each escape removed.
void appendUnescaped(std::string_view value, std::string& out) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
}

void appendPercentDecoded(std::string_view value, std::string& out) {
  // A '%' without two hex digits after it is kept as it stands. For "%41", high is 4 and low is 1,
  // giving 4 << 4 | 1 = 65, the letter A.
  for (size_t i = 0; i < value.size(); ++i) {
    int high = value[i] == '%' && i + 2 < value.size() ? detail::hexValue(value[i + 1]) : -1;
    int low = high >= 0 ? detail::hexValue(value[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      out += value[i];
    }
  }
}

// One piece of an RFC 2231 value: "name*N" or "name*N*" (number N), or "name*" (number 0).
struct Piece {
  unsigned number;
  bool encoded;
  Written written;
};

// Reads the suffix after the name: "*", "*N" or "*N*". False for anything else.
bool pieceOf(std::string_view suffix, Piece& piece) {
  if (suffix.empty() || suffix[0] != '*') return false;
  suffix.remove_prefix(1);
  if (suffix.empty()) {
    piece.number = 0;
    piece.encoded = true;
    return true;
  }
  piece.encoded = suffix.back() == '*';
  if (piece.encoded) suffix.remove_suffix(1);
  // At most four digits keep the number within 9999, so the sum below cannot overflow.
  if (suffix.empty() || suffix.size() > 4) return false;
  unsigned number = 0;
  for (char c : suffix) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  piece.number = number;
  return true;
}

}  // namespace

std::optional<IMFParameter> IMFParameter::find(ZString value, ZString name) {
  const char* p = value.getData();
  // The cursor's offset plus the length from it spans the whole window, wherever the cursor
  // stands.
  const char* end =
      p + static_cast<size_t>(value.getCursor() - value.getData()) + value.getLength();
  const size_t nameLength =
      static_cast<size_t>(name.getCursor() - name.getData()) + name.getLength();
  std::optional<Written> plain;
  std::vector<Piece> pieces;
  bool single = false;  // "name*=" seen
  while (p < end) {
    Written written;
    if (readParameter(p, end, written) && written.name.size() >= nameLength &&
        equalIgnoringCase(written.name.data(), name.getData(), nameLength)) {
      std::string_view suffix = written.name.substr(nameLength);
      Piece piece;
      if (suffix.empty()) {
        if (!plain) plain = written;
      } else if (pieceOf(suffix, piece)) {
        piece.written = written;
        if (suffix == "*") {
          // The first "name*" goes to the front and shuts out later numbered pieces; those
          // gathered before it stay behind index 0, where the join stops.
          if (!single) pieces.insert(pieces.begin(), piece);
          single = true;
        } else if (!single) {
          pieces.push_back(piece);
        }
      }
    }
    // After a quoted value, whatever stands before the next ';' is skipped.
    const char* semicolon =
        p < end ? static_cast<const char*>(memchr(p, ';', static_cast<size_t>(end - p))) : nullptr;
    if (semicolon == nullptr) break;
    p = semicolon + 1;
  }

  IMFParameter result;
  if (!pieces.empty()) {
    if (!single) {
      std::stable_sort(pieces.begin(), pieces.end(),
                       [](const Piece& a, const Piece& b) { return a.number < b.number; });
    }
    // Numbered pieces without a piece 0 are passed over for the plain value.
    if (single || pieces.front().number == 0) {
      std::string bytes;
      std::string charset;
      for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if ((single && i > 0) || (!single && piece.number != i)) break;  // a gap ends the value
        std::string_view text = piece.written.value;
        std::string unquoted;
        if (piece.written.quoted) {
          appendUnescaped(text, unquoted);
          text = unquoted;
        }
        if (piece.encoded && i == 0) {  // charset'language'text
          size_t first = text.find('\'');
          // In "UTF-8'en'%41" the quotes are at 5 and 8, so the charset is the first 5 bytes, the
          // language is "en" and the text starts at 9. With fewer than two quotes the text is kept
          // whole.
          size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
          if (second != std::string_view::npos) {
            charset = std::string(text.substr(0, first));
            result.language = std::string(text.substr(first + 1, second - first - 1));
            text = text.substr(second + 1);
          }
        }
        if (piece.encoded) {
          appendPercentDecoded(text, bytes);
        } else {
          bytes.append(text);
        }
      }
      // Converting after the join keeps a multibyte character whole when its bytes are split
      // between two pieces.
      detail::mail::appendUtf8(charset, bytes, result.owned);
      result.copied = true;
      return result;
    }
  }
  if (!plain) return std::nullopt;
  if (plain->quoted && memchr(plain->value.data(), '\\', plain->value.size()) != nullptr) {
    appendUnescaped(plain->value, result.owned);
    result.copied = true;
  } else {
    result.window = ZString(plain->value.data(), plain->value.size());
  }
  return result;
}

}  // namespace ostrel
