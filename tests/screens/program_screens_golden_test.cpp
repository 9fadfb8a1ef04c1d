// The program's screens in a headless run on the demo drive, against golden pictures: the
// title, the warning window with the running disc icons, the mode menu (at its first icon and,
// moved there with the arrow keys, at EXIT TEST), the disc panel, the report of a FAST test,
// and the closing screen, each
// at a fixed point of machine time.
#include <gtest/gtest.h>

#include "support/golden.h"
#include "support/run_trevik.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunTrevik;
using testing_support::TempDir;

TEST(ProgramScreensGolden, HeadlessTourOfTheScreens) {
    TempDir dir;
    testing_support::CopyTitlePicture(dir.path());
    const auto run = RunTrevik(
        dir.path(),
        // The machine's date is pinned: the disc panel's date rule depends on it.
        {"--demo", "--headless", "--machine", "date=2024-06-01", "--keys",
         "wait:1s,shot:title.png,enter,"
         "wait:1s,shot:warning.png,enter,"
         "wait:1s,shot:menu.png,enter,"
         // The disc panel a second into the FAST test, then the report when it is over.
         "wait:1s,shot:panel.png,wait:120s,shot:report-fast.png,enter,"
         "right,right,right,right,right,wait:500ms,shot:menu-exit.png,"
         // The mouse chooses EXIT TEST through its hit zone.
         "mouse:300,300,wait:200ms,click:400,110,"
         "wait:1s,shot:closing.png,enter"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* screen :
         {"title", "warning", "menu", "panel", "report-fast", "menu-exit", "closing"}) {
        SCOPED_TRACE(screen);
        testing_support::ExpectMatchesGolden((dir / (std::string(screen) + ".png")).string(),
                                             std::string("screen-") + screen);
    }
}

}  // namespace
