// Internet messages: the message demo's request header block parsed by IMFMessage against
// http-parser, and the 1 MiB multipart/form-data bodies (16 and 64 parts) cut into their parts by
// IMFMultipart.
#include <benchmark/benchmark.h>
#include <http_parser.h>

#include <cstring>
#include <string>
#include <string_view>

#include "IMFMessage.h"
#include "IMFMultipart.h"
#include "ZString.h"
#include "bench_util.h"
#include "inputs.h"
#include "message-demo-request.h"
#include "register.h"

namespace bench {
namespace {

constexpr int kRequestFields = 15;

// The message is kept across parses and parsed again each time, as picohttpparser fills one
// caller's array of fields: the header list keeps its storage.
void parseHeadersOstrel(benchmark::State& state) {
  const char* request = ostrel::messageDemoRequest;
  size_t size = strlen(request);
  ostrel::IMFMessage message;
  {
    ostrel::ZString in(request, size);
    message.parse(in);
    BENCH_CHECK(state,
                message.getHeaders().size() == kRequestFields && in.eod() &&
                    message.isHeaderBlockClosed() && message.isBodyComplete() &&
                    message.getHeader(ostrel::ZString("Cookie"), false).str() ==
                        "visit_id=2.1.1718203344.481",
                "the parsed message differs");
  }
  AllocationCounter allocations(state);
  for (auto _ : state) {
    ostrel::ZString in(request, size);
    message.parse(in);
    benchmark::DoNotOptimize(message.getHeaders().data());
  }
  setBytes(state, size);
}

// The peer sees the same fields after a request line, which it needs before any header; the
// field and value callbacks keep windows onto the text, as the ostrel message does.
struct Fields {
  std::string_view names[32];
  std::string_view values[32];
  int count = 0;
};

int onHeaderField(http_parser* parser, const char* at, size_t length) {
  auto* fields = static_cast<Fields*>(parser->data);
  if (fields->count < 32) fields->names[fields->count] = std::string_view(at, length);
  return 0;
}

int onHeaderValue(http_parser* parser, const char* at, size_t length) {
  auto* fields = static_cast<Fields*>(parser->data);
  if (fields->count < 32) fields->values[fields->count++] = std::string_view(at, length);
  return 0;
}

void parseHeadersHttpParser(benchmark::State& state) {
  const std::string request = std::string("GET / HTTP/1.1\r\n") + ostrel::messageDemoRequest;
  http_parser_settings settings;
  http_parser_settings_init(&settings);
  settings.on_header_field = onHeaderField;
  settings.on_header_value = onHeaderValue;
  auto parse = [&](Fields& fields) {
    http_parser parser;
    http_parser_init(&parser, HTTP_REQUEST);
    parser.data = &fields;
    return http_parser_execute(&parser, &settings, request.data(), request.size());
  };
  {
    Fields fields;
    size_t parsed = parse(fields);
    BENCH_CHECK(state,
                parsed == request.size() && fields.count == kRequestFields &&
                    fields.values[14] == "visit_id=2.1.1718203344.481",
                "http_parser_execute gave other fields");
  }
  AllocationCounter allocations(state);
  for (auto _ : state) {
    Fields fields;
    benchmark::DoNotOptimize(parse(fields));
    benchmark::DoNotOptimize(fields.count);
  }
  // The bytes of the header block, as for ostrel; the request line is extra work for the peer.
  setBytes(state, strlen(ostrel::messageDemoRequest));
}

// Cuts the body into its parts, each with its header block parsed, as a server sees a form (or,
// read as mail, as a mail reader sees a message).
void multipartOstrel(benchmark::State& state, int parts, ostrel::IMFReadMode mode) {
  const std::string& body = multipartBody(parts);
  ostrel::ZString boundary(kBoundary);
  {
    ostrel::ZString in(body.data(), body.size());
    ostrel::IMFMultipart multipart(in, boundary, mode);
    BENCH_CHECK(
        state,
        multipart.getCount() == parts && multipart.hasCloseDelimiter() &&
            multipart.getPreamble().getLength() == 0 &&
            multipart.getPartAt(parts - 1).getHeaderKeyPairValue("Content-Disposition", "name") ==
                ostrel::ZString(("file" + std::to_string(parts - 1)).c_str()) &&
            multipart.getPartAt(0).getContent().getLength() > 0,
        "the body was cut into other parts");
  }
  AllocationCounter allocations(state);
  for (auto _ : state) {
    ostrel::ZString in(body.data(), body.size());
    ostrel::IMFMultipart multipart(in, boundary, mode);
    benchmark::DoNotOptimize(multipart.getCount());
  }
  setBytes(state, body.size());
}

}  // namespace

void registerMessageBenchmarks() {
  benchmark::RegisterBenchmark("imf.header block parse/ostrel", parseHeadersOstrel);
  benchmark::RegisterBenchmark("imf.header block parse/http-parser", parseHeadersHttpParser);
  benchmark::RegisterBenchmark("imf.multipart 1MiB sections/ostrel", multipartOstrel,
                               kMultipartParts, ostrel::IMFReadMode::strict);
  benchmark::RegisterBenchmark("imf.multipart 1MiB 64 parts/ostrel", multipartOstrel,
                               kMultipartManyParts, ostrel::IMFReadMode::strict);
  // The same cut read as mail: part header blocks by the lenient reader, defects listed.
  benchmark::RegisterBenchmark("imf.multipart 1MiB 64 parts mail/ostrel", multipartOstrel,
                               kMultipartManyParts, ostrel::IMFReadMode::mail);
}

}  // namespace bench
