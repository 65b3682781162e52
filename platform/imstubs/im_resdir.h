#pragma once
// IM_ResDir: where the input methods keep their files under the phone root. Callers append a name
// (with or without a "/" between; each folder is given with a trailing "/").
#include <QString>

class IM_ResDir {
public:
    enum { ReadOnlyData = 1, UserDictionary = 2, UserData = 3 };
    // 1: read-only plug-in data (static dictionaries, "hwr_plugins"); 2: the user dictionary's
    // folder; 3: writable user data, created by the writer when missing. Any other kind: empty.
    static QString getIMPluginDir(int kind);
};
