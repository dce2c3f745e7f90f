// IMFMultipartStream: a multipart body (RFC 2046 section 5.1) read as it arrives, piece by piece,
// with memory bounded by about one boundary's length beyond a part's header block.
#ifndef OSTREL_IMFMULTIPARTSTREAM_H
#define OSTREL_IMFMULTIPARTSTREAM_H

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "IMFHeader.h"
#include "IMFLimits.h"
#include "ZString.h"

namespace ostrel {

// A push parser for a multipart body whose bytes come in pieces of any size (from a socket, a
// file): each piece is handed to feed() and may be dropped or reused when it returns. The parser
// tells its Receiver of each part in text order: its header fields once its header block is
// read, its content as runs of bytes as they arrive, then its end. The delimiter rules are those
// of IMFMultipart (a delimiter line is "--" and the boundary at the start of the body or after a
// line end, blanks and tabs, then a line end; the line end before it belongs to the delimiter;
// "--" after the boundary closes), so every split of a body gives the parts IMFMultipart gives
// for the whole of it. Only the first level is cut: a part that is itself a multipart is handed
// over as content.
//
// Between pieces the parser keeps at most the bytes that could still start a delimiter line (the
// boundary, its line end and padding), and while a part's header block is read, that block
// (within IMFLimits::headerBytes). Content is handed over as windows onto the caller's piece
// wherever it can; no content byte is copied except those held between two pieces.
//
//   IMFMultipartStream stream(ZString("XYZ"), receiver);   // a Receiver that stores each part
//   while ((n = read(fd, buffer, sizeof buffer)) > 0) stream.feed(buffer, n);
//   stream.finish();
class IMFMultipartStream {
 public:
  // What the parser hands over. Windows passed to a call are valid during that call only; the
  // header fields stay valid until onPartEnd returns.
  class Receiver {
   public:
    virtual ~Receiver() = default;
    // A part begins: its header fields in text order (none when its header block is empty).
    virtual void onPartBegin(std::span<const IMFHeader> headers) = 0;
    // The next run of the part's content (never empty).
    virtual void onPartContent(const ZString& content) = 0;
    // The part's content is complete.
    virtual void onPartEnd() = 0;
  };

  // A parser for a body cut at the whole window of `boundary` (copied: the caller's window need
  // not outlive the parser) that tells `receiver` of its parts. Throws Exception "Multipart
  // content type without a boundary parameter." for an empty boundary.
  IMFMultipartStream(const ZString& boundary, Receiver& receiver,
                     const IMFLimits& limits = IMFLimits());

  // Reads the next `length` bytes of the body. Throws Exception, the parser then unusable:
  //   - the exceptions of IMFHeader::parseBlock for a part's header block it cannot parse;
  //   - "Header block longer than the limit." for a part's header block longer than
  //     IMFLimits::headerBytes, "More header fields than the limit." for more fields than
  //     IMFLimits::fieldCount;
  //   - "More multipart parts than the limit." past IMFLimits::partCount parts;
  //   - "Header line longer than the limit." for a delimiter line whose padding passes
  //     IMFLimits::lineLength;
  //   - "Not enough memory to parse the message." when memory runs out (no std::bad_alloc
  //     leaves the parser);
  //   - "Multipart stream used after a failure." once it has thrown;
  //   - what the receiver throws.
  void feed(const char* bytes, size_t length);
  void feed(const ZString& piece) { feed(piece.getCursor(), piece.getLength()); }

  // The body ended: decides what the held bytes are and ends an open part (a body without a
  // close delimiter keeps its last part, as IMFMultipart does). Calling feed() or finish() after
  // it throws "Multipart stream fed after finish.". The exceptions of feed().
  void finish();

  // True once the close delimiter was read; the bytes after it (the epilogue) are skipped.
  bool hasCloseDelimiter() const { return closed; }

  // The number of parts begun so far.
  size_t getPartCount() const { return partCount; }

  // The content bytes held between pieces right now: at most the boundary's length plus 8 and
  // the transport padding of a delimiter line that a piece cuts. A part's header block being
  // read is held besides (within IMFLimits::headerBytes).
  size_t getHeldBytes() const { return carry.size(); }

 private:
  enum class State { preamble, headers, content, epilogue, failed, finished };

  // What a scan of content bytes found.
  struct Scan {
    enum Kind { delimiter, hold, all } kind;
    const char* dataEnd;  // the content ends here (before the delimiter, or the held bytes)
    const char* after;    // past the delimiter line
    bool close;
  };

  const char* process(const char* p, const char* end, bool final);
  Scan scan(const char* b, const char* e, bool lineStart, bool final) const;
  const char* processContent(const char* p, const char* end, bool final);
  const char* processHeaders(const char* p, const char* end, bool final);
  // Emits `n` bytes of content (or drops them in the preamble).
  void emit(const char* bytes, size_t n);
  // A delimiter line was read: ends the open part, then opens the next one or closes the body.
  void delimiter(bool close);
  // Throws when the rest of a delimiter line, from its boundary's end to `after`, passes the
  // line limit (its padding; "--" and the line end are not counted).
  void checkLine(const char* boundaryEnd, const char* after) const;
  // Hands a part's header block, the `n` bytes at the start of the header buffer, over.
  void beginPart(size_t n);

  std::string needle;  // "\n--" and the boundary
  Receiver& receiver;
  IMFLimits limits;
  State state = State::preamble;
  std::string carry;        // content bytes held: they could start a delimiter line
  bool atLineStart = true;  // the next content byte starts a line (body or content start)
  std::string headerBlock;  // a part's header block so far
  size_t headerScan = 0;    // the line start in headerBlock where the search resumes
  std::vector<IMFHeader> headers;
  size_t partCount = 0;
  bool partOpen = false;
  bool closed = false;
};

}  // namespace ostrel

#endif  // OSTREL_IMFMULTIPARTSTREAM_H
