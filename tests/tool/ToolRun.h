// Runs the built ostrel tool as a user would: arguments, standard input, and what it printed.
#ifndef OSTREL_TESTS_TOOL_TOOL_RUN_H
#define OSTREL_TESTS_TOOL_TOOL_RUN_H

#include <string>
#include <vector>

#include "support/Files.h"

namespace ostrel::test {

struct ToolResult {
  int status = -1;  // the exit status; -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

// Runs the tool with `args` in `dir` (its working directory), `input` as standard input.
ToolResult runTool(const ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& input = "");

// Starts the tool in the background; waitTool() gives its result.
struct Started {
  int pid;
  std::string outFile;
  std::string errFile;
};
Started startTool(const ScratchDir& dir, const std::vector<std::string>& args,
                  const std::string& tag);
ToolResult waitTool(const Started& started);

// The lines that differ between `before` and `after` once their common first and last lines are
// set aside: what a diff shows of a change made in one place.
struct LineChange {
  std::vector<std::string> removed;
  std::vector<std::string> added;
};
LineChange changedLines(const std::string& before, const std::string& after);

// `text` with every LF turned into CR LF.
std::string crlf(const std::string& text);

}  // namespace ostrel::test

#endif  // OSTREL_TESTS_TOOL_TOOL_RUN_H
