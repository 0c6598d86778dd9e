// KoBrim: places the files announced by TIC files into their file areas.
#include "run/run.h"

int main(int argc, char** argv) { return RunKoBrim(argc, argv); }
