// The report window after a SMART, a FULL and an EXPLORE test of the demo disc, against
// golden pictures (the FAST one is part of the headless tour). Each test of the demo disc
// models under two minutes of machine time; the shot waits for the report.
#include <gtest/gtest.h>

#include "support/golden.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

TEST(SurfaceReportsGolden, SmartFullAndExploreOnTheDemoDisc) {
    struct Case {
        const char* name;
        const char* menuKeys;
    };
    const Case cases[] = {
        {"smart", "right,"},
        {"full", "right,right,"},
        {"explore", "right,right,right,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing_support::CopyTitlePicture(dir.path());
        const std::string shot = std::string("report-") + c.name;
        const auto run =
            RunTrevik(dir.path(), {"--demo", "--headless", "--keys",
                                   std::string("enter,enter,") + c.menuKeys +
                                       "enter,wait:500s,shot:" + shot + ".png,esc,enter"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        testing_support::ExpectMatchesGolden((dir / (shot + ".png")).string(), "screen-" + shot);
    }
}

}  // namespace
