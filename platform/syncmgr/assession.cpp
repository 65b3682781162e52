#include "assession.h"

#include "kelvodb.h"
#include "phonepath.h"
#include "zconfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <cstring>

namespace {
// Mail store values the sync manager writes (the mail client reads them the same way).
enum { FolderInbox = 1, FolderDrafts = 2, FolderOutbox = 4, FolderSent = 8, FolderTrash = 16, FolderPersonal = 32 };
enum {
    StatusFetched = 0x1, StatusRead = 0x2, StatusDraft = 0x20, StatusAttachment = 0x80, StatusLocalOnly = 0x800,
    StatusHeaderOnly = 0x10000
};
enum { TextLength = 39, FolderNameLength = 32, WindowSize = 25, Truncation = 51200 };

void logLine(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "{1} %s:%d %s %s\n", __FILE__, __LINE__, what, detail.toLocal8Bit().constData());
}

QString settingsFile(const char *name) { return ZConfig::getSettingDirectory() + QLatin1String(name); }

// Where the sync manager keeps the files of the messages it stores.
QString mailDir() { return Plat_fixedPath("/kelvolocal/airsync/mail"); }

struct FolderRow {
    quint32 id = 0;
    int type = 0;
    QString name;
    bool syncable = false;
};

QList<FolderRow> foldersOf(quint32 account)
{
    QList<FolderRow> out;
    DB_Cursor c;
    DB_Param p(1);
    p.bind(0, account);
    if (DB_QueryWithParam(&c, &p, "select rowid, FolderType, FolderName, FolderSyncable from ifolder where AccountID = :0"))
        return out;
    for (; !c.eof(); c.next()) {
        FolderRow f;
        f.id = quint32(c.getFieldAsInt64(0));
        f.type = c.getFieldAsInt(1);
        f.name = QString::fromUtf16(c.getFieldAsUnicode(2));
        f.syncable = c.getFieldAsInt(3) != 0;
        out << f;
    }
    return out;
}

const FolderRow *folderOfType(const QList<FolderRow> &rows, int type)
{
    for (const FolderRow &f : rows)
        if (f.type == type)
            return &f;
    return nullptr;
}

QString collectionKey(quint32 folderId) { return QString::number(folderId); }

// The server's collection and its sync key for a local folder ("" when the folder has none yet).
void collectionOf(quint32 folderId, QString &serverId, QString &key)
{
    const QStringList v = ZConfig(settingsFile("as_state")).readEntry("Collections", collectionKey(folderId)).split('\t');
    serverId = v.value(0);
    key = v.value(1, QStringLiteral("0"));
}

void setCollection(quint32 folderId, const QString &serverId, const QString &key)
{
    ZConfig cfg(settingsFile("as_state"), true);
    cfg.writeEntry("Collections", collectionKey(folderId), serverId + '\t' + key);
    cfg.flush();
}

int messageClassOf(const QByteArray &klass)
{
    if (klass.startsWith("IPM.Schedule.Meeting.Request"))
        return 3;
    if (klass.startsWith("IPM.Schedule.Meeting.Canceled"))
        return 4;
    if (klass.startsWith("IPM.Schedule.Meeting.Resp.Pos"))
        return 5;
    if (klass.startsWith("IPM.Schedule.Meeting.Resp.Tent"))
        return 6;
    if (klass.startsWith("IPM.Schedule.Meeting.Resp.Neg"))
        return 7;
    return 0;
}

QString column(const QByteArray &text) { return QString::fromUtf8(text).simplified().left(TextLength); }

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

QString fileOf(const QString &dir, quint32 id) { return dir + '/' + QString::number(id) + QLatin1String(".eml"); }

