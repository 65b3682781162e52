// Playlists, info files and list files come from cards written elsewhere: whatever bytes they
// hold, the readers end with an answer, never a crash, a hang or a runaway allocation.
// The first byte chooses the reader: 0 playlist, 1 info file, 2 list file.
#include "mp_mylibrary.h"
#include "mp_playerengine.h"
#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

namespace {
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int which = data[0] % 3;
    QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QString app = Plat_env("KELVO_APP_WRITE_PATH");
    QDir().mkpath(app);
    if (which == 0) {
        MP_PlayList list;
        list.m_fileName = Plat_fixedPath(QStringLiteral("/mmc/mmca1/myMedia/f.m3u"));
        QDir().mkpath(QFileInfo(list.m_fileName).absolutePath());
        put(list.m_fileName, body);
        list.load();
        QByteArray copy = body;
        list.decodingTextBuff(copy.data(), uint(copy.size()));
        return 0;
    }
    MP_PlayerEngine engine;
    MP_MyLibrary lib(&engine);
    if (which == 1) {
        put(lib.infoFile(), body);
        lib.getAllMedia();
        lib.getItemListOfArtist(QStringLiteral("<Unknown>"));
        lib.getMediaListTypes(0, 100);
        QString media = QStringLiteral("media");
        lib.searchBy(QStringLiteral("a"), media);
        lib.getSearchResult(media);
    } else {
        put(lib.listFile(), body);
        MP_MyLibrary again(&engine);
        again.getAllArtists();
        again.getAllPlayLists();
        again.getNextItem();
        again.getPrevItem();
        again.setShuffle(true);
        again.storeAllList();
        again.loadPlayList(QStringLiteral("a"));
    }
    return 0;
}
