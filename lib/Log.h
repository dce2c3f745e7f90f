// Log: builds one log line per object and hands it to the process-wide sinks.
#ifndef OSTREL_LOG_H
#define OSTREL_LOG_H

#include <mutex>
#include <sstream>
#include <string>

namespace ostrel {

class File;

// Log levels: distinct bits; a line carries exactly one of them.
const int LOG_NONE = 0;
const int LOG_INFO = 1;
const int LOG_WARN = 2;
const int LOG_EXCEPT = 4;
const int LOG_DEBUG_1 = 8;
const int LOG_DEBUG_2 = 16;
const int LOG_DEBUG_3 = 32;
const int LOG_DEBUG_4 = 64;

// Receives finished log lines. Implemented by programs that want the lines; called with the
// dispatch lock held, so it must not log or construct an Exception itself, and must not throw.
class LogListener {
 public:
  // `line` is the whole line: prefix, message and a final line feed.
  virtual void onLogLine(const std::string& line) = 0;
  virtual ~LogListener() = default;
};

// One log line. Construct with a level, insert the message, and the destructor dispatches
// "<sec>.<nsec 9 digits> [<tid>]<label><message>\n" to the registered listener, then the
// registered log file, under one process-wide lock; `seq` counts every dispatched line.
// The registration constructors only register a sink and write no line.
//
//   Log(&listener);                        // register
//   Log(LOG_WARN) << "disk at " << 93 << "%";
class Log : public std::ostringstream {
 public:
  explicit Log(LogListener* logListener);  // registers (null removes) the listener
  explicit Log(File* logFile);             // registers (null removes) the log file
  explicit Log(int level);                 // starts a line: time stamp, thread id, level label
  ~Log() override;

  static LogListener* logListener;  // the registered listener, or null
  static File* logFile;             // the registered log file, or null
  static int seq;                   // lines dispatched so far, by all Log objects
  bool output;                      // whether this object dispatches a line when destroyed

 private:
  static std::mutex mtx;
};

}  // namespace ostrel

#endif  // OSTREL_LOG_H