// One message the server added, stored in a local folder with its server id.
bool storeMessage(quint32 folderId, const QByteArray &serverId, const ASW_Node &data)
{
    const ASW_Node *body = data.child("Body");
    const QByteArray mime = body ? body->value("Data") : QByteArray();
    quint32 status = StatusFetched;
    if (data.value("Read") == "1")
        status |= StatusRead;
    if (data.child("Attachments"))
        status |= StatusAttachment;
    if (body && body->value("Truncated") == "1")
        status |= StatusHeaderOnly;
    const int importance = data.value("Importance", "1").toInt();
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(data.value("DateReceived")), Qt::ISODateWithMs);
    const QString dir = mailDir();
    if (!QDir().mkpath(dir))
        return false;
    const QString from = column(data.value("From")), to = column(data.value("To")), subject = column(data.value("Subject"));
    const QByteArray path = QFile::encodeName(dir);
    DB_Transaction tx(0);
    if (tx.status())
        return false;
    DB_Param p(10);
    p.bind(0, folderId);
    p.bind(1, when.isValid() ? quint32(when.toSecsSinceEpoch()) : 0u);
    p.bind(2, from.utf16());
    p.bind(3, to.utf16());
    p.bind(4, subject.utf16());
    p.bind(5, status);
    p.bind(6, path.constData());
    p.bind(7, body ? body->value("EstimatedDataSize", QByteArray::number(mime.size())).toUInt() : 0u);
    p.bind(8, importance == 2 ? 1 : importance == 0 ? 5 : 3);
    p.bind(9, messageClassOf(data.value("MessageClass")));
    if (DB_ExecWithParam(&p, "insert into main.imail ( FolderID, Date, \"From\", \"To\", Subject, Status, Path, Size, "
                             "Priority, MessageClass ) values ( :0, :1, :2, :3, :4, :5, :6, :7, :8, :9 )"))
        return false;
    const quint32 id = DB_GetTag();
    DB_Param t(4);
    t.bind(0, folderId);
    t.bind(1, id);
    t.bind(2, serverId.constData());
    t.bind(3, 0);
    if (DB_ExecWithParam(&t, "insert into itrack ( FolderID, MailID, MailUID, Status ) values ( :0, :1, :2, :3 )"))
        return false;
    if (!writeFile(fileOf(dir, id), mime))
        return false;
    return tx.commit() == DB_OK;
}

// Removes a message row, its track row and its file.
void dropMessage(quint32 id)
{
    DB_Cursor c;
    DB_Param p(1);
    p.bind(0, id);
    QString dir;
    if (DB_QueryWithParam(&c, &p, "select Path from imail where rowid = :0") == 0 && !c.eof())
        dir = QFile::decodeName(c.getFieldAsChar(0));
    DB_Param d(1);
    d.bind(0, id);
    DB_ExecWithParam(&d, "delete from imail where rowid = :0");
    DB_Param k(1);
    k.bind(0, id);
    DB_ExecWithParam(&k, "delete from itrack where MailID = :0");
    if (!dir.isEmpty())
        QFile::remove(fileOf(dir, id));
}

QList<quint32> messagesWithServerId(quint32 folderId, const QByteArray &serverId)
{
    QList<quint32> out;
    DB_Cursor c;
    DB_Param p(2);
    p.bind(0, folderId);
    p.bind(1, serverId.constData());
    if (DB_QueryWithParam(&c, &p, "select MailID from itrack where FolderID = :0 and MailUID = :1") == 0)
        for (; !c.eof(); c.next())
            out << quint32(c.getFieldAsInt64(0));
    return out;
}
} // namespace

AS_Session::AS_Session(Reporter report, QObject *parent) : QObject(parent), m_report(std::move(report)) {}

AS_Session::~AS_Session()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
    delete m_net;
}

bool AS_Session::configured()
{
    return !ZConfig(settingsFile("as_profile")).readEntry("Server", "Url").isEmpty();
}

void AS_Session::report(int type, int a, int b, int c)
{
    // Reports reach the mail client after the request call returned, as from the sync process.
    QMetaObject::invokeMethod(this, [this, type, a, b, c] { m_report(type, a, b, c); }, Qt::QueuedConnection);
}

