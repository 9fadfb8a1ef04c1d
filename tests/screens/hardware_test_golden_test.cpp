// The hardware test's two windows on the demo drive against golden pictures: the result
// window with its 19 rows filled (shot while the verdict waits for its key), and the spindle
// acceleration graph.
#include <gtest/gtest.h>

#include "support/golden.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

TEST(HardwareTestGolden, ResultAndGraphWindowsOnTheDemoDrive) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto run = RunTrevik(dir.path(), {"--demo", "--headless", "--keys",
                                            "enter,enter,right,right,right,right,enter,"
                                            "wait:60s,shot:hwtest.png,enter,"
                                            "wait:1s,shot:hwgraph.png,enter,esc,enter"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* screen : {"hwtest", "hwgraph"}) {
        SCOPED_TRACE(screen);
        testing_support::ExpectMatchesGolden((dir / (std::string(screen) + ".png")).string(),
                                             std::string("screen-") + screen);
    }
}

}  // namespace
