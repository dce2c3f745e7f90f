// HTTP/1.1 messages end to end: a request line and the message demo's 15 fields read in one go
// (IMFStartLine then IMFMessage into a kept message) against picohttpparser's request parse; a
// 1 MiB chunked body decoded in place by IMFChunkedDecoder against phr_decode_chunked (both copy
// the body into their buffer first, since decoding in place overwrites it), and decoded as
// windows with no copy; the 1 MiB multipart body read by IMFMultipartStream in 64 KiB pieces
// against IMFMultipart cutting it whole.
#include <benchmark/benchmark.h>

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMFChunkedDecoder.h"
#include "IMFMessage.h"
#include "IMFMultipart.h"
#include "IMFMultipartStream.h"
#include "IMFStartLine.h"
#include "ZString.h"
#include "bench_util.h"
#include "inputs.h"
#include "message-demo-request.h"
#include "register.h"

#ifdef OSTREL_BENCH_PICOHTTPPARSER
#include <picohttpparser.h>
#endif

namespace bench {
namespace {

// Has to match the number of fields in messageDemoRequest; the check before timing reports an
// error otherwise.
constexpr int kRequestFields = 15;

// Request line and fields joined once. The checks demand that a parser uses up exactly this text,
// so nothing may follow the empty line that ends the fields.
const std::string& request() {
  static const std::string text =
      std::string("GET /wp-content/uploads/2010/03/hello-kitty-darth-vader-pink.jpg HTTP/1.1\r\n") +
      ostrel::messageDemoRequest;
  return text;
}

void requestOstrel(benchmark::State& state) {
  const std::string& text = request();
  ostrel::IMFMessage message;
  ostrel::IMFStartLine line;
  // Both parsers work on the same window: parseRequest moves it past the request line,
  // message.parse goes on from there, and eod() confirms that nothing is left over.
  auto parse = [&] {
    ostrel::ZString in(text.data(), text.size());
    if (!line.parseRequest(in)) return false;
    message.parse(in);
    return in.eod();
  };
  BENCH_CHECK(state,
              parse() && message.getHeaders().size() == kRequestFields &&
                  line.getMethod().str() == "GET" && line.getMinorVersion() == 1 &&
                  message.isBodyComplete(),
              "the parsed request differs");
  // Created after the check, so the allocations of the first parse, which fills the kept message
  // and line, are not counted. Its destructor reports the count when the function returns.
  AllocationCounter allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse());
    benchmark::DoNotOptimize(message.getHeaders().data());
  }
  setBytes(state, text.size());
}

// 1 MiB of data in chunks of 4000 bytes (sizes in lower case hex, one with an extension), then
// the last chunk and a trailer field.
const std::string& chunkedBody(std::string* data = nullptr) {
  static std::string body, plain;
  // Text and plain data are generated on the first call only and kept. A caller that passes `data`
  // gets its own copy of the plain bytes.
  if (body.empty()) {
    uint32_t seed = 12345;
    while (plain.size() < MiB) {
      // 1 MiB makes 262 chunks of 4000 bytes (size line "fa0") and a last one of 576 ("240"), 263
      // in all.
      size_t n = std::min<size_t>(4000, MiB - plain.size());
      char size[32];
      // The plain data is still empty only at the first chunk, so that one alone carries the
      // extension.
      snprintf(size, sizeof size, plain.size() == 0 ? "%zx;name=value\r\n" : "%zx\r\n", n);
      body += size;
      for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The fixed seed and the 32-bit wrap give the same bytes on every run.
        plain += static_cast<char>(seed >> 24);
      }
      body.append(plain, plain.size() - n, n);
      body += "\r\n";
    }
    body += "0\r\nExpires: never\r\n\r\n";
  }
  if (data) *data = plain;
  return body;
}

