#include "report/log_file.h"

#include <string>

void LogFile::Open() {
  file_ = os::File::Open(kLogFileName, os::File::Mode::kAppend);
  was_opened_ = true;
}

void LogFile::WriteLine(std::string_view line) {
  std::string out(line);
  out += "\r\n";
  // A line the disk cannot take whole is cut off again: the next run's lines must not be glued
  // onto a torn one.
  file_.AppendWhole(out);
}

void LogFile::Close() { file_.Close(); }
