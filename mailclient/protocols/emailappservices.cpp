#include "emailappservices.h"

namespace {
EMAIL_AppServices::Handlers g_handlers;
bool g_receiving = false;
} // namespace

void EMAIL_AppServices::install(const Handlers &handlers) { g_handlers = handlers; }

QStringList &EMAIL_AppServices::journal()
{
    static QStringList j;
    return j;
}

bool EMAIL_AppServices::isReceiving() { return g_receiving; }

void EMAIL_AppServices::setReceiving()
{
    g_receiving = true;
    if (g_handlers.setReceiving)
        g_handlers.setReceiving();
    else
        journal() << "setReceiving";
}

void EMAIL_AppServices::receiveFinished(QObject *command)
{
    g_receiving = false;
    if (g_handlers.receiveFinished)
        g_handlers.receiveFinished(command);
    else
        journal() << "receiveFinished";
}

void EMAIL_AppServices::notifyReceiveResult(QObject *command, unsigned flags)
{
    g_receiving = false;
    if (g_handlers.notifyReceiveResult)
        g_handlers.notifyReceiveResult(command, flags);
    else
        journal() << QString("notifyReceiveResult %1").arg(flags);
}
