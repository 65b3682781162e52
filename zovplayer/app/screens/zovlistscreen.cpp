/*
 * Shows the player's files as a list and turns a chosen row into an action: open a folder, play a
 * package, resume a download, rename, delete or show properties. The list keeps a stack of opened
 * folders, and reload() picks what to read from that stack's depth and last entry. Key presses and
 * clicks do not open a row directly; they post ZovEventOpenSelected to the window, whose
 * customEvent() hands the selected path to slotOpenItem(). That method either pushes a folder or
 * closes the window and passes the path to the play or download screen. The window's m_needsReload
 * decides whether the next ZovEventShowList reads the folder again or shows the rows as they were.
 */
#include "zovlistscreen.h"

#include "phonepath.h"
#include "qbitblt.h"
#include "qpopupmenu.h"
#include "zapplication.h"
#include "zconfig.h"
#include "zglobal.h"
#include "zovdetail.h"
#include "zovhost.h"
#include "zovdownloadscreen.h"
#include "zovnavigation.h"
#include "zovrename.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {
// The single list window. instance() fills it and the destructor clears it, so existingInstance()
// gives null once the window is deleted and the next instance() builds a new one.
ZovListMainWidget *g_list = nullptr;

// Used in two ways by readCategories(): as the config group that lists the preload folder's
// categories, and as the prefix in a reference that stands for a place under that folder.
const char kPreloadGroup[] = "//BRIX_PRELOAD:/mms_card";

QString iconFolder() { return Plat_fixedPath("/usr/data_resource/preloadapps/qtapps/zovplayer/icon/"); }

// A frame text: its translation, else its English default (never the bare identifier).
QString resourceText(const QString &id, const QString &def)
{
    const QByteArray idBytes = id.toUtf8(), defBytes = def.toUtf8();
    const QString t = QObject::tr(idBytes.constData(), defBytes.constData());
    // tr() returns its source text when no translation is loaded, so a result equal to the
    // identifier means "untranslated".
    return t == id && !def.isEmpty() ? def : t;
}

// The keys are children of the soft key bar, so their geometry has to be relative to the bar and
// not to the screen.
QRect softKeyRect(const QRect &slot) { return ZGlobal::diffRect(ZGlobal::getCstR(), slot); }

// Rows paint as usual and then a dotted line along their bottom pixel row.
class ZovListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(p, option, index);
        // The pen is restored after the line, because the same painter goes on to draw the
        // following rows.
        p->save();
        p->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
        // QRect::bottom() is top + height - 1, so a row at y 40 with height 40 gets its line at
        // 79, still inside the row and not on the next one.
        const int y = option.rect.bottom();
        p->drawLine(option.rect.left(), y, option.rect.right(), y);
        p->restore();
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------

ZovListItem::ZovListItem(Q3ListView *view, Q3ListViewItem *after, const QString &label, const QString &path)
    : Q3ListViewItem(view), m_path(path)
{
    // A new item goes to the top; it belongs after the given one.
    if (after)
        moveItem(after);
    setText(0, label);
}

// ---------------------------------------------------------------------------------------------

QString ZovListWidget::topFolder() { return Plat_fixedPath("/kelvolocal/download/qarnel/"); }
QString ZovListWidget::downloadFolder() { return topFolder() + QStringLiteral("MyTavro/"); }
QString ZovListWidget::cardFolder() { return Plat_fixedPath("/mmc/mmca1"); }
QString ZovListWidget::preloadFolder() { return Plat_fixedPath("/usr/data_resource/mms_card/"); }

