#pragma once
// The info file's records and the list file's numbered sections, shared by the readers and the scan.
#include <QDataStream>
#include <QString>
#include <QStringList>

class ZConfig;

struct MP_InfoRecord {
    QString path;
    int type = 0;      // bit 0 audio, bit 1 video
    QString artist;
    QString album;
    QString genre;
};

// Qt 2's stream format: strings as a byte count and UTF-16 big-endian units.
enum { MP_InfoFile_streamVersion = QDataStream::Qt_2_1 };
// Records are written only while the write position is at most this.
enum { MP_InfoFile_lastWritePosition = 198499 };

// False when the stream ran out or held a damaged record.
bool MP_InfoFile_readRecord(QDataStream &in, MP_InfoRecord &rec);
void MP_InfoFile_writeRecord(QDataStream &out, qint16 number, const MP_InfoRecord &rec);
// Removes the keys "1" up to the old "counter", then writes the new counter and the entries.
void MP_InfoFile_rewriteNumbered(ZConfig &cfg, const QString &section, const QStringList &entries);
