// JFile: a JSON document kept in a file.
#ifndef OSTREL_JFILE_H
#define OSTREL_JFILE_H

#include "JString.h"
#include "MFile.h"
#include "ZString.h"

namespace ostrel {

// A JSON document whose text is also the content of one file: it is loaded when the JFile is
// constructed and written back, whole, when it is destroyed (see MFile). The MFile side and the
// JString side share one single text, so every update made through paths and proxies changes the
// very text that is saved. No change hook writes through; the file changes only at destruction.
//
// The loaded text is used as it stands: it is not compacted or checked, and the line feed that
// loading adds after the last line stays the last byte (updates insert before the closing brace
// of the object they extend). Since the JSON operations read the text strictly, the file is
// expected to hold compact JSON, as a JFile writes it.
//
//   {
//     JFile settings("settings.json");   // missing or empty file: {}
//     settings["name"] = "Vexal";
//   }                                    // settings.json now holds {"name":"Vexal"}
class JFile : public MFile, public JString {
 public:
  // Loads the file named by the unparsed part of `filename` (the bytes are copied). A missing
  // or empty file gives the document "{}"; any other text, even a single line feed, is kept.
  // A file that exists but cannot be read gives "{}" too and is not written back, so its bytes
  // are kept. Throws nothing.
  explicit JFile(ZString filename);
  JFile(const JFile&) = delete;
  JFile& operator=(const JFile&) = delete;
  // Writes the whole text back to the file as MFile does; throws nothing.
  ~JFile() override;

  // Replaces the whole document, as JString's assignment does.
  using JString::operator=;
};

}  // namespace ostrel

#endif  // OSTREL_JFILE_H