ZovListWidget::ZovListWidget(QWidget *parent, const char *name) : Q3ListView(parent, name), m_owner(parent)
{
    const QRect desk = ZGlobal::getDesktopRect();
    addColumn(QString(), desk.right() - desk.left());
    setAllColumnsShowFocus(true);
    setFrameStyle(QFrame::NoFrame);
    setHScrollBarMode(AlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A negative column turns sorting off, so rows stay in the order makeItems() inserts them:
    // categories, card, folders, files.
    setSorting(-1);
    setSelectionMode(Single);
    setHeaderHidden(true);
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    setIconSize(QSize(24, 24));
    setItemDelegate(new ZovListDelegate(this));
    // The string form of connect is needed because parent is a plain QWidget here. The slot is
    // looked up by name at run time, so renaming slotContextM or changing its argument breaks the
    // context menu without a compile error.
    if (parent)
        connect(this, SIGNAL(signalContextM(QPoint)), parent, SLOT(slotContextM(QPoint)));
    connect(this, &Q3ListView::clicked, this, &ZovListWidget::selectedSlot);
    ZApplication::setMouseMode(viewport(), 1);
    loadIcons();
}

ZovListWidget::~ZovListWidget() { forgetCategories(); }

// Builds two icon sets indexed by a package's category, one for complete files and one for partial
// downloads. TypeCount is 11, so the files run from zov_type_0.png to zov_type_10.png, and
// makeItem() relies on the same upper bound of 10.
void ZovListWidget::loadIcons()
{
    const QString folder = iconFolder();
    const QPixmap mark(folder + QStringLiteral("zov_type_downpartion.png"));
    for (int i = 0; i < TypeCount; ++i) {
        m_typeIcons[i] = QPixmap(folder + QStringLiteral("zov_type_%1.png").arg(i));
        // Drawn on a copy so that the icon for complete files stays without the mark.
        m_partialIcons[i] = m_typeIcons[i].copy();
        if (m_partialIcons[i].isNull())
            continue;
        bitBlt(&m_partialIcons[i], 0, 0, &mark);
        // The mask is worked out after the mark has been painted, so it covers the combined
        // picture; one taken before would leave out mark pixels lying outside the icon's own
        // shape.
        m_partialIcons[i].setMask(m_partialIcons[i].createHeuristicMask(true));
    }
    m_folderIcon = QPixmap(folder + QStringLiteral("zov_type_folder.png"));
}

// Divides the view into RowsPerView rows: a height of 324 gives 324 / 8 = 40. The lower bound of 1
// keeps rows from getting a zero height while the view is still tiny.
int ZovListWidget::rowHeight() const { return qMax(1, height() / RowsPerView); }

void ZovListWidget::resizeEvent(QResizeEvent *e)
{
    Q3ListView::resizeEvent(e);
    // Each row stores its own size hint, set by makeItem() from the height at that time, so
    // existing rows have to be given the new one after a resize.
    const int h = rowHeight();
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setSizeHint(0, QSize(columnWidth(0), h));
}

// The stack holds the top folder first. Fewer than two entries means nothing was opened beneath
// it, and equal ends mean the top folder was entered again from below; both count as the top
// level.
bool ZovListWidget::isTopLevel() const { return m_folders.size() < 2 || m_folders.first() == m_folders.last(); }

ZovListItem *ZovListWidget::selectedRow() const
{
    const QList<QTreeWidgetItem *> items = selectedItems();
    return items.isEmpty() ? nullptr : dynamic_cast<ZovListItem *>(items.first());
}

QString ZovListWidget::selectedPath() const
{
    // Returned by value, so the path stays usable after the row is gone, for instance when opening
    // a folder clears the list. No selection gives an empty string, which callers test for.
    ZovListItem *row = selectedRow();
    return row ? row->path() : QString();
}

void ZovListWidget::deleteSelectedRow()
{
    // Deleting an item also takes it out of the view, and with no selection this deletes null,
    // which does nothing. The Open key is then set from the remaining count, since the last row
    // may just have gone.
    delete selectedRow();
    if (auto *screen = qobject_cast<ZovListMainWidget *>(m_owner))
        if (screen->openKey())
            screen->openKey()->setEnabled(topLevelItemCount() > 0);
}

void ZovListWidget::enterFolder(const QString &path)
{
    m_folders.append(path);
    reload(true);
}

// A false result tells slotRightBtn() that there is no level left to go back to, and it then quits
// the application.
bool ZovListWidget::leaveFolder()
{
    if (isTopLevel())
        return false;
    m_folders.removeLast();
    reload(true);
    return true;
}

// Besides freeing the config, this makes the next readCategories() work again, because that method
// returns at once while m_config is set.
void ZovListWidget::forgetCategories()
{
    m_categories.clear();
    m_categoryCount = 0;
    delete m_config;
    m_config = nullptr;
}

// Fills m_categories from the structure file: the group holds sub_num and references sub1, sub2
// and so on, and each reference names a group with its label texts. It does nothing while a config
// is held, so call forgetCategories() first to read another group or base.
void ZovListWidget::readCategories(const QString &group, const QString &base)
{
    if (m_config)
        return;
    m_config = new ZConfig(Plat_fixedPath("/usr/data_resource/qarnel/kelvo_qarnelstruct.cfg"));
    bool ok = false;
    const int count = m_config->readNumEntry(group, QStringLiteral("sub_num"), 0, &ok);
    // A missing, zero or negative sub_num becomes 0 before the conversion to unsigned, where -1
    // would turn into a huge count.
    m_categoryCount = ok && count > 0 ? unsigned(count) : 0;
    // A count beyond the group's own entries names nothing more: stop there, however large it reads.
    const unsigned entries = unsigned(m_config->getGroupEntriesKeyList(group).size());
    const unsigned last = qMin(m_categoryCount, entries);
    const QString preload = QString::fromLatin1(kPreloadGroup);
    for (unsigned i = 1; i <= last; ++i) {
        const QString ref = m_config->readEntry(group, QStringLiteral("sub") + QString::number(i));
        QString folder;
        if (ref == preload)
            folder = preloadFolder();
        else
            folder = base.left(base.size() - 1) + (ref.contains(preload) ? ref.mid(preload.size()) : ref);
        const QString label = resourceText(m_config->readEntry(ref, QStringLiteral("res_str")),
                                           m_config->readEntry(ref, QStringLiteral("dis_str")));
        // Categories whose folder does not exist on this phone are left out, so the list can be
        // shorter than sub_num says.
        if (ref.isEmpty() || folder.isEmpty() || !QDir(folder).exists())
            continue;
        m_categories.append({folder, label});
    }
}

// Leaves either one entry or none. The card gets a row only if its folder exists and holds at
// least one entry, hidden and system ones included.
void ZovListWidget::readCard()
{
    m_cardEntries.clear();
    const QDir card(cardFolder());
    if (card.exists() && !card.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
        m_cardEntries.append({cardFolder(), resourceText(QStringLiteral("TXT_RID_LABEL12_TRANSTAVRO"),
                                                         QStringLiteral("TransTavro"))});
}

// Fills m_contents with the subfolders and *.zov files of one folder. It compares against
// m_categories, so readCategories() has to run before it at the top level; a missing folder leaves
// the result empty.
void ZovListWidget::readContents(const QString &folder)
{
    m_contents.clear();
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    // AllDirs exempts folders from the name filter, so each subfolder is returned although its
    // name does not end in .zov.
    const QFileInfoList infos = dir.entryInfoList({QStringLiteral("*.zov")},
                                                  QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot,
                                                  QDir::Name | QDir::DirsFirst);
    for (const QFileInfo &info : infos) {
        const QString full = info.absoluteFilePath();
        // A category folder shows as its category, not a second time as a folder.
        bool isCategory = false;
        for (const Entry &c : m_categories) {
            QString cpath = c.path;
            // absoluteFilePath() has no trailing slash, so those of the category path must go
            // before the two are compared. The size check stops at a bare "/".
            while (cpath.size() > 1 && cpath.endsWith(QLatin1Char('/')))
                cpath.chop(1);
            isCategory = isCategory || cpath.endsWith(full);
        }
        if (isCategory)
            continue;
        // Folders are put in front one by one and so end up in reverse name order, while files
        // keep theirs: A, B, c.zov, d.zov becomes B, A, c.zov, d.zov.
        if (info.isDir())
            m_contents.prepend({full, info.fileName()});
        else
            m_contents.append({full, info.fileName()});
    }
}

// Creates the row first and then looks at what it stands for. Anything that is not a regular file
// gets the folder icon; a file has to load as a package or its row is taken out again and null is
// returned.
ZovListItem *ZovListWidget::makeItem(const Entry &entry, Q3ListViewItem *after)
{
    auto *item = new ZovListItem(this, after, entry.label, entry.path);
    item->setSizeHint(0, QSize(columnWidth(0), rowHeight()));
    if (!ZovIsFile(entry.path)) {
        item->setIcon(0, m_folderIcon);
        return item;
    }
    ZovPackage *pkg = ZovLoadPackageFile(entry.path);
    if (!pkg) {
        // Files that are not packages are not listed.
        delete item;
        return nullptr;
    }
    bool found = false;
    const uint32_t category = ZovPackageNumber(pkg, "category", &found);
    // The limit of 10 is the last index of the icon arrays, so it must change together with
    // TypeCount. A category of 10 or less takes the icon matching the download state and stays
    // without one for state 0; a missing or larger category falls back to icon 0.
    if (found && category <= 10) {
        const int state = ZovPackageDownloadState(pkg);
        if (state == 1)
            item->setIcon(0, m_typeIcons[category]);
        else if (state == 2)
            item->setIcon(0, m_partialIcons[category]);
    } else {
        item->setIcon(0, m_typeIcons[0]);
    }
    ZovPackageFree(pkg);
    return item;
}

// Appends rows below the given one and returns the last row made, so the next group can continue
// from there. A skipped file leaves the position unchanged, and a null position starts at the top
// of the list.
Q3ListViewItem *ZovListWidget::makeItems(const QValueList<Entry> &entries, Q3ListViewItem *after)
{
    for (const Entry &e : entries)
        if (ZovListItem *item = makeItem(e, after))
            after = item;
    return after;
}

// Matches the Open key to the rows now present, so it has to be called after they are made. An
// owner of another type, or one without the key, is left alone.
void ZovListWidget::showContents()
{
    if (auto *screen = qobject_cast<ZovListMainWidget *>(m_owner))
        if (screen->openKey())
            screen->openKey()->setEnabled(topLevelItemCount() > 0);
}

void ZovListWidget::selectFirst()
{
    if (QTreeWidgetItem *first = topLevelItem(0)) {
        setCurrentItem(first);
        first->setSelected(true);
        scrollToItem(first);
    }
}

// Rebuilds the rows for the folder on top of the stack when read is true. With false it keeps rows
// and selection and only repaints, shows and focuses the view.
void ZovListWidget::reload(bool read)
{
    if (read) {
        // First showing: the stack starts with the top folder, and the download folder is pushed
        // as well if it exists. The user then begins one level down, and Back leads to the top
        // folder.
        if (m_folders.isEmpty()) {
            m_folders.append(topFolder());
            readCategories(QStringLiteral("TOPLEVEL"), topFolder());
            if (QDir(downloadFolder()).exists()) {
                m_folders.append(downloadFolder());
                emit signalRBtnPaint(QStringLiteral("CST_Back"));
                clear();
                // The top folder's categories were read just above, so readContents() can already
                // filter against them although no category rows are shown here.
                readContents(downloadFolder());
                makeItems(m_contents, nullptr);
            } else {
                clear();
                Q3ListViewItem *last = makeItems(m_categories, nullptr);
                readCard();
                last = makeItems(m_cardEntries, last);
                readContents(topFolder());
                makeItems(m_contents, last);
            }
            showContents();
        } else if (isTopLevel()) {
            clear();
            // Needed because the held config would make readCategories() return early, leaving the
            // categories of the preload folder or of an earlier reading in place.
            forgetCategories();
            readCategories(QStringLiteral("TOPLEVEL"), m_folders.last());
            Q3ListViewItem *last = makeItems(m_categories, nullptr);
            readCard();
            last = makeItems(m_cardEntries, last);
            readContents(m_folders.last());
            makeItems(m_contents, last);
            emit signalRBtnPaint(QStringLiteral("CST_Exit"));
            // Runs after the rows exist, since the Open key depends on their count.
            showContents();
        } else if (m_folders.last() == preloadFolder()) {
            // The preload folder lists the categories of its own config group instead of its
            // directory contents. These replace the top-level ones until the top folder is read
            // again.
            clear();
            forgetCategories();
            readCategories(QString::fromLatin1(kPreloadGroup), preloadFolder());
            makeItems(m_categories, nullptr);
            emit signalRBtnPaint(QStringLiteral("CST_Back"));
        } else {
            clear();
            if (!m_folders.last().isEmpty()) {
                readContents(m_folders.last());
                makeItems(m_contents, nullptr);
            }
            emit signalRBtnPaint(QStringLiteral("CST_Back"));
            showContents();
        }
        // clear() dropped the old selection, and opening, paging and the popup menu all start from
        // a selected row.
        selectFirst();
    }
    triggerUpdate();
    show();
    setFocus();
}

void ZovListWidget::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The joystick's press opens the row as the Open key does.
        clearFocus();
        if (m_owner)
            QApplication::postEvent(m_owner, new QEvent(QEvent::Type(ZovEventOpenSelected)));
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        ZovListItem *row = selectedRow();
        if (!row)
            return;
        const int at = indexOfTopLevelItem(row);
        // Moves by PageRows, one less than the rows in view, so one row stays visible as a
        // reference. The target is clamped to the list: from row 3, Left gives max(0, -4) = 0;
        // from row 5 of 10, Right gives min(9, 12) = 9.
        const int to = e->key() == Qt::Key_Left ? qMax(0, at - PageRows)
                                                : qMin(topLevelItemCount() - 1, at + PageRows);
        QTreeWidgetItem *target = topLevelItem(to);
        setCurrentItem(target);
        target->setSelected(true);
        scrollToItem(target);
        return;
    }
    default:
        Q3ListView::keyPressEvent(e);
    }
}

