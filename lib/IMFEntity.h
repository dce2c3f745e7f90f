// IMFEntity: what a message and each of its body parts have in common (RFC 2045 section 2.4):
// header fields, content, and for a multipart or an encapsulated message the parts inside.
#ifndef OSTREL_IMFENTITY_H
#define OSTREL_IMFENTITY_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "IMFDefect.h"
#include "IMFHeader.h"
#include "IMFParameter.h"
#include "MString.h"
#include "ZString.h"

namespace ostrel {

class IMFEntity;
// A body part of a multipart body (RFC 2046 section 5.1) is an entity.
using IMFPart = IMFEntity;

// A message or a body part: header fields read as a header block (folds, bare LF, names in any
// case; see IMFHeader) and the content after its empty line. A multipart entity holds its parts,
// with its own preamble and epilogue; a message/rfc822 part read in mail mode holds the message
// inside it as its one part.
//
// Parts are made and owned by the IMFMultipart that cut them, and an IMFMessage is the entity of
// its own header block and body; an entity, its headers and its parts are valid while that owner
// lives. Every window points into the caller's text, which must stay alive and unchanged.
//
//   for (const IMFEntity& entity : message.walk())
//     if (auto name = entity.filename()) std::cout << *name << '\n';
class IMFEntity {
 public:
  // The whole entity: its header block, the empty line and the content, without the line end
  // that belongs to the next delimiter. The cursor stands at its start, on the first header line.
  ZString getText() const { return ZString(textStart(), textLength); }

  // The header fields in text order.
  std::span<const IMFHeader> getHeaders() const {
    return shared ? std::span<const IMFHeader>(shared->headers + firstHeader, headerCount)
                  : std::span<const IMFHeader>();
  }

  // The value of the first field whose name equals the whole window of `key` without regard to
  // ASCII case (RFC 5322 section 1.2.2); with `valueOnly` only the text before its first ';'.
  // An empty window when there is none.
  //
  //   part.getHeader("content-type", true);   // "text/plain"
  ZString getHeader(ZString key, bool valueOnly) const;

  // The parameter `key` of the first field `headerKey`, as written: a window onto the message
  // text (a quoted value without its quotes, escapes as written), or onto the constant "false"
  // when there is none. getParameter() decodes and tells an absent parameter apart.
  //
  //   part.getHeaderKeyPairValue("Content-Disposition", "filename");   // "notes.txt"
  ZString getHeaderKeyPairValue(ZString headerKey, ZString key) const;
  ZString getHeaderKeyPairValue(const char* headerKey, const char* key) const;

  // The parameter `name` of the first field `field` decoded (see IMFParameter::find): RFC 2231
  // continuations joined, charsets converted to UTF-8, quoted values unescaped. Empty when the
  // field or the parameter is absent.
  //
  //   // Content-Disposition: attachment; filename*=UTF-8''caf%C3%A9.txt
  //   part.getParameter("Content-Disposition", "filename")->str();   // "café.txt"
  std::optional<IMFParameter> getParameter(ZString field, ZString name) const;

  // The file name a mail program shows for the entity: the filename parameter of
  // Content-Disposition (RFC 2183, RFC 2231), else the name parameter of Content-Type; encoded
  // words in it decoded (RFC 2047 section 5 does not allow them there, but mail programs write
  // them). In UTF-8; empty when there is none.
  std::optional<std::string> filename() const;

  // The field value unfolded, its encoded words decoded and converted to UTF-8 (RFC 2047; one
  // that cannot be decoded stays as written). Empty when there is no such field.
  //
  //   message.getDecodedHeader("Subject");   // "Café" from "=?ISO-8859-1?Q?Caf=E9?="
  std::string getDecodedHeader(ZString key) const;
  // The same, appending an invalidEncodedWord defect (at the field's value) to `defects` for
  // each word left as written.
  std::string getDecodedHeader(ZString key, std::vector<IMFDefect>& defects) const;

  // The media type "type/subtype" in lower case, without parameters (RFC 2045 section 5.1), with
  // the defaults of RFC 2045 section 5.2 and RFC 2046 section 5.1.5: "text/plain" without a
  // Content-Type, for one without a type and subtype, and for a multipart type without a usable
  // boundary read in mail mode; "message/rfc822" without a Content-Type in a multipart/digest.
  std::string getMediaType() const;

  // The charset parameter in lower case; "us-ascii" for a text type without one (RFC 2046
  // section 4.1.2), empty for other types without one.
  std::string getCharset() const;

  // The content: what follows the empty line that ends the header block, up to the line end
  // before the next delimiter. Empty, at the end of the text, when there is no empty line (RFC
  // 2046 section 5.1.1: then it is all header fields).
  ZString getContent() const { return ZString(contentStart(), textLength - headerLength); }

  // The content decoded by its Content-Transfer-Encoding (RFC 2045 section 6): base64,
  // quoted-printable, or 7bit/8bit/binary/none copied. Read strictly, an unknown encoding throws
  // Exception "Unknown Content-Transfer-Encoding." and invalid content the decoders' exceptions.
  // Read as mail, nothing throws: misspellings such as "7-bit", "8bits" and "quoted printable"
  // are taken for what they mean, an unknown encoding gives the content as written, Base64
  // garbage is skipped and a stray '=' in quoted-printable kept; each such case is appended to
  // `defects` when given.
  //
  //   MString bytes = part.getDecodedContent();   // the attachment's bytes
  MString getDecodedContent() const;
  MString getDecodedContent(std::vector<IMFDefect>& defects) const;

