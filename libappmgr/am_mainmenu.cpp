/*
 * Supplies what a managing program needs on screen: a request to the main menu, a modal dialog
 * frame and a radio list of folders. The dialog is built in steps: preInit makes the layouts, the
 * caller fills getMainLayout, and postInit adds the buttons beneath and sets the size. Its slots
 * store the answer in m_select before closing. The folder list holds the choice in the radio state
 * of its rows, which construction and clicks set and getSelectedGroup reads back.
 */
#include "am_mainmenu.h"

#include "am_global.h"
#include "qcopchannel.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {
// The bar above the dialogs (the status bar on this screen).
QRect gnbRect()
{
    return ZGlobal::getStatusBarR();
}
int heightOf(const QRect &r)
{
    // QRect's bottom is the last row inside it, hence the 1: top 0 and bottom 23 give 24.
    return r.bottom() - r.top() + 1;
}
}  // namespace

AM_MainMenuInterface::AM_MainMenuInterface() = default;
AM_MainMenuInterface::~AM_MainMenuInterface() = default;

bool AM_MainMenuInterface::ShowMainMenu()
{
    if (!QCopChannel::isRegistered(QCString("AM_MainMenuChannel")))
        return false;
    QCopChannel::send(QCString("AM_MainMenuChannel"), QCString("SHOWMAINMENU"));
    return true;
}

AM_StandardDlg::AM_StandardDlg(QWidget *parent, const char *name)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(true);
}

AM_StandardDlg::~AM_StandardDlg() = default;

void AM_StandardDlg::preInit()
{
    m_topLayout = new QVBoxLayout(this);
    m_topLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout = new QVBoxLayout;
    m_topLayout->addLayout(m_mainLayout);
}

void AM_StandardDlg::init() {}

void AM_StandardDlg::postInit()
{
    if (!m_topLayout)
        return;  // preInit makes the frame the row goes into
    m_buttonRow = new QHBoxLayout;
    m_topLayout->addLayout(m_buttonRow);
    m_cancel = new UTIL_PushButton(this);
    m_cancel->setText(tr("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
    m_ok = new UTIL_PushButton(this);
    m_ok->setText(tr("TXT_RID_D2BUTTON_OK", "OK"));
    m_buttonRow->addWidget(m_ok);
    m_buttonRow->addWidget(m_cancel);
    connect(m_ok, &QPushButton::clicked, this, &AM_StandardDlg::slotOk);
    connect(m_cancel, &QPushButton::clicked, this, &AM_StandardDlg::slotCancel);
    setAttribute(Qt::WA_NoSystemBackground);
    const QRect desk = ZGlobal::getDesktopRect();
    setFixedWidth(desk.right() - desk.left() + 1);
    // With a desktop 480 high and a bar 24 high, the dialog becomes 456 high.
    setFixedHeight(heightOf(desk) - heightOf(gnbRect()));
    move(0, heightOf(gnbRect()) + 2);
}

void AM_StandardDlg::slotOk()
{
    // Both slots close with done(0), so the dialog's result code cannot tell OK from Cancel;
    // callers have to read getSelect.
    m_select = 1;
    done(0);
}

void AM_StandardDlg::slotCancel()
{
    m_select = 0;
    done(0);
}

AM_GroupListScrollViewItem::AM_GroupListScrollViewItem(const QString &uuid, Q3ListView *parent, const QString &text,
                                                       Type type)
    : Q3CheckListItem(parent, text, type), m_uuid(uuid)
{
}

AM_GroupListScrollView::AM_GroupListScrollView(Q3PtrList<AM_Folder> folders, const QString &selected,
                                               QWidget *parent)
    : Q3ListView(parent)
{
    addColumn(QLatin1String(""), -1);
    setAllColumnsShowFocus(false);
    setHScrollBarMode(AlwaysOff);
    setSelectionMode(NoSelection);
    // A negative column turns sorting off, so the rows stay where moveItem puts them.
    setSorting(-1);
    header()->hide();
    for (AM_Folder *f : folders) {
        // While this switch is on, each folder is skipped and the list stays empty.
        if (AM_Global::QRTNFlexBitEnable())
            continue;
        auto *item = new AM_GroupListScrollViewItem(f->uuid, this, QLatin1String(""), Q3CheckListItem::RadioButton);
        item->setText(0, f->getName());
        if (f->uuid == selected)
            item->setOn(true);
        // New items start at the top; moving each below its followers keeps the order given.
        Q3ListViewItem *last = item;
        while (Q3ListViewItem *n = last->nextSibling())
            last = n;
        if (last != item)
            item->moveItem(last);
    }
    connect(this, &Q3ListView::clicked, this, &AM_GroupListScrollView::slotClicked);
}

QString AM_GroupListScrollView::getSelectedGroup() const
{
    for (Q3ListViewItem *i = firstChild(); i; i = i->nextSibling()) {
        auto *g = dynamic_cast<AM_GroupListScrollViewItem *>(i);
        if (g && g->isOn())
            return g->uuid();
    }
    return QString();
}

void AM_GroupListScrollView::slotClicked(Q3ListViewItem *clicked)
{
    if (!clicked)
        return;
    // This loop is what makes the rows exclusive: the clicked row goes on and the others go off.
    // Clicking the chosen row again leaves it on.
    for (Q3ListViewItem *i = firstChild(); i; i = i->nextSibling())
        if (auto *g = dynamic_cast<AM_GroupListScrollViewItem *>(i))
            g->setOn(g == clicked);
}
