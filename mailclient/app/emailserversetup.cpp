#include "emailserversetup.h"

#include "emailformhelpers.h"
#include "emailimapcmds.h"
#include "emailpop3cmds.h"
#include "emailpop3task.h"
#include "emailregistry.h"
#include "setupsetmanager.h"
#include "zconfig.h"
#include "zglobal.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <functional>

namespace {
enum { Margin = 5, RowGap = 10, ButtonHeight = 25 };
const u32 kSizes[] = {10240, 51200, 102400, 512000, 1048576};

QLabel *label(QWidget *parent, const char *id, const char *text)
{
    auto *l = new QLabel(EMAIL_tr(id, text), parent);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

ZMultiLineEdit *field(QWidget *parent, const char *name, int maxLength, const QString &rejected)
{
    return EMAIL_oneLineField(parent, name, maxLength, rejected);
}

// A label over the left end of its field, the way the text rows are laid out; the next row's y.
int addRow(ZScrollView *v, QLabel *l, ZMultiLineEdit *e, int y)
{
    EMAIL_UI_addLabelAndEdit(v, l, e, Margin, y);
    return y + e->height() + RowGap;
}

int addRow(ZScrollView *v, QLabel *l, QLineEdit *e, int y) { return EMAIL_addPasswordRow(v, l, e, y); }

// Two radio buttons side by side, each as wide as its text needs.
int addPair(ZScrollView *v, QRadioButton *a, QRadioButton *b, int y)
{
    a->setFixedSize(a->sizeHint().width(), ButtonHeight);
    b->setFixedSize(b->sizeHint().width(), ButtonHeight);
    v->addChild(a, Margin, y, true);
    v->addChild(b, Margin + a->width() + RowGap, y, true);
    return y + ButtonHeight + RowGap;
}

int addLine(ZScrollView *v, QWidget *w, int y, int h = ButtonHeight)
{
    EMAIL_UI_addStretchedChild(v, w, Margin, y, h);
    return y + h + RowGap;
}

QRadioButton *radio(QWidget *parent, const char *name, const char *id, const char *text)
{
    auto *r = new QRadioButton(EMAIL_tr(id, text), parent);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

QCheckBox *box(QWidget *parent, const char *name, const char *id, const char *text)
{
    auto *c = new QCheckBox(EMAIL_tr(id, text), parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// A radio button's or check box's state as the screens' slots take it: 2 on, 0 off.
void connectState(QAbstractButton *b, QObject *context, const std::function<void(int)> &slot)
{
    QObject::connect(b, &QAbstractButton::toggled, context, [slot](bool on) { slot(on ? 2 : 0); });
}

bool validPort(const QString &text, u32 &port)
{
    bool ok = false;
    const uint p = text.toUInt(&ok, 10);
    if (!ok || p < 1 || p > 65534)
        return false;
    port = p;
    return true;
}

QString serverEmpty() { return EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SERVER_NAME_MUST_NOT_BE_EMPTY", "The server name must not be empty"); }
QString userEmpty() { return EMAIL_tr("TXT_RID_CONTENT_ICON_THE_USER_NAME_MUST_NOT_BE_EMPTY", "The user name must not be empty"); }
QString portEmpty() { return EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SERVERS_PORT_MUST_NOT_BE_EMPTY", "The server's port must not be empty"); }
QString passwordsDiffer()
{
    return EMAIL_tr("TXT_RID_CONTENT_ICON_THE_PASSWORDS_YOU_TYPED_DO_NO_MATCH_TYPE_THE_PASSWORD_IN_BOTH_TEXT_FIELDS",
                    "The passwords you typed do no match. Type the password in both text fields.");
}
} // namespace

void EMAIL_filterEdit(ZMultiLineEdit *edit, const QString &rejected)
{
    const QRegularExpression re(rejected);
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, re] {
        const QString t = edit->toPlainText();
        QString clean = t;
        clean.remove(re);
        if (clean != t)
            edit->setPlainText(clean);
    });
}

ZMultiLineEdit *EMAIL_oneLineField(QWidget *parent, const char *name, int maxLength, const QString &rejected)
{
    auto *e = new ZMultiLineEdit(parent, false, 1, name);
    e->setMaxLength(maxLength);
    EMAIL_filterEdit(e, rejected);
    // The platform's field takes the height of many lines; these hold one.
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setFixedHeight(e->getLineHeight());
    return e;
}

bool EMAIL_isAccountSetupLocked()
{
    SETUP_SET_Manager set(ZConfig::getSettingDirectory() + QStringLiteral("kelvo_vpushemail.cfg"), false);
    int editable = 0;
    set.getSettingInfo(QStringLiteral("Vpush Email Setting"), QStringLiteral("VPUSHEMAIL_ACCOUNT_EDITABLE"), editable, 0);
    return editable == 0;
}

QLineEdit *EMAIL_passwordField(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(32);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\r\n]*")), e));
    return e;
}

int EMAIL_addPasswordRow(ZScrollView *v, QLabel *l, QLineEdit *e, int y)
{
    const int w = QFontMetrics(l->font()).horizontalAdvance(l->text());
    const int h = e->sizeHint().height();
    l->setFixedSize(w, h);
    e->setTextMargins(w, 0, 0, 0);
    e->setFixedWidth(EMAIL_UI_rowWidth(v, Margin, true));
    v->addChild(e, Margin, y, true);
    v->addChild(l, Margin, y);
    // The field paints its whole face: a label made before it would be hidden underneath.
    l->raise();
    return y + h + RowGap;
}

int EMAIL_sizeLimitIndex(u32 bytes)
{
    for (int i = 0; i < 5; ++i)
        if (kSizes[i] == bytes)
            return i;
    return 2;
}

u32 EMAIL_sizeLimitBytes(int index) { return kSizes[index >= 0 && index < 5 ? index : 2]; }

// ---- views ----------------------------------------------------------------------------------------

EMAIL_SendSetupView::~EMAIL_SendSetupView() { delete m_widget; }

QWidget *EMAIL_SendSetupView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_SendSetupWidget(EMAIL_tr("TXT_RID_LABEL1_SEND_SETUP", "Send Setup"), this);
    return m_widget;
}

void EMAIL_SendSetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_ReceiveSetupView::~EMAIL_ReceiveSetupView() { delete m_widget; }

QWidget *EMAIL_ReceiveSetupView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_ReceiveSetupWidget(EMAIL_tr("TXT_RID_LABEL1_RECEIVE_SETUP", "Receive Setup"), this);
    return m_widget;
}

void EMAIL_ReceiveSetupView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

// ---- outgoing server ------------------------------------------------------------------------------

EMAIL_SendSetupWidget::EMAIL_SendSetupWidget(const QString &title, EMAIL_SendSetupView *view, QWidget *parent,
                                             const char *name)
    : EMAIL_Screen(title, EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"), QStringLiteral("CST_Back"), parent, name),
      m_view(view), m_locked(EMAIL_isAccountSetupLocked())
{
    auto *v = new ZScrollView(this, "content");
    v->setFixedSize(ZGlobal::getContentR().size());
    setContentWidget(v);
    QWidget *c = v->clipper();
    QLabel *serverLabel = label(c, "TXT_RID_LABEL12_SERVER_COLON", "Server:");
    m_server = field(c, "server", 32, QStringLiteral("[\r\n]"));
    QLabel *emailLabel = label(c, "TXT_RID_LABEL12_EMAIL_COLON", "Email:");
    m_email = field(c, "email", 48, QStringLiteral("[\r\n]"));
    QLabel *nickLabel = label(c, "TXT_RID_LABEL12_NICKNAME_COLON", "Nickname:");
    m_nick = field(c, "nickname", 32, QStringLiteral("[\\\\/\"<>\r\n]"));
    QLabel *portLabel = label(c, "TXT_RID_LABEL12_PORT_COLON", "Port:");
    m_port = field(c, "port", 5, QStringLiteral("[^0-9]"));
    QLabel *authLabel = label(c, "TXT_RID_LABEL1_AUTHENTICATION_COLON", "Authentication:");
    auto *authGroup = new QButtonGroup(this);
    m_on = radio(c, "authOn", "TXT_RID_LABEL9_ON", "on");
    m_off = radio(c, "authOff", "TXT_RID_LABEL9_OFF", "off");
    authGroup->addButton(m_on);
    authGroup->addButton(m_off);
    m_same = box(c, "sameAsReceive", "TXT_RID_LABEL_MLINE_SAME_AS_RECEIVE_SETUP", "same as Receive setup");
    m_userLabel = label(c, "TXT_RID_LABEL1_USER_NAME_COLON", "User name:");
    m_user = field(c, "user", 32, QStringLiteral("[\r\n]"));
    m_passwordLabel = label(c, "TXT_RID_LABEL1_PASSWORD_COLON", "Password:");
    m_password = EMAIL_passwordField(c, "password");
    m_reenterLabel = label(c, "TXT_RID_LABEL1_REENTER_PASSWORD_COLON", "ReEnter Password:");
    m_reenter = EMAIL_passwordField(c, "reenter");
    QLabel *sslLabel = label(c, "TXT_RID_WIDGET_TEXTFIELD_USE_SSL_COLON", "Use SSL:");
    auto *sslGroup = new QButtonGroup(this);
    m_sslYes = radio(c, "sslYes", "TXT_RID_LABEL_YES", "Yes");
    m_sslNo = radio(c, "sslNo", "TXT_RID_LABEL_NO", "No");
    sslGroup->addButton(m_sslYes);
    sslGroup->addButton(m_sslNo);
    if (m_locked)
        for (QWidget *w : std::initializer_list<QWidget *>{serverLabel, m_server, emailLabel, m_email, portLabel, m_port,
                                                           authLabel, m_on, m_off, m_same, m_userLabel, m_user,
                                                           m_passwordLabel, m_password, m_reenterLabel, m_reenter,
                                                           sslLabel, m_sslYes, m_sslNo})
            w->setEnabled(false);
    connectState(m_on, this, [this](int st) { slotOnClicked(st); });
    connectState(m_off, this, [this](int st) { slotOffClicked(st); });
    connectState(m_same, this, [this](int st) { slotCheckClicked(st); });
    connectState(m_sslYes, this, [this](int st) { slotSslOnClicked(st); });
    connectState(m_sslNo, this, [this](int st) { slotSslOffClicked(st); });

    int y = 10;
    y = addRow(v, serverLabel, m_server, y);
    y = addRow(v, portLabel, m_port, y);
    y = addRow(v, emailLabel, m_email, y);
    y = addRow(v, nickLabel, m_nick, y);
    y = addLine(v, authLabel, y);
    y = addPair(v, m_on, m_off, y);
    y = addLine(v, m_same, y);
    y = addRow(v, m_userLabel, m_user, y);
    y = addRow(v, m_passwordLabel, m_password, y);
    y = addRow(v, m_reenterLabel, m_reenter, y);
    y = addLine(v, sslLabel, y);
    addPair(v, m_sslYes, m_sslNo, y);

    EMAIL_STRUCT_SEND_SETUP_S s;
    EMAIL_SetupView *setup = view ? view->setupView() : nullptr;
    if (setup && setup->getSendSetup(s))
        showSettings(s);
    else
        showDefaults();

    leftKey()->setEnabled(false);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_SendSetupWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_SendSetupWidget::reject);
}

void EMAIL_SendSetupWidget::enableCredentials(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_userLabel, m_user, m_passwordLabel, m_password, m_reenterLabel,
                                                       m_reenter})
        w->setEnabled(on);
}

