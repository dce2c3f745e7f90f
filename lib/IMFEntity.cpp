/*
 * Answers queries about a message or part from the compact record its parse left: header lookups,
 * decoding of parameters, content and text, and the depth-first walk over parts. Nothing is
 * cached, so each call searches or decodes again. Records hold offsets and index ranges that mean
 * something only together with the Shared block, which a default-made entity lacks. The decoding
 * overloads without a defect list call the others with a throwaway one.
 */
#include "IMFEntity.h"

#include "EncodedWords.h"
#include "detail/imf/fields.h"
#include "detail/mail/block.h"
#include "detail/mail/charset.h"
#include "detail/mail/content.h"
#include "detail/mail/decode.h"

namespace ostrel {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string lowerTrimmed(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && isSpace(text[first])) ++first;
  while (last > first && isSpace(text[last - 1])) --last;
  std::string lower(text.substr(first, last - first));
  for (char& c : lower) c = asciiLower(c);
  return lower;
}

}  // namespace

ZString IMFEntity::getHeader(ZString key, bool valueOnly) const {
  return detail::imf::fieldValue(getHeaders(), key, valueOnly);
}

ZString IMFEntity::getHeaderKeyPairValue(ZString headerKey, ZString key) const {
  return detail::imf::parameterOrFalse(getHeaders(), headerKey, key);
}

ZString IMFEntity::getHeaderKeyPairValue(const char* headerKey, const char* key) const {
  return getHeaderKeyPairValue(ZString(headerKey), ZString(key));
}

std::optional<IMFParameter> IMFEntity::getParameter(ZString field, ZString name) const {
  const IMFHeader* header = detail::imf::findField(getHeaders(), field);
  if (header == nullptr) return std::nullopt;
  return IMFParameter::find(header->getValue(), name);
}

std::optional<std::string> IMFEntity::filename() const {
  std::optional<IMFParameter> found = getParameter("Content-Disposition", "filename");
  if (!found) found = getParameter("Content-Type", "name");
  if (!found) return std::nullopt;
  std::string_view value = found->view();
  // An encoded word begins with "=?", so a value without it needs no decoding.
  if (value.find("=?") == std::string_view::npos) return std::string(value);
  MString decoded;
  EncodedWords::decodeLenient(ZString(value), decoded);
  return decoded.str();
}

std::string IMFEntity::getDecodedHeader(ZString key) const {
  std::vector<IMFDefect> ignored;
  return getDecodedHeader(key, ignored);
}

std::string IMFEntity::getDecodedHeader(ZString key, std::vector<IMFDefect>& found) const {
  const IMFHeader* header = detail::imf::findField(getHeaders(), key);
  if (header == nullptr) return std::string();
  std::string unfolded = header->getUnfoldedValue();
  if (unfolded.find("=?") == std::string::npos) return unfolded;
  MString decoded;
  int left = EncodedWords::decodeLenient(ZString(unfolded), decoded);
  const char* at = header->getValue().getData();
  const char* origin = shared ? shared->base : nullptr;
  // Offsets count from the message's first byte. If either pointer is null, the value's own start
  // serves as origin, so the two are never mixed.
  detail::mail::DefectSink sink{&found, origin && at ? origin : at, nullptr, 0};
  // Only the number of failed words is known, not their places: two bad words give two defects at
  // the start of the value.
  for (int i = 0; i < left; ++i) sink.add(IMFDefect::Kind::invalidEncodedWord, at);
  return decoded.str();
}

std::string IMFEntity::getMediaType() const {
  // Comes before the header lookup, because the field may still name the multipart type that the
  // parse gave up on.
  if (plainText) return "text/plain";
  const IMFHeader* header = detail::imf::findField(getHeaders(), ZString("Content-Type", 12));
  if (header == nullptr) return inDigest ? "message/rfc822" : "text/plain";
  ZString value = header->getValue();
  std::string_view whole(value.getData(), detail::imf::wholeLength(value));
  // Without a ';' find() gives npos and substr() takes the whole value. "Text/HTML ; charset=x"
  // becomes "text/html".
  std::string type = lowerTrimmed(whole.substr(0, whole.find(';')));
  return detail::mail::isMediaType(type) ? type : "text/plain";
}