int AS_Session::begin(const QList<Step> &steps)
{
    if (m_busy) {
        report(ReportBusy);
        return 4;
    }
    m_busy = true;
    m_changed = false;
    m_done = 0;
    m_steps = steps;
    ZConfig profile(settingsFile("as_profile"));
    m_url = profile.readEntry("Server", "Url");
    m_user = profile.readEntry("Server", "User");
    m_password = profile.readEntry("Server", "Password");
    m_device = profile.readEntry("Server", "DeviceId");
    DB_Cursor c;
    m_account = 0;
    if (DB_Query(&c, "select rowid from vpeacc where ReceiveServerType = 2") == 0 && !c.eof())
        m_account = quint32(c.getFieldAsInt64(0));
    const QUrl url(m_url);
    if (m_url.isEmpty() || m_user.isEmpty() || m_device.isEmpty() || !url.isValid() || !m_account) {
        finish(ReportIncomplete);
        return 0;
    }
    // Credentials travel in every request: only over TLS, or to this machine.
    const QHostAddress host(url.host());
    const bool local = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
    if (url.scheme() != QLatin1String("https") && !(url.scheme() == QLatin1String("http") && local)) {
        logLine("refusing to send credentials over", url.scheme() + "://" + url.host());
        finish(ReportFailed);
        return 0;
    }
    report(ReportStarted);
    report(ReportProgress, KindInit, 0, 0);
    m_steps.prepend([this] { checkVersion(); });
    QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
    return 0;
}

void AS_Session::next()
{
    if (!m_busy)
        return;
    if (m_steps.isEmpty()) {
        finish(ReportDone);
        return;
    }
    Step s = m_steps.takeFirst();
    s();
}

void AS_Session::finish(int type)
{
    m_busy = false;
    m_steps.clear();
    report(type, 0, m_changed ? 1 : 0, 0);
}

void AS_Session::fail(int type, const char *why)
{
    logLine("sync failed:", QString::fromLatin1(why));
    finish(type);
}

void AS_Session::cancel()
{
    if (!m_busy)
        return;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    finish(ReportAborted);
}

void AS_Session::post(const char *command, const ASW_Node &body, const std::function<void(const ASW_Node &)> &done)
{
    if (!m_net)
        m_net = new QNetworkAccessManager(this);
    QUrl url(m_url);
    QUrlQuery q(url);
    q.addQueryItem(QStringLiteral("Cmd"), QString::fromLatin1(command));
    q.addQueryItem(QStringLiteral("User"), m_user);
    q.addQueryItem(QStringLiteral("DeviceId"), m_device);
    q.addQueryItem(QStringLiteral("DeviceType"), QStringLiteral("Phone"));
    url.setQuery(q);
    QNetworkRequest req(url);
    req.setRawHeader("Authorization", "Basic " + (m_user + ':' + m_password).toUtf8().toBase64());
    req.setRawHeader("User-Agent", "KelvoSync/1.0");
    req.setTransferTimeout(60000);
    const bool options = !std::strcmp(command, "OPTIONS");
    if (options) {
        m_reply = m_net->sendCustomRequest(req, "OPTIONS");
    } else {
        req.setRawHeader("MS-ASProtocolVersion", m_version.toLatin1());
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/vnd.ms-sync.wbxml"));
        const QByteArray bytes = ASW_encode(body);
        if (bytes.isEmpty()) {
            fail(ReportFailed, "request could not be encoded");
            return;
        }
        m_reply = m_net->post(req, bytes);
    }
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, done, options] {
        m_reply = nullptr;
        reply->deleteLater();
        const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::HostNotFoundError) {
            fail(ReportNoHost, "host not found");
            return;
        }
        if (reply->error() != QNetworkReply::NoError || http != 200) {
            logLine("server answered", QString::number(http) + ' ' + reply->errorString());
            finish(ReportFailed);
            return;
        }
        ASW_Node answer;
        if (options) {
            answer.name = "OPTIONS";
            answer.text = reply->rawHeader("MS-ASProtocolVersions");
        } else {
            const QByteArray bytes = reply->readAll();
            if (!bytes.isEmpty() && !ASW_decode(bytes, answer)) {
                fail(ReportFailed, "malformed answer");
                return;
            }
        }
        done(answer);
    });
}

