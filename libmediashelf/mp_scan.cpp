// The storage scan: walks the phone storage and the memory cards on a worker thread, records every
// media file in the info file and rebuilds the list file's library sections.
#include "mp_infofile.h"
#include "mp_mylibrary.h"

#include "mp_playerengine.h"
#include "qarn_partition.h"
#include "util_mimetype.h"
#include "zconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {
enum { kMaxFolderDepth = 32 };

// Opens the info file for writing in place: it keeps its full size, records are overwritten.
bool openInfo(QFile &f) { return f.open(QIODevice::ReadWrite); }

bool writeRecordCount(const QString &path, quint16 count)
{
    QFile f(path);
    if (!openInfo(f))
        return false;
    QDataStream out(&f);
    out.setVersion(MP_InfoFile_streamVersion);
    out << qint16(count);
    const bool ok = out.status() == QDataStream::Ok && f.flush() && ::fsync(f.handle()) == 0;
    f.close();
    return ok;
}

// The new info file is written beside the old one, with the old one's full size (a card that
// cannot hold it shows before the scan, not half way through), and renamed over it only when
// whole: a scan killed half way leaves the old library, not an empty one.
bool startInfoCopy(const QString &info, const QString &copy)
{
    QFile f(copy);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 size = qMax<qint64>(QFileInfo(info).size(), 2);
    const bool ok = f.resize(size) && f.flush();
    f.close();
    return ok && writeRecordCount(copy, 0);
}

bool commitInfoCopy(const QString &copy, const QString &info)
{
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(info).constData()) != 0)
        return false;
    const int dir = ::open(QFile::encodeName(QFileInfo(info).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void simplify(MP_MetaData &m)
{
    m.title = m.title.simplified();
    m.artist = m.artist.simplified();
    m.album = m.album.simplified();
    m.genre = m.genre.simplified();
}
} // namespace

void MP_MyLibrary::emitProgress(UINT8 percent)
{
    // Receivers belong to the player's thread: the signal is sent from there, never from the scan.
    QMetaObject::invokeMethod(this, [this, percent] { emit refreshContinue(percent); }, Qt::QueuedConnection);
}

void MP_MyLibrary::refreshMyLibrary()
{
    if (m_listFile.isEmpty() || m_infoFile.isEmpty()) {
        m_stopRefresh = false;
        m_refreshing = false;
        emit refreshContinue(100);
        return;
    }
    if (m_refreshing)
        return;
    // The last scan has ended on its own: reclaim its thread before starting the next.
    if (m_scanThread.joinable())
        m_scanThread.join();
    m_refreshing = true;
    m_stopRefresh = false;
    try {
        m_scanThread = std::thread(mediaLibraryScanThread, this);
    } catch (const std::system_error &) {
        m_refreshing = false;
        m_stopRefresh = false;
        emit refreshContinue(100);
    }
}

QStringList MP_MyLibrary::cancelRefreshMyLibrary()
{
    m_stopRefresh = true;
    if (m_scanThread.joinable())
        m_scanThread.join();
    return m_refreshedStorages;
}

void MP_MyLibrary::getAllFiles(QString dir, const QStringList &patterns, QStringList &media, QStringList &playlists)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    if (dir.count(QLatin1Char('/')) - QARN_Partition::getPartiFolderLevel(dir) - 1 > kMaxFolderDepth)
        return;
    QDir d(dir);
    const QStringList files = d.entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : files) {
        if (name.right(3).toUpper() == QLatin1String("M3U"))
            playlists << dir + name;
        else
            media << dir + name;
    }
    // Linked folders are not followed: a link back up the tree would list it again and again.
    const QStringList subdirs =
        d.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    for (const QString &sub : subdirs)
        getAllFiles(dir + sub + QLatin1Char('/'), patterns, media, playlists);
}

