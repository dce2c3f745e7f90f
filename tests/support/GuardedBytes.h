// Texts placed so that their last byte is the last readable byte before an inaccessible page:
// a read past the end of a text crashes the test instead of going unnoticed.
#ifndef OSTREL_TESTS_SUPPORT_GUARDED_BYTES_H
#define OSTREL_TESTS_SUPPORT_GUARDED_BYTES_H

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ZString.h"

namespace ostrel {

// Readable pages followed by one inaccessible page. place() copies a text so that it ends
// exactly where the inaccessible page begins.
class GuardedBytes {
 public:
  GuardedBytes() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (kReadablePages + 1) * page_;
    void* block =
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(block, MAP_FAILED);
    base_ = static_cast<char*>(block);
    guard_ = base_ + kReadablePages * page_;
    EXPECT_EQ(mprotect(guard_, page_, PROT_NONE), 0);
  }
  ~GuardedBytes() { munmap(base_, mapped_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  // A view over a copy of `text` whose end is the guard page.
  ZString place(const std::string& text) {
    EXPECT_LE(text.size(), kReadablePages * page_);
    char* start = guard_ - text.size();
    if (!text.empty()) memcpy(start, text.data(), text.size());
    start_ = start;
    return ZString(start, text.size());
  }
  // True when the whole window of `w` lies in the bytes placed last (an empty window anywhere).
  bool holds(const ZString& w) const {
    size_t whole = static_cast<size_t>(w.getCursor() - w.getData()) + w.getLength();
    if (whole == 0) return true;
    return w.getData() >= start_ && w.getData() + whole <= guard_;
  }

 private:
  static constexpr size_t kReadablePages = 16;
  size_t page_ = 0;
  size_t mapped_ = 0;
  char* base_ = nullptr;
  char* guard_ = nullptr;
  char* start_ = nullptr;
};

}  // namespace ostrel

#endif  // OSTREL_TESTS_SUPPORT_GUARDED_BYTES_H