void ZovListWidget::mousePressEvent(QMouseEvent *e)
{
    QTreeWidgetItem *row = itemAt(e->pos());
    // A press below the last row is swallowed, so it does not clear the selection.
    if (!row)
        return;
    if (e->button() == Qt::RightButton) {
        // The row under the pointer is selected before the signal goes out, because the popup menu
        // takes its target from the selection and not from the position.
        setCurrentItem(row);
        row->setSelected(true);
        emit signalContextM(e->globalPos());
        return;
    }
    Q3ListView::mousePressEvent(e);
}

void ZovListWidget::mouseReleaseEvent(QMouseEvent *e)
{
    // The base class is not given the right button's press either, so it does not see a release
    // without its press.
    if (e->button() == Qt::RightButton)
        return;
    Q3ListView::mouseReleaseEvent(e);
}

void ZovListWidget::selectedSlot(Q3ListViewItem *item)
{
    // Posted rather than called, because this runs inside the view's own click handling and
    // opening a folder deletes the clicked item. The queued event is handled after that has
    // returned.
    if (item && m_owner)
        QApplication::postEvent(m_owner, new QEvent(QEvent::Type(ZovEventOpenSelected)));
}

// ---------------------------------------------------------------------------------------------

QString ZovListMainWidget::text(const char *english) { return QApplication::translate("ZovListMainWidget", english); }

