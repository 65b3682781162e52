#pragma once
// What the media library's tests share: a sandboxed phone with its storage roots, a library
// object over a real player engine, and the Python helpers that make media files and read them
// back.
#include "mp_mylibrary.h"
#include "mp_playerengine.h"
#include "sandbox.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Failures show texts as texts.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Runs tests/<script> with python3 and the arguments; the standard output, or a test failure.
QByteArray runPython(const QString &script, const QStringList &args, int *status = nullptr);
// Runs a program; its standard output. status gets the exit code (-1 when it could not start).
QByteArray runProgram(const QString &program, const QStringList &args, int *status = nullptr,
                      const QByteArray &input = QByteArray());
bool haveProgram(const QString &program);

// Reaches the library's scan flag, so a test can wait for a stop request to land.
class MP_MyLibraryTestPeer {
public:
    static bool stopRequested(const MP_MyLibrary *l) { return l->m_stopRefresh.load(); }
    static QStringList refreshedStorages(const MP_MyLibrary *l) { return l->m_refreshedStorages; }
    static QList<unsigned int> playOrder(const MP_MyLibrary *l) { return l->m_playOrder; }
    static void setPlayOrder(MP_MyLibrary *l, const QList<unsigned int> &o) { l->m_playOrder = o; }
    static void setActiveIndex(MP_MyLibrary *l, int i) { l->m_activeIndex = i; }
    static void setMaxItems(MP_MyLibrary *l, quint16 n) { l->m_maxItems = n; }
    static QList<quint8> possibleTypes(const MP_MyLibrary *l) { return l->m_possibleTypes; }
};

// One media file for make_media.py.
struct MediaSpec {
    QString path;
    QString format;   // mp3, ogg, wav, amr, 3gp
    QString title, artist, album, genre;
    QString id3;      // mp3 only: v2-utf16 (default), v2-latin1, v1-gbk, none
};

// Makes the files with sox, lame and mutagen.
void makeMedia(const QList<MediaSpec> &files);
// The tags mutagen reads back, by path (title, artist, album, genre).
QMap<QString, QJsonObject> mutagenTags(const QStringList &paths);
// The info file's records as an independent reader sees them: number, path, type, artist, album, genre.
QList<QJsonArray> infoRecords(const QString &infoFile);

class MediaShelfTest : public SandboxedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh library object (the previous one is destroyed first).
    MP_MyLibrary *makeLibrary();
    QString phone(const QString &rel = QString()) const;   // under QARNEL_DATA_PATH
    QString card(const QString &rel = QString()) const;    // under CARD1_MOUNT_PATH
    QString appWrite(const QString &rel = QString()) const; // under KELVO_APP_WRITE_PATH
    QString writeText(const QString &fullPath, const QByteArray &data) const;
    // Runs a scan to its end; the percentages signalled, on the player's thread.
    QList<int> scanAndWait();

    MP_PlayerEngine engine;
    std::unique_ptr<MP_MyLibrary> lib;
};
