#include "run/report.h"

#include "run/run_state.h"

void Report(RunState& run, std::string_view message) {
  message = message.substr(0, kMessageLength);
  run.console.WriteLine(message);
  if (run.settings.log_enabled && run.log.is_open()) run.log.WriteLine(message);
  run.console.EmptyLine();
}

void ErrorAlert(RunState& run, int hz, std::string_view message, std::string_view extra_line) {
  run.console.StartTone(hz);
  run.console.SetColour(kLightRed);
  Report(run, message);
  if (!extra_line.empty()) run.console.WriteLine(extra_line);
  run.console.SetColour(kLightGrey);
  run.console.Pause(100);
  run.console.StopTone();
}

std::string TwoDigits(uint16_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() == 1) digits.insert(digits.begin(), '0');
  return digits;
}
