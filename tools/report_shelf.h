#pragma once
// trevik-report --db FILE: what the shelf of recorded runs tells (docs/shelf.md).

#include <string>

namespace report_tool {

// A message of the tool on standard error, escaped for the terminal.
void Say(const std::string& message);

// Writes bytes whole to path, or leaves the old file as it was; an empty string or why not.
std::string WriteWhole(const std::string& path, const std::string& bytes);

// The usage lines and the help text of the shelf's commands.
extern const char* const kShelfUsage;
extern const char* const kShelfHelp;

// Runs a command line that holds --db; returns the exit status.
int RunShelf(int argc, char** argv);

}  // namespace report_tool
