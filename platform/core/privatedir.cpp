#include "privatedir.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool Plat_ensurePrivateDir(const char *path)
{
    if (::mkdir(path, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 0077) == 0 || ::chmod(path, 0700) == 0;
}
