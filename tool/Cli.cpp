// Failures, argument parsing and file access of the command-line tool.
#include "Cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tool {

// Turns a command line into options and positional arguments, reads and writes whole files, and
// reports failures by throwing a Failure with an exit status and a message. parseArguments()
// matches options against the forms it is given, and the result is then queried through has() and
// value(). Reading and writing repeat the system call until all bytes have moved, and the
// descriptors opened here are closed before a failure passes on. located() puts file, line and
// column in front of a reason.
void fail(int status, std::string message) { throw Failure{status, std::move(message)}; }

void lineAndColumn(std::string_view text, size_t offset, size_t& line, size_t& column) {
  // An offset past the end is taken as the end, which keeps the loop within the text.
  if (offset > text.size()) offset = text.size();
  line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  column = offset - lineStart + 1;
}

std::string located(std::string_view file, std::string_view text, size_t offset,
                    std::string_view reason) {
  size_t line = 0;
  size_t column = 0;
  lineAndColumn(text, offset, line, column);
  return std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
         std::string(reason);
}

bool Arguments::has(std::string_view name) const {
  for (const GivenOption& option : options)
    if (option.name == name) return true;
  return false;
}

std::string Arguments::value(std::string_view name, std::string fallback) const {
  // Searching from the back lets the last use of a repeated option win.
  for (auto it = options.rbegin(); it != options.rend(); ++it)
    if (it->name == name && !it->values.empty()) return it->values.front();
  return fallback;
}

namespace {

bool looksLikeOption(const std::string& arg) {
  // A lone "-" is not an option, so it reaches readFile() as the name of standard input.
  if (arg.size() < 2 || arg[0] != '-') return false;
  // "-5" and "-.5" are values, not options.
  return !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

const OptionForm* findForm(const std::vector<OptionForm>& forms, const std::string& arg) {
  // Static because its address is returned. Help is matched before the forms, so it works for
  // commands that do not list it.
  static const OptionForm help{"help", 'h', 0};
  if (arg == "--help" || arg == "-h") return &help;
  for (const OptionForm& form : forms) {
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0 &&
        arg.compare(2, std::string::npos, form.name) == 0)
      return &form;
    if (form.shortName != 0 && arg.size() == 2 && arg[1] == form.shortName) return &form;
  }
  return nullptr;
}

}  // namespace

Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionForm>& forms,
                         std::string_view usage) {
  Arguments parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !looksLikeOption(arg)) {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::string attached;
    bool hasAttached = false;
    size_t equals = arg.find('=');
    // Only long options take "=value"; "-n=3" stays whole and is refused as unknown.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      attached = arg.substr(equals + 1);
      hasAttached = true;
    }
    const OptionForm* form = findForm(forms, name);
    if (form == nullptr) fail(kBadInput, "unknown option " + arg + "\n" + std::string(usage));
    GivenOption given{std::string(form->name), {}};
    if (hasAttached) {
      if (form->values != 1)
        fail(kBadInput, "option --" + given.name + " takes no value after '='");
      given.values.push_back(attached);
    }
    // The following arguments are taken as they are, even if they look like options: with "--dir
    // --force" the directory is "--force".
    while (static_cast<int>(given.values.size()) < form->values) {
      if (++i >= args.size())
        fail(kBadInput, "option " + arg + " needs " + std::to_string(form->values) +
                            (form->values == 1 ? " value" : " values") + "\n" + std::string(usage));
      given.values.push_back(args[i]);
    }
    parsed.options.push_back(std::move(given));
  }
  return parsed;
}

std::string shownName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

namespace {

std::string systemError(const std::string& what, const std::string& path) {
  return shownName(path) + ": " + what + ": " + std::strerror(errno);
}

// Reads the descriptor to its end; `hint` sizes the first read.
std::string readAll(int fd, size_t hint, const std::string& path) {
  std::string bytes;
  // The extra byte leaves room for the read that finds the end: a file of 10 bytes fills 10 of 11,
  // and the next read returns 0 without the buffer growing.
  bytes.resize(hint + 1);
  size_t used = 0;
  for (;;) {
    // The buffer must grow before the read, as a read of zero bytes returns 0 and would pass for
    // the end of the file.
    if (used == bytes.size()) bytes.resize(bytes.size() < 65536 ? 65536 : bytes.size() * 2);
    ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(kBadInput, systemError("cannot read", path));
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

std::string readFile(const std::string& path) {
  if (path == "-") return readAll(0, 0, path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(kBadInput, systemError("cannot open", path));
  struct stat status;
  // A directory can be opened for reading, so it is caught here and not by open().
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    fail(kBadInput, shownName(path) + ": is a directory");
  }
  size_t hint =
      (S_ISREG(status.st_mode) && status.st_size > 0) ? static_cast<size_t>(status.st_size) : 0;
  try {
    std::string bytes = readAll(fd, hint, path);
    ::close(fd);
    return bytes;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

namespace {

void writeAll(int fd, std::string_view bytes, const std::string& path) {
  size_t done = 0;
  // write() may take only part of the bytes, so the rest is offered again.
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail(kBadInput, systemError("cannot write", path));
    done += static_cast<size_t>(put);
  }
}

}  // namespace

void writeOut(std::string_view bytes) { writeAll(1, bytes, "<stdout>"); }

void writeNewFile(const std::string& path, std::string_view bytes, bool overwrite) {
  // Without overwrite, O_EXCL makes the check and the creation one step. O_NOFOLLOW matters with
  // O_TRUNC, which would otherwise empty the file that a link points to.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (errno == EEXIST) fail(kBadInput, path + ": exists (use --force to overwrite)");
    if (errno == ELOOP) fail(kBadInput, path + ": is a symbolic link; not written");
    fail(kBadInput, systemError("cannot create", path));
  }
  try {
    writeAll(fd, bytes, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (::close(fd) != 0) fail(kBadInput, systemError("cannot write", path));
}

}  // namespace tool
