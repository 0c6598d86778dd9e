#include "archive/description.h"

#include "run/run_state.h"

bool FindDescriptionFile(RunState& run, const std::string& /*inbound*/,
                         const std::string& /*file_name*/, std::string& /*desc_path*/) {
  if (!run.settings.use_diz) return false;
  return false;
}

void ReadDescriptionLines(RunState& /*run*/, const std::string& /*name*/, DescLines& lines) {
  lines.clear();
}

DescLines ReadDescriptionText(TextReader& /*reader*/) { return {}; }
