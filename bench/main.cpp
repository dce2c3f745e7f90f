// The ostrel benchmark: every case of every class in one binary, so one run gives figures
// for ostrel and its peers on the same inputs and the same machine state.
#include <benchmark/benchmark.h>

#include <string>

#include "inputs.h"
#include "register.h"

int main(int argc, char** argv) {
  // Generate every input before any case is timed.
  for (size_t size : {64 * bench::KiB, bench::MiB, 16 * bench::MiB}) {
    benchmark::AddCustomContext("json " + std::to_string(size),
                                std::to_string(bench::jsonDocument(size).size()) + " bytes");
  }
  benchmark::AddCustomContext("json pretty",
                              std::to_string(bench::prettyJsonDocument().size()) + " bytes");
  for (size_t size : {64 * bench::KiB, 16 * bench::MiB}) {
    benchmark::AddCustomContext(
        "json indented " + std::to_string(size),
        std::to_string(bench::indentedJsonDocuments(size).front().size()) + " bytes");
  }
  benchmark::AddCustomContext("multipart",
                              std::to_string(bench::multipartBody(bench::kMultipartParts).size()) + " bytes");
  benchmark::AddCustomContext("random", std::to_string(bench::randomBytes().size()) + " bytes");

  bench::registerJsonBenchmarks();
  bench::registerMessageBenchmarks();
  bench::registerBase64Benchmarks();
  bench::registerStringBenchmarks();
  bench::registerPeerBenchmarks();
  bench::registerHttpBenchmarks();
  bench::registerReferenceBenchmarks();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
