#pragma once
// A registry file opened for one operation. Its flush keeps the file's protection: a new file is
// made with mode 0640 before the first write, and after every write the mode is narrowed (never
// widened) and the owner set again, since writing replaces the file.
#include "zconfig.h"

class AM_RegConfig : public ZConfig {
public:
    explicit AM_RegConfig(const QString &path) : ZConfig(path, false) {}
    bool flush() override;
};

// Makes the file (and its folder) when it is missing, with mode 0640. True when it exists after.
bool AM_createPrivateFile(const QString &path);
