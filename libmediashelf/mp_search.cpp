// The name view and the item view, their search filters and the Pinyin spelling they match.
#include "mp_mylibrary.h"

#include "util_mimetype.h"
#include "util_pinyin.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Narrows two lists as the user types, one of names and one of media items, without changing
// either list. A search stores the positions of the matching entries in a filter, and the getters
// read list entries through that filter, so a position given by a caller counts visible rows, not
// list rows. The type string selects the pair: "artist", "album" and "genre" use the names, and
// other values use the items. Loading another item list has to rebuild its filter, because old
// positions would point at unrelated entries.
enum { kPinyinBuffer = 10, kFirstHan = 0x4E00, kLastHan = 0x9FA5 };

bool isNameView(const QString &type)
{
    return type == QLatin1String("artist") || type == QLatin1String("album") || type == QLatin1String("genre");
}

// The end is exclusive and is cut to the filter's size: with filter {1, 3}, start 0 and end 100
// give list[1] and list[3]. Filter values beyond the list are skipped, so a filter built for a
// longer list cannot read past the end.
QStringList range(const QStringList &list, const QList<unsigned int> &filter, unsigned int start, unsigned int end)
{
    QStringList out;
    const unsigned int n = unsigned(filter.size());
    if (n < start || start > end)
        return out;
    const unsigned int last = qMin(end, n);
    for (unsigned int p = start; p < last; ++p)
        if (filter[int(p)] < unsigned(list.size()))
            out << list[int(filter[int(p)])];
    return out;
}
} // namespace

// Characters outside the Han range are copied unchanged, so mixed names stay searchable. A Han
// character whose lookup fails adds nothing to the spelling.
QString MP_MyLibrary::getPinYinStringFromUnicode(const QString &text)
{
    QString out;
    for (QChar c : text) {
        const ushort code = c.unicode();
        if (code >= kFirstHan && code <= kLastHan) {
            char buf[kPinyinBuffer];
            int len = kPinyinBuffer;
            // len goes in as the buffer size and comes back as a count whose last byte is not
            // copied: 6 yields five letters, and 1 yields none.
            if (UTIL_PINYIN::FindPinyinFromUnicode(code, buf, len) && len > 1 && len <= kPinyinBuffer)
                out += QString::fromLatin1(buf, len - 1);
        } else {
            out += c;
        }
    }
    return out;
}

bool MP_MyLibrary::startWith(const QString &name, const QString &text)
{
    // Null text means no search and matches every name; empty text matches too, since its prefix
    // has length 0.
    if (text.isNull())
        return true;
    const int n = text.size();
    const QString t = text.toLower();
    if (name.left(n).toLower() == t)
        return true;
    // The whole name is spelled before it is cut, as one character can become several letters: if
    // the first is spelled "zhong", "zh" matches.
    return getPinYinStringFromUnicode(name).left(n).toLower() == t;
}

void MP_MyLibrary::updateSearchFilter(QList<unsigned int> &filter, QStringList &names, const QString &text)
{
    filter.clear();
    for (int i = 0; i < names.size(); ++i)
        if (startWith(names[i], text))
            filter << unsigned(i);
}

int MP_MyLibrary::searchBy(const QString &text, QString &type)
{
    if (isNameView(type)) {
        updateSearchFilter(m_nameFilter, m_nameList, text);
        return m_nameFilter.size();
    }
    QStringList baseNames;
    baseNames.reserve(m_possibleItemList.size());
    for (const QString &item : m_possibleItemList)
        baseNames << QFileInfo(item).fileName();
    // baseNames keeps the item order, so its positions are valid in m_possibleItemList, while
    // folder names take no part in the match.
    updateSearchFilter(m_possibleFilter, baseNames, text);
    return m_possibleFilter.size();
}

QStringList MP_MyLibrary::getSearchResultByRange(unsigned int start, unsigned int end, QString &type)
{
    if (isNameView(type))
        return range(m_nameList, m_nameFilter, start, end);
    return range(m_possibleItemList, m_possibleFilter, start, end);
}

QStringList MP_MyLibrary::getSearchResult(QString &type) { return getSearchResultByRange(0, 65535, type); }

QStringList MP_MyLibrary::getMediaListByRange(unsigned int start, unsigned int end)
{
    return range(m_possibleItemList, m_possibleFilter, start, end);
}

QString MP_MyLibrary::getPlaylistItemContent(unsigned short position)
{
    // The position counts filtered rows. A row outside the view gives a null string, whereas the
    // list overload below leaves such rows out, so its answer can be shorter than its input.
    if (position >= m_possibleFilter.size())
        return QString();
    const unsigned idx = m_possibleFilter[position];
    return idx < unsigned(m_possibleItemList.size()) ? m_possibleItemList[int(idx)] : QString();
}

QStringList MP_MyLibrary::getPlaylistItemContent(const QList<unsigned short> &positions)
{
    QStringList out;
    for (unsigned short p : positions)
        if (p < m_possibleFilter.size() && m_possibleFilter[p] < unsigned(m_possibleItemList.size()))
            out << m_possibleItemList[int(m_possibleFilter[p])];
    return out;
}

void MP_MyLibrary::setPossibleItemList(const QStringList &items)
{
    m_possibleItemList = items;
    // Null text puts every index in the filter, which ends any earlier search on the items.
    updateSearchFilter(m_possibleFilter, m_possibleItemList, QString());
}

void MP_MyLibrary::setMediaSearchFolder(const QString &folder)
{
    m_mediaSearchFolder = folder;
    // getAllMediaByDir joins folder and file name directly and relies on this slash.
    if (!m_mediaSearchFolder.endsWith(QLatin1Char('/')))
        m_mediaSearchFolder += QLatin1Char('/');
}

QStringList MP_MyLibrary::getAllMediaByDir()
{
    if (m_mediaSearchFolder.isEmpty())
        return QStringList();
    QString filter;
    for (const QString &ext : UTIL_MimeType::queryMpSupportedExtensions(UTIL_MimeType::MP_MEDIA))
        filter += QLatin1String("*.") + ext + QLatin1Char(';');
    QDir dir(m_mediaSearchFolder);
    // The pattern string ends in a semicolon, so the empty last part must be dropped. Only the
    // folder itself is listed, not its subfolders.
    const QStringList names = dir.entryList(filter.split(QLatin1Char(';'), Qt::SkipEmptyParts), QDir::Files,
                                            QDir::Name | QDir::IgnoreCase);
    QStringList out;
    for (const QString &n : names)
        out << m_mediaSearchFolder + n;
    setPossibleItemList(out);
    return out;
}

QStringList MP_MyLibrary::getNowPlaying()
{
    // The playing list also becomes the item view, so later searches and positions refer to it.
    setPossibleItemList(m_currentPlayingList);
    return m_currentPlayingList;
}

QStringList MP_MyLibrary::getOpenedMediaFiles()
{
    setPossibleItemList(m_openedMediaFiles);
    return m_openedMediaFiles;
}
