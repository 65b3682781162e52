/*
 * Shows the history or the bookmarks as rows and runs the commands on them. Each row carries its
 * entry's id, so the commands on one entry ask the list again by id, and fill rebuilds the rows
 * after a change. Renaming spans events: renameCurrent opens a title dialog that writes into
 * m_renameText, and its done signal comes back through the relay to renameDone, which stores the
 * title and clears the state. The dialog class adds the menu, the soft keys and the prompts, and
 * ends an open rename before it closes.
 */
#include "histbookdlg.h"
#include "appbutton.h"
#include "appmenu.h"
#include "bookmarkdlg.h"
#include "promptdialog.h"
#include "shell_services.h"

#include "app.h"
#include "bookmarks.h"
#include "pal_mem.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPixmap>
#include <QVector>
#include <QPair>

namespace {
QString imagePath(const char *name)
{
    // The program names the folder without a closing slash; an unset one leaves the path
    // relative.
    QString dir = QString::fromLocal8Bit(getenv("HOLLO_DIRECTORY_RO"));
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // With HOLLO_DIRECTORY_RO set to /opt/viewer, 16x16-file.gif becomes
    // /opt/viewer/hollo_dir/resource/image/16x16-file.gif.
    return dir + QStringLiteral("hollo_dir/resource/image/") + QLatin1String(name);
}
} // namespace

/* ---- HistBookListView ---- */

HistBookListView::HistBookListView() : m_relay(new HistBookRelay(this)) {}

HistBookListView::~HistBookListView()
{
    Pal_Mem_free(m_renameText);
    delete m_relay;
}

void HistBookListView::setUpHistBook(int kind, ZScrollView *view, AppContext *app)
{
    m_app = app;
    setScrollView(view);
    const QPixmap large(imagePath("32x32-file.gif")), small(imagePath("16x16-file.gif"));
    m_historyIcon = addIconType(large, small);
    m_bookmarkIcon = addIconType(large, small);
    // Without an app, or with an unknown kind, m_list is not set, and fill, activate and the
    // commands return early on a null list.
    if (!app)
        return;
    if (kind == History) {
        setCaption(Shell_coreText(2));
        App_trimHistory(app);
        m_list = App_historyList(app);
    } else if (kind == Bookmarks) {
        setCaption(Shell_coreText(1));
        m_list = App_bookmarkList(app);
    } else {
        return;
    }
    // The kind must be set before fill runs, because fill picks the row icon by it.
    m_kind = kind;
    fill();
}

// The view's current row wins and is remembered; when the view has none, the remembered row
// serves. The range test drops a remembered row that a shorter list no longer has: row 5 with 3
// rows left gives -1.
int HistBookListView::selectedRow()
{
    const int r = currentIndex();
    if (r >= 0)
        m_selected = r;
    return m_selected >= 0 && m_selected < count() ? m_selected : -1;
}

void HistBookListView::fill()
{
    if (!m_list)
        return;
    // Read before the walk, while the rows still show the old state. An id of 0 stands for no
    // selection, and the callback then looks for no match.
    const int row = selectedRow();
    const uint32_t keep = row >= 0 ? (uint32_t)entryValue(row) : 0;
    QWidget *view = scrollView();
    if (view)
        view->setUpdatesEnabled(false);
    // The rows as the list stands in one look, taken under its lock by the list itself.
    struct Rows {
        HistBookListView *view;
        uint32_t keep;
        int again;
        QVector<QPair<QString, uint32_t>> rows;
    } rows{this, keep, -1, {}};
    const int n = BookmarkList_walk(m_list, [](int i, const BookmarkEntry *e, void *arg) {
        Rows *r = static_cast<Rows *>(arg);
        QString title = Shell_fromUtf16(e->title);
        if (title.isEmpty()) {
            // A page without a title is known by its address.
            char16_t *url = BookmarkEntry_urlText(e);
            title = Shell_fromUtf16(url);
            Pal_Mem_free(url);
        }
        // Title and id are only collected here and written to the view after the walk, so no view
        // code runs inside it.
        r->rows.append(qMakePair(title, e->id));
        if (r->keep && e->id == r->keep)
            r->again = i;
    }, &rows);
    setCount(n);
    for (int i = 0; i < n; i++)
        setEntry(i, m_kind == History ? m_historyIcon : m_bookmarkIcon, rows.rows[i].first, (int)rows.rows[i].second,
                 QString());
    // Deleting the last of five rows leaves n at 4 and moves the selection from row 4 to row 3. An
    // emptied list gives -1, and setCurrent is skipped.
    int again = rows.again;
    // The same entry again; one that went keeps its row (or the last one).
    if (again < 0 && row >= 0)
        again = qMin(row, n - 1);
    m_selected = again;
    if (view)
        view->setUpdatesEnabled(true);
    refresh(false);
    if (again >= 0)
        setCurrent(again);
}

