#include "host/disc_identifier.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "pc/cd/cd_source.h"

namespace host {

namespace {

constexpr uint8_t kPrimaryDescriptor = 1;
constexpr std::string_view kStandardId = "CD001";

std::string Field(std::span<const uint8_t, 2048> d, size_t offset, size_t length) {
    std::string text(reinterpret_cast<const char*>(d.data() + offset), length);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

constexpr uint64_t kFnvOffset = 0xCBF2'9CE4'8422'2325ull;
constexpr uint64_t kFnvPrime = 0x0000'0100'0000'01B3ull;

void Mix(uint64_t& hash, uint8_t byte) {
    hash = (hash ^ byte) * kFnvPrime;
}

void MixWord(uint64_t& hash, uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
        Mix(hash, static_cast<uint8_t>(word >> shift));  // one byte of the word at a time
    }
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFF'FFFFu;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB8'8320u : 0u);
        }
    }
    return ~crc;
}

std::optional<DiscIdentity> ReadDiscIdentity(std::span<const uint8_t, 2048> d,
                                             uint64_t mediumSectors) {
    if (d[0] != kPrimaryDescriptor || std::string_view(reinterpret_cast<const char*>(d.data() + 1),
                                                       kStandardId.size()) != kStandardId) {
        return std::nullopt;
    }
    DiscIdentity identity;
    identity.systemId = Field(d, 8, 32);
    identity.volumeId = Field(d, 40, 32);
    identity.volumeSpaceSize = uint32_t{d[80]} | (uint32_t{d[81]} << 8) | (uint32_t{d[82]} << 16) |
                               (uint32_t{d[83]} << 24);
    identity.volumeSetId = Field(d, 190, 128);
    identity.publisherId = Field(d, 318, 128);
    identity.preparerId = Field(d, 446, 128);
    identity.applicationId = Field(d, 574, 128);
    identity.creationDate = Field(d, 813, 16);
    identity.descriptorChecksum = Crc32(d);
    identity.mediumSectors = mediumSectors;
    return identity;
}

DiscIdentity IdentityOfSector(std::span<const uint8_t, 2048> sector, uint64_t mediumSectors) {
    if (const auto identity = ReadDiscIdentity(sector, mediumSectors)) {
        return *identity;
    }
    DiscIdentity identity;
    identity.descriptorChecksum = Crc32(sector);
    identity.mediumSectors = mediumSectors;
    return identity;
}

std::string IdentifyDisc(pc::CdSource& source, pc::Clock& clock) {
    std::array<uint8_t, pc::kSectorBytes> sector{};
    if (source.Read(pc::kFirstDescriptorSector, 1, sector.data(), clock) != 0) {
        sector.fill(0);  // a failed read may leave part of a sector: the name must not vary
    }
    return DiscIdentifier(IdentityOfSector(sector, source.DiscMedium().sectors));
}

std::string DiscIdentifier(const DiscIdentity& identity) {
    uint64_t hash = kFnvOffset;
    MixWord(hash, identity.descriptorChecksum);
    MixWord(hash, identity.volumeSpaceSize);
    // No medium comes near 2^32 sectors of 2,048 bytes (8 TB).
    MixWord(hash, static_cast<uint32_t>(identity.mediumSectors));
    for (const std::string* field :
         {&identity.systemId, &identity.volumeId, &identity.volumeSetId, &identity.publisherId,
          &identity.preparerId, &identity.applicationId, &identity.creationDate}) {
        for (const char c : *field) {
            Mix(hash, static_cast<uint8_t>(c));  // the byte as it stands on the disc
        }
        Mix(hash, 0);
    }
    char text[13];
    std::snprintf(text, sizeof text, "%012llx",
                  static_cast<unsigned long long>(hash & 0xFFFF'FFFF'FFFFull));
    return text;
}

}  // namespace host
