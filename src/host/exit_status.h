#pragma once
// Every exit status of the trevik command besides the program's own codes: the host's own,
// from the BSD sysexits convention, and a batch run's verdicts. None of the batch statuses
// is a code the program or the host uses otherwise.

namespace host {

constexpr int kExitUsage = 64;  // a bad command line
// A --db database refused unwritten: not a database, damaged, or of a newer schema.
constexpr int kExitShelfRefused = 65;
constexpr int kExitNoInput = 66;      // a CD source that cannot be opened
constexpr int kExitUnavailable = 69;  // no window could be opened
// An exception of a library that nothing below caught (the host works with result codes).
constexpr int kExitInternal = 70;
constexpr int kExitCannotWrite = 73;  // a screenshot or the CD trace could not be written
// A headless run whose key script ran out while the program waited for a key.
constexpr int kExitScriptEnded = 124;
// A run ended by a signal: this base plus the signal's number, as a shell shows it.
constexpr int kExitSignalBase = 128;

// A batch run's verdict, beside 0 for a clean disc or a drive that passed.
constexpr int kExitUnstable = 80;     // unstable tracks, no read errors
constexpr int kExitErrors = 81;       // read errors, the disc still usable
constexpr int kExitFailed = 82;       // failed, not readable, or the test gave no result
constexpr int kExitInterrupted = 83;  // a pass broken off before its end
constexpr int kExitRefused = 84;      // the hardware test refused to run on this disc
constexpr int kExitNoDisc = 85;       // no CD-ROM drive, or no disc after the retries
constexpr int kExitBadVtoc = 86;      // the disc's descriptors could not be read
constexpr int kExitDriveFault = 87;   // the hardware test found a fault of the drive

}  // namespace host