// The parent counts only for the call that creates the window; later calls return the existing one
// whatever they pass.
ZovListMainWidget *ZovListMainWidget::instance(QWidget *parent)
{
    if (!g_list)
        g_list = new ZovListMainWidget(parent, nullptr);
    return g_list;
}

ZovListMainWidget *ZovListMainWidget::existingInstance() { return g_list; }

ZovListMainWidget::ZovListMainWidget(QWidget *parent, const char *name) : ZMainWidget(parent, name)
{
    setGeometry(ZGlobal::getScreenR());
    m_cstBar = getCSTWidget(true);
    m_menuKey = new ZPushButton(QStringLiteral("CST_Menu"), m_cstBar, ZPushButton::CstLeft);
    m_openKey = new ZPushButton(QString(), m_cstBar, ZPushButton::CstMiddle);
    m_rightKey = new ZPushButton(QStringLiteral("CST_Exit"), m_cstBar, ZPushButton::CstRight);
    m_menuKey->setGeometry(softKeyRect(ZGlobal::getCst3_1R()));
    m_openKey->setGeometry(softKeyRect(ZGlobal::getCst3_2R()));
    m_rightKey->setGeometry(softKeyRect(ZGlobal::getCst3_3R()));
    connect(m_openKey, &QPushButton::clicked, this, &ZovListMainWidget::slotMidBtn);
    connect(m_rightKey, &QPushButton::clicked, this, &ZovListMainWidget::slotRightBtn);
    m_openKey->setText(text("Open"));

    m_menu = new QPopupMenu(this);
    connect(m_menu, &QMenu::aboutToShow, this, &ZovListMainWidget::slotMenuShow);
    connect(m_menu, &QPopupMenu::activated, this, &ZovListMainWidget::slotSelectMenu);
    m_menuKey->setMenu(m_menu);
    // The ids given here are what activated() delivers to slotSelectMenu() and what slotMenuShow()
    // uses to enable entries.
    m_menu->insertItem(text("Open"), ItemOpen);
    m_menu->insertItem(text("Rename"), ItemRename);
    m_menu->insertItem(text("Delete"), ItemDelete);
    m_menu->insertItem(text("Properties"), ItemProperties);

    setTitleBarWidget(new QLabel(text("Mobile Animation"), this));

    QRect area = ZGlobal::getContentR();
    // The title takes its height from the content area, so the list is made that much shorter.
    if (QWidget *title = getTitleBarWidget())
        area.setHeight(area.height() - title->sizeHint().height());
    m_list = new ZovListWidget(this);
    m_list->resize(area.size());
    if (auto *view = qobject_cast<ZScrollView *>(getContentWidget(true))) {
        view->enableClipper(false);
        view->resizeContents(area.width(), area.height());
        view->addChild(m_list, 0, 0);
    }
    connect(m_list, &ZovListWidget::signalRBtnPaint, this, &ZovListMainWidget::slotRBtnPaint);
}

