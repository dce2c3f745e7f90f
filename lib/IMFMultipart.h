// IMFMultipart: a multipart body (RFC 2046 section 5.1) cut into its preamble, body parts and
// epilogue, parts inside parts included.
#ifndef OSTREL_IMFMULTIPART_H
#define OSTREL_IMFMULTIPART_H

#include <list>
#include <span>
#include <string>
#include <vector>

#include "IMFBody.h"
#include "IMFDefect.h"
#include "IMFEntity.h"
#include "IMFHeader.h"
#include "IMFLimits.h"
#include "ZString.h"

namespace ostrel {

// A multipart body of any subtype (form-data, mixed, alternative, related, signed, report, ...):
// its window is the whole body text; its parts are windows onto it, in text order, each with its
// header fields and content (see IMFPart). Nothing is copied.
//
// A delimiter line (RFC 2046 section 5.1.1) is "--" and the boundary at the start of the body
// or right after a line end (CR LF or a bare LF), then only blanks and tabs (transport padding),
// then a line end or the end of the text. The line end before it belongs to the delimiter, not
// to the part before. The close delimiter line has "--" right after the boundary. A line that
// starts with "--" and the boundary but goes on otherwise ("--XYZ-a", "--XYZabc") is content.
// The text before the first delimiter line is the preamble, the text after the close delimiter
// line the epilogue. Every part whose own Content-Type is a multipart type is cut the same way
// at its own boundary (RFC 2231 forms of the boundary parameter included), to any depth up to
// kMaxDepth, without recursion. Read in mail mode, a message/rfc822 part (and a part without a
// Content-Type in a multipart/digest) holds the message inside it, parsed the same way, as its
// one part.
//
//   ZString text("--XYZ\r\nA: 1\r\n\r\none\r\n--XYZ\r\nB: 2\r\n\r\ntwo\r\n--XYZ--\r\n");
//   IMFMultipart body(text, "XYZ");   // 2 parts; the second one's content is "two"
class IMFMultipart : public IMFBody {
 public:
  // The deepest part cut: the parts of a message's body are at depth 1.
  static constexpr int kMaxDepth = 32;

  // An empty window and no parts.
  IMFMultipart();

  // Takes a copy of `in` as the window and cuts it, from its cursor, at the delimiter lines of
  // the whole window of `boundary`; then parses each part's header block and cuts every
  // multipart part at its own boundary. `in` itself is not changed. A missing close delimiter is
  // no error: the last part runs to the end of the text and hasCloseDelimiter() answers false.
  // The allocations are the part list, the list of the parts' header fields, the preamble and
  // epilogue lengths of the multiparts and one delimiter text per multipart, never one per part;
  // once cut, a part holds 64 bytes and a field 32.
  //
  // Read strictly (the default), it throws Exception, and no body exists:
  //   - the exceptions of IMFHeader::parseBlock for a part's header block it cannot parse (a last
  //     line without a colon is taken for a text cut short: the part has no content);
  //   - "Multipart content type without a boundary parameter." for a part whose multipart type
  //     has no boundary or an empty one;
  //   - "Multipart parts nested deeper than 32 levels." for a multipart part at depth 32.
  // Read in mail mode it throws nothing for any text but the limits below: such parts are read
  // as IMFEntity says and
  // each defect is listed by its part, offsets counted from `origin` (by default the cursor of
  // `in`); a part at depth 32 is not cut further (IMFDefect::Kind::nestingTooDeep).
  //
  // `limits` bounds, in both modes, the parts (IMFLimits::partCount over all levels: "More
  // multipart parts than the limit."), the depth (IMFLimits::partDepth: strictly the text naming
  // it, as mail the defect above) and each part's header block (header bytes, fields and line
  // length, see IMFHeader::parseBlock); a failed allocation throws "Not enough memory to parse the
  // message." instead of std::bad_alloc.
  IMFMultipart(const ZString& in, ZString boundary, IMFReadMode mode = IMFReadMode::strict,
               const char* origin = nullptr, const IMFLimits& limits = IMFLimits());

  IMFMultipart(const IMFMultipart& other);
  IMFMultipart& operator=(const IMFMultipart& other);
  IMFMultipart(IMFMultipart&& other) noexcept;
  IMFMultipart& operator=(IMFMultipart&& other) noexcept;
  ~IMFMultipart() override;

  // The whole body text, delimiter lines, preamble and epilogue included.
  std::string toString();

  // The number of parts of this body (not counting the parts inside them).
  int getCount() const;

  // The whole text of part `index`, as IMFPart::getText(): header block, empty line and content,
  // cursor on its first header line. Throws Exception "Section index out of range on
  // getSectionAt." unless 0 <= index < getCount().
  ZString getSectionAt(int index) const;

  // The parts of this body in text order.
  std::span<const IMFPart> getParts() const;

  // Part `index`. Throws Exception "Part index out of range on getPartAt." unless
  // 0 <= index < getCount().
  const IMFPart& getPartAt(int index) const;

  // The text before the first delimiter line and after the close delimiter line (empty windows
  // when there is none), and whether the close delimiter was found.
  //
  //   body.getPreamble();   // "" when the text starts with its first delimiter line
  ZString getPreamble() const { return top.getPreamble(); }
  ZString getEpilogue() const { return top.getEpilogue(); }
  bool hasCloseDelimiter() const { return top.hasCloseDelimiter(); }

  // The defects of the body's own delimiters (mail mode): a missing close delimiter. The parts'
  // defects are listed by each part.
  std::span<const IMFDefect> getDefects() const { return top.getDefects(); }

 private:
  friend class IMFMessage;
  // The cut of a message's body: `digest` when its type is multipart/digest.
  IMFMultipart(const ZString& in, ZString boundary, IMFReadMode mode, const char* origin,
               bool digest, const IMFLimits& limits = IMFLimits());
  void cut(const char* begin, const char* end, ZString boundary, bool digest);
  void cutLevel(size_t containerIndex, bool digest);
  void parsePart(size_t index);
  void addMessage(size_t index);
  void sortDefects();
  void link();
  IMFEntity& entityAt(size_t index) { return index == IMFEntity::kTopParent ? top : parts[index]; }
  void addSides(IMFEntity& entity, const char* boundary, size_t boundaryLength);

  IMFEntity top;                       // the body as the container of the first level of parts
  std::vector<IMFEntity> parts;        // every level, each multipart's parts side by side
  std::vector<IMFHeader> headers;      // the header fields of every part, each part's side by side
  std::vector<IMFDefect> defects;      // every entity's defects, each one's side by side
  std::vector<size_t> sides;           // each multipart's preamble and epilogue lengths
  std::vector<size_t> owners;          // while cutting: the entity of each defect
  std::vector<ZString> cutBoundaries;  // while cutting: each multipart's boundary, by its sides
  std::list<std::string> boundaries;   // while cutting: boundaries that had to be decoded
  IMFReadMode mode = IMFReadMode::strict;
  const char* origin = nullptr;
  IMFLimits limits;
  IMFEntity::Shared shared;  // what every entity of the body points to
};

}  // namespace ostrel

#endif  // OSTREL_IMFMULTIPART_H
