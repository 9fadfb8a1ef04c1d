// The run as a user's shell meets it: standard streams a reader closed (`| head -1`) and a
// file size limit (`ulimit -f`), with SIGPIPE and SIGXFSZ at their defaults in the child
// whatever the test process does with them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// A report as text without its start time, the one key that differs between two runs.
std::string WithoutStart(const std::string& report) {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(report, nullptr, false);
    if (json.is_discarded() || !json.contains("started")) {
        return "not a report with its start: " + report;
    }
    json.erase("started");
    return json.dump(2);
}

struct Spawn {
    bool closedStdout = false;
    bool closedStderr = false;
    std::optional<rlim_t> fileSizeLimit;
};

struct Ended {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string err;  // standard error, when it was not closed
};

// Runs trevik in dir with args. A closed stream is a pipe whose reader has gone before the
// first byte; the other streams go to files.
Ended RunAsAShellWould(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const Spawn& spawn) {
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if ((spawn.closedStdout && ::pipe(outPipe) != 0) ||
        (spawn.closedStderr && ::pipe(errPipe) != 0)) {
        return {};
    }
    const std::string errFile = (dir / ".stderr").string();
    std::vector<std::string> storage{testing_support::TrevikBinary()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(120);
        }
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        if (spawn.closedStdout) {
            ::dup2(outPipe[1], STDOUT_FILENO);
        } else {
            ::dup2(null, STDOUT_FILENO);
        }
        if (spawn.closedStderr) {
            ::dup2(errPipe[1], STDERR_FILENO);
        } else {
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
        }
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (spawn.fileSizeLimit) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = *spawn.fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The readers go at once, as head's does after its line.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Ended ended;
    int status = 0;
    if (::waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) {
            ended.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            ended.signal = WTERMSIG(status);
        }
    }
    if (!spawn.closedStderr) {
        ended.err = ReadFile(errFile);
        std::filesystem::remove(errFile);
    }
    return ended;
}

class Streams : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(testing_support::TrevikBinary())) {
            GTEST_SKIP() << "the trevik binary is not built";
        }
        testing_support::CopyTitlePicture(dir.path());
    }
    // No hidden file of our own is left beside the outputs.
    void ExpectNoTemporaryFile() {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.rfind(".r.json.", 0) == 0 || name.rfind(".s.csv.", 0) == 0) << name;
        }
    }
    TempDir dir;
};

// The demo's SMART test ends with its verdict's status; that of a run with nothing closed is
// the one to meet.
TEST_F(Streams, AClosedStandardStreamStopsOnlyItsOwnOutput) {
    const std::vector<std::string> args = {"--demo", "--batch", "smart", "--report", "r.json"};
    const Ended reference = RunAsAShellWould(dir.path(), args, {});
    ASSERT_GE(reference.exitCode, 80) << reference.err;
    const std::string wanted = WithoutStart(ReadFile(dir / "r.json"));
    ASSERT_FALSE(wanted.empty());
    std::filesystem::remove(dir / "r.json");

    struct Case {
        const char* name;
        std::vector<std::string> extra;
        Spawn spawn;
    };
    const Case cases[] = {
        {"stdout", {}, {true, false, {}}},
        {"stdout, quiet", {"--quiet"}, {true, false, {}}},
        {"stderr", {}, {false, true, {}}},
        {"both", {}, {true, true, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> run = args;
        run.insert(run.end(), c.extra.begin(), c.extra.end());
        const Ended ended = RunAsAShellWould(dir.path(), run, c.spawn);
        EXPECT_EQ(ended.signal, 0);
        EXPECT_EQ(ended.exitCode, reference.exitCode) << ended.err;
        EXPECT_TRUE(WithoutStart(ReadFile(dir / "r.json")) == wanted) << "the report differs";
        std::filesystem::remove(dir / "r.json");
    }
}

// Under `ulimit -f`, a report that does not fit fails as a full disk does: said on standard
// error, 73, the older report as it was and no file of ours left beside it.
TEST_F(Streams, AFileSizeLimitFailsTheWriteNotTheRun) {
    const std::string older = "{\"older\": true}\n";
    std::ofstream(dir / "r.json") << older;
    const Ended ended =
        RunAsAShellWould(dir.path(), {"--demo", "--batch", "fast", "--report", "r.json"},
                         {false, false, rlim_t{50 * 1024}});
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exitCode, 73) << ended.err;
    EXPECT_NE(ended.err.find("trevik: cannot write the report 'r.json': File too large\n"),
              std::string::npos)
        << ended.err;
    EXPECT_EQ(ReadFile(dir / "r.json"), older);
    ExpectNoTemporaryFile();
    // The program's own files met the limit too: the run went on past them to its end, and
    // the smoothing filter, 64 KB, was not left cut at the limit for the next run to find.
    EXPECT_NE(ended.err.find("exit status: "), std::string::npos) << ended.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "filter_1.ovl"));
}

}  // namespace
