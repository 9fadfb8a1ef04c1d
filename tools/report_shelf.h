#pragma once
// trevik-report --db FILE: what the shelf of recorded runs tells (docs/shelf.md).

namespace report_tool {

// The usage lines and the help text of the shelf's commands.
extern const char* const kShelfUsage;
extern const char* const kShelfHelp;

// Runs a command line that holds --db; returns the exit status.
int RunShelf(int argc, char** argv);

}  // namespace report_tool
