#pragma once
// The shelf: every batch run kept in one SQLite database (docs/shelf.md), so that a disc's
// runs over the years can be read side by side. This module owns the schema, its version and
// its migrations, and every statement; the rest of the host hands it a finished run.
//
// A database is checked before anything is written to it: a file that is not a database, a
// damaged one or one of a newer schema is refused and left byte for byte as it was. Every run
// is recorded in one transaction, so a process killed while it records leaves the database as
// it was; two processes record into one database at once through its write-ahead log, the
// later one waiting for the other's transaction.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/run_report.h"

struct sqlite3;

namespace host {

// The schema's version, kept in the database's user_version.
constexpr int kShelfSchemaVersion = 2;
// How long a recording waits for another process's transaction, in milliseconds.
constexpr int kShelfBusyTimeoutMs = 30'000;
// The test hook: when this environment variable names a file, Record creates that file
// inside its transaction, before the commit, and waits there for a signal (tests/shelf).
constexpr char kShelfPauseEnv[] = "TREVIK_SHELF_TEST_PAUSE";

// The drive a run read: its answer to INQUIRY, and the unit serial number page where the
// drive reports one (empty otherwise).
struct ShelfDrive {
    std::string vendor;
    std::string model;
    std::string revision;
    std::string serial;
};

// One finished run, as the host hands it to the shelf. Everything else (the tool's version,
// the mode, the source, the medium, the disc, the figures, the zones and areas with their
// files, the verdict and the exit status) is read from the report.
struct RunRecord {
    // When the run ended: UTC, "YYYY-MM-DDTHH:MM:SSZ".
    std::string when;
    // The disc's identifier (DiscIdentifier, from its sector 16 and its size): its key on the
    // shelf and its name in every summary.
    std::string discId;
    ShelfDrive drive;
    // The whole JSON report (docs/report.md), as written or as it would have been written.
    std::string reportJson;
};

// What identifies a disc, whatever drive reads it and whenever: the fields of the volume
// descriptor the program chose, its checksum and the disc's size. Empty fields are absent.
struct ShelfIdentity {
    std::string title;
    std::string maker;
    std::string comments;
    std::string date;
    std::optional<int64_t> sectors;
    std::optional<int64_t> sectorBytes;
    std::optional<int64_t> checksum;
};

ShelfIdentity IdentityOf(const report::Disc& disc);

enum class ShelfStatus : uint8_t {
    Ok,
    // The file is not an SQLite database, is damaged, or has a newer schema: refused unwritten.
    Refused,
    // The file could not be opened, created or written.
    CannotWrite,
};

class Shelf;

struct ShelfOpenResult {
    std::unique_ptr<Shelf> shelf;  // null unless status is Ok
    ShelfStatus status = ShelfStatus::Ok;
    std::string error;  // the message, naming the file, unless Ok
};

struct ShelfRecordResult {
    ShelfStatus status = ShelfStatus::Ok;
    std::string error;
    std::string discId;
    int64_t runId = 0;
};

class Shelf {
  public:
    ~Shelf();
    Shelf(const Shelf&) = delete;
    Shelf& operator=(const Shelf&) = delete;

    // Opens or creates the database at path, checks it, and brings an older schema up to
    // kShelfSchemaVersion in one transaction.
    static ShelfOpenResult Open(const std::string& path);
    // Opens the database at path and leaves its schema at version (1 ... kShelfSchemaVersion):
    // for the migration's tests, which need a database of an older version.
    static ShelfOpenResult OpenAtVersion(const std::string& path, int version);

    // Records one run, its disc and its drive, in one transaction.
    ShelfRecordResult Record(const RunRecord& run);

  private:
    Shelf(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    sqlite3* db_;
    std::string path_;
};

// What the host does at the end of a batch run with --db: records the run (now, its JSON
// report, the drive of its source with serial, the disc's identifier discId) and returns
// discId. A run not recorded gives an empty id, its message on standard error, and status
// becomes kExitCannotWrite.
std::string RecordBatchRun(Shelf& shelf, const std::string& reportJson,
                           const report::Source& source, const std::string& serial,
                           const std::string& discId, int& status);

}  // namespace host
