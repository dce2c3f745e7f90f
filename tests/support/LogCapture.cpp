/*
 * Takes log lines apart and filters them by level. One parser splits a line into its numeric
 * prefix and the rest, and a table lookup finds the level label at the start of that rest; the
 * listener callback and the message list both go through these two steps. The two treat an
 * unreadable line differently: the callback drops it when a level filter is set, while the message
 * list passes it on whole.
 */
#include "support/LogCapture.h"

#include <string_view>

namespace ostrel::test {

namespace {

// The labels Log writes after the prefix, by level.
struct Label {
  int level;
  std::string_view text;
};
// The padding after a label belongs to it, so cutting the label off leaves the bare message. No
// label is the start of another, so the order of the entries does not matter.
constexpr Label kLabels[] = {
    {LOG_NONE, "[NONE]  :"},       {LOG_INFO, "[INFO]  :"},        {LOG_WARN, "[WARN]  :"},
    {LOG_EXCEPT, "[EXCEPT]: "},    {LOG_DEBUG_1, "[DEBUG1]: "},    {LOG_DEBUG_2, "[DEBUG2]:  "},
    {LOG_DEBUG_3, "[DEBUG3]:   "}, {LOG_DEBUG_4, "[DEBUG4]:    "},
};

// The label that starts `rest`, or null when it starts with none of them.
const Label* labelOf(std::string_view rest) {
  for (const Label& label : kLabels) {
    if (rest.starts_with(label.text)) return &label;
  }
  return nullptr;
}

}  // namespace

std::optional<LogLineParts> splitLogLine(const std::string& line) {
  size_t pos = 0;
  // Moves pos past the run of digits even when its length is out of range, so a caller must give
  // up after a false result.
  auto number = [&](size_t minDigits, size_t maxDigits, long* value) {
    size_t start = pos;
    *value = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
      *value = *value * 10 + (line[pos] - '0');
      ++pos;
    }
    return pos - start >= minDigits && pos - start <= maxDigits;
  };
  LogLineParts parts;
  long fraction = 0;
  // compare accepts a pos equal to the size, so a line that ends early fails the match instead of
  // throwing.
  if (!number(1, 20, &parts.seconds) || line.compare(pos, 1, ".") != 0) return std::nullopt;
  ++pos;
  if (!number(9, 9, &fraction) || line.compare(pos, 2, " [") != 0) return std::nullopt;
  pos += 2;
  if (!number(1, 20, &parts.thread) || line.compare(pos, 1, "]") != 0) return std::nullopt;
  // "5.000000001 [7][INFO]  :hi" gives seconds 5, thread 7 and the rest "[INFO]  :hi".
  parts.rest = line.substr(pos + 1);
  return parts;
}

void LogLines::onLogLine(const std::string& line) {
  if (levels_ != LOG_ALL) {
    std::optional<LogLineParts> parts = splitLogLine(line);
    const Label* label = parts ? labelOf(parts->rest) : nullptr;
    // Levels are matched by shared bits, so levels_ can combine several of them.
    if (label == nullptr || (label->level & levels_) == 0) return;
  }
  lines.push_back(line);
}

std::vector<std::string> LogLines::messages() const {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    std::optional<LogLineParts> parts = splitLogLine(line);
    const Label* label = parts ? labelOf(parts->rest) : nullptr;
    found.push_back(label ? parts->rest.substr(label->text.size()) : line);
  }
  return found;
}

}  // namespace ostrel::test
