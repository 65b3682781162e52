#pragma once
// ZConfig: the platform's INI-style settings file. Groups of "key = value" entries; lines it does not
// understand (comments, blank lines, anything else) are kept in place and written back unchanged.
#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

class ZConfig {
public:
    // A reader over the file at path. A missing or unreadable file reads as a file without groups.
    // create: write the (empty) file at once when it does not exist yet.
    explicit ZConfig(const QString &path, bool create = false);
    virtual ~ZConfig();

    virtual bool removeEntry(const QString &group, const QString &key);
    virtual bool clearGroup(const QString &group);
    // Writes the changes to the file (temporary file, then rename). True when the file is on disk.
    virtual bool flush();

    QString path() const { return m_path; }

    // The folder of the platform's settings files, ending in "/".
    static QString getSettingDirectory();

    void getGroupsKeyList(QStringList &groups) const;
    QMap<QString, QString> getGroupEntriesKeyList(const QString &group) const;
    bool groupExists(const QString &group) const;
    bool hasEntry(const QString &group, const QString &key) const;

    QString readEntry(const QString &group, const QString &key, const QString &def = QString()) const;
    int readNumEntry(const QString &group, const QString &key, int def = 0, bool *ok = nullptr) const;
    bool readBoolEntry(const QString &group, const QString &key, bool def = false) const;
    QStringList readListEntry(const QString &group, const QString &key, const QChar &sep) const;

    bool writeEntry(const QString &group, const QString &key, const QString &value);
    bool writeEntry(const QString &group, const QString &key, const char *value);
    bool writeEntry(const QString &group, const QString &key, int value);
    bool writeEntry(const QString &group, const QString &key, bool value);
    bool writeEntry(const QString &group, const QString &key, const QStringList &value, const QChar &sep);

    bool isDirty() const { return m_dirty; }

private:
    struct Line {
        QString key;    // empty for a line that is not an entry
        QString value;  // unescaped value of an entry
        QString raw;    // the line as read; empty once the entry changed
    };
    struct Group {
        QString name;
        QString rawHeader;
        std::vector<Line> lines;
    };

    void load();
    Group *findGroup(const QString &group);
    const Group *findGroup(const QString &group) const;
    const Line *findLine(const QString &group, const QString &key) const;
    QByteArray serialise() const;

    QString m_path;
    std::vector<Line> m_preamble;  // lines before the first group
    std::vector<Group> m_groups;
    bool m_dirty = false;
};
