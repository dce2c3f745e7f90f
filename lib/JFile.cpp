#include "JFile.h"

namespace ostrel {

// The shared text is built here, loaded by the MFile part, and left alone by the JString part.
JFile::JFile(ZString filename) : MString(), MFile(MString(filename)), JString(KeepText{}) {
  if (getLength() == 0) MString::operator<<("{}");
}

JFile::~JFile() = default;

}  // namespace ostrel
