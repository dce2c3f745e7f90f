// Texts held so that a stray read past their end is caught.
#ifndef OSTREL_TESTS_SUPPORT_EXACT_TEXT_H
#define OSTREL_TESTS_SUPPORT_EXACT_TEXT_H

#include <cstring>
#include <memory>
#include <string>

#include "ZString.h"

namespace ostrel::test {

// The bytes of a text in a heap block of exactly their size, so that a read past the end is
// caught by the address sanitizer (a std::string would hide it behind its terminator).
class ExactText {
 public:
  explicit ExactText(const std::string& text)
      : bytes_(new char[text.size()]), size_(text.size()), view_(bytes_.get(), size_) {
    if (size_) memcpy(bytes_.get(), text.data(), size_);
  }
  ZString& view() { return view_; }
  char* begin() { return bytes_.get(); }
  char* end() { return bytes_.get() + size_; }
  // The unparsed rest of the view, as a string.
  std::string rest() { return view_.unparsed().str(); }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
  ZString view_;
};

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_SUPPORT_EXACT_TEXT_H
