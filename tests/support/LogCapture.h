// Log lines as tests see them: a listener that keeps them, one that keeps them while it lives,
// and the parts of a line.
#ifndef OSTREL_TESTS_SUPPORT_LOG_CAPTURE_H
#define OSTREL_TESTS_SUPPORT_LOG_CAPTURE_H

#include <optional>
#include <string>
#include <vector>

#include "Log.h"

namespace ostrel::test {

// A log line taken apart: "<seconds>.<9 digits> [<thread id>]<label><message>\n".
struct LogLineParts {
  long seconds = 0;
  long thread = 0;
  std::string rest;  // the label, the message and the line feed
};

// The parts of `line`, or nothing when its prefix is malformed (the seconds and the thread id in
// 1 to 20 digits, the fraction in exactly 9).
std::optional<LogLineParts> splitLogLine(const std::string& line);

// A listener that keeps the lines it receives, whole, when their level is one of `levels`. It
// registers itself nowhere: LogCapture does, and the log's own tests register it by hand.
class LogLines : public LogListener {
 public:
  explicit LogLines(int levels = LOG_ALL) : levels_(levels) {}
  void onLogLine(const std::string& line) override;

  // The message of each kept line: what follows its level label, line feed included.
  std::vector<std::string> messages() const;

  std::vector<std::string> lines;

 private:
  int levels_;
};

// Keeps the lines logged while it lives (only those of `levels`, when given): registered as the
// log's listener through LogRegistration from construction to destruction.
//
//   LogCapture log;
//   ... code under test ...
//   ASSERT_EQ(log.lines.size(), 1u);
class LogCapture : public LogLines {
 public:
  explicit LogCapture(int levels = LOG_ALL) : LogLines(levels), registration_(*this) {}

 private:
  LogRegistration registration_;
};

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_SUPPORT_LOG_CAPTURE_H
