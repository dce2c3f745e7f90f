// The command-line tool's shared pieces: failures with an exit status, argument parsing, and
// reading and writing the files the commands work on.
#ifndef OSTREL_TOOL_CLI_H
#define OSTREL_TOOL_CLI_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Exit statuses: 0 done, 1 nothing found (or findings reported), 2 bad use or bad input.
constexpr int kFound = 0;
constexpr int kNotFound = 1;
constexpr int kBadInput = 2;

// A failure that ends the command: `message` goes to standard error after "ostrel: ", and the
// process exits with `status`.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void fail(int status, std::string message);
// "FILE:LINE:COLUMN: reason", for a fault at `offset` of `text` read from `file`.
std::string located(std::string_view file, std::string_view text, size_t offset,
                    std::string_view reason);
// Line and column (both from 1; columns count bytes) of `offset` in `text`.
void lineAndColumn(std::string_view text, size_t offset, size_t& line, size_t& column);

// One option a command accepts: "--name" (and "-c" when `shortName` is set) followed by
// `values` arguments.
struct OptionForm {
  std::string_view name;
  char shortName;
  int values;
};

// An option as given, in command-line order, with its values.
struct GivenOption {
  std::string name;
  std::vector<std::string> values;
};

// The arguments of one command: options (in order) and the positional arguments. "--" ends the
// options; "-" alone and a word that starts with '-' and a digit ("-5") are positional.
struct Arguments {
  std::vector<GivenOption> options;
  std::vector<std::string> positional;
  bool has(std::string_view name) const;
  // The last value given for an option with one value, or `fallback`.
  std::string value(std::string_view name, std::string fallback = "") const;
};

// Parses `args`; "--help" and "-h" are always accepted. Throws Failure (status 2) naming the
// unknown option or the missing value, with `usage` appended.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionForm>& forms,
                         std::string_view usage);

// The whole content of `path` ("-" reads standard input). Throws Failure (status 2) when the file
// cannot be read.
std::string readFile(const std::string& path);
// Writes `bytes` to standard output; throws Failure when the write fails.
void writeOut(std::string_view bytes);
// Writes `bytes` to a new file `path` (O_EXCL unless `overwrite`; never through a symbolic link).
// Throws Failure (status 2) when that fails; a file that exists gives "exists (use --force)".
void writeNewFile(const std::string& path, std::string_view bytes, bool overwrite);
// The name shown for `path` in messages: "<stdin>" for "-".
std::string shownName(const std::string& path);

}  // namespace tool

#endif  // OSTREL_TOOL_CLI_H