void EMAIL_SendSetupWidget::showDefaults()
{
    // A new account is secured unless the user chooses otherwise.
    m_port->setText(QStringLiteral("465"));
    m_on->setChecked(true);
    m_same->setChecked(true);
    enableCredentials(false);
    m_sslYes->setChecked(true);
}

void EMAIL_SendSetupWidget::showSettings(const EMAIL_STRUCT_SEND_SETUP_S &s)
{
    m_server->setText(s.serverName);
    m_email->setText(s.emailAddress);
    (s.auth ? m_on : m_off)->setChecked(true);
    if (!s.nickName.isEmpty())
        m_nick->setText(s.nickName);
    if (!s.userName.isEmpty())
        m_user->setText(s.userName);
    if (!s.password.isEmpty()) {
        m_password->setText(s.password);
        m_reenter->setText(s.password);
    }
    m_port->setText(QString::number(s.port));
    if (s.sameAsReceive) {
        m_same->setChecked(true);
        enableCredentials(false);
    }
    (s.ssl ? m_sslYes : m_sslNo)->setChecked(true);
}

void EMAIL_SendSetupWidget::slotOnClicked(int state)
{
    if (state != 2)
        return;
    m_same->setEnabled(!m_locked);
    if (!m_same->isChecked())
        enableCredentials(true);
}

