/*
 * Reads, writes, renames and deletes one playlist file, with its path in m_fileName and its
 * entries in m_items. load() picks the encoding from the leading bytes or a guess, then turns each
 * line into a stream address or a path based on the playlist's own folder. save() writes m_items
 * back as they stand. rename() moves the file but leaves m_fileName unchanged, so a caller that
 * keeps using the object must set the new path.
 */
#include "mp_playlist.h"

#include "atomicfile.h"
#include "phonepath.h"
#include "util_encodingdetect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Playlists written on a card by the phone name their files from the card's root.
QString cardOneRoot() { return Plat_fixedPath(QStringLiteral("/mmc/mmca1/")); }
QString cardOneMedia() { return Plat_fixedPath(QStringLiteral("/mmc/mmca1/myMedia")); }

bool isStream(const QString &line)
{
    const QString l = line.toLower();
    return l.startsWith(QLatin1String("http://")) || l.startsWith(QLatin1String("rtsp://"));
}

} // namespace

QTextCodec *MP_PlayList::guessChineseCodec(char *buffer, uint length)
{
    const char *name = "utf8";
    switch (UTIL_EncodingAutoDetectBuff(buffer, length)) {
    case UTIL_ENCODING_GBK: name = "GBK"; break;
    case UTIL_ENCODING_BIG5: name = "BIG5"; break;
    default: break;
    }
    // Qt may be built without a codec, in which case UTF-8 stands in. Qt owns the codec, so
    // callers must not delete it.
    QTextCodec *codec = QTextCodec::codecForName(name);
    return codec ? codec : QTextCodec::codecForName("UTF-8");
}

QString MP_PlayList::decodingTextBuff(char *buffer, uint length)
{
    const uchar *b = reinterpret_cast<const uchar *>(buffer);
    if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        // Skips the two mark bytes and drops an odd byte at the end: FF FE 41 00 42 has (5 - 2) /
        // 2 = 1 unit, "A". Joining the bytes by hand gives the same result on any host byte order.
        const uint units = (length - 2) / 2;
        QString s(int(units), Qt::Uninitialized);
        for (uint i = 0; i < units; ++i)
            s[int(i)] = QChar(ushort(b[2 + 2 * i] | (b[3 + 2 * i] << 8)));
        return s;
    }
    if (length >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        const uint units = (length - 2) / 2;
        QString s(int(units), Qt::Uninitialized);
        for (uint i = 0; i < units; ++i)
            s[int(i)] = QChar(ushort((b[2 + 2 * i] << 8) | b[3 + 2 * i]));
        return s;
    }
    if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        if (length < 4)
            return QString();
        uint n = length - 3;
        if (b[length - 1] == '\n')
            --n;
        return QString::fromUtf8(buffer + 3, int(n));
    }
    return guessChineseCodec(buffer, length)->toUnicode(buffer, int(length));
}

// A missing or empty file is an empty playlist and succeeds. False means no name, a file that is
// too large or one that cannot be opened.
bool MP_PlayList::load()
{
    if (m_fileName.isEmpty())
        return false;
    QFileInfo info(m_fileName);
    if (!info.exists() || info.size() == 0) {
        m_items.clear();
        return true;
    }
    if (info.size() > MaxFileSize)
        return false;
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The read is capped again because the file may have grown since its size was checked.
    QByteArray data = f.read(MaxFileSize);
    f.close();
    if (data.isEmpty()) {
        m_items.clear();
        return true;
    }
    const QString text = decodingTextBuff(data.data(), uint(data.size()));
    if (text.isEmpty())
        return true;

    const QString dir = info.absolutePath();
    const QString self = info.absoluteFilePath();
    const bool onCardMedia = self.startsWith(cardOneMedia());
    m_items.clear();
    // Lines end with LF, CR LF or a lone CR; blank lines and leading blanks are dropped.
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Playlists written on Windows separate folders with backslashes.
        line.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (isStream(line)) {
            m_items << line;
        } else if (line.startsWith(QLatin1Char('/'))) {
            // A path that does not exist as written is taken from the card's root. mid(1) drops
            // its leading slash because the root is given with a trailing one.
            if (onCardMedia && !QFileInfo::exists(line))
                line = cardOneRoot() + line.mid(1);
            m_items << QDir::cleanPath(QFileInfo(line).absoluteFilePath());
        } else {
            m_items << dir + QLatin1Char('/') + line;
        }
    }
    return true;
}

bool MP_PlayList::save()
{
    if (m_fileName.isEmpty())
        return false;
    QFileInfo info(m_fileName);
    QDir dir = info.absoluteDir();
    // mkdir() creates one level only, so the parent of the playlist folder must exist.
    if (!dir.exists() && !QDir().mkdir(dir.absolutePath()))
        return false;
    QByteArray data;
    // An empty playlist becomes a file of zero bytes, without the mark, which load() reads back as
    // empty.
    if (!m_items.isEmpty()) {
        data = QByteArray("\xEF\xBB\xBF");
        for (const QString &item : m_items) {
            data += item.toUtf8();
            data += '\n';
        }
    }
    // A full card or a power cut leaves the old playlist, never half of the new one.
    return Plat_writeFileAtomically(m_fileName, data);
}

bool MP_PlayList::remove()
{
    m_items.clear();
    if (m_fileName.isEmpty())
        return true;
    if (::unlink(QFile::encodeName(m_fileName).constData()) == 0)
        return true;
    // A file that is already gone counts as removed.
    return errno == ENOENT;
}

// The limit is in UTF-8 bytes, not characters: 80 characters of three bytes plus ".m3u" make 244
// and just fit, 81 do not.
bool MP_PlayList::isValidName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // Room for ".m3u" and for the temporary name the file is written under first.
    return (name + QLatin1String(".m3u")).toUtf8().size() <= MaxFileNameBytes;
}

bool MP_PlayList::rename(QString newName)
{
    if (m_fileName.isEmpty() || !isValidName(newName))
        return false;
    QFileInfo info(m_fileName);
    const QString target = info.absolutePath() + QLatin1Char('/') + newName + QLatin1String(".m3u");
    // Another playlist of the new name is never replaced.
    return ::renameat2(AT_FDCWD, QFile::encodeName(info.absoluteFilePath()).constData(), AT_FDCWD,
                       QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0;
}

// Judged by the path alone; the file is neither opened nor looked for.
bool MP_PlayList::isSynced()
{
    if (m_fileName.isEmpty())
        return false;
    return QFileInfo(m_fileName).absoluteFilePath().startsWith(cardOneMedia());
}
