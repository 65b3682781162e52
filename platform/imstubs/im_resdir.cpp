/*
 * Maps a folder kind to its fixed path, passed through Plat_fixedPath; a kind outside the three
 * gives a null QString.
 */
#include "im_resdir.h"

#include "phonepath.h"

QString IM_ResDir::getIMPluginDir(int kind)
{
    switch (kind) {
    case ReadOnlyData:
        return Plat_fixedPath("/usr/data_resource/im/");
    case UserDictionary:
        return Plat_fixedPath("/ezxlocal/im/dict/");
    case UserData:
        return Plat_fixedPath("/ezxlocal/im/user/");
    default:
        return QString();
    }
}