void EMAIL_SendSetupWidget::slotOffClicked(int state)
{
    if (state != 2)
        return;
    m_same->setEnabled(false);
    enableCredentials(false);
}

void EMAIL_SendSetupWidget::slotCheckClicked(int state)
{
    if (state == 2)
        enableCredentials(false);
    else if (state == 0)
        enableCredentials(true);
}

bool EMAIL_SendSetupWidget::validateAndStore()
{
    const QString address = m_email->text();
    u32 port = 0;
    QString error;
    const bool checkCredentials = m_on->isChecked() && !m_same->isChecked();
    if (m_server->text().trimmed().isEmpty())
        error = serverEmpty();
    else if (address.isEmpty())
        error = EMAIL_tr("TXT_RID_CONTENT_ICON_THE_EMAIL_MUST_NOT_BE_EMPTY", "The email must not be empty");
    else if (address.startsWith(QLatin1Char('@')) || address.endsWith(QLatin1Char('@')))
        error = EMAIL_tr("TXT_RID_LABEL_MLINE_INVALID_EMAIL_ADDRESS_COLON", "Invalid email address:") + address;
    else if (m_port->text().isEmpty())
        error = portEmpty();
    else if (!validPort(m_port->text(), port))
        error = EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SERVERS_PORT_MUST_BETWEEN_0_AND_65535",
                         "The server's port must between 0 and 65535");
    else if (checkCredentials && m_user->text().isEmpty())
        error = userEmpty();
    else if (checkCredentials && m_password->text() != m_reenter->text()) {
        error = passwordsDiffer();
        m_reenter->clear();
        m_password->clear();
    }
    if (!error.isEmpty()) {
        EMAIL_notice(nullptr, error);
        return false;
    }
    EMAIL_STRUCT_SEND_SETUP_S s;
    s.serverName = m_server->text();
    s.emailAddress = address;
    s.nickName = m_nick->text();
    s.port = port;
    s.auth = m_on->isChecked() ? 1 : 0;
    s.sameAsReceive = m_same->isChecked() ? 1 : 0;
    s.userName = m_user->text();
    s.password = m_password->text();
    s.ssl = m_sslYes->isChecked() ? 1 : 0;
    if (EMAIL_SetupView *setup = m_view ? m_view->setupView() : nullptr)
        setup->setSendSetup(s);
    return true;
}

void EMAIL_SendSetupWidget::accept()
{
    if (validateAndStore())
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_SendSetupWidget::reject() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }

// ---- incoming server ------------------------------------------------------------------------------

EMAIL_ReceiveSetupWidget::EMAIL_ReceiveSetupWidget(const QString &title, EMAIL_ReceiveSetupView *view, QWidget *parent,
                                                   const char *name)
    : EMAIL_Screen(title, EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"), QStringLiteral("CST_Back"), parent, name),
      m_view(view), m_locked(EMAIL_isAccountSetupLocked())
{
    m_scroll = new ZScrollView(this, "content");
    m_scroll->setFixedSize(ZGlobal::getContentR().size());
    setContentWidget(m_scroll);
    QWidget *c = m_scroll->clipper();
    m_typeList = new QComboBox(c);
    m_typeList->setObjectName(QStringLiteral("type"));
    // IMAP is listed too: without it an IMAP mailbox could never be set up by hand.
    m_typeList->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
    connect(m_typeList, QOverload<int>::of(&QComboBox::activated), this, &EMAIL_ReceiveSetupWidget::slotActivated);
    m_serverLabel = label(c, "TXT_RID_LABEL12_SERVER_COLON", "Server:");
    m_server = field(c, "server", 32, QStringLiteral("[\r\n]"));
    m_portLabel = label(c, "TXT_RID_LABEL12_PORT_COLON", "Port:");
    m_port = field(c, "port", 5, QStringLiteral("[^0-9]"));
    m_userLabel = label(c, "TXT_RID_LABEL1_USER_NAME_COLON", "User name:");
    m_user = field(c, "user", 32, QStringLiteral("[\r\n]"));
    m_passwordLabel = label(c, "TXT_RID_LABEL1_PASSWORD_COLON", "Password:");
    m_password = EMAIL_passwordField(c, "password");
    m_reenterLabel = label(c, "TXT_RID_LABEL1_REENTER_PASSWORD_COLON", "ReEnter Password:");
    m_reenter = EMAIL_passwordField(c, "reenter");
    m_shared = box(c, "keepOnServer", "TXT_RID_LABEL_SLINE_KEEP_ON_SERVER", "Keep on Server");
    m_sizeLabel = label(c, "TXT_RID_LABEL_MLINE_INCOMING_MESSAGES_SIZE_LIMITATION_COLON",
                        "Incoming Messages Size Limitation:");
    m_sizeLabel->setWordWrap(true);
    m_size = new QComboBox(c);
    m_size->setObjectName(QStringLiteral("sizeLimit"));
    m_size->addItems({QStringLiteral("10K"), QStringLiteral("50K"), QStringLiteral("100K"), QStringLiteral("500K"),
                      QStringLiteral("1M")});
    m_sslLabel = label(c, "TXT_RID_WIDGET_TEXTFIELD_USE_SSL_COLON", "Use SSL:");
    auto *sslGroup = new QButtonGroup(this);
    m_sslYes = radio(c, "sslYes", "TXT_RID_LABEL_YES", "Yes");
    m_sslNo = radio(c, "sslNo", "TXT_RID_LABEL_NO", "No");
    sslGroup->addButton(m_sslYes);
    sslGroup->addButton(m_sslNo);
    if (m_locked)
        for (QWidget *w : std::initializer_list<QWidget *>{m_typeList, m_serverLabel, m_server, m_portLabel, m_port,
                                                           m_userLabel, m_user, m_sslLabel, m_sslYes, m_sslNo})
            w->setEnabled(false);

    EMAIL_STRUCT_RECEIVE_SETUP_S r;
    EMAIL_SetupView *setup = view ? view->setupView() : nullptr;
    if (setup && setup->getReceiveSetup(r)) {
        m_server->setText(r.serverName);
        m_port->setText(QString::number(r.port));
        m_user->setText(r.userName);
        m_password->setText(r.password);
        m_reenter->setText(r.password);
        m_openedPassword = r.password;
        m_typeList->setCurrentIndex(r.serverType == EMAIL_SERVER_IMAP ? 1 : 0);
        (r.ssl ? m_sslYes : m_sslNo)->setChecked(true);
        m_type = r.serverType == EMAIL_SERVER_IMAP ? 1 : 0;
        if (m_type == 1)
            showImapSettings(r);
        else
            showPop3Settings(r);
    } else {
        m_type = 0;
        showPop3Defaults();
    }
    connectState(m_sslYes, this, [this](int st) { slotSslOnClicked(st); });
    connectState(m_sslNo, this, [this](int st) { slotSslOffClicked(st); });
    layOut();

    leftKey()->setEnabled(false);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_ReceiveSetupWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_ReceiveSetupWidget::reject);
}

