#include "detail/file/disk_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Exception.h"

namespace ostrel::detail {

namespace {

const char* const kChanged = "File changed on disk since it was loaded.";
const char* const kHardLinks = "File has several hard links: writing it back would split them.";
const char* const kOwner = "File owner cannot be kept: writing it back would change it.";
const char* const kAttributes = "Extended attributes of the file cannot be kept.";
const char* const kLocked = "File is locked by another writer.";

// Closes a descriptor on every path out of a scope, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file with the same size and modification time. Only the identity counts for a file
// that is not regular (a device's times move without its content being ours).
bool unchanged(const struct stat& was, const struct stat& now) {
  if (!sameFile(was, now) || (was.st_mode & S_IFMT) != (now.st_mode & S_IFMT)) return false;
  if (!S_ISREG(now.st_mode)) return true;
  return was.st_size == now.st_size && was.st_mtim.tv_sec == now.st_mtim.tv_sec &&
         was.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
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

// Whether `link` sits in a sticky directory that everybody may write and belongs to neither
// this process nor the directory's owner: such a link may have been planted by anybody, so it
// is not followed (as the kernel refuses to when it protects symbolic links).
bool plantedLink(const std::string& link, const struct stat& linkStatus) {
  struct stat folder;
  if (stat(directoryOf(link).c_str(), &folder) != 0) return false;
  bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && linkStatus.st_uid != geteuid() && linkStatus.st_uid != folder.st_uid;
}

// Follows the symbolic links of the last component of `path` until it names no link (an
// existing file or a name still to be created). Returns 0, or the errno that stopped it.
int resolveLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
    if (plantedLink(target, status)) return EACCES;
    std::string destination(static_cast<size_t>(status.st_size) + 1, '\0');
    ssize_t size = readlink(target.c_str(), destination.data(), destination.size());
    if (size < 0) return errno;
    destination.resize(static_cast<size_t>(size));
    if (destination.empty() || destination[0] != '/') {
      destination = directoryOf(target) + "/" + destination;
    }
    target = destination;
  }
  return ELOOP;
}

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

int lockFile(int fd, int how) {
  int result;
  do {
    result = flock(fd, how);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Takes the lock of `fd` for the moment of a write-back, waiting a few seconds at most for a
// writer that holds it (a process in exclusive mode, or one replacing the file right now).
bool lockBriefly(int fd) {
  for (int waited = 0; waited < 5000; ++waited) {
    if (lockFile(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  errno = EWOULDBLOCK;
  return false;
}

// The value of the extended attribute `name` of `fd`, in `value`; false when it has none.
bool attributeValue(int fd, const char* name, std::string& value) {
  for (;;) {
    ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    size = fgetxattr(fd, name, value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew in between
  }
}

// Copies every extended attribute of `from` to `to` (permission lists and security labels
// included). Returns 0, or the errno of the copy that failed.
int copyAttributes(int from, int to) {
  std::string names;
  for (;;) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    names.resize(static_cast<size_t>(size));
    size = flistxattr(from, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<size_t>(size));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  std::string value;
  std::string present;
  for (size_t at = 0; at < names.size(); at += strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    if (!attributeValue(from, name, value)) {
      if (errno == ENODATA) continue;  // removed in between
      return errno;
    }
    if (fsetxattr(to, name, value.data(), value.size(), 0) == 0) continue;
    int error = errno;
    // A new file may carry the attribute already (a security label given at creation).
    if (!attributeValue(to, name, present) || present != value) return error;
  }
  return 0;
}

// Creates a file of a fresh name in `directory` for the new text, with the bits a plain create
// would get; its name is returned in `name`.
int createTemporary(int directory, const std::string& base, std::string& name) {
  static std::atomic<unsigned> counter{0};
  // Short enough that the name fits the file system's limit whatever the target's name.
  std::string stem = base.substr(0, 200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned tag = static_cast<unsigned>(now.tv_nsec) ^ (counter++ * 2654435761u);
    name = "." + stem + "." + std::to_string(getpid()) + "." + std::to_string(tag) + ".tmp";
    int fd = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives `name` the new file `temporary` without replacing anything that appeared under it.
int renameNoReplace(int directory, const std::string& temporary, const std::string& name) {
  if (renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link is refused too when the name exists.
  if (linkat(directory, temporary.c_str(), directory, name.c_str(), 0) != 0) return errno;
  unlinkat(directory, temporary.c_str(), 0);
  return 0;
}

}  // namespace

DiskFile::DiskFile(const std::string& path, bool exclusive) : path_(path), exclusive_(exclusive) {
  std::string target;
  if (int error = resolveLinks(path, target); error != 0) {
    directoryError_ = error;
    found_ = Found::unreadable;
    return;
  }
  name_ = baseNameOf(target);
  if (name_.empty()) name_ = ".";
  std::string folder = directoryOf(target);
  directory_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be searched but not listed still holds the file.
  if (directory_ < 0 && errno == EACCES) {
    directory_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (directory_ < 0) {
    directoryError_ = errno;
    found_ = errno == ENOENT || errno == ENOTDIR ? Found::missing : Found::unreadable;
    return;
  }
  open(exclusive);
}

DiskFile::~DiskFile() {
  if (held_ >= 0) ::close(held_);  // also releases the lock
  if (directory_ >= 0) ::close(directory_);
}

void DiskFile::open(bool exclusive) {
  // Each new attempt follows a write-back by another process, so the loop ends when they do.
  for (;;) {
    const char* name = name_.c_str();
    int fd = openat(directory_, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool created = false;
    if (fd < 0 && errno == ENOENT && exclusive) {
      fd = openat(directory_, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      created = fd >= 0;
    }
    if (fd < 0) {
      directoryError_ = errno;
      found_ = errno == ENOENT ? Found::missing : Found::unreadable;
      return;
    }
    Descriptor file(fd);
    if (exclusive && lockFile(fd, LOCK_EX) != 0) {
      int error = errno;
      throw Exception("Error locking file " + path_ + ".", __FILE__, __LINE__, error);
    }
    struct stat opened;
    struct stat named;
    if (fstat(fd, &opened) != 0) {
      directoryError_ = errno;
      found_ = Found::unreadable;
      return;
    }
    // Another writer may have replaced the file while this one waited for its lock: the lock
    // then guards a file that has no name any more, so take the new one.
    if (exclusive &&
        (fstatat(directory_, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named))) {
      continue;
    }
    held_ = file.release();
    seen_ = opened;
    found_ = Found::readable;
    createdEmpty_ = created;
    return;
  }
}

void DiskFile::noteLoaded() {
  if (held_ >= 0) fstat(held_, &seen_);
}

WriteFailure DiskFile::failure(int error) const {
  return {"Error writing file " + path_ + ".", error};
}

WriteFailure DiskFile::write(const char* bytes, size_t count) {
  if (directory_ < 0 || found_ == Found::unreadable) return failure(directoryError_);
  // Writers check and replace under the lock of the file they loaded, so that two of them never
  // both find it unchanged and the second one's text silently replaces the first one's.
  // A file system without locks gets the check without the lock.
  bool lockedHere = false;
  if (held_ >= 0 && !exclusive_) {
    lockedHere = lockBriefly(held_);
    if (!lockedHere && errno == EWOULDBLOCK) return {kLocked, 0};
  }
  WriteFailure result = changedOnDisk();
  if (!result.failed()) {
    result =
        held_ >= 0 && !S_ISREG(seen_.st_mode) ? writeInPlace(bytes, count) : replace(bytes, count);
  }
  if (lockedHere && held_ >= 0) lockFile(held_, LOCK_UN);
  return result;
}

WriteFailure DiskFile::changedOnDisk() const {
  struct stat now;
  if (fstatat(directory_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return failure(errno);
    // Missing then and now: fine. Removed since: changed.
    return held_ < 0 ? WriteFailure{} : WriteFailure{kChanged, 0};
  }
  if (held_ < 0 || !unchanged(seen_, now)) return {kChanged, 0};
  if (S_ISREG(now.st_mode) && now.st_nlink > 1) return {kHardLinks, 0};
  return {};
}

// A device or a pipe cannot be replaced by renaming: its bytes go to it directly.
WriteFailure DiskFile::writeInPlace(const char* bytes, size_t count) const {
  Descriptor file(openat(directory_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || !writeAll(file.get(), bytes, count)) return failure(errno);
  if (::close(file.release()) != 0) return failure(errno);
  return {};
}

WriteFailure DiskFile::replace(const char* bytes, size_t count) {
  const char* name = name_.c_str();
  // A file this process may not write stays as it is, although its directory would let the
  // rename replace it.
  if (held_ >= 0 && faccessat(directory_, name, W_OK, AT_EACCESS) != 0) return failure(errno);
  std::string temporary;
  Descriptor file(createTemporary(directory_, name_, temporary));
  if (file.get() < 0) return failure(errno);
  auto abandon = [&](WriteFailure why) {
    unlinkat(directory_, temporary.c_str(), 0);
    return why;
  };
  if (!writeAll(file.get(), bytes, count)) return abandon(failure(errno));
  if (held_ >= 0) {
    // Ownership before the mode, since a change of owner clears the set-id bits; the extended
    // attributes last, since a permission list also sets the group bits of the mode.
    uid_t owner = seen_.st_uid == geteuid() ? static_cast<uid_t>(-1) : seen_.st_uid;
    gid_t group = seen_.st_gid == getegid() ? static_cast<gid_t>(-1) : seen_.st_gid;
    if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) &&
        fchown(file.get(), owner, group) != 0) {
      return abandon({kOwner, errno});
    }
    if (fchmod(file.get(), seen_.st_mode & 07777) != 0) return abandon(failure(errno));
    if (int error = copyAttributes(held_, file.get()); error != 0) {
      return abandon({kAttributes, error});
    }
  }
  if (fsync(file.get()) != 0) return abandon(failure(errno));
  if (exclusive_) lockFile(file.get(), LOCK_EX | LOCK_NB);  // nobody else knows it yet
  // The last look before the new file takes the name: what changed while it was written.
  if (WriteFailure changed = changedOnDisk(); changed.failed()) return abandon(changed);
  if (held_ >= 0) {
    if (renameat(directory_, temporary.c_str(), directory_, name) != 0) {
      return abandon(failure(errno));
    }
  } else if (int error = renameNoReplace(directory_, temporary, name_); error != 0) {
    return abandon(error == EEXIST ? WriteFailure{kChanged, 0} : failure(error));
  }
  // Make the rename itself durable; the new text is in place either way.
  fsync(directory_);
  fstat(file.get(), &seen_);
  if (held_ >= 0) ::close(held_);
  held_ = file.release();
  found_ = Found::readable;
  return {};
}

}  // namespace ostrel::detail
