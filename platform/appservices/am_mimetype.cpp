/*
 * Looks up an extension or a MIME id in three layers, where the first layer that knows the answer
 * ends the search: the in-memory registrations, then the settings file, then the constants below.
 * The file layer is a ZConfig built inside each lookup, so nothing read from the file is kept in
 * the object. getAppByExtEx chains the other two lookups, and an unknown extension passes through
 * it as an empty id. Lookups write a line to AM_ServiceLog before they test their input, so
 * questions without an answer are logged too.
 */
#include "am_mimetype.h"

#include "am_global.h"
#include "am_servicelog.h"
#include "zconfig.h"

namespace {
struct BuiltInExt {
    const char *ext;
    const char *mime;
};
// Enough of the phone's table for the media player, the viewers and the mail client to find
// their types; the rest comes from the settings file.
const BuiltInExt kExtensions[] = {
    {"mp3", "audio/mpeg"},  {"aac", "audio/aac"},        {"amr", "audio/amr"},   {"wav", "audio/x-wav"},
    {"mid", "audio/midi"},  {"midi", "audio/midi"},      {"wma", "audio/x-ms-wma"},
    {"m4a", "audio/mp4"},   {"mp4", "video/mp4"},        {"3gp", "video/3gpp"},  {"3g2", "video/3gpp2"},
    {"avi", "video/x-msvideo"}, {"wmv", "video/x-ms-wmv"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},   {"png", "image/png"},        {"bmp", "image/bmp"},   {"txt", "text/plain"},
    {"htm", "text/html"},   {"html", "text/html"},       {"pdf", "application/pdf"},
    {"doc", "application/msword"}, {"xls", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"}, {"vcf", "text/x-vcard"}, {"vcs", "text/x-vcalendar"},
};
const char kImageViewer[] = "{9faafa35-0688-4529-8310-04f215cb2d0c}";
const char kMediaPlayer[] = "{ba63e2ca-089c-4a95-8e13-81522eed47a0}";
const char kBrowser[] = "{95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40}";
}  // namespace

AM_MimeType::AM_MimeType() = default;

AM_MimeType *AM_MimeType::instance()
{
    // Created on the first call and not deleted, so the pointer stays valid and registrations last
    // until resetRegistrations().
    static AM_MimeType *table = new AM_MimeType;
    return table;
}

QString AM_MimeType::configPath()
{
    return AM_Global::getAppWriteAmDir() + QStringLiteral("/mimetypes.cfg");
}

QString AM_MimeType::getMimeIdByExt(const QString &ext) const
{
    const QString e = ext.toLower();
    AM_ServiceLog::record(QStringLiteral("getMimeIdByExt %1").arg(ext));
    if (e.isEmpty())
        return QString();
    // contains() decides, not the value: an extension registered with an empty id hides the lower
    // layers.
    if (m_extensions.contains(e))
        return m_extensions.value(e);
    ZConfig cfg(configPath());
    const QString fromFile = cfg.readEntry(QStringLiteral("Extensions"), e);
    // An empty entry in the file counts as absent, so the built-in table still answers for that
    // extension.
    if (!fromFile.isEmpty())
        return fromFile;
    for (const BuiltInExt &b : kExtensions)
        if (e == QLatin1String(b.ext))
            return QString::fromLatin1(b.mime);
    return QString();
}

bool AM_MimeType::getMimeTypeDataEx(const QString &mimeId, AM_MimeTypeData &data) const
{
    AM_ServiceLog::record(QStringLiteral("getMimeTypeDataEx %1").arg(mimeId));
    if (mimeId.isEmpty())
        return false;
    // Layers replace each other whole. A registered type hides its group in the file, and the two
    // application lists are not merged. On a false return data is left as the caller passed it.
    if (m_types.contains(mimeId)) {
        data = m_types.value(mimeId);
        return true;
    }
    ZConfig cfg(configPath());
    if (cfg.groupExists(mimeId)) {
        data.mimeId = mimeId;
        data.apps = cfg.readEntry(mimeId, QStringLiteral("Apps")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        data.defaultApp = cfg.readEntry(mimeId, QStringLiteral("Default"));
        return true;
    }
    QString app;
    // The prefix alone decides here, so an image/ id that is missing from kExtensions still gets
    // the viewer. The comparison respects case, unlike the one for extensions.
    if (mimeId.startsWith(QLatin1String("image/")))
        app = QString::fromLatin1(kImageViewer);
    else if (mimeId.startsWith(QLatin1String("audio/")) || mimeId.startsWith(QLatin1String("video/")))
        app = QString::fromLatin1(kMediaPlayer);
    else if (mimeId == QLatin1String("text/html"))
        app = QString::fromLatin1(kBrowser);
    else {
        // A type from the table without a viewer is known but has no application: application/pdf
        // returns true with an empty list and an empty default.
        bool known = false;
        for (const BuiltInExt &b : kExtensions)
            known = known || mimeId == QLatin1String(b.mime);
        if (!known)
            return false;
    }
    data.mimeId = mimeId;
    data.apps = app.isEmpty() ? QStringList() : QStringList{app};
    data.defaultApp = app;
    return true;
}

QUuid AM_MimeType::getAppByExtEx(const QString &ext) const
{
    AM_ServiceLog::record(QStringLiteral("getAppByExtEx %1").arg(ext));
    AM_MimeTypeData d;
    // "jpg" gives image/jpeg, whose default is kImageViewer. One call logs three lines: its own,
    // then those of the two lookups.
    if (!getMimeTypeDataEx(getMimeIdByExt(ext), d))
        return QUuid();
    return QUuid(d.defaultApp);
}

void AM_MimeType::registerExtension(const QString &ext, const QString &mimeId)
{
    // Stored in lower case because getMimeIdByExt lowers its argument before searching;
    // registering the same extension again replaces the id.
    m_extensions.insert(ext.toLower(), mimeId);
}

void AM_MimeType::registerType(const QString &mimeId, const QStringList &apps, const QString &defaultApp)
{
    m_types.insert(mimeId, AM_MimeTypeData{mimeId, apps, defaultApp});
}

void AM_MimeType::resetRegistrations()
{
    m_extensions.clear();
    m_types.clear();
}
