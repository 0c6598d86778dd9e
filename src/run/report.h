// Messages that matter beyond the moment: console line, log line, empty console line.
#ifndef KOBRIM_RUN_REPORT_H_
#define KOBRIM_RUN_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

struct RunState;

constexpr size_t kMessageLength = 255;

// Shows `message` (cut to 255 characters), writes it to the log while logging is on, then
// writes an empty console line.
void Report(RunState& run, std::string_view message);
// Report of a message that goes on on a second line: both lines on the console and in the log,
// then the empty console line.
void Report(RunState& run, std::string_view message, std::string_view second_line);
// A message in light red without tone or pause: Report, then light grey again.
void ReportInRed(RunState& run, std::string_view message);
// A warning about something the run goes on without, in the one form all of them share:
// "! Warning: <text>" through ReportInRed.
void Warn(RunState& run, std::string_view text);
// `text` in double quotes, with control characters written as \r, \t or \xNN, so that trailing
// blanks and line-end characters show.
std::string Quoted(std::string_view text);
// The error alert: tone of `hz`, light red, Report, `extra_line` on the console when given (still
// light red), light grey, 100 ms pause, tone off.
void ErrorAlert(RunState& run, int hz, std::string_view message, std::string_view extra_line = {});
// The decimal digits of `value`, with a "0" put in front of a single digit.
std::string TwoDigits(uint16_t value);

#endif  // KOBRIM_RUN_REPORT_H_
