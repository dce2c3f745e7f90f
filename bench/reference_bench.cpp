// The machine's reference: memcpy and memchr over the sizes of the JSON documents, the
// speed of light for any pass over those bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench_util.h"
#include "inputs.h"
#include "register.h"

namespace bench {
namespace {

void copyBytes(benchmark::State& state, size_t size) {
  const std::string& text = jsonDocument(size);
  std::unique_ptr<char[]> target(new char[text.size()]);
  memcpy(target.get(), text.data(), text.size());
  BENCH_CHECK(state, memcmp(target.get(), text.data(), text.size()) == 0,
              "memcpy copied other bytes");
  for (auto _ : state) {
    memcpy(target.get(), text.data(), text.size());
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  setBytes(state, text.size());
}

// A byte that the documents do not hold, so memchr reads every byte.
void scanBytes(benchmark::State& state, size_t size) {
  const std::string& text = jsonDocument(size);
  BENCH_CHECK(state, memchr(text.data(), '\x01', text.size()) == nullptr,
              "the document holds the byte");
  for (auto _ : state) {
    const void* hit = memchr(text.data(), '\x01', text.size());
    benchmark::DoNotOptimize(hit);
  }
  setBytes(state, text.size());
}

}  // namespace

void registerReferenceBenchmarks() {
  for (size_t size : {64 * KiB, MiB, 16 * MiB}) {
    benchmark::RegisterBenchmark(("machine.memcpy " + sizeName(size) + "/libc").c_str(), copyBytes,
                                 size);
    benchmark::RegisterBenchmark(("machine.memchr " + sizeName(size) + "/libc").c_str(), scanBytes,
                                 size);
  }
}

}  // namespace bench
