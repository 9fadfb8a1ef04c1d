// The trevik command: builds an emulated PC from the command line and runs the program on it.
#include <cstdio>
#include <exception>
#include <string>

#include "host/diagnostic.h"
#include "host/exit_status.h"
#include "host/host.h"

int main(int argc, char** argv) {
    // An exception of a library that nothing below caught (the host works with result codes)
    // is said on standard error, and the run ends with the status of an internal error.
    try {
        return host::Main(argc, argv);
    } catch (const std::exception& error) {
        host::Diagnostic(stderr, std::string("internal error: ") + error.what(),
                         host::DiagnosticText::AsIs);
    } catch (...) {
        host::Diagnostic(stderr, "internal error", host::DiagnosticText::AsIs);
    }
    return host::kExitInternal;
}