// The address is looked up for history too, where only the id is passed on: a null result means
// there is nothing to open. History then tells the user and refills the rows; bookmarks just
// return false.
bool HistBookListView::activate(int row)
{
    if (!m_list || row < 0 || row >= count())
        return false;
    const uint32_t id = (uint32_t)entryValue(row);
    char16_t *url = BookmarkList_urlTextById(m_list, id);
    if (url) {
        // A history entry's page comes back where the user left it; a bookmark opens at its top.
        if (m_kind == History)
            App_openEntry(m_app, 1, id);
        else
            App_openUrl(m_app, url);
        Pal_Mem_free(url);
        return true;
    }
    if (m_kind == History) {
        inform(Shell_dialogText(1099), Shell_dialogText(1100));
        fill();
    }
    return false;
}

void HistBookListView::entryActivated()
{
    // Taken over before acceptList, because the dialog's accept opens the row that selectedRow
    // returns.
    m_selected = currentIndex() >= 0 ? currentIndex() : m_selected;
    acceptList();
}

void HistBookListView::clearAll()
{
    if (!m_list)
        return;
    // The question depends on the kind; a refusal leaves the list as it is.
    if (!ask(m_kind == History ? Shell_coreText(103) : Shell_dialogText(1098), Shell_coreText(83)))
        return;
    BookmarkList_trimToCount(m_list, 0, 0);
    fill();
}

void HistBookListView::deleteCurrent()
{
    const int row = selectedRow();
    if (!m_list || m_kind != Bookmarks || row < 0)
        return;
    BookmarkList_removeByIdLocked(m_list, (uint32_t)entryValue(row));
    fill();
}

// One rename runs at a time, since m_renameText is the single cell the dialog writes to. The
// dialog is shown without waiting, so the result arrives later in renameDone; until then
// m_renameRow and m_renameText belong to it.
void HistBookListView::renameCurrent()
{
    const int row = selectedRow();
    if (!m_list || m_kind != Bookmarks || m_renameDialog || row < 0)
        return;
    m_renameRow = row;
    Pal_Mem_free(m_renameText);
    m_renameText = Shell_toUtf16(entryText(row, true));
    DialogLogic *d = createTitleDialog(&m_renameText, widget(), true);
    QWidget *w = d ? d->widget() : nullptr;
    // Without a widget no done signal will come to clean up, so everything set above is undone
    // here.
    if (!w) {
        delete d;
        Pal_Mem_free(m_renameText);
        m_renameText = nullptr;
        m_renameRow = -1;
        return;
    }
    m_renameDialog = d;
    // The dialog deletes itself on closing, so it is held in a QPointer, which turns null when the
    // widget goes.
    m_renameWidget = w;
    w->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(w, SIGNAL(done(bool)), m_relay, SLOT(relayRenameDone(bool)));
    w->show();
}

// Runs for OK and for cancel. The title is stored only when accepted, with text in the cell and
// the row still in range; the state is reset either way, so the next rename can start.
void HistBookListView::renameDone(bool accepted, HistBookRelay *)
{
    if (m_list && m_renameDialog && m_renameRow >= 0 && accepted && m_renameRow < count() && m_renameText) {
        BookmarkList_renameById(m_list, (uint32_t)entryValue(m_renameRow), m_renameText);
        fill();
    }
    Pal_Mem_free(m_renameText);
    m_renameText = nullptr;
    m_renameDialog = nullptr;
    m_renameWidget = nullptr;
    m_renameRow = -1;
}

// A living dialog is rejected, and its done(false) reaches renameDone by the usual path. When the
// widget has gone no signal can come, so renameDone is called directly.
void HistBookListView::cancelRename()
{
    if (!m_renameDialog)
        return;
    if (QWidget *w = m_renameWidget.data())
        QMetaObject::invokeMethod(w, "reject");
    else
        renameDone(false);
}

/* ---- KelvoHistBookDlg ---- */

KelvoHistBookDlg::KelvoHistBookDlg(AppContext *app, int kind, QWidget *parent) : KelvoBaseDialog(false, true, parent)
{
    setObjectName(kind == Bookmarks ? QStringLiteral("bookmarks") : QStringLiteral("history"));
    QFont f = QApplication::font();
    f.setPointSize(14);
    f.setBold(true);
    setListFont(f);
    // Called from this constructor's body, where the virtual setCaption already reaches the
    // dialog's title.
    setUpHistBook(kind, KelvoBaseDialog::scrollView(), app);
    m_menu = new KelvoNativeMenu(kind == Bookmarks ? KelvoNativeMenu::Bookmarks : KelvoNativeMenu::History, this);
    m_sortMenu = new AppMenu(this);
    // insertItem returns the menu entry's id. The map ties it to the list's sort item, so
    // setSortOrder can translate an id and prepareMenu can go the other way.
    m_sortEntries.insert(m_sortMenu->insertItem(1073, 0), 1);
    m_sortEntries.insert(m_sortMenu->insertItem(1074, 0), 2);
    connect(m_sortMenu, SIGNAL(activated(int)), this, SLOT(setSortOrder(int)));
    m_menu->insertSubmenuAt(1072, m_sortMenu);
    if (kind == Bookmarks) {
        m_addItem = m_menu->insertItemAt(1092, 1026);
        m_renameItem = m_menu->insertItemAt(1077, this, SLOT(renameBookmark()));
        m_deleteMenu = new AppMenu(this);
        m_deleteItem = m_deleteMenu->insertItem(1079, this, SLOT(deleteBookmark()), -1);
        // For bookmarks the clear entry sits in the delete submenu, for history in the main menu;
        // prepareMenu has to address the same menu.
        m_clearItem = m_deleteMenu->insertItem(1080, this, SLOT(clear()), -1);
        m_menu->insertSubmenuAt(1078, m_deleteMenu);
    } else {
        m_clearItem = m_menu->insertItemAt(1081, this, SLOT(clear()));
    }
    m_menu->insertSeparatorAt();
    setMenu(m_menu);
}