void EMAIL_ReceiveSetupWidget::layOut()
{
    QWidget *c = m_scroll->clipper();
    if (m_type == 1 && !m_root) {
        m_rootLabel = label(c, "TXT_RID_LABEL1_ROOT_FOLDER_PATH_COLON", "Root Folder Path:");
        m_root = field(c, "rootPath", 16, QStringLiteral("[\r\n]"));
        m_specialLabel = label(c, "TXT_RID_LABEL1_SPECIAL_FOLDERS_COLON", "Special Folders:");
        m_saveSpecial = box(c, "saveSpecial", "TXT_RID_LABEL_MLINE_SAVE_SPECIAL_FOLDER", "Save Special Folder");
        connectState(m_saveSpecial, this, [this](int st) { slotCheckClicked(st); });
        m_sentLabel = label(c, "TXT_RID_LABEL1_SENT_ITEMS_PATH_COLON", "Sent Items Path:");
        m_sent = field(c, "sentPath", 10, QStringLiteral("[\r\n]"));
        m_draftsLabel = label(c, "TXT_RID_LABEL1_DRAFTS_PATH_COLON", "Drafts Path:");
        m_drafts = field(c, "draftsPath", 10, QStringLiteral("[\r\n]"));
    }
    if (m_type == 0 && !m_autoRetrieve) {
        m_autoRetrieve = box(c, "autoRetrieve", "TXT_RID_LABEL_SLINE_AUTO_RETREIVE", "Auto Retreive");
        m_autoAttach = box(c, "autoAttach", "TXT_RID_LABEL_SLINE_DOWNLOAD_ATTACHMENTS_AUTOMATICALLY",
                           "Download attachments automatically");
    }
    // The shared box is "Keep on Server" for POP3 and "Check All Folders" for IMAP.
    m_shared->setText(m_type == 1 ? EMAIL_tr("TXT_RID_LABEL_MLINE_CHECK_ALL_FOLDERS", "Check All Folders")
                                  : EMAIL_tr("TXT_RID_LABEL_SLINE_KEEP_ON_SERVER", "Keep on Server"));
    m_shared->setObjectName(m_type == 1 ? QStringLiteral("checkAllFolders") : QStringLiteral("keepOnServer"));
    for (QWidget *w : std::initializer_list<QWidget *>{m_rootLabel, m_root, m_specialLabel, m_saveSpecial, m_sentLabel,
                                                       m_sent, m_draftsLabel, m_drafts})
        if (w)
            w->setVisible(m_type == 1);
    for (QWidget *w : std::initializer_list<QWidget *>{m_autoRetrieve, m_autoAttach})
        if (w)
            w->setVisible(m_type == 0);

    int y = 5;
    m_typeList->setFixedHeight(m_typeList->sizeHint().height());
    EMAIL_UI_addStretchedChildBesideScrollBar(m_scroll, m_typeList, Margin, y);
    y += m_typeList->height() + RowGap;
    y = addRow(m_scroll, m_serverLabel, m_server, y);
    y = addRow(m_scroll, m_portLabel, m_port, y);
    y = addRow(m_scroll, m_userLabel, m_user, y);
    y = addRow(m_scroll, m_passwordLabel, m_password, y);
    y = addRow(m_scroll, m_reenterLabel, m_reenter, y);
    if (m_type == 1) {
        y = addLine(m_scroll, m_shared, y);
        y = addRow(m_scroll, m_rootLabel, m_root, y);
        y = addLine(m_scroll, m_specialLabel, y);
        y = addLine(m_scroll, m_saveSpecial, y);
        y = addRow(m_scroll, m_sentLabel, m_sent, y);
        y = addRow(m_scroll, m_draftsLabel, m_drafts, y);
    }
    m_sizeLabel->setFixedWidth(EMAIL_UI_rowWidth(m_scroll, Margin, false));
    y = addLine(m_scroll, m_sizeLabel, y, m_sizeLabel->heightForWidth(m_sizeLabel->width()));
    m_size->setFixedHeight(m_size->sizeHint().height());
    EMAIL_UI_addStretchedChildBesideScrollBar(m_scroll, m_size, Margin, y);
    y += m_size->height() + RowGap;
    if (m_type == 0) {
        y = addLine(m_scroll, m_shared, y);
        y = addLine(m_scroll, m_autoRetrieve, y);
        y = addLine(m_scroll, m_autoAttach, y);
    }
    y = addLine(m_scroll, m_sslLabel, y);
    addPair(m_scroll, m_sslYes, m_sslNo, y);
}

void EMAIL_ReceiveSetupWidget::showCommonDefaults(int port)
{
    m_server->clear();
    m_user->clear();
    m_password->clear();
    m_reenter->clear();
    m_port->setText(QString::number(port));
    m_size->setCurrentIndex(2);
    // A new account is secured unless the user chooses otherwise.
    m_sslYes->setChecked(true);
}

void EMAIL_ReceiveSetupWidget::showPop3Defaults()
{
    layOut();
    showCommonDefaults(995);
    m_shared->setChecked(true);
    m_autoRetrieve->setChecked(true);
    m_autoAttach->setChecked(false);
}

void EMAIL_ReceiveSetupWidget::showImapDefaults()
{
    layOut();
    showCommonDefaults(993);
    m_shared->setChecked(false);
    m_saveSpecial->setChecked(true);
    setSpecialEnabled(true);
    m_root->clear();
    m_sent->setText(EMAIL_tr("TXT_RID_LABEL19_SENT_ITEMS", "Sent Items"));
    m_drafts->setText(EMAIL_tr("TXT_RID_LABEL19_DRAFTS", "Drafts"));
}

void EMAIL_ReceiveSetupWidget::showPop3Settings(const EMAIL_STRUCT_RECEIVE_SETUP_S &r)
{
    layOut();
    m_shared->setChecked(r.keepOnServer != 0);
    m_size->setCurrentIndex(EMAIL_sizeLimitIndex(r.sizeLimit));
    m_autoRetrieve->setChecked(r.autoRetrieve != 0);
    m_autoAttach->setChecked(r.autoRetrieveAttach != 0);
}

