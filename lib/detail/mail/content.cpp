/*
 * Decides from an entity's header fields how its content is to be read: cut into parts, taken as a
 * nested message, or as text. contentKindOf isolates the type before the first ';', compares it
 * without regard to case and looks up the boundary only for multipart types. The read mode settles
 * whether a missing boundary throws or is recorded in the sink and the content read as plain text.
 */
#include "detail/mail/content.h"

#include <cstring>

#include "Exception.h"
#include "IMFParameter.h"
#include "detail/imf/fields.h"

namespace ostrel::detail::mail {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool startsWith(std::string_view text, std::string_view prefix) {
  // The size test comes first, so the comparison never runs past a text shorter than the prefix.
  return text.size() >= prefix.size() &&
         detail::imf::equalIgnoringCase(text.data(), prefix.data(), prefix.size());
}

bool equalsName(std::string_view text, std::string_view name) {
  return text.size() == name.size() && startsWith(text, name);
}

}  // namespace

// "type/subtype" of two tokens (RFC 2045 section 5.1).
bool isMediaType(std::string_view type) {
  size_t slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
  if (type.find('/', slash + 1) != std::string_view::npos) return false;
  for (char c : type) {
    unsigned char b = static_cast<unsigned char>(c);
    // These are the RFC 2045 specials without '/', whose single occurrence is checked above.
    if (b <= ' ' || b >= 0x7F || strchr("()<>@,;:\\\"[]?=", c) != nullptr) return false;
  }
  return true;
}

ContentKind contentKindOf(std::span<const IMFHeader> fields, bool inDigest, IMFReadMode mode,
                          DefectSink& sink) {
  ContentKind kind;
  const IMFHeader* field = detail::imf::findField(fields, ZString("Content-Type", 12));
  if (field == nullptr) {
    // Outside a digest every flag stays false, textPlain too: that one is set only for a type
    // actually written.
    kind.message = inDigest;
    return kind;
  }
  ZString value = field->getValue();
  std::string_view whole(value.getData(), detail::imf::wholeLength(value));
  std::string_view type = whole.substr(0, whole.find(';'));
  while (!type.empty() && isSpace(type.front())) type.remove_prefix(1);
  while (!type.empty() && isSpace(type.back())) type.remove_suffix(1);
  if (startsWith(type, "multipart/")) {
    std::optional<IMFParameter> boundary = IMFParameter::find(value, ZString("boundary", 8));
    if (!boundary || boundary->view().empty()) {
      if (mode == IMFReadMode::strict) {
        throw Exception("Multipart content type without a boundary parameter.");
      }
      sink.add(IMFDefect::Kind::missingBoundary, value.getData());
      kind.plainText = true;
      return kind;
    }
    kind.multipart = true;
    kind.digest = equalsName(type, "multipart/digest");
    // The parameter object ends with this call, so decoded text goes into the result's own string;
    // an undecoded boundary remains a window, valid only as long as the field value's memory.
    if (boundary->isCopy()) {
      kind.boundaryCopied = true;
      kind.boundaryText = boundary->str();
    } else {
      kind.boundary = ZString(boundary->view());
    }
    return kind;
  }
  if (equalsName(type, "message/rfc822")) {
    kind.message = true;
  } else if (equalsName(type, "text/plain")) {
    kind.textPlain = true;
  } else if (mode == IMFReadMode::mail && !isMediaType(type)) {
    // Reached by "text" or an empty value, for example; strict mode leaves such a type with every
    // flag false.
    sink.add(IMFDefect::Kind::invalidMediaType, value.getData());
    kind.plainText = true;
  }
  return kind;
}

}  // namespace ostrel::detail::mail
