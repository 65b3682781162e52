#include "promptdialog.h"
#include "authdlg.h"
#include "mainwindow.h"
#include "shell_services.h"

#include "app.h"
#include "pal_mem.h"
#include "qlistbox.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The frame's middle dialog: its rectangle, the height of its title and of its key bar.
QRect dlgMiddleR()
{
    const QRect s = ZGlobal::getScreenR();
    return QRect(s.x() + 8, s.y() + s.height() / 4, s.width() - 16, s.height() / 2);
}
const int kDlgTitleHeight = 22;
const int kDlgKeyHeight = ZGlobal::CstHeight;

// The request's input dialogs hand the keyboard back when they go.
void hideKeyboard()
{
    MainWindow *w = MainWindow::instance();
    if (w && !w->isClosing())
        w->setKeyboardVisible(false, false);
}

QPalette titlePalette()
{
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, p.color(QPalette::Active, QPalette::Button));
    p.setColor(QPalette::WindowText, p.color(QPalette::Active, QPalette::ButtonText));
    return p;
}

// A caption and a centred, word-wrapped text above the dialog's input, in a vertical box.
QVBoxLayout *questionBox(KelvoBaseDialog *d, DialogLogic *logic, const PromptRequest *m)
{
    logic->setLayoutMetrics(4, 0, 0);
    QWidget *pane = d->scrollView()->pane();
    auto *box = new QVBoxLayout(pane);
    box->setContentsMargins(logic->margin(), logic->margin(), logic->margin(), logic->margin());
    box->setSpacing(logic->spacing());
    d->setCaption(m ? Shell_fromUtf16(m->title) : QString());
    auto *text = new QLabel(m ? Shell_fromUtf16(m->text) : QString(), pane);
    text->setObjectName(QStringLiteral("promptText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    box->addWidget(text);
    return box;
}

} // namespace

QString Shell_simplifiedText(const char16_t *text) { return Shell_fromUtf16(text).simplified(); }

/* ---- the message dialog ---- */

QRect KelvoPromptInfoDlg::fitText(const QFontMetrics &fm, const QString &text, int w, int h)
{
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    QRect r;
    // Narrower boxes until the text is at most w - 2 wide; a word wider than that never fits,
    // so the search ends at the narrowest box still worth trying.
    for (int i = 0; i < w; i++) {
        r = fm.boundingRect(QRect(0, 0, w - i, h), flags, text);
        if (r.width() <= w - 2)
            break;
    }
    if (r.height() > h)
        r.setHeight(h);
    return r;
}

KelvoPromptInfoDlg::KelvoPromptInfoDlg(const QString &caption, const QString &text, bool withCancel, QWidget *parent)
    : ZBaseDialog(parent, nullptr, true)
{
    setObjectName(QStringLiteral("KelvoPromptInfoDlg"));
    setWindowTitle(caption);
    const QRect d = dlgMiddleR();
    const int T = kDlgTitleHeight, K = kDlgKeyHeight, W = d.width() - 4;
    const int screenH = ZGlobal::getScreenR().height();
    const int L = screenH - T - K - 10;
    const QRect r = fitText(QFontMetrics(QApplication::font()), text, W, L);
    const int H = r.height() + T + K + 10;
    setGeometry(QRect(d.x(), (screenH - H) / 2, d.width(), H));
    setFixedSize(d.width(), H);
    m_title = new QLabel(caption, this);
    m_title->setObjectName(QStringLiteral("promptTitle"));
    m_title->setGeometry(0, 0, d.width(), T);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = QApplication::font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setPalette(titlePalette());
    m_title->setAutoFillBackground(true);
    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("promptText"));
    m_text->setGeometry(2, T, W - 2, r.height());
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_text->setWordWrap(true);
    if (withCancel) {
        m_ok = new ZPushButton(QString(), this, ZPushButton::CstRight);
        m_cancel = new ZPushButton(QString(), this, ZPushButton::CstLeft);
        m_cancel->setText(Shell_dialogText(kTextCancel));
        m_ok->setGeometry(d.width() / 2, H - K, d.width() - d.width() / 2, K);
        m_cancel->setGeometry(0, H - K, d.width() / 2, K);
        connect(m_cancel, SIGNAL(clicked()), this, SLOT(reject()));
    } else {
        m_ok = new ZPushButton(QString(), this, ZPushButton::CstPlain);
        m_ok->setGeometry(0, H - K, d.width(), K);
    }
    m_ok->setText(Shell_dialogText(kTextOk));
    // A message has one answer, so the select key (Enter) gives it. A question waits for one of
    // its two keys: neither key becomes the default, not even when it has the focus, so a key
    // pressed for the page behind cannot answer it.
    m_ok->setAutoDefault(false);
    if (m_cancel)
        m_cancel->setAutoDefault(false);
    else
        m_ok->setDefault(true);
    connect(m_ok, SIGNAL(clicked()), this, SLOT(accept()));
}

void KelvoPromptInfoDlg::setCaption(const QString &text)
{
    setWindowTitle(text);
    m_title->setText(text);
}

QString KelvoPromptInfoDlg::describe() const { return ZBaseDialog::describe() + QStringLiteral(": ") + m_text->text(); }

void KelvoPromptInfoDlg::accept() { ZBaseDialog::accept(); }
void KelvoPromptInfoDlg::reject() { ZBaseDialog::reject(); }

void KelvoPromptInfoDlg::done(int r)
{
    // Whoever ends the dialog (a key, exec's scripted answer), done(bool) comes first.
    emit done(r == QDialog::Accepted);
    ZBaseDialog::done(r);
}

/* ---- the text prompt ---- */