bool MP_MyLibrary::refreshMediaList(quint32 &writePos, quint32 &videos, quint32 &audios, quint32 &all,
                                    const QStringList &files, QStringList &artists, QStringList &albums,
                                    QStringList &genres)
{
    const QString unknown = QLatin1Char('<') + tr("TXT_RID_MENU_UNKNOWN", "Unknown") + QLatin1Char('>');
    if (files.isEmpty())
        return true;
    int oldThumbs = 0, oldCovers = 0;
    if (m_engine) {
        oldThumbs = m_engine->setOption(MP_PlayerEngine::MP_OPTION_THUMBNAILS, 0);
        oldCovers = m_engine->setOption(MP_PlayerEngine::MP_OPTION_COVER_ART, 0);
    }
    auto finish = [&] {
        if (m_engine) {
            m_engine->setOption(MP_PlayerEngine::MP_OPTION_THUMBNAILS, oldThumbs);
            m_engine->setOption(MP_PlayerEngine::MP_OPTION_COVER_ART, oldCovers);
            m_engine->endOfBatch();
        }
    };
    QFile f(m_scanInfoFile);
    if (!openInfo(f) || !f.seek(writePos)) {
        finish();
        return false;
    }
    QDataStream out(&f);
    out.setVersion(MP_InfoFile_streamVersion);
    for (const QString &file : files) {
        if (m_stopRefresh) {
            finish();
            m_stopRefresh = false;
            return false;
        }
        const QByteArray utf8 = file.toUtf8();
        unsigned char kind[2] = {0, 0};
        MP_MetaData meta;
        if (!m_engine || !m_engine->getMediaKind(utf8.constData(), kind))
            kind[0] = kind[1] = 0;
        if (m_engine && m_engine->getMetaData(utf8.constData(), meta))
            simplify(meta);
        else
            meta = MP_MetaData();
        MP_InfoRecord rec;
        rec.path = file;
        rec.type = kind[1] ? MP_TYPE_VIDEO : kind[0] ? MP_TYPE_AUDIO : MP_TYPE_UNKNOWN;
        if (rec.type == MP_TYPE_VIDEO)
            ++videos;
        else if (rec.type == MP_TYPE_AUDIO)
            ++audios;
        ++all;
        rec.artist = meta.artist.isEmpty() ? unknown : meta.artist;
        rec.album = meta.album.isEmpty() ? unknown : meta.album;
        rec.genre = meta.genre.isEmpty() ? unknown : meta.genre;
        if (writePos > quint32(MP_InfoFile_lastWritePosition)) {
            m_infoFull = true;
            finish();
            return false;
        }
        MP_InfoFile_writeRecord(out, qint16(m_scannedCount), rec);
        if (out.status() != QDataStream::Ok) {
            // A record that did not reach the file is not counted.
            finish();
            return false;
        }
        writePos = quint32(f.pos());
        if (rec.type == MP_TYPE_AUDIO) {
            if (!artists.contains(rec.artist))
                artists << rec.artist;
            if (!albums.contains(rec.album))
                albums << rec.album;
            if (!genres.contains(rec.genre))
                genres << rec.genre;
        }
        ++m_scannedCount;
        if (m_progressStep && m_scannedCount % m_progressStep == 0 && m_totalFiles)
            emitProgress(UINT8(quint32(m_scannedCount) * 100 / m_totalFiles));
    }
    finish();
    const bool flushed = f.flush();
    f.close();
    return flushed;
}

quint32 MP_MyLibrary::findStorageFiles(QStringList &phoneMedia, QStringList &phoneLists, QStringList &cardMedia,
                                       QStringList &cardLists)
{
    QStringList patterns;
    for (const QString &ext : UTIL_MimeType::queryMpSupportedExtensions(UTIL_MimeType::MP_MEDIA))
        patterns << QLatin1String("*.") + ext;
    patterns << QStringLiteral("*.m3u");

    if (!m_phoneRoot.isEmpty())
        getAllFiles(m_phoneRoot, patterns, phoneMedia, phoneLists);
    if (!m_card1Root.isEmpty())
        getAllFiles(m_card1Root, patterns, cardMedia, cardLists);
    if (!m_card2Root.isEmpty()) {
        QStringList media2, lists2;
        getAllFiles(m_card2Root, patterns, media2, lists2);
        cardMedia += media2;
        cardLists += lists2;
    }
    return quint32(phoneMedia.size() + cardMedia.size());
}

