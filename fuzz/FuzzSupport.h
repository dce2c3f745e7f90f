// Shared pieces of the fuzz targets: a property check that aborts, exactly sized copies of the
// input so the address sanitizer sees every read past its end, window bounds checks and the
// line-end reference model.
#ifndef OSTREL_FUZZ_SUPPORT_H
#define OSTREL_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZString.h"

// Aborts with the failed property, so the fuzzer records the input as a crash and a replay run
// fails.
#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "property violated: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

namespace fuzz {

// Bytes in a heap block of exactly their size: one byte past the end is outside the allocation.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : size_(size), block_(new char[size]) {
    if (size != 0) std::memcpy(block_.get(), data, size);
  }
  explicit Bytes(std::string_view text)
      : Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
  char* data() const { return block_.get(); }
  size_t size() const { return size_; }
  std::string_view text() const { return {block_.get(), size_}; }
  ostrel::ZString view() const { return ostrel::ZString(block_.get(), size_); }

  // True when the whole window of `w` (from its start, cursor included) lies inside these bytes.
  // An empty view with no data at all counts as inside.
  bool holds(const ostrel::ZString& w) const {
    const char* start = w.getData();
    const char* cursor = w.getCursor();
    size_t whole = static_cast<size_t>(cursor - start) + w.getLength();
    if (start == nullptr) return whole == 0 && cursor == nullptr;
    const char* begin = block_.get();
    const char* end = begin + size_;
    return start >= begin && cursor >= start && start + whole <= end;
  }

 private:
  size_t size_;
  std::unique_ptr<char[]> block_;
};

// The whole window of a view as a string_view, whatever its cursor.
inline std::string_view whole(const ostrel::ZString& w) {
  size_t length = static_cast<size_t>(w.getCursor() - w.getData()) + w.getLength();
  return {w.getData(), length};
}

// The unparsed part of a view.
inline std::string_view rest(const ostrel::ZString& w) { return {w.getCursor(), w.getLength()}; }

// Splits the input at its first `parts - 1` zero bytes; missing parts are empty. The last part
// keeps any further zero bytes.
inline std::vector<std::string_view> splitInput(const uint8_t* data, size_t size, size_t parts) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    size_t zero = text.find('\0');
    if (zero == std::string_view::npos) break;
    out.push_back(text.substr(0, zero));
    text.remove_prefix(zero + 1);
  }
  out.push_back(text);
  while (out.size() < parts) out.emplace_back();
  return out;
}

// Reference model of ZString::goeol over b[0, size): moves `pos` past the next line feed (or to
// `size`) and sets `lineEnd` to the last CR examined before the LF, or to the LF itself.
inline void goeolReference(const char* b, size_t size, size_t& pos, size_t& lineEnd) {
  lineEnd = size;
  bool sawCR = false;
  while (pos < size) {
    if (b[pos] == '\r') {
      lineEnd = pos;
      ++pos;
      sawCR = true;
      if (pos >= size) break;
    }
    if (b[pos] == '\n') {
      if (!sawCR) lineEnd = pos;
      ++pos;
      break;
    }
    ++pos;
  }
}

}  // namespace fuzz

#endif  // OSTREL_FUZZ_SUPPORT_H
