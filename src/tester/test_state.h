#pragma once
// The counters and positions of one test, owned by the main program, which resets them before
// every test; the scan, the passes and the report fill and read them.

#include <cstdint>

inline uint16_t FatalErrors = 0;     // steps whose last read answered "not ready"
inline uint16_t UnstableTracks = 0;  // steps judged unstable
inline uint16_t ScanSeconds = 0;
inline uint16_t FirstPhaseSeconds = 0;
// Pass results: steps done plus 1, 0 when not run, 10000 when the disc did not answer.
inline uint16_t FlushSteps = 0;
inline uint16_t WalkerSteps = 0;
inline uint16_t JammerSteps = 0;
inline uint16_t ExpectedSteps = 0;
inline uint32_t ReadKb = 0;
inline uint32_t RateKbs = 0;  // 0 = not computed
inline uint16_t ErrorPercent = 0;
inline uint16_t UnstablePercent = 0;
inline uint8_t BrokenPasses = 0;

// Why each scan pass of the test ended (meaningful when its result is not 0): the report counts
// a pass as broken only when a key or a mouse button stopped it.
enum class ScanStop : uint8_t {
    NotRun,      // a scan of no steps reads nothing
    NotReady,    // the disc did not answer at the start
    Completed,   // every step was read
    UserBreak,   // a key or a held mouse button
    ErrorLimit,  // the test reached its twentieth read error
};
inline ScanStop FlushStop = ScanStop::NotRun;
inline ScanStop WalkerStop = ScanStop::NotRun;
inline ScanStop JammerStop = ScanStop::NotRun;

constexpr uint16_t GraphBase = 400;
inline uint16_t GraphBaseline = GraphBase;
inline uint16_t StatusX = 12;
inline uint16_t StatusY = 456;

inline uint16_t ChunkSectors = 32;
inline uint32_t LastChunkSector = 0;
inline uint32_t DiscSteps = 0;

// Clears the counters of one test, as the menu loop does before every pass.
void ResetTestCounters();
