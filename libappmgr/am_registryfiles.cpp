// Where the twelve registry files live, and making the user's working copies of the factory files.
#include "am_registrymanager.h"

#include "am_regconfig.h"
#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Indexed by RegFileType, so the order here must follow the enum, with PlugCardRegistry last
// because getConfigFileName uses it as the upper bound.
const char *const kFileNames[] = {"SysMenuTree", "SysRegistry", "UserMenuTree", "UserRegistry",
                                  "CardRegistry", "UserConfig", "AppLockConfig", "InstalledDB",
                                  "SysMime", "UserMime", "PlugCardDB", "PlugCardRegistry"};
// Serves both as the mode of new files and as the mask that changeFileAttr narrows with.
enum { kPrivateMode = 0640 };
}  // namespace

bool AM_createPrivateFile(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kPrivateMode);
    // EEXIST means that something else created the path after the check above. That counts as
    // success, and the mode and owner are left to whoever made it.
    if (fd < 0)
        return errno == EEXIST;
    ::close(fd);
    AM_RegistryManager::changeFileAttr(path);
    return true;
}

bool AM_RegConfig::flush()
{
    if (isDirty() || !QFileInfo::exists(path()))
        AM_createPrivateFile(path());
    const bool ok = ZConfig::flush();
    // Only the write decides the result. A changeFileAttr that fails, for instance because the
    // process may not change owners, does not turn a good flush into a failure.
    if (ok)
        AM_RegistryManager::changeFileAttr(path());
    return ok;
}

QString AM_RegistryManager::getConfigFileName(RegFileType file)
{
    // A value outside the enum gives a null path, which createConfigFile and copyTextFile both
    // refuse.
    if (int(file) < 0 || int(file) > PlugCardRegistry)
        return QString();
    const QString name = QString::fromLatin1(kFileNames[file]);
    QString dir;
    switch (file) {
    case SysMenuTree:
    case SysRegistry:
    case SysMime:
        dir = AM_Global::getPreloadDir();
        break;
    case CardRegistry:
    case PlugCardDB:
        dir = AM_Global::getInstCardDir();
        break;
    default:
        dir = AM_Global::getAppWriteAmDir();
        break;
    }
    const QString path = dir + QLatin1Char('/') + name;
    // Only the three factory files have this fallback directory, and it is used when the preload
    // directory does not hold the file at the moment of the call.
    if ((file == SysMenuTree || file == SysRegistry || file == SysMime) && !QFileInfo::exists(path))
        return Plat_fixedPath("/usr/SYSqtapp/am/") + name;
    return path;
}

bool AM_RegistryManager::initRegistryFiles()
{
    // At most three tries, ending at the first success. An existing user copy counts as success,
    // so a later start does not replace it.
    for (int i = 0; i < 3 && !copyTextFile(getConfigFileName(SysMenuTree), getConfigFileName(UserMenuTree)); ++i) {
    }
    for (int i = 0; i < 3 && !copyTextFile(getConfigFileName(SysMime), getConfigFileName(UserMime)); ++i) {
    }
    createConfigFile(UserConfig);
    createConfigFile(AppLockConfig);
    return true;
}

bool AM_RegistryManager::createConfigFile(RegFileType file)
{
    const QString path = getConfigFileName(file);
    return !path.isEmpty() && AM_createPrivateFile(path);
}

bool AM_RegistryManager::copyTextFile(const QString &source, const QString &destination)
{
    if (source.isEmpty() || destination.isEmpty() || !QFileInfo::exists(source))
        return false;
    if (QFileInfo::exists(destination))
        return true;  // a user copy is never overwritten
    QFile in(source);
    if (in.open(QIODevice::ReadOnly)) {
        QDir().mkpath(QFileInfo(destination).absolutePath());
        // O_EXCL makes this fail if the destination has appeared since the check, so another
        // writer's copy is not truncated.
        const int fd = ::open(QFile::encodeName(destination).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
        QFile out;
        if (fd < 0 || !out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            // QFile closes the descriptor itself only after it has taken it over, so a failed
            // QFile open leaves the closing to this line.
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        QTextStream from(&in);
        QTextStream to(&out);
        // readLine drops the line ending, so "\r\n" becomes "\n" in the copy and the last line
        // gets a newline even if it had none.
        while (!from.atEnd())
            to << from.readLine() << '\n';
        to.flush();
        out.close();
        in.close();
        changeFileAttr(destination);
    }
    return QFileInfo(destination).size() != 0;
}

bool AM_RegistryManager::changeFileAttr(const QString &path)
{
    // Set through the open file, so a link put in the file's place cannot redirect the change.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // The mask can only take permissions away: 0666 becomes 0640, while 0600 stays 0600. The
        // owner is set even if this step fails, but the result is true only when both worked.
        const bool modeOk = ::fchmod(fd, st.st_mode & kPrivateMode) == 0;
        const bool ownerOk = ::fchown(fd, 2000, 233) == 0;
        ok = modeOk && ownerOk;
    }
    ::close(fd);
    return ok;
}
