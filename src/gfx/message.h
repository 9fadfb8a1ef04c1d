#pragma once
// Message boxes: the one way failures are shown. Kind 0 draws and returns, kind 1 ("ERROR")
// waits for a key, kind 2 ("FATAL") waits for a key, shuts the library down and ends the
// program with exit code 2.

#include <cstdint>

enum : uint8_t { kBoxNoWait = 0, kBoxError = 1, kBoxFatal = 2 };

void ShowMessageBox(const char* text, uint8_t kind);
