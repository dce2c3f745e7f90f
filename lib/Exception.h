// Exception: the one type every failure of the library is thrown as.
#ifndef OSTREL_EXCEPTION_H
#define OSTREL_EXCEPTION_H

#include <cerrno>
#include <source_location>
#include <string>

namespace ostrel {

// A plain record of a failure: its message, the source file and line of the expression that
// raised it, and the errno value of that moment. Constructing one logs a line at LOG_EXCEPT
// ("<message>(<file>:<line>)"), so every raised failure is logged once, caught or not.
// Not derived from std::exception: catch it by its own type.
//
//   throw Exception("Cursor out of range on setCursor.");
//   catch (const Exception& e) { std::cerr << e.text; }
class Exception {
 public:
  // `file` and `line` default to the throwing expression's own location and `errorNumber` to
  // the errno current there. An `errorNumber` of -1 records the errno current when the
  // constructor runs instead.
#if defined(__cpp_lib_source_location)
  Exception(std::string text,
            std::string file = std::source_location::current().file_name(),
            int line = static_cast<int>(std::source_location::current().line()),
            int errorNumber = errno);
#else
  // Compilers whose standard library lacks std::source_location (clang 14 with libstdc++ 12)
  // take the same caller location from the builtins it is made of.
  Exception(std::string text, std::string file = __builtin_FILE(), int line = __builtin_LINE(),
            int errorNumber = errno);
#endif

  std::string className;  // left empty by the library
  std::string file;
  int line;
  std::string text;
  int errorNumber;
};

}  // namespace ostrel

#endif  // OSTREL_EXCEPTION_H
