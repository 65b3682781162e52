#pragma once
// The access settings the phone ships with, put into the test's phone folder (PHONE_ROOT) the way
// the run environment puts them into its run folder: only where the test has not written its own.
#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

inline bool NerelTest_shipAccessSettings()
{
    const QString path = Plat_fixedPath("/usr/setup/nerel_access.ini");
    if (QFileInfo::exists(path))
        return true;
    QDir().mkpath(QFileInfo(path).path());
    return QFile::copy(QString::fromUtf8(NEREL_ACCESS_DEFAULTS), path);
}
