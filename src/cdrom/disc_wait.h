#pragma once
// Before every test: make sure a disc is in the drive and readable, and classify how the
// CD-ROM driver answers.

#include <cstdint>

#include "tester/driver_quirk.h"

// Classifies the driver (DriverQuirk) by how it answers absolute and read-VTOC requests.
uint16_t DriverQuirkProbe(uint8_t drive);

// Results of WaitForDisc besides Esc (27): the descriptors were read with the driver's
// read-VTOC request, or by absolute reads because the driver does not support it.
enum : uint8_t { kDiscByReadVtoc = 0, kDiscByAbsoluteReads = 1, kDiscEscape = 27 };

// Asks for a disc until one reads and its descriptors are good (DiscInfo filled), or Esc.
uint8_t WaitForDisc();
