// What the shelf tells, through the real binaries: ten simulated discs read one after another
// into a database, then again after two of them gained bad areas; trevik-report --db lists
// the discs, one disc's history and plot, the two that decayed, and writes every stored report
// back out, without ever writing the database. Databases it cannot read are refused as the
// recording refuses them.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/shelf.h"
#include "plot/png_pixels.h"
#include "support/process.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::RunTrevik;
using testing_support::TempDir;

std::string ReportTool() {
    return TREVIK_BINARY_DIR "/trevik-report";
}

// The database through SQLite's own API, for the truth of what it holds.
class Db {
  public:
    explicit Db(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~Db() { sqlite3_close(db_); }
    bool Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Every row of a query, its columns as bytes.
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
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row.emplace_back(
                    text == nullptr
                        ? ""
                        : std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        return rows;
    }

  private:
    sqlite3* db_ = nullptr;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Ten discs, each its own title and size so each has its own identifier; a few with bad areas
// or a slow zone from the start. decayed adds the new bad areas of discs 2 and 7: their bytes,
// and so their identifiers, stay as they were.
std::string TenDiscs(bool decayed) {
    std::string tray = R"({"preset": "52x", "trayLoadMs": 10, "tray": [)";
    for (int i = 0; i < 10; ++i) {
        std::string zones;
        if (i == 5 || i == 7) {
            zones = R"({"first": 100, "count": 8})";
        }
        if (decayed && i == 2) {
            zones = R"({"first": 900, "count": 16})";
        }
        if (decayed && i == 7) {
            zones += R"(, {"first": 1500, "count": 24})";
        }
        tray +=
            std::string(i == 0 ? "" : ",") + R"({"disc": {"sectors": )" +
            std::to_string(2000 + 100 * i) + R"(, "title": "SHELF_DISC_)" + std::to_string(i) +
            R"("}, "errorZones": [)" + zones + "]" +
            (i == 4 ? R"(, "slowZones": [{"first": 600, "count": 64, "minMs": 300, "maxMs": 300}])"
                    : "") +
            "}";
    }
    return tray + "]}";
}

// The identifiers the loop printed ("disc N: ID ..."), in the order of the tray.
std::vector<std::string> LoopIds(const std::string& out) {
    std::vector<std::string> ids;
    for (const std::string& line : Lines(out)) {
        if (line.starts_with("disc ") && line.find(": ") != std::string::npos &&
            !line.starts_with("discs ")) {
            const size_t at = line.find(": ") + 2;
            ids.push_back(line.substr(at, 12));
        }
    }
    return ids;
}

struct Told {
    int status = -1;
    std::vector<std::string> lines;
    std::string err;
};

Told Tell(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    const auto run = RunProcess(ReportTool(), args, dir);
    return {run.exitCode, Lines(run.out), run.err};
}

// Red as the plots draw an unreadable area.
constexpr plot_test::Rgb8 kRed = {214, 38, 41};

// The bars of red on each pixel line of a picture, top to bottom, repeats made one: the
// rows of a history picture from the top, then its legend.
std::vector<int> RedBarsDownThePicture(const plot_test::Pixels& p) {
    std::vector<int> bars;
    for (int y = 0; y < p.height; ++y) {
        int count = 0;
        bool in = false;
        for (int x = 0; x < p.width; ++x) {
            const bool red = p.Near(x, y, kRed, 12);
            count += red && !in ? 1 : 0;
            in = red;
        }
        if (count > 0 && (bars.empty() || bars.back() != count)) {
            bars.push_back(count);
        }
    }
    return bars;
}

