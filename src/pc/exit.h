#pragma once
// The DOS exit service ends the program by unwinding to the host, which catches this. It is
// the one exception of the whole program: every other failure is a result code.

#include <string>

namespace pc {

struct Exit {
    int code = 0;
    // Set only when the host, not the program, ends the run (a key script that ran out, a
    // closed window); the host prints it on standard error.
    std::string hostMessage;
};

}  // namespace pc
