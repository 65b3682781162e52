#include "emailinitialsetup.h"

#include "accountfile.h"
#include "am_launcherinterface.h"
#include "dirutility.h"
#include "emailaccount.h"
#include "emailformhelpers.h"
#include "emailpickers.h"
#include "emailserversetup.h"
#include "emailstrerror.h"
#include "qpopupmenu.h"
#include "res_icon_reader.h"
#include "utilcst.h"
#include "utillistbox.h"
#include "zglobal.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {
enum { Margin = 5, RowGap = 10, RowHeight = 21, TitleHeight = 25, MenuAdd = 0, MenuDefault = 1 };

QLabel *titleLabel(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("heading"));
    l->setIndent(5);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setFixedHeight(TitleHeight);
    return l;
}

// A title line over a frameless list filling the rest of the content area.
UTIL_ListBox *titledList(EMAIL_Screen *screen, const QString &title, const QString &format, const char *name)
{
    auto *page = new QWidget(screen);
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(titleLabel(page, title));
    auto *list = new UTIL_ListBox(format, page, name);
    list->setFrameShape(QFrame::NoFrame);
    box->addWidget(list);
    screen->setContentWidget(page);
    return list;
}

QString limitText()
{
    return EMAIL_tr("TXT_RID_CONTENT_ICON_THE_COUNT_OF_EMAIL_ACCOUNTS_EXCEEDS_THE_LIMITION_OF_ACCOUNT_ACCOUNT",
                    "The count of Email Accounts exceeds the limition of account account.");
}

} // namespace

// ---- welcome --------------------------------------------------------------------------------------

EMAIL_WelcomeView::~EMAIL_WelcomeView() { delete m_widget; }

QWidget *EMAIL_WelcomeView::getMyWidget()
{
    if (m_widget)
        return m_widget;
    // The middle key starts the first setup: without it a user could not create a mailbox here.
    m_widget = new EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_EMAIL", "Email"), EMAIL_tr("TXT_RID_CBUTTON_SETUP", "Setup"),
                                QStringLiteral("CST_Exit"));
    auto *scroll = new ZScrollView(m_widget, "content");
    scroll->setFixedSize(ZGlobal::getContentR().size());
    m_widget->setContentWidget(scroll);
    const QPixmap picture = RES_ICON_Reader().getIcon("PushEmail_HomeShow.gif");
    auto *text = new QLabel(scroll->clipper());
    text->setObjectName(QStringLiteral("welcome"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setText(EMAIL_tr("TXT_RID_WIDGET_LABEL_SINGLELINE_WELCOME_TO_USE_PUSH_EMAIL_YOU_SHOULD_APPLY_AN_ACCOUNT_"
                           "BEFORE_YOU_USE_ANY_QUESTIONS_PLEASE_CHECK_",
                           "Welcome to use Push Email! You should apply an account before you use,any questions "
                           "please check 'Help'."));
    // The text is as tall as its lines at the width it gets. When picture and text overflow the
    // view, the vertical bar takes its room from that width before anything shows, so the lines
    // are broken for the narrower width and nothing reaches under the bar or past the right edge.
    const int top = picture.height() + 5;
    int width = EMAIL_UI_rowWidth(scroll, 0, false);
    if (top + text->heightForWidth(width) > scroll->height() - 2 * scroll->frameWidth())
        width = qMax(0, width - scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                             scroll->verticalScrollBar()));
    auto *pic = new QWidget(scroll->clipper());
    pic->setObjectName(QStringLiteral("picture"));
    if (!picture.isNull()) {
        QPalette pal = pic->palette();
        pal.setBrush(QPalette::Window, picture);
        pic->setPalette(pal);
        pic->setAutoFillBackground(true);
    }
    pic->setFixedSize(width, picture.height());
    scroll->addChild(pic, 0, 0, true);
    text->setFixedSize(width, text->heightForWidth(width));
    scroll->addChild(text, 0, top, true);
    m_widget->leftKey()->setEnabled(false);
    connect(m_widget->middleKey(), &QPushButton::clicked, this, [this] { EMAIL_openFirstSetup(m_widget); });
    connect(m_widget->rightKey(), &QPushButton::clicked, qApp, &QApplication::quit);
    return m_widget;
}

void EMAIL_WelcomeView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

void EMAIL_openFirstSetup(QWidget *from)
{
    auto *choice = new EMAIL_ChoiceSetupTypeView();
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> presets;
    EMAIL_AccountManager::getAccountManager()->getPresetAccountList(presets);
    choice->setPresetList(presets);
    choice->setFirstSetup(true);
    MSGCTR_UI_ViewMngrFn_GoToView(choice, from);
}

// ---- storage place --------------------------------------------------------------------------------

EMAIL_AdventagedSetupView::~EMAIL_AdventagedSetupView() { delete m_widget; }

QWidget *EMAIL_AdventagedSetupView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_AdventagedSetupWidget(this);
    return m_widget;
}

void EMAIL_AdventagedSetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_AdventagedSetupWidget::EMAIL_AdventagedSetupWidget(EMAIL_AdventagedSetupView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_WIDGET_LABEL_SINGLELINE_ADVENTAGED_SETUP", "Advantaged setup"),
                   EMAIL_tr("TXT_RID_CBUTTON_OK", "OK"), QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    auto *scroll = new ZScrollView(this, "content");
    scroll->setFixedSize(ZGlobal::getContentR().size());
    setContentWidget(scroll);
    auto *label = new QLabel(EMAIL_tr("TXT_RID_WIDGET_LABEL_SINGLELINE_SAVE_EMAIL_TO_COLON", "Save email to:"),
                             scroll->clipper());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    EMAIL_UI_addStretchedChild(scroll, label, Margin, 10, RowHeight);
    m_place = new QComboBox(scroll->clipper());
    m_place->setObjectName(QStringLiteral("place"));
    m_place->addItem(EMAIL_tr("TXT_RID_WIDGET_CHOICELIST_PHONE", "Phone"));
    const bool card = EMAIL_DirUtility::isCardInserted();
    if (card)
        m_place->addItem(EMAIL_tr("TXT_RID_WIDGET_CHOICELIST_TRANSFLASH", "TransFlash"));
    m_place->setFixedHeight(m_place->sizeHint().height());
    EMAIL_UI_addStretchedChildBesideScrollBar(scroll, m_place, Margin, 41);
    m_place->setCurrentIndex(view->isSaveMailToPhone() || !card ? 0 : 1);
    leftKey()->setEnabled(false);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_AdventagedSetupWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_AdventagedSetupWidget::reject);
}

void EMAIL_AdventagedSetupWidget::accept()
{
    m_view->setSaveMailToPhone(m_place->currentIndex() == 0);
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_AdventagedSetupWidget::reject() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }

// ---- mailbox list ---------------------------------------------------------------------------------

EMAIL_InitialSetupView::~EMAIL_InitialSetupView() { delete m_widget; }

QWidget *EMAIL_InitialSetupView::getMyWidget()
{
    if (!m_widget) {
        m_widget = new EMAIL_InitialSetupWidget(this);
        connect(EMAIL_AccountManager::getAccountManager(), &EMAIL_AccountManager::signalRefresh, m_widget,
                &EMAIL_InitialSetupWidget::slotRefresh);
        if (EMAIL_AccountManager::getAccountManager()->getCountOfAccounts() == 0)
            QTimer::singleShot(0, m_widget, &EMAIL_InitialSetupWidget::showWelcome);
    }
    return m_widget;
}

void EMAIL_InitialSetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_InitialSetupWidget::EMAIL_InitialSetupWidget(EMAIL_InitialSetupView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_MAILBOX_SETUP", "Mailbox setup"), QString(), QStringLiteral("CST_Back"),
                   parent),
      m_view(view)
{
    m_list = titledList(this, EMAIL_tr("TXT_RID_LABEL1_MAILBOX_SETUP_COLON", "Mailbox Setup:"),
                        QStringLiteral("%T5%I25%T180%I25"), "mailboxes");
    // Adding a mailbox has a menu entry: otherwise the list would offer no way to a second one.
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_NEW_MAILBOX", "New mailbox"), MenuAdd);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SELECT_DEFAULT_MAILBOX", "Select default mailbox"), MenuDefault);
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_InitialSetupWidget::slotMenuChosen);
    connect(m_list, &UTIL_ListBox::clicked, this, &EMAIL_InitialSetupWidget::slotItemClicked);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_InitialSetupWidget::slotBackButtonClicked);
    middleKey()->setEnabled(false);
    EMAIL_AccountManager::getAccountManager()->createAccountList();
    refreshList();
    setKeys();
}

void EMAIL_InitialSetupWidget::setKeys()
{
    const bool any = EMAIL_AccountManager::getAccountManager()->getCountOfAccounts() != 0;
    cst()->setRightKey(any ? QStringLiteral("CST_Back") : QStringLiteral("CST_Exit"));
    leftKey()->setEnabled(any);
}

void EMAIL_InitialSetupWidget::refreshList()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> list;
    u32 def = 0;
    m->getAccountNameIdList(list, def);
    m_list->clear();
    EMAIL_AccountInfoFileAccess file;
    for (const auto &a : list) {
        UTIL_ListBoxItem *row = m_list->addRow({QString(), QString(), a.name}, a.id);
        if (a.id == def)
            row->setColumnPixmap(1, RES_ICON_Reader().getIcon("Email_Default.gif"));
        if (!file.isEnable(a.id))
            row->setColumnPixmap(3, RES_ICON_Reader().getIcon("Email_Message.gif"));
    }
    if (m_list->count())
        m_list->setCurrentRow(0);
}

void EMAIL_InitialSetupWidget::slotRefresh()
{
    refreshList();
    if (EMAIL_AccountManager::getAccountManager()->getCountOfAccounts() == 0)
        showWelcome();
    setKeys();
}

void EMAIL_InitialSetupWidget::showWelcome()
{
    // Every refresh while no mailbox exists comes here: one welcome screen on the stack is enough.
    for (MSGCTR_UI_View *v : MSGCTR_UI_ViewMngr::obj()->stack())
        if (qobject_cast<EMAIL_WelcomeView *>(v) && v->getParentView() == m_view)
            return;
    MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_WelcomeView(m_view), this);
}

void EMAIL_InitialSetupWidget::slotBackButtonClicked()
{
    if (EMAIL_AccountManager::getAccountManager()->getCountOfAccounts() != 0)
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
    else
        QApplication::quit();
}

void EMAIL_InitialSetupWidget::slotItemClicked(UTIL_ListBoxItem *item)
{
    if (!item)
        return;
    const u32 id = item->getReservedData();
    EMAIL_Account *account = EMAIL_AccountManager::getAccountManager()->getAccountByID(id);
    if (!account)
        return;
    if (account->getReceiveServerType() == EMAIL_SERVER_AIRSYNC) {
        if (!AM_LauncherInterface::launchApp(QUuid(QStringLiteral("{067a149d-00b4-4ba3-b839-11ab2dbd88c0}")), true))
            EMAIL_notice(nullptr, QStringLiteral("Launch Syncml failed."));
        return;
    }
    auto *setup = new EMAIL_SetupView(m_view);
    setup->setMode(EMAIL_SetupView::ModeEdit);
    setup->loadAccount(id);
    MSGCTR_UI_ViewMngrFn_GoToView(setup, this);
}

void EMAIL_InitialSetupWidget::slotAddButtonClicked()
{
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    if (!m->isAccountCountBelowLimit()) {
        EMAIL_notice(nullptr, limitText());
        return;
    }
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> presets;
    m->getPresetAccountList(presets);
    if (!presets.isEmpty()) {
        auto *choice = new EMAIL_ChoiceSetupTypeView(m_view);
        choice->setPresetList(presets);
        MSGCTR_UI_ViewMngrFn_GoToView(choice, this);
        return;
    }
    auto *setup = new EMAIL_SetupView(m_view);
    setup->setMode(EMAIL_SetupView::ModeNew);
    setup->useDefaultNetworkProfile();
    MSGCTR_UI_ViewMngrFn_GoToView(setup, this);
}

void EMAIL_InitialSetupWidget::slotMenuChosen(int id)
{
    if (id == MenuAdd) {
        slotAddButtonClicked();
    } else if (id == MenuDefault) {
        EMAIL_AccountListDlg dlg(this);
        if (dlg.exec() != 1 || !dlg.rowCount())
            return;
        if (int rc = EMAIL_AccountManager::getAccountManager()->setDefaultAccount(dlg.getChosenAccountID()))
            EMAIL_StrError::showDBErrorDialog(rc, 2);
        refreshList();
    }
}

void EMAIL_openMailboxList(MSGCTR_UI_View *from)
{
    MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_InitialSetupView(from), nullptr);
}

// ---- preset or manual -----------------------------------------------------------------------------

EMAIL_ChoiceSetupTypeView::~EMAIL_ChoiceSetupTypeView() { delete m_widget; }

QWidget *EMAIL_ChoiceSetupTypeView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_ChoiceSetupTypeWidget(this);
    return m_widget;
}

void EMAIL_ChoiceSetupTypeView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_ChoiceSetupTypeWidget::EMAIL_ChoiceSetupTypeWidget(EMAIL_ChoiceSetupTypeView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_MAILBOX_SETUP", "Mailbox setup"), EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"),
                   QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    m_list = titledList(this, EMAIL_tr("TXT_RID_LABEL1_MAILBOX_SETUP_COLON", "Mailbox setup:"), QStringLiteral("%T5%R%T240"),
                        "setupTypes");
    m_list->addRow({QString(), QString(), EMAIL_tr("TXT_RID_LABEL_SLINE_SETUP_MANUALLY", "Setup Manually")}, 0);
    for (const EMAIL_STRUCT_ACCOUNT_NAME_ID_T &p : view->presetList())
        m_list->addRow({QString(), QString(), p.name}, p.id);
    int scroll = 0;
    view->listState(m_chosen, scroll);
    if (m_chosen < m_list->count())
        m_list->setCurrentRow(m_chosen);
    if (m_list->verticalScrollBar()->isVisible())
        m_list->verticalScrollBar()->setValue(scroll);
    const bool exit = view->isFirstSetup() && EMAIL_AccountManager::getAccountManager()->getCountOfAccounts() == 0;
    cst()->setRightKey(exit ? QStringLiteral("CST_Exit") : QStringLiteral("CST_Back"));
    leftKey()->setEnabled(false);
    connect(m_list, &UTIL_ListBox::clicked, this, &EMAIL_ChoiceSetupTypeWidget::slotItemClicked);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_ChoiceSetupTypeWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_ChoiceSetupTypeWidget::slotBackButtonClicked);
    if (view->isFirstSetup() && !view->isAccountListLoaded())
        QTimer::singleShot(0, this, &EMAIL_ChoiceSetupTypeWidget::slotTimeOut);
}

void EMAIL_ChoiceSetupTypeWidget::slotItemClicked(UTIL_ListBoxItem *item)
{
    if (item)
        m_chosen = u16(item->getReservedData());
}

void EMAIL_ChoiceSetupTypeWidget::slotBackButtonClicked()
{
    if (m_view->isFirstSetup())
        QApplication::quit();
    else
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_ChoiceSetupTypeWidget::slotTimeOut()
{
    if (EMAIL_loadAccountListAtStart())
        m_view->setAccountListLoaded();
}

void EMAIL_ChoiceSetupTypeWidget::accept()
{
    m_view->saveListState(m_chosen, m_list->verticalScrollBar()->value());
    if (m_chosen == 0) {
        auto *setup = new EMAIL_SetupView(m_view);
        setup->setMode(EMAIL_SetupView::ModeNew);
        setup->useDefaultNetworkProfile();
        if (m_view->isFirstSetup())
            setup->setOpenMainScreenWhenDone();
        else
            connect(setup, &EMAIL_SetupView::signalDone, m_view, &MSGCTR_UI_View::slotofviewSuicide);
        MSGCTR_UI_ViewMngrFn_GoToView(setup, this);
        return;
    }
    if (m_chosen > m_view->presetList().size())
        return;
    auto *preset = new EMAIL_DefaultAccountSetupView(m_view);
    preset->setPreset(m_view->presetAt(m_chosen - 1));
    if (m_view->isFirstSetup())
        preset->setFirstSetup(true);
    else
        connect(preset, &EMAIL_DefaultAccountSetupView::signalDone, m_view, &MSGCTR_UI_View::slotofviewSuicide);
    MSGCTR_UI_ViewMngrFn_GoToView(preset, this);
}

// ---- preset mailbox -------------------------------------------------------------------------------

EMAIL_DefaultAccountSetupView::~EMAIL_DefaultAccountSetupView() { delete m_widget; }

QWidget *EMAIL_DefaultAccountSetupView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_DefaultAccountSetupWidget(this);
    return m_widget;
}

