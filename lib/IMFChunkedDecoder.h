// IMFChunkedDecoder: the chunked transfer coding of an HTTP/1.1 body (RFC 9112 section 7.1),
// decoded as the bytes arrive.
#ifndef OSTREL_IMFCHUNKEDDECODER_H
#define OSTREL_IMFCHUNKEDDECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "IMFHeader.h"
#include "IMFLimits.h"
#include "ZString.h"

namespace ostrel {

// Reads a chunked body piece by piece: chunk-size lines (hexadecimal in either case, checked
// against overflow and against the digit limit), chunk extensions (skipped, up to their byte
// limit), chunk data, the last chunk and the trailer section (read as header fields). A piece may
// end anywhere: chunk data is taken as far as it goes; a chunk-size line, the line end after the
// data or the trailer section that a piece cuts is left unconsumed, and the caller presents those
// bytes again followed by the next ones (a server keeps them at the front of its buffer).
//
// Strict: chunk-size lines and the line end after the data must end in CR LF; a chunk-size line
// holds only 1*HEXDIG, blanks before ';', and extensions of visible bytes, blanks and 8-bit bytes.
//
//   IMFChunkedDecoder decoder;
//   std::vector<ZString> data;
//   ZString in("5\r\nhello\r\n0\r\n\r\nGET /next");
//   decoder.decode(in, data);   // true, data {"hello"}, cursor on "GET /next"
class IMFChunkedDecoder {
 public:
  explicit IMFChunkedDecoder(const IMFLimits& limits = IMFLimits());

  // Decodes from the cursor of `in` and appends a window onto each run of chunk data to `data`
  // (no copy; the windows point into `in`'s text). Returns true once the last chunk and the
  // trailer section are read: the cursor of `in` then stands on the next message. Otherwise
  // returns false with the cursor on the first byte not consumed (the start of a cut line, or the
  // end of `in`); isDone() tells the same. After the end it consumes nothing.
  //
  // Throws Exception, the decoder then unusable until reset():
  //   - "Chunk size is not a hexadecimal number." (no digit, or a byte that no size line holds);
  //   - "Chunk size longer than the limit." (more digits than IMFLimits::chunkSizeDigits);
  //   - "Chunk size too large." (beyond 2^64 - 1);
  //   - "Chunk extension longer than the limit.";
  //   - "Chunk line not ended by CR LF." (a bare LF or a CR with no LF after it);
  //   - "Chunk data not followed by CR LF.";
  //   - "Control byte in a chunk extension.";
  //   - "Chunk trailer longer than the limit.", "More header fields than the limit." and the
  //     exceptions of IMFHeader::parseBlock (by its http rules) for a trailer section it cannot
  //     read;
  //   - "Not enough memory to parse the message." when `data` cannot grow;
  //   - "Chunked body decoder used after a failure." once it has thrown.
  bool decode(ZString& in, std::vector<ZString>& data);

  // Decodes the `length` bytes at `buffer` in place: the chunk data is moved down to the start
  // of `buffer` and `decoded` is set to its length; the bytes not consumed (a cut line, or what
  // follows the body) stay where they were, after the consumed ones. Returns the number of bytes
  // consumed. The same exceptions as decode().
  //
  //   size_t decoded;
  //   size_t used = decoder.decodeInPlace(buffer, received, decoded);   // data at buffer[0,
  //   decoded)
  size_t decodeInPlace(char* buffer, size_t length, size_t& decoded);

  // True once the last chunk and the trailer section have been read.
  bool isDone() const { return state == State::done; }

  // Bytes that must still arrive before the body can end: in chunk data, the rest of the chunk
  // and its CR LF; elsewhere at least 1 (the size of what follows is not known yet); 0 when done.
  uint64_t getBytesNeeded() const;

  // The chunk data bytes decoded so far.
  uint64_t getDecodedLength() const { return decodedLength; }

  // The trailer fields, windows onto the text the trailer section was read from (valid while
  // the caller keeps those bytes).
  const std::vector<IMFHeader>& getTrailers() const { return trailers; }

  // Starts again for a new body, with the same limits.
  void reset();

 private:
  enum class State { sizeLine, data, dataCR, dataLF, trailer, done, failed };

  // Consumes from [p, end) and hands each run of chunk data to `sink`; returns the first byte
  // not consumed.
  template <typename Sink>
  const char* run(const char* p, const char* end, Sink&& sink);
  // Reads one chunk-size line at `p`: the byte after it, or null when `end` cuts it.
  const char* sizeLine(const char* p, const char* end);
  // Reads the trailer section at `p`: the byte after it, or null when `end` cuts it.
  const char* trailerSection(const char* p, const char* end);
  [[noreturn]] void fail(const char* text);

  IMFLimits limits;
  State state = State::sizeLine;
  uint64_t remaining = 0;
  uint64_t decodedLength = 0;
  std::vector<IMFHeader> trailers;
};

}  // namespace ostrel

#endif  // OSTREL_IMFCHUNKEDDECODER_H
