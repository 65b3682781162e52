/*
 * Passes each view request to its handler in g_handlers if one is set, and otherwise records it as
 * text in the journal. Handlers are tested one by one, so a partly filled set works. Without a
 * handler, the folder list answers from the queue that scriptFolderChoice fills.
 */
#include "emailviewservices.h"

#include "emailmimemsg.h"

#include <QList>
#include <QPair>

namespace {
EMAIL_ViewServices::Handlers g_handlers;
QList<QPair<int, UINT32>> g_choices;
QString g_lastBody;
} // namespace

void EMAIL_ViewServices::install(const Handlers &handlers) { g_handlers = handlers; }

QStringList &EMAIL_ViewServices::journal()
{
    static QStringList j;
    return j;
}

void EMAIL_ViewServices::scriptFolderChoice(int result, UINT32 folder) { g_choices.append(qMakePair(result, folder)); }

QString EMAIL_ViewServices::lastShownBody() { return g_lastBody; }

int EMAIL_ViewServices::folderList(UINT32 account, UINT32 folder, UINT32 message, UINT32 &chosen)
{
    if (g_handlers.folderList)
        return g_handlers.folderList(account, folder, message, chosen);
    journal() << QString("folderList %1").arg(message);
    // Scripted answers are used first in, first out: after scriptFolderChoice(1, 5) one call
    // returns 1 with chosen 5, the next returns 0 and leaves chosen untouched.
    if (g_choices.isEmpty())
        return 0;
    QPair<int, UINT32> c = g_choices.takeFirst();
    chosen = c.second;
    return c.first;
}

void EMAIL_ViewServices::showMessage(ViewKind kind, MSGCTR_UI_View *parent, QWidget *from, UINT32 account,
                                     UINT32 folder, UINT32 message, EMAIL_MIME *model, bool existing)
{
    if (g_handlers.showMessage) {
        g_handlers.showMessage(kind, parent, from, account, folder, message, model, existing);
        return;
    }
    // Indexed by ViewKind, so the order must follow the enum's values.
    static const char *const names[] = {"reader", "composer", "meeting"};
    journal() << QString("show %1 %2%3").arg(names[kind]).arg(message).arg(existing ? " existing" : "");
    // Cleared first, so a null model leaves an empty body instead of the previous one.
    g_lastBody.clear();
    if (model)
        model->getBody(g_lastBody, 0);
    delete model;
}

void EMAIL_ViewServices::setCurrentMessage(MSGCTR_UI_View *view, int row)
{
    if (g_handlers.setCurrentMessage)
        g_handlers.setCurrentMessage(view, row);
    else
        journal() << QString("row %1").arg(row);
}

void EMAIL_ViewServices::refreshFolderWidget(QWidget *w)
{
    if (g_handlers.refreshFolderWidget)
        g_handlers.refreshFolderWidget(w);
    else
        journal() << "refresh";
}