  // The content as UTF-8 text: decoded by its transfer encoding, then converted from its
  // charset (any charset the C library's iconv knows). An unknown charset leaves the bytes as
  // they are and appends an unknownCharset defect to `defects`; bytes that are no text in the
  // charset become U+FFFD (invalidCharsetBytes). Throws what getDecodedContent() throws.
  //
  //   part.getDecodedText();   // "naïve" from "na=EFve" in iso-8859-1
  MString getDecodedText() const;
  MString getDecodedText(std::vector<IMFDefect>& defects) const;

  // 0 for a message, 1 for the parts of its multipart body, 2 for the parts inside one of them
  // (and for the message inside a message/rfc822 part at depth 1), ...
  int getDepth() const { return depth; }

  // True when the entity's Content-Type is a multipart type with a usable boundary and it has
  // content: its content is cut into getParts().
  bool isMultipart() const { return multipart; }

  // True for a message/rfc822 part read in mail mode: getParts() holds the message inside it,
  // parsed with its header fields and parts; getMessage() returns it.
  bool isMessage() const { return message; }
  const IMFEntity* getMessage() const { return message ? shared->parts + firstPart : nullptr; }

  // The parts inside, in text order; none for a single-part entity.
  std::span<const IMFPart> getParts() const;

  // Of a multipart: the text before its first delimiter line and after its close delimiter line
  // (empty windows when there is none), and whether the close delimiter was found.
  ZString getPreamble() const;
  ZString getEpilogue() const;
  bool hasCloseDelimiter() const { return closed; }

  // What was wrong with this entity when it was read in mail mode (its header block, its
  // delimiters), in text order; none when read strictly. A message's own list also holds the
  // defects of its multipart body's delimiters.
  std::span<const IMFDefect> getDefects() const {
    return shared ? std::span<const IMFDefect>(shared->defects + firstDefect, defectCount)
                  : std::span<const IMFDefect>();
  }

  // How the entity was read.
  IMFReadMode getReadMode() const { return static_cast<IMFReadMode>(modeBits); }

  // The entity and every part inside it, depth first, each before its parts, in text order.
  // Needs no stack: each part knows its parent. Nothing is allocated.
  //
  //   for (const IMFEntity& part : message.walk()) std::cout << part.getMediaType() << '\n';
  class Walk {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = IMFEntity;
      using difference_type = std::ptrdiff_t;
      using pointer = const IMFEntity*;
      using reference = const IMFEntity&;
      iterator() = default;
      iterator(const IMFEntity* at, int rootDepth) : at(at), rootDepth(rootDepth) {}
      reference operator*() const { return *at; }
      pointer operator->() const { return at; }
      iterator& operator++();
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const { return at == other.at; }

     private:
      const IMFEntity* at = nullptr;
      int rootDepth = 0;
    };
    explicit Walk(const IMFEntity* root) : root(root) {}
    iterator begin() const { return iterator(root, root->depth); }
    iterator end() const { return iterator(); }

   private:
    const IMFEntity* root;
  };
  Walk walk() const { return Walk(this); }

 private:
  friend class IMFMultipart;
  friend class IMFMessage;

  // What the entities of one parse share, kept once by their owner: the text the offsets count
  // from and the lists the index ranges point into.
  struct Shared {
    const char* base = nullptr;  // the first byte of the message text: defect offsets count too
    const IMFHeader* headers = nullptr;
    const IMFEntity* parts = nullptr;
    const IMFDefect* defects = nullptr;
    const IMFEntity* top = nullptr;  // the container of the first level of parts
    const size_t* sides = nullptr;   // preamble and epilogue lengths, two per multipart
  };

  static constexpr uint32_t kNoParent = 0xFFFFFFFF;   // no parent: the root of a walk
  static constexpr uint32_t kTopParent = 0xFFFFFFFE;  // a part of the first level
  static constexpr uint32_t kNoSides = 0xFFFFFFFF;    // not a multipart

  // The content follows the header block up to the end of the text.
  const char* textStart() const { return shared ? shared->base + textOffset : nullptr; }
  const char* contentStart() const { return shared ? textStart() + headerLength : nullptr; }
  const IMFEntity* parentEntity() const;

  const Shared* shared = nullptr;
  uint64_t textOffset = 0;
  uint64_t textLength = 0;
  uint32_t headerLength = 0;  // within the header byte limit
  uint32_t parentIndex = kNoParent;
  uint32_t firstHeader = 0;
  uint32_t headerCount = 0;
  uint32_t firstPart = 0;
  uint32_t partCount = 0;
  uint32_t firstDefect = 0;
  uint32_t defectCount = 0;
  uint32_t sideIndex = kNoSides;
  uint16_t depth = 0;
  uint8_t modeBits = 0;  // an IMFReadMode
  bool multipart : 1 = false;
  bool closed : 1 = false;
  bool message : 1 = false;    // a message/rfc822 part whose one part is the message inside
  bool plainText : 1 = false;  // read as text/plain: no usable multipart boundary or media type
  bool inDigest : 1 = false;   // a part of a multipart/digest: message/rfc822 by default
  bool digest : 1 = false;     // a multipart/digest
};

// A parse costs one record per part: the record must stay this small.
static_assert(sizeof(IMFEntity) <= 64, "an entity record of at most 64 bytes");

}  // namespace ostrel

#endif  // OSTREL_IMFENTITY_H
