// The trevik command: builds an emulated PC from the command line and runs the program on it.
#include "host/host.h"

int main(int argc, char** argv) { return host::Main(argc, argv); }
