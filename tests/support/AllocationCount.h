// Counting heap allocations. AllocationCount.cpp replaces the global operator new, so it is
// linked only into the test binaries that count (tests/CMakeLists.txt names them).
#ifndef OSTREL_TESTS_SUPPORT_ALLOCATION_COUNT_H
#define OSTREL_TESTS_SUPPORT_ALLOCATION_COUNT_H

namespace ostrel::test {

// Every operator new and operator new[] of the program so far, on any thread.
long allocationsSoFar();

// The allocations made since construction.
class AllocationCount {
 public:
  AllocationCount() : start_(allocationsSoFar()) {}
  long made() const { return allocationsSoFar() - start_; }

 private:
  long start_;
};

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_SUPPORT_ALLOCATION_COUNT_H
