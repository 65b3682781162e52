#pragma once
// A folder's message list: one row per message (sender or recipient, date and subject), filled a
// page at a time; choosing a row opens the message, the menu writes, deletes or refreshes.
#include "emailprototypes.h"
#include "emailscreen.h"
#include "msgctrview.h"

#include <QList>

class UTIL_ListBoxClipper;
class UTIL_ListBoxItem;
class EMAIL_FolderWidget;
class QPopupMenu;

class EMAIL_FolderView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_FolderView() = default;
    explicit EMAIL_FolderView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent) {}
    ~EMAIL_FolderView() override;
    void setFolder(UINT32 account, UINT32 folder)
    {
        m_account = account;
        m_folder = folder;
    }
    UINT32 accountId() const { return m_account; }
    UINT32 folderId() const { return m_folder; }
    // Going back from this screen ends the program (the Inbox opened by a receive request).
    void setQuitOnBack(bool on) { m_quitOnBack = on; }
    bool quitOnBack() const { return m_quitOnBack; }
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;

private:
    EMAIL_FolderWidget *m_widget = nullptr;
    UINT32 m_account = 0, m_folder = 0;
    bool m_quitOnBack = false;
};

// The pictures of a message row: its status by message class and read mark (an IMAP message marked
// deleted has its own), and its priority (none for normal).
const char *EMAIL_rowStatusIcon(quint32 status, quint32 messageClass, bool imap);
const char *EMAIL_rowPriorityIcon(quint32 priority);

// The read receipt for a message: to the requester, from the account's own address.
QByteArray EMAIL_composeReceipt(const QString &to, const QString &subject, const QString &from);

class EMAIL_FolderWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_FolderWidget(EMAIL_FolderView *view, QWidget *parent = nullptr);
    UTIL_ListBoxClipper *list() const { return m_list; }

public slots:
    void slotRefresh();

private slots:
    void slotRequestRows(int first, int count);
    void slotItemClicked(UTIL_ListBoxItem *item);
    void slotMenuChosen(int id);
    void slotBack();
    void slotReceiptFinished();
    // "Synchronize": an AirSync folder through the sync manager, an IMAP one from its server.
    void slotSyncClicked();
    void slotReloadFolder();
    // Press-and-hold on a row (the right button): the row's own menu.
    void slotOnMsgListPH(int button, const QPoint &globalPos);
    void slotOnPHMenuItemActived(int id);

public:
    // The row menu as last built by a press-and-hold (null before the first).
    QPopupMenu *rowMenu() const { return m_phMenu; }

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    UINT32 currentMessage() const;
    // Opens the message, asking first whether to send the read receipt its sender asked for.
    void openMessage(UINT32 id);
    void startOpen(UINT32 id);
    // Several messages at once: ticked in the list dialog, then moved or deleted.
    bool chooseMessages(QList<UINT32> &ids);
    void moveMessages(const QList<UINT32> &ids);
    void deleteMessages(const QList<UINT32> &ids);
    // The sort-order dialog; the list reloads only when the order changed.
    void showViewByDialog();
    // IMAP: removes the messages marked deleted from the server, after the user agreed.
    void purgeMessages();
    // The menu items that depend on what the folder holds, after every reload.
    void afterRefresh(int total);
    bool isImap() const;
    // IMAP: brings the folder up to date with the server; without a usable link the user is told
    // (tellNoLink) or nothing happens.
    void syncImap(bool tellNoLink);
    EMAIL_FolderView *m_view;
    UINT32 m_receiptMessage = 0;   // opens once the receipt job ended
    UTIL_ListBoxClipper *m_list;
    bool m_sentKind = false;
    bool m_syncKey = false;   // the middle key synchronises (an AirSync or IMAP folder)
    bool m_outboxDeleteKey = false;   // the middle key deletes chosen messages (an IMAP Outbox)
    QPopupMenu *m_phMenu = nullptr;
    UINT32 m_held = 0;        // the message under the last press-and-hold
};
