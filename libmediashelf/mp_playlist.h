#pragma once
// MP_PlayList: one .m3u playlist file. Reads UTF-16 (either byte order) and UTF-8 with their
// marks, and unmarked GBK, BIG5 or UTF-8; writes UTF-8 with its mark, one item a line.
#include <QObject>
#include <QString>
#include <QStringList>

class QTextCodec;

class MP_PlayList : public QObject {
    Q_OBJECT
public:
    MP_PlayList() : QObject(nullptr) {}

    bool load();
    bool save();
    bool remove();
    bool rename(QString newName);
    bool isSynced();
    QTextCodec *guessChineseCodec(char *buffer, uint length);
    QString decodingTextBuff(char *buffer, uint length);

    // Whether newName can name a playlist file: one path component, no control characters, and
    // short enough for the file system once ".m3u" is added.
    static bool isValidName(const QString &newName);

    QString m_fileName;
    QStringList m_items;

    // Files larger than this are not playlists anyone made by hand.
    enum { MaxFileSize = 4 * 1024 * 1024 };
    // A file name's bytes, leaving room for the suffix of the temporary file it is written as.
    enum { MaxFileNameBytes = 255 - 11 };
};
