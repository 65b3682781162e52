// Seeds of the registry fuzz target for the shared replay driver (which gives it a sandbox as the
// phone's file system).
#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    r.seeds = {
        "",
        "[AutoRun]\nApps = a;b;;c\n[2a58c0d6-05c6-45aa-8938-63059d41a4e9]\nType = 1\nName = R\n"
        "[a]\nType = 2\nExec = run\nArgs = ;;\nJavaId = 3\n[b]\nType = 1\n[c]\nType = 4\nAppID = {zz}\n"
        "\x01[2a58c0d6-05c6-45aa-8938-63059d41a4e9]\nItems = a;b;c;a;;\n[b]\nItems = c;c\n",
        "[Desktop Entry]\nExec = ../x\nKelvoApp-Exec-RSA-SHA1 = AAAA\nKelvoApp-Certificate-1 = zz\nSize = -5\n",
        "[x]\nType = 99\n[y]\nType = -1\n[z]\nType = 2\n\x01[x]\nItems = y;z\n",
    };
    r.mutationsPerSeed = 60;
    r.rngSeed = 12345;
    r.tokens = "[]=;\n\x01{}/.";
    return r;
}
