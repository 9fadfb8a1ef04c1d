#include "host/shelf.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "host/diagnostic.h"
#include "host/exit_status.h"
#include "host/shelf_sql.h"
#include "report/report_json.h"

namespace host {

namespace {

using nlohmann::json;

// The schema's steps: migration i brings a database of version i to version i + 1. A new
// database runs them all. Never edit a step once released: add one.
constexpr std::array<const char*, kShelfSchemaVersion> kMigrations = {
    // Version 1: discs, drives, runs, their figures and their zones.
    R"sql(
CREATE TABLE discs (
    id TEXT PRIMARY KEY,
    title TEXT, maker TEXT, comments TEXT, date TEXT,
    sectors INTEGER, sector_bytes INTEGER, checksum INTEGER,
    first_seen TEXT NOT NULL
);
CREATE TABLE drives (
    id INTEGER PRIMARY KEY,
    vendor TEXT NOT NULL, model TEXT NOT NULL, revision TEXT NOT NULL,
    UNIQUE (vendor, model, revision)
);
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    ended TEXT NOT NULL,
    tool_version TEXT NOT NULL,
    mode TEXT NOT NULL,
    source_kind TEXT NOT NULL, source_path TEXT NOT NULL,
    source_profile TEXT NOT NULL, source_name TEXT NOT NULL,
    drive_id INTEGER REFERENCES drives (id),
    disc_id TEXT NOT NULL REFERENCES discs (id),
    medium_kind TEXT, medium_sectors INTEGER,
    verdict TEXT, verdict_detail TEXT,
    ended_early TEXT,
    exit_status INTEGER NOT NULL,
    report_json TEXT NOT NULL
);
CREATE INDEX runs_by_disc ON runs (disc_id, ended);
CREATE TABLE figures (
    run_id INTEGER NOT NULL REFERENCES runs (id),
    name TEXT NOT NULL,
    position INTEGER NOT NULL,
    value NUMERIC,
    PRIMARY KEY (run_id, name, position)
);
CREATE TABLE zones (
    run_id INTEGER NOT NULL REFERENCES runs (id),
    position INTEGER NOT NULL,
    kind TEXT NOT NULL,
    first INTEGER NOT NULL,
    length INTEGER NOT NULL,
    PRIMARY KEY (run_id, position)
);
)sql",
    // Version 2: the drive's serial number (one model, many drives), and the files of each
    // zone. The runs of version 1 keep their zones' files in their JSON report.
    R"sql(
CREATE TABLE drives_v2 (
    id INTEGER PRIMARY KEY,
    vendor TEXT NOT NULL, model TEXT NOT NULL, revision TEXT NOT NULL,
    serial TEXT NOT NULL DEFAULT '',
    UNIQUE (vendor, model, revision, serial)
);
INSERT INTO drives_v2 (id, vendor, model, revision) SELECT id, vendor, model, revision FROM drives;
DROP TABLE drives;
ALTER TABLE drives_v2 RENAME TO drives;
CREATE TABLE zone_files (
    run_id INTEGER NOT NULL REFERENCES runs (id),
    zone INTEGER NOT NULL,
    position INTEGER NOT NULL,
    path TEXT NOT NULL,
    PRIMARY KEY (run_id, zone, position)
);
)sql",
};

using shelf_sql::CheckHeader;
using shelf_sql::Exec;
using shelf_sql::ExecRetrying;
using shelf_sql::Named;
using shelf_sql::QueryRetrying;
using shelf_sql::Statement;
using shelf_sql::UserVersion;

// Runs the migrations that bring the database up to target, in one transaction that waits for
// any other process's. Returns an empty string or the message.
std::string Migrate(sqlite3* db, const std::string& path, int target) {
    if (!ExecRetrying(db, "BEGIN IMMEDIATE")) {
        return Named(path, std::string("cannot be written: ") + sqlite3_errmsg(db));
    }
    bool ok = false;
    // Read again inside the transaction: another process may have just brought it up.
    const int version = UserVersion(db, ok);
    std::string error;
    if (!ok) {
        error = Named(path, std::string("cannot be read: ") + sqlite3_errmsg(db));
    }
    for (int step = version; error.empty() && step < target; ++step) {
        if (!Exec(db, kMigrations[static_cast<size_t>(step)])) {
            error = Named(path, "could not be brought from schema version " + std::to_string(step) +
                                    ": " + sqlite3_errmsg(db));
        }
    }
    if (error.empty() && version < target &&
        !Exec(db, ("PRAGMA user_version = " + std::to_string(target)).c_str())) {
        error = Named(path, std::string("cannot be written: ") + sqlite3_errmsg(db));
    }
    if (error.empty() && !Exec(db, "COMMIT")) {
        error = Named(path, std::string("cannot be written: ") + sqlite3_errmsg(db));
    }
    if (!error.empty()) {
        Exec(db, "ROLLBACK");
    }
    return error;
}

