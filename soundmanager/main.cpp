// soundmanager: the daemon that owns the phone's audio devices and serves the sound library's
// clients on "/tmp/SOUNDM_SoundManager" under the phone root.
#include "soundmanager.h"
#include "usage.h"

#include <cstdlib>

static const char kUsage[] =
    "usage: soundmanager\n"
    "Serves the phone's sound requests on its socket under PHONE_ROOT until it is stopped.\n"
    "What it plays is written to the device files under PHONE_ROOT; with PHONE_SOUND_ALSA set to an\n"
    "ALSA device name (for example \"default\") it is also played through that device.\n"
    "Only this user's processes are served, and with a client group (\"Group\" in [Clients] of the\n"
    "settings file soundmanager.cfg: a group name or number) the members of that group too.\n";

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    if (argc > 1)
        return Plat_usageError("soundmanager", std::string("unknown argument '") + argv[1] + "'", kUsage);
    // Tests stand in for a client of another user by naming the one user the daemon serves.
    if (const char *uid = std::getenv("SOUNDMANAGER_TEST_ALLOWED_UID"))
        SoundManager_allowedUid = std::strtol(uid, nullptr, 10);
    return soundManagerMain();
}
