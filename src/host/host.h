#pragma once
// The host: reads the command line, builds the emulated PC, runs the program on it and
// presents it (a window, or headless with screenshots). Returns the process exit code.

namespace host {

int Main(int argc, char** argv);

}  // namespace host
