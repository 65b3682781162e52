#include "exploredlg.h"
#include "shell_services.h"

#include "app.h"
#include "explore.h"
#include "pal_mem.h"
#include "utilcst.h"
#include "zpushbutton.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

KelvoExploreDlg::KelvoExploreDlg(AppContext *app, QWidget *parent) : QDialog(parent), m_app(app)
{
    setObjectName(QStringLiteral("KelvoExploreDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    box->addWidget(m_list, 1);
    auto *keys = new UTIL_CST(this, Shell_dialogText(1101));
    box->addWidget(keys);
    m_menu = new QMenu(this);
    QMenu *sort = m_menu->addMenu(Shell_dialogText(1072));
    auto *group = new QActionGroup(this);
    const struct {
        int text, item;
    } orders[] = {{1073, 1}, {1074, 2}, {1075, 5}, {1076, 3}};
    const int current = App_getExplorerSort(app);
    for (const auto &o : orders) {
        QAction *a = sort->addAction(Shell_dialogText(o.text));
        a->setCheckable(true);
        a->setChecked(o.item == current);
        group->addAction(a);
        const int item = o.item;
        connect(a, &QAction::triggered, this, [this, item] { setSortOrder(item); });
    }
    connect(keys->getLeftBtn(), SIGNAL(clicked()), this, SLOT(popupMenuSlot()));
    connect(keys->getMidBtn(), SIGNAL(clicked()), this, SLOT(accept()));
    connect(keys->getRightBtn(), SIGNAL(clicked()), this, SLOT(backSlot()));
    connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
    for (QPushButton *b : {keys->getLeftBtn(), keys->getMidBtn(), keys->getRightBtn()})
        b->setAutoDefault(false);
    setGeometry(Shell_desktopRect());
    fill();
    m_list->setFocus();
}

KelvoExploreDlg::~KelvoExploreDlg() { Explore_freeList(&m_entries, &m_count); }

void KelvoExploreDlg::fill()
{
    m_list->clear();
    Explore_freeList(&m_entries, &m_count);
    int isHome = 1;
    App_listFolder(m_app, &m_entries, &m_count, &isHome);
    char16_t *path = App_getExplorePath(m_app);
    const QString folder = Shell_fromUtf16(path);
    Pal_Mem_free(path);
    m_atTop = isHome || folder.count('/') <= 3;
    // The caption is the folder below its root, which begins with "/".
    setWindowTitle(Shell_dialogText(1114) + QStringLiteral(" ") + folder.mid(11));
    const QIcon dirIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (int i = 0; i < m_count; i++) {
        const bool dir = m_entries[i].flags & EXPLORE_FOLDER;
        auto *item = new QListWidgetItem(dir ? dirIcon : fileIcon, Shell_fromUtf16(m_entries[i].name), m_list);
        item->setData(Qt::UserRole, i);
    }
    if (m_count)
        m_list->setCurrentRow(0);
}

void KelvoExploreDlg::popupMenuSlot() { m_menu->exec(mapToGlobal(QPoint(0, height() - m_menu->sizeHint().height()))); }

void KelvoExploreDlg::setSortOrder(int item)
{
    App_setExplorerSort(m_app, item);
    fill();
}

void KelvoExploreDlg::accept()
{
    QListWidgetItem *item = m_list->currentItem();
    const int i = item ? item->data(Qt::UserRole).toInt() : -1;
    if (i < 0 || i >= m_count)
        return;
    if (m_entries[i].flags & EXPLORE_FOLDER) {
        int changed = 0;
        App_enterFolder(m_app, m_entries[i].name, &changed);
        if (changed)
            fill();
        return;
    }
    if (App_openExploreEntry(m_app, &m_entries[i]) == 0)
        QDialog::accept();
}

void KelvoExploreDlg::backSlot()
{
    int changed = 0;
    App_enterFolder(m_app, u"..", &changed);
    if (changed) {
        fill();
        return;
    }
    // At the top the right soft key leaves the program.
    Shell_post(1014, nullptr, false);
    reject();
}

void KelvoExploreDlg::keyPressEvent(QKeyEvent *e)
{
    // The list has answered Return already (item activated); the dialog's own default button must not.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;
    if (e->key() == Qt::Key_Backspace) {
        int changed = 0;
        App_enterFolder(m_app, u"..", &changed);
        if (changed)
            fill();
        return;
    }
    QDialog::keyPressEvent(e);
}

void KelvoExploreDlg::done(int r)
{
    QDialog::done(r);
    emit done(r == QDialog::Accepted);
}
