/*
 * Creates, renames and deletes personal mail folders: static entry points check the account and
 * its link, then show the name screen or start a delete command. A view keeps the account, folder,
 * mode and name, while its widget holds the field and the keys. The widget reads the name and the
 * account type from the view while it is built, so the entry points fill the view before handing
 * it to the view manager. Confirming checks the account as it is at that moment and starts a
 * folder command, whose finish signal leads back to the previous view.
 */
#include "emailfoldersetup.h"

#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailfoldercmds.h"
#include "emailmsgcmds.h"
#include "emailstrerror.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
EMAIL_Account *accountOf(UINT32 id) { return EMAIL_AccountManager::getAccountManager()->getAccountByID(id); }

QString withoutLineBreaks(QString text)
{
    // Besides CR and LF the set holds the Unicode line and paragraph separators. They are removed,
    // not replaced by a space: "Wo\r\nrk" becomes "Work".
    static const QRegularExpression breaks(QStringLiteral("[\r\n\u2028\u2029]"));
    return text.remove(breaks);
}
} // namespace

void EMAIL_FolderNameEdit::keyPressEvent(QKeyEvent *e)
{
    // Return is the main key, Enter the keypad one. ignore() leaves the event unhandled, so Qt
    // offers it to the parent widget and no new line is typed.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->ignore();
        return;
    }
    ZMultiLineEdit::keyPressEvent(e);
}

void EMAIL_FolderNameEdit::insertFromMimeData(const QMimeData *source)
{
    // The base class is not called, so a paste without text, such as a bare image, inserts
    // nothing.
    if (source && source->hasText())
        insertPlainText(withoutLineBreaks(source->text()));
}

namespace {
// Tells the user itself when it answers false, so callers return without a dialog of their own.
bool linkReadyFor(UINT32 accountId)
{
    EMAIL_Account *account = accountOf(accountId);
    if (!account) {
        EMAIL_StrError::showDBErrorDialog(EMAIL_DB_NO_ACCOUNT, 2);
        return false;
    }
    // The type is tested first: a POP3 or AirSync account passes without the link being asked
    // about.
    if (account->getReceiveServerType() != EMAIL_SERVER_IMAP || EMAIL_linkUsable(accountId, 0))
        return true;
    EMAIL_StrError::showWarningDialog(
        EMAIL_StrError::text("TXT_RID_LABEL_MLINE_NO_CONNECTION_TO_THE_INTERNET_IS_CURRENTLY_AVAILABLE",
                             "No connection to the internet is currently available."));
    return false;
}
} // namespace

bool EMAIL_FolderSetupView::openNew(UINT32 accountId, QWidget *from)
{
    if (!linkReadyFor(accountId))
        return false;
    auto *view = new EMAIL_FolderSetupView();
    view->setFolder(accountId, 0);
    // A view starts in ModeRename. Without this call saveFolder would build an update command for
    // folder 0.
    view->setMode(ModeNew);
    MSGCTR_UI_ViewMngrFn_GoToView(view, from);
    return true;
}

bool EMAIL_FolderSetupView::openRename(UINT32 accountId, UINT32 folderId, MSGCTR_UI_View *parent, QWidget *from)
{
    if (!linkReadyFor(accountId))
        return false;
    auto *view = parent ? new EMAIL_FolderSetupView(parent) : new EMAIL_FolderSetupView();
    view->setFolder(accountId, folderId);
    // Loaded before the view is shown, because the widget's constructor copies the name into the
    // field. The view manager does not have the view yet, so a failure deletes it here.
    if (int r = view->loadFolderName()) {
        EMAIL_StrError::showDBErrorDialog(r, 2);
        delete view;
        return false;
    }
    view->setMode(ModeRename);
    MSGCTR_UI_ViewMngrFn_GoToView(view, from);
    return true;
}

