// MFile: a string whose content is the text of one file.
#ifndef OSTREL_MFILE_H
#define OSTREL_MFILE_H

#include <string>

#include "MString.h"

namespace ostrel {

// Loads a file into its text when constructed and writes the whole text back when destroyed, if
// the file does not already hold it; in between, every MString and ZString operation reads and
// edits the text in memory only. Reading a file never rewrites it: the change hook onChange()
// tells whether the text changed since loading (a class that overrides onChange() calls
// MFile::onChange() from it).
//
// The text is the virtual MString base, so a class that is also another MString view of the same
// text (the JSON file) holds one single text. Not copyable.
//
//   {
//     MFile notes("notes.txt");   // "a\nb" on disk loads as "a\nb\n"
//     notes << "c\n";
//   }                             // notes.txt now holds "a\nb\nc\n"
class MFile : public virtual MString {
 public:
  // Loads the file named by `fileName` line by line: each line followed by one LF, so a last
  // line without one gets one and carriage returns stay. A missing file gives an empty text and
  // is created at destruction. A file that exists but cannot be read gives the text read so far
  // (usually none) and is never written back, so its bytes are kept. Throws nothing.
  explicit MFile(MString fileName);
  MFile(const MFile&) = delete;
  MFile& operator=(const MFile&) = delete;
  // Writes the whole text, from its first byte whatever the cursor, to the path `fileName` holds
  // now, when the text changed since loading, the file was missing, loading added the final line
  // feed, or `fileName` names another path than the one loaded; otherwise the file already
  // holds the text and is left alone. The old file is replaced only once the new text is completely
  // on disk: the text goes to a new file in the same directory, which is flushed to disk and
  // renamed over the target, so a crash, a full disk or a failed write leaves the old file whole.
  // The target's permission bits are kept; a target that is a symbolic link stays a link and its
  // destination gets the text. A file this process may not write is left as it is. A failed
  // write-back logs one LOG_EXCEPT line naming the file and the reason; never throws.
  ~MFile() override;

  // The path of the file; assign another path before destruction to save the text there.
  MString fileName;

 protected:
  // Notes that the text differs from the file's bytes.
  void onChange() override;

 private:
  void update();

  // The path that existed but could not be read when loading; it is not written back.
  std::string unreadablePath;
  // The path loaded, and whether the text differs from that file's bytes.
  std::string loadedPath;
  bool unsaved = false;
};

}  // namespace ostrel

#endif  // OSTREL_MFILE_H
