// IMFPart: one body part of a multipart body (RFC 2046 section 5.1), as windows onto the
// caller's message text.
#ifndef OSTREL_IMFPART_H
#define OSTREL_IMFPART_H

#include <cstddef>
#include <span>

#include "IMFHeader.h"
#include "MString.h"
#include "ZString.h"

namespace ostrel {

class IMFMultipart;

// A body part: the text between two delimiter lines, read as a header block (the same rules as a
// message's: folds, bare LF, names in any case; see IMFHeader) and the content after its empty
// line. A part whose own Content-Type is a multipart type holds its parts in turn, with its own
// preamble and epilogue.
//
// Parts are made and owned by the IMFMultipart that cut them; a part, its headers and its nested
// parts are valid while that body lives. Every window points into the caller's text, which must
// stay alive and unchanged while they are in use.
//
//   for (const IMFPart& part : multipart.getParts())
//     if (part.isMultipart()) std::cout << part.getParts().size() << " parts inside\n";
class IMFPart {
 public:
  // The whole part: its header block, the empty line and the content, without the line end that
  // belongs to the next delimiter. The cursor stands at its start, on the first header line.
  ZString getText() const { return ZString(text, textLength); }

  // The header fields in text order.
  std::span<const IMFHeader> getHeaders() const { return {headers, headerCount}; }

  // As IMFMessage::getHeader and IMFMessage::getHeaderKeyPairValue, over this part's fields.
  //
  //   part.getHeaderKeyPairValue("Content-Disposition", "filename");   // "notes.txt"
  ZString getHeader(ZString key, bool valueOnly) const;
  ZString getHeaderKeyPairValue(ZString headerKey, ZString key) const;
  ZString getHeaderKeyPairValue(const char* headerKey, const char* key) const;

  // The content: what follows the empty line that ends the part's header block, up to the line
  // end before the next delimiter. Empty, at the end of the part, when the part has no empty
  // line (RFC 2046 section 5.1.1: then it is all header fields).
  ZString getContent() const { return ZString(content, contentLength); }

  // The content decoded by the part's Content-Transfer-Encoding (RFC 2045 section 6), as
  // IMFMessage::getDecodedBody decodes a body; the same exceptions.
  //
  //   MString bytes = part.getDecodedContent();   // the attachment's bytes
  MString getDecodedContent() const;

  // 1 for the parts of a message's multipart body, 2 for the parts inside one of them, ...
  int getDepth() const { return depth; }

  // True when the part's Content-Type is a multipart type and the part has content (an empty
  // line ends its header block): its content is cut into getParts().
  bool isMultipart() const { return multipart; }

  // The parts inside a multipart part, in text order; none for any other part.
  std::span<const IMFPart> getParts() const { return {parts, partCount}; }

  // Of a multipart part: the text before its first delimiter line and after its close delimiter
  // line (empty windows when there is none), and whether the close delimiter was found.
  ZString getPreamble() const { return ZString(preamble, preambleLength); }
  ZString getEpilogue() const { return ZString(epilogue, epilogueLength); }
  bool hasCloseDelimiter() const { return closed; }

 private:
  friend class IMFMultipart;

  const char* text = nullptr;
  size_t textLength = 0;
  const char* content = nullptr;
  size_t contentLength = 0;
  const char* preamble = nullptr;
  size_t preambleLength = 0;
  const char* epilogue = nullptr;
  size_t epilogueLength = 0;
  // Ranges of the owning IMFMultipart's lists: by index while it cuts, by pointer afterwards.
  size_t firstHeader = 0;
  size_t headerCount = 0;
  const IMFHeader* headers = nullptr;
  size_t firstPart = 0;
  size_t partCount = 0;
  const IMFPart* parts = nullptr;
  const char* boundary = nullptr;
  size_t boundaryLength = 0;
  int depth = 0;
  bool multipart = false;
  bool closed = false;
};

}  // namespace ostrel

#endif  // OSTREL_IMFPART_H