bool EMAIL_FolderSetupView::deleteFolder(UINT32 accountId, UINT32 folderId, QObject *context,
                                         const std::function<void()> &done)
{
    if (!linkReadyFor(accountId))
        return false;
    EMAIL_Account *account = accountOf(accountId);
    EMAIL_Folder *folder = account ? account->getFolderByID(folderId) : nullptr;
    if (!folder) {
        EMAIL_StrError::showDBErrorDialog(account ? EMAIL_DB_NO_FOLDER : EMAIL_DB_NO_ACCOUNT, 2);
        return false;
    }
    u16 unseen = 0, total = 0;
    folder->getUnseenAndTotal(unseen, total);
    // The total counts, not the unseen number: a folder with 3 read messages and none unseen is
    // refused too.
    if (total != 0) {
        EMAIL_StrError::showWarningDialog(
            EMAIL_StrError::text("TXT_RID_CONTENT_ICON_THE_FOLDER_ISNT_EMPTY", "The folder isn't empty."));
        return false;
    }
    if (!EMAIL_ask(nullptr, EMAIL_tr("TXT_RID_CONTENT_ICON_DELETE_THIS_FOLDER", "Delete This Folder?"),
                   account->getReceiveServerType() == EMAIL_SERVER_POP3 ? "Ok" : "OK"))
        return false;
    auto *cmd = new EMAIL_DeleteFolderCmd(accountId, folderId);
    // Connected before start(), so that a command ending at once is still heard. done runs after a
    // finish and after a cancel and is not told which. Qt drops both connections when context is
    // destroyed.
    connect(cmd, &EMAIL_FolderCmdBase::jobFinished, context, done);
    connect(cmd, &EMAIL_FolderCmdBase::jobCanceled, context, done);
    cmd->start();
    return true;
}

EMAIL_FolderSetupView::EMAIL_FolderSetupView() = default;
EMAIL_FolderSetupView::EMAIL_FolderSetupView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent) {}
EMAIL_FolderSetupView::~EMAIL_FolderSetupView() { deleteWidget(); }

void EMAIL_FolderSetupView::setFolder(UINT32 accountId, UINT32 folderId)
{
    m_accountId = accountId;
    m_folderId = folderId;
}

int EMAIL_FolderSetupView::loadFolderName()
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account)
        return EMAIL_DB_NO_ACCOUNT;
    EMAIL_Folder *folder = account->getFolderByID(m_folderId);
    if (!folder)
        return EMAIL_DB_NO_FOLDER;
    EMAIL_UnicodeUtility::toString(m_name, folder->getFolderInfo()->FolderName);
    return 0;
}

// On an error pop3 is left as the caller set it.
int EMAIL_FolderSetupView::isPOP3Account(bool &pop3) const
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account)
        return EMAIL_DB_NO_ACCOUNT;
    pop3 = account->getReceiveServerType() == EMAIL_SERVER_POP3;
    return 0;
}

int EMAIL_FolderSetupView::hasRoomForFolder(bool &room) const
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account)
        return EMAIL_DB_NO_ACCOUNT;
    // With 19 folders there is room for one more, with 20 there is none.
    room = account->getCountOfFolders() < MaxFolders;
    return 0;
}

int EMAIL_FolderSetupView::folderNameExists(const QString &name, bool &exists) const
{
    EMAIL_Account *account = accountOf(m_accountId);
    if (!account)
        return EMAIL_DB_NO_ACCOUNT;
    exists = account->isFolderNameExist(name);
    return 0;
}

bool EMAIL_FolderSetupView::saveFolder(const QString &name)
{
    bool room = false, exists = false;
    // Both lookups come before the rules are judged, and the first error skips the second lookup,
    // so a missing account gives one dialog.
    int r = hasRoomForFolder(room);
    if (r == 0)
        r = folderNameExists(name, exists);
    if (r != 0) {
        EMAIL_StrError::showDBErrorDialog(r, 2);
        return false;
    }
    if (m_mode == ModeNew && !room) {
        EMAIL_StrError::showWarningDialog(EMAIL_StrError::text(
            "TXT_RID_CONTENT_ICON_THE_COUNT_OF_FOLDERS_EXCEEDS_THE_LIMITION_OF_FOLDERS",
            "The count of folders exceeds the limition of folders."));
        return false;
    }
    // Also in rename mode and also against the folder itself: keeping the old name is refused.
    if (exists) {
        EMAIL_StrError::showWarningDialog(
            EMAIL_StrError::text("TXT_RID_CONTENT_ICON_THE_SAME_NAME_FOLDER_EXISTS", "The same name folder exists"));
        return false;
    }
    // Stays null for a mode that is neither of the two, since setMode takes any number; nothing is
    // started then.
    EMAIL_FolderCmdBase *cmd = nullptr;
    if (m_mode == ModeNew)
        cmd = new EMAIL_AddFolderCmd(m_accountId, name);
    else if (m_mode == ModeRename)
        cmd = new EMAIL_UpdateFolderCmd(m_accountId, m_folderId, name);
    if (!cmd)
        return false;
    // The finish signal is what closes the screen. The true returned below means that the command
    // was started, not that the folder has changed.
    if (m_widget)
        connect(cmd, &EMAIL_FolderCmdBase::jobFinished, m_widget, &EMAIL_FolderSetupWidget::slotIMAPFolderUpdated);
    cmd->start();
    return true;
}

