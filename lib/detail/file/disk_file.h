// The file behind an MFile from its load to its last write-back: where it is (its links resolved
// once), what it was when last seen (device, inode, size, modification time), and the safe
// replacement of its bytes.
//
// Internal to the library: not installed.
#ifndef OSTREL_DETAIL_FILE_DISK_FILE_H
#define OSTREL_DETAIL_FILE_DISK_FILE_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace ostrel::detail {

// Why a write-back did not happen: `text` is the message of the Exception that save() throws,
// `error` the errno of the system call that failed (0 when none did). Empty text: no failure.
struct WriteFailure {
  std::string text;
  int error = 0;

  bool failed() const { return !text.empty(); }
};

class DiskFile {
 public:
  // What was found at the path when it was resolved.
  enum class Found { missing, readable, unreadable };

  // Resolves the symbolic links of `path`'s last component, opens the directory that holds the
  // target and opens the target for reading; the descriptor stays open (so the file's inode
  // cannot be reused by another file) until the next write-back replaces it or this goes. With
  // `exclusive`, the target is locked (flock) from here on, and a missing target is created
  // empty first so that there is something to lock. Throws Exception "Error locking file
  // <path>." when the lock cannot be taken.
  DiskFile(const std::string& path, bool exclusive);
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  Found found() const { return found_; }
  bool createdEmpty() const { return createdEmpty_; }
  // The open target, positioned at its start; -1 unless found() is readable.
  int descriptor() const { return held_; }
  // Notes what the target is now, after it was read: the state a write-back expects to find.
  void noteLoaded();
  // The target's size as it was opened (0 for a file that is not regular).
  off_t openedSize() const { return S_ISREG(seen_.st_mode) ? seen_.st_size : 0; }
  bool openedRegular() const { return S_ISREG(seen_.st_mode); }

  // Replaces the target's bytes with `count` bytes from `bytes`, unless it changed on disk since
  // it was opened or last written. A regular file is replaced by a new file written completely
  // first and renamed over it (a target missing at the start is created without replacing
  // anything that appeared since); mode, owner and extended attributes are carried over, and a
  // file with several hard links or one whose owner could not be kept is refused.
  WriteFailure write(const char* bytes, size_t count);

 private:
  void open(bool exclusive);
  WriteFailure changedOnDisk() const;
  WriteFailure writeInPlace(const char* bytes, size_t count) const;
  WriteFailure replace(const char* bytes, size_t count);
  WriteFailure failure(int error) const;

  std::string path_;        // as the caller named it, for messages
  int directory_ = -1;      // the directory holding the target
  int directoryError_ = 0;  // why it could not be opened
  std::string name_;        // the target's name in that directory
  int held_ = -1;           // the target, open since it was read or last written
  bool exclusive_ = false;  // `held_` is locked for as long as it is open
  Found found_ = Found::missing;
  bool createdEmpty_ = false;  // created by an exclusive load
  struct stat seen_ {};        // the target when opened, read or last written
};

}  // namespace ostrel::detail

#endif  // OSTREL_DETAIL_FILE_DISK_FILE_H
