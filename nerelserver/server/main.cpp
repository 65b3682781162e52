// nerelserver: the WAP stack server the browser talks to.
#include "nerelserverapp.h"
#include "rondelutil.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    // The process heap is thread-safe from the start; nothing to switch on here.
    int result = 0;
    int code = 0;
    CleanupCatcher trap;
    if (trap.Trap([&] { result = StartWapStack(argc, argv); }, &code)) {
        if (code < 0) {
            fprintf(stderr, "Uncaught exception. Code %d\n", code);
            result = -1;
        } else {
            result = 0;
        }
    }
    return result;
}
