#include "support/AllocationCount.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};
// The number of the allocation that fails (counted as `allocations`), or -1.
std::atomic<long> failing{-1};
std::atomic<bool> failed{false};
// The bytes of the blocks not yet freed, as the allocator sizes them.
std::atomic<long> held{0};

void* hold(void* block) {
  if (block != nullptr) {
    held.fetch_add(static_cast<long>(malloc_usable_size(block)), std::memory_order_relaxed);
  }
  return block;
}

void release(void* block) {
  if (block == nullptr) return;
  held.fetch_sub(static_cast<long>(malloc_usable_size(block)), std::memory_order_relaxed);
  std::free(block);
}

// Counts one allocation; false when it is the one that fails.
bool admit() {
  long number = allocations.fetch_add(1, std::memory_order_relaxed);
  if (number != failing.load(std::memory_order_relaxed)) return true;
  failed.store(true, std::memory_order_relaxed);
  return false;
}

void* allocate(std::size_t size) {
  if (!admit()) throw std::bad_alloc();
  if (void* block = hold(std::malloc(size ? size : 1))) return block;
  throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) {
  return admit() ? hold(std::malloc(size ? size : 1)) : nullptr;
}

}  // namespace

long ostrel::test::allocationsSoFar() { return allocations.load(std::memory_order_relaxed); }

long ostrel::test::bytesHeld() { return held.load(std::memory_order_relaxed); }

ostrel::test::AllocationFailure::AllocationFailure(long after) {
  failed.store(false, std::memory_order_relaxed);
  failing.store(allocations.load(std::memory_order_relaxed) + after, std::memory_order_relaxed);
}

ostrel::test::AllocationFailure::~AllocationFailure() {
  failing.store(-1, std::memory_order_relaxed);
}

bool ostrel::test::AllocationFailure::reached() const {
  return failed.load(std::memory_order_relaxed);
}

// The replaced set uses malloc and free throughout; the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
// The nothrow forms (std::stable_sort's buffer takes one) must come from the same set as the
// delete that frees them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
#pragma GCC diagnostic pop