KelvoPromptDlg::KelvoPromptDlg(PromptRequest *m, QWidget *parent) : KelvoBaseDialog(true, false, parent), m_request(m)
{
    setObjectName(QStringLiteral("KelvoPromptDlg"));
    QVBoxLayout *box = questionBox(this, this, m);
    m_edit = new QLineEdit(scrollView()->pane());
    m_edit->setObjectName(QStringLiteral("promptEdit"));
    if (m) {
        m->answer = 0;
        if (m->reserved) {
            m_edit->setText(Shell_fromUtf16((const char16_t *)m->reserved));
            Pal_Mem_free((void *)m->reserved);
            m->reserved = 0;
        }
    }
    box->addWidget(m_edit);
    box->addStretch(1);
    setFocusProxy(m_edit);
    connect(m_edit, SIGNAL(returnPressed()), this, SLOT(accept()));
}

KelvoPromptDlg::~KelvoPromptDlg() { hideKeyboard(); }

void KelvoPromptDlg::accept()
{
    if (m_request) {
        Pal_Mem_free((void *)m_request->reserved);
        m_request->reserved = (intptr_t)Shell_toUtf16(m_edit->text());
        m_request->answer = 1;
        m_request = nullptr;
    }
    KelvoBaseDialog::accept();
}

/* ---- the choice ---- */

KelvoPromptSelectDlg::KelvoPromptSelectDlg(PromptRequest *m, QWidget *parent)
    : KelvoBaseDialog(false, false, parent), m_request(m)
{
    setObjectName(QStringLiteral("KelvoPromptSelectDlg"));
    QVBoxLayout *box = questionBox(this, this, m);
    if (m)
        m->answer = 0;
    m_list = new QListBox(scrollView()->pane());
    m_list->setObjectName(QStringLiteral("promptChoices"));
    // Every piece between commas is an entry, an empty one too (no comma: one entry).
    const QString choices = m ? Shell_fromUtf16((const char16_t *)m->reserved) : QString();
    m_list->insertStringList(choices.split(QLatin1Char(',')));
    m_list->setCurrentItem(0);
    box->addWidget(m_list, 1);
    setFocusProxy(m_list);
    connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
}

void KelvoPromptSelectDlg::accept()
{
    if (m_request) {
        m_request->answer = m_list->currentItem() + 1;
        m_request = nullptr;
    }
    KelvoBaseDialog::accept();
}

DialogLogic *createPromptDialog(PromptRequest *m, QWidget *parent)
{
    if (!m)
        return nullptr;
    const QString title = Shell_simplifiedText(m->title), text = Shell_simplifiedText(m->text);
    switch (m->kind) {
    case 0: return new KelvoPromptInfoDlg(title, text, false, parent);
    case 1: return new KelvoPromptInfoDlg(title, text, true, parent);
    case 2: return new KelvoPromptDlg(m, parent);
    case 3: return new KelvoPromptSelectDlg(m, parent);
    default: return nullptr;
    }
}

/* ---- sign-in ---- */

KelvoUserAuthenticateDlg::KelvoUserAuthenticateDlg(AuthRequest *r, QWidget *parent)
    : KelvoBaseDialog(true, false, parent), m_request(r)
{
    setObjectName(QStringLiteral("KelvoUserAuthenticateDlg"));
    setLayoutMetrics(4, 0, 0);
    QWidget *pane = scrollView()->pane();
    auto *grid = new QGridLayout(pane);
    grid->setContentsMargins(margin(), margin(), margin(), margin());
    grid->setSpacing(spacing());
    setCaption(Shell_dialogText(1005));
    auto *message = new QLabel(r ? Shell_simplifiedText(r->message) : QString(), pane);
    message->setObjectName(QStringLiteral("authMessage"));
    message->setWordWrap(true);
    grid->addWidget(message, 0, 0, 1, 2, Qt::AlignVCenter);
    QFont bold = QApplication::font();
    bold.setPointSize(14);
    bold.setBold(true);
    int row = 1;
    const intptr_t mode = r ? r->mode : 0;
    // A field holding its proposal, which is freed once shown.
    auto addRow = [&](int text, char16_t **proposal, QLabel **label) {
        *label = new QLabel(Shell_dialogText(text), pane);
        auto *edit = new QLineEdit(pane);
        if (proposal && *proposal) {
            edit->setText(Shell_fromUtf16(*proposal));
            Pal_Mem_free(*proposal);
            *proposal = nullptr;
        }
        (*label)->setFont(bold);
        edit->setFont(bold);
        grid->addWidget(*label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(edit, row, 1);
        connect(edit, SIGNAL(returnPressed()), this, SLOT(accept()));
        row++;
        return edit;
    };
    if (mode != 1) {
        m_userRow = row;
        m_user = addRow(1006, r ? &r->userName : nullptr, &m_userLabel);
        m_user->setObjectName(QStringLiteral("userName"));
    }
    if (mode != 2) {
        m_passwordRow = row;
        m_password = addRow(1007, r ? &r->password : nullptr, &m_passwordLabel);
        m_password->setObjectName(QStringLiteral("password"));
        m_password->setEchoMode(QLineEdit::Password);
    }
    grid->setRowMinimumHeight(row++, 1);
    grid->setRowStretch(row, 1);
    setFocusProxy(m_user ? m_user : m_password);
}

KelvoUserAuthenticateDlg::~KelvoUserAuthenticateDlg() { hideKeyboard(); }

void KelvoUserAuthenticateDlg::accept()
{
    // The answers are in the request before anyone hears of the end.
    if (m_request) {
        if (m_user)
            m_request->userName = Shell_toUtf16(m_user->text());
        if (m_password)
            m_request->password = Shell_toUtf16(m_password->text());
        m_request = nullptr;
    }
    KelvoBaseDialog::accept();
}
