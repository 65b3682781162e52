#include "histbookdlg.h"
#include "bookmarkdlg.h"
#include "shell_services.h"

#include "app.h"
#include "bitmap.h"
#include "bookmarks.h"
#include "pal_mem.h"
#include "utilcst.h"
#include "zpushbutton.h"

#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
QIcon thumbnailIcon(const Bitmap *b)
{
    if (!b || b->format != 2)
        return QIcon();
    QImage img(b->pixels, b->width, b->height, (int)b->stride, QImage::Format_RGB16);
    return QIcon(QPixmap::fromImage(img.copy()));
}
} // namespace

KelvoHistBookDlg::KelvoHistBookDlg(AppContext *app, int mode, QWidget *parent)
    : QDialog(parent), m_app(app), m_entries(mode ? App_bookmarkList(app) : App_historyList(app)), m_mode(mode)
{
    setObjectName(mode ? QStringLiteral("bookmarks") : QStringLiteral("history"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(mode ? Shell_dialogText(1098) : Shell_coreText(83));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setIconSize(QSize(32, 36));
    box->addWidget(m_list, 1);
    auto *keys = new UTIL_CST(this, Shell_dialogText(1101));
    box->addWidget(keys);
    m_menu = new QMenu(this);
    m_menu->addAction(Shell_dialogText(1101), this, &KelvoHistBookDlg::openSlot);
    if (mode) {
        m_menu->addAction(Shell_dialogText(1092), this, [] { Shell_post(1026, nullptr, false); });
        m_menu->addAction(Shell_dialogText(1077), this, &KelvoHistBookDlg::renameBookmark);
        QMenu *del = m_menu->addMenu(Shell_dialogText(1078));
        del->addAction(Shell_dialogText(1079), this, &KelvoHistBookDlg::deleteBookmark);
        del->addAction(Shell_dialogText(1080), this, &KelvoHistBookDlg::clear);
    } else {
        m_menu->addAction(Shell_dialogText(1078), this, &KelvoHistBookDlg::deleteBookmark);
        m_menu->addAction(Shell_dialogText(1081), this, &KelvoHistBookDlg::clear);
    }
    QMenu *sort = m_menu->addMenu(Shell_dialogText(1072));
    sort->addAction(Shell_dialogText(1073), this, [this] { setSortOrder(1); });
    sort->addAction(Shell_dialogText(1074), this, [this] { setSortOrder(2); });
    connect(keys->getLeftBtn(), SIGNAL(clicked()), this, SLOT(popupMenuSlot()));
    connect(keys->getMidBtn(), SIGNAL(clicked()), this, SLOT(openSlot()));
    connect(keys->getRightBtn(), SIGNAL(clicked()), this, SLOT(reject()));
    connect(m_list, &QListWidget::itemActivated, this, [this] { openSlot(); });
    for (QPushButton *b : {keys->getLeftBtn(), keys->getMidBtn(), keys->getRightBtn()})
        b->setAutoDefault(false);
    setGeometry(Shell_desktopRect());
    fill();
    m_list->setFocus();
}

void KelvoHistBookDlg::fill()
{
    const uint32_t keep = currentId();
    m_list->clear();
    if (!m_entries)
        return;
    BookmarkList_lock(m_entries);
    for (int i = 0; i < m_entries->count; i++) {
        const BookmarkEntry *e = m_entries->entries[i];
        char16_t *url = BookmarkEntry_urlText(e);
        const QString text = e->title && e->title[0] ? Shell_fromUtf16(e->title) : Shell_fromUtf16(url);
        Pal_Mem_free(url);
        auto *item = new QListWidgetItem(thumbnailIcon(e->image), text, m_list);
        item->setData(Qt::UserRole, (uint)e->id);
        if (e->id == keep)
            m_list->setCurrentItem(item);
    }
    BookmarkList_unlock(m_entries);
    if (!m_list->currentItem() && m_list->count())
        m_list->setCurrentRow(0);
}

uint32_t KelvoHistBookDlg::currentId() const
{
    QListWidgetItem *item = m_list ? m_list->currentItem() : nullptr;
    return item ? item->data(Qt::UserRole).toUInt() : 0;
}

void KelvoHistBookDlg::popupMenuSlot() { m_menu->exec(mapToGlobal(QPoint(0, height() - m_menu->sizeHint().height()))); }

void KelvoHistBookDlg::openSlot()
{
    const uint32_t id = currentId();
    if (!id)
        return;
    App_openEntry(m_app, m_mode == 0, id);
    accept();
}

void KelvoHistBookDlg::renameBookmark()
{
    const uint32_t id = currentId();
    if (!id || !m_mode)
        return;
    KelvoBookmarkDlg dlg(nullptr, m_list->currentItem()->text(), true, this);
    if (!dlg.exec())
        return;
    char16_t *title = Shell_toUtf16(dlg.text());
    if (title)
        BookmarkList_renameById(m_entries, id, title);
    Pal_Mem_free(title);
    fill();
}

void KelvoHistBookDlg::deleteBookmark()
{
    const uint32_t id = currentId();
    if (!id)
        return;
    const int row = m_list->currentRow();
    App_deleteEntry(m_app, m_mode == 0, id);
    fill();
    if (m_list->count())
        m_list->setCurrentRow(qMin(row, m_list->count() - 1));
}

void KelvoHistBookDlg::clear()
{
    if (m_mode == 0) {
        App_clearHistory(m_app);
    } else {
        while (m_list->count()) {
            m_list->setCurrentRow(0);
            const uint32_t id = currentId();
            App_deleteEntry(m_app, 0, id);
            fill();
            if (currentId() == id)
                break; /* the list could not be changed */
        }
    }
    fill();
}

void KelvoHistBookDlg::setSortOrder(int item)
{
    BookmarkList_sortByMenuItem(m_entries, item);
    BookmarkList_storeLocked(m_entries);
    fill();
}

void KelvoHistBookDlg::keyPressEvent(QKeyEvent *e)
{
    // The list has answered Return already (item activated); the dialog's own default button must not.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    if (e->key() == Qt::Key_Delete) {
        deleteBookmark();
        return;
    }
    QDialog::keyPressEvent(e);
}

void KelvoHistBookDlg::done(int r)
{
    QDialog::done(r);
    emit done(r == QDialog::Accepted);
}
