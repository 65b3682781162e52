/*
 * Looks for a help request among the arguments and prints the usage text, returning the exit
 * status that goes with the outcome.
 */
#include "usage.h"

#include <cstdio>
#include <cstring>

bool Plat_helpAsked(int argc, char **argv)
{
    // argv[0] is the program's own name, so the search starts at 1.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

int Plat_printHelp(const char *usage)
{
    std::fputs(usage, stdout);
    std::fflush(stdout);
    return 0;
}

int Plat_usageError(const char *program, const std::string &problem, const char *usage)
{
    std::fprintf(stderr, "%s: %s\n%s", program, problem.c_str(), usage);
    std::fflush(stderr);
    return PLAT_USAGE_STATUS;
}
