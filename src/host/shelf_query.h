#pragma once
// The shelf read back (docs/shelf.md, "What the shelf tells"): its discs and their runs, for
// trevik-report --db. The database is opened read-only: it is never created, written or
// migrated, and it is refused, as the recording refuses it, when it is not a database, is
// damaged or has a newer schema. Both released schema versions are read: every column read here
// is in version 1 already.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/shelf.h"

namespace host {

// A disc as its first run recorded it.
struct ShelfDiscRow {
    std::string id;
    std::optional<std::string> title;
    std::optional<int64_t> sectors;
    std::string firstSeen;
};

// A run without its JSON report (ShelfReader::ReportOf reads that).
struct ShelfRunRow {
    int64_t id = 0;
    std::string discId;
    std::string ended;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
    std::string mode;
    std::string sourceKind;
    std::string sourcePath;
    std::string sourceProfile;
    std::string sourceName;
    // The drive's INQUIRY answer, empty for an image or a drive not recorded.
    std::string driveVendor;
    std::string driveModel;
    std::string driveRevision;
    std::optional<std::string> verdict;
    std::optional<std::string> verdictDetail;
    int64_t exitStatus = 0;
};

enum class ShelfReadStatus : uint8_t {
    Ok,
    // No file at the path.
    Missing,
    // Not a database, damaged, of a newer schema, or without a shelf in it.
    Refused,
    // The file is there but could not be read.
    CannotRead,
};

class ShelfReader;

struct ShelfReaderOpenResult {
    std::unique_ptr<ShelfReader> reader;  // null unless status is Ok
    ShelfReadStatus status = ShelfReadStatus::Ok;
    std::string error;  // the message, naming the file, unless Ok
};

class ShelfReader {
  public:
    ~ShelfReader();
    ShelfReader(const ShelfReader&) = delete;
    ShelfReader& operator=(const ShelfReader&) = delete;

    // Opens the database at path read-only and checks it as the recording does.
    static ShelfReaderOpenResult Open(const std::string& path);

    // The schema version of the database (1 ... kShelfSchemaVersion).
    int Version() const { return version_; }

    // Every disc, by identifier. False and error set when the database could not be read.
    bool Discs(std::vector<ShelfDiscRow>& discs, std::string& error);
    // Every run, or the runs of one disc, by disc, then in the order they ended (the order
    // they were recorded among runs of one second).
    bool Runs(std::vector<ShelfRunRow>& runs, std::string& error,
              const std::optional<std::string>& discId = std::nullopt);
    // The stored JSON report of a run, byte for byte; nothing when there is no such run or
    // the database could not be read (error says which).
    std::optional<std::string> ReportOf(int64_t runId, std::string& error);

  private:
    ShelfReader(sqlite3* db, std::string path, int version)
        : db_(db), path_(std::move(path)), version_(version) {}
    sqlite3* db_;
    std::string path_;
    int version_;
};

}  // namespace host
