#pragma once
// The sync manager's ActiveSync client: one session at a time, carrying out the mail client's
// requests against the Exchange server named in the sync profile, over HTTP with WBXML bodies.
// What it receives goes straight into the phone's mail store (the same database the mail client
// has open: message rows, their files and the server ids in the track table); progress and the
// outcome go back as reports (type, a, b, c), as the mail client's sync-manager client reads them.
//
// Profile: the sync application's settings file "as_profile", group "Server": "Url" (the server's
// ActiveSync address, "https://host/Microsoft-Server-ActiveSync"), "User", "Password", "DeviceId".
// State kept between sessions: "as_state" beside it (folder and collection sync keys).
#include "aswbxml.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class AS_Session : public QObject {
    Q_OBJECT
public:
    enum Report {
        ReportProgress = 1, ReportStarted = 2, ReportBusy = 3, ReportDone = 6, ReportFailed = 7,
        ReportIncomplete = 9, ReportNoHost = 10, ReportSentId = 12, ReportAborted = 15
    };
    enum Kind {
        KindEmails = 2, KindFolders = 1100, KindSending = 1104, KindFetch = 1106, KindAttachments = 1107,
        KindVersion = 1108, KindInit = 1109
    };
    using Reporter = std::function<void(int type, int a, int b, int c)>;

    explicit AS_Session(Reporter report, QObject *parent = nullptr);
    ~AS_Session() override;

    // True when the profile names a server: the requests are then carried out, else the caller
    // answers as before.
    static bool configured();
    bool busy() const { return m_busy; }

    // Each answers 0 when the session started, 4 while another session runs (reported as 3 too).
    int sendAndReceive();
    int sendMail(quint32 messageId);
    int syncFolder(quint32 folderId);
    int fetch(quint32 messageId, quint32 folderId);
    void cancel();

private:
    using Step = std::function<void()>;
    int begin(const QList<Step> &steps);
    void next();
    void finish(int type);
    void report(int type, int a = 0, int b = 0, int c = 0);
    void post(const char *command, const ASW_Node &body, const std::function<void(const ASW_Node &)> &done);
    void fail(int type, const char *why);

    void checkVersion();
    void folderSync();
    void syncCollection(quint32 folderId, int attempt);
    void sendOne(quint32 messageId);
    void sendOutbox();
    void fetchOne(quint32 messageId, quint32 folderId);
    void syncKeptFolders();

    Reporter m_report;
    QNetworkAccessManager *m_net = nullptr;
    QNetworkReply *m_reply = nullptr;
    QList<Step> m_steps;
    bool m_busy = false;
    bool m_changed = false;
    int m_done = 0;          // messages stored this session
    QString m_url, m_user, m_password, m_device, m_version;
    quint32 m_account = 0;
};
