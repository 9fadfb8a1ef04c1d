// The shelf: batch runs recorded into an SQLite database by the real binary, read back with
// SQLite's own API; databases refused unwritten; an older schema brought up to date; two
// processes at once, and one killed inside its transaction.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/disc_identifier.h"
#include "host/shelf.h"
#include "support/iso_tools.h"
#include "support/process.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::RunTrevik;
using testing_support::TempDir;
using testing_support::TrevikBinary;

// A database opened with SQLite's own API, for the test's questions.
class Db {
  public:
    explicit Db(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~Db() { sqlite3_close(db_); }
    bool Ok() const { return db_ != nullptr; }
    bool Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Every row of a query, its columns as text ("NULL" for null).
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return rows;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                row.push_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    std::string One(const std::string& sql) {
        const auto rows = Rows(sql);
        return rows.empty() || rows[0].empty() ? std::string("(none)") : rows[0][0];
    }

  private:
    sqlite3* db_ = nullptr;
};

// Twelve lowercase hex digits, as a disc's identifier is written.
bool IsDiscId(std::string_view text) {
    return text.size() == 12 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The identifier of the summary's "disc: ID" line, or nothing.
std::string DiscLine(const std::string& err) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("disc: ", 0) == 0 && IsDiscId(std::string_view(line).substr(6))) {
            return line.substr(6);
        }
    }
    return {};
}

