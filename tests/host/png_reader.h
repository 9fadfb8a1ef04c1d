#pragma once
// The PNG reader is shared with the golden-image checks of the other suites.

#include "support/png_reader.h"
