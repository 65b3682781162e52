#include "qarn_global.h"

#include "phonepath.h"

#include <QFileInfo>

namespace {
QString cardPath()
{
    return Plat_env("CARD1_MOUNT_PATH", Plat_fixedPath("/mmc/mmca1"));
}
bool cardInserted()
{
    QString p = cardPath();
    return !p.isEmpty() && QFileInfo(p).isDir();
}
} // namespace

int QARN_Global::getPartiActNumber() { return cardInserted() ? 2 : 1; }

QString QARN_Global::getPartiName(int i)
{
    if (i == 1)
        return Plat_fixedPath("/kelvolocal");
    if (i == 2 && cardInserted())
        return cardPath();
    return QString();
}

bool QARN_Global::isPhone(int i) { return i == 1; }