void EMAIL_DefaultAccountSetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_DefaultAccountSetupWidget::EMAIL_DefaultAccountSetupWidget(EMAIL_DefaultAccountSetupView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_MAILBOX_SETUP", "Mailbox setup"), EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"),
                   QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    auto *scroll = new ZScrollView(this, "content");
    scroll->setFixedSize(ZGlobal::getContentR().size());
    setContentWidget(scroll);
    QWidget *c = scroll->clipper();
    auto *heading = new QLabel(EMAIL_tr("TXT_RID_LABEL12_MAILBOX_COLON", "Mailbox:") + view->presetName(), c);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    EMAIL_UI_addStretchedChild(scroll, heading, Margin, 10, RowHeight);
    int y = 41;
    auto *userLabel = new QLabel(EMAIL_tr("TXT_RID_LABEL1_USER_NAME_COLON", "User Name:"), c);
    m_user = EMAIL_oneLineField(c, "user", 32, QStringLiteral("[\r\n]"));
    EMAIL_UI_addLabelAndEdit(scroll, userLabel, m_user, Margin, y);
    y += m_user->height() + RowGap;
    auto addPassword = [&](QLineEdit *&edit, const char *name, const char *id, const char *text) {
        edit = EMAIL_passwordField(c, name);
        y = EMAIL_addPasswordRow(scroll, new QLabel(EMAIL_tr(id, text), c), edit, y);
    };
    addPassword(m_password, "password", "TXT_RID_LABEL1_PASSWORD_COLON", "Password:");
    addPassword(m_reenter, "reenter", "TXT_RID_LABEL1_REENTER_PASSWORD_COLON", "Reenter Password:");
    leftKey()->setEnabled(false);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_DefaultAccountSetupWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_DefaultAccountSetupWidget::reject);
}

void EMAIL_DefaultAccountSetupWidget::fail(const QString &text)
{
    EMAIL_notice(nullptr, text);
    m_busy = false;
}

void EMAIL_DefaultAccountSetupWidget::accept()
{
    if (m_busy)
        return;
    m_busy = true;
    const QString user = m_user->text();
    const QString password = m_password->text();
    if (user.isEmpty())
        return fail(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_USER_NAME_MUST_NOT_BE_EMPTY", "The user name must not be empty"));
    if (password != m_reenter->text()) {
        if (password.isEmpty())
            return fail(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_PASSWORD_MUST_NOT_BE_EMPTY", "The password must not be empty"));
        m_reenter->clear();
        m_password->clear();
        return fail(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_PASSWORDS_YOU_TYPED_ARE_NOT_MATCH_TYPE_THE_PASSWORD_IN_BOTH_TEXT_FIELD",
                             "The passwords you typed are not match. Type the password in both text field"));
    }
    EMAIL_AccountManager *m = EMAIL_AccountManager::getAccountManager();
    EMAIL_STRUCT_ACCOUNTINFO_S info;
    EMAIL_ACCOUNT_initAccountInfo(info);
    if (m->getPresetAccountInfo(info, int(m_view->presetId())) != 0)
        // Storing an account without its servers would leave a mailbox that can never work.
        return fail(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_PRESET_ACCOUNT_IS_INCOMPLETE",
                             "The preset mailbox is incomplete: its servers are not set up."));
    info.body.pop3.UserName = info.body.imap.UserName = user;
    info.body.pop3.Password = info.body.imap.Password = password.isEmpty() ? QString("") : password;
    info.body.composing.EmailAddress = user + info.body.composing.EmailAddress;
    // The preset's record goes through the setup view's saving, the same as a mailbox set up by hand.
    EMAIL_SetupView store;
    store.setMode(EMAIL_SetupView::ModeNew);
    store.accountInfo() = info;
    if (int rc = store.saveNewAccount())
        return fail(EMAIL_StrError::getDBErrorString(rc, 2));
    if (m_view->isFirstSetup()) {
        if (!EMAIL_openAfterFirstAccount(this, store.accountId()))
            QApplication::quit();
        return;
    }
    emit m_view->signalDone();
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_DefaultAccountSetupWidget::reject() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }
