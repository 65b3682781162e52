/*
 * Builds the editor window, owns its parts and passes events between them. The controller holds
 * the picture and the state; its signals reach the toolbars, viewer and title through this frame's
 * connections, and the soft keys come back here to be decided by state and mode. Heights follow
 * one path: a change of the content area, the row of tools or the keyboard ends in a new viewer
 * height. Mode 3 differs from the others in what the middle and right keys do in state 0.
 */
#include "mainframe.h"

#include "adapter.h"
#include "controller.h"
#include "cstbutton.h"
#include "editorutil.h"
#include "frameheader.h"
#include "phonepath.h"
#include "toolbar.h"
#include "utilcst.h"
#include "viewer.h"
#include "zapplication.h"
#include "zglobal.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QResizeEvent>

BZ_ImageEditor_MainFrame::BZ_ImageEditor_MainFrame(QString fileName, int mode, int, int)
    : ZMainWidget(nullptr), m_mode(mode)
{
    init();
    if (mode == 3)
        m_controller->insertMode = true;
    m_cst = new BZ_ImageEditor_CstButton(this, m_controller, mode == 3);
    setCSTWidget(m_cst->getCst());
    // Connected before a picture is opened, so that the state and file information sent while
    // opening already reach the title, the tools and the viewer.
    connectSignals();
    if (!fileName.isEmpty())
        m_openResult = m_cst->openImage(fileName);
    // The timer is bound to m_cst, so the call is dropped if that object is deleted before the
    // event loop gets to it. The file name is captured by value because the parameter is gone by
    // then.
    if (m_openResult) {
        // Told once the window is up, so that the message stands over the editor, not before it.
        QTimer::singleShot(0, m_cst, [cst = m_cst, fileName] { cst->showCannotOpen(fileName); });
    }
    if (fileName.isEmpty() || m_openResult) {
        // A new picture gets a private temporary name until the user saves it elsewhere.
        const QString target = uniqueTempName(mode == 3 ? "mmsuntitled.jpg" : "untitled.jpg", QString());
        if (mode == 3)
            m_cst->setNewMessagePicture(true);
        if (!target.isEmpty()) {
            // The phone's blank picture, copied; a white one is made when it is missing or unreadable.
            m_controller->untitledName = target;
            // setCurrentFile is tried only after a successful copy, and its nonzero result means
            // failure. Either failure leads to the white picture under the same name.
            if (!copyFile(Plat_fixedPath("/usr/SYSqtapp/brunzel/blank240x320.jpg"), target)
                || m_controller->setCurrentFile(target, true))
                m_controller->newPictureFile(target, 240, 320, Qt::white);
        }
    }
    if (mode != 3)
        m_cst->getCst()->getMidBtn()->setEnabled(false);
    // Without a picture the controller never entered a state: the viewing row is shown anyway.
    if (m_controller->state() == BZ_ImageEditor_Controller::NoState)
        slotEnterState(0);
    update();
}

BZ_ImageEditor_MainFrame::~BZ_ImageEditor_MainFrame()
{
    // The filter uses the viewer and the row of tools, so it goes first. The toolbars are cut off
    // from this frame before their deletion, which keeps a late height signal from starting a
    // resize during teardown. The controller goes last because the other parts were built with a
    // pointer to it.
    m_content->viewport()->removeEventFilter(this);
    if (m_toolbars)
        m_toolbars->disconnect(this);
    delete m_toolbars;
    m_toolbars = nullptr;
    delete m_cst;
    m_cst = nullptr;
    delete m_viewer;
    m_viewer = nullptr;
    delete m_header;
    delete m_controller;
}

BZ_ImageEditor_SessionEngine *BZ_ImageEditor_MainFrame::engine() const { return m_controller->engine(); }

void BZ_ImageEditor_MainFrame::init()
{
    setWindowTitle(tr("TXT_RID_TITLE_IMAGE_EDITOR", "Picture Editor"));
    // The controller comes first since the header, viewer and toolbars all take it; the toolbars
    // come last since they also need the title label and the row's area.
    m_controller = new BZ_ImageEditor_Controller(this);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFixedWidth(240);
    setTitleBarWidget(m_title);
    m_header = new BZ_ImageEditor_FrameHeader(m_title, m_controller);
    // The picture and the row of tools stand at fixed places in the content area, which never
    // scrolls: the picture one pixel below its top, the row one pixel below the picture.
    m_content = static_cast<ZScrollView *>(getContentWidget(true));
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_viewer = new BZ_ImageEditor_Viewer(m_controller, m_content->clipper());
    m_viewer->setObjectName(QStringLiteral("viewer"));
    // At y 1 with a height of 179 the picture fills rows 1 to 179, so the row of tools starts at
    // 180.
    m_viewer->setFixedSize(240, 179);
    m_viewer->relayout();
    m_content->addChild(m_viewer, 0, 1);
    m_toolbarArea = new QWidget(m_content->clipper());
    m_toolbarArea->setObjectName(QStringLiteral("toolbarArea"));
    m_toolbarArea->setFixedSize(240, 34);
    m_content->addChild(m_toolbarArea, 0, 180);
    // The content area takes its height once the window is laid out; the picture follows it.
    m_content->viewport()->installEventFilter(this);
    m_toolbars = new BZ_ImageEditor_ToolbarManager(m_controller, m_title, m_toolbarArea);
    resize(240, 320);
}

bool BZ_ImageEditor_MainFrame::eventFilter(QObject *o, QEvent *e)
{
    // Only a changed height matters, as widths are fixed at 240. isHidden is asked because
    // isVisible would be false for every child until the window is shown. The event is passed on,
    // not consumed.
    if (o == m_content->viewport() && e->type() == QEvent::Resize
        && static_cast<QResizeEvent *>(e)->size().height() != static_cast<QResizeEvent *>(e)->oldSize().height())
        slotResizeViewer(m_toolbarArea->isHidden() ? 0 : m_toolbarArea->height());
    return ZMainWidget::eventFilter(o, e);
}

void BZ_ImageEditor_MainFrame::connectSignals()
{
    using C = BZ_ImageEditor_Controller;
    using B = BZ_ImageEditor_CstButton;
    // Slots run in the order of connection: on a new state the toolbars and viewer act first
    // through this frame, and the header, which shares the title label with the toolbars, writes
    // after them.
    connect(m_controller, &C::sigEnterState, this, &BZ_ImageEditor_MainFrame::slotEnterState);
    connect(m_toolbars, &BZ_ImageEditor_ToolbarManager::sigClicked, m_viewer, &BZ_ImageEditor_Viewer::slotToolbarEvent);
    connect(m_viewer, &BZ_ImageEditor_Viewer::sigKeyPressed, m_toolbars, &BZ_ImageEditor_ToolbarManager::slotKeyPressed);
    connect(m_viewer, &BZ_ImageEditor_Viewer::sigSetDrawTool, m_toolbars,
            &BZ_ImageEditor_ToolbarManager::slotSwitchSessionfromViewer);
    connect(m_cst, &B::sigRightButtonClicked, this, &BZ_ImageEditor_MainFrame::slotMyRightBtnFunc);
    connect(m_cst, &B::sigMidBtnClicked, this, &BZ_ImageEditor_MainFrame::slotMyMidBtnFunc);
    connect(m_cst, &B::sigEnableMainFrame, this, &BZ_ImageEditor_MainFrame::slotSetEnable);
    // Saving from the toolbar takes the same path as the middle key, including the special case of
    // mode 3.
    connect(m_toolbars, &BZ_ImageEditor_ToolbarManager::sigSaveCurFile, this, &BZ_ImageEditor_MainFrame::slotMyMidBtnFunc);
    connect(m_controller, &C::sigEnterState, m_header, &BZ_ImageEditor_FrameHeader::slotEnterState);
    connect(m_controller, &C::sigExitState, this, &BZ_ImageEditor_MainFrame::slotExitState);
    connect(m_controller, &C::sigUpdateFileInfo, m_header, &BZ_ImageEditor_FrameHeader::slotSetFileInfo);
    connect(m_cst, &B::sigFileReadOnly, m_toolbars, &BZ_ImageEditor_ToolbarManager::slotFileReadOnly);
    connect(m_toolbars, &BZ_ImageEditor_ToolbarManager::sigToolbarHeightChanged, this,
            &BZ_ImageEditor_MainFrame::slotResizeViewer);
}

void BZ_ImageEditor_MainFrame::slotResizeViewer(int h)
{
    // The viewer takes whatever the row of tools leaves it; a height the keyboard gave it earlier
    // would otherwise outlast the keyboard.
    if (h) {
        m_toolbarArea->setFixedHeight(h);
        m_toolbarArea->show();
        // In a visible height of 214 a row of 34 leaves the viewer 179, and the row is moved to
        // 180 and ends at 214. The lower bound of 0 covers a row taller than the area.
        m_viewer->setFixedHeight(qMax(0, m_content->visibleHeight() - h - 1));
        m_toolbarArea->move(0, m_viewer->height() + 1);
    } else {
        // The contents are set back here because holdChildren only ever grows them from their
        // present height. The row is hidden before that call, so it no longer counts.
        m_content->resizeContents(240, m_viewer->height() + 1);
        m_viewer->setFixedHeight(m_content->viewport()->height());
        m_toolbarArea->hide();
        m_viewer->hide();
        m_viewer->show();
    }
    holdChildren();
    m_viewer->update();
    update();
}

void BZ_ImageEditor_MainFrame::holdChildren()
{
    // The content area shows its children only within its contents: they grow to hold every
    // child shown, or the row and the picture's foot would be cut off.
    int bottom = m_content->contentsHeight();
    for (QWidget *w : {static_cast<QWidget *>(m_viewer), m_toolbarArea})
        if (!w->isHidden())
            bottom = qMax(bottom, w->geometry().bottom() + 1);
    m_content->resizeContents(240, bottom);
}

void BZ_ImageEditor_MainFrame::slotEnterState(int state)
{
    // The keyboard is followed only during state 9. The unique connection keeps a repeated entry
    // from running the slot twice per change, and slotExitState removes it.
    if (state == 9)
        if (auto *app = qobject_cast<ZApplication *>(QCoreApplication::instance()))
            connect(app, &ZApplication::signalKbStateChanged, this, &BZ_ImageEditor_MainFrame::slotKbWidgetSizeChanged,
                    Qt::UniqueConnection);
    m_toolbars->slotEnterState(state);
    m_viewer->slotEnterState(state);
}

void BZ_ImageEditor_MainFrame::slotExitState(int state)
{
    if (state == 9)
        if (auto *app = qobject_cast<ZApplication *>(QCoreApplication::instance()))
            disconnect(app, &ZApplication::signalKbStateChanged, this,
                       &BZ_ImageEditor_MainFrame::slotKbWidgetSizeChanged);
    m_viewer->slotExitState(state);
}

void BZ_ImageEditor_MainFrame::slotKbWidgetSizeChanged(const QRect &, int, bool shown, bool)
{
    if (shown) {
        m_viewer->setFixedHeight(ZGlobal::getSmallContentR().height() - m_title->height() + 6);
    } else {
        slotResizeViewer(m_toolbarArea->isHidden() ? 0 : m_toolbarArea->height());
    }
    BZ_ImageEditor_EngineAdapter *adapter = m_controller->adapter();
    // The zoom is set after the new height in both cases. A getZoom(true) of 60 is raised to 100;
    // from 100 upwards the value of getZoom(false) is applied instead.
    if (adapter->getZoom(true) < 100)
        adapter->setZoom(100, true);
    else
        adapter->setZoom(adapter->getZoom(false), true);
}

void BZ_ImageEditor_MainFrame::saveFile(QString name) { m_controller->saveAsFile(name, 5); }

QString BZ_ImageEditor_MainFrame::getFullFileName() const { return m_controller->currentFile(); }

void BZ_ImageEditor_MainFrame::slotMyMidBtnFunc()
{
    // Only state 0 in mode 3 goes on to slotMidBtnClicked; a running edit in mode 3 is still
    // handled by saveImage. The window is enabled again afterwards, whatever slotSetEnable left.
    if (m_controller->state() != 0 || m_mode != 3) {
        m_cst->saveImage();
        return;
    }
    slotMidBtnClicked();
    setEnabled(true);
}

void BZ_ImageEditor_MainFrame::slotMyRightBtnFunc()
{
    // A nonzero answer stops everything, so nothing is cancelled or closed. Otherwise an editing
    // mode is only cancelled and the window stays; leaving takes a press in state 0.
    if (m_cst->confirmExit())
        return;
    if (m_controller->state() != 0) {
        m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
        return;
    }
    if (m_mode == 3)
        slotRightBtnClicked();
    else if (m_mode == 0)
        close();
}

// Driven by sigEnableMainFrame. Disabling the window also disables its children, so neither tools
// nor picture take input meanwhile.
void BZ_ImageEditor_MainFrame::slotSetEnable(bool on) { setEnabled(on); }
