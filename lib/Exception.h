// Exception: the one type every failure of the library is thrown as.
#ifndef OSTREL_EXCEPTION_H
#define OSTREL_EXCEPTION_H

#include <exception>
#include <iosfwd>
#include <source_location>
#include <string>

namespace ostrel {

// A plain record of a failure: its message, the source file and line of the expression that
// raised it, and the errno of the system call that failed (0 when the failure is not one of a
// system call). Constructing one logs a line at LOG_EXCEPT ("<message>(<file>:<line>)"), so
// every raised failure is logged once, caught or not (a program that catches some on purpose can
// drop those lines with Log::levelMask). Derived from std::exception, whose what() gives the
// text, so a handler of std::exception catches it too.
//
// Source file names are relative to the source tree ("lib/ZString.cpp"): the library is built
// with -fmacro-prefix-map. A program's own throws carry the names its build gives __FILE__.
//
// One that nobody catches ends the program through std::terminate, which then writes
// "terminate called after throwing an instance of 'ostrel::Exception'" and "  what():  " with the
// one-line form below to standard error before aborting; the library installs that terminate
// handler before main and hands every other exception to the handler it replaced. A program
// that installs its own handler shows ours with the one line
//   try { throw; } catch (const ostrel::Exception& e) { std::cerr << e << '\n'; } catch (...) {}
//
//   throw Exception("Cursor out of range on setCursor.");
//   catch (const std::exception& e) { std::cerr << e.what(); }
class Exception : public std::exception {
 public:
  // `file` and `line` default to the throwing expression's own location. `errorNumber` is the
  // errno of a system call that failed, given by the code that made the call; it defaults to 0,
  // so an errno left over from an earlier call is never taken for the cause. An `errorNumber`
  // of -1 records the errno current when the constructor runs instead.
#if defined(__cpp_lib_source_location)
  explicit Exception(std::string text,
                     std::string file = std::source_location::current().file_name(),
                     int line = static_cast<int>(std::source_location::current().line()),
                     int errorNumber = 0);
#else
  // Compilers whose standard library lacks std::source_location (clang 14 with libstdc++ 12)
  // take the same caller location from the builtins it is made of.
  explicit Exception(std::string text, std::string file = __builtin_FILE(),
                     int line = __builtin_LINE(), int errorNumber = 0);
#endif

  // The message, as `text` holds it; valid while the exception lives and `text` is unchanged.
  const char* what() const noexcept override { return text.c_str(); }

  std::string className;  // left empty by the library
  std::string file;
  int line;
  std::string text;
  int errorNumber;
};

// One line: "<text> (<file>:<line>, errno <n>: <description>)", or "<text> (<file>:<line>)" when
// the error number is 0.
//
//   catch (const Exception& e) { std::cerr << e << '\n'; }
//   // Error opening file x. (lib/File.cpp:24, errno 2: No such file or directory)
std::ostream& operator<<(std::ostream& os, const Exception& exception);

}  // namespace ostrel

#endif  // OSTREL_EXCEPTION_H
