#include "MFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "Log.h"

namespace ostrel {

namespace {

// The largest text an MString holds: its capacity must still fit an int.
const size_t maxTextLength = 2147483391;

std::string errorText(int error) { return std::system_category().message(error); }

// Closes a descriptor on every path out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (errno tells why not).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = ::write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links in the last component of `path` until it names no link (an existing
// file or a name still to be created). Directories on the way are resolved by the system.
bool resolveLinks(const std::string& path, std::string& target, int& error) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    std::string destination(static_cast<size_t>(status.st_size) + 1, '\0');
    ssize_t size = readlink(target.c_str(), destination.data(), destination.size());
    if (size < 0) {
      error = errno;
      return false;
    }
    destination.resize(static_cast<size_t>(size));
    if (destination.empty() || destination[0] != '/') {
      destination = directoryOf(target) + "/" + destination;
    }
    target = destination;
  }
  error = ELOOP;
  return false;
}

// Creates a file of a fresh name in `directory`, made with the same bits a plain create would
// get; the name is returned in `name`.
int createTemporary(const std::string& directory, const std::string& base, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned tag = static_cast<unsigned>(now.tv_nsec) ^ (counter++ * 2654435761u);
    name = directory + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(tag) +
           ".tmp";
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes into a target that is not a regular file (a device or a pipe), which cannot be
// replaced by renaming.
bool writeInPlace(const std::string& target, const char* bytes, size_t count, int& error) {
  Descriptor file(open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.get() < 0 || !writeAll(file.get(), bytes, count) || !file.close()) {
    error = errno;
    return false;
  }
  return true;
}

// Replaces `target` by a file holding `bytes`: the bytes go to a new file in the same
// directory, which is flushed to disk and renamed over the target, so the old file stays whole
// until the new one is complete.
bool replaceFile(const std::string& target, const struct stat* old, const char* bytes, size_t count,
                 int& error) {
  std::string directory = directoryOf(target);
  std::string temporary;
  Descriptor file(createTemporary(directory, baseNameOf(target), temporary));
  if (file.get() < 0) {
    error = errno;
    return false;
  }
  bool done = true;
  if (old != nullptr) {
    // Ownership first: changing it may clear set-id bits. Only a privileged process can change
    // it, so its failure is no reason to give up.
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      [[maybe_unused]] int ignored = fchown(file.get(), old->st_uid, old->st_gid);
    }
    done = fchmod(file.get(), old->st_mode & 07777) == 0;
  }
  done = done && writeAll(file.get(), bytes, count) && fsync(file.get()) == 0 && file.close() &&
         rename(temporary.c_str(), target.c_str()) == 0;
  if (!done) {
    error = errno;
    unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable; the new text is in place either way.
  Descriptor folder(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) fsync(folder.get());
  return true;
}

bool writeBack(const std::string& path, const char* bytes, size_t count, int& error) {
  std::string target;
  if (!resolveLinks(path, target, error)) return false;
  struct stat status;
  if (stat(target.c_str(), &status) != 0) {
    if (errno != ENOENT) {
      error = errno;
      return false;
    }
    return replaceFile(target, nullptr, bytes, count, error);
  }
  if (!S_ISREG(status.st_mode)) return writeInPlace(target, bytes, count, error);
  // A file this process may not write stays as it is, although its directory would let the
  // rename replace it.
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    error = errno;
    return false;
  }
  return replaceFile(target, &status, bytes, count, error);
}

}  // namespace

MFile::MFile(MString name) : fileName(name) {
  std::string path = name.c_str();
  loadedPath = path;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file (or a missing directory on the way) is an empty text, created at the end.
    if (errno != ENOENT && errno != ENOTDIR) unreadablePath = path;
    unsaved = true;
    return;
  }
  Descriptor file(fd);
  // The file's size is a hint for the first read; the text grows further if the file does.
  struct stat status;
  size_t hint = 0;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    hint = static_cast<size_t>(status.st_size);
  }
  // Reads straight into the block while the size hint says more is coming, then through a
  // small buffer, so the block is not grown ahead of what the file holds.
  char spill[65536];
  for (;;) {
    size_t before = length;
    bool direct = hint > before;
    size_t want = direct ? hint - before + 1 : sizeof spill;
    if (want > maxTextLength - before) want = maxTextLength - before;
    if (want == 0) {  // too large to hold: keep the file as it is
      unreadablePath = path;
      break;
    }
    if (direct) setSize(static_cast<int>(before + want));
    ssize_t got;
    do {
      got = ::read(fd, direct ? data + before : spill, want);
    } while (got < 0 && errno == EINTR);
    size_t count = got > 0 ? static_cast<size_t>(got) : 0;
    setSize(static_cast<int>(before + count));
    if (!direct && count > 0) memcpy(data + before, spill, count);
    if (got < 0) unreadablePath = path;
    if (got <= 0) break;
  }
  // Each line ends in a line feed, the last one included.
  if (length > 0 && data[length - 1] != '\n') {
    setSize(static_cast<int>(length + 1));
    data[length - 1] = '\n';
    unsaved = true;
  }
}

void MFile::onChange() { unsaved = true; }

MFile::~MFile() {
  try {
    update();
  } catch (...) {
    // A destructor must not throw; the log line could not be built either.
  }
}

void MFile::update() {
  std::string path = fileName.c_str();
  if (!unsaved && path == loadedPath) return;  // the file holds the text already
  if (!unreadablePath.empty() && path == unreadablePath) {
    Log(LOG_EXCEPT) << "Not writing back " << path << ": it could not be read when loaded.";
    return;
  }
  int error = 0;
  if (!writeBack(path, data, length, error)) {
    Log(LOG_EXCEPT) << "Could not write back " << path << ": " << errorText(error) << ".";
  }
}

}  // namespace ostrel
