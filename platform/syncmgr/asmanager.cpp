#include "asmanager.h"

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
int AS_IpcSendReceive() { return called(QStringLiteral("AS_IpcSendReceive")); }
int AS_IpcSendMail(quint32 messageId) { return called(QStringLiteral("AS_IpcSendMail %1").arg(messageId)); }
int AS_IpcSyncFolder(quint32 folderId) { return called(QStringLiteral("AS_IpcSyncFolder %1").arg(folderId)); }
int AS_IpcFetch(quint32 messageId, quint32 folderId)
{
    return called(QStringLiteral("AS_IpcFetch %1 %2").arg(messageId).arg(folderId));
}
int AS_IpcGetAttachment(quint32 messageId, quint32 folderId, QByteArray name)
{
    return called(QStringLiteral("AS_IpcGetAttachment %1 %2 %3").arg(messageId).arg(folderId).arg(QString::fromUtf8(name)));
}
int AS_IpcCancelSync() { return called(QStringLiteral("AS_IpcCancelSync")); }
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