std::string IMFEntity::getCharset() const {
  std::optional<IMFParameter> charset = getParameter("Content-Type", "charset");
  if (charset) return lowerTrimmed(charset->view());
  // A part without a Content-Type counts as text/plain here and so gets "us-ascii"; in a digest it
  // is message/rfc822 and gets an empty string.
  return getMediaType().compare(0, 5, "text/") == 0 ? "us-ascii" : "";
}

MString IMFEntity::getDecodedContent() const {
  std::vector<IMFDefect> ignored;
  return getDecodedContent(ignored);
}

MString IMFEntity::getDecodedContent(std::vector<IMFDefect>& found) const {
  MString decoded;
  detail::mail::DefectSink sink{&found, shared ? shared->base : nullptr, nullptr, 0};
  detail::mail::decodeContent(getHeaders(), getContent(), getReadMode(), decoded, sink);
  return decoded;
}

MString IMFEntity::getDecodedText() const {
  std::vector<IMFDefect> ignored;
  return getDecodedText(ignored);
}

MString IMFEntity::getDecodedText(std::vector<IMFDefect>& found) const {
  // Transfer-encoding defects enter the list first, before one about the charset.
  MString bytes = getDecodedContent(found);
  std::string charset = getCharset();
  if (detail::mail::isUtf8Compatible(charset)) return bytes;
  std::string text;
  detail::mail::Conversion result =
      detail::mail::appendUtf8(charset, std::string_view(bytes.getData(), bytes.getLength()), text);
  if (result != detail::mail::Conversion::converted) {
    detail::mail::DefectSink sink{&found, shared ? shared->base : nullptr, nullptr, 0};
    // The defect points at the start of the content, since a position in the decoded bytes has no
    // direct match in the message text.
    sink.add(result == detail::mail::Conversion::unknownCharset
                 ? IMFDefect::Kind::unknownCharset
                 : IMFDefect::Kind::invalidCharsetBytes,
             contentStart());
  }
  return MString(text);
}

std::span<const IMFPart> IMFEntity::getParts() const {
  // Returns before shared is read, as it is null in a default-made entity.
  if (partCount == 0) return {};
  return {shared->parts + firstPart, partCount};
}

ZString IMFEntity::getPreamble() const {
  if (sideIndex == kNoSides) return ZString();
  // Each multipart owns two neighbouring lengths, preamble then epilogue: sideIndex 3 uses entries
  // 6 and 7. Widening to size_t first keeps the doubling from wrapping at 32 bits.
  return ZString(contentStart(), shared->sides[2 * size_t{sideIndex}]);
}

ZString IMFEntity::getEpilogue() const {
  if (sideIndex == kNoSides) return ZString();
  size_t length = shared->sides[2 * size_t{sideIndex} + 1];
  // The epilogue is measured back from the end of the text: 10 bytes of a 100-byte text start at
  // offset 90.
  return ZString(textStart() + textLength - length, length);
}

const IMFEntity* IMFEntity::parentEntity() const {
  if (parentIndex == kNoParent) return nullptr;
  // The top container is reached by its own pointer, not by an index into the parts array.
  if (parentIndex == kTopParent) return shared->top;
  return shared->parts + parentIndex;
}

// Visits a part before its own parts. With parts A (holding A1 and A2) and B the order is root, A,
// A1, A2, B: from A2 the climb reaches A, whose next sibling is B. The depth test ends the climb
// at the root, so a walk begun at a part never strays into that part's siblings.
IMFEntity::Walk::iterator& IMFEntity::Walk::iterator::operator++() {
  if (at->partCount > 0) {
    at = at->getParts().data();
    return *this;
  }
  // No parts: the next sibling, or the next sibling of the nearest ancestor that has one.
  for (const IMFEntity* node = at; node->depth > rootDepth && node->parentEntity() != nullptr;
       node = node->parentEntity()) {
    const IMFEntity* parent = node->parentEntity();
    // Siblings lie side by side in the shared array, so node + 1 is the next one while it stays
    // inside the parent's range.
    if (node + 1 < parent->getParts().data() + parent->partCount) {
      at = node + 1;
      return *this;
    }
  }
  // A null position compares equal to end().
  at = nullptr;
  return *this;
}

}  // namespace ostrel