// A child process started and not waited for.
pid_t Spawn(const std::filesystem::path& dir, const std::vector<std::string>& args,
            const std::vector<std::string>& env) {
    std::vector<std::string> storage{TrevikBinary()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStorage = env;
    for (char** e = environ; *e != nullptr; ++e) {
        envStorage.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : envStorage) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, storage[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WaitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 600; ++i) {
        if (std::filesystem::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(ShelfDiscId, IsPinnedToTheDocumentedHashOfTheDescriptor) {
    // A descriptor of known fields, and its identifier from an independent computation of the
    // documented layout (Python's zlib.crc32 and an FNV-1a of its own, docs/shelf.md): a disc
    // keeps its name from one version of the program to the next.
    std::array<uint8_t, 2048> d{};
    auto put = [&d](size_t offset, size_t length, const std::string& text) {
        std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(offset), length, uint8_t{' '});
        std::copy(text.begin(), text.end(), d.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    d[0] = 1;
    put(1, 5, "CD001");
    d[6] = 1;
    put(8, 32, "LINUX");
    put(40, 32, "TEST DISC");
    d[80] = 0xD0;  // 2000 sectors, both byte orders
    d[81] = 0x07;
    d[86] = 0x07;
    d[87] = 0xD0;
    put(190, 128, "SET");
    put(318, 128, "MAKER");
    put(446, 128, "");
    put(574, 128, "APP");
    put(813, 16, "1997051412000000");
    const host::DiscIdentity identity = host::IdentityOfSector(d, 2000);
    EXPECT_EQ(identity.descriptorChecksum, 0xB21DADA1u);
    EXPECT_EQ(host::DiscIdentifier(identity), "31f5c5a187f3");
}

// The bytes of an image file's sector 16.
std::array<uint8_t, 2048> DescriptorOf(const std::filesystem::path& image) {
    std::array<uint8_t, 2048> sector{};
    std::ifstream in(image, std::ios::binary);
    in.seekg(16 * 2048);
    in.read(reinterpret_cast<char*>(sector.data()), sector.size());
    return sector;
}

TEST(ShelfDiscId, EveryModeNamesADiscFromItsOwnDescriptor) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    std::filesystem::create_directory(dir.path() / "content");
    std::ofstream(dir.path() / "content" / "a.txt") << "one disc\n";
    // Two discs of one size, told apart only by their labels.
    for (const std::string label : {"FIRST", "OTHER"}) {
        ASSERT_TRUE(testing_support::Run("genisoimage -quiet -V " + label + " -o " +
                                         testing_support::Quote(dir.path() / (label + ".iso")) +
                                         " " + testing_support::Quote(dir.path() / "content")));
    }
    ASSERT_EQ(std::filesystem::file_size(dir.path() / "FIRST.iso"),
              std::filesystem::file_size(dir.path() / "OTHER.iso"));
    std::map<std::string, std::string> idOf;
    for (const std::string label : {"FIRST", "OTHER"}) {
        const std::filesystem::path image = dir.path() / (label + ".iso");
        const std::string truth = host::DiscIdentifier(
            host::IdentityOfSector(DescriptorOf(image), std::filesystem::file_size(image) / 2048));
        // The tester's modes and the read test give the disc the name of its own bytes.
        for (const std::string mode : {"fast", "read"}) {
            SCOPED_TRACE(label + " " + mode);
            const auto run = RunTrevik(
                dir.path(), {"--batch", mode, "--cd", image.string(), "--db", "shelf.sqlite"});
            EXPECT_EQ(DiscLine(run.err), truth) << run.err;
        }
        idOf[label] = truth;
    }
    EXPECT_NE(idOf["FIRST"], idOf["OTHER"]);
    // One disc row per disc, its runs of both modes under it, with the label the tester read.
    Db db(dir.path() / "shelf.sqlite");
    EXPECT_EQ(db.Rows("SELECT discs.id, rtrim(title), count(*) FROM discs JOIN runs ON disc_id = "
                      "discs.id GROUP BY discs.id ORDER BY title"),
              (std::vector<std::vector<std::string>>{{idOf["FIRST"], "FIRST", "2"},
                                                     {idOf["OTHER"], "OTHER", "2"}}));
}

TEST(ShelfRecord, BatchRunsOfEveryKindLandWithTheirReportZonesAndDisc) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    for (const std::string mode : {"fast", "read"}) {
        SCOPED_TRACE(mode);
        const auto plain = RunTrevik(dir.path(), {"--batch", mode, "--demo", "--report", "p.json"});
        const auto run = RunTrevik(
            dir.path(), {"--batch", mode, "--demo", "--db", "shelf.sqlite", "--report", "r.json"});
        ASSERT_TRUE(run.started);
        // The run and its outputs are those of a run without the shelf, the disc line before
        // the exit status included.
        EXPECT_EQ(run.exitCode, plain.exitCode);
        const std::string id = DiscLine(run.err);
        ASSERT_FALSE(id.empty()) << run.err;
        EXPECT_NE(run.err.find("disc: " + id + "\nexit status: "), std::string::npos);
        EXPECT_EQ(DiscLine(plain.err), id);

        Db db(dir / "shelf.sqlite");
        ASSERT_TRUE(db.Ok());
        const auto runs = db.Rows(
            "SELECT id, mode, disc_id, exit_status, report_json, source_kind FROM runs "
            "WHERE mode = '" +
            mode + "'");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0][2], id);
        EXPECT_EQ(runs[0][3], std::to_string(run.exitCode));
        EXPECT_EQ(runs[0][4], ReadFile(dir / "r.json"));
        EXPECT_EQ(runs[0][5], "simulated");
        // The zones and areas are the report's, with their files.
        const json report = json::parse(ReadFile(dir / "r.json"));
        std::vector<std::vector<std::string>> expected;
        if (mode == "read") {
            for (const auto& [key, kind] :
                 {std::pair{"badAreas", "bad"}, std::pair{"slowZones", "slow"}}) {
                for (const json& z : report["read"][key]) {
                    expected.push_back({kind, std::to_string(z["first"].get<uint64_t>()),
                                        std::to_string(z["sectors"].get<uint64_t>())});
                }
            }
        } else {
            for (const json& z : report["zones"]) {
                expected.push_back({z["kind"].get<std::string>(),
                                    std::to_string(z["first"].get<uint64_t>()),
                                    std::to_string(z["length"].get<uint64_t>())});
            }
        }
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(db.Rows("SELECT kind, first, length FROM zones WHERE run_id = " + runs[0][0] +
                          " ORDER BY position"),
                  expected);
        if (mode == "fast") {
            EXPECT_EQ(db.One("SELECT checksum FROM discs WHERE id = '" + id + "'"),
                      std::to_string(report["disc"]["checksum"].get<int64_t>()));
            EXPECT_EQ(db.One("SELECT value FROM figures WHERE name = 'summary.fatalErrors' AND "
                             "run_id = " +
                             runs[0][0]),
                      std::to_string(report["summary"]["fatalErrors"].get<int64_t>()));
        }
    }
    // The same disc again is the same disc, with a run more.
    const auto again =
        RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--quiet", "--db", "shelf.sqlite"});
    ASSERT_TRUE(again.started);
    Db db(dir / "shelf.sqlite");
    EXPECT_EQ(db.Rows("SELECT count(*), count(DISTINCT disc_id) FROM runs WHERE mode = 'fast'"),
              (std::vector<std::vector<std::string>>{{"2", "1"}}));
    EXPECT_EQ(db.One("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.One("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.One("PRAGMA user_version"), std::to_string(host::kShelfSchemaVersion));
}

TEST(ShelfRecord, TheEnvironmentNamesTheDatabaseAndTheSameDiscIsOneDisc) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const std::vector<std::string> env{"TREVIK_DB=" + (dir / "env.sqlite").string()};
    for (int i = 0; i < 2; ++i) {
        const auto run = RunProcess(TrevikBinary(), {"--batch", "fast", "--demo"}, dir.path(), env);
        EXPECT_FALSE(DiscLine(run.err).empty()) << run.err;
    }
    Db db(dir / "env.sqlite");
    EXPECT_EQ(db.One("SELECT count(*) FROM runs"), "2");
    EXPECT_EQ(db.One("SELECT count(*) FROM discs"), "1");
    // The database is an output like the others: never the report, never the program's files.
    for (const std::vector<std::string>& clash :
         {std::vector<std::string>{"--db", "r.json", "--report", "r.json"},
          std::vector<std::string>{"--db", "trevik30.vfx"}}) {
        std::vector<std::string> args{"--batch", "fast", "--demo"};
        args.insert(args.end(), clash.begin(), clash.end());
        const auto refused = RunTrevik(dir.path(), args);
        EXPECT_EQ(refused.exitCode, 64) << refused.err;
        EXPECT_NE(refused.err.find("'--db " + clash[1] + "'"), std::string::npos) << refused.err;
    }
    // A run that is not a batch run records nothing and is not refused for the variable.
    const auto usage = RunTrevik(dir.path(), {"--db", "x.sqlite", "--no-cd", "--headless"});
    EXPECT_EQ(usage.exitCode, 64);
    EXPECT_NE(usage.err.find("'--db' records batch runs"), std::string::npos) << usage.err;
}

TEST(ShelfRecord, EachDiscsLineReportAndRunShareOneNameAndTheDrivesSerial) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    // Two discs of one size: only their descriptors tell them apart.
    std::ofstream(dir / "tray.json") << R"({"preset": "52x", "serial": "SIM-0042",
      "tray": [{"disc": {"sectors": 3000, "title": "FIRST_DISC"}},
               {"disc": {"sectors": 3000, "title": "OTHER_DISC"}}]})";
    std::filesystem::create_directory(dir / "reports");
    for (const std::string mode : {"fast", "read"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove_all(dir / "reports");
        std::filesystem::create_directory(dir / "reports");
        std::filesystem::remove(dir / "s.sqlite");
        const auto run =
            RunTrevik(dir.path(), {"--batch", mode, "--sim", "tray.json", "--quiet", "--each-disc",
                                   "--report-dir", "reports", "--discs", "2", "--db", "s.sqlite"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The identifiers of the loop's lines ("disc N: ID ..."), in order.
        std::vector<std::vector<std::string>> lineIds;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            // "disc N: ID ..."
            const size_t colon = line.find(": ");
            if (line.rfind("disc ", 0) == 0 && colon != std::string::npos &&
                IsDiscId(std::string_view(line).substr(colon + 2, 12)) &&
                line.size() > colon + 14 && line[colon + 14] == ' ') {
                lineIds.push_back({line.substr(colon + 2, 12)});
            }
        }
        ASSERT_EQ(lineIds.size(), 2u) << run.out;
        EXPECT_NE(lineIds[0], lineIds[1]);
        Db db(dir / "s.sqlite");
        EXPECT_EQ(db.Rows("SELECT disc_id FROM runs ORDER BY id"), lineIds);
        for (const auto& id : lineIds) {
            EXPECT_EQ(db.One("SELECT count(*) FROM discs WHERE id = '" + id[0] + "'"), "1");
            size_t named = 0;
            for (const auto& file : std::filesystem::directory_iterator(dir / "reports")) {
                named += file.path().filename().string().starts_with(id[0] + "-") ? 1 : 0;
            }
            EXPECT_EQ(named, 1u) << id[0];
        }
        // The profile's serial number is the drive's, on every run.
        EXPECT_EQ(db.Rows("SELECT DISTINCT drives.serial FROM runs JOIN drives ON drive_id = "
                          "drives.id"),
                  (std::vector<std::vector<std::string>>{{"SIM-0042"}}));
    }
}

// Writes a database of schema version 1 holding one run, as the first release left it.
void WriteVersion1(const std::filesystem::path& path) {
    ASSERT_TRUE(host::Shelf::OpenAtVersion(path.string(), 1).shelf != nullptr);
    Db db(path);
    ASSERT_TRUE(db.Exec(
        "INSERT INTO discs (id, first_seen) VALUES ('AAAA-AAAA', '2020-01-01T00:00:00Z');"
        "INSERT INTO drives (vendor, model, revision) VALUES ('V', 'M', '1');"
        "INSERT INTO runs (ended, tool_version, mode, source_kind, source_path, source_profile,"
        " source_name, drive_id, disc_id, exit_status, report_json) VALUES"
        " ('2020-01-01T00:00:00Z', '2.0', 'fast', 'device', '/dev/sr0', '', 'sr0', 1,"
        " 'AAAA-AAAA', 0, '{}');"
        "INSERT INTO zones VALUES (1, 0, 'error', 100, 4);"));
}

TEST(ShelfSchema, AnOlderDatabaseIsBroughtUpToDateKeepingItsRuns) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto path = dir / "old.sqlite";
    WriteVersion1(path);
    {
        Db db(path);
        EXPECT_EQ(db.One("PRAGMA user_version"), "1");
    }
    const auto run = RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--db", "old.sqlite"});
    EXPECT_FALSE(DiscLine(run.err).empty()) << run.err;
    Db db(path);
    EXPECT_EQ(db.One("PRAGMA user_version"), std::to_string(host::kShelfSchemaVersion));
    EXPECT_EQ(db.One("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.Rows("SELECT id, vendor, model, revision, serial FROM drives"),
              (std::vector<std::vector<std::string>>{{"1", "V", "M", "1", ""}}));
    EXPECT_EQ(
        db.Rows("SELECT disc_id, tool_version FROM runs ORDER BY id"),
        (std::vector<std::vector<std::string>>{{"AAAA-AAAA", "2.0"}, {DiscLine(run.err), "3.0"}}));
    EXPECT_EQ(db.One("SELECT first FROM zones WHERE run_id = 1"), "100");
}

TEST(ShelfSchema, ADatabaseNotOursIsRefusedByteForByte) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    // A newer schema, a text file, a damaged database (its second page overwritten), a
    // header alone.
    {
        ASSERT_TRUE(host::Shelf::Open((dir / "newer.sqlite").string()).shelf != nullptr);
        Db db(dir / "newer.sqlite");
        ASSERT_TRUE(db.Exec("PRAGMA journal_mode = DELETE; PRAGMA user_version = 99"));
    }
    std::ofstream(dir / "text.sqlite") << "runs,of,a,spreadsheet\n1,2,3\n";
    {
        ASSERT_TRUE(host::Shelf::Open((dir / "damaged.sqlite").string()).shelf != nullptr);
        Db db(dir / "damaged.sqlite");
        ASSERT_TRUE(db.Exec("PRAGMA journal_mode = DELETE"));
    }
    {
        std::fstream f(dir / "damaged.sqlite", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096);  // the second page, its header first
        const std::string junk(2000, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    std::ofstream(dir / "header.sqlite")
        << std::string("SQLite format 3\0", 16) << std::string(200, '\xFF');
    for (const auto& [file, why] :
         {std::pair{"newer.sqlite", "has schema version 99"},
          std::pair{"text.sqlite", "is not an SQLite database"},
          std::pair{"damaged.sqlite", "is damaged"}, std::pair{"header.sqlite", ""}}) {
        SCOPED_TRACE(file);
        const std::string before = ReadFile(dir / file);
        const auto run = RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--db", file});
        EXPECT_EQ(run.exitCode, 65) << run.err;
        EXPECT_NE(run.err.find(std::string("the database '") + file + "' " + why),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(ReadFile(dir / file) == before) << "the file was written";
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(file) + "-wal")));
        // Refused before the test: no summary.
        EXPECT_EQ(run.err.find("exit status:"), std::string::npos);
    }
}

