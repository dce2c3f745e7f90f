#include "Exception.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

#include "Log.h"

namespace ostrel {

namespace {

std::terminate_handler previousTerminateHandler = nullptr;

// Shows an uncaught Exception's text, which the standard handler cannot (it knows only
// std::exception), and leaves every other case to the handler that was installed before.
[[noreturn]] void terminateShowingException() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const Exception& e) {
      std::ostringstream message;
      message << "terminate called after throwing an instance of 'ostrel::Exception'\n"
              << "  what():  " << e << '\n';
      std::string text = message.str();
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::abort();
    } catch (...) {
    }
  }
  if (previousTerminateHandler != nullptr) previousTerminateHandler();
  std::abort();
}

// Installed before main; a handler that the program installs later replaces it.
[[maybe_unused]] const bool terminateHandlerInstalled = [] {
  previousTerminateHandler = std::set_terminate(terminateShowingException);
  return true;
}();

}  // namespace

Exception::Exception(std::string text, std::string file, int line, int errorNumber)
    : file(std::move(file)),
      line(line),
      text(std::move(text)),
      errorNumber(errorNumber == -1 ? errno : errorNumber) {
  Log(LOG_EXCEPT) << this->text << "(" << this->file << ":" << this->line << ")";
}

std::ostream& operator<<(std::ostream& os, const Exception& exception) {
  os << exception.text << " (" << exception.file << ':' << exception.line;
  if (exception.errorNumber != 0) {
    os << ", errno " << exception.errorNumber << ": "
       << std::generic_category().message(exception.errorNumber);
  }
  return os << ')';
}

}  // namespace ostrel
