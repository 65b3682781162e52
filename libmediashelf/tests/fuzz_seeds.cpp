// Seeds of the readers' fuzz target for the shared replay driver: playlists in each encoding, a
// real info file and a list file with every section.
#include "fuzzreplay.h"
#include "mp_infofile.h"

#include <QBuffer>
#include <QDataStream>

namespace {
// A literal with its zero bytes.
template <size_t N> std::string lit(const char (&s)[N]) { return std::string(s, N - 1); }

std::string infoFile()
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QDataStream out(&buf);
    out.setVersion(MP_InfoFile_streamVersion);
    out << qint16(3);
    for (int i = 0; i < 3; ++i) {
        MP_InfoRecord r;
        r.path = QStringLiteral("/kelvo/user/Music/%1.mp3").arg(i);
        r.type = i;
        r.artist = QStringLiteral("<Unknown>");
        r.album = QString::fromUtf8("专辑");
        r.genre = QStringLiteral("Pop");
        MP_InfoFile_writeRecord(out, qint16(i), r);
    }
    return lit("\x01") + bytes.toStdString();
}
} // namespace

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    r.seeds = {
        lit("\0#EXTM3U\r\nMusic\\a.mp3\r\n/Music/b.mp3\nhttp://h/s\n"),
        lit("\0\xEF\xBB\xBF/a.mp3\n"),
        lit("\0\xFF\xFE/\0a\0\n\0"),
        lit("\0\xFE\xFF\0/\0a\0\n"),
        lit("\0\xD6\xD0\xCE\xC4.mp3\n"),
        infoFile(),
        "\x02[history]\ncounter = 3\n1 = /a\n2 = \n[bookmark]\ncounter = 1\nx = /b\n[currentplaylist]\ncounter = 2\n"
        "1 = /a\n2 = /b\ncurrentitem = 1\n[allplaylist]\ncounter = 2\n1 = /mmc/mmca1/a.m3u\n2 = ../x.m3u\n"
        "[artistlist]\ncounter = 65535\n1 = A\n",
    };
    r.mutationsPerSeed = 80;
    r.rngSeed = 2438;
    r.keepPrefix = 1;
    r.tokens = lit("\n\r\\/#[]=\xFF\xFE\xEF\xBB\xBF\0");
    return r;
}
