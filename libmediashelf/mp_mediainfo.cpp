// Titles and kinds of entries, the item flags of the playing list, check marks and preconfigured
// stream addresses.
#include "mp_mylibrary.h"

#include "am_mimetype.h"
#include "mp_playerengine.h"

#include <QFileInfo>

#include <cstdio>

namespace {
bool isStream(const QString &entry)
{
    const QString l = entry.toLower();
    return l.startsWith(QLatin1String("http://")) || l.startsWith(QLatin1String("rtsp://"));
}

QString afterLastSlash(const QString &s) { return s.mid(s.lastIndexOf(QLatin1Char('/')) + 1); }
} // namespace

QStringList MP_MyLibrary::getItemListOfPreconfig() const
{
    QStringList out;
    for (const QString *u : {&m_preConfigUrl1, &m_preConfigUrl2, &m_preConfigUrl3})
        if (!u->isEmpty())
            out << *u;
    return out;
}

QString MP_MyLibrary::titleOf(const QString &entry)
{
    if (isStream(entry))
        return afterLastSlash(entry);
    QFileInfo info(entry);
    if (!info.exists())
        return info.fileName();
    QString title;
    MP_MetaData meta;
    if (m_engine && m_engine->getMetaData(entry.toUtf8().constData(), meta))
        title = meta.title.simplified();
    return title.isEmpty() ? info.fileName() : title;
}

int MP_MyLibrary::kindOf(const QString &entry)
{
    if (isStream(entry)) {
        const int dot = entry.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0)
            return MP_TYPE_UNKNOWN;
        const QString mime = AM_MimeType::instance()->getMimeIdByExt(entry.mid(dot + 1).toLower());
        if (mime.startsWith(QLatin1String("audio")))
            return MP_TYPE_AUDIO;
        if (mime.startsWith(QLatin1String("video")))
            return MP_TYPE_VIDEO;
        return MP_TYPE_UNKNOWN;
    }
    if (!QFileInfo::exists(entry))
        return MP_TYPE_UNKNOWN;
    unsigned char kind[2] = {0, 0};
    if (!m_engine || !m_engine->getMediaKind(entry.toUtf8().constData(), kind))
        return MP_TYPE_UNKNOWN;
    return kind[1] ? MP_TYPE_VIDEO : kind[0] ? MP_TYPE_AUDIO : MP_TYPE_UNKNOWN;
}

bool MP_MyLibrary::getMediaInfo(QString &entry, MP_MediaInfo &info)
{
    info.title = titleOf(entry);
    info.mediaType = quint8(kindOf(entry));
    return true;
}

QStringList MP_MyLibrary::getMediaListTitles(QStringList &entries)
{
    QStringList out;
    const int n = qMin(entries.size(), 65535);
    for (int i = 0; i < n; ++i)
        out << titleOf(entries[i]);
    return out;
}

QList<quint8> MP_MyLibrary::getMediaListTypes(QStringList &entries)
{
    QList<quint8> out;
    const int n = qMin(entries.size(), 65535);
    for (int i = 0; i < n; ++i)
        out << quint8(kindOf(entries[i]));
    return out;
}

QList<quint8> MP_MyLibrary::getMediaListTypes(int start, int count)
{
    // Positions outside the filtered view, or items without a stored kind, are left out.
    QList<quint8> out;
    if (start < 0 || count <= 0)
        return out;
    const qint64 end = qMin<qint64>(qint64(start) + count, m_possibleFilter.size());
    for (qint64 p = start; p < end; ++p) {
        const unsigned idx = m_possibleFilter[int(p)];
        if (idx < unsigned(m_possibleTypes.size()))
            out << m_possibleTypes[int(idx)];
    }
    return out;
}

void MP_MyLibrary::setItemFlag(QString entry, MP_MEDIA_FILE_TYPE_T flag)
{
    const int i = m_currentPlayingList.indexOf(entry);
    if (i >= 0 && i < m_itemFlags.size())
        m_itemFlags[i] = flag;
}

MP_MEDIA_FILE_TYPE_T MP_MyLibrary::getItemFlag(QString entry) const
{
    const int i = m_currentPlayingList.indexOf(entry);
    return i >= 0 && i < m_itemFlags.size() ? m_itemFlags[i] : 0;
}

void MP_MyLibrary::check(unsigned short position)
{
    fprintf(stderr, "media library: check %u\n", unsigned(position));
    if (position >= m_possibleFilter.size())
        return;
    const unsigned idx = m_possibleFilter[position];
    if (!m_checkedItems.contains(idx))
        m_checkedItems << idx;
}

void MP_MyLibrary::uncheck(unsigned short position)
{
    fprintf(stderr, "media library: uncheck %u\n", unsigned(position));
    if (position >= m_possibleFilter.size())
        return;
    m_checkedItems.removeAll(m_possibleFilter[position]);
}

void MP_MyLibrary::checkAll() { m_checkedItems = m_possibleFilter; }

QList<unsigned short> MP_MyLibrary::getCheckedList() const
{
    QList<unsigned short> out;
    for (unsigned idx : m_checkedItems) {
        const int p = m_possibleFilter.indexOf(idx);
        if (p >= 0)
            out << (unsigned short)p;
    }
    return out;
}
