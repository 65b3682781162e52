#pragma once
// The mail client's own group/key settings file: "[group]" headers, key=value lines, groups and
// keys kept sorted, a value's line breaks continued on lines that begin with a space.
#include <QMap>
#include <QString>

struct EMAIL_ConfigData {
    QMap<QString, QMap<QString, QString>> groups;
    bool hasCurrent = false;          // whether currentGroup names a group of the map
    QString currentGroup;
    QString fileName;
    bool changed = false;
    bool writeThrough = false;
};

class EMAIL_Config {
public:
    EMAIL_Config() = default;
    virtual ~EMAIL_Config();
    EMAIL_Config(const EMAIL_Config &) = delete;
    EMAIL_Config &operator=(const EMAIL_Config &) = delete;

    virtual bool removeEntry(const QString &group, const QString &key);
    virtual bool clearGroup(const QString &group);
    virtual bool flush();

    void setName(const QString &fileName, bool writeThrough);
    void read();
    bool write(const QString &fileName = QString());
    void setGroup(const QString &group);
    QString readEntry(const QString &group, const QString &key, const QString &def = QString());
    QString readEntryDirect(const QString &group, const QString &key, const QString &def = QString());
    unsigned int readUIntEntry(const QString &group, const QString &key, unsigned int def);
    bool writeEntry(const QString &group, const QString &key, const QString &value);
    bool writeEntry(const QString &group, const QString &key, int value);
    bool writeEntry(const QString &group, const QString &key, unsigned int value);
    int getGroupCount(int &count);
    bool parseLine(const QString &line);
    bool isChanged() const { return m_data && m_data->changed; }

private:
    bool selectGroup(const QString &group);
    bool afterChange();
    EMAIL_ConfigData *m_data = nullptr;
};

// Writes bytes to path through "path.new": created owner-only with O_EXCL and without following
// links, flushed to disk and renamed over path. False (old file intact) on any failure.
bool EMAIL_writePrivateFile(const QString &path, const QByteArray &bytes);