void chunkedOstrelInPlace(benchmark::State& state) {
  std::string plain;
  const std::string& body = chunkedBody(&plain);
  std::vector<char> buffer(body.size());
  ostrel::IMFChunkedDecoder decoder;
  auto decode = [&] {
    memcpy(buffer.data(), body.data(), body.size());
    // The decoder is kept between iterations and ends each one in its done state, so it has to be
    // reset before the next body.
    decoder.reset();
    size_t decoded = 0;
    size_t used = decoder.decodeInPlace(buffer.data(), buffer.size(), decoded);
    // A failed or incomplete decode gives 0, which can't equal the size of the plain data, so one
    // number carries both success and length.
    return used == body.size() && decoder.isDone() ? decoded : 0;
  };
  BENCH_CHECK(state,
              decode() == plain.size() && memcmp(buffer.data(), plain.data(), plain.size()) == 0,
              "the decoded body differs");
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode());
    // Makes the compiler treat the buffer as read, so the writes of the decode can't be dropped.
    benchmark::ClobberMemory();
  }
  setBytes(state, body.size());
}

void chunkedOstrelWindows(benchmark::State& state) {
  std::string plain;
  const std::string& body = chunkedBody(&plain);
  ostrel::IMFChunkedDecoder decoder;
  std::vector<ostrel::ZString> data;
  // Room for the 263 chunks at one window each, so the vector need not grow during the timing;
  // clear() in the lambda keeps that capacity.
  data.reserve(300);
  auto decode = [&] {
    ostrel::ZString in(body.data(), body.size());
    decoder.reset();
    data.clear();
    return decoder.decode(in, data) && in.eod();
  };
  std::string joined;
  BENCH_CHECK(state, decode(), "the body was not decoded");
  // The windows are joined outside the timed work, and before the next decode() empties the
  // vector.
  for (const ostrel::ZString& piece : data) joined += piece.str();
  BENCH_CHECK(state, joined == plain, "the decoded body differs");
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode());
    benchmark::DoNotOptimize(data.data());
  }
  setBytes(state, body.size());
}

// IMFMultipartStream over the 16-part 1 MiB body in 64 KiB pieces; the receiver counts the
// content bytes.
struct Counter : ostrel::IMFMultipartStream::Receiver {
  // The counts only ever grow, so every run needs a fresh Counter.
  size_t parts = 0, bytes = 0;
  void onPartBegin(std::span<const ostrel::IMFHeader>) override { ++parts; }
  void onPartContent(const ostrel::ZString& content) override { bytes += content.getLength(); }
  void onPartEnd() override {}
};

void multipartStream(benchmark::State& state, int parts) {
  const std::string& body = multipartBody(parts);
  const size_t piece = 64 * KiB;
  // One run is the whole life of a stream: construction, all pieces, finish. The pieces are cut at
  // fixed offsets whatever the content, 16 of them for 1 MiB, so the stream has to carry its state
  // across each cut.
  auto run = [&](Counter& counter) {
    ostrel::IMFMultipartStream stream(ostrel::ZString(std::string_view(kBoundary)), counter);
    for (size_t at = 0; at < body.size(); at += piece) {
      stream.feed(body.data() + at, std::min(piece, body.size() - at));
    }
    stream.finish();
    return stream.hasCloseDelimiter();
  };
  {
    // The part count is checked against the number the generator was asked for, and the content
    // bytes against the sum over the parts that IMFMultipart finds. run(counter) stands first in
    // the condition because the comparisons after it read what it counted.
    Counter counter;
    ostrel::ZString text(body.data(), body.size());
    ostrel::IMFMultipart whole(text, ostrel::ZString(std::string_view(kBoundary)));
    size_t bytes = 0;
    for (const ostrel::IMFPart& part : whole.getParts()) bytes += part.getContent().getLength();
    BENCH_CHECK(
        state,
        run(counter) && counter.parts == static_cast<size_t>(parts) && counter.bytes == bytes,
        "the stream gave other parts than IMFMultipart");
  }
  for (auto _ : state) {
    Counter counter;
    benchmark::DoNotOptimize(run(counter));
    benchmark::DoNotOptimize(counter.bytes);
  }
  setBytes(state, body.size());
}

