/*
 * Routes Error, Warn, Info and Debug records through Write. Write first copies the record into the
 * in-memory capture while a LogCapture lives, then drops it below the atomic threshold, and
 * otherwise formats it onto the shared spdlog logger. The logger is built lazily under
 * LoggerState's mutex: it reads QUORV_LOG_FILE once and falls back to stderr when the file cannot
 * be opened. SetFile and Destroy flush and drop the logger, so the next record rebuilds it. The
 * capture and logger states are heap objects that are never destroyed, so records written late in
 * the process still find them.
 */
#include <tessel/platform/log/log_process.h>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace {

struct CaptureState {
  std::mutex mutex;
  bool active = false;
  std::vector<LogRecord> records;
};

CaptureState& Capture() {
  static CaptureState* state = new CaptureState;  // lives for the whole process
  return *state;
}

// Read once per process; a setting that is not a level is said once.
int InitialLevel() {
  const char* env = std::getenv("QUORV_LOG_LEVEL");
  // An unset or empty variable means info (3).
  if (env == nullptr || *env == '\0') return LOG_LEVEL_INFO;
  char* end = nullptr;
  // Only a whole decimal number from 2 to 6 is taken. "4" gives warn; "4x" stops strtol at 'x' and
  // falls through to the message. 6 is one past error, so every record is dropped at the threshold
  // test in Write.
  const long level = std::strtol(env, &end, 10);
  if (*end == '\0' && level >= LOG_LEVEL_DEBUG && level <= LOG_LEVEL_ERROR + 1) {
    return static_cast<int>(level);
  }
  std::fprintf(stderr,
               "QUORV_LOG_LEVEL '%s' is not a level (2 debug, 3 info, 4 warn, 5 error, 6 none); "
               "logging at 3 (info)\n",
               env);
  return LOG_LEVEL_INFO;
}

std::atomic<int>& Threshold() {
  // A function-local static, so InitialLevel and its message run once, on first use.
  static std::atomic<int> level{InitialLevel()};
  return level;
}

struct LoggerState {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
  std::string file;
  std::size_t max_size = 10 * 1024 * 1024;
  std::size_t max_files = 5;
  // Set by the first CurrentLogger or by SetFile, so the variable is read at most once and never
  // overrides a path given to SetFile.
  bool file_from_env_read = false;
};

LoggerState& Logger() {
  static LoggerState* state = new LoggerState;
  return *state;
}

std::shared_ptr<spdlog::logger> MakeLogger(const LoggerState& st) {
  std::shared_ptr<spdlog::logger> logger;
  if (!st.file.empty()) {
    try {
      // A file that cannot be opened throws spdlog_ex. The catch leaves the logger null, so the
      // stderr sink below is used and the message repeats each time MakeLogger runs.
      logger = std::make_shared<spdlog::logger>(
          "quorv", std::make_shared<spdlog::sinks::rotating_file_sink_mt>(st.file, st.max_size,
                                                                          st.max_files));
    } catch (const spdlog::spdlog_ex& e) {
      logger.reset();
      std::fprintf(stderr, "log file %s cannot be opened (%s); logging to stderr\n",
                   st.file.c_str(), e.what());
    }
  }
  if (!logger) {
    logger = std::make_shared<spdlog::logger>("quorv",
                                              std::make_shared<spdlog::sinks::stderr_sink_mt>());
  }
  // Timestamp with milliseconds, process id:thread id, the level in a colour range, then the text.
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %P:%t %^%l%$ %v");
  // The logger passes every level because Write already filters by Threshold, so SetLevel needs no
  // logger change. Warnings and errors are flushed at once.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::warn);
  return logger;
}

// Returns a shared_ptr copy, so a concurrent SetFile or Destroy cannot free the logger while a
// Write still uses it.
std::shared_ptr<spdlog::logger> CurrentLogger() {
  LoggerState& st = Logger();
  std::lock_guard<std::mutex> lock(st.mutex);
  if (!st.file_from_env_read) {
    st.file_from_env_read = true;
    const char* env = std::getenv("QUORV_LOG_FILE");
    if (env != nullptr && *env != '\0' && st.file.empty()) st.file = env;
  }
  if (!st.logger) st.logger = MakeLogger(st);
  return st.logger;
}

// Every level other than 2, 3 and 4, including 5, maps to err.
spdlog::level::level_enum ToSpd(int level) {
  switch (level) {
    case LOG_LEVEL_DEBUG: return spdlog::level::debug;
    case LOG_LEVEL_INFO: return spdlog::level::info;
    case LOG_LEVEL_WARN: return spdlog::level::warn;
    default: return spdlog::level::err;
  }
}

// A lock-free test that lets Write skip the capture mutex when no LogCapture exists; cap.active,
// read under the mutex, decides.
std::atomic<bool> g_capturing{false};

