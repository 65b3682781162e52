/*
 * Lets the user pick the connection profile of the account being set up. The view reads and writes
 * NetworkProfile in the record of the parent EMAIL_SetupView, while the widget shows the name in a
 * read-only field and changes it only through the chooser. A picked name stays in the field until
 * OK passes it to storeProfile(); Back leaves without storing it.
 */
#include "emailnetworksetupview.h"

#include "emailsetupview.h"
#include "res_icon_reader.h"
#include "napi.h"
#include "zdatasessionmanager.h"
#include "zpushbutton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EMAIL_NetworkSetupView::EMAIL_NetworkSetupView(EMAIL_SetupView *parent) : MSGCTR_UI_View(parent), m_setup(parent) {}

EMAIL_NetworkSetupView::~EMAIL_NetworkSetupView() { delete m_widget; }

QWidget *EMAIL_NetworkSetupView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_NetworkSetupWidget(this);
    return m_widget;
}

void EMAIL_NetworkSetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

QString EMAIL_NetworkSetupView::initialProfile()
{
    // An account that already exists (id not 0) keeps even an empty profile; only a new one gets a
    // preselected name.
    QString profile = m_setup->info().body.base.NetworkProfile;
    if (!profile.isEmpty() || m_setup->accountId() != 0)
        return profile;
    enum { Room = 14 };
    char names[Room * NAPI_PROFILE_NAME_LEN] = {};
    // Passed in as the number of slots in names; on return it is read as the number of profiles
    // found.
    int count = Room;
    if (NAPI_ListAllProfile(names, &count) != 0 || count < 1)
        return profile;
    // The names lie in slots of fixed length, so the first starts at byte 0. The bounded length
    // keeps the read inside that slot even if no 0 byte ends the name.
    profile = QString::fromUtf8(names, int(qstrnlen(names, NAPI_PROFILE_NAME_LEN)));
    storeProfile(profile);
    return profile;
}

void EMAIL_NetworkSetupView::storeProfile(const QString &profile)
{
    // Turns a null string into an empty one that is not null.
    m_setup->info().body.base.NetworkProfile = profile.isEmpty() ? QString("") : profile;
}

EMAIL_NetworkSetupWidget::EMAIL_NetworkSetupWidget(EMAIL_NetworkSetupView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_CONNECTION_SETUP", "Connection setup"), EMAIL_tr("TXT_RID_CBUTTON_OK", "OK"),
                   QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    auto *page = new QWidget(this);
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(5, 10, 5, 5);
    box->addWidget(new QLabel(EMAIL_tr("TXT_RID_LABEL1_PROFILE_COLON", "Profile:"), page));
    auto *row = new QHBoxLayout;
    m_profile = new QLineEdit(page);
    m_profile->setObjectName(QStringLiteral("profile"));
    m_profile->setReadOnly(true);
    // The field cannot be typed in, so a click on it is caught by eventFilter() and opens the
    // chooser like the button beside it.
    m_profile->installEventFilter(this);
    m_selector = new UTIL_PushButton(page);
    m_selector->setObjectName(QStringLiteral("selector"));
    // The style draws an icon's active picture while the button has the focus, the normal one
    // otherwise.
    const QPixmap normal = RES_ICON_Reader::getIcon(QStringLiteral("PersonalSetup_File_Selector.gif"));
    const QPixmap active = RES_ICON_Reader::getIcon(QStringLiteral("PersonalSetup_File_Selector_A.gif"));
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    // Without the active picture the normal one serves for both states, so the button does not
    // lose its icon on focus.
    icon.addPixmap(active.isNull() ? normal : active, QIcon::Active);
    m_selector->setIcon(icon);
    if (!normal.isNull())
        m_selector->setIconSize(normal.size());
    row->addWidget(m_profile, 1);
    row->addWidget(m_selector);
    box->addLayout(row);
    box->addStretch(1);
    setContentWidget(page);
    const QString initial = view->initialProfile();
    if (!initial.isEmpty())
        m_profile->setText(initial);
    leftKey()->setEnabled(false);
    connect(m_selector, &QPushButton::clicked, this, &EMAIL_NetworkSetupWidget::slotProfileSelectActived);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_NetworkSetupWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_NetworkSetupWidget::reject);
}

bool EMAIL_NetworkSetupWidget::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_profile && e->type() == QEvent::MouseButtonRelease)
        slotProfileSelectActived();
    // The click is passed on, not swallowed, so the field still handles the release itself.
    return EMAIL_Screen::eventFilter(o, e);
}

void EMAIL_NetworkSetupWidget::slotProfileSelectActived()
{
    // Starts as the shown name and is changed by the chooser.
    QString name = m_profile->text();
    // A cancelled chooser keeps the profile shown.
    if (getProfileNamebySelect(name) == 0)
        m_profile->setText(name);
}

void EMAIL_NetworkSetupWidget::accept()
{
    m_view->storeProfile(m_profile->text());
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_NetworkSetupWidget::reject() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }
