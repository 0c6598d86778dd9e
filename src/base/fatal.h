// The one error model of the program: a fatal error carries the DOS error number and the failed
// operation with its path; an orderly early end carries its exit code. Both are caught once, in
// the run sequence.
#ifndef KOBRIM_BASE_FATAL_H_
#define KOBRIM_BASE_FATAL_H_

#include <stdexcept>
#include <string>
#include <string_view>

// A fatal error: the run ends with ExitProcedure, "Runtime error <code> at <location>.", the
// reason in words on a line of its own, and exit code `code`.
class FatalError : public std::runtime_error {
 public:
  FatalError(int code, std::string location, std::string reason = {})
      : std::runtime_error(location),
        code_(code),
        location_(std::move(location)),
        reason_(std::move(reason)) {}
  int code() const { return code_; }
  // The operation and its path, e.g. "open /srv/in/FOO.TIC".
  const std::string& location() const { return location_; }
  // Why the operation failed, in the system's words ("read-only file system"); "" when the
  // place that failed knew no more than the error number.
  const std::string& reason() const { return reason_; }

 private:
  int code_;
  std::string location_;
  std::string reason_;
};

// Throws FatalError(code, "<operation> <path>", reason).
[[noreturn]] void Fatal(int code, std::string_view operation, std::string_view path,
                        std::string_view reason = {});

// An orderly end before the run's normal end (missing configuration, RA not set).
struct RunEnd {
  int exit_code;
};

#endif  // KOBRIM_BASE_FATAL_H_
