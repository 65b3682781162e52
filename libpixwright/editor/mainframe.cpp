#include "mainframe.h"

#include "controller.h"
#include "editorutil.h"
#include "qpopupmenu.h"
#include "sessionengine.h"
#include "utilcst.h"
#include "viewer.h"
#include "zmessagebox.h"
#include "zpushbutton.h"

#include <QFileInfo>
#include <QLabel>

BZ_ImageEditor_MainFrame::BZ_ImageEditor_MainFrame(QString fileName, int mode, int, int)
    : ZMainWidget(nullptr), m_controller(new BZ_ImageEditor_Controller(this)), m_mode(mode)
{
    m_controller->insertMode = mode == 3;
    init();
    int r;
    if (!fileName.isEmpty()) {
        r = m_controller->setCurrentFile(fileName, true);
    } else {
        // A new picture gets a private temporary name until the user saves it elsewhere.
        const QString target = uniqueTempName(mode == 3 ? "mmsuntitled.jpg" : "untitled.jpg", QString());
        r = target.isEmpty() ? BZ_ERR_FILE_STEP : m_controller->newPictureFile(target, 240, 320, Qt::white);
    }
    if (r)
        m_title->setText(tr("TXT_RID_TITLE_NO_PICTURE", "No picture"));
    else
        updateTitle();
}

BZ_ImageEditor_MainFrame::~BZ_ImageEditor_MainFrame()
{
    delete m_viewer;
    m_viewer = nullptr;
    delete m_controller;
}

BZ_ImageEditor_SessionEngine *BZ_ImageEditor_MainFrame::engine() const { return m_controller->engine(); }

void BZ_ImageEditor_MainFrame::init()
{
    setWindowTitle(tr("TXT_RID_TITLE_IMAGE_EDITOR", "Picture Editor"));
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("title"));
    setTitleBarWidget(m_title);
    m_viewer = new BZ_ImageEditor_Viewer(engine());
    m_viewer->setObjectName(QStringLiteral("viewer"));
    m_viewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContentWidget(m_viewer);
    m_cst = new UTIL_CST(nullptr, tr("TXT_RID_CST_SAVE", "Save"), QStringLiteral("CST_Menu"),
                         QStringLiteral("CST_Back"));
    m_menu = new QPopupMenu(m_cst);
    m_menu->insertItem(tr("TXT_RID_MENU_ROTATE_RIGHT", "Rotate right"), RotateRight);
    m_menu->insertItem(tr("TXT_RID_MENU_ROTATE_LEFT", "Rotate left"), RotateLeft);
    m_menu->insertItem(tr("TXT_RID_MENU_FLIP_HORIZONTAL", "Flip horizontally"), FlipHorizontal);
    m_menu->insertItem(tr("TXT_RID_MENU_FLIP_VERTICAL", "Flip vertically"), FlipVertical);
    m_menu->insertItem(tr("TXT_RID_MENU_SEPIA", "Sepia"), Sepia);
    m_menu->insertItem(tr("TXT_RID_MENU_BLACK_WHITE", "Black and white"), BlackWhite);
    m_menu->insertItem(tr("TXT_RID_MENU_NEGATIVE", "Negative"), Negative);
    m_menu->insertItem(tr("TXT_RID_MENU_UNDO_REDO", "Undo/Redo"), UndoRedo);
    m_menu->insertItem(tr("TXT_RID_MENU_SAVE", "Save"), Save);
    connect(m_menu, &QPopupMenu::activated, this, [this](int id) { showResult(runCommand(id)); });
    m_cst->setMenu(m_menu);
    setCSTWidget(m_cst);
    connect(m_cst->getMidBtn(), &QAbstractButton::clicked, this, &BZ_ImageEditor_MainFrame::slotMyMidBtnFunc);
    connect(m_cst->getRightBtn(), &QAbstractButton::clicked, this, &BZ_ImageEditor_MainFrame::slotMyRightBtnFunc);
    connect(m_controller, &BZ_ImageEditor_Controller::sigUpdateFileInfo, this, [this] { updateTitle(); });
    connect(m_controller, &BZ_ImageEditor_Controller::sigEnableApply, this, [this] { updateTitle(); });
    resize(240, 320);
}

int BZ_ImageEditor_MainFrame::runCommand(int command)
{
    // The menu's edits need no state of their own: each one is kept at once as the undo step.
    BZ_ImageEditor_SessionEngine *e = engine();
    switch (command) {
    case RotateRight: return m_controller->finishImmediateEdit(e->rotate(90), true);
    case RotateLeft: return m_controller->finishImmediateEdit(e->rotate(-90), true);
    case FlipHorizontal: return m_controller->finishImmediateEdit(e->flipHorizontal(), false);
    case FlipVertical: return m_controller->finishImmediateEdit(e->flipVertical(), false);
    case Sepia: return m_controller->finishImmediateEdit(e->effectSepia(), false);
    case BlackWhite: return m_controller->finishImmediateEdit(e->effectBlackWhite(), false);
    case Negative: return m_controller->finishImmediateEdit(e->effectNegative(), false);
    case UndoRedo: return m_controller->toggleUndoRedo();
    case Save: return m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdApply);
    default: return BZ_ERR_NOT_AVAILABLE;
    }
}

int BZ_ImageEditor_MainFrame::saveFile(QString name)
{
    const int r = m_controller->saveAsFile(name, 5);
    updateTitle();
    return r;
}

QString BZ_ImageEditor_MainFrame::getFullFileName() const { return m_controller->currentFile(); }

void BZ_ImageEditor_MainFrame::slotMyMidBtnFunc()
{
    if (m_mode == 3 && m_controller->state() == 0) {
        slotMidBtnClicked();
        return;
    }
    showResult(m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdApply));
}

void BZ_ImageEditor_MainFrame::slotMyRightBtnFunc()
{
    if (m_controller->state() != 0) {
        m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
        return;
    }
    if (m_mode == 3)
        slotRightBtnClicked();
    else if (m_mode == 0)
        close();
}

void BZ_ImageEditor_MainFrame::showResult(int code)
{
    if (!code)
        return;
    ZMessageBox::information(this, QPixmap(), tr("TXT_RID_MSG_EDIT_FAILED", "The picture could not be changed or saved.") +
                                       QStringLiteral(" (%1)").arg(code));
}

void BZ_ImageEditor_MainFrame::updateTitle()
{
    const QString name = QFileInfo(m_controller->currentFile()).fileName();
    m_title->setText(m_controller->isModified() ? name + QStringLiteral(" *") : name);
}
