#pragma once
// The "Sync folder" setting of one folder of an AirSync account: a screen with one check box that
// says whether the sync manager keeps the folder synchronised. Switching it off empties the folder
// on the phone for good after the user confirmed; switching it on touches no message (the sync
// manager fills the folder at its next synchronisation).
#include "emailprototypes.h"
#include "emailscreen.h"
#include "msgctrview.h"

class QCheckBox;
class QLabel;
class ZScrollView;
class EMAIL_ASSyncSetupView;

class EMAIL_ASSyncSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    EMAIL_ASSyncSetupWidget(EMAIL_ASSyncSetupView *view, QWidget *parent = nullptr, const char *name = nullptr);
    QCheckBox *checkBox() const { return m_check; }

private slots:
    void accept();
    void reject();

private:
    EMAIL_ASSyncSetupView *m_view;
    ZScrollView *m_scroll;
    QLabel *m_heading;
    QCheckBox *m_check;
};

class EMAIL_ASSyncSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_ASSyncSetupView() = default;
    explicit EMAIL_ASSyncSetupView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent) {}
    ~EMAIL_ASSyncSetupView() override;

    void setFolder(UINT32 accountId, UINT32 folderId)
    {
        m_accountId = accountId;
        m_folderId = folderId;
    }
    UINT32 accountId() const { return m_accountId; }
    UINT32 folderId() const { return m_folderId; }
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    // The folder's FolderSyncable flag; false when the account or the folder is gone.
    bool isFolderSyncable() const;
    // 0, 201 (no account), 202 (no folder) or the database's code. Switching off asks first and
    // deletes the folder's messages for good; a Cancel changes nothing and answers 0.
    int setFolderSyncable(bool wanted);

private:
    EMAIL_ASSyncSetupWidget *m_widget = nullptr;
    UINT32 m_folderId = 0;
    UINT32 m_accountId = 0;
};
