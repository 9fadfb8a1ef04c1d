// The simulated drive from the command line: the demo disc under the program, a profile that
// is no good, and the request trace.
#include <gtest/gtest.h>

#include <fstream>

#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

struct SimRun : ::testing::Test {
    TempDir dir;
    void SetUp() override { testing_support::CopyTitlePicture(dir.path()); }
};

TEST_F(SimRun, DemoDiscIsIdentifiedAndTraced) {
    const auto run =
        RunTrevik(dir.path(),
                  {"--demo", "--headless", "--trace-cd", "trace.csv", "--keys",
                   "enter,enter,enter,wait:120s,enter,right,right,right,right,right,enter,enter"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Found 1 CD-ROM, mount first as device N3...\n"), std::string::npos);
    const std::string log = testing_support::ReadFile(dir / "trevik.log");
    EXPECT_NE(log.find("CD TITLE: TREVIK_DEMO_DISC"), std::string::npos) << log;
    EXPECT_NE(log.find("- 98% room used\r\n"), std::string::npos) << log;
    const std::string trace = testing_support::ReadFile(dir / "trace.csv");
    EXPECT_EQ(trace.rfind("time_ms,request,sector,count,result,duration_ms,", 0), 0u);
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 5);
}

TEST_F(SimRun, BadProfileIsAUsageErrorNamingTheKeyAndTheFile) {
    std::ofstream(dir / "drive.json") << R"({"preset": "24x", "spindle": {"speed": "fast"}})";
    const auto run = RunTrevik(dir.path(), {"--sim", "drive.json", "--headless"});
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_NE(run.err.find("drive.json"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("spindle.speed"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << "the program never started";
}

}  // namespace
