// MFile: a string whose content is the text of one file.
#ifndef OSTREL_MFILE_H
#define OSTREL_MFILE_H

#include <memory>
#include <string>

#include "Exception.h"
#include "MString.h"

namespace ostrel {

namespace detail {
class DiskFile;
struct WriteFailure;
}  // namespace detail

// How an MFile shares its file with other processes.
//   none:      no lock is held between construction and write-back, and a write-back refuses
//              to replace a file that changed on disk in between (save() throws, the
//              destructor logs).
//   exclusive: an advisory lock (flock) is held from construction to destruction, so that
//              processes that all use this mode take turns: each one loads what the previous one
//              wrote, and no update is lost. Construction waits while another holds the lock.
enum class FileLock { none, exclusive };

// Loads a file into its text when constructed and writes the whole text back when destroyed, if
// it changed since it was loaded or last saved; in between, every MString and ZString operation
// reads and edits the text in memory only, and save() writes it at once. Reading never writes:
// a file that is only read keeps its bytes and its modification time (the line feed that loading
// adds after a last line without one is no change). The change hook onChange() tells whether the
// text changed (a class that overrides onChange() calls MFile::onChange() from it).
//
// Safe write-back: the text goes to a new file in the same directory, which is flushed to disk
// and renamed over the old one, so a crash, a full disk or a failed write leaves the old file
// whole. Its permission bits, owner and extended attributes are carried over. The file is never
// overwritten when it changed on disk since it was loaded or saved (another device, inode, size
// or modification time): "File changed on disk since it was loaded.". Symbolic links are
// resolved once, at construction: the write-back goes to the file they led to then, and a link
// that appears later under the name is not followed (a file missing at construction is created
// only if the name is still free). A file with several hard links is refused ("File has several
// hard links: writing it back would split them."), as is one whose owner this process cannot
// give to a new file ("File owner cannot be kept: writing it back would change it."). A device
// or a pipe is written directly.
//
// Between construction and the last write-back the MFile keeps the file open (one descriptor),
// so that its inode cannot be reused by another file and a replaced file is always told apart.
//
// The text is the virtual MString base, so a class that is also another MString view of the same
// text (the JSON file) holds one single text. Not copyable.
//
//   {
//     MFile notes("notes.txt");   // "a\nb" on disk loads as "a\nb\n"
//     notes << "c\n";
//     notes.save();               // throws when it cannot be written
//   }                             // unchanged since the save: not written again
class MFile : public virtual MString {
 public:
  // The largest file text: the longest MString. A file of exactly this many bytes loads when it
  // ends in a line feed (one without it would need one more byte for the added line feed).
  static constexpr size_t maxTextLength = 2147483391;

  // Loads the file named by `fileName` line by line: each line followed by one LF, so a last
  // line without one gets one and carriage returns stay. A missing file gives an empty text and
  // is created at destruction. A file that exists but cannot be read gives the text read so far
  // (usually none) and is never written back, so its bytes are kept.
  // Throws Exception "Text too long." when the text would be longer than maxTextLength (checked
  // before reading, for a regular file), and, with FileLock::exclusive, "Error locking file
  // <name>." when the lock cannot be taken; nothing else.
  explicit MFile(MString fileName, FileLock lock = FileLock::none);
  MFile(const MFile&) = delete;
  MFile& operator=(const MFile&) = delete;
  // Writes the text back as save() does, when it changed since it was loaded or saved, the file
  // was missing, or `fileName` names another path than the one loaded. Never throws: a failure
  // logs one LOG_EXCEPT line, "Could not write back <path>: <reason>.", and leaves the file as it
  // was.
  ~MFile() override;

  // Writes the whole text, from its first byte whatever the cursor, to the path `fileName` holds
  // now, when there is anything to write (see the destructor); afterwards the text counts as
  // unchanged. Throws Exception, leaving the file as it was:
  //   "File changed on disk since it was loaded.", "File has several hard links: writing it back
  //   would split them.", "File owner cannot be kept: writing it back would change it.",
  //   "Extended attributes of the file cannot be kept." (with the errno of the failed copy),
  //   "File could not be read when it was loaded." (the file stays as it is),
  //   "File is locked by another writer." (another process held its lock for 5 seconds),
  //   "Error writing file <path>." with the errno of the system call that failed (a full disk,
  //   a read-only file or directory, a missing directory).
  //
  //   MFile config("app.conf");
  //   config << "port=8080\n";
  //   try { config.save(); } catch (const Exception& e) { std::cerr << e << '\n'; }
  void save();

  // The path of the file; assign another path before a save or the destruction to save the text
  // there (an existing file there is replaced, keeping its mode, owner and attributes).
  MString fileName;

 protected:
  // Notes that the text differs from the file's bytes.
  void onChange() override;
  // Makes the text as it stands now the loaded text, for a class that completes it while
  // loading: it is written back only when it changes (or the file was missing).
  void keepLoadedText();

 private:
  void load(int fd, bool regular, size_t size);
  detail::WriteFailure writeBack();

  std::unique_ptr<detail::DiskFile> disk;
  std::string loadedPath;   // the path loaded or last saved
  bool unreadable = false;  // it could not be read when loaded: never written back
  bool missing = false;     // it did not exist when loaded
  bool unsaved = false;     // the text differs from the file's bytes
};

}  // namespace ostrel

#endif  // OSTREL_MFILE_H
