/*
 * Judges whether a name can serve as a file name and words the reason when it cannot. NameProblem
 * runs its tests in a fixed order and returns the first failure, so an empty result means success,
 * and IsPlainName reduces that to a yes or no. Trimming is a separate step for the caller: a name
 * with trailing blanks is refused unless they are cut off beforehand.
 */
#include "base/plain_name.h"

#include <cstring>

namespace {

constexpr size_t kLongestName = 255;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `stem` (the name up to its first dot) is a device that Windows opens whatever
// directory is put before it. The digits 1-9 may also be the superscripts that Windows reads
// as digits there (UTF-8 and code page 437 forms).
bool IsDevice(std::string_view stem) {
  std::string s;
  for (char c : stem) s += Upper(c);
  for (const char* d : {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"}) {
    if (s == d) return true;
  }
  if (s.size() < 4 || (s.compare(0, 3, "COM") != 0 && s.compare(0, 3, "LPT") != 0)) return false;
  // "COM1" leaves "1" and is a device; "COM10" leaves "10", which matches neither form below.
  std::string_view digit = std::string_view(s).substr(3);
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  for (const char* super : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3", "\xFD"}) {
    if (digit == super) return true;
  }
  return false;
}

}  // namespace

std::string NameProblem(std::string_view name, bool allow_wildcards) {
  if (name.empty()) return "is empty";
  if (name.find_first_not_of('.') == std::string_view::npos) return "is made only of dots";
  for (char ch : name) {
    // As a signed char, a UTF-8 byte would be negative and fall under the control-character test.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') return "holds a blank, which a file list cannot carry";
    if (c < 32 || c == 127) return "holds a control character";
    if (c == '/' || c == '\\' || c == ':') {
      return std::string("holds \"") + ch + "\", which separates directories or drives";
    }
    if (!allow_wildcards && (c == '*' || c == '?')) {
      return std::string("holds the wildcard \"") + ch + "\"";
    }
    if (c == '"' || c == '<' || c == '>' || c == '|') {
      return std::string("holds \"") + ch + "\", which Windows does not allow in a name";
    }
  }
  if (name.size() > kLongestName) return "is longer than 255 characters";
  if (name[0] == '.') return "begins with a dot, which hides the file from every search";
  if (name.back() == '.') return "ends in a dot, which Windows drops from names";
  // Without a dot, find gives npos and the whole name is tested; "nul.tar.gz" is judged by "nul".
  if (IsDevice(name.substr(0, name.find('.')))) return "names a device";
  return {};
}

bool IsPlainName(std::string_view name, bool allow_wildcards) {
  return NameProblem(name, allow_wildcards).empty();
}

std::string WithoutTrailingBlanks(std::string_view name) {
  // A name of blanks alone gives npos and becomes empty.
  size_t end = name.find_last_not_of(" \t");
  return std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
}
