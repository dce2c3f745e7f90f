// The strict check of JSON text (RFC 8259): set() decides with it whether a value goes in raw,
// and validate() reports the first fault of a document.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_VALIDATE_H
#define OSTREL_DETAIL_JSON_VALIDATE_H

namespace ostrel::detail::json {

// The first fault of a text: where it is and what is wrong there. No reason: no fault.
struct Fault {
  const char* at = nullptr;
  const char* reason = nullptr;
};

// The first fault of [p, end) as one JSON value with whitespace allowed around its tokens,
// containers nested at most 65,536 deep; no reason when there is none.
Fault checkDocument(const char* p, const char* end);

// Whether [p, end) is exactly one JSON value, whitespace allowed around its tokens, containers
// nested at most 4096 deep.
bool isOneJsonValue(const char* p, const char* end);

// Whether the bytes can stand between the quotes of a JSON string as they are: no quote, no byte
// below 0x20, and every backslash the start of a valid escape.
bool isStringContent(const char* p, const char* end);

}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_VALIDATE_H
