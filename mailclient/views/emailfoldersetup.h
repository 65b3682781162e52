#pragma once
// The "Personal Folder" screen: one name field to create a personal folder in an account or to
// rename one. It checks the name (not empty, not already a folder's name, at most 32 characters in
// a POP3 account and 10 in others, no line breaks) and the folder count (fewer than 20 to create),
// then hands the change to the folder commands; it closes when the command finished.
#include "emailprototypes.h"
#include "emailscreen.h"
#include "msgctrview.h"

#include <QString>

#include <functional>

#include "zmultilineedit.h"

class EMAIL_FolderSetupWidget;

// The one-line name field: Enter is not typed and line breaks are left out of pasted text, before
// the length limit counts it.
class EMAIL_FolderNameEdit : public ZMultiLineEdit {
    Q_OBJECT
public:
    using ZMultiLineEdit::ZMultiLineEdit;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
};

class EMAIL_FolderSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    enum { ModeRename = 0, ModeNew = 1, MaxFolders = 20, MaxPOP3Name = 32, MaxOtherName = 10 };
    EMAIL_FolderSetupView();
    explicit EMAIL_FolderSetupView(MSGCTR_UI_View *parent);
    ~EMAIL_FolderSetupView() override;

    void setFolder(UINT32 accountId, UINT32 folderId);
    void setMode(unsigned short mode) { m_mode = mode; }
    unsigned short getMode() const { return m_mode; }
    // The stored name of the folder to rename: 0, 201 (no account) or 202 (no folder).
    int loadFolderName();
    void setName(const QString &name) { m_name = name; }
    QString getName() const { return m_name; }
    // Each: 0 with the answer in the out value, or 201 when the account is gone.
    int isPOP3Account(bool &pop3) const;
    int hasRoomForFolder(bool &room) const;
    int folderNameExists(const QString &name, bool &exists) const;
    // The checks of "Ok" and the start of the folder command; false when the screen stays.
    bool saveFolder(const QString &name);

    // The menu entries that open the screen: "Add Folder" of the main screen and "Folder setup" of
    // a message list. An IMAP account needs a usable data link first (else the no-connection box);
    // false when no screen was shown.
    static bool openNew(UINT32 accountId, QWidget *from);
    static bool openRename(UINT32 accountId, UINT32 folderId, MSGCTR_UI_View *parent, QWidget *from);
    // "Delete folder" of a message list: only an empty folder, after the user agreed; done is
    // called when the command ended. False when nothing was started.
    static bool deleteFolder(UINT32 accountId, UINT32 folderId, QObject *context, const std::function<void()> &done);

    QWidget *getMyWidget() override;
    void deleteMyWidget() override { deleteWidget(); }
    EMAIL_FolderSetupWidget *createWidget();
    void deleteWidget();

private:
    EMAIL_FolderSetupWidget *m_widget = nullptr;
    unsigned short m_mode = ModeRename;
    UINT32 m_folderId = 0;
    UINT32 m_accountId = 0;
    QString m_name;
};

class EMAIL_FolderSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    EMAIL_FolderSetupWidget(EMAIL_FolderSetupView *view, QWidget *parent = nullptr, const char *name = nullptr);
    EMAIL_FolderNameEdit *nameEdit() const { return m_edit; }

public slots:
    void slotIMAPFolderUpdated();

private slots:
    void accept();
    void reject();
    void slotDropLineBreaks();

private:
    EMAIL_FolderSetupView *m_view;
    EMAIL_FolderNameEdit *m_edit;
    QString m_name;
};
