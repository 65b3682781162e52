#pragma once
// The data tests' fresh mail store with what the screens add: no answers queued for boxes, the
// view stack emptied and the account manager gone after each test, and accounts in one call.
#include "emailaccountmanager.h"
#include "emaildatalink.h"
#include "emailmimemsg.h"
#include "emailpop3cmds.h"
#include "emailreader.h"
#include "emailregistry.h"
#include "emailviewhandlers.h"
#include "mailpeers.h"
#include "msgctrview.h"
#include "storefixture.h"
#include "uiscript.h"
#include "utilprogressdialog.h"
#include "zdatasessionmanager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>

#include <memory>

// The labels of the message boxes built while it lives, one list per box. Scripted boxes are never
// shown, so the labels are read as the box gets its children: when a button is added, the ones
// before it are complete (the last button of each box is never seen, so a question's "Cancel" is
// left out).
class BoxButtonLabels : public QObject {
public:
    BoxButtonLabels() { qApp->installEventFilter(this); }
    ~BoxButtonLabels() override { qApp->removeEventFilter(this); }
    QList<QStringList> boxes;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::ChildAdded && o->inherits("ZMessageBox")) {
            QStringList labels;
            for (QPushButton *b : o->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
                labels << b->text();
            if (labels.isEmpty())
                return false;
            if (!boxes.isEmpty() && m_last == o && labels.size() > boxes.last().size())
                boxes.last() = labels;
            else
                boxes << labels;
            m_last = o;
        }
        return false;
    }

private:
    QObject *m_last = nullptr;
};

class MailViewTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        UiScript::clear();
    }
    void TearDown() override
    {
        // A progress left up belongs to a command that never ended; it would swallow the next
        // test's keys and sends.
        auto *left = qobject_cast<UTIL_ProgressDialog *>(QApplication::activeModalWidget());
        EXPECT_EQ(left, nullptr) << "left open: " << (left ? left->labelText().toStdString() : std::string());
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

// The screens against Dovecot on the loopback: the servers' folder and the test CA are made once
// per suite; each test starts Dovecot with its users, receives with the real POP3 command and
// opens what arrived in a reader.
class DovecotViewTest : public MailViewTest {
protected:
    static void SetUpTestSuite()
    {
        dir = new PeerDir();
        pki = new TestPki(*dir);
    }
    static void TearDownTestSuite()
    {
        deleteProtocolClients();
        EMAIL_ConCtlManager::releaseConnection();
        delete pki;
        delete dir;
        pki = nullptr;
        dir = nullptr;
    }
    // Starts Dovecot with these users (password "secret") for the opened screens to reach.
    void startDovecot(const QList<DovecotPeer::User> &users)
    {
        ASSERT_TRUE(pki->ok);
        qputenv("KELVO_TLS_CA_FILE", pki->caFile.toLocal8Bit());
        ZDataSessionManager::resetScript();
        EMAIL_installViewHandlers();
        dovecot.reset(new DovecotPeer(*dir, *pki, users));
        ASSERT_TRUE(dovecot->start()) << dovecot->log().toStdString();
    }
    void TearDown() override
    {
        EMAIL_ConCtlManager::releaseConnection();
        MailViewTest::TearDown();
        dovecot.reset();
    }
    // A POP3 account on Dovecot over TLS; the address is also the login.
    EMAIL_STRUCT_ACCOUNTINFO_S pop3Account(const char *name, const char *address) const
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a = account(name, EMAIL_SERVER_POP3);
        a.body.base.NetworkProfile = "internet";
        a.body.composing.EmailAddress = address;
        a.body.pop3.ReceiveServerName = "localhost";
        a.body.pop3.ReceiveServerPort = dovecot->pop3sPort;
        a.body.pop3.IsReceiveUseSSL = 1;
        a.body.pop3.Password = "secret";
        a.body.pop3.MessageSize = 0;
        return a;
    }
    // Receives the account's new mail into its Inbox; the id of the one message there.
    u32 receiveOne(u32 account)
    {
        bool finished = false, canceled = false;
        auto *cmd = new EMAIL_POPRcvMsgCmd(account, 0, false);
        QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { finished = true; });
        QObject::connect(cmd, &EMAIL_Command::jobCanceled, [&] { canceled = true; });
        cmd->exec();
        EXPECT_TRUE(waitFor([&] { return finished || canceled; }, 120000));
        EXPECT_TRUE(finished) << UiScript::shown().join(" | ").toStdString() << dovecot->log().toStdString();
        EMAIL_Folder *inbox = folderOf(account, EMAIL_FOLDER_INBOX);
        inbox->refreshMessageList();
        QList<u32> ids;
        inbox->getMessageIDList(ids);
        EXPECT_EQ(1, ids.size());
        return ids.value(0);
    }
    // A received message in a reader view on the view stack.
    static EMAIL_ReaderView *openReaderView(u32 account, u32 id)
    {
        auto *view = new EMAIL_ReaderView();
        const u32 inbox = folderOf(account, EMAIL_FOLDER_INBOX)->getFolderID();
        view->setMessage(account, inbox, id, nullptr);
        auto *mime = new EMAIL_MIME();
        EXPECT_EQ(0, mime->parse(view->messagePath()));
        view->setMessage(account, inbox, id, mime);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return view;
    }
    static EMAIL_Reader *openReader(u32 account, u32 id)
    {
        return qobject_cast<EMAIL_Reader *>(openReaderView(account, id)->getMyWidget());
    }

    static inline PeerDir *dir = nullptr;
    static inline TestPki *pki = nullptr;
    std::unique_ptr<DovecotPeer> dovecot;
};
