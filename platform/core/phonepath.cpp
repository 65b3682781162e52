#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

std::string Plat_fixedPath(const std::string &phonePath)
{
    const char *root = std::getenv("PHONE_ROOT");
    if (!root || !*root || phonePath.empty() || phonePath[0] != '/')
        return phonePath;
    std::string r(root);
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r + phonePath;
}

QString Plat_fixedPath(const QString &phonePath)
{
    return QString::fromStdString(Plat_fixedPath(phonePath.toStdString()));
}

QString Plat_fixedPath(const char *phonePath)
{
    return Plat_fixedPath(QString::fromUtf8(phonePath));
}

QString Plat_env(const char *name, const QString &def)
{
    const char *v = std::getenv(name);
    return v ? QString::fromLocal8Bit(v) : def;
}

std::vector<std::pair<std::string, std::string>> Plat_phoneEnvironment(const std::string &root)
{
    // Folder names follow the phone's own layout, so a run folder looks like the device.
    static const std::pair<const char *, const char *> kVars[] = {
        {"KELVO_APP_WRITE_PATH", "/kelvo/appwrite"},
        {"KELVO_LOCAL_APP_WRITE_PATH", "/kelvolocal/appwrite"},
        {"KELVO_LOCAL_DOWNLOAD_PATH", "/kelvolocal/download"},
        {"KELVO_RES_FONT_PATH", "/usr/res/fonts"},
        {"KELVO_EXTRA_SYS_DATA_PATH", "/kelvo/sysdata"},
        {"QARNEL_DATA_PATH", "/kelvo/user"},
        {"CARD1_MOUNT_PATH", "/mmc/mmca1"},
        {"CARD2_MOUNT_PATH", "/mmc/mmca2"},
        {"HOLLO_FSROOT", "/kelvo/hollo"},
        {"HOLLO_DIRECTORY", "/kelvo/hollo/data"},
        {"HOLLO_DIRECTORY_RO", "/usr/hollo"},
        {"BROWSER_FS_ROOT", "/kelvo/browser"},
    };
    static const char *kPlainDirs[] = {"/tmp", "/usr/setup", "/kelvo/appwrite/setup"};

    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("PHONE_ROOT", r);
    for (const auto &v : kVars) {
        out.emplace_back(v.first, r + v.second);
        QDir().mkpath(QString::fromStdString(r + v.second));
    }
    for (const char *d : kPlainDirs)
        QDir().mkpath(QString::fromStdString(r + d));
    // Qt's runtime folder: private to the user, inside the run folder instead of the shared /tmp.
    const std::string runtime = r + "/run/xdg";
    QDir().mkpath(QString::fromStdString(runtime));
    QFile::setPermissions(QString::fromStdString(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    out.emplace_back("XDG_RUNTIME_DIR", runtime);
    return out;
}

void Plat_applyPhoneEnvironment(const std::string &root)
{
    for (const auto &kv : Plat_phoneEnvironment(root))
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
}
