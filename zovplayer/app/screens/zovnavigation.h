#pragma once
// The player's process-wide state and the operations every screen shares: which screen is
// current, where packages are saved, moving between the file list, the play screen and the
// download screen, and reading and writing package files.
#include "zovpackage.h"

#include <QEvent>
#include <QString>

class QPixmap;
class ZMessageBox;
class ZovMainWidget;

// Custom events of the player.
enum ZovEventType {
    ZovEventSoundNotify = 1001,
    ZovEventShowList = 1020,
    ZovEventPlayFile = 1021,
    ZovEventDownload = 1022,
    ZovEventOpenSelected = 1023,
    ZovEventPauseRetry = 1030
};

// An event that carries a file path (play this file, download this package).
class ZovPathEvent : public QEvent {
public:
    ZovPathEvent(int type, const QString &path) : QEvent(QEvent::Type(type)), m_path(path) {}
    QString path() const { return m_path; }

private:
    QString m_path;
};

enum ZovScreen { ZovScreenNone = 0, ZovScreenDownload = 1, ZovScreenList = 2, ZovScreenPlay = 3 };

struct ZovPlayerState {
    ZovMainWidget *mainWidget = nullptr;
    int currentScreen = ZovScreenNone;
    QString saveFolder;            // empty until first read: the default save folder
    bool askSaveLocation = true;
    bool cardPulledOut = false;
    bool messageShowing = false;
};
ZovPlayerState &ZovState();
// Forgets everything (a fresh process's state), for tests.
void ZovResetState();

// "/kelvolocal/download/qarnel/MyTavro/" through the phone root.
QString ZovDefaultSaveFolder();
// The memory card's folder for packages.
QString ZovCardSaveFolder();
QString ZovSaveFolder();

void ZovShowList();
void ZovPlayFile(const QString &path);
void ZovStartDownload(const QString &path);

ZovPackage *ZovLoadPackageFile(const QString &path);
// 1 complete, 2 partial, 0 otherwise.
int ZovPackageDownloadState(ZovPackage *pkg);
bool ZovIsFile(const QString &path);
// A package's metadata entry by its ASCII key: the text (null when absent) and the number (found
// false when absent or not a number).
QString ZovPackageText(ZovPackage *pkg, const char *key);
uint32_t ZovPackageNumber(ZovPackage *pkg, const char *key, bool *found);
// The title made safe as one file name: no separators or control characters, not only dots,
// at most ZovTitleMax characters.
enum { ZovTitleMax = 64 };
QString ZovSafeTitle(const QString &title);
QString ZovPackageFileName(ZovPackage *pkg);
int ZovPackageWriteFile(ZovPackage *pkg, QString &path);
int ZovPrepareSave(qint64 size);
QString ZovSaveDescriptor(const QString &path);
int ZovInformation(const QString &text, const QString &button0, const QString &button1 = QString(),
                   const QString &button2 = QString());
// Runs a message box the caller built, marked as showing while it waits; the button's number.
int ZovExecMessage(ZMessageBox *box);
// A notice that closes by itself, on the active window (the main widget before any is active).
void ZovTimedMessage(const QString &text, int a = 1, int b = 1);
// Writes "zovplayer: FILE: MESSAGE" to standard error, so an error shown in a message box is seen
// on a headless run and in logs too.
void ZovReportFileError(const QString &path, const char *english);

// A file that cannot be played: the message (already translated) with the file's name under it,
// shown until the user dismisses it, and english with the path on standard error.
void ZovFileMessage(const QString &path, const QString &text, const char *english);

// Texts of the main widget.
QString ZovMainText(const char *english);
