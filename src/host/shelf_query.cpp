#include "host/shelf_query.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/shelf_sql.h"

namespace host {

namespace {

using shelf_sql::Named;
using shelf_sql::Statement;

ShelfReaderOpenResult Refuse(sqlite3* db, ShelfReadStatus status, std::string error) {
    sqlite3_close(db);
    ShelfReaderOpenResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

std::string ReadError(sqlite3* db, const std::string& path) {
    return Named(path, std::string("cannot be read: ") + sqlite3_errmsg(db));
}

std::optional<std::string> OptionalText(Statement& row, int column) {
    return row.ColumnNull(column) ? std::nullopt
                                  : std::optional<std::string>(row.ColumnText(column));
}

}  // namespace

ShelfReader::~ShelfReader() {
    sqlite3_close(db_);
}

ShelfReaderOpenResult ShelfReader::Open(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return Refuse(nullptr, ShelfReadStatus::Missing, Named(path, "does not exist"));
        }
        return Refuse(nullptr, ShelfReadStatus::CannotRead,
                      Named(path, std::string("cannot be opened: ") + std::strerror(errno)));
    }
    if (const std::string why = shelf_sql::CheckHeader(path); !why.empty()) {
        return Refuse(nullptr, ShelfReadStatus::Refused, Named(path, why));
    }
    // An empty file is a database that a recording would start; to a reader it holds nothing.
    if (info.st_size == 0) {
        return Refuse(nullptr, ShelfReadStatus::Refused,
                      Named(path, "holds no shelf: it is empty"));
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::string why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        return Refuse(db, ShelfReadStatus::CannotRead, Named(path, "cannot be opened: " + why));
    }
    sqlite3_busy_timeout(db, kShelfBusyTimeoutMs);
    int version = 0;
    ShelfStatus checked = ShelfStatus::Ok;
    if (std::string error = shelf_sql::CheckDatabase(db, path, version, checked); !error.empty()) {
        return Refuse(db,
                      checked == ShelfStatus::Refused ? ShelfReadStatus::Refused
                                                      : ShelfReadStatus::CannotRead,
                      std::move(error));
    }
    if (version < 1) {
        return Refuse(db, ShelfReadStatus::Refused,
                      Named(path, "holds no shelf: its schema version is 0"));
    }
    ShelfReaderOpenResult result;
    result.reader = std::unique_ptr<ShelfReader>(new ShelfReader(db, path, version));
    return result;
}

bool ShelfReader::Discs(std::vector<ShelfDiscRow>& discs, std::string& error) {
    Statement query(db_, "SELECT id, title, sectors, first_seen FROM discs ORDER BY id");
    int step = SQLITE_ERROR;
    while ((step = query.Step()) == SQLITE_ROW) {
        ShelfDiscRow disc;
        disc.id = query.ColumnText(0);
        disc.title = OptionalText(query, 1);
        if (!query.ColumnNull(2)) {
            disc.sectors = query.ColumnInt(2);
        }
        disc.firstSeen = query.ColumnText(3);
        discs.push_back(std::move(disc));
    }
    if (step != SQLITE_DONE) {
        error = ReadError(db_, path_);
        return false;
    }
    return true;
}

bool ShelfReader::Runs(std::vector<ShelfRunRow>& runs, std::string& error,
                       const std::optional<std::string>& discId) {
    // ?1 null: every disc.
    Statement query(db_,
                    "SELECT runs.id, disc_id, ended, mode, source_kind, source_path, "
                    "source_profile, source_name, drives.vendor, drives.model, drives.revision, "
                    "verdict, verdict_detail, exit_status FROM runs LEFT JOIN drives ON "
                    "drives.id = runs.drive_id WHERE ?1 IS NULL OR disc_id = ?1 ORDER BY "
                    "disc_id, ended, runs.id");
    query.Bind(1, discId);
    int step = SQLITE_ERROR;
    while ((step = query.Step()) == SQLITE_ROW) {
        ShelfRunRow run;
        run.id = query.ColumnInt(0);
        run.discId = query.ColumnText(1);
        run.ended = query.ColumnText(2);
        run.mode = query.ColumnText(3);
        run.sourceKind = query.ColumnText(4);
        run.sourcePath = query.ColumnText(5);
        run.sourceProfile = query.ColumnText(6);
        run.sourceName = query.ColumnText(7);
        run.driveVendor = query.ColumnText(8);
        run.driveModel = query.ColumnText(9);
        run.driveRevision = query.ColumnText(10);
        run.verdict = OptionalText(query, 11);
        run.verdictDetail = OptionalText(query, 12);
        run.exitStatus = query.ColumnInt(13);
        runs.push_back(std::move(run));
    }
    if (step != SQLITE_DONE) {
        error = ReadError(db_, path_);
        return false;
    }
    return true;
}

std::optional<std::string> ShelfReader::ReportOf(int64_t runId, std::string& error) {
    Statement query(db_, "SELECT report_json FROM runs WHERE id = ?1");
    query.Bind(1, runId);
    const int step = query.Step();
    if (step == SQLITE_ROW) {
        // Byte for byte as stored: by its length, not up to a zero.
        return query.ColumnBytes(0);
    }
    if (step != SQLITE_DONE) {
        error = ReadError(db_, path_);
    } else {
        error = Named(path_, "has no run " + std::to_string(runId));
    }
    return std::nullopt;
}

}  // namespace host
