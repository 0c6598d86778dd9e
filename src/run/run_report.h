// REPORT: the account of a run as a JSON document, written anew at the end of every run.
#ifndef KOBRIM_RUN_RUN_REPORT_H_
#define KOBRIM_RUN_RUN_REPORT_H_

#include <ctime>
#include <string>

#include "tic/run_record.h"

// How the run ended, for its report.
struct RunEnding {
  std::time_t started = 0;
  std::time_t ended = 0;
  int exit_code = 0;
  std::string fatal_error;  // the "Runtime error ..." line and its reason; "" when none
  std::string config_file;
};

// `text` as UTF-8: kept where it is UTF-8 already, else each byte read as code page 437.
std::string TextAsUtf8(const std::string& text);
// `text`, bytes of code page 437 (a description), as UTF-8.
std::string Cp437AsUtf8(const std::string& text);
// "YYYY-MM-DDTHH:MM:SSZ" for `t` in UTC.
std::string UtcTimestamp(std::time_t t);

// The report's JSON text (see the manual's REPORT section for each field).
std::string RunReportJson(const RunRecord& record, const RunEnding& ending);
// Writes the report to `path` as a whole (a temporary file beside it, on the disk, then renamed
// over it): a crash leaves the old report or the new one, never a torn one. Fatal when it
// cannot be written.
void WriteRunReport(const std::string& path, const RunRecord& record, const RunEnding& ending);

#endif  // KOBRIM_RUN_RUN_REPORT_H_
