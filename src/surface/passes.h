#pragma once
// The four passes of a surface test, each a labelled use of the scan or a single read, the
// statistics taken after a pass, and the plans that the four surface modes run.

#include <cstdint>

// Steps of a WALKER or JAMMER pass, chunks of the second phase of a two-phase plan, and the
// graph's width in columns.
constexpr uint32_t GraphSteps = 626;
// Bar colour of WALKER and JAMMER; the plans set it before such a pass.
inline uint8_t PassColor = 208;
// Where a two-phase plan splits the disc: FLUSH reads from here to the last chunk, WALKER
// samples the disc before it.
inline uint32_t SplitSector = 0;

uint16_t FlushPass(uint32_t start, uint32_t end);
uint16_t WalkerPass(uint32_t start, uint32_t end);
uint16_t JammerPass(uint32_t start, uint32_t end);
// One untimed read of 30 sectors 32 before the last chunk; a read error adds to FatalErrors.
void LeadoutPass(uint32_t lastChunk);
// ReadKb, RateKbs and the two percentages from a pass result and its whole seconds.
void ComputeStatistics(uint16_t steps, uint16_t seconds);

// The plans, each handed the last-chunk sector (DiscSectors - 32) the menu loop computed.
void FastPlan(uint32_t lastChunk);
void SmartPlan(uint32_t lastChunk);
void FullPlan(uint32_t lastChunk);
// Measures the disc first (it may change its size, sector size and chunk), then reads it as
// SMART does, in chunks of about 66,000 bytes.
void ExplorePlan(uint32_t lastChunk);
