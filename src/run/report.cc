/*
 * Sends run messages to the console and, when logging is on and the log is open, to the log as
 * well. The Report overloads do the writing; ReportInRed and ErrorAlert add colour or sound around
 * them, and Warn goes through ReportInRed.
 */
#include "run/report.h"

#include "run/run_state.h"

void Report(RunState& run, std::string_view message) {
  // Shortens only the view, in bytes; an empty message stays empty and still gives a line.
  message = message.substr(0, kMessageLength);
  run.console.WriteLine(message);
  if (run.settings.log_enabled && run.log.is_open()) run.log.WriteLine(message);
  run.console.EmptyLine();
}

void Report(RunState& run, std::string_view message, std::string_view second_line) {
  message = message.substr(0, kMessageLength);
  second_line = second_line.substr(0, kMessageLength);
  run.console.WriteLine(message);
  run.console.WriteLine(second_line);
  if (run.settings.log_enabled && run.log.is_open()) {
    run.log.WriteLine(message);
    run.log.WriteLine(second_line);
  }
  run.console.EmptyLine();
}

void ReportInRed(RunState& run, std::string_view message) {
  run.console.SetColour(kLightRed);
  Report(run, message);
  run.console.SetColour(kLightGrey);
}

void Warn(RunState& run, std::string_view text) {
  ReportInRed(run, "! Warning: " + std::string(text));
}

std::string Quoted(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : text) {
    // Unsigned, so that bytes from 128 up pass unchanged instead of comparing below 32 where char
    // is signed.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32 || c == 127) {
      out += "\\x";
      // High half first: byte 27 gives 1 and 11, written \x1B.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

void ErrorAlert(RunState& run, int hz, std::string_view message, std::string_view extra_line) {
  run.console.StartTone(hz);
  run.console.SetColour(kLightRed);
  Report(run, message);
  // Comes after Report's empty line, uncut and not logged.
  if (!extra_line.empty()) run.console.WriteLine(extra_line);
  run.console.SetColour(kLightGrey);
  run.console.Pause(100);
  run.console.StopTone();
}

std::string TwoDigits(uint16_t value) {
  std::string digits = std::to_string(value);
  // 7 becomes "07", while 2024 stays whole.
  if (digits.size() == 1) digits.insert(digits.begin(), '0');
  return digits;
}
