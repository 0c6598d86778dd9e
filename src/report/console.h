// The text console: colours, clear screen, tones and pauses, with the terminal facts decided
// once at start-up. Nothing else in the program writes escape sequences.
#ifndef KOBRIM_REPORT_CONSOLE_H_
#define KOBRIM_REPORT_CONSOLE_H_

#include <functional>
#include <string>
#include <string_view>

// Colour numbers of the DOS text console.
constexpr int kLightGrey = 7;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;

class Console {
 public:
  struct Options {
    bool terminal = false;  // standard output is a terminal: tones, pauses, clear screen
    bool colour = false;    // ANSI colours (a terminal and NO_COLOR unset)
    bool utf8 = false;      // bytes shown as their code page 437 characters
  };
  using Sink = std::function<void(std::string_view)>;

  // The options for this process's standard output and environment.
  static Options Detect();
  // A console writing to standard output, or to `sink` (for tests).
  explicit Console(Options options, Sink sink = nullptr);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Write(std::string_view text);
  void EndLine();
  void WriteLine(std::string_view text) {
    Write(text);
    EndLine();
  }
  void EmptyLine() { EndLine(); }
  void SetColour(int colour);
  int colour() const { return colour_; }
  void ClearScreen();
  void StartTone(int hz);
  void StopTone();
  void Pause(int ms);
  // Hands everything written so far to the output; a failed write is fatal (101).
  void Flush();
  const Options& options() const { return options_; }

 private:
  void Put(std::string_view bytes);

  Options options_;
  Sink sink_;
  std::string buffer_;
  int colour_ = kLightGrey;
};

// The UTF-8 form of the code page 437 character for byte `c`.
std::string_view Cp437ToUtf8(unsigned char c);

#endif  // KOBRIM_REPORT_CONSOLE_H_
