// The peers that set the pace for ostrel's scanners: picohttpparser (optional, built from its
// source folder) on the message demo's header block, a plain memmem loop over the multipart
// delimiters, and simdjson::minify on the indented documents at every size, beside ostrel's
// compaction of the same documents.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "JString.h"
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

// --- header block
// ---------------------------------------------------------------------------------

#ifdef OSTREL_BENCH_PICOHTTPPARSER
constexpr int kRequestFields = 15;

// The header block alone, as ostrel's IMFMessage reads it: phr_parse_headers takes the fields
// up to the empty line and keeps windows onto the text in a caller's array.
void parseHeadersPicohttpparser(benchmark::State& state) {
  const char* request = ostrel::messageDemoRequest;
  const size_t size = strlen(request);
  auto parse = [&](phr_header* headers, size_t& count) {
    count = 32;
    return phr_parse_headers(request, size, headers, &count, 0);
  };
  {
    phr_header headers[32];
    size_t count = 0;
    int parsed = parse(headers, count);
    BENCH_CHECK(state,
                parsed == static_cast<int>(size) && count == kRequestFields &&
                    std::string_view(headers[14].value, headers[14].value_len) ==
                        "visit_id=2.1.1718203344.481",
                "phr_parse_headers gave other fields");
  }
  AllocationCounter allocations(state);
  for (auto _ : state) {
    phr_header headers[32];
    size_t count = 0;
    benchmark::DoNotOptimize(parse(headers, count));
    benchmark::DoNotOptimize(headers[0].name);
  }
  setBytes(state, size);
}
#endif

// --- multipart
// --------------------------------------------------------------------------------------

// Cuts the body at every CR LF "--" boundary with memmem, keeping each section as a window, as
// the ostrel multipart case does.
size_t cutSections(const std::string& body, std::string_view delimiter,
                   std::vector<std::string_view>& sections) {
  sections.clear();
  const char* start = body.data();
  const char* end = body.data() + body.size();
  while (true) {
    const void* hit =
        memmem(start, static_cast<size_t>(end - start), delimiter.data(), delimiter.size());
    if (hit == nullptr) break;
    const char* at = static_cast<const char*>(hit);
    sections.emplace_back(start, static_cast<size_t>(at - start));
    start = at + delimiter.size();
  }
  sections.emplace_back(start, static_cast<size_t>(end - start));
  return sections.size();
}

void multipartMemmem(benchmark::State& state, int parts) {
  const std::string& body = multipartBody(parts);
  const std::string delimiter = std::string("\r\n--") + kBoundary;
  std::vector<std::string_view> sections;
  BENCH_CHECK(state,
              cutSections(body, delimiter, sections) == static_cast<size_t>(parts) + 1 &&
                  sections[0].starts_with(std::string("--") + kBoundary + "\r\n") &&
                  sections.back() == "--\r\n",
              "memmem cut the body into other sections");
  for (auto _ : state) {
    benchmark::DoNotOptimize(cutSections(body, delimiter, sections));
    benchmark::DoNotOptimize(sections.data());
  }
  setBytes(state, body.size());
}

// --- compaction of the indented documents -------------------------------------------------------

// The 64 KiB case takes the eight variants in turn, as the find cases do; bytes per second
// count the indented text read.
void compactOstrel(benchmark::State& state, size_t size) {
  const std::vector<std::string>& indented = indentedJsonDocuments(size);
  const std::vector<std::string>& compact = jsonDocuments(size);
  ostrel::JString document;
  for (size_t i = 0; i < indented.size(); ++i) {
    document = ostrel::ZString(indented[i].data(), indented[i].size());
    BENCH_CHECK(state, document.str() == compact[i], "compaction did not give the compact text");
  }
  size_t which = 0;
  for (auto _ : state) {
    document = ostrel::ZString(indented[which].data(), indented[which].size());
    benchmark::DoNotOptimize(document.getData());
    if (++which == indented.size()) which = 0;
  }
  setBytes(state, indented[0].size());
}

void compactSimdjson(benchmark::State& state, size_t size) {
  const std::vector<std::string>& indented = indentedJsonDocuments(size);
  const std::vector<std::string>& compact = jsonDocuments(size);
  for (size_t i = 0; i < indented.size(); ++i) {
    std::string out(indented[i].size(), '\0');
    size_t length = 0;
    bool failed = simdjson::minify(indented[i].data(), indented[i].size(), out.data(), length);
    out.resize(length);
    BENCH_CHECK(state, !failed && out == compact[i], "minify did not give the compact text");
  }
  size_t which = 0;
  for (auto _ : state) {
    const std::string& text = indented[which];
    std::unique_ptr<char[]> out(new char[text.size()]);
    size_t length = 0;
    benchmark::DoNotOptimize(simdjson::minify(text.data(), text.size(), out.get(), length));
    benchmark::DoNotOptimize(out.get());
    if (++which == indented.size()) which = 0;
  }
  setBytes(state, indented[0].size());
}

}  // namespace

void registerPeerBenchmarks() {
#ifdef OSTREL_BENCH_PICOHTTPPARSER
  benchmark::RegisterBenchmark("imf.header block parse/picohttpparser", parseHeadersPicohttpparser);
#else
  benchmark::AddCustomContext("picohttpparser", "not built (source folder absent): rows skipped");
#endif
  benchmark::RegisterBenchmark("imf.multipart 1MiB sections/memmem", multipartMemmem,
                               kMultipartParts);
  benchmark::RegisterBenchmark("imf.multipart 1MiB 64 parts/memmem", multipartMemmem,
                               kMultipartManyParts);
  // The 1 MiB compaction cases are in json_bench.cpp.
  for (size_t size : {64 * KiB, 16 * MiB}) {
    std::string work = "json.compact " + sizeName(size);
    benchmark::RegisterBenchmark((work + "/ostrel").c_str(), compactOstrel, size);
    benchmark::RegisterBenchmark((work + "/simdjson").c_str(), compactSimdjson, size);
  }
}

}  // namespace bench