ZovListMainWidget::~ZovListMainWidget()
{
    delete m_list;
    // The detail and rename screens are created without a parent, so Qt would not free them
    // together with this window.
    delete m_detail;
    delete m_rename;
    delete m_menu;
    delete m_menuKey;
    delete m_openKey;
    delete m_rightKey;
    delete getTitleBarWidget();
    g_list = nullptr;
}

void ZovListMainWidget::customEvent(QEvent *e)
{
    // Either event means the list takes over, so a leftover download screen is removed first;
    // without one this deletes null.
    delete ZovDownLWidget::existingInstance();
    if (int(e->type()) == ZovEventShowList) {
        if (!m_list)
            return;
        show();
        setFocus();
        // The flag starts as true, so the first showing reads the folders. It is cleared before
        // playing, resuming or viewing properties, which lets the list come back with its rows and
        // selection unchanged.
        m_list->reload(m_needsReload);
    } else if (int(e->type()) == ZovEventOpenSelected) {
        if (m_list)
            slotOpenItem(m_list->selectedPath());
    }
}

// Reports the selected file, tells the user and then drops its row. The row must go last, since
// the reported path is read from it.
void ZovListMainWidget::fileMissing()
{
    ZovReportFileError(m_list ? m_list->selectedPath() : QString(), "File does not exits!");
    ZovInformation(text("File does not exits!"), text("Ok"));
    if (m_list)
        m_list->deleteSelectedRow();
}

