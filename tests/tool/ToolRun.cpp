// Running the tool in a child process for the tool tests.
#include "ToolRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

// Starts the ostrel tool as a child process, waits for it and reads back what it printed.
// startTool() connects the three standard streams to files in the scratch directory whose names
// end in the tag, and waitTool() collects the exit status and reads the two output files. The
// input file must exist before the start, as it is opened for reading only; runTool() writes it
// first and then calls the other two. Runs that overlap in one directory need different tags. The
// remaining functions compare and convert text by lines.
extern char** environ;

namespace ostrel::test {

Started startTool(const ScratchDir& dir, const std::vector<std::string>& args,
                  const std::string& tag) {
  Started started{-1, dir.file(".out-" + tag), dir.file(".err-" + tag)};
  std::string inFile = dir.file(".in-" + tag);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, started.outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, started.errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order they were added, so the files are opened before the working
  // directory changes.
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  std::vector<std::string> argv{OSTREL_TOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // The pointers lead into the strings of argv, which must not change until the spawn is done.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int failed =
      posix_spawn(&started.pid, OSTREL_TOOL_PATH, &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " OSTREL_TOOL_PATH);
  return started;
}

ToolResult waitTool(const Started& started) {
  int status = 0;
  // waitpid() can be interrupted by a signal before the child ends, so it is called again.
  while (waitpid(started.pid, &status, 0) < 0) {
  }
  ToolResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(started.outFile);
  result.err = readFile(started.errFile);
  return result;
}

ToolResult runTool(const ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& input) {
  writeFile(dir.file(".in-run"), input);
  return waitTool(startTool(dir, args, "run"));
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

LineChange changedLines(const std::string& before, const std::string& after) {
  std::vector<std::string> a = linesOf(before);
  std::vector<std::string> b = linesOf(after);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  // The bounds keep the tail out of the head. For "a\na\n" against "a\n" the head takes one line
  // and leaves nothing of the second text, so the tail stays 0 and one "a" is removed.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  LineChange change;
  change.removed.assign(a.begin() + static_cast<long>(head), a.end() - static_cast<long>(tail));
  change.added.assign(b.begin() + static_cast<long>(head), b.end() - static_cast<long>(tail));
  return change;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace ostrel::test
