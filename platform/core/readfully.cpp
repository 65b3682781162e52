#include "readfully.h"

#include <cerrno>
#include <unistd.h>

bool Plat_readFully(int fd, void *buf, size_t size)
{
    auto *at = static_cast<char *>(buf);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, at + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}
