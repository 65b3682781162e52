#include "asmanager.h"

#include "assession.h"

namespace {
int g_initResult = 0;
int g_answer = 0;
QStringList g_calls;
AS_Manager *g_instance = nullptr;

int called(const QString &line)
{
    g_calls << line;
    return g_answer;
}

#ifndef AS_STANDIN_PARTIAL
// With a server in the profile the requests are carried out over ActiveSync; without one the
// library answers as scripted.
AS_Session *live()
{
    if (!g_instance || !AS_Session::configured())
        return nullptr;
    auto *s = g_instance->findChild<AS_Session *>();
    if (!s)
        s = new AS_Session([](int type, int a, int b, int c) {
            if (g_instance)
                emit g_instance->sig_report_to_email(type, a, b, c);
        }, g_instance);
    return s;
}
#endif
} // namespace

extern "C" {

int AS_InitSync(int app, const QString &arg)
{
    called(QStringLiteral("AS_InitSync %1 \"%2\"").arg(app).arg(arg));
    return g_initResult;
}

QObject *AS_GetInstance()
{
    g_calls << QStringLiteral("AS_GetInstance");
    if (!g_instance)
        g_instance = new AS_Manager;
    return g_instance;
}

void AS_DeInitSync()
{
    g_calls << QStringLiteral("AS_DeInitSync");
    delete g_instance;
    g_instance = nullptr;
}

#ifndef AS_STANDIN_PARTIAL
int AS_IpcSendReceive()
{
    const int scripted = called(QStringLiteral("AS_IpcSendReceive"));
    AS_Session *s = live();
    return s ? s->sendAndReceive() : scripted;
}
int AS_IpcSendMail(quint32 messageId)
{
    const int scripted = called(QStringLiteral("AS_IpcSendMail %1").arg(messageId));
    AS_Session *s = live();
    return s ? s->sendMail(messageId) : scripted;
}
int AS_IpcSyncFolder(quint32 folderId)
{
    const int scripted = called(QStringLiteral("AS_IpcSyncFolder %1").arg(folderId));
    AS_Session *s = live();
    return s ? s->syncFolder(folderId) : scripted;
}
int AS_IpcFetch(quint32 messageId, quint32 folderId)
{
    const int scripted = called(QStringLiteral("AS_IpcFetch %1 %2").arg(messageId).arg(folderId));
    AS_Session *s = live();
    return s ? s->fetch(messageId, folderId) : scripted;
}
int AS_IpcGetAttachment(quint32 messageId, quint32 folderId, QByteArray name)
{
    const int scripted =
        called(QStringLiteral("AS_IpcGetAttachment %1 %2 %3").arg(messageId).arg(folderId).arg(QString::fromUtf8(name)));
    // The whole message comes with its attachments: fetching it brings the one asked for.
    AS_Session *s = live();
    return s ? s->fetch(messageId, folderId) : scripted;
}
int AS_IpcCancelSync()
{
    const int scripted = called(QStringLiteral("AS_IpcCancelSync"));
    if (AS_Session *s = live())
        s->cancel();
    return scripted;
}
#endif

void AS_StandIn_setInitResult(int result) { g_initResult = result; }
void AS_StandIn_setAnswer(int answer) { g_answer = answer; }

void AS_StandIn_report(int type, int a, int b, int c)
{
    if (g_instance)
        emit g_instance->sig_report_to_email(type, a, b, c);
}

QStringList AS_StandIn_takeCalls()
{
    QStringList c = g_calls;
    g_calls.clear();
    return c;
}
}
