#pragma once
// Running a shell command line in a test (a reference tool, a Python peer that prints its answer)
// and reading all it writes on standard output.
#include <string>

// What the command wrote on standard output, bytes as they came; *status (may be null) is its
// wait status, 0 for a clean exit with 0, or -1 when no shell could be started.
std::string shellOutput(const std::string &command, int *status = nullptr);
