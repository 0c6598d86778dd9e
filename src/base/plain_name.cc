#include "base/plain_name.h"

#include <cstring>

bool IsPlainName(std::string_view name, bool allow_wildcards) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 128 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      continue;
    }
    if (c != 0 && std::strchr("._-~!#@$'{}", c) != nullptr) continue;
    if (allow_wildcards && (c == '*' || c == '?')) continue;
    return false;
  }
  return true;
}

std::string WithoutTrailingBlanks(std::string_view name) {
  size_t end = name.find_last_not_of(" \t");
  return std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
}
