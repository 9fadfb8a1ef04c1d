#include "main/about_texts.h"

// What the texts say of the tests is what they do: every mode reads samples of the disc (a
// few percent of its sectors), none reads it whole. The trailing spaces leave a gap on the
// screen before the text starts over.
const char TitleAboutText[kTitleAboutLength + 2] =
    "TREVIK - the CD-ROM drive and disc tester. It samples your disc from its first sector "
    "to its last, times every read, counts read errors and slow zones, and measures how your "
    "drive seeks, transfers and caches. Each result also goes to the logs TREVIK.LOG and "
    "HARDTEST.LOG.   "
    "\xff";

const char MenuAboutText[kMenuAboutLength + 2] =
    "TREVIK  *  Choose a test with the arrow keys and press Enter, or click on an icon; Esc "
    "leaves the menu. Every test samples the disc: FAST and FULL read small blocks spread "
    "across it, SMART and EXPLORE also read its last 40 MB whole, HARDWARE TEST checks the "
    "drive itself. Happy testing!"
    "\xff";
