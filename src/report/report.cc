/*
 * Sends each message to the console and, while logging is on, to the log, with the coloured and
 * sounding variants built on the plain one. Both alerts share one helper, whose flag picks between
 * Report and the console alone. The colour is lasting state of the console, so whatever sets light
 * red also sets light grey before it returns.
 */
#include "report/report.h"

void Report(Reporter& run, std::string_view message) {
  message = message.substr(0, kMessageLength);
  run.console.WriteLine(message);
  if (run.logging()) run.log.WriteLine(message);
  run.console.EmptyLine();
}

void Report(Reporter& run, std::string_view message, std::string_view second_line) {
  message = message.substr(0, kMessageLength);
  second_line = second_line.substr(0, kMessageLength);
  run.console.WriteLine(message);
  run.console.WriteLine(second_line);
  if (run.logging()) {
    run.log.WriteLine(message);
    run.log.WriteLine(second_line);
  }
  run.console.EmptyLine();
}

void ReportInRed(Reporter& run, std::string_view message) {
  run.console.SetColour(kLightRed);
  Report(run, message);
  run.console.SetColour(kLightGrey);
}

void Warn(Reporter& run, std::string_view text) {
  ReportInRed(run, "! Warning: " + std::string(text));
}

namespace {

void Alert(Reporter& run, int hz, std::string_view message, std::string_view extra_line,
           bool logged) {
  run.console.StartTone(hz);
  run.console.SetColour(kLightRed);
  if (logged) {
    Report(run, message);
  } else {
    // Report would also write to the log, so its cut and its empty line are repeated here and must
    // follow any change there.
    run.console.WriteLine(message.substr(0, kMessageLength));
    run.console.EmptyLine();
  }
  // This line is neither cut nor logged, even when the message above it was.
  if (!extra_line.empty()) run.console.WriteLine(extra_line);
  run.console.SetColour(kLightGrey);
  run.console.Pause(100);
  run.console.StopTone();
}

}  // namespace

void ErrorAlert(Reporter& run, int hz, std::string_view message, std::string_view extra_line) {
  Alert(run, hz, message, extra_line, true);
}

void ConsoleAlert(Reporter& run, int hz, std::string_view message, std::string_view extra_line) {
  Alert(run, hz, message, extra_line, false);
}

std::string TwoDigits(uint16_t value) {
  std::string digits = std::to_string(value);
  // 7 becomes "07", while 12 and 2024 stay as they are.
  if (digits.size() == 1) digits.insert(digits.begin(), '0');
  return digits;
}