void AS_Session::checkVersion()
{
    report(ReportProgress, KindVersion, 0, 0);
    post("OPTIONS", ASW_Node(), [this](const ASW_Node &answer) {
        const QList<QByteArray> versions = answer.text.split(',');
        for (const char *v : {"14.1", "14.0", "12.1"})
            if (versions.contains(v)) {
                m_version = QString::fromLatin1(v);
                next();
                return;
            }
        fail(ReportFailed, "no protocol version in common");
    });
}

void AS_Session::folderSync()
{
    report(ReportProgress, KindFolders, 0, 0);
    ZConfig state(settingsFile("as_state"), true);
    ASW_Node req("FolderSync", 7);
    req.add("SyncKey", state.readEntry("Folders", "SyncKey", QStringLiteral("0")).toUtf8());
    post("FolderSync", req, [this](const ASW_Node &answer) {
        const QByteArray status = answer.value("Status");
        if (status == "9") {
            // The server forgot the hierarchy: start it over once.
            ZConfig s(settingsFile("as_state"), true);
            if (s.readEntry("Folders", "SyncKey", QStringLiteral("0")) != QLatin1String("0")) {
                s.writeEntry("Folders", "SyncKey", QStringLiteral("0"));
                s.flush();
                m_steps.prepend([this] { folderSync(); });
                next();
                return;
            }
        }
        if (status != "1") {
            fail(ReportFailed, "folder sync refused");
            return;
        }
        const QList<FolderRow> local = foldersOf(m_account);
        if (const ASW_Node *changes = answer.child("Changes")) {
            for (const ASW_Node &add : changes->children) {
                if (add.name != "Add")
                    continue;
                const int type = add.value("Type").toInt();
                const QString serverId = QString::fromUtf8(add.value("ServerId"));
                const QString name = QString::fromUtf8(add.value("DisplayName")).left(FolderNameLength);
                int localType = 0;
                switch (type) {
                case 2: localType = FolderInbox; break;
                case 3: localType = FolderDrafts; break;
                case 4: localType = FolderTrash; break;
                case 5: localType = FolderSent; break;
                case 12: localType = FolderPersonal; break;
                default: continue;   // calendars, contacts, the server's outbox
                }
                quint32 id = 0;
                for (const FolderRow &f : local)
                    if (f.type == localType && (localType != FolderPersonal || f.name == name))
                        id = f.id;
                if (!id && localType == FolderPersonal) {
                    // A new server folder: kept on the phone only once the user asks for it.
                    DB_Param p(6);
                    p.bind(0, m_account);
                    p.bind(1, name.utf16());
                    p.bind(2, FolderPersonal);
                    p.bind(3, 2);
                    p.bind(4, 3);
                    p.bind(5, 0);
                    if (DB_ExecWithParam(&p, "insert into ifolder ( AccountID, FolderName, FolderType, FolderViewType, "
                                             "FolderSortType, FolderSyncable ) values ( :0, :1, :2, :3, :4, :5 )") == 0) {
                        id = DB_GetTag();
                        m_changed = true;
                    }
                }
                if (id)
                    setCollection(id, serverId, QStringLiteral("0"));
            }
        }
        ZConfig s(settingsFile("as_state"), true);
        s.writeEntry("Folders", "SyncKey", QString::fromUtf8(answer.value("SyncKey")));
        s.flush();
        next();
    });
}

