// Counting heap allocations. AllocationCount.cpp replaces the global operator new, so it is
// linked only into the test binaries that count (tests/CMakeLists.txt names them).
#ifndef OSTREL_TESTS_SUPPORT_ALLOCATION_COUNT_H
#define OSTREL_TESTS_SUPPORT_ALLOCATION_COUNT_H

namespace ostrel::test {

// Every operator new and operator new[] of the program so far, on any thread.
long allocationsSoFar();

// The bytes of the blocks made by operator new and not yet freed, as the allocator sizes them.
long bytesHeld();

// The allocations made since construction.
class AllocationCount {
 public:
  AllocationCount() : start_(allocationsSoFar()) {}
  long made() const { return allocationsSoFar() - start_; }

 private:
  long start_;
};

// While one lives, the allocation `failing` allocations after its construction fails (operator
// new throws std::bad_alloc, its nothrow forms return null); the ones before and after succeed.
// Tells whether that allocation was reached.
class AllocationFailure {
 public:
  explicit AllocationFailure(long failing);
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;
  bool reached() const;
};

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_SUPPORT_ALLOCATION_COUNT_H
