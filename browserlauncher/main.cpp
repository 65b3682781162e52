// browserlauncher: the resident process that starts and stops the browser and the WAP stack server.
#include "launcher.h"
#include "rondelutil.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    int result = 0;
    int code = 0;
    CleanupCatcher trap;
    if (trap.Trap([&] { result = Launcher_main(argc, argv); }, &code)) {
        if (code < 0) {
            fprintf(stderr, "Uncaught exception. Code %d\n", code);
            result = -1;
        } else {
            result = 0;
        }
    }
    return result;
}
