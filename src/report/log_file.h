// The log "kobrim.log": one message per line, CR LF line ends, appended across runs. Every line
// is handed to the operating system as it is written, so a run that is killed keeps its log.
#ifndef KOBRIM_REPORT_LOG_FILE_H_
#define KOBRIM_REPORT_LOG_FILE_H_

#include <string_view>

#include "os/os.h"

constexpr const char* kLogFileName = "kobrim.log";

class LogFile {
 public:
  // Opens the log in the current directory for appending, creating it when it is missing.
  void Open();
  bool is_open() const { return file_.is_open(); }
  // True once Open has succeeded in this run, also after Close.
  bool was_opened() const { return was_opened_; }
  // Writes `line` and CR LF, whole or not at all. A failed write is fatal.
  void WriteLine(std::string_view line);
  void Close();

 private:
  os::File file_;
  bool was_opened_ = false;
};

#endif  // KOBRIM_REPORT_LOG_FILE_H_
