#include "report/console.h"

#include "os/os.h"

namespace {

// Code page 437, bytes 0 to 255. Control bytes show as the glyphs the DOS screen had, so that
// text from outside can never drive the terminal.
const char* const kCp437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  "►",  "◄", "↕",
    "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",  "$", "%",
    "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4", "5",  "6",  "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",  "I",  "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",  "\\", "]", "^",
    "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",  "o",  "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂", "Ç", "ü",  "é",  "â", "ä",
    "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö",  "ò",  "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  "¿",  "⌐", "¬",
    "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║",  "╗",  "╝", "╜",
    "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═",  "╬",  "╧", "╨",
    "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α",  "ß",  "Γ", "π",
    "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±", "≥", "≤",  "⌠",  "⌡", "÷",
    "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

// Enough output collected to hand it on in one write.
constexpr size_t kFlushThreshold = 16384;

}  // namespace

std::string_view Cp437ToUtf8(unsigned char c) { return kCp437[c]; }

Console::Options Console::Detect() {
  Options o;
  o.terminal = os::StdoutIsTerminal();
  o.colour = o.terminal && os::GetEnv("NO_COLOR").empty();
  // Redirected output is text for a reader that takes UTF-8: the journal, which shows a line
  // with a raw 0xAF as a blob, and a file under a UTF-8 locale, which shows it as a "?" mark.
  // KOBRIM_CONSOLE=bytes keeps the bytes there; a terminal is never given them raw.
  bool takes_text = os::LocaleIsUtf8() || os::StdoutIsJournal();
  o.utf8 = o.terminal ? os::LocaleIsUtf8() : takes_text && os::GetEnv("KOBRIM_CONSOLE") != "bytes";
  return o;
}

Console::Console(Options options, Sink sink) : options_(options), sink_(std::move(sink)) {
  if (!sink_) sink_ = [](std::string_view data) { os::WriteStdout(data); };
}

Console::~Console() {
  try {
    Flush();
  } catch (...) {
  }
}

void Console::Put(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kFlushThreshold) Flush();
}

void Console::Flush() {
  if (buffer_.empty()) return;
  std::string out;
  out.swap(buffer_);
  sink_(out);
}

void Console::Write(std::string_view text) {
  if (!options_.utf8) {
    if (!options_.terminal) {
      Put(text);
      return;
    }
    // A terminal that cannot show code page 437 still must not be driven by control bytes
    // from a TIC file or a description (C0, DEL and the C1 range that 8-bit terminals obey):
    // they are shown as "?".
    std::string out(text);
    for (char& c : out) {
      unsigned char u = static_cast<unsigned char>(c);
      if ((u < 32 && c != '\t') || (u >= 127 && u < 160)) c = '?';
    }
    Put(out);
    return;
  }
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\t') {
      out += c;
    } else {
      out += Cp437ToUtf8(static_cast<unsigned char>(c));
    }
  }
  Put(out);
}

// On a terminal every line is shown as it ends, so that the operator follows the run and an
// interrupted run has shown all it did; redirected output is handed on in large blocks.
void Console::EndLine() {
  Put("\n");
  if (options_.terminal) Flush();
}

void Console::SetColour(int colour) {
  if (colour == colour_) return;
  colour_ = colour;
  if (!options_.colour) return;
  switch (colour) {
    case kLightCyan:
      Put("\x1b[0;96m");
      break;
    case kLightRed:
      Put("\x1b[0;91m");
      break;
    default:
      Put("\x1b[0m");
      break;
  }
}

void Console::ClearScreen() {
  if (options_.terminal) Put("\x1b[H\x1b[2J");
}

void Console::StartTone(int /*hz*/) {
  if (options_.terminal) Put("\a");
}

void Console::StopTone() {}

void Console::Pause(int ms) {
  if (!options_.terminal) return;
  Flush();
  os::SleepMilliseconds(ms);
}
