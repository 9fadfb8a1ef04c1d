#pragma once
// The names under which the program tells the host its texts, figures and zones (ReportText,
// ReportValue and ReportZone of pc/services.h). The program calls with these, and the host's
// report files each one by the same name, so a name is written once, here.

namespace pc::report_keys {

// The disc panel's texts and figures.
inline constexpr char kTitle[] = "title";
inline constexpr char kMaker[] = "maker";
inline constexpr char kComments[] = "comments";
inline constexpr char kDate[] = "date";
inline constexpr char kSectors[] = "sectors";
inline constexpr char kKb[] = "kb";
inline constexpr char kSectorBytes[] = "sectorBytes";
inline constexpr char kRoomUsed[] = "roomUsed";
inline constexpr char kSessions[] = "sessions";
inline constexpr char kDescriptor[] = "descriptor";
inline constexpr char kChecksum[] = "checksum";

// The surface test: its plan, the LEADOUT read, its summary and the kinds of zone.
inline constexpr char kPlan[] = "plan";
inline constexpr char kLeadout[] = "leadout";
inline constexpr char kFatalErrors[] = "fatalErrors";
inline constexpr char kUnstableTracks[] = "unstableTracks";
inline constexpr char kErrorPercent[] = "errorPercent";
inline constexpr char kUnstablePercent[] = "unstablePercent";
inline constexpr char kRateKbs[] = "rateKbs";
inline constexpr char kScanSeconds[] = "scanSeconds";
inline constexpr char kZoneError[] = "error";
inline constexpr char kZoneUnstable[] = "unstable";

// The hardware test: its refusal, its failed read, its verdict lines and the drive fault it found
// (which decides a batch run's exit status), then its figures; a name ending in "[]" is one
// value of a list.
inline constexpr char kRefused[] = "hardware.refused";
inline constexpr char kFailedSector[] = "hardware.failedSector";
inline constexpr char kSynchro[] = "hardware.synchro";
inline constexpr char kSpindle[] = "hardware.spindle";
inline constexpr char kFault[] = "hardware.fault";
inline constexpr char kSequentialSeekMs[] = "hardware.sequentialSeekMs";
inline constexpr char kRandomSeekMs[] = "hardware.randomSeekMs";
inline constexpr char kRead32Bytes[] = "hardware.read32Bytes";
inline constexpr char kRead64Bytes[] = "hardware.read64Bytes";
inline constexpr char kOuterPassKbs[] = "hardware.outerPassKbs[]";
inline constexpr char kOuterKbs[] = "hardware.outerKbs";
inline constexpr char kInnerKbs[] = "hardware.innerKbs";
inline constexpr char kReadBackKbs[] = "hardware.readBackKbs";
inline constexpr char kCacheKbs[] = "hardware.cacheKbs[]";
inline constexpr char kCacheSizeKb[] = "hardware.cacheSizeKb";
inline constexpr char kSpindleSteps[] = "hardware.spindleSteps[]";
inline constexpr char kSpindleSeekBack[] = "hardware.spindleSeekBack";
inline constexpr char kSpindleExt[] = "hardware.spindleExt";
inline constexpr char kSpindleInt[] = "hardware.spindleInt";

}  // namespace pc::report_keys
