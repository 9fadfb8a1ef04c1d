#pragma once
// Where a sector lies on a CD and how fast the drive meets it. The program area is one
// spiral from radius 25 mm outwards, read at 1.2 m/s with a track pitch of 1.6 um; a sector
// plays for 1/75 s at single speed and sector 0 follows 150 sectors of lead-in gap.
//
// Positions along the spiral are counted in turns from the inner edge: the angle of a sector
// on the disc is the fractional part of its turn count, so the drive can track the disc's
// rotation and know when a sector comes round under the head.

#include <cmath>
#include <numbers>

namespace pc::sim {

constexpr double kInnerRadiusM = 0.025;
constexpr double kOuterRadiusM = 0.058;
constexpr double kStrokeM = 0.033;
constexpr double kLinearVelocityMps = 1.2;
constexpr double kTrackPitchM = 1.6e-6;
constexpr double kSectorsPerSecond1x = 75.0;
constexpr double kLeadInSectors = 150.0;
// Area of the spiral swept per second of playing time: v * p / pi.
constexpr double kAreaPerSecond = kLinearVelocityMps * kTrackPitchM / std::numbers::pi;

inline double RadiusAt(double sector) {
    const double t = (sector + kLeadInSectors) / kSectorsPerSecond1x;
    return std::sqrt(kInnerRadiusM * kInnerRadiusM + kAreaPerSecond * t);
}

inline double TurnsAt(double sector) {
    return (RadiusAt(sector) - kInnerRadiusM) / kTrackPitchM;
}

inline double RadiusAtTurns(double turns) {
    return kInnerRadiusM + turns * kTrackPitchM;
}

inline double SectorAtTurns(double turns) {
    const double r = RadiusAtTurns(turns);
    const double t = (r * r - kInnerRadiusM * kInnerRadiusM) / kAreaPerSecond;
    return t * kSectorsPerSecond1x - kLeadInSectors;
}

inline double SectorsPerRevolution(double radiusM) {
    return 2.0 * std::numbers::pi * radiusM * kSectorsPerSecond1x / kLinearVelocityMps;
}

// The rpm at which the spiral passes the head at n times the single-speed rate.
inline double ClvRpm(double speed, double radiusM) {
    return 60.0 * speed * kLinearVelocityMps / (2.0 * std::numbers::pi * radiusM);
}

}  // namespace pc::sim
