#include "sharetool.h"

#include "uiscript.h"

#include <QFile>

namespace {
QList<SHARE_Tool::Sent> g_shared;
QList<EMAIL_SendMail::Sent> g_mailed;

int send(int method, const SHARE_Tool::OBJECT_INFO &info, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    g_shared.append({method, info.fileName, info.type, path, f.readAll()});
    return 0;
}
} // namespace

int SHARE_Tool::selectMethod(int methods, bool)
{
    int answer = 0;
    if (!UiScript::take(answer))
        return 0;
    return (answer & methods) == answer ? answer : 0;
}

int SHARE_Tool::shareByBt(const OBJECT_INFO &info, const QString &path, bool) { return send(1, info, path); }

int SHARE_Tool::shareByIrda(const OBJECT_INFO &info, const QString &path, bool) { return send(2, info, path); }

QList<SHARE_Tool::Sent> SHARE_Tool::sent() { return g_shared; }

void SHARE_Tool::clearSent() { g_shared.clear(); }

int EMAIL_SendMail::sendMail(const QString &path, const QByteArray &data, int account)
{
    g_mailed.append({path, data, account});
    return 0;
}

QList<EMAIL_SendMail::Sent> EMAIL_SendMail::sent() { return g_mailed; }

void EMAIL_SendMail::clearSent() { g_mailed.clear(); }
