// Report, ErrorAlert and TwoDigits, and what the console shows piped and on a terminal.
#include "report/report.h"

#include <gtest/gtest.h>

#include "report/console.h"
#include "run/run_state.h"

namespace {

TEST(TwoDigits, PadsSingleDigitsOnly) {
  // Two digits is a minimum width, not a cut: 7 becomes "07", while 2026 and the uint16_t maximum
  // 65535 keep all their digits.
  struct Case {
    uint16_t value;
    const char* text;
  } cases[] = {{0, "00"},  {7, "07"},      {9, "09"},       {10, "10"},
               {59, "59"}, {2026, "2026"}, {65535, "65535"}};
  for (const auto& c : cases) EXPECT_EQ(TwoDigits(c.value), c.text) << c.value;
}

// The console's sink holds this and appends to text, so a copied or moved Captured would still
// write into the object it came from.
struct Captured {
  std::string text;
  Console console;
  explicit Captured(Console::Options o = {})
      : console(o, [this](std::string_view s) { text += s; }) {}
  // Flushes first so that buffered output is counted; text is moved out, so call it once per test.
  std::string Take() {
    console.Flush();
    return std::move(text);
  }
};

TEST(Report, WritesMessageThenEmptyLineAndCutsAt255) {
  Captured c;
  RunState run(c.console);
  run.settings.log_enabled = false;
  Report(run, "+ one");
  Report(run, std::string(300, 'x'));
  EXPECT_EQ(c.Take(), "+ one\n\n" + std::string(255, 'x') + "\n\n");
}

TEST(Console, PlainOutputCarriesBytesUnchangedAndNoEscapes) {
  Captured c;
  c.console.SetColour(kLightRed);
  c.console.StartTone(440);
  c.console.ClearScreen();
  c.console.WriteLine("\xAF Now");
  c.console.SetColour(kLightGrey);
  EXPECT_EQ(c.Take(), "\xAF Now\n");
}

TEST(Console, TerminalShowsCodePage437AndColours) {
  Console::Options o;
  o.terminal = o.colour = o.utf8 = true;
  Captured c(o);
  c.console.SetColour(kLightCyan);
  // 0x1B in the text must come out as the glyph ←, not start an escape sequence, while the tab
  // stays a tab.
  c.console.Write("\xAF\x1b\t");
  c.console.StartTone(880);
  c.console.SetColour(kLightGrey);
  EXPECT_EQ(c.Take(), "\x1b[0;96m»←\t\a\x1b[0m");
}

TEST(Console, TerminalShowsEachLineAsItEnds) {
  Console::Options o;
  o.terminal = true;
  Captured c(o);
  c.console.Write("Looking for TIC files in in...");
  c.console.EndLine();
  // Reads text directly, because Take() would flush and hide a line that EndLine had left in the
  // buffer.
  EXPECT_EQ(c.text, "Looking for TIC files in in...\n");
}

TEST(ErrorAlert, RedMessageExtraLineThenGrey) {
  Console::Options o;
  // With colour on but terminal off, the escapes appear and the 440 tone adds no \a.
  o.colour = true;
  Captured c(o);
  RunState run(c.console);
  ErrorAlert(run, 440, "! No TIC files found in in !", "count: 0");
  EXPECT_EQ(c.Take(), "\x1b[0;91m! No TIC files found in in !\n\ncount: 0\n\x1b[0m");
  EXPECT_EQ(c.console.colour(), kLightGrey);
}

TEST(Console, TerminalWithoutUtf8ShowsControlBytesAsQuestionMarks) {
  Console::Options o;
  o.terminal = true;
  Captured c(o);
  // The length 11 must match the literal's bytes; 0x1B, 0x7F and 0x9B each become "?", 0xAF
  // passes.
  c.console.WriteLine(std::string("a\x1b[2Jb\tc\x7f\x9B\xAF", 11));
  EXPECT_EQ(c.Take(), "a?[2Jb\tc??\xAF\n");
}

}  // namespace