void Write(int level, unsigned long code, const std::string& text, const LocationInfo& where) {
  if (g_capturing.load(std::memory_order_acquire)) {
    CaptureState& cap = Capture();
    std::lock_guard<std::mutex> lock(cap.mutex);
    if (cap.active) {
      // Copies the location strings because LocationInfo holds only pointers. An unavailable
      // location gives empty strings and line -1.
      cap.records.push_back(LogRecord{level, code, text,
                                      where.isAvailable() ? where.getFileName() : "",
                                      where.isAvailable() ? where.getMethodName() : "",
                                      where.getLineNumber()});
    }
  }
  // Capture comes before this test, so with threshold 3 a Debug record (2) is captured but not
  // written.
  if (level < Threshold().load(std::memory_order_relaxed)) return;
  std::shared_ptr<spdlog::logger> logger = CurrentLogger();
  // Only errors show their code, in hex: code 255 prints as [code=0xFF].
  if (level >= LOG_LEVEL_ERROR) {
    if (where.isAvailable()) {
      logger->log(ToSpd(level), "[code=0x{:X}] {} ({}:{} {})", code, text, where.getFileName(),
                  where.getLineNumber(), where.getMethodName());
    } else {
      logger->log(ToSpd(level), "[code=0x{:X}] {}", code, text);
    }
  } else if (where.isAvailable()) {
    logger->log(ToSpd(level), "{} ({}:{} {})", text, where.getFileName(), where.getLineNumber(),
                where.getMethodName());
  } else {
    logger->log(ToSpd(level), "{}", text);
  }
}

}  // namespace

// Null pointers become "", so the getters never return null.
LocationInfo::LocationInfo(const char* file, const char* function, int line)
    : file_(file != nullptr ? file : ""), function_(function != nullptr ? function : ""),
      line_(line) {}

const LocationInfo& LocationInfo::getLocationUnavailable() {
  // Line -1 makes isAvailable false.
  static const LocationInfo unavailable("", "", -1);
  return unavailable;
}

void LogProcess::Error(unsigned long code, const std::string& text, const LocationInfo& location) {
  Write(LOG_LEVEL_ERROR, code, text, location);
}
void LogProcess::Warn(const std::string& text, const LocationInfo& location) {
  Write(LOG_LEVEL_WARN, 0, text, location);
}
void LogProcess::Info(const std::string& text, const LocationInfo& location) {
  Write(LOG_LEVEL_INFO, 0, text, location);
}
void LogProcess::Debug(const std::string& text, const LocationInfo& location) {
  Write(LOG_LEVEL_DEBUG, 0, text, location);
}

// True exactly when Write would write or capture a record of this level.
bool LogProcess::isBackDate(int level) {
  return level >= Threshold().load(std::memory_order_relaxed) ||
         g_capturing.load(std::memory_order_relaxed);
}
// No range check: any value above 5 silences every record, and any value up to 2 lets all through.
void LogProcess::SetLevel(int level) { Threshold().store(level, std::memory_order_relaxed); }
int LogProcess::GetLevel() { return Threshold().load(std::memory_order_relaxed); }

void LogProcess::SetFile(const std::string& path, std::size_t max_size, std::size_t max_files) {
  LoggerState& st = Logger();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.file_from_env_read = true;
  st.file = path;
  st.max_size = max_size;
  st.max_files = max_files;
  if (st.logger) st.logger->flush();
  // Dropping the logger makes the next record's CurrentLogger rebuild it with these settings.
  st.logger.reset();
}

void LogProcess::Destroy() {
  LoggerState& st = Logger();
  std::lock_guard<std::mutex> lock(st.mutex);
  if (st.logger) st.logger->flush();
  st.logger.reset();
}

// The capture state is global, so construction clears whatever an earlier capture left.
LogCapture::LogCapture() {
  CaptureState& cap = Capture();
  std::lock_guard<std::mutex> lock(cap.mutex);
  cap.active = true;
  cap.records.clear();
  g_capturing.store(true, std::memory_order_release);
}

LogCapture::~LogCapture() {
  CaptureState& cap = Capture();
  std::lock_guard<std::mutex> lock(cap.mutex);
  cap.active = false;
  g_capturing.store(false, std::memory_order_release);
  cap.records.clear();
  // Releases the vector's memory as well as its records.
  cap.records.shrink_to_fit();
}

// Returns a copy taken under the lock, so callers iterate while other threads keep logging.
std::vector<LogRecord> LogCapture::records() const {
  CaptureState& cap = Capture();
  std::lock_guard<std::mutex> lock(cap.mutex);
  return cap.records;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (const LogRecord& r : records()) out.push_back(r.text);
  return out;
}

// Each call copies the whole record list first.
bool LogCapture::contains(const std::string& text) const {
  for (const LogRecord& r : records()) {
    if (r.text == text) return true;
  }
  return false;
}

// Empties the records but leaves capturing on.
void LogCapture::clear() {
  CaptureState& cap = Capture();
  std::lock_guard<std::mutex> lock(cap.mutex);
  cap.records.clear();
}

// readlink does not terminate the path, so the buffer keeps one byte for the '\0'. Failure or an
// empty result returns 1.
unsigned long GetProcessName(std::string& name) {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return 1;
  path[n] = '\0';
  std::string full(path, static_cast<std::size_t>(n));
  std::string::size_type slash = full.rfind('/');
  // "/opt/bin/srv" gives "srv"; a path with no slash is kept whole.
  name = slash == std::string::npos ? full : full.substr(slash + 1);
  return 0;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty pattern would match at every position.
  if (from.empty()) return;
  std::string::size_type pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the inserted text stops it being scanned again. Replacing "a" by "aa" in "aa"
    // yields "aaaa" and ends.
    pos += to.size();
  }
}