#ifdef OSTREL_BENCH_PICOHTTPPARSER
void requestPicohttpparser(benchmark::State& state) {
  const std::string& text = request();
  auto parse = [&](phr_header* headers, size_t& count) {
    const char* method;
    const char* path;
    size_t methodLength, pathLength;
    int minor;
    // Goes in as the capacity of `headers` and comes back as the number of fields found, so it is
    // set again before each call.
    count = 32;
    // Returns the bytes consumed, or a negative number for a broken or incomplete request; the
    // check therefore compares with the full length. The last argument, 0, says that no part of
    // the request was parsed before.
    return phr_parse_request(text.data(), text.size(), &method, &methodLength, &path, &pathLength,
                             &minor, headers, &count, 0);
  };
  {
    phr_header headers[32];
    size_t count = 0;
    BENCH_CHECK(state, parse(headers, count) == static_cast<int>(text.size()) && count == 15,
                "phr_parse_request gave another request");
  }
  AllocationCounter allocations(state);
  for (auto _ : state) {
    phr_header headers[32];
    size_t count = 0;
    benchmark::DoNotOptimize(parse(headers, count));
    benchmark::DoNotOptimize(headers[0].name);
  }
  setBytes(state, text.size());
}

void chunkedPicohttpparser(benchmark::State& state) {
  std::string plain;
  const std::string& body = chunkedBody(&plain);
  std::vector<char> buffer(body.size());
  auto decode = [&] {
    memcpy(buffer.data(), body.data(), body.size());
    phr_chunked_decoder decoder = {};
    // Makes the decoder read through the trailer field as well. Without it the trailer would be
    // reported as bytes left over and the result below would be 0.
    decoder.consume_trailer = 1;
    size_t size = buffer.size();
    ssize_t left = phr_decode_chunked(&decoder, buffer.data(), &size);
    // `size` went in as the length of the encoded text and now holds the decoded length. Only 0
    // means a complete body with nothing behind it; errors and incomplete input are negative.
    return left == 0 ? size : 0;
  };
  BENCH_CHECK(state,
              decode() == plain.size() && memcmp(buffer.data(), plain.data(), plain.size()) == 0,
              "phr_decode_chunked gave another body");
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode());
    benchmark::ClobberMemory();
  }
  setBytes(state, body.size());
}
#endif

// The counterpart of multipartStream: the same body, but handed over as one window, with cutting
// and counting as the timed work.
void multipartWhole(benchmark::State& state, int parts) {
  const std::string& body = multipartBody(parts);
  for (auto _ : state) {
    ostrel::ZString text(body.data(), body.size());
    ostrel::IMFMultipart whole(text, ostrel::ZString(std::string_view(kBoundary)));
    benchmark::DoNotOptimize(whole.getCount());
  }
  setBytes(state, body.size());
}

}  // namespace

// Arguments after the function are passed on to it when the case runs, so one function serves both
// part counts. The body is 1 MiB for 16 and for 64 parts, which makes the difference between them
// the cost of the parts.
void registerHttpBenchmarks() {
  benchmark::RegisterBenchmark("http.request line + 15 fields/ostrel", requestOstrel);
  benchmark::RegisterBenchmark("http.chunked 1MiB in place/ostrel", chunkedOstrelInPlace);
  benchmark::RegisterBenchmark("http.chunked 1MiB windows/ostrel", chunkedOstrelWindows);
#ifdef OSTREL_BENCH_PICOHTTPPARSER
  benchmark::RegisterBenchmark("http.request line + 15 fields/picohttpparser",
                               requestPicohttpparser);
  benchmark::RegisterBenchmark("http.chunked 1MiB in place/picohttpparser", chunkedPicohttpparser);
#endif
  benchmark::RegisterBenchmark("http.multipart 1MiB 16 parts/ostrel stream 64KiB pieces",
                               multipartStream, kMultipartParts);
  benchmark::RegisterBenchmark("http.multipart 1MiB 16 parts/ostrel IMFMultipart whole",
                               multipartWhole, kMultipartParts);
  benchmark::RegisterBenchmark("http.multipart 1MiB 64 parts/ostrel stream 64KiB pieces",
                               multipartStream, kMultipartManyParts);
  benchmark::RegisterBenchmark("http.multipart 1MiB 64 parts/ostrel IMFMultipart whole",
                               multipartWhole, kMultipartManyParts);
}

}  // namespace bench
