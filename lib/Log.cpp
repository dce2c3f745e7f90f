#include "Log.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>
#include <utility>

#include "File.h"

namespace ostrel {

LogListener* Log::logListener = nullptr;
File* Log::logFile = nullptr;
int Log::seq = 0;
std::atomic<int> Log::levelMask{LOG_ALL};
std::atomic<int> Log::listenerLevels{LOG_ALL};
std::atomic<int> Log::fileLevels{LOG_ALL};
std::mutex Log::mtx;

namespace {

// The lines waiting for the sinks and who is delivering them; guarded by Log::mtx.
struct Line {
  std::string text;
  int level;
  unsigned long long number;
};
struct Delivery {
  std::deque<Line> queued;
  unsigned long long lastQueued = 0;
  unsigned long long lastDelivered = 0;
  bool delivering = false;
  std::thread::id deliverer;
  // The sinks the deliverer is calling now, so that a registration's end can wait for them.
  LogListener* listenerInUse = nullptr;
  File* fileInUse = nullptr;
  std::condition_variable delivered;
};

// Made on first use and never destroyed, so that objects destroyed at exit can still log.
Delivery& delivery() {
  static Delivery* state = new Delivery;
  return *state;
}

bool wanted(int level, const std::atomic<int>& mask) {
  return (level & ~mask.load(std::memory_order_relaxed)) == 0;
}

// Hands one line to the sinks; a sink that throws loses the line for nobody else.
void deliver(const Line& line, LogListener* listener, File* file) {
  if (listener != nullptr && wanted(line.level, Log::listenerLevels)) {
    try {
      listener->onLogEntry(line.level, line.text);
    } catch (...) {
    }
  }
  if (file != nullptr && wanted(line.level, Log::fileLevels)) {
    try {
      file->write(line.text);
    } catch (...) {
    }
  }
}

const char* labelFor(int level) {
  switch (level) {
    case LOG_NONE:
      return "[NONE]  :";
    case LOG_INFO:
      return "[INFO]  :";
    case LOG_WARN:
      return "[WARN]  :";
    case LOG_EXCEPT:
      return "[EXCEPT]: ";
    case LOG_DEBUG_1:
      return "[DEBUG1]: ";
    case LOG_DEBUG_2:
      return "[DEBUG2]:  ";
    case LOG_DEBUG_3:
      return "[DEBUG3]:   ";
    case LOG_DEBUG_4:
      return "[DEBUG4]:    ";
    default:
      return "[?]     ?";
  }
}

}  // namespace

Log::Log(LogListener* listener) : output(false) { logListener = listener; }

Log::Log(File* file) : output(false) { logFile = file; }

Log::Log(int level) : output(true), lineLevel(level) {
  if ((level & ~levelMask.load(std::memory_order_relaxed)) != 0) {
    output = false;
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char prefix[96];
  int n = snprintf(prefix, sizeof prefix, "%lld.%09ld [%ld]%s", static_cast<long long>(now.tv_sec),
                   static_cast<long>(now.tv_nsec), static_cast<long>(syscall(SYS_gettid)),
                   labelFor(level));
  if (n > 0)
    std::ostringstream::write(prefix, n < static_cast<int>(sizeof prefix) ? n : sizeof prefix - 1);
}

Log::~Log() {
  if (!output) return;
  try {
    std::string text = str();
    text += '\n';
    Delivery& d = delivery();
    std::unique_lock<std::mutex> lock(mtx);
    ++seq;
    unsigned long long number = ++d.lastQueued;
    d.queued.push_back({std::move(text), lineLevel, number});
    if (d.delivering) {
      // A listener of this thread logged: its line follows the one being handled. Another
      // thread's line is delivered by the thread delivering now.
      if (d.deliverer != std::this_thread::get_id()) {
        d.delivered.wait(lock, [&d, number] { return d.lastDelivered >= number; });
      }
      return;
    }
    d.delivering = true;
    d.deliverer = std::this_thread::get_id();
    while (!d.queued.empty()) {
      Line next = std::move(d.queued.front());
      d.queued.pop_front();
      LogListener* listener = d.listenerInUse = logListener;
      File* file = d.fileInUse = logFile;
      lock.unlock();
      deliver(next, listener, file);
      lock.lock();
      d.listenerInUse = nullptr;
      d.fileInUse = nullptr;
      d.lastDelivered = next.number;
      d.delivered.notify_all();
    }
    d.delivering = false;
    d.deliverer = std::thread::id();
  } catch (...) {
    // A destructor must not throw; a line that cannot be built is dropped.
  }
}

LogRegistration::LogRegistration(LogListener& listener, int levels) : listener_(&listener) {
  std::lock_guard<std::mutex> lock(Log::mtx);
  Log::logListener = listener_;
  Log::listenerLevels = levels;
}

LogRegistration::LogRegistration(File& logFile, int levels) : file_(&logFile) {
  std::lock_guard<std::mutex> lock(Log::mtx);
  Log::logFile = file_;
  Log::fileLevels = levels;
}

LogRegistration::LogRegistration(LogRegistration&& other) noexcept
    : listener_(other.listener_), file_(other.file_) {
  other.listener_ = nullptr;
  other.file_ = nullptr;
}

LogRegistration& LogRegistration::operator=(LogRegistration&& other) noexcept {
  if (this != &other) {
    release();
    listener_ = other.listener_;
    file_ = other.file_;
    other.listener_ = nullptr;
    other.file_ = nullptr;
  }
  return *this;
}

LogRegistration::~LogRegistration() { release(); }

void LogRegistration::release() noexcept {
  if (listener_ == nullptr && file_ == nullptr) return;
  std::unique_lock<std::mutex> lock(Log::mtx);
  if (listener_ != nullptr && Log::logListener == listener_) {
    Log::logListener = nullptr;
    Log::listenerLevels = LOG_ALL;
  }
  if (file_ != nullptr && Log::logFile == file_) {
    Log::logFile = nullptr;
    Log::fileLevels = LOG_ALL;
  }
  // Another thread may be handing a line to the sink right now; inside the sink itself (this
  // thread delivering) there is nothing to wait for.
  Delivery& d = delivery();
  if (d.deliverer != std::this_thread::get_id()) {
    LogListener* listener = listener_;
    File* file = file_;
    d.delivered.wait(lock, [&d, listener, file] {
      return (listener == nullptr || d.listenerInUse != listener) &&
             (file == nullptr || d.fileInUse != file);
    });
  }
  listener_ = nullptr;
  file_ = nullptr;
}

}  // namespace ostrel
