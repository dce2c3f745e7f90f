// Heap allocation counting for the benchmark binary: malloc, calloc, realloc and everything
// built on them (operator new included) are counted while the binary runs.
#ifndef OSTREL_BENCH_ALLOC_COUNT_H
#define OSTREL_BENCH_ALLOC_COUNT_H

#include <cstdint>

namespace bench {

// The number of allocations (malloc, calloc, realloc, aligned forms) since the program started.
uint64_t allocationCount();

}  // namespace bench

#endif  // OSTREL_BENCH_ALLOC_COUNT_H
