/*
 * Throws a FatalError located as "open /in/A.TIC", or just "open" when the path is empty.
 */
#include "base/fatal.h"

void Fatal(int code, std::string_view operation, std::string_view path, std::string_view reason) {
  std::string location(operation);
  if (!path.empty()) {
    location += ' ';
    location += path;
  }
  throw FatalError(code, std::move(location), std::string(reason));
}
