// Shared helpers of the benchmark cases.
#ifndef OSTREL_BENCH_UTIL_H
#define OSTREL_BENCH_UTIL_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "alloc_count.h"

namespace bench {

// Checks a case's answer once before timing: on a mismatch the case is reported as an error
// (and the table shows it) instead of timing a wrong answer.
#define BENCH_CHECK(state, condition, what)                                    \
  do {                                                                         \
    if (!(condition)) {                                                        \
      (state).SkipWithError((std::string("wrong answer: ") + (what)).c_str()); \
      return;                                                                  \
    }                                                                          \
  } while (0)

// Counts heap allocations over the timed loop and reports them per iteration as "allocs".
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state) : state(state), start(allocationCount()) {}
  ~AllocationCounter() {
    if (state.iterations() > 0) {
      state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocationCount() - start),
                                                    benchmark::Counter::kAvgIterations);
    }
  }

 private:
  benchmark::State& state;
  uint64_t start;
};

inline void setBytes(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytesPerIteration));
}

inline std::string sizeName(size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + "MiB";
  return std::to_string(bytes / 1024) + "KiB";
}

}  // namespace bench

#endif  // OSTREL_BENCH_UTIL_H
