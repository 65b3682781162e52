// browserlauncher: the resident process that starts and stops the browser and the WAP stack server.
#include "launcher.h"

int main(int argc, char **argv)
{
    return Launcher_trappedMain(argc, argv);
}
