#include "emailviewhandlers.h"

#include "emailcomposer.h"
#include "emailmeetingcomposer.h"
#include "emailfolderview.h"
#include "emailmimemsg.h"
#include "emailpickers.h"
#include "emailreader.h"
#include "emailviewservices.h"

void EMAIL_installViewHandlers()
{
    EMAIL_ViewServices::Handlers h;
    h.showMessage = [](EMAIL_ViewServices::ViewKind kind, MSGCTR_UI_View *parent, QWidget *from, UINT32 account,
                       UINT32 folder, UINT32 message, EMAIL_MIME *model, bool existing) {
        EMAIL_MessageView *view = nullptr;
        if (kind == EMAIL_ViewServices::Reader)
            view = new EMAIL_ReaderView(parent);
        else if (kind == EMAIL_ViewServices::MeetingRequestComposer)
            view = new EMAIL_MeetingRequestComposerView();
        else
            view = new EMAIL_ComposerView();
        view->setMessage(account, folder, message, model);
        if (kind == EMAIL_ViewServices::MeetingRequestComposer)
            view->setExistingMessage(existing);
        MSGCTR_UI_ViewMngrFn_GoToView(view, from);
    };
    h.refreshFolderWidget = [](QWidget *w) {
        if (auto *fw = qobject_cast<EMAIL_FolderWidget *>(w))
            fw->slotRefresh();
    };
    h.setCurrentMessage = [](MSGCTR_UI_View *, int) {};
    h.folderList = [](UINT32 account, UINT32 folder, UINT32 message, UINT32 &chosen) {
        EMAIL_FolderListDlg dlg(account, folder, message);
        const int rc = dlg.exec();
        chosen = dlg.getChosenFolderID();
        // Nothing to move to: the move does not happen.
        return chosen ? rc : 0;
    };
    EMAIL_ViewServices::install(h);
}
