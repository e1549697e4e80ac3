// Levelled logging service of the server platform.
//
// One process-wide logger writes records through spdlog: to stderr by
// default, or to a rotating file when QUORV_LOG_FILE names one.  The level
// threshold of the sinks comes from QUORV_LOG_LEVEL (2 debug .. 5 error,
// 6 silent; default 3) or from LogProcess::SetLevel.  Every record is also
// offered to the in-memory capture that tests read (LogCapture).
#ifndef TESSEL_PLATFORM_LOG_LOG_PROCESS_H_
#define TESSEL_PLATFORM_LOG_LOG_PROCESS_H_

#include <cstddef>
#include <string>
#include <vector>

enum LogLevel {
  LOG_LEVEL_DEBUG = 2,
  LOG_LEVEL_INFO = 3,
  LOG_LEVEL_WARN = 4,
  LOG_LEVEL_ERROR = 5,
};

// Where a record was written from.  The strings are not copied: pass
// literals such as __FILE__ and __PRETTY_FUNCTION__.
class LocationInfo {
 public:
  LocationInfo(const char* file, const char* function, int line);

  // The location of records that name none.
  static const LocationInfo& getLocationUnavailable();

  const char* getFileName() const { return file_; }
  const char* getMethodName() const { return function_; }
  int getLineNumber() const { return line_; }
  bool isAvailable() const { return line_ >= 0; }

 private:
  const char* file_;
  const char* function_;
  int line_;
};

class LogProcess {
 public:
  static void Error(unsigned long code, const std::string& text, const LocationInfo& location);
  static void Warn(const std::string& text, const LocationInfo& location);
  static void Info(const std::string& text, const LocationInfo& location);
  static void Debug(const std::string& text, const LocationInfo& location);

  // True when records of `level` are written.
  static bool isBackDate(int level);

  // Records below `level` do not reach the sinks.
  static void SetLevel(int level);
  static int GetLevel();

  // Sends records to a rotating file (empty: back to stderr).
  static void SetFile(const std::string& path, std::size_t max_size = 10 * 1024 * 1024,
                      std::size_t max_files = 5);

  // Flushes and drops the logger; a later record creates it again.
  static void Destroy();
};

// One record as the capture keeps it.
struct LogRecord {
  int level;
  unsigned long code;  // 0 for records other than Error
  std::string text;
  std::string file;
  std::string function;
  int line;
};

// While an instance lives, every record of every level is kept in memory
// (and isBackDate answers true), whatever the threshold of the sinks.
// Instances do not nest.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  std::vector<std::string> texts() const;
  // True when some record has exactly this text.
  bool contains(const std::string& text) const;
  void clear();
};

// Name of the running executable without its folder.  Returns 0 on success.
unsigned long GetProcessName(std::string& name);

// Replaces every occurrence of `from` in `text` by `to`.
void replaceAll(std::string& text, const std::string& from, const std::string& to);

#endif  // TESSEL_PLATFORM_LOG_LOG_PROCESS_H_
