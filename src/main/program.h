#pragma once
// The program's entry: what DOS would start. Returns the exit code; other ways out unwind as
// pc::Exit to the host.

int ProgramMain(int argc, char** argv);

// Back to the state of a fresh program run, in every layer of the program (tests run the
// program more than once).
void ResetProgramState();
