// mailclient: the phone's e-mail client. Starts on the welcome screen while no mailbox exists,
// else on the main screen (or the Inbox or composer a starting message asked for).
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailapplication.h"
#include "emaildatalink.h"
#include "emailfilelock.h"
#include "emailmainscreen.h"
#include "emailpwdrequestview.h"
#include "emailregistry.h"
#include "emailinitialsetup.h"
#include "emailstrerror.h"
#include "emailviewhandlers.h"
#include "kelvodb.h"
#include "msgctrview.h"
#include "res_icon_reader.h"
#include "zmessagebox.h"

#include <QDir>
#include <cstdio>
#include "usage.h"

#include <cstring>
#include <string>

namespace {
int shutdown(int code)
{
    EMAIL_ConCtlManager::releaseConnection();
    MSGCTR_UI_ViewMngr::obj()->clear();
    EMAIL_AccountManager::deleteAccountManager();
    deleteProtocolClients();
    QDir tmp(EMAIL_DirUtility::baseTmpLocation());
    for (const QString &name : tmp.entryList(QDir::Files | QDir::Hidden | QDir::System))
        tmp.remove(name);
    {
        EMAIL_FileLock lock(false);
        lock.unlockAllAccount(EMAIL_PROC_EMAIL);
    }
    DB_Close();
    return code;
}
} // namespace

// The program takes no arguments of its own; only the GUI toolkit's options are let through.
// Returns what is wrong with the command line, or an empty text when nothing is.
static std::string argumentProblem(int argc, char **argv)
{
    static const char *const withValue[] = {"-platform", "-display", "-style", "-qwindowgeometry", "-qwindowtitle",
                                            "-qwindowicon", "-platformtheme", "-plugin", "-session", "-stylesheet"};
    static const char *const alone[] = {"-reverse", "-nograb", "-dograb", "-sync"};
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const char *o : withValue)
            if (!std::strcmp(argv[i], o)) {
                // Named as such: "unknown argument" would mislead for an option the program knows.
                if (i + 1 >= argc)
                    return std::string("option ") + o + " needs a value";
                known = true;
                ++i;
                break;
            }
        for (const char *o : alone)
            known = known || !std::strcmp(argv[i], o);
        if (!known)
            return std::string("unknown argument '") + argv[i] + "'";
    }
    return std::string();
}

namespace {
const char kUsage[] =
    "usage: mailclient\n"
    "  the e-mail client; it takes no arguments of its own (requests reach it as QCop messages)\n"
    "  -h, --help   show this text\n";
} // namespace

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    const std::string problem = argumentProblem(argc, argv);
    if (!problem.empty())
        return Plat_usageError("mailclient", problem, kUsage);
    EMAIL_Application app(argc, argv);
    {
        EMAIL_FileLock lock(true);
        if (lock.lockedAccountNumber(EMAIL_PROC_AIRSYNC) > 0) {
            ZMessageBox::information(nullptr, RES_ICON_Reader::getIcon("Dialog_Exclamatory_Mark.gif"),
                                     QObject::tr("RES_UNDEFINED", "Can not access email now."),
                                     EMAIL_StrError::text("TXT_RID_D1BUTTON_OK", "OK"));
            return -1;
        }
    }
    MSGCTR_UI_ViewMngr::obj()->setMaxNumberOfViewStackSInViewManager(1);
    if (DB_Open(nullptr, DB_FLAG_MT) != 0) {
        EMAIL_StrError::showSystemBusyDialog();
        return -1;
    }
    EMAIL_DirUtility::checkPath();
    if (int rc = EMAIL_DB_createTables()) {
        EMAIL_StrError::showDBErrorDialog(rc, 2);
        return -1;
    }
    EMAIL_installViewHandlers();
    EMAIL_MainScreenView::setSetupOpener(EMAIL_openMailboxList);
    EMAIL_MainScreenView::setAccountSwitchOpener(EMAIL_openAccountSwitch);
    app.flushMsgs();

    const UINT32 reason = app.startReason();
    if (reason == EMAIL_Application::ReasonUnknownAccount)
        return int(reason);
    if (reason == EMAIL_Application::ReasonNotServed || reason == EMAIL_Application::ReasonNoAutoRetrieve ||
        reason == EMAIL_Application::ReasonRemoved) {
        EMAIL_AccountManager::deleteAccountManager();
        return int(reason);
    }
    if (reason == EMAIL_Application::ReasonHiddenReceive)
        MSGCTR_UI_ViewMngr::obj()->enableShow(false);

    bool hasRow = false;
    if (int rc = EMAIL_DB_isAccountHasRecord(hasRow)) {
        EMAIL_StrError::showDBErrorDialog(rc, 2);
        return -1;
    }
    const bool simChanged = reason == EMAIL_Application::ReasonNone && hasRow && app.isSimChanged();
    const int action = app.startAction();
    if ((!hasRow || action == EMAIL_Application::ActionWelcome) && reason != EMAIL_Application::ReasonPushAccount) {
        MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_WelcomeView(), nullptr);
        return shutdown(app.exec());
    }
    if (action == EMAIL_Application::ActionNone && (simChanged || reason == EMAIL_Application::ReasonPushAccount)) {
        auto *view = new EMAIL_PwdRequestView();
        if (reason == EMAIL_Application::ReasonPushAccount) {
            view->setupFromPushSetting(&app.pushRecord());
        } else {
            // Another SIM is in the phone: the default account's password must be given first.
            EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
            u32 def = 0;
            if (m->createAccountList() == 0 && m->getDefaultAccountID(def) == 0) {
                const EMAIL_STRUCT_ACCOUNTINFO_S info = m->getAccountInfo(def);
                view->setupForSimCheck(def);
                QString name;
                EMAIL_UnicodeUtility::toString(name, info.head.AccountName);
                if (!name.isEmpty())
                    view->setMailboxName(name);
            }
        }
        MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
        return shutdown(app.exec());
    }
    if (action == EMAIL_Application::ActionNone) {
        auto *view = new EMAIL_MainScreenView();
        if (reason == EMAIL_Application::ReasonHiddenReceive)
            view->clearFirstLoading();
        MSGCTR_UI_ViewMngrFn_GoToView(view, nullptr);
        return shutdown(app.exec());
    }
    if (action == EMAIL_Application::ActionComposer) {
        if (!app.newComposer(1, nullptr))
            return shutdown(0);
        return shutdown(app.exec());
    }
    if (action == EMAIL_Application::ActionInbox) {
        if (app.openRequestedInbox(false, false) != 0)
            return shutdown(0);
        return shutdown(app.exec());
    }
    return shutdown(app.exec());
}
