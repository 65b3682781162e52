#pragma once
// Three small choosers of the mail screens, each a list dialog of radio rows that gives back the
// value of the row tapped last (or the initial one when none was tapped) once it was accepted:
// the target folder of a move, the default mailbox and the sort order of a message list.
#include "dbstore.h"
#include "emailprototypes.h"
#include "utillistboxdlg.h"

#include <QList>
#include <QPair>

// One folder as the move chooser sees it.
struct EMAIL_MoveFolder {
    UINT32 id;
    u16 type;
    QString name;
};
// The folders a message may move to: every folder but its own and the Outbox; an AirSync message
// not yet on the server (status bit 0x1 clear) goes only to the Trash, or out of the Trash to Sent
// Items (to Drafts with status bit 0x20), and one on the server never into Drafts.
QList<EMAIL_MoveFolder> EMAIL_moveTargets(const QList<EMAIL_MoveFolder> &folders, UINT32 ownFolder, int serverType,
                                          u32 status);

// The rows of a chooser (text and value); the initial row is checked and the initial value is the
// choice until a row is tapped.
struct EMAIL_PickerRows {
    QList<QPair<QString, UINT32>> rows;
    int initialRow = 0;
    UINT32 initial = 0;
};

class EMAIL_PickerDlg : public UTIL_ListBoxDlg {
    Q_OBJECT
public:
    EMAIL_PickerDlg(const QString &title, const EMAIL_PickerRows &rows, QWidget *parent = nullptr);
    UINT32 chosen() const;
    int rowCount() const { return m_values.size(); }

private:
    QList<UINT32> m_values;
    UINT32 m_initial;
};

class EMAIL_FolderListDlg : public EMAIL_PickerDlg {
    Q_OBJECT
public:
    EMAIL_FolderListDlg(UINT32 account, UINT32 folder, UINT32 message, QWidget *parent = nullptr);
    // 0 when no folder could be offered: the caller must not move then.
    UINT32 getChosenFolderID() const { return rowCount() ? chosen() : 0; }
};

class EMAIL_AccountListDlg : public EMAIL_PickerDlg {
    Q_OBJECT
public:
    explicit EMAIL_AccountListDlg(QWidget *parent = nullptr);
    UINT32 getChosenAccountID() const { return chosen(); }
};

class EMAIL_MessageViewItemDlg : public EMAIL_PickerDlg {
    Q_OBJECT
public:
    EMAIL_MessageViewItemDlg(UINT32 account, UINT32 folder, QWidget *parent = nullptr);
    UINT32 getChosenSortType() const { return chosen(); }
};

// "Select Encoding": the charset to decode a message's subject and body with again; 0 (no change)
// until a row was tapped.
class EMAIL_EncodingListDlg : public UTIL_ListBoxDlg {
    Q_OBJECT
public:
    explicit EMAIL_EncodingListDlg(QWidget *parent = nullptr);
    int getCharset() const;
};
