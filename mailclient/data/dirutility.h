#pragma once
// The mail data tree under the system data root: the base folder with the settings file, the
// temporary folder, and per account numbered message folders of at most 300 entries, on the
// phone or the memory card. The store is private: folders 0700, files 0600.
#include <QString>

class QFile;

class EMAIL_UnicodeUtility {
public:
    static void toUnicode(unsigned short *dest, unsigned int n, const QString &s);
    static void toString(QString &out, const unsigned short *src);
};

class EMAIL_DirUtility {
public:
    enum { MSG_FOLDER_COUNT = 300, MSG_FOLDER_ENTRIES = 300 };
    static QString baseLocation() { return location(0, true); }
    static QString baseTmpLocation() { return location(2, true); }
    static QString dataLocation(bool inPhone) { return location(1, inPhone); }
    static QString cardLocation();
    static bool isCardInserted() { return !cardLocation().isEmpty(); }
    static QString location(int kind, bool inPhone);
    static int findOrCreateDir(const QString &path);
    static int deleteDir(const QString &path);
    static int checkPath();
    static int getMsgSaveFolder(unsigned int accountId, QString &out);
};

QString EMAIL_DB_accountDir(const QString &id, bool inPhone);
QString EMAIL_DB_accountDir(unsigned int id, bool inPhone);
int EMAIL_DB_findMsgSaveFolder(unsigned int accountId, QString &out, bool inPhone);
int EMAIL_DB_copyToTempFile(const QString &source, QString &out);
// Moves a file into place, replacing what is there: a rename, or a copy and unlink across file
// systems. 0, or the errno of the failure.
int EMAIL_DB_moveFile(const QString &source, const QString &destination);
// Makes the files moved into place since the last call, their folders and the database's
// committed rows survive a power cut. Moves are only written back here, once per batch, so a
// receive pays for one sync per file rather than several. 0, or the errno of the failure (or the
// database's code); the files stay listed for the next call after a failure.
int EMAIL_DB_makeDurable();

class EMAIL_TempFile {
public:
    EMAIL_TempFile() = default;
    ~EMAIL_TempFile();
    EMAIL_TempFile(const EMAIL_TempFile &) = delete;
    EMAIL_TempFile &operator=(const EMAIL_TempFile &) = delete;

    bool create();
    QString getName() const;
    int getStatus() const { return status; }
    void setAutoDelete(bool on) { autoDelete = on; }
    QFile *open();
    int close();
    void remove();

private:
    int status = 0;
    QString name;
    QFile *file = nullptr;   // owned
    bool autoDelete = false;
};
