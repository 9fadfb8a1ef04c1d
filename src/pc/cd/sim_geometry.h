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

#include <algorithm>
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

// The spiral of one disc: its track pitch, the linear velocity it was written at, where its
// data zone starts and how many sectors a second pass at 1x. A dual-layer disc has a second
// spiral from its layer break on: parallel (from the inner edge outwards again) or opposite
// (from where the first ended back inwards).
//
// Positions along the spiral ("turns") run on through both layers in the order of the
// sectors, so reading and following the spiral work alike on either layer; RadialTurns gives
// the head's place across the disc, which is what a seek crosses.
struct Geometry {
    double pitchM = kTrackPitchM;
    double velocityMps = kLinearVelocityMps;
    double innerRadiusM = kInnerRadiusM;
    double sectorsPerSecond1x = kSectorsPerSecond1x;
    double leadInSectors = kLeadInSectors;
    double layerBreak = 0;  // the first sector of the second layer; 0 for one layer
    bool opposite = false;
    double layerEndTurns = 0;  // the turns of the first layer

    // The geometry of a CD of the given number of sectors: the standard one while its last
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

    // The geometry of a DVD or BD from the medium's pitch, velocity and data zone; sector 0
    // lies at the inner edge of the data zone. A layer holding more than its data zone is
    // written tighter, as a long CD is. layerBreak 0: one layer.
    static Geometry ForMedium(double pitchM, double velocityMps, double innerRadiusM,
                              double outerRadiusM, double sectorsPerSecond1x, uint64_t sectors,
                              uint64_t layerBreak, bool opposite) {
        Geometry g;
        g.pitchM = pitchM;
        g.velocityMps = velocityMps;
        g.innerRadiusM = innerRadiusM;
        g.sectorsPerSecond1x = sectorsPerSecond1x;
        g.leadInSectors = 0;
        const uint64_t layerSectors =
            layerBreak > 0 ? std::max(layerBreak, sectors - layerBreak) : sectors;
        const double seconds = static_cast<double>(layerSectors) / sectorsPerSecond1x;
        const double area = outerRadiusM * outerRadiusM - innerRadiusM * innerRadiusM;
        const double fit = area / (g.AreaPerSecond() * seconds);
        if (fit < 1.0) {
            const double scale = std::sqrt(fit);
            g.pitchM *= scale;
            g.velocityMps *= scale;
        }
        g.layerBreak = static_cast<double>(layerBreak);
        g.opposite = opposite;
        g.layerEndTurns = layerBreak > 0 ? g.LayerTurnsAt(g.layerBreak) : 0;
        return g;
    }

    double AreaPerSecond() const { return velocityMps * pitchM / std::numbers::pi; }

    // Along the spiral of one layer, from its own first sector.
    double LayerRadiusAt(double sector) const {
        const double t = (sector + leadInSectors) / sectorsPerSecond1x;
        return std::sqrt(innerRadiusM * innerRadiusM + AreaPerSecond() * t);
    }
    double LayerTurnsAt(double sector) const {
        return (LayerRadiusAt(sector) - innerRadiusM) / pitchM;
    }
    double SectorAtRadius(double radiusM) const {
        const double t = (radiusM * radiusM - innerRadiusM * innerRadiusM) / AreaPerSecond();
        return t * sectorsPerSecond1x - leadInSectors;
    }

    bool SecondLayer(double sector) const { return layerBreak > 0 && sector >= layerBreak; }
    // Which layer the spiral is on at a place along it; the place where the first layer ends
    // is the second layer's start.
    bool SecondLayerAtTurns(double turns) const { return layerBreak > 0 && turns >= layerEndTurns; }
    // The sector of the first layer that lies at the same radius as one of the second.
    double MirrorSector(double sector) const {
        const double mirror = opposite ? 2 * layerBreak - sector : sector - layerBreak;
        return mirror > 0 ? mirror : 0;
    }

    double RadiusAt(double sector) const {
        return SecondLayer(sector) ? LayerRadiusAt(MirrorSector(sector)) : LayerRadiusAt(sector);
    }
    double TurnsAt(double sector) const {
        if (!SecondLayer(sector)) {
            return LayerTurnsAt(sector);
        }
        const double own = LayerTurnsAt(MirrorSector(sector));
        return opposite ? 2 * layerEndTurns - own : layerEndTurns + own;
    }
    // The head's place across the disc, in turns from the inner edge, at a place along the
    // spiral.
    double RadialTurns(double turns) const {
        if (!SecondLayerAtTurns(turns)) {
            return turns;
        }
        return opposite ? 2 * layerEndTurns - turns : turns - layerEndTurns;
    }
    // The same for a head known to be on the given layer (at the end of the first layer the
    // place along the spiral alone cannot tell).
    double RadialTurnsOn(double turns, bool secondLayer) const {
        if (!secondLayer) {
            return turns;
        }
        return opposite ? 2 * layerEndTurns - turns : turns - layerEndTurns;
    }
    double RadiusAtTurnsOn(double turns, bool secondLayer) const {
        return innerRadiusM + RadialTurnsOn(turns, secondLayer) * pitchM;
    }
    double RadiusAtTurns(double turns) const { return innerRadiusM + RadialTurns(turns) * pitchM; }
    double SectorAtTurns(double turns) const {
        if (!SecondLayerAtTurns(turns)) {
            return SectorAtRadius(RadiusAtTurns(turns));
        }
        const double own = SectorAtRadius(RadiusAtTurns(turns));
        return opposite ? 2 * layerBreak - own : layerBreak + own;
    }
    double SectorsPerRevolution(double radiusM) const {
        return 2.0 * std::numbers::pi * radiusM * sectorsPerSecond1x / velocityMps;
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