// Chooses the action from what the path is now, not from what the row showed. A package in state 1
// is played, state 2 asks whether to resume, and state 0 does nothing; a folder is entered, and
// anything else is treated as missing.
void ZovListMainWidget::slotOpenItem(const QString &path)
{
    if (path.isEmpty())
        return;
    if (ZovIsFile(path)) {
        ZovPackage *pkg = ZovLoadPackageFile(path);
        if (!pkg) {
            fileMissing();
            return;
        }
        const int state = ZovPackageDownloadState(pkg);
        // Only the state is needed, so the package is released before the question is shown or
        // another screen opens the file.
        ZovPackageFree(pkg);
        if (state == 1) {
            m_needsReload = false;
            close();
            ZovPlayFile(path);
        } else if (state == 2) {
            if (ZovInformation(text("Keep download?"), text("Ok"), text("Cancel")) == 0) {
                m_needsReload = false;
                close();
                // A resumed download goes back to the storage that holds its partial package: a
                // path containing "/mmc/mmca1/" selects the card, any other the phone.
                ZovStorageSetChoice(path.contains(QStringLiteral("/mmc/mmca1/")) ? ZovStorageCard : ZovStoragePhone);
                ZovStartDownload(path);
                // ZovStartDownload() only queues its event; this delivers it before the method
                // returns.
                QApplication::processEvents();
            }
        }
        return;
    }
    if (m_list && QFileInfo(path).isDir()) {
        m_list->enterFolder(path);
        return;
    }
    fileMissing();
}

