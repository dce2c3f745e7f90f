// Uses that must not compile, one per macro; without any macro the file compiles, which shows
// that each failure comes from the use itself. Checked by cmake/CompileCheck.cmake.
#include <string>
#include <utility>

#include "File.h"
#include "IMFMessage.h"
#include "ZString.h"

void uses(ostrel::File& file, ostrel::File& otherFile, ostrel::IMFMessage& message,
          ostrel::IMFMessage& otherMessage) {
#if defined(COPY_FILE)
  ostrel::File copy(file);  // one descriptor, one owner
#elif defined(ASSIGN_FILE)
  otherFile = file;
#elif defined(COPY_MESSAGE)
  ostrel::IMFMessage copy(message);  // it owns its body object
#elif defined(ASSIGN_MESSAGE)
  otherMessage = message;
#elif defined(VIEW_OF_TEMPORARY_STRING)
  ostrel::ZString view(std::string("gone at the end of the statement"));
#else
  ostrel::IMFMessage moved(std::move(message));  // moving is fine
  otherMessage = std::move(moved);
  (void)file;
  (void)otherFile;
#endif
}
