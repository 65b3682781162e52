/*
 * Lets the user edit application settings on a private copy, which replaces the caller's settings
 * only on accept and is freed on reject. Controls are filled from the copy when a page is built
 * and written back by storeGeneralPage, so that call has to come before a page is deleted. The
 * menu version switches between a general page and an information page, destroying the one it
 * leaves. The native version has no menu and builds a single scrolling page in its own
 * constructor.
 */
#include "prefsdlg.h"
#include "aboutdlg.h"
#include "appbutton.h"
#include "appmenu.h"
#include "shell_services.h"

#include "app.h"

#include "pal_mem.h"
#include "qtextview.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// AUTO_CHARSET shares the userFlags word with the bits in kChecks but is written separately, by
// updateCharSetPrefs.
enum { HISTORY_DAYS_MAX = 28, AUTO_CHARSET = 0x4000 };
// The three switches: their texts and user-flag bits.
const struct {
    int text;
    uint32_t bit;
} kChecks[] = {{1028, 0x2}, {1029, 0x200}, {1030, 0x400}};
} // namespace

/* ---- the logic part ---- */

PrefsLogic::PrefsLogic(App_Settings **owner)
    : m_owner(owner), m_edited(owner && *owner ? App_Settings_copy(*owner) : nullptr)
{
}

// accept() and reject() both leave m_edited null, so a copy is still freed here only when the
// dialog goes away without either.
PrefsLogic::~PrefsLogic() { App_Settings_free(m_edited); }

void PrefsLogic::makeCharsetControls(QWidget *parent, int visible)
{
    m_autoDetect = new QCheckBox(Shell_dialogText(1053), parent);
    m_autoDetect->setObjectName(QStringLiteral("autoCharset"));
    m_autoDetect->setChecked(m_edited && (m_edited->userFlags & AUTO_CHARSET));
    m_charset = new QComboBox(parent);
    m_charset->setObjectName(QStringLiteral("charset"));
    m_charset->setEditable(false);
    m_charset->setMaxVisibleItems(visible);
    QStringList names = Shell_coreText(59).split(QLatin1Char(','));
    // A list ending with a comma has no empty last entry.
    if (!names.isEmpty() && names.last().isEmpty())
        names.removeLast();
    m_charset->addItems(names);
    // The stored charset is simply a position in the list, so 2 selects the third name and
    // reordering the names would change the meaning of saved settings. The items have to be added
    // first, since an empty box has no index to select.
    if (m_edited)
        m_charset->setCurrentIndex(m_edited->defaultCharset);
}

/* ---- the dialog ---- */

KelvoUserPrefsDlg::KelvoUserPrefsDlg(App_Settings **owner, QWidget *parent) : KelvoUserPrefsDlg(owner, parent, true) {}

KelvoUserPrefsDlg::KelvoUserPrefsDlg(App_Settings **owner, QWidget *parent, bool withMenu)
    : KelvoBaseDialog(false, withMenu, parent), PrefsLogic(owner), m_relay(new UserPrefsRelay(this))
{
    setObjectName(withMenu ? QStringLiteral("KelvoUserPrefsDlg") : QStringLiteral("KelvoNativeUserPrefsDlg"));
    setCaption(Shell_dialogText(1095));
    setLayoutMetrics(6, 10, 0);
    m_headingFont = m_textFont = QApplication::font();
    if (m_edited) {
        m_headingFont.setPointSize(14);
        m_textFont.setPointSize(12);
    }
    // Without a menu no page is built here; the derived constructor does that once this one has
    // finished. m_native tells accept() that the general page is always the current one.
    if (!withMenu) {
        m_native = true;
        return;
    }
    m_menu = new AppMenu(this);
    m_generalItem = m_menu->insertItem(1012, 1000);
    m_infoItem = m_menu->insertItem(1015, 1000);
    connect(m_menu, SIGNAL(activated(int)), this, SLOT(postPropsMenu(int)));
    setMenu(m_menu);
    auto *page = new QWidget(this);
    buildGeneralPage(page);
    m_currentPage = m_generalItem;
    showPage(page, false);
}

KelvoUserPrefsDlg::~KelvoUserPrefsDlg() { delete m_relay; }

void KelvoUserPrefsDlg::showPage(QWidget *page, bool information)
{
    page->setFocus();
    if (m_page && m_page != page) {
        m_page->close();
        // Deleting the page destroys its controls with it, so edits that were not stored in the
        // copy beforehand are lost.
        delete m_page.data();
    }
    m_page = page;
    FixedScrollView *view = information ? nullptr : scrollView();
    if (view) {
        // The settings page is taller than the content area on the phone's screen: it goes into
        // the pane of the dialog's scroll view, which is as wide as the view and grows with it.
        QWidget *pane = view->pane();
        auto *box = qobject_cast<QVBoxLayout *>(pane->layout());
        // The pane's layout is made on the first visit and reused later; the deleted page has
        // already dropped out of it by itself.
        if (!box) {
            box = new QVBoxLayout(pane);
            box->setContentsMargins(0, 0, 0, 0);
        }
        box->addWidget(page);
        // Returns to the top, because the view may still be scrolled from the last time the page
        // was shown.
        view->setContentsPos(0, 0);
    } else if (!information) {
        page->setGeometry(contentRect());
    }
    // Needed because a child added to a parent that is already visible stays hidden until it is
    // shown.
    page->show();
}