void AS_Session::syncCollection(quint32 folderId, int attempt)
{
    QString serverId, key;
    collectionOf(folderId, serverId, key);
    if (serverId.isEmpty()) {
        // Not on the server (or the hierarchy is not known yet): nothing to bring.
        next();
        return;
    }
    ASW_Node collection("Collection", 0);
    collection.add("SyncKey", key.toUtf8()).add("CollectionId", serverId.toUtf8());
    if (key != QLatin1String("0")) {
        collection.add(ASW_Node("GetChanges"));
        collection.add("WindowSize", QByteArray::number(WindowSize));
        ASW_Node pref("BodyPreference", 17);
        pref.add("Type", "4").add("TruncationSize", QByteArray::number(Truncation));
        ASW_Node options("Options");
        options.add("MIMESupport", "2").add(pref);
        collection.add(options);
    }
    ASW_Node req("Sync", 0);
    req.add(ASW_Node("Collections").add(collection));
    post("Sync", req, [this, folderId, serverId, key, attempt](const ASW_Node &answer) {
        if (answer.name.isEmpty()) {   // nothing changed since the last key
            next();
            return;
        }
        const ASW_Node *cols = answer.child("Collections");
        const ASW_Node *col = cols ? cols->child("Collection") : nullptr;
        if (!col) {
            fail(ReportFailed, "sync answer without collection");
            return;
        }
        const QByteArray status = col->value("Status");
        if (status == "3" && attempt < 2) {
            // The server no longer knows the key: synchronise the folder again from the start.
            setCollection(folderId, serverId, QStringLiteral("0"));
            syncCollection(folderId, attempt + 1);
            return;
        }
        if (status != "1") {
            fail(ReportFailed, "sync refused");
            return;
        }
        if (const ASW_Node *commands = col->child("Commands")) {
            int total = 0;
            for (const ASW_Node &c : commands->children)
                total += c.name == "Add";
            int done = 0;
            for (const ASW_Node &c : commands->children) {
                const QByteArray sid = c.value("ServerId");
                if (c.name == "Add") {
                    if (!messagesWithServerId(folderId, sid).isEmpty())
                        continue;   // already here (an answer repeated after a lost key)
                    const ASW_Node *data = c.child("ApplicationData");
                    if (!data || !storeMessage(folderId, sid, *data)) {
                        fail(ReportFailed, "message could not be stored");
                        return;
                    }
                    m_changed = true;
                    report(ReportProgress, KindEmails, ++done, total);
                } else if (c.name == "Delete") {
                    for (quint32 id : messagesWithServerId(folderId, sid)) {
                        dropMessage(id);
                        m_changed = true;
                    }
                }
            }
        }
        const QString newKey = QString::fromUtf8(col->value("SyncKey"));
        setCollection(folderId, serverId, newKey);
        // The first exchange only fetches a key; then as many rounds as the server has more.
        if (key == QLatin1String("0") || col->child("MoreAvailable"))
            m_steps.prepend([this, folderId] { syncCollection(folderId, 0); });
        next();
    });
}

void AS_Session::syncKeptFolders()
{
    QList<Step> steps;
    for (const FolderRow &f : foldersOf(m_account))
        if (f.type == FolderInbox || (f.syncable && f.type != FolderOutbox && f.type != FolderDrafts))
            steps << [this, id = f.id] { syncCollection(id, 0); };
    m_steps = steps + m_steps;
    next();
}

void AS_Session::sendOne(quint32 messageId)
{
    DB_Cursor c;
    DB_Param p(1);
    p.bind(0, messageId);
    if (DB_QueryWithParam(&c, &p, "select Path, Status from imail where rowid = :0") || c.eof()) {
        fail(ReportFailed, "no such message to send");
        return;
    }
    const QString file = fileOf(QFile::decodeName(c.getFieldAsChar(0)), messageId);
    const quint32 status = quint32(c.getFieldAsInt64(1));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(ReportFailed, "message file unreadable");
        return;
    }
    const QList<FolderRow> local = foldersOf(m_account);
    const FolderRow *sent = folderOfType(local, FolderSent);
    const bool serverKeepsSent = sent && sent->syncable;
    report(ReportProgress, KindSending, 0, 0);
    ASW_Node req("SendMail", 21);
    req.add("ClientId", QByteArray::number(messageId));
    if (serverKeepsSent)
        req.add(ASW_Node("SaveInSentItems"));
    req.add("Mime", f.readAll());
    post("SendMail", req, [this, messageId, status, serverKeepsSent, sentId = sent ? sent->id : 0u](const ASW_Node &answer) {
        if (!answer.name.isEmpty() && answer.value("Status", "1") != "1") {
            fail(ReportFailed, "message refused");
            return;
        }
        if (serverKeepsSent || !sentId) {
            // The server files its own copy in Sent Items; the next synchronisation brings it.
            dropMessage(messageId);
        } else {
            DB_Param u(3);
            u.bind(0, messageId);
            u.bind(1, sentId);
            u.bind(2, (status & ~quint32(StatusDraft)) | StatusLocalOnly);
            DB_ExecWithParam(&u, "update imail set FolderID = :1, Status = :2 where rowid = :0");
        }
        m_changed = true;
        report(ReportSentId, 0, int(messageId), 0);
        next();
    });
}

