#include "JFile.h"

#include "Log.h"

namespace ostrel {

// The shared text is built here, loaded by the MFile part, and left alone by the JString part.
JFile::JFile(ZString filename, FileLock lock)
    : MString(), MFile(MString(filename), lock), JString(KeepText{}) {
  if (getLength() == 0) {
    MString::operator<<("{}");
    keepLoadedText();  // an empty file is read as "{}", which is no change of it
  }
  Validity validity = validate();
  if (!validity) {
    Log(LOG_WARN) << "JSON file " << fileName << " is not well-formed at line " << validity.line
                  << ", column " << validity.column << ": " << validity.reason;
  }
}

JFile::~JFile() = default;

}  // namespace ostrel
