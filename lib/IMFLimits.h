// IMFLimits: how much of a peer's text the message parsers take before they refuse it.
#ifndef OSTREL_IMFLIMITS_H
#define OSTREL_IMFLIMITS_H

#include <cstddef>

namespace ostrel {

// The limits of one parse, each with a default that fits ordinary HTTP requests, form uploads and
// mail, and a setter (they chain). They hold in every reading mode, mail included, so that no
// text can make a parse take unbounded memory. Each limit is checked before the memory it guards is
// spent, and each has its own Exception text, so a server can tell which one a peer ran into:
//
//   headerBytes        "Header block longer than the limit."
//   fieldCount         "More header fields than the limit."
//   lineLength         "Header line longer than the limit." (a start line, a field with its folds)
//   partCount          "More multipart parts than the limit."
//   partDepth          "Multipart parts nested deeper than 32 levels." (the text names the value)
//   chunkSizeDigits    "Chunk size longer than the limit."
//   chunkExtensionBytes "Chunk extension longer than the limit."
//   trailerBytes       "Chunk trailer longer than the limit."
//
//   IMFLimits limits;
//   limits.setHeaderBytes(8192).setFieldCount(64);
struct IMFLimits {
  size_t headerBytes = 256 * 1024;
  size_t fieldCount = 1000;
  size_t lineLength = 64 * 1024;
  size_t partCount = 10000;
  int partDepth = 32;
  size_t chunkSizeDigits = 16;
  size_t chunkExtensionBytes = 4096;
  size_t trailerBytes = 64 * 1024;

  IMFLimits& setHeaderBytes(size_t n) {
    headerBytes = n;
    return *this;
  }
  IMFLimits& setFieldCount(size_t n) {
    fieldCount = n;
    return *this;
  }
  IMFLimits& setLineLength(size_t n) {
    lineLength = n;
    return *this;
  }
  IMFLimits& setPartCount(size_t n) {
    partCount = n;
    return *this;
  }
  IMFLimits& setPartDepth(int n) {
    partDepth = n;
    return *this;
  }
  IMFLimits& setChunkSizeDigits(size_t n) {
    chunkSizeDigits = n;
    return *this;
  }
  IMFLimits& setChunkExtensionBytes(size_t n) {
    chunkExtensionBytes = n;
    return *this;
  }
  IMFLimits& setTrailerBytes(size_t n) {
    trailerBytes = n;
    return *this;
  }
};

}  // namespace ostrel

#endif  // OSTREL_IMFLIMITS_H