void ZovListMainWidget::slotRBtnPaint(const QString &resourceId)
{
    if (m_rightKey)
        m_rightKey->setResourceID(resourceId);
}

void ZovListMainWidget::slotContextM(const QPoint &globalPos)
{
    if (m_menu)
        m_menu->popup(globalPos);
}

void ZovListMainWidget::slotMidBtn()
{
    if (m_list)
        slotOpenItem(m_list->selectedPath());
}

void ZovListMainWidget::slotRightBtn()
{
    if (!m_list || !m_list->leaveFolder())
        QApplication::quit();
}

// Runs each time the menu is about to open, from the Menu key or a right click. Folder rows, the
// card included, can only be opened; the other entries need a regular file.
void ZovListMainWidget::slotMenuShow()
{
    const QString path = m_list ? m_list->selectedPath() : QString();
    const bool file = ZovIsFile(path);
    m_menu->setItemEnabled(ItemOpen, !path.isEmpty());
    m_menu->setItemEnabled(ItemRename, file);
    m_menu->setItemEnabled(ItemDelete, file);
    m_menu->setItemEnabled(ItemProperties, file);
}

void ZovListMainWidget::slotSelectMenu(int id)
{
    const QString path = m_list ? m_list->selectedPath() : QString();
    if (path.isEmpty())
        return;
    switch (id) {
    case ItemOpen:
        slotOpenItem(path);
        break;
    case ItemRename:
        // The file may have disappeared while the menu was open, so it is tested again here.
        if (!ZovIsFile(path))
            return;
        if (!m_rename)
            m_rename = new ZovRenameMainWidget(nullptr);
        close();
        m_rename->start(path);
        break;
    case ItemDelete:
        if (!ZovIsFile(path))
            return;
        if (ZovInformation(text("Are you sure to delete?"), text("Ok"), text("Cancel")) == 0) {
            QFile::remove(path);
            // Reads the folder again instead of removing one row, so the list shows what is on
            // disk, and the selection moves to the first row.
            m_list->reload(true);
        }
        break;
    case ItemProperties: {
        ZovPackage *pkg = ZovIsFile(path) ? ZovLoadPackageFile(path) : nullptr;
        // A folder, a vanished file and an unreadable package all count as state 0 and end in the
        // message below.
        const int state = pkg ? ZovPackageDownloadState(pkg) : 0;
        ZovPackageFree(pkg);
        if (state == 1) {
            delete m_detail;
            m_detail = new MD_ViewDetail(nullptr);
            m_needsReload = false;
            close();
            m_detail->showPath(path);
        } else if (state == 2) {
            if (ZovInformation(text("Unfinished file can not view properties,keep donwnload?"), text("Ok"),
                               text("Cancel")) == 0) {
                m_needsReload = false;
                close();
                ZovStartDownload(path);
            }
        } else {
            ZovInformation(text("File does not exits!"), text("Ok"));
        }
        break;
    }
    default:
        break;
    }
}
