#pragma once
// What the local message commands need of the mail views: the "Move to" folder list, showing a
// message in a reader or composer view, selecting a folder view's row and refreshing its list.
// The views install their own handlers; until they do, the calls are recorded for tests.
#include "emailprototypes.h"

#include <QString>
#include <QStringList>
#include <functional>

class EMAIL_MIME;
class MSGCTR_UI_View;
class QWidget;

class EMAIL_ViewServices {
public:
    enum ViewKind { Reader = 0, Composer = 1, MeetingRequestComposer = 2 };
    struct Handlers {
        // Returns 1 with the chosen folder, anything else when nothing was chosen.
        std::function<int(UINT32 account, UINT32 folder, UINT32 message, UINT32 &chosen)> folderList;
        // Takes ownership of the model (may be null).
        std::function<void(ViewKind, MSGCTR_UI_View *parent, QWidget *from, UINT32 account, UINT32 folder,
                           UINT32 message, EMAIL_MIME *model, bool existing)>
            showMessage;
        std::function<void(MSGCTR_UI_View *view, int row)> setCurrentMessage;
        std::function<void(QWidget *folderWidget)> refreshFolderWidget;
    };
    static void install(const Handlers &handlers);
    static int folderList(UINT32 account, UINT32 folder, UINT32 message, UINT32 &chosen);
    static void showMessage(ViewKind kind, MSGCTR_UI_View *parent, QWidget *from, UINT32 account, UINT32 folder,
                            UINT32 message, EMAIL_MIME *model, bool existing);
    static void setCurrentMessage(MSGCTR_UI_View *view, int row);
    static void refreshFolderWidget(QWidget *folderWidget);

    // Without handlers: the answer of the folder list (result, folder) and what was asked.
    static void scriptFolderChoice(int result, UINT32 folder);
    static QStringList &journal();
    // The body text of the last message shown without handlers.
    static QString lastShownBody();
};
