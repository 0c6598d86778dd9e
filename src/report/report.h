// Messages that matter beyond the moment: console line, log line, empty console line.
#ifndef KOBRIM_REPORT_REPORT_H_
#define KOBRIM_REPORT_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/console.h"
#include "report/log_file.h"

// Where messages go: the console, and the log while logging is on.
struct Reporter {
  explicit Reporter(Console& c) : console(c) {}
  virtual ~Reporter() = default;
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // True while messages are written to the log: it is open (and the run's settings allow it).
  virtual bool logging() const { return log.is_open(); }

  Console& console;
  LogFile log;
};

constexpr size_t kMessageLength = 255;

// Shows `message` (cut to 255 characters), writes it to the log while logging is on, then
// writes an empty console line.
void Report(Reporter& run, std::string_view message);
// Report of a message that goes on on a second line: both lines on the console and in the log,
// then the empty console line.
void Report(Reporter& run, std::string_view message, std::string_view second_line);
// A message in light red without tone or pause: Report, then light grey again.
void ReportInRed(Reporter& run, std::string_view message);
// A warning about something the run goes on without, in the one form all of them share:
// "! Warning: <text>" through ReportInRed.
void Warn(Reporter& run, std::string_view text);
// The error alert: tone of `hz`, light red, Report, `extra_line` on the console when given (still
// light red), light grey, 100 ms pause, tone off.
void ErrorAlert(Reporter& run, int hz, std::string_view message, std::string_view extra_line = {});
// The error alert on the console alone: nothing of it reaches the log.
void ConsoleAlert(Reporter& run, int hz, std::string_view message,
                  std::string_view extra_line = {});
// The decimal digits of `value`, with a "0" put in front of a single digit.
std::string TwoDigits(uint16_t value);

#endif  // KOBRIM_REPORT_REPORT_H_
