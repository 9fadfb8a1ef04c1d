#pragma once
// Text the host prints to a terminal (its messages and the batch summary) that may hold what
// came from outside: a disc's file names, paths, a message box's text. Control characters in
// it would drive the terminal (set its title, clear its screen), so they are shown escaped.

#include <string>

namespace host {

// text with every control character shown as \xHH: the C0 controls and DEL, the C1 controls
// (U+0080 to U+009F in UTF-8, or the raw bytes 0x80 to 0x9F), and a backslash as "\\", so that
// what is shown says which bytes there were. Everything else is left as it is.
std::string TerminalText(const std::string& text);

}  // namespace host
