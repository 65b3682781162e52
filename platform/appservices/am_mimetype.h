#pragma once
// AM_MimeType: the platform's file-type table. An extension names a MIME id; a MIME id names the
// applications registered to open it and the default one. The table is a built-in set of common
// types, overlaid by the settings file "mimetypes.cfg" in the application manager's working folder
// (group "Extensions": ext = mime id; group <mime id>: "Apps" = braces uuids joined by ";",
// "Default" = a braces uuid), overlaid by what a test registers. Every question is recorded.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

struct AM_MimeTypeData {
    QString mimeId;
    QStringList apps;    // braces uuid texts, in registration order
    QString defaultApp;  // braces uuid text, may be empty
};

class AM_MimeType {
public:
    static AM_MimeType *instance();

    // The MIME id of the extension (case ignored), or the null string when it is unknown.
    QString getMimeIdByExt(const QString &ext) const;
    // The type's data; false when the id is unknown.
    bool getMimeTypeDataEx(const QString &mimeId, AM_MimeTypeData &data) const;
    // The default application for the extension; the null uuid when there is none.
    QUuid getAppByExtEx(const QString &ext) const;

    // Tests: register or forget types in this process.
    void registerExtension(const QString &ext, const QString &mimeId);
    void registerType(const QString &mimeId, const QStringList &apps, const QString &defaultApp);
    void resetRegistrations();
    static QString configPath();

private:
    AM_MimeType();
    QMap<QString, QString> m_extensions;
    QMap<QString, AM_MimeTypeData> m_types;
};
