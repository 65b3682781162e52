/*
 * Shows the folders and files of the explorer's current folder and opens what the user picks. The
 * current folder is kept by the App_ functions, not here: each move sets it there, and
 * reloadRows() then reads it back and rebuilds caption, rows and right key. FileListView holds the
 * generic list behaviour, while KelvoExploreDlg adds the phone's named folders, the memory card
 * row and the way back up. Rows are known by position, so m_rowNames and m_rowFlags must be filled
 * in the same order as the visible entries.
 */
#include "exploredlg.h"
#include "appbutton.h"
#include "appmenu.h"
#include "shell_services.h"

#include "app.h"
#include "explore.h"
#include "pal_mem.h"
#include "qarnel_fixedfolder.h"
#include "ui/ui_skin.h"
#include "zmessagebox.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>

namespace {

const QString kHome = QStringLiteral("file://home/");
const QString kRoot = QStringLiteral("file://root/");

QString imagePath(const char *name)
{
    // The program names the folder without a closing slash; an unset one leaves the path
    // relative.
    QString dir = QString::fromLocal8Bit(getenv("HOLLO_DIRECTORY_RO"));
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("hollo_dir/resource/image/") + QLatin1String(name);
}

QString envText(const char *name)
{
    const char *v = getenv(name);
    return v ? QString::fromLocal8Bit(v) : QString();
}

QString withoutTrailingSlash(QString s)
{
    if (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// The memory card's folder below the root: its mount path without the slashes at either end.
QString cardFolder()
{
    QString c = envText("CARD1_MOUNT_PATH");
    while (c.startsWith(QLatin1Char('/')))
        c.remove(0, 1);
    return withoutTrailingSlash(c);
}

// The index of the last "/" before the text's final character, -1 when none.
int lastSlash(const QString &text) { return text.size() < 2 ? -1 : text.lastIndexOf(QLatin1Char('/'), text.size() - 2); }

} // namespace

QString Shell_fileUrl(const QString &folderUrl, const QString &name)
{
    // The explorer's folder is plain text like the name: a folder called "a#b" or "%2e%2e" is
    // escaped as well, or its files would open a fragment or a folder of another name.
    QString out;
    for (QChar c : folderUrl + name) {
        if (c == QLatin1Char('%') || c == QLatin1Char('#') || c == QLatin1Char('?'))
            out += QLatin1Char('%') + QString::asprintf("%02x", c.unicode());
        else
            out += c;
    }
    return out;
}

bool Shell_isTopFolder(const QString &folderUrl) { return lastSlash(folderUrl) < 11; }

/* ---- FileListView ---- */

FileListView::FileListView() : m_exploreRelay(new ExploreRelay(this))
{
    // -1 means that no icon is assigned; iconTypeOf() then falls back to the icon of type 0.
    for (int &t : m_typeIcons)
        t = -1;
}

FileListView::~FileListView() { delete m_exploreRelay; }

void FileListView::setUpFileList(ZScrollView *view, AppContext *app)
{
    m_app = app;
    setScrollView(view);
    // The icon pairs: large for the icon layout, small for the list.
    auto pair = [this](const char *large, const char *small) {
        return addIconType(QPixmap(imagePath(large)), QPixmap(imagePath(small)));
    };
    m_folderIcon = pair("32x32-folder.gif", "16x16-folder.gif");
    // The numbers are document types as DocType_fromName() returns them and index m_typeIcons
    // directly, so that array needs at least 24 entries. Type 5 is not listed, for example, and
    // gets the plain file icon.
    const struct {
        const char *large, *small;
        std::initializer_list<int> types;
    } pairs[] = {
        {"32x32-file.gif", "16x16-file.gif", {0, 2, 23}},
        {"32x32-image.gif", "16x16-image.gif", {1, 3, 6, 8, 13, 20}},
        {"32x32-html.gif", "16x16-html.gif", {4, 14}},
        {"32x32-pdf.gif", "16x16-pdf.gif", {7}},
        {"32x32-ppt.gif", "16x16-ppt.gif", {9}},
        {"32x32-word.gif", "16x16-word.gif", {10}},
        {"32x32-excel.gif", "16x16-excel.gif", {11}},
        {"32x32-text.gif", "16x16-text.gif", {12}},
    };
    for (const auto &p : pairs) {
        const int type = pair(p.large, p.small);
        for (int t : p.types)
            m_typeIcons[t] = type;
    }
    // State 1 is the icon layout; toggleIconView() stores 1 or 2 back.
    setIconLayout(App_getExplorerState(app) == 1);
}

int FileListView::iconTypeOf(const QString &name, bool folder) const
{
    if (folder)
        return m_folderIcon;
    char16_t *n = Shell_toUtf16(name);
    const int type = n ? DocType_fromName(n) : 0;
    Pal_Mem_free(n);
    const int icon = type >= 0 && type < TypeCount ? m_typeIcons[type] : -1;
    return icon >= 0 ? icon : m_typeIcons[0];
}

// Returns true only when a document was handed to App_openUrl(), which tells accept() to close the
// dialog. Entering a folder returns false, so the list stays open with the new rows.
bool FileListView::activate(int row)
{
    if (!m_app || row < 0 || row >= m_rowNames.size())
        return false;
    char16_t *folder = App_getExplorePath(m_app);
    const QString text = Shell_fromUtf16(folder);
    Pal_Mem_free(folder);
    if (rowFlags(row) & EXPLORE_FOLDER) {
        // A folder is passed on as plain text with a closing slash; only a document's address is
        // escaped, by Shell_fileUrl().
        char16_t *next = Shell_toUtf16(text + m_rowNames[row] + QLatin1Char('/'));
        if (next)
            App_explore(m_app, next);
        Pal_Mem_free(next);
        reloadRows();
        return false;
    }
    char16_t *url = Shell_toUtf16(Shell_fileUrl(text, m_rowNames[row]));
    if (!url)
        return false;
    App_openUrl(m_app, url);
    Pal_Mem_free(url);
    return true;
}

void FileListView::setSortOrder(int item)
{
    if (!m_app || item == App_getExplorerSort(m_app))
        return;
    // The order must be set before the reload, because the rows are listed afresh by
    // App_listFolder(). The same index may then hold another entry, so the selection returns to
    // the first row.
    App_setExplorerSort(m_app, item, 0);
    reloadRows();
    setCurrent(0);
}

void FileListView::toggleIconView(ExploreRelay *)
{
    toggleIconLayout();
    if (m_app)
        App_setExplorerState(m_app, iconLayout() ? 1 : 2, 1);
}

void FileListView::setAtTop(bool flag) { m_atTop = flag; }

void FileListView::entryActivated()
{
    // The call goes by name through the widget's meta-object, so an activated entry takes the same
    // path as the OK key.
    if (QWidget *w = widget())
        QMetaObject::invokeMethod(w, "accept");
}

/* ---- KelvoExploreDlg ---- */

KelvoExploreDlg::KelvoExploreDlg(AppContext *app, QWidget *parent) : KelvoBaseDialog(false, true, parent)
{
    setObjectName(QStringLiteral("KelvoExploreDlg"));
    setUpFileList(KelvoBaseDialog::scrollView(), app);
    QFont list = QApplication::font();
    list.setPointSize(14);
    list.setBold(true);
    setListFont(list);
    const QString card = envText("CARD1_MOUNT_PATH");
    // The card counts as present only when its path is set and mounted; later changes arrive
    // through setSpoofStatus().
    m_cardPresent = !card.isEmpty() && Shell_isMounted(card);
    if (parent)
        connect(parent, SIGNAL(storageCardUpdate(bool)), this, SLOT(setSpoofStatus(bool)));
    // The phone's named folders of its data area; without any the explorer starts at the top.
    // The phone names the data area with a closing "/"; a value without one (as the run
    // command's environment gives it) names the same folder and must not lose its last letter.
    const QString base = withoutTrailingSlash(envText("QARNEL_DATA_PATH"));
    const QList<FixedFolder> fixed = QARNEL_FixedFolder::getFixedFolderList(base);
    for (const FixedFolder &f : fixed)
        m_fixedFolders.append(qMakePair(f.displayName, f.path));
    if (m_app) {
        if (fixed.isEmpty()) {
            App_explore(m_app, u"file://home/");
        } else {
            const QString below = folder().mid(11);
            for (const FixedFolder &f : fixed)
                if (below.contains(f.path)) {
                    m_fixedBase = f.path + QLatin1Char('/');
                    break;
                }
        }
    }
    // The menu: the layout switch, the sort orders, then the viewer's own items.
    m_menu = new KelvoNativeMenu(KelvoNativeMenu::Explorer, this);
    m_iconViewItem = m_menu->insertItemAt(1071, exploreRelay(), SLOT(relayToggleIconView()));
    m_sortMenu = new AppMenu(this);
    const struct {
        int text, item;
    } orders[] = {{1073, 1}, {1074, 2}, {1075, 5}, {1076, 3}};
    // Parameter 0 keeps AppMenu from posting an event for these items. The choice is resolved
    // through the item's id instead, as menu position and sort value differ: the third entry
    // stands for 5 and the fourth for 3.
    for (const auto &o : orders)
        m_sortEntries.insert(m_sortMenu->insertItem(o.text, 0), o.item);
    connect(m_sortMenu, SIGNAL(activated(int)), this, SLOT(setSortOrder(int)));
    m_menu->insertSubmenuAt(1072, m_sortMenu);
    m_menu->insertSeparatorAt();
    setMenu(m_menu);
}

KelvoExploreDlg::~KelvoExploreDlg() = default;

QString KelvoExploreDlg::folder() const
{
    char16_t *f = m_app ? App_getExplorePath(m_app) : nullptr;
    const QString text = Shell_fromUtf16(f);
    // The path from App_getExplorePath() belongs to the caller and is freed once converted.
    Pal_Mem_free(f);
    return text;
}

void KelvoExploreDlg::go(const QString &folderUrl)
{
    char16_t *f = Shell_toUtf16(folderUrl);
    if (f && m_app)
        App_explore(m_app, f);
    Pal_Mem_free(f);
    reloadRows();
}

// Rebuilds the whole list from the current folder. The rows are always laid out as listed entries,
// then named folders that were not listed, then the card; activate() counts back from the end and
// depends on this order.
void KelvoExploreDlg::reloadRows()
{
    if (!m_app)
        return;
    const QString text = folder();
    // This comes first, as m_atTop decides the caption, the named folders and the card row below.
    setAtTop(Shell_isTopFolder(text));
    const QString card = cardFolder();
    // The caption: the folder below its root, the named folders and the card by their names.
    QString caption;
    if (!m_atTop) {
        caption = text.mid(11);
        const QString fixedPath = withoutTrailingSlash(m_fixedBase);
        const int at = fixedPath.isEmpty() ? -1 : caption.indexOf(fixedPath);
        FixedFolder rec;
        if (at >= 0 && QARNEL_FixedFolder::getFolder(fixedPath, rec, true)) {
            // With the base "/data/Docs/", the path "/data/Docs/a/" is shown as the folder's
            // display name between slashes, followed by "a/".
            caption = QLatin1Char('/') + rec.displayName + caption.mid(at + fixedPath.size());
        } else if (!card.isEmpty() && caption.mid(1).startsWith(card)) {
            caption = caption.left(1) + Shell_dialogText(1115) + caption.mid(1 + card.size());
        } else {
            // Otherwise only the first folder is looked up, below the data path: "/Docs/a/" gives
            // "Docs", and the rest "/a/" is kept.
            const int second = caption.indexOf(QLatin1Char('/'), 1);
            const QString first = caption.mid(1, second < 0 ? -1 : second - 1);
            if (!first.isEmpty() &&
                QARNEL_FixedFolder::getFolder(withoutTrailingSlash(envText("QARNEL_DATA_PATH")) + QLatin1Char('/') + first, rec, true))
                caption = QLatin1Char('/') + rec.displayName + (second < 0 ? QString() : caption.mid(second));
        }
    }
    KelvoBaseDialog::setCaption(Shell_dialogText(1114) + caption);

    ExploreEntry *entries = nullptr;
    int n = 0, isHome = 0;
    // A failed listing counts as empty, so the named folders and the card can still be reached.
    if (App_listFolder(m_app, &entries, &n, &isHome) != 0)
        n = 0;
    const bool cardRow = m_atTop && m_cardPresent;
    ZMessageBox *wait = nullptr;
    m_waitShown = n + (cardRow ? 1 : 0) >= 3000;
    if (m_waitShown) {
        wait = new ZMessageBox(this, QPixmap(), QStringLiteral("Please wait..."), QString());
        wait->show();
        // The box gets a chance to paint, while keys and clicks wait until the list is complete
        // and cannot act on it halfway.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The named folders: a listed one is shown by its name, one not listed gets a row of its own.
    QVector<int> relabel(n, -1);
    QList<int> extra;
    m_fixedRows = 0;
    const bool atData = m_atTop || withoutTrailingSlash(text.mid(11)) == withoutTrailingSlash(envText("QARNEL_DATA_PATH"));
    if (atData) {
        for (int f = 0; f < m_fixedFolders.size(); f++) {
            bool listed = false;
            // The slash in front of the name forces a match on a whole last folder: "Docs" fits
            // "/data/Docs", "ocs" does not.
            for (int i = 0; i < n && !listed; i++)
                if ((entries[i].flags & EXPLORE_FOLDER) &&
                    m_fixedFolders[f].second.endsWith(QLatin1Char('/') + Shell_fromUtf16(entries[i].name))) {
                    relabel[i] = f;
                    listed = true;
                }
            if (!listed)
                extra.append(f);
        }
    }
    const int rows = n + extra.size() + (cardRow ? 1 : 0);
    // The flags only grow, so their size may exceed the number of rows; count() gives the valid
    // range.
    if (rows > m_rowFlags.size())
        m_rowFlags.resize(rows);
    m_rowNames.clear();
    QWidget *view = KelvoBaseDialog::scrollView();
    view->setUpdatesEnabled(false);
    setCount(rows);
    int row = 0;
    for (int i = 0; i < n; i++, row++) {
        const QString name = Shell_fromUtf16(entries[i].name);
        const bool dir = entries[i].flags & EXPLORE_FOLDER;
        m_rowFlags[row] = entries[i].flags;
        m_rowNames << name;
        setEntry(row, iconTypeOf(name, dir), relabel[i] >= 0 ? m_fixedFolders[relabel[i]].first : name, row, QString());
    }
    for (int f : extra) {
        m_rowFlags[row] = EXPLORE_FOLDER;
        // The full path is kept here instead of a bare name, because at the top activate() takes
        // it as the new m_fixedBase.
        m_rowNames << m_fixedFolders[f].second + QLatin1Char('/');
        setEntry(row, m_folderIcon, m_fixedFolders[f].first, row, QString());
        row++;
        m_fixedRows++;
    }
    if (cardRow) {
        m_rowFlags[row] = EXPLORE_FOLDER;
        // The empty name only keeps the indexes aligned; activate() recognises the card by its
        // position.
        m_rowNames << QString();
        setEntry(row, m_folderIcon, Shell_dialogText(1115), row, QString());
    }
    App_freeFolderList(&entries, &n);
    view->setUpdatesEnabled(true);
    refresh(true);
    delete wait;
    setCurrent(0);
}

void KelvoExploreDlg::setAtTop(bool flag)
{
    // An unchanged flag is skipped only once the key of the current bar has its label; without a
    // right key m_softKeySet stays false and the next call tries again.
    if (flag == m_atTop && m_softKeySet)
        return;
    FileListView::setAtTop(flag);
    if (rightKey()) {
        rightKey()->setResourceID(flag ? QStringLiteral("CST_Exit") : QStringLiteral("CST_Back"));
        m_softKeySet = true;
    }
}

bool KelvoExploreDlg::activate(int row)
{
    const int rows = count();
    if (row < 0 || row >= rows)
        return false;
    if (m_atTop && m_cardPresent && row == rows - 1) {
        go(kRoot + cardFolder() + QLatin1Char('/'));
        return false;
    }
    // With 5 listed entries, 2 named folders and the card there are 8 rows at the top: the named
    // folders are rows 5 and 6, the card is row 7.
    const int firstFixed = rows - (m_atTop && m_cardPresent ? 1 : 0) - m_fixedRows;
    if (m_atTop && row >= firstFixed && row < firstFixed + m_fixedRows) {
        m_fixedBase = m_rowNames[row];
        // The base starts with a slash and kRoot ends with one, so one of them is dropped.
        go(kRoot + m_fixedBase.mid(1));
        return false;
    }
    return FileListView::activate(row);
}

int KelvoExploreDlg::currentRow()
{
    const int r = currentIndex();
    // Without a selection the first row is taken; an empty list gives -1, which activate()
    // refuses.
    return r >= 0 ? r : (count() ? 0 : -1);
}

void KelvoExploreDlg::accept()
{
    if (activate(currentRow()))
        KelvoBaseDialog::accept();
}

void KelvoExploreDlg::goUp()
{
    const QString text = folder();
    const QString card = cardFolder();
    // The card and the named folders are entered from the top, so going up from them leads back
    // there and not to their parent in the file system.
    const bool inCardTop = m_cardPresent && !card.isEmpty() && withoutTrailingSlash(text.mid(12)) == card;
    const bool inFixedTop = !m_fixedBase.isEmpty() && text.mid(11) == m_fixedBase;
    if (inCardTop || inFixedTop) {
        if (inFixedTop)
            m_fixedBase.clear();
        go(kHome);
        return;
    }
    const int slash = lastSlash(text);
    if (!m_atTop && slash >= 11)
        go(text.left(slash + 1));
    else
        setAtTop(true);
}

void KelvoExploreDlg::backSlot()
{
    if (!m_atTop)
        goUp();
    else
        Shell_post(1014, nullptr, false);
}

void KelvoExploreDlg::setCSTWidget(QWidget *w)
{
    KelvoBaseDialog::setCSTWidget(w);
    if (!middleKey() || !rightKey())
        return;
    // The handlers already on both keys are removed, so that the right key goes up a level instead
    // of also ending the dialog.
    disconnect(middleKey(), SIGNAL(clicked()), nullptr, nullptr);
    disconnect(rightKey(), SIGNAL(clicked()), nullptr, nullptr);
    connect(rightKey(), SIGNAL(clicked()), this, SLOT(backSlot()));
    middleKey()->setText(QString());
    middleKey()->setEnabled(false);
    // A fresh bar: its right key is labelled again.
    m_softKeySet = false;
    setAtTop(m_atTop);
}

void KelvoExploreDlg::popupMenuSlot()
{
    // The marks are refreshed at each opening, since order and layout can change while the menu is
    // closed.
    if (m_app)
        m_sortMenu->setCheckedItem(sortEntryOf(App_getExplorerSort(m_app)));
    m_menu->setItemChecked(m_iconViewItem, iconLayout());
    KelvoBaseDialog::popupMenuSlot();
}

void KelvoExploreDlg::setSortOrder(int id)
{
    // The menu reports an item id, while the base method expects the sort value, so ids outside
    // the map are ignored.
    if (m_sortEntries.contains(id))
        FileListView::setSortOrder(m_sortEntries.value(id));
}

void KelvoExploreDlg::setSpoofStatus(bool mounted)
{
    const QString card = cardFolder();
    // If the card goes away while one of its folders is shown, the explorer returns home. This
    // test needs the old m_cardPresent, and the reload needs the new one, so the assignment stands
    // between them.
    if (m_cardPresent && !mounted && !m_atTop && !card.isEmpty() && folder().mid(12).startsWith(card))
        App_explore(m_app, u"file://home/");
    m_cardPresent = mounted;
    reloadRows();
}

void KelvoExploreDlg::showEvent(QShowEvent *e)
{
    KelvoBaseDialog::showEvent(e);
    // The folder may have changed while the dialog was hidden, so its rows are read again at each
    // showing.
    reloadRows();
    setCurrent(0);
}

void KelvoExploreDlg::keyPressEvent(QKeyEvent *e)
{
    // The select key opens the current row, as OK does.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Select) {
        accept();
        return;
    }
    KelvoBaseDialog::keyPressEvent(e);
}
