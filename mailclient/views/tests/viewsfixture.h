#pragma once
// The data tests' fresh mail store with what the screens add: no answers queued for boxes, the
// view stack emptied and the account manager gone after each test, and accounts in one call.
#include "emailaccountmanager.h"
#include "msgctrview.h"
#include "storefixture.h"
#include "uiscript.h"

#include <QCoreApplication>

class MailViewTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        UiScript::clear();
    }
    void TearDown() override
    {
        while (MSGCTR_UI_ViewMngr::obj()->top())
            MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StoreTest::TearDown();
    }
    static EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
    // Adds an account to the store and the manager; its id.
    static u32 addAccount(const QString &name, u16 type, const QString &address = QString(),
                          const QString &nickName = QString())
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a = account(name, type);
        a.body.composing.EmailAddress = address;
        a.body.composing.NickName = nickName;
        EXPECT_EQ(0, mgr()->addAccountRecord(a));
        EXPECT_EQ(0, mgr()->addAccount(a));
        return a.head.id;
    }
    static EMAIL_Folder *folderOf(u32 account, u16 type) { return mgr()->getAccountByID(account)->getFolderByType(type); }
};
