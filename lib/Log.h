// Log: builds one log line per object and hands it to the process-wide sinks.
#ifndef OSTREL_LOG_H
#define OSTREL_LOG_H

#include <atomic>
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
const int LOG_ALL = -1;  // every bit: the level mask that drops nothing

// Receives finished log lines. Implemented by programs that want the lines. It is called with
// no lock held, so it may log, throw and catch, or use library code that does: a line it logs
// itself is delivered right after the one it is handling. One that throws loses nothing for the
// log file, and the exception goes no further.
class LogListener {
 public:
  // `line` is the whole line: prefix, message and a final line feed.
  virtual void onLogLine(const std::string& line) = 0;
  // The same line with its level (LOG_INFO, LOG_EXCEPT, ...). Override it to receive the level;
  // the default passes the line on to onLogLine().
  //
  //   void onLogEntry(int level, const std::string& line) override {
  //     if (level == LOG_EXCEPT) alerts.push_back(line);
  //   }
  virtual void onLogEntry([[maybe_unused]] int level, const std::string& line) { onLogLine(line); }
  virtual ~LogListener() = default;
};

// One log line. Construct with a level, insert the message, and the destructor dispatches
// "<sec>.<nsec 9 digits> [<tid>]<label><message>\n" to the registered listener, then the
// registered log file; `seq` counts every dispatched line.
//
// Lines reach the sinks one at a time, whole, and in one order for both, without any lock held
// while a sink runs: the thread that finds nobody delivering delivers every line queued until
// none is left. A line logged by a listener (directly, or by an Exception that library code
// raises and catches inside it) joins the queue and is delivered right after the current one; a
// line of another thread waits until it is delivered. So a listener may log, but must not wait
// for another thread that logs.
//
// Each sink has its own level mask (listenerLevels, fileLevels): a line whose level has a bit
// outside a sink's mask skips that sink.
//
// There is one listener and one log file at a time. Register them with a LogRegistration (below),
// which unregisters when it goes. The registration constructors of Log itself only register a
// sink and write no line; the sink then stays registered until another registration replaces it,
// and the caller keeps it alive that long: a sink destroyed while registered is written through
// a dangling pointer by the next line.
//
//   LogRegistration registration(listener);   // `listener` receives lines until this goes
//   Log(LOG_WARN) << "disk at " << 93 << "%";
//   Log{&listener};                            // raw: registered until replaced
class Log : public std::ostringstream {
 public:
  explicit Log(LogListener* logListener);  // registers (null removes) the listener
  explicit Log(File* logFile);             // registers (null removes) the log file
  // Starts a line: time stamp, thread id, level label. A level with a bit outside levelMask
  // starts nothing: the line is neither dispatched nor counted.
  explicit Log(int level);
  ~Log() override;

  static LogListener* logListener;  // the registered listener, or null
  static File* logFile;             // the registered log file, or null
  static int seq;                   // lines dispatched so far, by all Log objects
  // The levels whose lines are kept; LOG_ALL (the default) keeps every line. A line is dropped
  // when its level has a bit that the mask lacks, so LOG_NONE lines are always kept.
  //
  //   Log::levelMask = LOG_ALL & ~LOG_EXCEPT;   // exceptions caught on purpose stay quiet
  static std::atomic<int> levelMask;
  // The levels each sink receives, LOG_ALL by default; set by LogRegistration or directly.
  //
  //   Log::fileLevels = LOG_WARN | LOG_EXCEPT;   // the file gets only warnings and failures
  static std::atomic<int> listenerLevels;
  static std::atomic<int> fileLevels;
  bool output;  // whether this object dispatches a line when destroyed

 private:
  friend class LogRegistration;
  static std::mutex mtx;
  int lineLevel = LOG_NONE;  // the level of the line this object builds
};

// Registers a listener or a log file for as long as it lives, with the levels it receives
// (its sink's mask). Its destructor removes the sink if it is still the one registered (a
// registration that replaced it in the meantime is left as it is, and the sink it replaced is not
// restored) and waits until no other thread is delivering a line to it, so once the destructor
// has returned the sink may go. Declare it after the sink, so that it goes first.
// Movable, not copyable; a moved-from registration removes nothing.
//
//   File logFile("app.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
//   LogRegistration toFile(logFile, LOG_WARN | LOG_EXCEPT);
class LogRegistration {
 public:
  explicit LogRegistration(LogListener& listener, int levels = LOG_ALL);
  explicit LogRegistration(File& logFile, int levels = LOG_ALL);
  LogRegistration(LogRegistration&& other) noexcept;
  LogRegistration& operator=(LogRegistration&& other) noexcept;
  LogRegistration(const LogRegistration&) = delete;
  LogRegistration& operator=(const LogRegistration&) = delete;
  ~LogRegistration();

 private:
  void release() noexcept;

  LogListener* listener_ = nullptr;
  File* file_ = nullptr;
};

}  // namespace ostrel

#endif  // OSTREL_LOG_H
