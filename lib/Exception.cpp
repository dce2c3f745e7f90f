#include "Exception.h"

#include <utility>

#include "Log.h"

namespace ostrel {

Exception::Exception(std::string text, std::string file, int line, int errorNumber)
    : file(std::move(file)),
      line(line),
      text(std::move(text)),
      errorNumber(errorNumber == -1 ? errno : errorNumber) {
  Log(LOG_EXCEPT) << this->text << "(" << this->file << ":" << this->line << ")";
}

}  // namespace ostrel
