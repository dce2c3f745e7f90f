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
std::mutex Log::mtx;

namespace {

const char* labelFor(int level) {
  switch (level) {
    case LOG_NONE: return "[NONE]  :";
    case LOG_INFO: return "[INFO]  :";
    case LOG_WARN: return "[WARN]  :";
    case LOG_EXCEPT: return "[EXCEPT]: ";
    case LOG_DEBUG_1: return "[DEBUG1]: ";
    case LOG_DEBUG_2: return "[DEBUG2]:  ";
    case LOG_DEBUG_3: return "[DEBUG3]:   ";
    case LOG_DEBUG_4: return "[DEBUG4]:    ";
    default: return "[?]     ?";
  }
}

}  // namespace

Log::Log(LogListener* listener) : output(false) { logListener = listener; }

Log::Log(File* file) : output(false) { logFile = file; }

Log::Log(int level) : output(true) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char prefix[96];
  int n = snprintf(prefix, sizeof prefix, "%lld.%09ld [%ld]%s", static_cast<long long>(now.tv_sec),
                   static_cast<long>(now.tv_nsec), static_cast<long>(syscall(SYS_gettid)),
                   labelFor(level));
  if (n > 0) std::ostringstream::write(prefix, n < static_cast<int>(sizeof prefix) ? n : sizeof prefix - 1);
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

}  // namespace ostrel
