// Message texts for the Internet message tests, held so that a stray read is caught.
#ifndef OSTREL_TESTS_IMFTESTTEXT_H
#define OSTREL_TESTS_IMFTESTTEXT_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "Log.h"
#include "ZString.h"

namespace ostrel {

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

// The text of the Exception that `action` throws, or "no exception". Any other exception type
// escapes and fails the test.
template <typename Action>
std::string exceptionTextOf(Action action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.text;
  }
  return "no exception";
}

// Is the log listener while it lives and keeps the lines it receives.
class LogLines : public LogListener {
 public:
  LogLines() : registration_(*this) {}
  void onLogLine(const std::string& line) override { lines.push_back(line); }

  // The lines whose level label is `label` (such as "[DEBUG1]: "), each without its prefix.
  std::vector<std::string> at(const std::string& label) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      size_t at = line.find(label);
      if (at != std::string::npos) found.push_back(line.substr(at + label.size()));
    }
    return found;
  }

  std::vector<std::string> lines;

 private:
  LogRegistration registration_;
};

}  // namespace ostrel

#endif  // OSTREL_TESTS_IMFTESTTEXT_H