TEST(ShelfTells, TenDiscsTestedTwiceNameTheTwoThatDecayed) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    std::filesystem::create_directory(dir.path() / "d1");
    std::filesystem::create_directory(dir.path() / "d2");
    const std::vector<std::string> loop = {"--batch", "read", "--quiet", "--each-disc",
                                           "--discs", "10",   "--db",    "shelf.sqlite"};
    std::ofstream(dir.path() / "p1.json") << TenDiscs(false);
    std::ofstream(dir.path() / "p2.json") << TenDiscs(true);
    auto args = loop;
    args.insert(args.begin(), {"--sim", "p1.json"});
    args.insert(args.end(), {"--report-dir", "d1"});
    const auto first = RunTrevik(dir.path(), args);
    ASSERT_EQ(first.exitCode, 81) << first.err;
    // The second round ends in a later second than the first, so that a time between them
    // can be named.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    args = loop;
    args.insert(args.begin(), {"--sim", "p2.json"});
    args.insert(args.end(), {"--report-dir", "d2"});
    const auto second = RunTrevik(dir.path(), args);
    ASSERT_EQ(second.exitCode, 81) << second.err;
    const std::vector<std::string> ids = LoopIds(first.out);
    ASSERT_EQ(ids.size(), 10u) << first.out;
    ASSERT_EQ(LoopIds(second.out), ids) << "the new bad areas changed a disc's identifier";
    ASSERT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 10u);

    const std::filesystem::path dbPath = dir / "shelf.sqlite";
    const std::string before = ReadFile(dbPath);
    const std::vector<std::string> db = {"--db", "shelf.sqlite"};
    const auto tell = [&](std::vector<std::string> more) {
        more.insert(more.begin(), db.begin(), db.end());
        return Tell(dir.path(), more);
    };

    // Exactly discs 2 and 7, with what grew, and the "worse" status.
    {
        const Told told = tell({"--decaying"});
        EXPECT_EQ(told.status, 1) << told.err;
        ASSERT_EQ(told.lines.size(), 3u) << told.err;
        EXPECT_TRUE(told.lines[0].starts_with(std::min(ids[2], ids[7]) + " "));
        EXPECT_TRUE(told.lines[1].starts_with(std::max(ids[2], ids[7]) + " "));
        const std::string& seven = told.lines[ids[7] < ids[2] ? 0 : 1];
        EXPECT_NE(seven.find(": worse: bad area new at sector 1500, 24 sectors"), std::string::npos)
            << seven;
        EXPECT_EQ(told.lines[2], "judged: 10, worse: 2, slower: 0, not comparable: 0");
    }
    // --since: a time after both rounds judges nothing; the start of the second round judges
    // each disc's second run against its first.
    {
        const Told told = tell({"--decaying", "--since", "2999-01-01"});
        EXPECT_EQ(told.status, 0) << told.err;
        EXPECT_EQ(told.lines,
                  std::vector<std::string>{"judged: 0, worse: 0, slower: 0, not comparable: 0"});
        const std::string secondStart =
            Db(dbPath).Rows("SELECT min(ended) FROM runs WHERE id > 10")[0][0];
        const Told between = tell({"--decaying", "--since", secondStart});
        EXPECT_EQ(between.status, 1) << between.err;
        ASSERT_EQ(between.lines.size(), 3u) << between.err;
        EXPECT_EQ(between.lines[2], "judged: 10, worse: 2, slower: 0, not comparable: 0");
    }
    // Ten discs, the two "worse" and the others "no worse" (disc 4's slow zone as it was).
    {
        const Told told = tell({"--discs"});
        EXPECT_EQ(told.status, 0) << told.err;
        ASSERT_EQ(told.lines.size(), 11u) << told.err;
        EXPECT_EQ(told.lines[10], "discs: 10");
        for (size_t i = 0; i < ids.size(); ++i) {
            const auto line =
                std::find_if(told.lines.begin(), told.lines.end(),
                             [&](const std::string& l) { return l.starts_with(ids[i]); });
            ASSERT_NE(line, told.lines.end()) << ids[i];
            EXPECT_NE(line->find(": 2 runs, last "), std::string::npos) << *line;
            EXPECT_TRUE(line->ends_with(i == 2 || i == 7 ? ", worse" : ", no worse")) << *line;
        }
    }
    // Disc 7's history by a start of its identifier: two runs, its old bad area as it was and
    // the new one where the profile put it; its plot has one red bar in the first row, two in
    // the second.
    {
        const Told told = tell({"--history", ids[7].substr(0, 8), "--plot", "seven.png"});
        EXPECT_EQ(told.status, 0) << told.err;
        ASSERT_EQ(told.lines.size(), 5u) << told.err;
        // The read test's disc is named by the volume title it read in the disc's sector 16.
        EXPECT_EQ(told.lines[0], "disc " + ids[7] + " \"SHELF_DISC_7\": 2 runs");
        EXPECT_TRUE(told.lines[1].starts_with("run 1: ")) << told.lines[1];
        EXPECT_NE(told.lines[1].find("bad areas: 1 (8 sectors)"), std::string::npos);
        EXPECT_TRUE(told.lines[2].starts_with("run 2: ")) << told.lines[2];
        EXPECT_NE(told.lines[2].find("bad areas: 2 (32 sectors)"), std::string::npos);
        EXPECT_EQ(told.lines[3], "  against run 1: worse");
        EXPECT_EQ(told.lines[4], "    bad area new at sector 1500, 24 sectors");
        const plot_test::Pixels png = plot_test::ReadPng(ReadFile(dir / "seven.png"));
        ASSERT_GT(png.width, 0);
        EXPECT_EQ(RedBarsDownThePicture(png), (std::vector<int>{1, 2, 1}));
    }
    // Every run's report back out, byte for byte, named by its disc and its end; a name taken
    // by a symbolic link is not written through it.
    {
        const auto runs =
            Db(dbPath).Rows("SELECT disc_id, ended, report_json FROM runs ORDER BY id");
        ASSERT_EQ(runs.size(), 20u);
        const auto nameOf = [](const std::vector<std::string>& run) {
            std::string stamp;
            for (const char c : run[1]) {
                if (c != '-' && c != ':') {
                    stamp += c;
                }
            }
            return run[0] + "-" + stamp;
        };
        std::filesystem::create_directory(dir / "out");
        std::filesystem::create_symlink("../planted.json",
                                        dir / "out" / (nameOf(runs[0]) + ".json"));
        const Told told = tell({"--export", "out"});
        EXPECT_EQ(told.status, 0) << told.err;
        EXPECT_EQ(told.lines, std::vector<std::string>{"reports written: 20"});
        EXPECT_FALSE(std::filesystem::exists(dir / "planted.json"));
        std::map<std::string, int> taken;
        for (size_t i = 0; i < runs.size(); ++i) {
            const std::string base = nameOf(runs[i]);
            // One second may end two runs of one disc; the first name of run 0 is the link's.
            const int n = ++taken[base] + (i == 0 ? 1 : 0);
            const std::string name = base + (n == 1 ? "" : "-" + std::to_string(n)) + ".json";
            ASSERT_TRUE(std::filesystem::is_regular_file(dir / "out" / name)) << name;
            EXPECT_TRUE(ReadFile(dir / "out" / name) == runs[i][2]) << name;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 21);
        // Again into the same folder: nothing overwritten, twenty more.
        const Told again = tell({"--export", "out"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 41);
        // A folder that is a file: nothing written, 73.
        const Told notFolder = tell({"--export", "shelf.sqlite"});
        EXPECT_EQ(notFolder.status, 73);
        EXPECT_NE(notFolder.err.find("cannot open the folder 'shelf.sqlite'"), std::string::npos)
            << notFolder.err;
    }
    // Unknown discs: a start of no identifier on the shelf.
    {
        std::string absent = "000000000000";
        while (std::any_of(ids.begin(), ids.end(),
                           [&](const std::string& id) { return id == absent; })) {
            absent[0] = static_cast<char>(absent[0] + 1);
        }
        const Told told = tell({"--history", absent});
        EXPECT_EQ(told.status, 66);
        EXPECT_NE(told.err.find("no disc '" + absent + "' on the shelf"), std::string::npos)
            << told.err;
    }
    EXPECT_TRUE(ReadFile(dbPath) == before) << "the database was written";

    // A shelf of schema version 1 with the same two runs of disc 7 tells the same history.
    {
        const auto path = dir / "v1.sqlite";
        ASSERT_EQ(host::Shelf::OpenAtVersion(path.string(), 1).status, host::ShelfStatus::Ok);
        const auto runs = Db(dbPath).Rows(
            "SELECT ended, mode, source_kind, source_path, source_profile, source_name, "
            "exit_status, report_json FROM runs WHERE disc_id = '" +
            ids[7] + "' ORDER BY id");
        ASSERT_EQ(runs.size(), 2u);
        Db v1(path);
        ASSERT_TRUE(v1.Exec("INSERT INTO discs (id, title, first_seen) VALUES ('" + ids[7] +
                            "', 'SHELF_DISC_7', '" + runs[0][0] + "')"));
        for (const auto& r : runs) {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(raw,
                                         "INSERT INTO runs (ended, tool_version, mode, "
                                         "source_kind, source_path, source_profile, source_name, "
                                         "disc_id, exit_status, report_json) VALUES (?1, '1', "
                                         "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                         -1, &stmt, nullptr),
                      SQLITE_OK);
            for (int c = 0; c < 6; ++c) {
                sqlite3_bind_text(stmt, c + 1, r[static_cast<size_t>(c)].c_str(), -1,
                                  SQLITE_TRANSIENT);
            }
            sqlite3_bind_text(stmt, 7, ids[7].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 8, std::stoi(r[6]));
            sqlite3_bind_text(stmt, 9, r[7].c_str(), static_cast<int>(r[7].size()),
                              SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
            sqlite3_close(raw);
        }
        const Told now = tell({"--history", ids[7]});
        const Told old = Tell(dir.path(), {"--db", "v1.sqlite", "--history", ids[7]});
        EXPECT_EQ(old.status, 0) << old.err;
        EXPECT_EQ(old.lines, now.lines);
        ASSERT_EQ(Db(path).Rows("PRAGMA user_version")[0][0], "1") << "the old shelf was migrated";
    }
}

// A disc whose slow zone grew and nothing else is slower, not worse: listed, and the status
// of its own (3) that a scheduled job can tell from the worse one (1).
TEST(ShelfTells, ADiscWhoseSlowZoneGrewIsListedSlowerWithAStatusOfItsOwn) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto tray = [](int slowSectors) {
        return std::string(R"({"preset": "52x", "trayLoadMs": 10, "tray": [)") +
               R"({"disc": {"sectors": 3000, "title": "SLOWING"}, "slowZones": [{"first": 600, )" +
               R"("count": )" + std::to_string(slowSectors) +
               R"(, "minMs": 300, "maxMs": 300}]},)" +
               R"({"disc": {"sectors": 3200, "title": "STEADY"}}]})";
    };
    std::vector<std::string> ids;
    for (const int slowSectors : {64, 320}) {
        const std::string name = "p" + std::to_string(slowSectors);
        std::ofstream(dir.path() / (name + ".json")) << tray(slowSectors);
        std::filesystem::create_directory(dir.path() / name);
        const auto run = RunTrevik(
            dir.path(), {"--sim", name + ".json", "--batch", "read", "--quiet", "--each-disc",
                         "--discs", "2", "--db", "shelf.sqlite", "--report-dir", name});
        // A slow zone and no bad sector: the read test's 80.
        ASSERT_EQ(run.exitCode, 80) << run.err;
        ids = LoopIds(run.out);
    }
    ASSERT_EQ(ids.size(), 2u);
    const Told told = Tell(dir.path(), {"--db", "shelf.sqlite", "--decaying"});
    EXPECT_EQ(told.status, 3) << told.err;
    ASSERT_EQ(told.lines.size(), 2u) << told.err;
    EXPECT_TRUE(told.lines[0].starts_with(ids[0] + " \"SLOWING\" read: ")) << told.lines[0];
    EXPECT_NE(told.lines[0].find(": slower: slow zone grown at sector "), std::string::npos)
        << told.lines[0];
    EXPECT_EQ(told.lines[1], "judged: 2, worse: 0, slower: 1, not comparable: 0");
    const Told discs = Tell(dir.path(), {"--db", "shelf.sqlite", "--discs"});
    EXPECT_EQ(discs.status, 0) << discs.err;
    ASSERT_EQ(discs.lines.size(), 3u) << discs.err;
    for (const std::string& line : discs.lines) {
        if (line.starts_with(ids[0])) {
            EXPECT_TRUE(line.ends_with(", slower")) << line;
        } else if (line.starts_with(ids[1])) {
            EXPECT_TRUE(line.ends_with(", no worse")) << line;
        }
    }
}

