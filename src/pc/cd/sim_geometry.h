#pragma once
// Where a sector lies on a CD and how fast the drive meets it. The program area is one
// spiral from radius 25 mm outwards; a sector plays for 1/75 s at single speed and sector 0
// follows 150 sectors of lead-in gap. A disc of up to 74 minutes is written at 1.2 m/s with a
// track pitch of 1.6 um; a longer one is written tighter and slower (as 80- to 99-minute
// discs are), so that its last sector still ends by 58 mm.
//
// Positions along the spiral are counted in turns from the inner edge: the angle of a sector
// on the disc is the fractional part of its turn count, so the drive can track the disc's
// rotation and know when a sector comes round under the head.

#include <cmath>
#include <cstdint>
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

// The rpm at which a spiral written at velocityMps passes the head at n times the
// single-speed rate.
inline double ClvRpm(double speed, double radiusM, double velocityMps = kLinearVelocityMps) {
    return 60.0 * speed * velocityMps / (2.0 * std::numbers::pi * radiusM);
}

// The spiral of one disc: its track pitch and the linear velocity it was written at.
struct Geometry {
    double pitchM = kTrackPitchM;
    double velocityMps = kLinearVelocityMps;

    // The geometry of a disc of the given number of sectors: the standard one while its last
    // sector ends by 58 mm, else pitch and velocity scaled down by the same factor (the
    // square root of what the area needs), which puts the end at 58 mm exactly.
    static Geometry ForSectors(uint64_t sectors) {
        const double seconds =
            (static_cast<double>(sectors) + kLeadInSectors) / kSectorsPerSecond1x;
        const double area = kOuterRadiusM * kOuterRadiusM - kInnerRadiusM * kInnerRadiusM;
        const double fit = area / (kAreaPerSecond * seconds);
        Geometry g;
        if (fit < 1.0) {
            const double scale = std::sqrt(fit);
            g.pitchM *= scale;
            g.velocityMps *= scale;
        }
        return g;
    }

    double AreaPerSecond() const { return velocityMps * pitchM / std::numbers::pi; }

    double RadiusAt(double sector) const {
        const double t = (sector + kLeadInSectors) / kSectorsPerSecond1x;
        return std::sqrt(kInnerRadiusM * kInnerRadiusM + AreaPerSecond() * t);
    }
    double TurnsAt(double sector) const { return (RadiusAt(sector) - kInnerRadiusM) / pitchM; }
    double RadiusAtTurns(double turns) const { return kInnerRadiusM + turns * pitchM; }
    double SectorAtRadius(double radiusM) const {
        const double t = (radiusM * radiusM - kInnerRadiusM * kInnerRadiusM) / AreaPerSecond();
        return t * kSectorsPerSecond1x - kLeadInSectors;
    }
    double SectorAtTurns(double turns) const { return SectorAtRadius(RadiusAtTurns(turns)); }
    double SectorsPerRevolution(double radiusM) const {
        return 2.0 * std::numbers::pi * radiusM * kSectorsPerSecond1x / velocityMps;
    }
    // The rpm at which this disc passes the head at n times the single-speed rate.
    double RpmForSpeed(double speed, double radiusM) const {
        return ClvRpm(speed, radiusM, velocityMps);
    }
};

// The standard geometry of a disc of up to 74 minutes.
inline double RadiusAt(double sector) {
    return Geometry{}.RadiusAt(sector);
}
inline double TurnsAt(double sector) {
    return Geometry{}.TurnsAt(sector);
}
inline double RadiusAtTurns(double turns) {
    return Geometry{}.RadiusAtTurns(turns);
}
inline double SectorAtTurns(double turns) {
    return Geometry{}.SectorAtTurns(turns);
}
inline double SectorsPerRevolution(double radiusM) {
    return Geometry{}.SectorsPerRevolution(radiusM);
}

}  // namespace pc::sim
