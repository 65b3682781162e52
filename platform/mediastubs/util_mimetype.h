#pragma once
// UTIL_MimeType: the platform's lists of file extensions by the program that handles them.
#include <QStringList>

class UTIL_MimeType {
public:
    enum { MP_AUDIO = 0, MP_VIDEO = 1, MP_MEDIA = 2 };
    // The lower-case extensions (without the dot) the media player plays: audio, video, or both
    // (MP_MEDIA, audio first). Any other kind gives an empty list.
    static QStringList queryMpSupportedExtensions(int kind);
};
