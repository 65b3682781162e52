#include "emailassyncsetup.h"

#include "emailaccountmanager.h"
#include "emaildeletecmds.h"
#include "emailformhelpers.h"
#include "emailstrerror.h"
#include "res_icon_reader.h"
#include "zglobal.h"
#include "zmessagebox.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QCheckBox>
#include <QLabel>

namespace {
enum { CheckHeight = 21, Margin = 5 };

EMAIL_Folder *folderOf(UINT32 accountId, UINT32 folderId, EMAIL_Account **account = nullptr)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId);
    if (account)
        *account = a;
    return a ? a->getFolderByID(folderId) : nullptr;
}
} // namespace

EMAIL_ASSyncSetupWidget::EMAIL_ASSyncSetupWidget(EMAIL_ASSyncSetupView *view, QWidget *parent, const char *name)
    : EMAIL_Screen(QString(), EMAIL_tr("TXT_RID_CBUTTON_DONE", "Done"), QStringLiteral("CST_Back"), parent, name),
      m_view(view)
{
    leftKey()->setEnabled(false);
    m_scroll = new ZScrollView(this, "content");
    m_scroll->setFixedSize(ZGlobal::getContentR().size());
    setContentWidget(m_scroll);

    const QRect bar = ZGlobal::getStatusBarR();
    const int titleHeight = bar.bottom() - bar.top() + 1;
    m_heading = new QLabel(EMAIL_tr("TXT_RID_LABEL1_AIRSYNC", "Airsync"), m_scroll->clipper());
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = m_heading->font();
    f.setBold(true);
    m_heading->setFont(f);
    m_heading->setFixedSize(m_scroll->width(), titleHeight);
    m_scroll->addChild(m_heading, 0, 0);

    m_check = new QCheckBox(EMAIL_tr("TXT_RID_LABEL1_SYNC_FOLDER", "Sync folder"), m_scroll->clipper());
    m_check->setObjectName(QStringLiteral("syncFolder"));
    m_check->setFixedSize(30, CheckHeight);
    EMAIL_UI_addStretchedChild(m_scroll, m_check, Margin, titleHeight + Margin, CheckHeight);
    m_check->setChecked(view && view->isFolderSyncable());
    m_check->setFocus();

    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_ASSyncSetupWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_ASSyncSetupWidget::reject);
}

void EMAIL_ASSyncSetupWidget::accept()
{
    if (int r = m_view ? m_view->setFolderSyncable(m_check->isChecked()) : 0)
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

bool EMAIL_ASSyncSetupView::isFolderSyncable() const
{
    EMAIL_Folder *folder = folderOf(m_accountId, m_folderId);
    return folder && folder->isSyncable();
}

int EMAIL_ASSyncSetupView::setFolderSyncable(bool wanted)
{
    if (wanted == isFolderSyncable())
        return 0;
    EMAIL_Account *account = nullptr;
    EMAIL_Folder *folder = folderOf(m_accountId, m_folderId, &account);
    if (!account)
        return EMAIL_DB_NO_ACCOUNT;
    if (!folder)
        return EMAIL_DB_NO_FOLDER;
    if (!wanted) {
        ZMessageBox box(nullptr, RES_ICON_Reader::getIcon("Dialog_Question_Mark.gif"),
                        EMAIL_tr("TXT_RID_LABEL_MLINE_THE_OPERATION_WILL_DELETE_ALL_MESSAGES_IN_THIS_FOLDER_CONFIRM",
                                 "The operation will delete all messages in this folder, confirm?"),
                        EMAIL_tr("TXT_RID_D2BUTTON_OK", "Ok"), EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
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
        // The command's dialog ran its own loop: the account may have gone meanwhile.
        folder = folderOf(m_accountId, m_folderId, &account);
        if (!account)
            return EMAIL_DB_NO_ACCOUNT;
        if (!folder)
            return EMAIL_DB_NO_FOLDER;
    }
    int r = folder->setSyncable(wanted);
    // The folder object keeps its own copy of the row: keep it in step with the database.
    if (r == 0)
        folder->getFolderInfo()->FolderSyncable = wanted ? 1 : 0;
    return r;
}