QWidget *EMAIL_FolderSetupView::getMyWidget() { return createWidget(); }

EMAIL_FolderSetupWidget *EMAIL_FolderSetupView::createWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_FolderSetupWidget(this);
    return m_widget;
}

void EMAIL_FolderSetupView::deleteWidget()
{
    // The pointer is cleared so that a later getMyWidget builds a new widget and the destructor
    // does not delete this one twice.
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_FolderSetupWidget::EMAIL_FolderSetupWidget(EMAIL_FolderSetupView *view, QWidget *parent, const char *name)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_LABEL1_PERSONAL_FOLDER", "Personal Folder"), EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"),
                   QStringLiteral("CST_Back"), parent, name),
      m_view(view)
{
    auto *page = new QWidget(this);
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(5, 10, 5, 5);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(EMAIL_tr("TXT_RID_LABEL12_NAME_COLON", "Name:"), page);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_edit = new EMAIL_FolderNameEdit(page);
    m_edit->setObjectName(QStringLiteral("folderName"));
    m_edit->setFixedHeight(m_edit->fontMetrics().lineSpacing() * 2);
    // Stays false when the account is missing, and the limit is then the shorter one, 10
    // characters.
    bool pop3 = false;
    m_view->isPOP3Account(pop3);
    m_edit->setMaxLength(pop3 ? EMAIL_FolderSetupView::MaxPOP3Name : EMAIL_FolderSetupView::MaxOtherName);
    row->addWidget(label);
    row->addWidget(m_edit, 1);
    box->addLayout(row);
    box->addStretch(1);
    setContentWidget(page);
    if (!m_view->getName().isEmpty())
        m_edit->setText(m_view->getName());
    leftKey()->setEnabled(false);
    // Text set by the program is cleaned too.
    connect(m_edit, &QPlainTextEdit::textChanged, this, &EMAIL_FolderSetupWidget::slotDropLineBreaks);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_FolderSetupWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_FolderSetupWidget::reject);
    m_edit->setFocus();
}

void EMAIL_FolderSetupWidget::slotDropLineBreaks()
{
    const QString text = m_edit->toPlainText();
    const QString clean = withoutLineBreaks(text);
    if (clean == text)
        return;
    // Setting the text emits textChanged and enters this slot again; that second pass finds
    // nothing to remove and returns. The cursor would be left at the start, hence the move to the
    // end.
    m_edit->setPlainText(clean);
    m_edit->moveCursor(QTextCursor::End);
}

// Tests for an empty name here and leaves the folder count and duplicates to saveFolder. Its
// result is not needed: a refusal leaves the screen open, a finished command closes it.
void EMAIL_FolderSetupWidget::accept()
{
    if (m_edit->text().isEmpty()) {
        EMAIL_notice(this, EMAIL_tr("TXT_RID_CONTENT_ICON_THE_FOLDERS_NAME_CAN_NOT_BE_EMPTY",
                                    "The folder's name can not be empty"));
        return;
    }
    m_name = m_edit->text();
    m_view->saveFolder(m_name);
}

void EMAIL_FolderSetupWidget::reject() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }

// Serves all account types, as saveFolder connects it without asking for the server type.
void EMAIL_FolderSetupWidget::slotIMAPFolderUpdated() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }
