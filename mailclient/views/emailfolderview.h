#pragma once
// A folder's message list: one row per message (sender or recipient, date and subject), filled a
// page at a time; choosing a row opens the message, the menu writes, deletes or refreshes.
#include "emaillisthelpers.h"
#include "emailprototypes.h"
#include "emailmsglistitem.h"
#include "emailscreen.h"
#include "msgctrview.h"

#include <QList>

class UTIL_ListBoxClipper;
class UTIL_ListBoxItem;
class EMAIL_Folder;
class EMAIL_FolderWidget;
class QPopupMenu;

// The base of a folder's list on the view stack: which account and folder it shows, and its widget,
// made by the list of the account's kind.
class EMAIL_FolderView : public MSGCTR_UI_View {
    Q_OBJECT
public:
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

    // The folder shown: 0, or 201 (no such account) or 202 (no such folder).
    int getFolder(EMAIL_Folder *&folder) const;
    // The message at a position of the folder's list (found false past its end).
    int getMessageIDAt(int index, UINT32 &id, bool &found) const;
    // Where a message stands in the folder's list now, and the list's length.
    int locateMessage(int &index, int &total, UINT32 id, bool &found) const;

    // The list's place across reloads and re-creations of the widget, kept by message, not by
    // row number: mail that arrives or leaves above the highlighted message moves its row, and
    // the highlight follows the message. A list scrolled to its start stays at its start, so new
    // mail at the top is seen.
    void rememberCurrentRow(int index);
    void rememberTopRow(int index);
    int restoreCurrentRow() const;
    int restoreTopRow() const;

signals:
    void jobFinished();
    void jobCanceled();

protected:
    EMAIL_FolderView() { m_topRow.setKeepTop(true); }
    explicit EMAIL_FolderView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent) { m_topRow.setKeepTop(true); }
    virtual EMAIL_FolderWidget *createFolderWidget() = 0;

private:
    int restore(const EMAIL_RowMemory &memory) const;
    EMAIL_FolderWidget *m_widget = nullptr;
    UINT32 m_account = 0, m_folder = 0;
    bool m_quitOnBack = false;
    EMAIL_RowMemory m_topRow;       // the first row in view
    EMAIL_RowMemory m_currentRow;   // the highlighted row
};

// The list of a POP3 or AirSync account's folder.
class EMAIL_POP3FolderView : public EMAIL_FolderView {
    Q_OBJECT
public:
    EMAIL_POP3FolderView() = default;
    explicit EMAIL_POP3FolderView(MSGCTR_UI_View *parent) : EMAIL_FolderView(parent) {}

protected:
    EMAIL_FolderWidget *createFolderWidget() override;
};

// The list of an IMAP account's folder.
class EMAIL_IMAPFolderView : public EMAIL_FolderView {
    Q_OBJECT
public:
    EMAIL_IMAPFolderView() = default;
    explicit EMAIL_IMAPFolderView(MSGCTR_UI_View *parent) : EMAIL_FolderView(parent) {}

protected:
    EMAIL_FolderWidget *createFolderWidget() override;
};

// The list for a folder of account: an IMAP list for an IMAP account, else a POP3 list.
EMAIL_FolderView *EMAIL_newFolderView(UINT32 account, MSGCTR_UI_View *parent = nullptr);

// The pictures of a message row: its status by message class and read mark (an IMAP message marked
// deleted has its own), and its priority (none for normal).
const char *EMAIL_rowStatusIcon(quint32 status, quint32 messageClass, bool imap);
const char *EMAIL_rowPriorityIcon(quint32 priority);

// The read receipt for a message: to the requester, from the account's own address.
QByteArray EMAIL_composeReceipt(const QString &to, const QString &subject, const QString &from);

// What every folder list shares: the title with the counts, the paged rows, opening, moving and
// deleting messages, the sort order, new messages and the folder's own entries.
class EMAIL_FolderWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    VPEMAIL_UI_WIDGET_ListBoxClipper *list() const { return m_list; }
    // The row menu as last built by a press-and-hold (null before the first).
    QPopupMenu *rowMenu() const { return m_phMenu; }

    // The row made current by the last reload.
    int currentIndex() const { return m_currentIndex; }
    // Notes the first row in view and the highlighted row in the view, by their messages.
    void rememberPositions();

public slots:
    void slotRefresh();

protected:
    EMAIL_FolderWidget(EMAIL_FolderView *view, QWidget *parent);
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    virtual bool isImap() const = 0;
    // The row menu's items for a message of the given status.
    virtual void fillRowMenu(QPopupMenu *menu, EMAIL_Folder *f, quint32 status) = 0;
    // The row menu's "Delete": whether it marks the message deleted (false: takes the mark away).
    virtual bool rowDeleteMarks(EMAIL_Folder *f, UINT32 message) const;
    virtual void openMessage(UINT32 id);
    virtual void deleteMessages(const QList<UINT32> &ids) = 0;
    // The menu items that depend on what the folder holds, after every reload.
    virtual void afterRefresh(int total);
    // The middle key's "Synchronize" and "Receive".
    virtual void syncFolder() {}
    virtual void receiveMessages() {}
    virtual void purgeMessages() {}
    virtual void openFolderSetup();
    void startOpen(UINT32 id);
    EMAIL_FolderView *m_view;
    VPEMAIL_UI_WIDGET_ListBoxClipper *m_list;
    bool m_sentKind = false;
    bool m_syncKey = false;   // the middle key synchronises (an AirSync or IMAP folder)
    bool m_deleteKey = false;   // the middle key deletes chosen messages (an IMAP Outbox, a POP3
                                // folder other than the Inbox)
    bool m_receiveKey = false;  // the middle key receives new mail (a POP3 Inbox)

protected slots:
    void slotReloadFolder();

private slots:
    void slotRequestRows(int first, int count);
    void slotItemClicked(UTIL_ListBoxItem *item);
    void slotMenuChosen(int id);
    void slotBack();
    void slotSyncClicked();
    // Press-and-hold on a row (the right button): the row's own menu.
    void slotOnMsgListPH(int button, const QPoint &globalPos);
    void slotOnPHMenuItemActived(int id);

private:
    UINT32 currentMessage() const;
    // Several messages at once: ticked in the list dialog, then moved or deleted.
    bool chooseMessages(QList<UINT32> &ids);
    void moveMessages(const QList<UINT32> &ids);
    // The sort-order dialog; the list reloads only when the order changed.
    void showViewByDialog();
    QPopupMenu *m_phMenu = nullptr;
    UINT32 m_held = 0;        // the message under the last press-and-hold
    int m_currentIndex = 0;
    bool m_restoring = false; // a reload is moving the list: its moves are not the user's
};

// A POP3 or AirSync folder: open, move, delete and mark rows; the read receipt a sender asked for
// when a message opens; an AirSync folder synchronises through the sync manager.
class EMAIL_POP3FolderWidget : public EMAIL_FolderWidget {
    Q_OBJECT
public:
    explicit EMAIL_POP3FolderWidget(EMAIL_FolderView *view, QWidget *parent = nullptr);

protected:
    bool isImap() const override { return false; }
    void fillRowMenu(QPopupMenu *menu, EMAIL_Folder *f, quint32 status) override;
    // Opens the message, asking first whether to send the read receipt its sender asked for.
    void openMessage(UINT32 id) override;
    void deleteMessages(const QList<UINT32> &ids) override;
    void syncFolder() override;
    // New mail from the server, the list keeping its place by message.
    void receiveMessages() override;
    void openFolderSetup() override;

private slots:
    void slotReceiptFinished();

private:
    UINT32 m_receiptMessage = 0;   // opens once the receipt job ended
};

// An IMAP folder: synchronised with the server when it opens; messages deleted on the server stay
// listed, marked, until they are purged, and their row menu takes the mark away again.
class EMAIL_IMAPFolderWidget : public EMAIL_FolderWidget {
    Q_OBJECT
public:
    explicit EMAIL_IMAPFolderWidget(EMAIL_FolderView *view, QWidget *parent = nullptr);

protected:
    bool isImap() const override { return true; }
    void fillRowMenu(QPopupMenu *menu, EMAIL_Folder *f, quint32 status) override;
    bool rowDeleteMarks(EMAIL_Folder *f, UINT32 message) const override;
    void deleteMessages(const QList<UINT32> &ids) override;
    void afterRefresh(int total) override;
    void syncFolder() override { syncImap(true); }
    // Removes the messages marked deleted from the server, after the user agreed.
    void purgeMessages() override;

private:
    // Brings the folder up to date with the server; without a usable link the user is told
    // (tellNoLink) or nothing happens.
    void syncImap(bool tellNoLink);
};
