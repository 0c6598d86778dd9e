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
// The error alert: tone of `hz`, light red, Report, `extra_line` on the console when given (still
// light red), light grey, 100 ms pause, tone off.
void ErrorAlert(RunState& run, int hz, std::string_view message, std::string_view extra_line = {});
// The decimal digits of `value`, with a "0" put in front of a single digit.
std::string TwoDigits(uint16_t value);

#endif  // KOBRIM_RUN_REPORT_H_
