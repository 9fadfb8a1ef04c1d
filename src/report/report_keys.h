#pragma once
// The names under which the program tells the host its texts and figures (pc/services.h's
// ReportText and ReportValue), and where each one goes in the run's report. The recorder
// files the program's events by this table, the JSON writer and reader name the disc's and the
// summary's fields from it, and the batch driver watches for its keys here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/run_report.h"

namespace report::keys {

// Texts of the scan.
inline constexpr std::string_view kPlan = "plan";
inline constexpr std::string_view kLeadout = "leadout";

// The kinds of zone.
inline constexpr std::string_view kZoneError = "error";
inline constexpr std::string_view kZoneUnstable = "unstable";

// The hardware test's keys all begin with this; a value under any other key of it is one of
// the test's figures, and a name ending in "[]" is one value of a list.
inline constexpr std::string_view kHardware = "hardware.";
inline constexpr std::string_view kHardwareList = "[]";
inline constexpr std::string_view kRefused = "hardware.refused";
inline constexpr std::string_view kFailedSector = "hardware.failedSector";
inline constexpr std::string_view kSynchro = "hardware.synchro";
inline constexpr std::string_view kSpindle = "hardware.spindle";
// The drive fault the test found; it decides the batch's exit status and is not in the report.
inline constexpr std::string_view kFault = "hardware.fault";

// The log file whose lines are the hardware test's log.
inline constexpr std::string_view kHardwareLog = "hardtest.log";

template <typename Record, typename Field>
struct Key {
    std::string_view name;  // the program's key, and the report's
    Field Record::*field;
};

// The disc panel's texts and figures, in the report's order.
inline constexpr std::array kDiscTexts = {
    Key<Disc, std::optional<std::string>>{"title", &Disc::title},
    Key<Disc, std::optional<std::string>>{"maker", &Disc::maker},
    Key<Disc, std::optional<std::string>>{"comments", &Disc::comments},
    Key<Disc, std::optional<std::string>>{"date", &Disc::date},
};
inline constexpr std::array kDiscValues = {
    Key<Disc, std::optional<int64_t>>{"sectors", &Disc::sectors},
    Key<Disc, std::optional<int64_t>>{"kb", &Disc::kb},
    Key<Disc, std::optional<int64_t>>{"sectorBytes", &Disc::sectorBytes},
    Key<Disc, std::optional<int64_t>>{"roomUsed", &Disc::roomUsed},
    Key<Disc, std::optional<int64_t>>{"sessions", &Disc::sessions},
    Key<Disc, std::optional<int64_t>>{"descriptor", &Disc::descriptor},
    Key<Disc, std::optional<int64_t>>{"checksum", &Disc::checksum},
};

// The surface test's summary, in the report's order.
inline constexpr std::array kSummaryValues = {
    Key<Summary, std::optional<int64_t>>{"fatalErrors", &Summary::fatalErrors},
    Key<Summary, std::optional<int64_t>>{"unstableTracks", &Summary::unstableTracks},
    Key<Summary, std::optional<int64_t>>{"errorPercent", &Summary::errorPercent},
    Key<Summary, std::optional<int64_t>>{"unstablePercent", &Summary::unstablePercent},
    Key<Summary, std::optional<int64_t>>{"rateKbs", &Summary::rateKbs},
    Key<Summary, std::optional<int64_t>>{"scanSeconds", &Summary::scanSeconds},
};

}  // namespace report::keys
