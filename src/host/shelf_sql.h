#pragma once
// The shelf's own SQL helpers, shared by its writer (shelf.cpp) and its reader
// (shelf_query.cpp): the one place that prepares and runs statements. Not for the rest of the
// host.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "host/shelf.h"

namespace host::shelf_sql {

// Every file SQLite writes begins with these 16 bytes; its header is 100 bytes long.
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr off_t kSqliteHeaderBytes = 100;

// A prepared statement, finalized when it goes.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    void Bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void Bind(int index, const std::optional<std::string>& text) {
        if (text) {
            Bind(index, std::string_view(*text));
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }
    void Bind(int index, const std::optional<int64_t>& value) {
        if (value) {
            Bind(index, *value);
        } else {
            sqlite3_bind_null(stmt_, index);
        }
    }
    void BindNull(int index) { sqlite3_bind_null(stmt_, index); }
    // Runs the statement to its end; SQLITE_DONE or SQLITE_ROW on success.
    int Step() { return stmt_ == nullptr ? SQLITE_ERROR : sqlite3_step(stmt_); }
    int64_t ColumnInt(int column) { return sqlite3_column_int64(stmt_, column); }
    bool ColumnNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string ColumnText(int column) {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
    }
    // The column's text whole, zero bytes and all.
    std::string ColumnBytes(int column) {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        const int bytes = sqlite3_column_bytes(stmt_, column);
        return text == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

inline bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The busy handler is not asked everywhere another process's lock can be met (the change of
// journal mode, the first read of a database another is creating): those statements are
// tried again, for as long as the busy timeout.
constexpr int kRetryWaitMs = 10;

inline bool Busy(sqlite3* db) {
    const int code = sqlite3_errcode(db);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

inline bool ExecRetrying(sqlite3* db, const char* sql) {
    for (int waited = 0;; waited += kRetryWaitMs) {
        if (Exec(db, sql)) {
            return true;
        }
        if (!Busy(db) || waited >= kShelfBusyTimeoutMs) {
            return false;
        }
        ::usleep(kRetryWaitMs * 1000);
    }
}

// The first row's first column of sql as text, tried again while busy; nothing when the
// statement failed (sqlite3_errcode says why).
inline std::optional<std::string> QueryRetrying(sqlite3* db, const char* sql) {
    for (int waited = 0;; waited += kRetryWaitMs) {
        {
            Statement query(db, sql);
            if (query.Step() == SQLITE_ROW) {
                return query.ColumnText(0);
            }
        }
        if (!Busy(db) || waited >= kShelfBusyTimeoutMs) {
            return std::nullopt;
        }
        ::usleep(kRetryWaitMs * 1000);
    }
}

inline std::string Named(const std::string& path, const std::string& why) {
    return "the database '" + path + "' " + why;
}

// The file at path, if there is one, begins as an SQLite database does. Returns an empty
// string, or why it is refused. A missing or empty file is a new database.
inline std::string CheckHeader(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        return "is not a regular file";
    }
    if (info.st_size == 0) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::array<char, kSqliteMagic.size()> magic{};
    if (info.st_size < kSqliteHeaderBytes || !in.read(magic.data(), magic.size()) ||
        std::string_view(magic.data(), magic.size()) != kSqliteMagic) {
        return "is not an SQLite database";
    }
    return {};
}

inline int UserVersion(sqlite3* db, bool& ok) {
    const std::optional<std::string> version = QueryRetrying(db, "PRAGMA user_version");
    ok = version.has_value();
    return ok ? std::atoi(version->c_str()) : 0;
}

// SQLite's own check of an open database, then its schema version: an empty string and the
// version in found, or the message and in status whether the file is refused (not a database,
// damaged, newer) or could not be read. The writer and the reader refuse alike.
inline std::string CheckDatabase(sqlite3* db, const std::string& path, int& found,
                                 ShelfStatus& status) {
    const std::optional<std::string> check = QueryRetrying(db, "PRAGMA quick_check");
    const int code = sqlite3_errcode(db);
    status = ShelfStatus::Refused;
    if (!check && code == SQLITE_NOTADB) {
        return Named(path, "is not an SQLite database");
    }
    if ((!check && code == SQLITE_CORRUPT) || (check && *check != "ok")) {
        const std::string what = check ? *check : std::string(sqlite3_errmsg(db));
        return Named(path, "is damaged (its check found: " + what + ")");
    }
    status = ShelfStatus::CannotWrite;
    if (!check) {
        return Named(path, std::string("cannot be read: ") + sqlite3_errmsg(db));
    }
    bool ok = false;
    found = UserVersion(db, ok);
    if (!ok) {
        return Named(path, std::string("cannot be read: ") + sqlite3_errmsg(db));
    }
    if (found > kShelfSchemaVersion) {
        status = ShelfStatus::Refused;
        return Named(path, "has schema version " + std::to_string(found) +
                               ", newer than this program's " +
                               std::to_string(kShelfSchemaVersion) + ": use a newer trevik");
    }
    status = ShelfStatus::Ok;
    return {};
}

}  // namespace host::shelf_sql
