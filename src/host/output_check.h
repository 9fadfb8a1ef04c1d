#pragma once
// The host refuses a command line whose outputs would destroy its inputs or one another: an
// output written over the disc image under test (a cue sheet and every file it names), over
// the drive's profile, over a file the program reads or writes itself (its title picture,
// smoothing filter, logs and dump, the data folder's files), or over another output.

#include <string>

#include "host/cd_open.h"
#include "host/options.h"

namespace host {

// The name of an output that goes to standard output.
inline constexpr char kStandardOutput[] = "-";

// True when a and b name one file: the same device and inode, or (for names that do not
// exist yet) the same path once made absolute and resolved.
bool SameFile(const std::string& a, const std::string& b);

// Empty when no output of options names an input (the CD source decided, cd) or another
// output; otherwise a one-line message (without the "trevik: " prefix) for a usage error.
std::string CheckOutputPaths(const Options& options, const CdDecision& cd);

}  // namespace host