void AS_Session::sendOutbox()
{
    const FolderRow *outbox = nullptr;
    const QList<FolderRow> local = foldersOf(m_account);
    outbox = folderOfType(local, FolderOutbox);
    QList<Step> steps;
    if (outbox) {
        DB_Cursor c;
        DB_Param p(1);
        p.bind(0, outbox->id);
        if (DB_QueryWithParam(&c, &p, "select rowid from imail where FolderID = :0 order by rowid") == 0)
            for (; !c.eof(); c.next())
                steps << [this, id = quint32(c.getFieldAsInt64(0))] { sendOne(id); };
    }
    m_steps = steps + m_steps;
    next();
}

void AS_Session::fetchOne(quint32 messageId, quint32 folderId)
{
    QString serverId, key;
    collectionOf(folderId, serverId, key);
    DB_Cursor c;
    DB_Param p(1);
    p.bind(0, messageId);
    if (serverId.isEmpty() || DB_QueryWithParam(&c, &p, "select MailUID from itrack where MailID = :0") || c.eof()) {
        fail(ReportFailed, "message not known to the server");
        return;
    }
    const QByteArray sid = c.getFieldAsChar(0);
    report(ReportProgress, KindFetch, 0, 0);
    ASW_Node fetch("Fetch", 20);
    fetch.add("Store", "Mailbox").add("CollectionId", serverId.toUtf8(), 0).add("ServerId", sid, 0);
    ASW_Node pref("BodyPreference", 17);
    pref.add("Type", "4");
    fetch.add(ASW_Node("Options", 20).add("MIMESupport", "2", 0).add(pref));
    ASW_Node req("ItemOperations", 20);
    req.add(fetch);
    post("ItemOperations", req, [this, messageId](const ASW_Node &answer) {
        const ASW_Node *resp = answer.child("Response");
        const ASW_Node *f = resp ? resp->child("Fetch") : nullptr;
        const ASW_Node *props = f ? f->child("Properties") : nullptr;
        const ASW_Node *body = props ? props->child("Body") : nullptr;
        if (!body || f->value("Status") != "1") {
            fail(ReportFailed, "fetch refused");
            return;
        }
        DB_Cursor c;
        DB_Param p(1);
        p.bind(0, messageId);
        if (DB_QueryWithParam(&c, &p, "select Path, Status from imail where rowid = :0") || c.eof()) {
            fail(ReportFailed, "message gone");
            return;
        }
        const QString file = fileOf(QFile::decodeName(c.getFieldAsChar(0)), messageId);
        const quint32 status = quint32(c.getFieldAsInt64(1)) & ~quint32(StatusHeaderOnly);
        const QByteArray mime = body->value("Data");
        if (!writeFile(file, mime)) {
            fail(ReportFailed, "message file unwritable");
            return;
        }
        DB_Param u(3);
        u.bind(0, messageId);
        u.bind(1, status);
        u.bind(2, quint32(mime.size()));
        DB_ExecWithParam(&u, "update imail set Status = :1, Size = :2 where rowid = :0");
        m_changed = true;
        next();
    });
}

int AS_Session::sendAndReceive()
{
    return begin({[this] { sendOutbox(); }, [this] { folderSync(); }, [this] { syncKeptFolders(); }});
}

int AS_Session::sendMail(quint32 messageId)
{
    return begin({[this, messageId] { sendOne(messageId); }});
}

int AS_Session::syncFolder(quint32 folderId)
{
    return begin({[this] { folderSync(); }, [this, folderId] { syncCollection(folderId, 0); }});
}

int AS_Session::fetch(quint32 messageId, quint32 folderId)
{
    return begin({[this, messageId, folderId] { fetchOne(messageId, folderId); }});
}
