#include "carrier_links.h"

#include "am_launcherinterface.h"
#include "phonepath.h"
#include "usage.h"

#include <unistd.h>

QUuid CARRIER_browserApp() { return QUuid(QStringLiteral("{95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40}")); }

void CARRIER_openInBrowser(const QString &address)
{
    // The marker is removed directly, never through a shell.
    ::unlink(Plat_fixedPath(std::string("/tmp/.javacheckupdate.dat")).c_str());
    AM_LauncherInterface::autoOpenWithAnotherApp(CARRIER_browserApp(), address, true);
}

bool CARRIER_checkArguments(int argc, char **argv, const char *usage, int &status)
{
    if (Plat_helpAsked(argc, argv)) {
        status = Plat_printHelp(usage);
        return false;
    }
    if (argc > 1) {
        status = Plat_usageError(argv[0], std::string("unknown argument '") + argv[1] + "'", usage);
        return false;
    }
    status = 0;
    return true;
}