TEST(ShelfTells, ADatabaseItCannotReadIsRefusedAsTheRecordingRefusesItAndLeftAsItWas) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    {
        ASSERT_TRUE(host::Shelf::Open((dir / "newer.sqlite").string()).shelf != nullptr);
        Db db(dir / "newer.sqlite");
        ASSERT_TRUE(db.Exec("PRAGMA journal_mode = DELETE; PRAGMA user_version = 99"));
    }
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
    std::ofstream(dir / "text.sqlite") << "runs,of,a,spreadsheet\n1,2,3\n";
    for (const char* file : {"newer.sqlite", "damaged.sqlite", "text.sqlite"}) {
        SCOPED_TRACE(file);
        const std::string before = ReadFile(dir / file);
        const Told told = Tell(dir.path(), {"--db", file, "--discs"});
        EXPECT_EQ(told.status, 65);
        EXPECT_TRUE(told.lines.empty());
        EXPECT_TRUE(ReadFile(dir / file) == before) << "the file was written";
        // The recording's own message for the file, word for word.
        const auto recorded = RunTrevik(dir.path(), {"--batch", "fast", "--demo", "--db", file});
        EXPECT_EQ(recorded.exitCode, 65);
        const std::string message = recorded.err.substr(recorded.err.find("the database '"));
        EXPECT_EQ(told.err, "trevik-report: " + message);
    }
    // A file that is not there is never made; an empty one holds no shelf.
    const Told missing = Tell(dir.path(), {"--db", "none.sqlite", "--decaying"});
    EXPECT_EQ(missing.status, 66);
    EXPECT_EQ(missing.err, "trevik-report: the database 'none.sqlite' does not exist\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "none.sqlite"));
    std::ofstream(dir / "empty.sqlite").flush();
    const Told empty = Tell(dir.path(), {"--db", "empty.sqlite", "--export", "out"});
    EXPECT_EQ(empty.status, 65);
    EXPECT_EQ(std::filesystem::file_size(dir / "empty.sqlite"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST(ShelfTells, ABadCommandLineIsRefusedBeforeTheDatabaseIsLookedAt) {
    TempDir dir;
    // The database is missing (66): a command line that gets that far was taken.
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--db", "s.sqlite"}, 64},
        {{"--db", "s.sqlite", "--discs", "--decaying"}, 64},
        {{"--db", "s.sqlite", "--discs", "--plot", "p.png"}, 64},
        {{"--db", "s.sqlite", "--discs", "--since", "2026-01-01"}, 64},
        {{"--db", "s.sqlite", "--history", "3f0c2a91d4e7a"}, 64},
        {{"--db", "s.sqlite", "--history", "not-hex"}, 64},
        {{"--db", "s.sqlite", "--history", "3f0c", "--plot", "p.gif"}, 64},
        {{"--db", "s.sqlite", "--history", "3f0c", "--plot", "s.sqlite"}, 64},
        {{"--db", "s.sqlite", "--decaying", "--since", "yesterday"}, 64},
        {{"--db", "s.sqlite", "--decaying", "--since", "2026-13-01"}, 64},
        {{"--db", "s.sqlite", "--decaying", "--since", "2025-02-29"}, 64},
        {{"--db", "s.sqlite", "--decaying", "--since", "2026-01-01T24:00:00Z"}, 64},
        {{"--db", "s.sqlite", "--decaying", "--since", "2026-01-01T10:00:00+02:00"}, 64},
        {{"--db", "s.sqlite", "--export"}, 64},
        {{"--db", "s.sqlite", "--decaying", "--since", "2024-02-29"}, 66},
        {{"--db", "s.sqlite", "--decaying", "--since", "2026-01-01T23:59:59Z"}, 66},
        {{"--db", "s.sqlite", "--history", "3F0C"}, 66},
        {{"--db", "s.sqlite", "--export", "out"}, 66},
    };
    for (const Case& c : cases) {
        const Told told = Tell(dir.path(), c.args);
        EXPECT_EQ(told.status, c.status) << c.args.back() << ": " << told.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "s.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
