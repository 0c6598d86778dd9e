/*
 * Appends lines ended by CR LF to the log; Open has to come before WriteLine.
 */
#include "run/log_file.h"

#include <string>

void LogFile::Open() {
  file_ = os::File::Open(kLogFileName, os::File::Mode::kAppend);
  was_opened_ = true;
}

void LogFile::WriteLine(std::string_view line) {
  std::string out(line);
  out += "\r\n";
  file_.WriteAll(out);
}

void LogFile::Close() { file_.Close(); }