// Runs again each time the user returns to the page and reads everything from m_edited, which is
// how edits stored on leaving reappear.
void KelvoUserPrefsDlg::buildGeneralPage(QWidget *page)
{
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(margin(), margin(), margin(), margin());
    auto *caption = new QLabel(Shell_dialogText(1024), page);
    caption->setFont(m_headingFont);
    box->addWidget(caption);
    auto *checks = new QVBoxLayout;
    for (int i = 0; i < 3; i++) {
        m_checks[i] = new QCheckBox(Shell_dialogText(kChecks[i].text), page);
        m_checks[i]->setFont(m_textFont);
        m_checks[i]->setChecked(m_edited && (m_edited->userFlags & kChecks[i].bit));
        checks->addWidget(m_checks[i]);
    }
    auto *history = new QGridLayout;
    auto *heading = new QLabel(Shell_dialogText(1032), page);
    heading->setFont(m_headingFont);
    history->addWidget(heading, 0, 0, 1, 6);
    auto *label = new QLabel(Shell_dialogText(1033), page);
    label->setFont(m_textFont);
    history->addWidget(label, 1, 0);
    m_history = new QLineEdit(page);
    m_history->setObjectName(QStringLiteral("historyDays"));
    // Typing is blocked, so the number changes only through the two buttons and the text stays a
    // plain integer for toInt().
    m_history->setReadOnly(true);
    m_history->setFont(m_headingFont);
    m_history->setMaximumWidth(30);
    m_history->setValidator(new QIntValidator(0, HISTORY_DAYS_MAX, m_history));
    m_history->setText(QString::asprintf("%d", m_edited ? m_edited->historyLife : 0));
    history->addWidget(m_history, 1, 1);
    // The buttons are made with 1 and -1 and share one slot, which adds the number carried by
    // clicked(int) to the days shown.
    auto *plus = new AppButton(page, 1);
    plus->setText(QStringLiteral("+"));
    auto *minus = new AppButton(page, -1);
    minus->setText(QStringLiteral("-"));
    m_plus = plus;
    m_minus = minus;
    connect(plus, SIGNAL(clicked(int)), this, SLOT(prefsSpinHistory(int)));
    connect(minus, SIGNAL(clicked(int)), this, SLOT(prefsSpinHistory(int)));
    history->addWidget(plus, 1, 2);
    history->addWidget(minus, 1, 3);
    auto *unit = new QLabel(Shell_dialogText(1034), page);
    unit->setFont(m_textFont);
    history->addWidget(unit, 1, 4);
    // Column 5 holds no control of its own and takes the spare width, which keeps the label,
    // number and buttons together at the left.
    history->setColumnMinimumWidth(5, columnSpacing());
    history->setColumnStretch(5, 1);
    QGridLayout *charsets = initCharSetSelection(page);
    box->addLayout(checks);
    box->addSpacing(spacing() / 2);
    box->addLayout(history);
    box->addSpacing(spacing() / 2);
    box->addLayout(charsets);
    box->addStretch(1);
}

// The grid is returned without an owner; the caller has to add it to a layout, as buildGeneralPage
// does. It also sets the two controls that updateCharSetPrefs reads.
QGridLayout *KelvoUserPrefsDlg::initCharSetSelection(QWidget *parent)
{
    auto *grid = new QGridLayout;
    auto *heading = new QLabel(Shell_dialogText(1051), parent);
    heading->setFont(m_headingFont);
    grid->addWidget(heading, 0, 0, 1, 2);
    auto *line = new QFrame(parent);
    line->setFrameStyle(QFrame::HLine | QFrame::Raised);
    line->setMidLineWidth(1);
    grid->addWidget(line, 1, 0, 1, 2);
    auto *label = new QLabel(Shell_dialogText(1052), parent);
    label->setFont(m_textFont);
    grid->addWidget(label, 2, 0);
    makeCharsetControls(parent, 7);
    grid->addWidget(m_autoDetect, 2, 1);
    m_charset->setFont(m_textFont);
    grid->addWidget(m_charset, 3, 0, 1, 2);
    return grid;
}

void KelvoUserPrefsDlg::prefsSpinHistory(int delta)
{
    if (!m_history)
        return;
    // Stops at both ends: 28 plus 1 stays 28, and 0 minus 1 stays 0. Only the text changes here;
    // the copy gets the value in storeGeneralPage.
    const int value = qBound(0, m_history->text().toInt() + delta, (int)HISTORY_DAYS_MAX);
    m_history->setText(QString::asprintf("%d", value));
}

