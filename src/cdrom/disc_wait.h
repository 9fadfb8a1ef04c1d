#pragma once
// Before every test: make sure a disc is in the drive and readable, and classify how the
// CD-ROM driver answers.

#include <cstdint>

// The driver class found by the last probe; also the first sector the tests read.
enum : uint16_t {
    kQuirkNone = 0,
    kQuirkFallenRead = 16,   // sectors 0 and 15 fail while later ones read
    kQuirkVtocShifted = 1,   // read-VTOC answers index i with i + 1 and a buffer of 1, 0, 20
    kQuirkVtocFaulty = 2,    // read-VTOC answers with some other code
};
inline uint16_t DriverQuirk = 0;

uint16_t DriverQuirkProbe(uint8_t drive);

// Results of WaitForDisc besides Esc (27): the descriptors were read with the driver's
// read-VTOC request, or by absolute reads because the driver does not support it.
enum : uint8_t { kDiscByReadVtoc = 0, kDiscByAbsoluteReads = 1, kDiscEscape = 27 };

// Asks for a disc until one reads and its descriptors are good (DiscInfo filled), or Esc.
uint8_t WaitForDisc();