quint32 MP_MyLibrary::countLeftOutOfStoredLibrary()
{
    m_leftOut = 0;
    if (m_infoFile.isEmpty() || m_refreshing)
        return 0;
    QFile f(m_infoFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QDataStream in(&f);
    in.setVersion(MP_InfoFile_streamVersion);
    qint16 count = 0;
    in >> count;
    quint32 records = 0;
    MP_InfoRecord rec;
    while (in.status() == QDataStream::Ok && int(records) < count && MP_InfoFile_readRecord(in, rec))
        ++records;
    // The scan stops writing once the records pass this position: a file whose records reach past
    // it may have left files out.
    if (f.pos() <= qint64(MP_InfoFile_lastWritePosition))
        return 0;
    f.close();
    QStringList phoneMedia, phoneLists, cardMedia, cardLists;
    m_totalFiles = findStorageFiles(phoneMedia, phoneLists, cardMedia, cardLists);
    if (m_totalFiles > records)
        m_leftOut = m_totalFiles - records;
    return m_leftOut;
}

void mediaLibraryScanThread(MP_MyLibrary *lib)
{
    QStringList phoneMedia, phoneLists, cardMedia, cardLists;
    lib->m_totalFiles = lib->findStorageFiles(phoneMedia, phoneLists, cardMedia, cardLists);
    lib->m_refreshedStorages.clear();
    lib->m_scannedCount = 0;
    lib->m_infoFull = false;
    lib->m_leftOut = 0;
    lib->m_progressStep = quint16(lib->m_totalFiles / 100);
    if (lib->m_progressStep == 0)
        lib->m_progressStep = 1;

    ZConfig cfg(lib->m_listFile, false);
    lib->m_scanInfoFile = lib->m_infoFile + QLatin1String(".scan");
    const bool infoReady = startInfoCopy(lib->m_infoFile, lib->m_scanInfoFile);
    lib->emitProgress(0);

    quint32 writePos = 2, videos = 0, audios = 0, all = 0;
    QStringList artists, albums, genres;
    if (lib->m_totalFiles != 0 && infoReady) {
        const QString card = MP_MyLibrary::memoryCardName();
        const QString phone = MP_MyLibrary::phoneStorageName();
        for (const QString &storage : lib->m_searchOrder) {
            const QStringList *files = storage == card ? &cardMedia : storage == phone ? &phoneMedia : nullptr;
            if (!files)
                break;
            if (!lib->refreshMediaList(writePos, videos, audios, all, *files, artists, albums, genres))
                break;
            lib->m_refreshedStorages << storage;
        }
    }

    MP_InfoFile_rewriteNumbered(cfg, QStringLiteral("allplaylist"), cardLists + phoneLists);
    MP_InfoFile_rewriteNumbered(cfg, QStringLiteral("artistlist"), artists);
    MP_InfoFile_rewriteNumbered(cfg, QStringLiteral("albumlist"), albums);
    MP_InfoFile_rewriteNumbered(cfg, QStringLiteral("genrelist"), genres);
    cfg.writeEntry(QStringLiteral("allvideos"), QStringLiteral("counter"), int(videos));
    cfg.writeEntry(QStringLiteral("allaudios"), QStringLiteral("counter"), int(audios));
    cfg.writeEntry(QStringLiteral("allmedias"), QStringLiteral("counter"), int(all));
    // Committed before the last signal, so a receiver of 100 reads the new sections. The records
    // go first: a kill between the two leaves the new records under the old lists of names.
    const bool committed = infoReady && writeRecordCount(lib->m_scanInfoFile, lib->m_scannedCount) &&
                           commitInfoCopy(lib->m_scanInfoFile, lib->m_infoFile);
    QFile::remove(lib->m_scanInfoFile);
    // Without new records the old library stays as it was, its lists of names too.
    if (!committed)
        fprintf(stderr, "media library: the scan could not replace %s; the library is kept as it was\n",
                qPrintable(lib->m_infoFile));
    else if (!cfg.flush())
        fprintf(stderr, "media library: the list file could not be written\n");

    // The file's size is fixed: what did not fit is counted, so the user can be told.
    if (lib->m_infoFull && lib->m_totalFiles > lib->m_scannedCount)
        lib->m_leftOut = lib->m_totalFiles - lib->m_scannedCount;
    lib->m_refreshing = false;
    lib->m_stopRefresh = false;
    lib->emitProgress(100);
}
