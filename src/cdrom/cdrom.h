#pragma once
// Every request of the program to the CD-ROM drive, through the MSCDEX extension.

#include <cstdint>

#include "pc/cd/cd_error.h"
#include "pc/cd/medium.h"

inline uint8_t CdDrive = 0;       // drive number under test, 0 = A:; 0 also means none found
inline uint8_t CdDriveCount = 0;  // CD-ROM drive letters the extension serves

// What AbsRead answers for a sector the drive could not read (drive not ready), in the
// extension's own code: the only result the surface test counts as a read error.
constexpr int16_t kCdNotReady = static_cast<int16_t>(pc::CdError::NotReady);

void CdProbe();
void CdShutdown();
int16_t AbsRead(uint8_t drive, uint32_t sector, uint16_t count, uint8_t* buffer);
int16_t ReadVTOC(uint8_t drive, uint8_t index, uint8_t* buffer);
int16_t ReadDescriptorDirect(uint8_t drive, uint8_t index, uint8_t* buffer);
// What the drive says the disc in it is; a CD of unknown size when the driver cannot tell.
pc::Medium CdMedium(uint8_t drive);
