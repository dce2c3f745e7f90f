// Where pretty() writes its rendering: a growing output buffer written through a raw pointer, and
// a counter with the same interface for measuring a rendering first.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_JSON_RENDERING_H
#define OSTREL_DETAIL_JSON_RENDERING_H

#include <cstddef>
#include <cstring>
#include <memory>

#include "Exception.h"

namespace ostrel::detail::json {

// The largest text an MString holds.
constexpr size_t kLargestText = 2147483391;

// Counts the bytes of a rendering without writing them, and throws as soon as they pass the
// largest MString.
class RenderingSize {
 public:
  void room(size_t) {
    if (size_ > kLargestText) throw Exception("Text too long.");
  }
  void run(const char*, size_t count, size_t) {
    size_ += count;
    room(0);
  }
  void put(char) { ++size_; }
  void newline(long indent) { size_ += 1 + static_cast<size_t>(indent > 0 ? indent : 0); }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

// Every write is preceded by room(), which leaves at least kSlack bytes free, so short runs and
// indents are stored in whole 16-byte chunks: the bytes past the run are scratch that the next
// write covers. A rendering that grows far beyond its document (deep nesting indents every line
// further) is measured first, so one that cannot fit an MString fails before it is built.
class Rendering {
 public:
  static constexpr size_t kSlack = 128;

  Rendering(const char* begin, const char* end);
  // Makes room for `count` bytes plus the slack.
  void room(size_t count) {
    if (static_cast<size_t>(limit_ - write_) >= count + kSlack) return;
    grow(count);
  }
  // The `count` bytes at `p`; `readable` bytes can be read from `p` (at least `count`).
  void run(const char* p, size_t count, size_t readable) {
    room(count);
    if (count <= 16 && readable >= 16) {
      memcpy(write_, p, 16);
    } else {
      memcpy(write_, p, count);
    }
    write_ += count;
  }
  // A place for `count` bytes followed by kSlack scratch bytes; advance() keeps what was written.
  char* reserve(size_t count) {
    room(count);
    return write_;
  }
  void advance(size_t count) { write_ += count; }
  void put(char c) { *write_++ = c; }  // after room()
  void newline(long indent) {          // after room(indent)
    *write_++ = '\n';
    if (indent <= 0) return;
    static const char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (long done = 0; done < indent; done += 16) memcpy(write_ + done, kBlanks, 16);
    write_ += indent;
  }
  const char* data() const { return text_.get(); }
  size_t size() const { return static_cast<size_t>(write_ - text_.get()); }

 private:
  void grow(size_t count);

  const char* begin_;
  const char* end_;
  size_t measureAbove_;
  size_t exact_ = 0;  // the measured size plus slack, once measured
  std::unique_ptr<char[]> text_;  // not cleared: every byte is written before it is kept
  size_t capacity_ = 0;
  char* write_;
  char* limit_;
};

}  // namespace ostrel::detail::json

#endif  // OSTREL_DETAIL_JSON_RENDERING_H