TEST(ShelfConcurrency, TwoProcessesBothLand) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    // Each ends with its verdict, as without the shelf (a run not recorded would end with 73).
    std::map<std::string, int> verdict;
    for (const std::string mode : {"fast", "read"}) {
        verdict[mode] = RunTrevik(dir.path(), {"--batch", mode, "--demo"}).exitCode;
    }
    std::vector<std::pair<pid_t, std::string>> runs;
    for (const std::string mode : {"fast", "read", "fast", "read"}) {
        runs.emplace_back(
            Spawn(dir.path(), {"--batch", mode, "--demo", "--db", "shelf.sqlite"}, {}), mode);
    }
    for (const auto& [pid, mode] : runs) {
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitFor(pid), verdict[mode]) << mode;
    }
    Db db(dir / "shelf.sqlite");
    EXPECT_EQ(db.One("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.Rows("SELECT mode, count(*) FROM runs GROUP BY mode ORDER BY mode"),
              (std::vector<std::vector<std::string>>{{"fast", "2"}, {"read", "2"}}));
}

TEST(ShelfConcurrency, ARunKilledInsideItsTransactionLeavesTheDatabaseAsItWas) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto first = RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--db", "s.sqlite"});
    ASSERT_FALSE(DiscLine(first.err).empty()) << first.err;
    // One run stops inside its transaction, every row written but not committed; another
    // waits for it meanwhile; the first is killed.
    const auto mark = dir / "paused";
    const pid_t paused = Spawn(dir.path(), {"--batch", "read", "--demo", "--db", "s.sqlite"},
                               {std::string(host::kShelfPauseEnv) + "=" + mark.string()});
    ASSERT_GT(paused, 0);
    ASSERT_TRUE(WaitForFile(mark));
    const pid_t waiting = Spawn(dir.path(), {"--batch", "fast", "--demo", "--db", "s.sqlite"}, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(paused, SIGKILL), 0);
    EXPECT_EQ(WaitFor(paused), 128 + SIGKILL);
    EXPECT_EQ(WaitFor(waiting), first.exitCode);
    Db db(dir / "s.sqlite");
    EXPECT_EQ(db.One("PRAGMA integrity_check"), "ok");
    // The killed read is absent, with none of its rows; the two others are whole.
    EXPECT_EQ(db.Rows("SELECT mode FROM runs ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"fast"}, {"fast"}}));
    EXPECT_EQ(db.One("SELECT count(*) FROM zones WHERE kind IN ('bad', 'slow')"), "0");
    EXPECT_EQ(db.One("SELECT count(*) FROM zones WHERE run_id NOT IN (SELECT id FROM runs)"), "0");
    EXPECT_EQ(db.One("SELECT count(*) FROM figures WHERE run_id NOT IN (SELECT id FROM runs)"),
              "0");
}

}  // namespace
