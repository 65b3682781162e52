#include "emailconfig.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EMAIL_Config::~EMAIL_Config()
{
    if (m_data && m_data->changed)
        write();
    delete m_data;
}

void EMAIL_Config::setName(const QString &fileName, bool writeThrough)
{
    delete m_data;
    m_data = new EMAIL_ConfigData;
    m_data->fileName = fileName;
    m_data->writeThrough = writeThrough;
    read();
}

void EMAIL_Config::read()
{
    if (!m_data)
        return;
    m_data->changed = false;
    m_data->hasCurrent = false;
    QFile f(m_data->fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(f.readAll());
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (!line.startsWith(' ')) {
            // A continued value reads back exactly as it was written: the LF that the writer
            // followed with a space is restored as an LF.
            while (i + 1 < lines.size() && lines[i + 1].startsWith(' '))
                line += "\n" + lines[++i].mid(1);
        }
        if (!parseLine(line)) {
            m_data->hasCurrent = false;
            m_data->currentGroup.clear();
            return;
        }
    }
}

bool EMAIL_Config::parseLine(const QString &line)
{
    if (line.startsWith(' ') || line.isEmpty())
        return true;
    if (line.startsWith('[')) {
        QString name = line.mid(1);
        if (name.endsWith(']'))
            name.chop(1);
        m_data->groups[name] = QMap<QString, QString>();
        m_data->currentGroup = name;
        m_data->hasCurrent = true;
        return true;
    }
    int eq = line.indexOf('=');
    if (!m_data->hasCurrent || eq < 0)
        return false;
    m_data->groups[m_data->currentGroup][line.left(eq)] = line.mid(eq + 1);
    return true;
}

void EMAIL_Config::setGroup(const QString &group)
{
    if (!m_data)
        return;
    m_data->currentGroup = group;
    if (!m_data->groups.contains(group)) {
        m_data->groups[group] = QMap<QString, QString>();
        m_data->changed = true;
    }
    m_data->hasCurrent = true;
}

bool EMAIL_Config::selectGroup(const QString &group)
{
    if (!m_data)
        return false;
    if (!group.isEmpty() && group != m_data->currentGroup)
        setGroup(group);
    return m_data->hasCurrent;
}

bool EMAIL_Config::afterChange()
{
    return m_data->writeThrough ? write() : true;
}

QString EMAIL_Config::readEntry(const QString &group, const QString &key, const QString &def)
{
    return readEntryDirect(group, key, def);
}

QString EMAIL_Config::readEntryDirect(const QString &group, const QString &key, const QString &def)
{
    if (!m_data)
        return def;
    if (!group.isEmpty() && group != m_data->currentGroup) {
        if (!m_data->groups.contains(group))
            return def;
        m_data->currentGroup = group;
        m_data->hasCurrent = true;
    }
    if (!m_data->hasCurrent)
        return def;
    const QMap<QString, QString> &g = m_data->groups[m_data->currentGroup];
    auto it = g.find(key);
    return it == g.end() ? def : it.value();
}

unsigned int EMAIL_Config::readUIntEntry(const QString &group, const QString &key, unsigned int def)
{
    QString v = readEntryDirect(group, key, QString());
    if (v.isEmpty())
        return def;
    bool ok = false;
    unsigned int n = v.toUInt(&ok, 10);
    return ok ? n : 0;
}

bool EMAIL_Config::writeEntry(const QString &group, const QString &key, const QString &value)
{
    if (!selectGroup(group))
        return false;
    QMap<QString, QString> &g = m_data->groups[m_data->currentGroup];
    auto it = g.find(key);
    if (it == g.end())
        it = g.insert(key, QString(""));
    if (it.value() != value) {
        it.value() = value;
        m_data->changed = true;
    }
    return afterChange();
}

bool EMAIL_Config::writeEntry(const QString &group, const QString &key, int value)
{
    return writeEntry(group, key, QString::number(value));
}

bool EMAIL_Config::writeEntry(const QString &group, const QString &key, unsigned int value)
{
    return writeEntry(group, key, QString::number(value));
}

bool EMAIL_Config::removeEntry(const QString &group, const QString &key)
{
    if (!selectGroup(group))
        return true;
    m_data->groups[m_data->currentGroup].remove(key);
    m_data->changed = true;
    return afterChange();
}

bool EMAIL_Config::clearGroup(const QString &group)
{
    if (!selectGroup(group))
        return true;
    if (!m_data->groups[m_data->currentGroup].isEmpty()) {
        m_data->groups.remove(m_data->currentGroup);
        m_data->changed = true;
        m_data->hasCurrent = false;
        m_data->currentGroup.clear();
    }
    return afterChange();
}

bool EMAIL_Config::flush()
{
    if (!m_data)
        return false;
    return m_data->changed ? write() : true;
}

int EMAIL_Config::getGroupCount(int &count)
{
    if (!m_data) {
        count = 0;
        return -1;
    }
    count = m_data->groups.size();
    return 0;
}

bool EMAIL_Config::write(const QString &fileName)
{
    if (!m_data)
        return false;
    if (!fileName.isEmpty())
        m_data->fileName = fileName;
    QString text;
    for (auto g = m_data->groups.constBegin(); g != m_data->groups.constEnd(); ++g) {
        text += "[" + g.key() + "]\n";
        for (auto e = g.value().constBegin(); e != g.value().constEnd(); ++e) {
            QString v = e.value();
            v.replace("\n", "\n ");
            text += e.key() + "=" + v + "\n";
        }
    }
    if (!EMAIL_writePrivateFile(m_data->fileName, text.toUtf8()))
        return false;
    m_data->changed = false;
    return true;
}

bool EMAIL_writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QByteArray target = QFile::encodeName(path);
    QByteArray tmp = target + ".new";
    // A ".new" left by a crash, or planted as a link, is removed rather than opened.
    ::unlink(tmp.constData());
    int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = errno;
            ::close(fd);
            ::unlink(tmp.constData());
            errno = e;
            return false;
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.constData());
        errno = e;
        return false;
    }
    if (::rename(tmp.constData(), target.constData()) != 0) {
        int e = errno;
        ::unlink(tmp.constData());
        errno = e;
        return false;
    }
    ::chmod(target.constData(), 0600);
    return true;
}
