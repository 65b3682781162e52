/*
 * Builds the player's extension list from two fixed tables; MP_MEDIA passes both conditions and so
 * gets the 9 audio entries followed by the 3 video ones.
 */
#include "util_mimetype.h"

namespace {
// The order is visible to callers: "mp3" comes first for MP_AUDIO and MP_MEDIA.
const char *const kAudio[] = {"mp3", "aac", "amr", "wav", "mid", "midi", "wma", "m4a", "ogg"};
const char *const kVideo[] = {"mp4", "3gp", "3g2"};

void append(QStringList &out, const char *const *list, int n)
{
    for (int i = 0; i < n; ++i)
        out << QLatin1String(list[i]);
}
} // namespace

QStringList UTIL_MimeType::queryMpSupportedExtensions(int kind)
{
    QStringList out;
    if (kind == MP_AUDIO || kind == MP_MEDIA)
        append(out, kAudio, int(sizeof kAudio / sizeof *kAudio));
    if (kind == MP_VIDEO || kind == MP_MEDIA)
        append(out, kVideo, int(sizeof kVideo / sizeof *kVideo));
    return out;
}
