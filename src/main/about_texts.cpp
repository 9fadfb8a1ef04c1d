#include "main/about_texts.h"

// The trailing spaces leave a gap on the screen before the text starts over.
const char TitleAboutText[kTitleAboutLength + 2] =
    "TREVIK - the CD-ROM drive and disc tester. It reads your disc from the first sector to "
    "the last, times every read, counts read errors and slow zones, and measures how your "
    "drive seeks, transfers and caches. Every result also goes to the logs TREVIK.LOG and "
    "HARDTEST.LOG.    "
    "\xff";

const char MenuAboutText[kMenuAboutLength + 2] =
    "TREVIK  *  Choose a test with the arrow keys and press Enter, or click an icon with the "
    "mouse; Esc leaves the menu. FAST and SMART give a quick verdict, FULL reads every sector, "
    "EXPLORE measures unusual discs, HARDWARE TEST checks the drive itself. Keep your discs "
    "clean. Happy testing!"
    "\xff";
