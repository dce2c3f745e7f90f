// Fuzzes the parsers that read a body as it arrives: IMFChunkedDecoder (as windows and in place)
// and IMFMultipartStream. Only ostrel::Exception may come out, every window handed over must lie
// inside the piece it came from, and every split of the input into pieces (each cut into two,
// and pieces of 1 to 16 bytes) must give what the whole input gives: the same data, trailers and
// rest, or the same exception text. The streamed parts must be those IMFMultipart cuts from the
// whole body whenever neither fails, and the stream may fail only where IMFMultipart fails too.
//
// Input: the first byte chooses the parser (even: chunked, odd: multipart); for a multipart the
// boundary runs up to the first zero byte after it, then the body follows.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"
#include "FuzzSupport.h"
#include "IMFChunkedDecoder.h"
#include "IMFHeader.h"
#include "IMFMultipart.h"
#include "IMFMultipartStream.h"
#include "IMFPart.h"
#include "ZString.h"

using fuzz::Bytes;
using ostrel::ZString;

namespace {

// Limits that never bind below the fuzzer's input sizes, so that the stream and the whole cut
// are compared on their rules alone.
ostrel::IMFLimits wideLimits() {
  ostrel::IMFLimits limits;
  limits.setFieldCount(1u << 20).setHeaderBytes(1u << 24).setLineLength(1u << 24);
  return limits;
}

std::string fieldsOf(const std::vector<ostrel::IMFHeader>& headers) {
  std::string text;
  for (const ostrel::IMFHeader& h : headers) {
    text += h.getKey().str() + '\x01' + h.getValue().str() + '\x02';
  }
  return text;
}

// --- chunked ------------------------------------------------------------------------------------

// Decodes `text` in the pieces that `cuts` mark (ascending offsets), carrying what a call leaves
// unconsumed in front of the next piece. Data, trailers and the rest after the body, or the
// exception text.
std::string decodeChunked(std::string_view text, const std::vector<size_t>& cuts, bool inPlace) {
  ostrel::IMFChunkedDecoder decoder;
  std::string decoded, carried;
  size_t from = 0;
  bool done = false;
  try {
    for (size_t i = 0; i <= cuts.size() && !done; ++i) {
      size_t to = i < cuts.size() ? cuts[i] : text.size();
      Bytes piece(carried + std::string(text.substr(from, to - from)));
      from = to;
      if (inPlace) {
        size_t n = 0;
        size_t used = decoder.decodeInPlace(piece.data(), piece.size(), n);
        FUZZ_CHECK(n <= used && used <= piece.size());
        decoded.append(piece.data(), n);
        carried.assign(piece.data() + used, piece.size() - used);
      } else {
        ZString in = piece.view();
        std::vector<ZString> data;
        decoder.decode(in, data);
        for (const ZString& w : data) {
          FUZZ_CHECK(piece.holds(w));
          decoded += w.str();
        }
        FUZZ_CHECK(piece.holds(in));
        carried.assign(fuzz::rest(in));
      }
      done = decoder.isDone();
      if (done) {
        for (const ostrel::IMFHeader& h : decoder.getTrailers())
          FUZZ_CHECK(piece.holds(h.getValue()));
        decoded += '\x03' + fieldsOf(decoder.getTrailers());
      }
    }
  } catch (const ostrel::Exception& e) {
    return "exception " + e.text;
  }
  FUZZ_CHECK(decoder.getDecodedLength() <= text.size());
  if (!done) return decoded + "\x04open " + carried;
  FUZZ_CHECK(decoder.getBytesNeeded() == 0);
  return decoded + "\x04" + carried + std::string(text.substr(from));
}

// The whole input, then every cut into two pieces and pieces of 1 to 16 bytes, as windows and
// in place: all the same outcome (an unfinished body included: the same data and the same bytes
// left over).
void fuzzChunked(std::string_view text) {
  const std::string whole = decodeChunked(text, {}, false);
  FUZZ_CHECK(decodeChunked(text, {}, true) == whole);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    FUZZ_CHECK(decodeChunked(text, {cut}, false) == whole);
  }
  for (size_t size = 1; size <= 16 && size < text.size(); ++size) {
    std::vector<size_t> cuts;
    for (size_t at = size; at < text.size(); at += size) cuts.push_back(at);
    FUZZ_CHECK(decodeChunked(text, cuts, false) == whole);
    FUZZ_CHECK(decodeChunked(text, cuts, true) == whole);
  }
}

// --- multipart ----------------------------------------------------------------------------------

struct Recorder : ostrel::IMFMultipartStream::Receiver {
  std::string parts;
  bool open = false;
  void onPartBegin(std::span<const ostrel::IMFHeader> headers) override {
    FUZZ_CHECK(!open);
    open = true;
    parts += fieldsOf(std::vector<ostrel::IMFHeader>(headers.begin(), headers.end())) + '\x03';
  }
  void onPartContent(const ZString& content) override {
    FUZZ_CHECK(open && content.getLength() > 0);
    parts += content.str();
  }
  void onPartEnd() override {
    FUZZ_CHECK(open);
    open = false;
    parts += '\x04';
  }
};

std::string streamParts(std::string_view boundary, std::string_view body,
                        const std::vector<size_t>& cuts) {
  Recorder recorder;
  try {
    ostrel::IMFMultipartStream stream(ZString(boundary), recorder, wideLimits());
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
      size_t to = i < cuts.size() ? cuts[i] : body.size();
      Bytes piece(body.substr(from, to - from));
      stream.feed(piece.data(), piece.size());
      from = to;
    }
    stream.finish();
    FUZZ_CHECK(!recorder.open);
    return recorder.parts + (stream.hasCloseDelimiter() ? "closed" : "open");
  } catch (const ostrel::Exception& e) {
    return "exception " + e.text;
  }
}

void fuzzMultipart(std::string_view boundary, std::string_view body) {
  if (boundary.empty()) boundary = "XYZ";
  const std::string whole = streamParts(boundary, body, {});
  for (size_t cut = 0; cut <= body.size(); ++cut) {
    FUZZ_CHECK(streamParts(boundary, body, {cut}) == whole);
  }
  for (size_t size = 1; size <= 16 && size < body.size(); ++size) {
    std::vector<size_t> cuts;
    for (size_t at = size; at < body.size(); at += size) cuts.push_back(at);
    FUZZ_CHECK(streamParts(boundary, body, cuts) == whole);
  }
  // The whole cut, first level only.
  std::string cut;
  try {
    Bytes text(body);
    Bytes boundaryBytes(boundary);
    ostrel::IMFMultipart multipart(text.view(), boundaryBytes.view());
    for (const ostrel::IMFPart& part : multipart.getParts()) {
      auto headers = part.getHeaders();
      cut += fieldsOf(std::vector<ostrel::IMFHeader>(headers.begin(), headers.end())) + '\x03' +
             part.getContent().str() + '\x04';
    }
    cut += multipart.hasCloseDelimiter() ? "closed" : "open";
  } catch (const ostrel::Exception&) {
    return;  // the whole cut may fail where the stream does not (nested parts are not streamed)
  }
  FUZZ_CHECK(whole == cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    fuzzChunked(input);
  } else {
    size_t zero = input.find('\0');
    if (zero == std::string_view::npos || zero > 70) return 0;
    fuzzMultipart(input.substr(0, zero), input.substr(zero + 1));
  }
  return 0;
}
