#pragma once
// How every program answers its command line: "--help" (or "-h") prints the usage text on
// standard output and ends with status 0; wrong or unknown arguments print what is wrong and the
// usage text on standard error and end with status 2.
#include <string>

enum { PLAT_USAGE_STATUS = 2 };

// True when an argument asks for help.
bool Plat_helpAsked(int argc, char **argv);
// Prints the usage text on standard output; returns 0.
int Plat_printHelp(const char *usage);
// Prints "<program>: <problem>" and the usage text on standard error; returns PLAT_USAGE_STATUS.
int Plat_usageError(const char *program, const std::string &problem, const char *usage);
