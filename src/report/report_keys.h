#pragma once
// Where each of the program's texts and figures (named in pc/report_keys.h) goes in the run's
// report. The recorder files the program's events by this table, the JSON writer and reader
// name the disc's and the summary's fields from it, and the batch driver watches for its keys
// here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/report_keys.h"
#include "report/run_report.h"

namespace report::keys {

// Texts of the scan.
inline constexpr std::string_view kPlan = pc::report_keys::kPlan;
inline constexpr std::string_view kLeadout = pc::report_keys::kLeadout;

// The kinds of zone.
inline constexpr std::string_view kZoneError = pc::report_keys::kZoneError;
inline constexpr std::string_view kZoneUnstable = pc::report_keys::kZoneUnstable;

// The hardware test's keys all begin with this; a value under any other key of it is one of
// the test's figures, and a name ending in "[]" is one value of a list.
inline constexpr std::string_view kHardware = "hardware.";
inline constexpr std::string_view kHardwareList = "[]";
inline constexpr std::string_view kRefused = pc::report_keys::kRefused;
inline constexpr std::string_view kFailedSector = pc::report_keys::kFailedSector;
inline constexpr std::string_view kSynchro = pc::report_keys::kSynchro;
inline constexpr std::string_view kSpindle = pc::report_keys::kSpindle;
// The drive fault the test found; it decides the batch's exit status and is not in the report.
inline constexpr std::string_view kFault = pc::report_keys::kFault;

// The log file whose lines are the hardware test's log.
inline constexpr std::string_view kHardwareLog = "hardtest.log";

// The keys the report's format version 1 added after its first reports: a reader meets
// reports without them.
inline constexpr char kStarted[] = "started";
inline constexpr char kClock[] = "clock";
inline constexpr char kCoverage[] = "coverage";
inline constexpr char kCoverageSectors[] = "sectors";
inline constexpr char kCoverageOf[] = "of";
inline constexpr char kCoveragePercent[] = "percent";
inline constexpr char kMergedZones[] = "mergedZones";
inline constexpr char kReadLayerBreak[] = "layerBreak";
inline constexpr char kReadAreaList[] = "areaList";
inline constexpr char kReadVolumeTitle[] = "volumeTitle";

template <typename Record, typename Field>
struct Key {
    std::string_view name;  // the program's key, and the report's
    Field Record::*field;
};

// The disc panel's texts and figures, in the report's order.
inline constexpr std::array kDiscTexts = {
    Key<Disc, std::optional<std::string>>{pc::report_keys::kTitle, &Disc::title},
    Key<Disc, std::optional<std::string>>{pc::report_keys::kMaker, &Disc::maker},
    Key<Disc, std::optional<std::string>>{pc::report_keys::kComments, &Disc::comments},
    Key<Disc, std::optional<std::string>>{pc::report_keys::kDate, &Disc::date},
};
inline constexpr std::array kDiscValues = {
    Key<Disc, std::optional<int64_t>>{pc::report_keys::kSectors, &Disc::sectors},
    Key<Disc, std::optional<int64_t>>{pc::report_keys::kKb, &Disc::kb},
    Key<Disc, std::optional<int64_t>>{pc::report_keys::kSectorBytes, &Disc::sectorBytes},
    Key<Disc, std::optional<int64_t>>{pc::report_keys::kRoomUsed, &Disc::roomUsed},
    Key<Disc, std::optional<int64_t>>{pc::report_keys::kSessions, &Disc::sessions},
    Key<Disc, std::optional<int64_t>>{pc::report_keys::kDescriptor, &Disc::descriptor},
    Key<Disc, std::optional<int64_t>>{pc::report_keys::kChecksum, &Disc::checksum},
};

// The surface test's summary, in the report's order.
inline constexpr std::array kSummaryValues = {
    Key<Summary, std::optional<int64_t>>{pc::report_keys::kFatalErrors, &Summary::fatalErrors},
    Key<Summary, std::optional<int64_t>>{pc::report_keys::kUnstableTracks,
                                         &Summary::unstableTracks},
    Key<Summary, std::optional<int64_t>>{pc::report_keys::kErrorPercent, &Summary::errorPercent},
    Key<Summary, std::optional<int64_t>>{pc::report_keys::kUnstablePercent,
                                         &Summary::unstablePercent},
    Key<Summary, std::optional<int64_t>>{pc::report_keys::kRateKbs, &Summary::rateKbs},
    Key<Summary, std::optional<int64_t>>{pc::report_keys::kScanSeconds, &Summary::scanSeconds},
};

}  // namespace report::keys