ShelfOpenResult Refuse(sqlite3* db, ShelfStatus status, std::string error) {
    sqlite3_close(db);
    ShelfOpenResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

// The figures of a run: the summary's, the hardware test's, and the read test's.
struct FigureRow {
    std::string name;
    int64_t position = 0;
    json value;  // a number, or null
};

std::vector<FigureRow> FiguresOf(const report::RunReport& report, const json& parsed) {
    std::vector<FigureRow> rows;
    const report::Summary& s = report.summary;
    for (const auto& [name, value] :
         {std::pair{"fatalErrors", s.fatalErrors}, std::pair{"unstableTracks", s.unstableTracks},
          std::pair{"errorPercent", s.errorPercent},
          std::pair{"unstablePercent", s.unstablePercent}, std::pair{"rateKbs", s.rateKbs},
          std::pair{"scanSeconds", s.scanSeconds}}) {
        if (value) {
            rows.push_back({std::string("summary.") + name, 0, json(*value)});
        }
    }
    if (report.hardware) {
        for (const report::Figure& figure : report.hardware->figures) {
            for (size_t i = 0; i < figure.values.size(); ++i) {
                rows.push_back(
                    {"hardware." + figure.name, static_cast<int64_t>(i), json(figure.values[i])});
            }
        }
    }
    if (const auto read = parsed.find("read"); read != parsed.end() && read->is_object()) {
        auto add = [&rows](const std::string& name, const json& value) {
            if (value.is_number()) {
                rows.push_back({name, 0, value});
            }
        };
        add("read.sectors", read->value("sectors", json()));
        add("read.timeUs", read->value("timeUs", json()));
        if (const auto coverage = read->find("coverage");
            coverage != read->end() && coverage->is_object()) {
            add("read.finished", coverage->value("finished", json()));
        }
        if (const auto areas = read->find("areas"); areas != read->end() && areas->is_object()) {
            for (const auto& [state, counts] : areas->items()) {
                if (counts.is_object()) {
                    add("read." + state + "Sectors", counts.value("sectors", json()));
                }
            }
        }
        if (const auto rates = read->find("rates"); rates != read->end() && rates->is_object()) {
            for (const auto& [name, value] : rates->items()) {
                add("read." + name, value);
            }
        }
    }
    return rows;
}

struct ZoneRow {
    std::string kind;
    int64_t first = 0;
    int64_t length = 0;
    std::vector<std::string> files;
};

// The tester's zones, or the read test's bad areas and slow zones.
std::vector<ZoneRow> ZonesOf(const report::RunReport& report, const json& parsed) {
    std::vector<ZoneRow> rows;
    for (const report::Zone& zone : report.zones) {
        rows.push_back({zone.kind, zone.first, zone.length, zone.files});
    }
    const auto read = parsed.find("read");
    if (read == parsed.end() || !read->is_object()) {
        return rows;
    }
    for (const auto& [key, kind] : {std::pair{"badAreas", "bad"}, std::pair{"slowZones", "slow"}}) {
        const auto list = read->find(key);
        if (list == read->end() || !list->is_array()) {
            continue;
        }
        for (const json& zone : *list) {
            if (!zone.is_object() || !zone.value("first", json()).is_number_unsigned() ||
                !zone.value("sectors", json()).is_number_unsigned()) {
                continue;
            }
            ZoneRow row{kind, zone["first"].get<int64_t>(), zone["sectors"].get<int64_t>(), {}};
            if (const auto files = zone.find("files"); files != zone.end() && files->is_array()) {
                for (const json& file : *files) {
                    if (file.is_string()) {
                        row.files.push_back(file.get<std::string>());
                    }
                }
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// The test hook: stops inside the transaction until a signal ends the process.
void PauseForTest() {
    const char* file = std::getenv(kShelfPauseEnv);
    if (file == nullptr || *file == '\0') {
        return;
    }
    if (std::FILE* mark = std::fopen(file, "w"); mark != nullptr) {
        std::fclose(mark);
    }
    for (;;) {
        ::pause();
    }
}

}  // namespace

ShelfIdentity IdentityOf(const report::Disc& disc) {
    ShelfIdentity identity;
    identity.title = disc.title.value_or("");
    identity.maker = disc.maker.value_or("");
    identity.comments = disc.comments.value_or("");
    identity.date = disc.date.value_or("");
    identity.sectors = disc.sectors;
    identity.sectorBytes = disc.sectorBytes;
    identity.checksum = disc.checksum;
    return identity;
}

Shelf::~Shelf() {
    sqlite3_close(db_);
}

ShelfOpenResult Shelf::Open(const std::string& path) {
    return OpenAtVersion(path, kShelfSchemaVersion);
}

ShelfOpenResult Shelf::OpenAtVersion(const std::string& path, int version) {
    // Nothing is written before the file is known to be a sound database of a version this
    // program knows: its header, then SQLite's own check, then its schema version.
    if (const std::string why = CheckHeader(path); !why.empty()) {
        return Refuse(nullptr, ShelfStatus::Refused, Named(path, why));
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        return Refuse(db, ShelfStatus::CannotWrite, Named(path, "cannot be opened: " + why));
    }
    sqlite3_busy_timeout(db, kShelfBusyTimeoutMs);
    int found = 0;
    ShelfStatus status = ShelfStatus::Ok;
    if (std::string error = shelf_sql::CheckDatabase(db, path, found, status); !error.empty()) {
        return Refuse(db, status, std::move(error));
    }
    // The write-ahead log lets two processes record at once: the journal mode is kept in the
    // file, so setting it is a write, done only now.
    if (const std::optional<std::string> mode = QueryRetrying(db, "PRAGMA journal_mode = WAL");
        mode != "wal") {
        return Refuse(db, ShelfStatus::CannotWrite,
                      Named(path, std::string("cannot be written: ") + sqlite3_errmsg(db)));
    }
    if (std::string error = Migrate(db, path, std::min(version, kShelfSchemaVersion));
        !error.empty()) {
        return Refuse(db, ShelfStatus::CannotWrite, std::move(error));
    }
    ShelfOpenResult result;
    result.shelf = std::unique_ptr<Shelf>(new Shelf(db, path));
    return result;
}

ShelfRecordResult Shelf::Record(const RunRecord& run) {
    ShelfRecordResult result;
    const report::ReadReport read = report::FromJson(run.reportJson);
    const json parsed = json::parse(run.reportJson, nullptr, false);
    if (!read.error.empty() || parsed.is_discarded()) {
        result.status = ShelfStatus::CannotWrite;
        result.error =
            Named(path_, "was not written: the run's report does not read back: " + read.error);
        return result;
    }
    const report::RunReport& report = read.report;
    ShelfIdentity identity = IdentityOf(report.disc);
    std::optional<std::string> title = report.disc.title;
    // The read test's report has no disc panel: its disc is named by the volume title it read
    // in sector 16, and its size is the sectors it read (the end of the disc).
    if (report.read) {
        if (!title && report.read->volumeTitle && !report.read->volumeTitle->empty()) {
            title = report.read->volumeTitle;
        }
        if (!identity.sectors && report.read->sectors > 0) {
            identity.sectors = static_cast<int64_t>(report.read->sectors);
        }
    }
    if (!identity.sectors && report.medium) {
        identity.sectors = static_cast<int64_t>(report.medium->capacitySectors);
    }
    result.discId = run.discId;

    bool ok = ExecRetrying(db_, "BEGIN IMMEDIATE");
    // A batch run records one disc, its drive and its run; each statement once.
    if (ok) {
        Statement disc(db_,
                       "INSERT INTO discs (id, title, maker, comments, date, sectors, "
                       "sector_bytes, checksum, first_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                       "?8, ?9) ON CONFLICT (id) DO NOTHING");
        disc.Bind(1, std::string_view(result.discId));
        disc.Bind(2, title);
        disc.Bind(3, report.disc.maker);
        disc.Bind(4, report.disc.comments);
        disc.Bind(5, report.disc.date);
        disc.Bind(6, identity.sectors);
        disc.Bind(7, identity.sectorBytes);
        disc.Bind(8, identity.checksum);
        disc.Bind(9, std::string_view(run.when));
        ok = disc.Step() == SQLITE_DONE;
    }
    std::optional<int64_t> driveId;
    const ShelfDrive& d = run.drive;
    if (ok && !(d.vendor.empty() && d.model.empty() && d.revision.empty() && d.serial.empty())) {
        Statement drive(db_,
                        "INSERT INTO drives (vendor, model, revision, serial) VALUES (?1, ?2, ?3, "
                        "?4) ON CONFLICT DO UPDATE SET vendor = excluded.vendor RETURNING id");
        drive.Bind(1, std::string_view(d.vendor));
        drive.Bind(2, std::string_view(d.model));
        drive.Bind(3, std::string_view(d.revision));
        drive.Bind(4, std::string_view(d.serial));
        ok = drive.Step() == SQLITE_ROW;
        if (ok) {
            driveId = drive.ColumnInt(0);
        }
    }
    if (ok) {
        Statement insert(db_,
                         "INSERT INTO runs (ended, tool_version, mode, source_kind, source_path, "
                         "source_profile, source_name, drive_id, disc_id, medium_kind, "
                         "medium_sectors, verdict, verdict_detail, ended_early, exit_status, "
                         "report_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                         "?13, ?14, ?15, ?16)");
        insert.Bind(1, std::string_view(run.when));
        insert.Bind(2, std::string_view(report.tool.version));
        insert.Bind(3, std::string_view(report.mode));
        insert.Bind(4, std::string_view(report.source.kind));
        insert.Bind(5, std::string_view(report.source.path));
        insert.Bind(6, std::string_view(report.source.profile));
        insert.Bind(7, std::string_view(report.source.name));
        insert.Bind(8, driveId);
        insert.Bind(9, std::string_view(result.discId));
        if (report.medium) {
            insert.Bind(10, std::string_view(report.medium->kind));
            insert.Bind(11, static_cast<int64_t>(report.medium->capacitySectors));
        } else {
            insert.BindNull(10);
            insert.BindNull(11);
        }
        if (report.verdict) {
            insert.Bind(12, std::string_view(report.verdict->first));
            insert.Bind(13, std::string_view(report.verdict->second));
        } else {
            insert.BindNull(12);
            insert.BindNull(13);
        }
        insert.Bind(14, report.endedEarly);
        insert.Bind(15, static_cast<int64_t>(report.exitCode));
        insert.Bind(16, std::string_view(run.reportJson));
        ok = insert.Step() == SQLITE_DONE;
        result.runId = sqlite3_last_insert_rowid(db_);
    }
    if (ok) {
        Statement figure(db_,
                         "INSERT INTO figures (run_id, name, position, value) VALUES (?1, ?2, "
                         "?3, ?4)");
        for (const FigureRow& row : FiguresOf(report, parsed)) {
            figure.Reset();
            figure.Bind(1, result.runId);
            figure.Bind(2, std::string_view(row.name));
            figure.Bind(3, row.position);
            if (row.value.is_number_integer()) {
                figure.Bind(4, row.value.get<int64_t>());
            } else if (row.value.is_number()) {
                figure.Bind(4, row.value.get<double>());
            } else {
                figure.BindNull(4);
            }
            if (figure.Step() != SQLITE_DONE) {
                ok = false;
                break;
            }
        }
    }
    if (ok) {
        Statement zone(db_,
                       "INSERT INTO zones (run_id, position, kind, first, length) VALUES (?1, "
                       "?2, ?3, ?4, ?5)");
        Statement file(db_,
                       "INSERT INTO zone_files (run_id, zone, position, path) VALUES (?1, ?2, "
                       "?3, ?4)");
        const std::vector<ZoneRow> zones = ZonesOf(report, parsed);
        for (size_t z = 0; ok && z < zones.size(); ++z) {
            zone.Reset();
            zone.Bind(1, result.runId);
            zone.Bind(2, static_cast<int64_t>(z));
            zone.Bind(3, std::string_view(zones[z].kind));
            zone.Bind(4, zones[z].first);
            zone.Bind(5, zones[z].length);
            ok = zone.Step() == SQLITE_DONE;
            for (size_t f = 0; ok && f < zones[z].files.size(); ++f) {
                file.Reset();
                file.Bind(1, result.runId);
                file.Bind(2, static_cast<int64_t>(z));
                file.Bind(3, static_cast<int64_t>(f));
                file.Bind(4, std::string_view(zones[z].files[f]));
                ok = file.Step() == SQLITE_DONE;
            }
        }
    }
    if (ok) {
        PauseForTest();
        ok = Exec(db_, "COMMIT");
    }
    if (!ok) {
        result.status = ShelfStatus::CannotWrite;
        result.error = Named(path_, std::string("was not written: ") + sqlite3_errmsg(db_));
        result.runId = 0;
        Exec(db_, "ROLLBACK");
    }
    return result;
}

std::string RecordBatchRun(Shelf& shelf, const std::string& reportJson,
                           const report::Source& source, const std::string& serial,
                           const std::string& discId, int& status) {
    RunRecord run;
    run.discId = discId;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::array<char, 32> when{};
    std::strftime(when.data(), when.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    run.when = when.data();
    run.drive.vendor = source.vendor;
    run.drive.model = source.model;
    run.drive.revision = source.revision;
    run.drive.serial = serial;
    run.reportJson = reportJson;
    const ShelfRecordResult recorded = shelf.Record(run);
    if (recorded.status != ShelfStatus::Ok) {
        Diagnostic(stderr, recorded.error);
        status = kExitCannotWrite;
        return {};
    }
    return recorded.discId;
}

}  // namespace host
