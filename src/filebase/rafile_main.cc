// Rafile.exe: the file-base utility installed with KoBrim (see filebase_tool.h).
#include <string>
#include <vector>

#include "filebase/filebase_tool.h"
#include "os/os.h"

int main(int argc, char** argv) {
  os::InitProcess(argc > 0 ? argv[0] : nullptr);
  return RunFilebaseTool(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