void EMAIL_ReceiveSetupWidget::showImapSettings(const EMAIL_STRUCT_RECEIVE_SETUP_S &r)
{
    layOut();
    if (!r.rootPath.isEmpty())
        m_root->setText(r.rootPath);
    m_shared->setChecked(r.checkAllFolders != 0);
    m_saveSpecial->setChecked(r.storeToSpecialFolders != 0);
    setSpecialEnabled(r.storeToSpecialFolders != 0);
    if (!r.sentItemsPath.isEmpty())
        m_sent->setText(r.sentItemsPath);
    if (!r.draftsPath.isEmpty())
        m_drafts->setText(r.draftsPath);
    m_size->setCurrentIndex(EMAIL_sizeLimitIndex(r.sizeLimit));
}

void EMAIL_ReceiveSetupWidget::setSpecialEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_specialLabel, m_sentLabel, m_sent, m_draftsLabel, m_drafts})
        if (w)
            w->setEnabled(on);
}

void EMAIL_ReceiveSetupWidget::slotActivated(int index)
{
    if (index == m_type || index < 0 || index > 1)
        return;
    m_type = index;
    if (index == 0)
        showPop3Defaults();
    else
        showImapDefaults();
}

void EMAIL_ReceiveSetupWidget::slotCheckClicked(int state)
{
    if (state == 2)
        setSpecialEnabled(true);
    else if (state == 0)
        setSpecialEnabled(false);
}

bool EMAIL_ReceiveSetupWidget::validateAndStore()
{
    EMAIL_STRUCT_RECEIVE_SETUP_S r;
    r.serverType = u16(m_type);
    QString error;
    auto pathError = [](const QString &path, const char *emptyId, const char *emptyText, const char *badId,
                        const char *badText) {
        if (path.isEmpty())
            return EMAIL_tr(emptyId, emptyText);
        if (path.contains(QLatin1Char('\\')) || path.contains(QLatin1Char('/')) || path.contains(QLatin1Char('.')))
            return EMAIL_tr(badId, badText);
        return QString();
    };
    u32 port = 0;
    if (m_server->text().trimmed().isEmpty())
        error = serverEmpty();
    else if (m_user->text().isEmpty())
        error = userEmpty();
    else if (m_password->text() != m_reenter->text()) {
        error = passwordsDiffer();
        m_reenter->clear();
        m_password->clear();
    } else if (m_type == 1 && m_saveSpecial->isChecked()) {
        error = pathError(m_sent->text(), "TXT_RID_CONTENT_ICON_SENT_ITEMS_PATH_MUST_NOT_BE_EMPTY",
                          "Sent items path must not be empty", "TXT_RID_CONTENT_ICON_SENT_ITEMS_PATH_CANT_CONTAIN_BACKLASH_SLASH_DOT",
                          "Sent items path can't contain \\, / and .");
        if (error.isEmpty())
            error = pathError(m_drafts->text(), "TXT_RID_CONTENT_ICON_DRAFTS_PATH_MUST_NOT_BE_EMPTY",
                              "Drafts path must not be empty", "TXT_RID_CONTENT_ICON_DRAFTS_PATH_CANT_CONTAIN_BACKLASH_SLASH_DOT",
                              "Drafts path can't contain \\, / and .");
    }
    if (error.isEmpty() && m_port->text().isEmpty())
        error = portEmpty();
    else if (error.isEmpty() && !validPort(m_port->text(), port))
        error = EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SERVERS_PORT_MUST_BE_BETWEEN_1_AND_65534",
                         "The server's port must be between 1 and 65534");
    if (!error.isEmpty()) {
        EMAIL_notice(nullptr, error);
        return false;
    }
    r.serverName = m_server->text();
    r.userName = m_user->text();
    r.password = m_password->text();
    if (m_type == 0) {
        r.keepOnServer = m_shared->isChecked() ? 1 : 0;
        r.autoRetrieve = m_autoRetrieve->isChecked() ? 1 : 0;
        r.autoRetrieveAttach = m_autoAttach->isChecked() ? 1 : 0;
    } else {
        r.rootPath = m_root->text();
        r.checkAllFolders = m_shared->isChecked() ? 1 : 0;
        r.storeToSpecialFolders = m_saveSpecial->isChecked() ? 1 : 0;
        r.sentItemsPath = m_sent->text();
        r.draftsPath = m_drafts->text();
    }
    r.port = port;
    r.sizeLimit = EMAIL_sizeLimitBytes(m_size->currentIndex());
    r.ssl = m_sslYes->isChecked() ? 1 : 0;
    m_record = r;
    // A changed password is first tried on the server being set up; the screen stays until the
    // server took it. A POP3 mailbox logs in with its address, as its receive does (unknown until
    // the outgoing settings are confirmed: nothing to try then); an IMAP mailbox logs in with its
    // user name over IMAP, never through the POP3 check. A mailbox not stored yet opens the link on
    // the profile it is being set up with; without one there is nothing to try it over yet (the
    // menu asks about the missing profile when the mailbox is kept).
    EMAIL_SetupView *setup = m_view ? m_view->setupView() : nullptr;
    const bool canConnect = setup && (setup->accountId() != 0 || !setup->accountInfo().body.base.NetworkProfile.isEmpty());
    if (canConnect && r.password != m_openedPassword) {
        const EMAIL_STRUCT_ACCOUNTINFO_S &info = setup->accountInfo();
        EMAIL_NetworkCmd *check = nullptr;
        if (m_type == 0 && !info.body.composing.EmailAddress.isEmpty()) {
            auto *cmd = new EMAIL_POPSyncPwdCmd(setup->accountId());
            cmd->setAccountData(info.body.composing.EmailAddress, r.password, r.serverName, int(r.port), r.ssl);
            connect(cmd, &EMAIL_POPSyncPwdCmd::progress, this, &EMAIL_ReceiveSetupWidget::slotCheckProgress);
            check = cmd;
        } else if (m_type == 1) {
            auto *cmd = new EMAIL_IMAPSyncPwdCmd(setup->accountId());
            cmd->setAccountData(r.userName, r.password, r.serverName, int(r.port), r.ssl);
            connect(cmd, &EMAIL_IMAPSyncPwdCmd::progress, this, &EMAIL_ReceiveSetupWidget::slotCheckProgress);
            check = cmd;
        }
        if (check) {
            if (setup->accountId() == 0)
                check->useProfile(info.body.base.NetworkProfile);
            m_checkFailed = false;
            m_checkText.clear();
            connect(check, SIGNAL(jobFinished()), this, SLOT(slotCheckFinished()));
            connect(check, SIGNAL(jobCanceled()), this, SLOT(slotCheckCanceled()));
            check->exec();
            return true;
        }
    }
    slotJobFinished();
    return true;
}

