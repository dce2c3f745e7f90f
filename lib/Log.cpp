#include "Log.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "File.h"

namespace ostrel {

LogListener* Log::logListener = nullptr;
File* Log::logFile = nullptr;
int Log::seq = 0;
std::atomic<int> Log::levelMask{LOG_ALL};
std::mutex Log::mtx;

namespace {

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

Log::Log(int level) : output(true) {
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
    std::string line = str();
    line += '\n';
    std::lock_guard<std::mutex> lock(mtx);
    if (logListener != nullptr) logListener->onLogLine(line);
    if (logFile != nullptr) logFile->write(line);
    ++seq;
  } catch (...) {
    // A destructor must not throw; a line that cannot be built or written is dropped.
  }
}

LogRegistration::LogRegistration(LogListener& listener) : listener_(&listener) {
  std::lock_guard<std::mutex> lock(Log::mtx);
  Log::logListener = listener_;
}

LogRegistration::LogRegistration(File& logFile) : file_(&logFile) {
  std::lock_guard<std::mutex> lock(Log::mtx);
  Log::logFile = file_;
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
  std::lock_guard<std::mutex> lock(Log::mtx);
  if (listener_ != nullptr && Log::logListener == listener_) Log::logListener = nullptr;
  if (file_ != nullptr && Log::logFile == file_) Log::logFile = nullptr;
  listener_ = nullptr;
  file_ = nullptr;
}

}  // namespace ostrel
