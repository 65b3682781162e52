#pragma once
// The POP3 job: binds to one account per run, drives the POP3 client, writes each arriving
// message or part into a temporary file, hands finished files to the account for storage and
// reports every step as a progress record.
#include "emailcommand.h"
#include "emailpop3client.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "emailaccount.h"
class EMAIL_TempFile;

class EMAIL_POP3Task : public QObject {
    Q_OBJECT
public:
    // Reported after the listing when messages could not be received (the server refused them
    // or their UIDs cannot be sent back): text "%1 of %2 messages could not be received".
    enum { CodeSkipped = 35 };

    EMAIL_POP3Task();
    ~EMAIL_POP3Task() override;

    void setAccount(EMAIL_Account *account) { m_account = account; }
    void checkPassword(const QString &login, const QString &password, const QString &server, int port, bool tls);
    void changeAccountState(const QString &login, const QString &password, const QString &server, int port, int state,
                            bool tls);
    void fetchParts(const QValueList<EMAIL_STRUCT_POP3_FETCH_T> &parts);
    void receive(bool plainRetrieve);
    void cancel();
    UINT32 skippedCount() const { return m_skipped; }
    // "%1 of %2 messages could not be received" of the last run that left messages behind.
    const QString &skippedText() const { return m_skippedText; }

signals:
    void progress(EMAIL_STRUCT_PROGRESS_DATA_T &);

public slots:
    void slotMessageInfo(QString &uid, UINT32 flag);
    void slotData(int &status, const QByteArray &block);
    void slotFinish(int &status);
    void slotFinishAtt(int &status, unsigned int messageId, unsigned int partId, unsigned int subPartId);
    void slotAccChanged(int state);
    void slotGetDownloadUidList(int &status, QStringList &list);
    void slotMakeDurable(int &status);

private slots:
    void slotReceiveProgress(UINT16 code);
    void slotReceiveProgress(UINT16 code, UINT32 index, UINT32 count);
    void slotErrorOfSocket(int code);
    void slotErrorOfSSL(int code);

private:
    EMAIL_POP3Client *begin(const QString &server);
    bool readSettings(QString &server, unsigned &port, bool &tls, UINT32 &limit, bool &keep, QString &login,
                      QString &password);
    void report() { emit progress(m_progress); }
    void reportFileError(int code);
    // The server closed the connection while a reply was due (closed), or answered with something
    // that is no POP3 reply: the job ends at once, saying which.
    void endOnLostConnection(bool closed);
    void dropTempFile();
    void dropWholeMessage();
    static QString receivingText(int n, int total);

    EMAIL_TempFile *m_file = nullptr;
    // The message last fetched whole for its parts (server without ERET), and its UID.
    EMAIL_TempFile *m_whole = nullptr;
    QString m_wholeUid;
    QPointer<EMAIL_Account> m_account;
    EMAIL_STRUCT_PROGRESS_DATA_T m_progress;
    UINT32 m_flag = 0;
    QString m_uid;
    UINT32 m_skipped = 0;
    QString m_skippedText;
};