// Ends an open rename while the cell and the relay still exist; the list view's destructor, which
// runs after this one, releases both.
KelvoHistBookDlg::~KelvoHistBookDlg() { cancelRename(); }

bool KelvoHistBookDlg::ask(const QString &text, const QString &title)
{
    KelvoPromptInfoDlg dlg(title, text, true, this);
    return dlg.exec() == 1;
}

void KelvoHistBookDlg::inform(const QString &text, const QString &title)
{
    KelvoPromptInfoDlg dlg(title, text, false, this);
    dlg.exec();
}

DialogLogic *KelvoHistBookDlg::createTitleDialog(char16_t **cell, QWidget *parent, bool rename)
{
    return new KelvoBookmarkDlg(cell, parent, rename);
}

void KelvoHistBookDlg::prepareMenu()
{
    if (m_list)
        m_sortMenu->setCheckedItem(sortEntryOf(BookmarkList_sortMenuItem(m_list)));
    // Clearing needs rows, deleting and renaming need a selected one, and adding needs an open
    // document.
    const bool rows = count() > 0;
    if (m_kind == Bookmarks) {
        const bool selected = selectedRow() >= 0;
        m_deleteMenu->setItemEnabled(m_deleteItem, selected);
        m_menu->setItemEnabled(m_renameItem, selected);
        m_menu->setItemEnabled(m_addItem, Shell_hasDocument());
        m_deleteMenu->setItemEnabled(m_clearItem, rows);
    } else {
        m_menu->setItemEnabled(m_clearItem, rows);
    }
}

void KelvoHistBookDlg::popupMenuSlot()
{
    prepareMenu();
    KelvoBaseDialog::popupMenuSlot();
}

// An id that is no sort entry, or the order already in force, changes nothing. After a sort fill
// finds the selected entry by its id, so the selection follows it to its new row.
void KelvoHistBookDlg::setSortOrder(int id)
{
    if (!m_list || !m_sortEntries.contains(id))
        return;
    const int item = m_sortEntries.value(id);
    if (item == BookmarkList_sortMenuItem(m_list))
        return;
    BookmarkList_sortByMenuItem(m_list, item);
    fill();
}

void KelvoHistBookDlg::accept()
{
    // With nothing selected activate gets -1 and returns false, so the dialog stays open.
    if (activate(selectedRow()))
        KelvoBaseDialog::accept();
}

void KelvoHistBookDlg::clear() { clearAll(); }
void KelvoHistBookDlg::deleteBookmark() { deleteCurrent(); }
void KelvoHistBookDlg::renameBookmark() { renameCurrent(); }
void KelvoHistBookDlg::cancelSlot() { Shell_post(1014, nullptr, false); }

// The base builds new keys at each show, so these changes are made again each time, after its
// call. Its connections are dropped because the right key would otherwise also reject the dialog.
void KelvoHistBookDlg::setCSTWidget(QWidget *w)
{
    KelvoBaseDialog::setCSTWidget(w);
    if (!middleKey() || !rightKey())
        return;
    disconnect(middleKey(), SIGNAL(clicked()), nullptr, nullptr);
    disconnect(rightKey(), SIGNAL(clicked()), nullptr, nullptr);
    connect(rightKey(), SIGNAL(clicked()), this, SLOT(cancelSlot()));
    middleKey()->setText(QString());
    middleKey()->setEnabled(false);
}

void KelvoHistBookDlg::showEvent(QShowEvent *e)
{
    KelvoBaseDialog::showEvent(e);
    // Each showing starts at the first row, whatever was selected before.
    m_selected = count() ? 0 : -1;
    setCurrent(0);
}

void KelvoHistBookDlg::closeEvent(QCloseEvent *e)
{
    cancelRename();
    KelvoBaseDialog::closeEvent(e);
}

void KelvoHistBookDlg::keyPressEvent(QKeyEvent *e)
{
    // The select key opens the current entry, as OK does.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Select) {
        accept();
        return;
    }
    KelvoBaseDialog::keyPressEvent(e);
}
