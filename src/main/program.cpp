#include "main/program.h"

int ProgramMain(int, char**) { return 0; }
