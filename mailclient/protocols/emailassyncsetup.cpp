#include "emailassyncsetup.h"

#include "emailaccountmanager.h"
#include "emaildeletecmds.h"
#include "emailstrerror.h"
#include "res_icon_reader.h"
#include "zmessagebox.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EMAIL_ASSyncSetupWidget::EMAIL_ASSyncSetupWidget(EMAIL_ASSyncSetupView *view, QWidget *parent, const char *name)
    : QWidget(parent), m_view(view)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(EMAIL_StrError::text("TXT_RID_LABEL_AIRSYNC", "Airsync"), this));
    m_check = new QCheckBox(EMAIL_StrError::text("TXT_RID_LABEL_SYNC_FOLDER", "Sync folder"), this);
    m_check->setChecked(view && view->isSynchronised());
    layout->addWidget(m_check);
    auto *done = new QPushButton(EMAIL_StrError::text("TXT_RID_SOFTKEY_DONE", "Done"), this);
    layout->addWidget(done);
    connect(done, &QPushButton::clicked, this, &EMAIL_ASSyncSetupWidget::accept);
}

void EMAIL_ASSyncSetupWidget::accept()
{
    int r = m_view ? m_view->setSynchronised(m_check->isChecked()) : 0;
    if (r != 0)
        EMAIL_StrError::showDBErrorDialog(r, 1);
    MSGCTR_UI_ViewMngrFn_BackView();
}

void EMAIL_ASSyncSetupWidget::reject() { MSGCTR_UI_ViewMngrFn_BackView(); }

EMAIL_ASSyncSetupView::~EMAIL_ASSyncSetupView() { delete m_widget; }

QWidget *EMAIL_ASSyncSetupView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_ASSyncSetupWidget(this);
    return m_widget;
}

void EMAIL_ASSyncSetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

bool EMAIL_ASSyncSetupView::isSynchronised() const
{
    EMAIL_Account *account = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_accountId);
    EMAIL_Folder *folder = account ? account->getFolderByID(m_folderId) : nullptr;
    return folder && folder->isSyncable();
}

int EMAIL_ASSyncSetupView::setSynchronised(bool wanted)
{
    EMAIL_Account *account = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_accountId);
    if (!account)
        return 201;
    EMAIL_Folder *folder = account->getFolderByID(m_folderId);
    if (!folder)
        return 202;
    if (folder->isSyncable() == wanted)
        return 0;
    if (!wanted) {
        ZMessageBox box(nullptr, RES_ICON_Reader::getIcon("Dialog_Question_Mark.gif"),
                        EMAIL_StrError::text("TXT_RID_LABEL_MLINE_THE_OPERATION_WILL_DELETE_ALL_MESSAGES_IN_THIS_"
                                             "FOLDER_CONFIRM",
                                             "The operation will delete all messages in this folder, confirm?"),
                        EMAIL_StrError::text("TXT_RID_D2BUTTON_OK", "Ok"),
                        EMAIL_StrError::text("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
        if (box.exec() != 0)
            return 0;
        QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> list;
        folder->getMessageList(list);
        QValueList<UINT32> ids;
        for (const EMAIL_STRUCT_MESSAGE_ID_STATUS_S &e : list)
            ids << e.id;
        auto *cmd = new EMAIL_DeleteMsgListCmd(m_accountId, m_folderId, ids);
        cmd->setNoCancel(true);
        cmd->setDeleteCompletely(true);
        cmd->exec();
    }
    int r = folder->setSyncable(wanted);
    // The folder object keeps its own copy of the row: keep it in step with the database.
    if (r == 0)
        folder->getFolderInfo()->FolderSyncable = wanted ? 1 : 0;
    return r;
}