bool EMAIL_isPasswordCheckFailure(const EMAIL_STRUCT_PROGRESS_DATA_T &data)
{
    switch (data.code) {
    case 2:
    case 5:
    case 31:
    case 32:
    case 33: return true;
    default: return false;
    }
}

void EMAIL_ReceiveSetupWidget::slotCheckProgress(EMAIL_STRUCT_PROGRESS_DATA_T &data)
{
    if (!EMAIL_isPasswordCheckFailure(data))
        return;
    m_checkFailed = true;
    m_checkText = data.text;
}

void EMAIL_ReceiveSetupWidget::slotCheckFinished()
{
    // A password the server refused is not handed on: the screen stays with its entries.
    if (m_checkFailed) {
        slotCheckCanceled();
        return;
    }
    slotJobFinished();
}

void EMAIL_ReceiveSetupWidget::slotCheckCanceled()
{
    // The user closed the check's progress. After a refusal the screen says why it stays; a
    // check stopped before the server answered just leaves the screen as it was.
    if (!m_checkFailed)
        return;
    m_checkFailed = false;
    EMAIL_notice(nullptr, m_checkText.isEmpty()
                              ? EMAIL_tr("TXT_RID_CONTENT_SYNC_PASSWORD_ERROR", "Sync password error!")
                              : m_checkText);
}

void EMAIL_ReceiveSetupWidget::accept() { validateAndStore(); }

void EMAIL_ReceiveSetupWidget::reject() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }

void EMAIL_ReceiveSetupWidget::slotJobFinished()
{
    if (EMAIL_SetupView *setup = m_view ? m_view->setupView() : nullptr)
        setup->setReceiveSetup(m_record);
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}
