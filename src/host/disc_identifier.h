#pragma once
// What makes one disc the same disc in another drive and another year: the fields of its
// primary volume descriptor (sector 16), a checksum of that whole sector, and the size of the
// medium; and the short identifier derived from them that names the disc in summaries, in the
// names of its report files and in the record of its runs.
//
// The identifier is 12 lowercase hexadecimal digits: the low 48 bits of FNV-1a (64 bits) over
// the descriptor's checksum, the declared volume size and the medium's sectors (each as four
// little-endian bytes), then each text field in the order of DiscIdentity followed by a zero
// byte. It depends on nothing else (not the drive, not the date), so it stays stable.
// Two copies of one pressing are one disc to it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pc {
class CdSource;
class Clock;
}  // namespace pc

namespace host {

struct DiscIdentity {
    // The descriptor's text fields, trailing blanks removed.
    std::string systemId;
    std::string volumeId;  // the volume label
    std::string volumeSetId;
    std::string publisherId;
    std::string preparerId;
    std::string applicationId;
    // The creation date as its 16 digits (YYYYMMDDhhmmsscc), without the zone byte.
    std::string creationDate;
    uint32_t volumeSpaceSize = 0;  // the sectors the descriptor declares
    // CRC-32 (the polynomial of zip and PNG) of the 2,048 bytes of the descriptor's sector.
    uint32_t descriptorChecksum = 0;
    uint64_t mediumSectors = 0;  // the sectors the drive says the medium holds
};

// The identity of a disc whose sector 16 is descriptor, on a medium of mediumSectors sectors.
// None when that sector is not a primary volume descriptor (type 1, "CD001").
std::optional<DiscIdentity> ReadDiscIdentity(std::span<const uint8_t, 2048> descriptor,
                                             uint64_t mediumSectors);

// The identity of a disc whose sector 16 is sector, on a medium of mediumSectors sectors: its
// descriptor's, or on a disc without one (not ISO 9660, or sector 16 unreadable and given as
// zeros) the sector's checksum and the medium's size alone.
DiscIdentity IdentityOfSector(std::span<const uint8_t, 2048> sector, uint64_t mediumSectors);

// The identifier of the disc in source: its sector 16 read once on clock. Called once a run's
// test is over, so the request changes none of its figures.
std::string IdentifyDisc(pc::CdSource& source, pc::Clock& clock);

// The disc's short identifier (see above).
std::string DiscIdentifier(const DiscIdentity& identity);

// CRC-32 of bytes.
uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace host
