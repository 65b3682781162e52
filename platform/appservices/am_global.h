#pragma once
// AM_Global: the application manager's platform facts: where preloaded, native and installed
// applications live, where the manager keeps its working files, how much room a directory takes,
// and a few services other programs hand work to (wallpaper, MMS, WAP push records).
#include <QByteArray>
#include <QList>
#include <QString>

class AM_Global {
public:
    // Storage an installed application lives on.
    enum Device { DEVICE_NONE = 0, DEVICE_PHONE = 1, DEVICE_CARD = 2 };
    // Numbers of the applications whose settings store SETUP_SET_Manager opens by number.
    enum Apps { APP_EMAIL = 64, APP_ALARMCLOCK = 77, APP_PICTUREEDITOR = 81 };

    // Factory applications and the factory copies of the registry files.
    static QString getPreloadDir();
    // The platform's own (native) programs.
    static QString getNativeDir();
    // The application manager's working files (registry copies, user settings).
    static QString getAppWriteAmDir();
    // Files of applications installed on the memory card.
    static QString getInstCardDir();
    // Where Qt applications installed on the given storage are unpacked; empty for any other device.
    static QString getInstalledQtDir(Device device);

    // Bytes the directory's files occupy on the disk (allocated blocks), counted recursively;
    // 0 for a missing directory.
    static quint64 getBlockSize(const QString &path);
    // Total of the file sizes below the directory, in bytes (saturates at the largest int).
    static int getDirSize(const QString &path);

    // The carrier edition's menu (flex bit 174).
    static bool QRTNFlexBitEnable();

    // Makes the image file the idle screen's wallpaper. True when the file exists and the
    // scripted answer (setWallPaperResult) is true.
    static bool setWallPaper(const QString &path);
    static QString currentWallPaper();
    static void setWallPaperResult(bool ok);

    // Opens the MMS composer with the recipients and an attachment; recorded, always true.
    static bool sendMms(const QString &recipients, const QString &attachment, bool flag, int app);

    // Hands a WAP push record (SI or SL) to the messaging centre; recorded, true for a record.
    static bool sendWapPushMsgToMessagingCenter(const void *record, int length);
    static QByteArray lastWapPushRecord();
    // Every record handed over by any process, in order: each is also appended to
    // "/tmp/.am/am_wappush.dat" (a 4-byte little-endian length, then the record), in the
    // services' private folder (AM_ServiceLog::sharedFolder).
    static QList<QByteArray> sharedWapPushRecords();
    static QString wapPushRecordPath();
};
