// JFile: a JSON document kept in a file.
#ifndef OSTREL_JFILE_H
#define OSTREL_JFILE_H

#include "JString.h"
#include "MFile.h"
#include "ZString.h"

namespace ostrel {

// A JSON document whose text is also the content of one file: it is loaded when the JFile is
// constructed and written back, whole, by save() or when it is destroyed if it changed (see MFile
// for the safe write-back, the detection of a file changed on disk and FileLock). The MFile side
// and the JString side share one single text, so every update made through paths and proxies
// changes the very text that is saved. No change hook writes through; a file that was only read
// is not rewritten.
//
// The loaded text is used as it stands: it is not compacted, so a file laid out by hand or by
// another tool keeps its indentation and line breaks through every update (see JString::set), and
// the line feed that loading adds after the last line stays the last byte. A text that is not
// well-formed JSON is kept too, and one LOG_WARN line names the file and where its first fault is.
//
//   {
//     JFile settings("settings.json");   // missing or empty file: {}
//     settings.setString("ui.language", "en");
//   }                                    // settings.json now holds {"ui":{"language":"en"}}
//
//   JFile counter("count.json", FileLock::exclusive);   // other processes wait here
//   counter.setInt("n", counter.exists("n") ? counter.getInt("n") + 1 : 1);
//   counter.save();
class JFile : public MFile, public JString {
 public:
  // Loads the file named by the unparsed part of `filename` (the bytes are copied). A missing
  // or empty file gives the document "{}": a missing file is created with it at destruction, an
  // empty one is written only when the document changes. Any other text, even a single line
  // feed, is kept. A file that exists but cannot be read gives "{}" too and is not written back,
  // so its bytes are kept. A text that is not one well-formed JSON value logs, at LOG_WARN,
  // "JSON file <name> is not well-formed at line <l>, column <c>: <reason>" (see
  // JString::validate()). Throws what MFile's constructor throws: "Text too long." and, with
  // FileLock::exclusive, "Error locking file <name>.".
  explicit JFile(ZString filename, FileLock lock = FileLock::none);
  JFile(const JFile&) = delete;
  JFile& operator=(const JFile&) = delete;
  // Writes the whole text back to the file as MFile does, when it changed; throws nothing (a
  // failure is logged).
  ~JFile() override;

  // Replaces the whole document, as JString's assignment does.
  using JString::operator=;

 protected:
  // Both parts learn of every change: the file part that the text differs from the file, the
  // JSON part that the text must be checked again before the next search.
  void onChange() override {
    MFile::onChange();
    JString::onChange();
  }
};

}  // namespace ostrel

#endif  // OSTREL_JFILE_H
