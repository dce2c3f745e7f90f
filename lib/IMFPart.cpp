/*
 * Answers header lookups and decodes content by passing the part's own header fields and content
 * to the detail::imf helpers.
 */
#include "IMFPart.h"

#include "detail/imf/fields.h"

namespace ostrel {

ZString IMFPart::getHeader(ZString key, bool valueOnly) const {
  return detail::imf::fieldValue(getHeaders(), key, valueOnly);
}

ZString IMFPart::getHeaderKeyPairValue(ZString headerKey, ZString key) const {
  return detail::imf::parameterOrFalse(getHeaders(), headerKey, key);
}

ZString IMFPart::getHeaderKeyPairValue(const char* headerKey, const char* key) const {
  return getHeaderKeyPairValue(ZString(headerKey), ZString(key));
}

// The header fields go along with the content, and each call decodes afresh into its own MString.
MString IMFPart::getDecodedContent() const {
  MString decoded;
  detail::imf::decodeContent(getHeaders(), getContent(), decoded);
  return decoded;
}

}  // namespace ostrel
