#pragma once
// How the CD-ROM driver answers, as the probe before every test classified it. The probe sets
// it; the tests start reading at it, and the hardware test refuses drivers by it.

#include <cstdint>

// The driver class found by the last probe; also the first sector the tests read.
enum : uint16_t {
    kQuirkNone = 0,
    kQuirkFallenRead = 16,  // sectors 0 and 15 fail while later ones read
    kQuirkVtocShifted = 1,  // read-VTOC answers index i with i + 1 and a buffer of 1, 0, 20
    kQuirkVtocFaulty = 2,   // read-VTOC answers with some other code
};
inline uint16_t DriverQuirk = 0;
