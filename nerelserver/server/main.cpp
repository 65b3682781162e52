// nerelserver: the WAP stack server the browser talks to.
#include "nerelserverapp.h"
#include "rondelutil.h"
#include "usage.h"

#include <stdio.h>
#include <string>

namespace {
const char kUsage[] =
    "usage: nerelserver\n"
    "  serves the browser's page requests on the socket \"/tmp/rondel-nerel\" (under the phone root);\n"
    "  it takes no arguments, prints NERELSERVER_RUNNING when it listens, and ends 5 seconds after\n"
    "  its last browser connection closes (or after it starts, when none connects), or on the QCop\n"
    "  message \"QUIT\" to \"tamsa/nerelserver\".\n"
    "  -h, --help   show this text\n";
}

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    if (argc > 1)
        return Plat_usageError("nerelserver", std::string(argv[1][0] == '-' ? "unknown option " : "unexpected argument ") +
                                                  argv[1], kUsage);
    // The process heap is thread-safe from the start; nothing to switch on here.
    return Rondel_trappedMain([&] { return StartWapStack(argc, argv); });
}
