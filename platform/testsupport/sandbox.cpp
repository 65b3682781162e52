/*
 * Points the process environment at a temporary folder for the object's lifetime: the constructor
 * saves each variable it overwrites, the destructor puts them back. The environment belongs to the
 * whole process, so sandboxes that overlap must end in reverse order.
 */
#include "sandbox.h"

#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

// A short template: UNIX socket paths below the root must stay under 108 bytes.
TestSandbox::TestSandbox() : m_dir(QStringLiteral("/tmp/sbx-XXXXXX"))
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "cannot create a sandbox folder";
    const auto vars = Plat_phoneEnvironment(m_dir.path().toStdString());
    for (const auto &kv : vars) {
        const char *old = std::getenv(kv.first.c_str());
        // Copied before setenv(), which may invalidate the pointer. nullopt marks a variable that
        // was unset, so the destructor removes it instead of leaving it empty.
        m_saved[kv.first] = old ? std::optional<std::string>(old) : std::nullopt;
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
}

TestSandbox::~TestSandbox()
{
    for (const auto &kv : m_saved) {
        if (kv.second)
            setenv(kv.first.c_str(), kv.second->c_str(), 1);
        else
            unsetenv(kv.first.c_str());
    }
}

QString TestSandbox::path(const QString &phonePath) const
{
    // With root /tmp/sbx-a1B2c3, both "/etc/x" and "etc/x" give /tmp/sbx-a1B2c3/etc/x.
    return phonePath.startsWith(QLatin1Char('/')) ? root() + phonePath : root() + QLatin1Char('/') + phonePath;
}

QString TestSandbox::writeFile(const QString &phonePath, const QByteArray &data) const
{
    const QString full = path(phonePath);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << full.toStdString();
    return full;
}