void KelvoUserPrefsDlg::updateCharSetPrefs()
{
    if (!m_edited || !m_charset || !m_autoDetect)
        return;
    m_edited->userFlags &= ~(uint32_t)AUTO_CHARSET;
    m_edited->defaultCharset = m_charset->currentIndex();
    if (m_autoDetect->isChecked())
        m_edited->userFlags |= AUTO_CHARSET;
}

void KelvoUserPrefsDlg::storeGeneralPage()
{
    if (!m_edited || !m_history)
        return;
    // The bits are cleared first so that an unticked box turns its flag off; ticking the first and
    // third then adds 0x2 and 0x400, or 0x402. A new entry in kChecks needs its bit in Bits too,
    // or it could never be switched off.
    m_edited->userFlags &= ~(uint32_t)Bits;
    for (int i = 0; i < 3; i++)
        if (m_checks[i] && m_checks[i]->isChecked())
            m_edited->userFlags |= kChecks[i].bit;
    m_edited->historyLife = m_history->text().toInt();
    updateCharSetPrefs();
}

void KelvoUserPrefsDlg::postPropsMenu(int id)
{
    if (id == m_currentPage || (id != m_generalItem && id != m_infoItem))
        return;
    // Has to happen before showPage deletes the general page, while the controls still hold the
    // user's values.
    if (m_currentPage == m_generalItem)
        storeGeneralPage();
    m_currentPage = id;
    if (id == m_generalItem) {
        auto *page = new QWidget(this);
        buildGeneralPage(page);
        showPage(page, false);
        return;
    }
    auto *view = new QTextView(this);
    view->setObjectName(QStringLiteral("prefsInfo"));
    QFont f = QApplication::font();
    f.setPointSize(14);
    view->setFont(f);
    Shell_setAboutText(view);
    QRect r = contentRect();
    // Moving the top edge leaves the bottom where it is, so the view grows upwards: a top of 40
    // and a height of 200 become 0 and 240.
    r.setTop(0);
    view->setGeometry(r);
    m_info = view;
    showPage(view, true);
}

void KelvoUserPrefsDlg::show()
{
    if (!m_edited) {
        reject();
        return;
    }
    ZMainWidget::show();
}

bool KelvoUserPrefsDlg::event(QEvent *e)
{
    // Without its copy of the settings there is nothing to edit: the dialog ends as rejected.
    if (e->type() == QEvent::Show && !m_edited)
        QTimer::singleShot(0, this, SLOT(reject()));
    return KelvoBaseDialog::event(e);
}

void KelvoUserPrefsDlg::accept()
{
    // On the information page there is nothing to collect: the values were stored when the general
    // page was left, and its controls are gone.
    if (m_native || m_currentPage == m_generalItem)
        storeGeneralPage();
    if (m_owner && m_edited) {
        // Ownership passes to the caller: the old settings are freed, *m_owner takes the copy, and
        // m_edited is cleared so that the destructor does not free it. Pointers to the old
        // settings are invalid from here on.
        App_Settings_free(*m_owner);
        *m_owner = m_edited;
        m_edited = nullptr;
    }
    KelvoBaseDialog::accept();
}

void KelvoUserPrefsDlg::reject()
{
    // The caller's settings stay as they were. Clearing the pointer keeps the destructor from
    // freeing the copy a second time.
    App_Settings_free(m_edited);
    m_edited = nullptr;
    KelvoBaseDialog::reject();
}

/* ---- the native dialog: one page that scrolls ---- */

KelvoNativeUserPrefsDlg::KelvoNativeUserPrefsDlg(App_Settings **owner, QWidget *parent)
    : KelvoUserPrefsDlg(owner, parent, false)
{
    FixedScrollView *view = scrollView();
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    view->addChild(inner, 0, 0);
    auto *page = new QWidget(inner);
    page->setGeometry(contentRect());
    buildGeneralPage(page);
    page->adjustSize();
    // The width is fixed to the content area and the height is the larger of the two: a hint of
    // 420 against a height of 400 gives 420. The inner widget and the scroll range below take the
    // same size, so the page can be scrolled to its end.
    page->resize(contentRect().width(), qMax(page->sizeHint().height(), page->height()));
    page->move(0, 0);
    inner->resize(contentRect().width(), page->height());
    view->resizeContents(contentRect().width(), page->height());
    m_page = page;
}

void KelvoNativeUserPrefsDlg::setCSTWidget(QWidget *w)
{
    // The base version runs first, so that the key settings below are applied on top of it; they
    // are skipped unless both keys exist.
    KelvoUserPrefsDlg::setCSTWidget(w);
    if (!middleKey() || !rightKey())
        return;
    middleKey()->setText(Shell_dialogText(1043));
    rightKey()->setResourceID(QStringLiteral("CST_Back"));
}
