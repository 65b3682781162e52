#include "mainframe.h"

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
    : ZMainWidget(nullptr), m_engine(new BZ_ImageEditor_SessionEngine), m_mode(mode)
{
    init();
    int r;
    if (!fileName.isEmpty()) {
        r = m_engine->openFile(fileName);
    } else {
        // A new picture gets a private temporary name until the user saves it elsewhere.
        const QString target = uniqueTempName(mode == 3 ? "mmsuntitled.jpg" : "untitled.jpg", QString());
        r = m_engine->newPicture(240, 320, Qt::white);
        if (!r && !target.isEmpty()) {
            r = m_engine->saveAs(target, 1, 5);
        }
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
    delete m_engine;
}

void BZ_ImageEditor_MainFrame::init()
{
    setWindowTitle(tr("TXT_RID_TITLE_IMAGE_EDITOR", "Picture Editor"));
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("title"));
    setTitleBarWidget(m_title);
    m_viewer = new BZ_ImageEditor_Viewer(m_engine);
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
    m_menu->insertItem(tr("TXT_RID_MENU_SAVE", "Save"), Save);
    connect(m_menu, &QPopupMenu::activated, this, [this](int id) { showResult(runCommand(id)); });
    m_cst->setMenu(m_menu);
    setCSTWidget(m_cst);
    connect(m_cst->getMidBtn(), &QAbstractButton::clicked, this, &BZ_ImageEditor_MainFrame::slotMyMidBtnFunc);
    connect(m_cst->getRightBtn(), &QAbstractButton::clicked, this, &BZ_ImageEditor_MainFrame::slotMyRightBtnFunc);
    connect(m_engine, &BZ_ImageEditor_AbstractEngine::sigImageModified, this, [this](bool) { updateTitle(); });
    resize(240, 320);
}

int BZ_ImageEditor_MainFrame::runCommand(int command)
{
    switch (command) {
    case RotateRight: return m_engine->rotate(90);
    case RotateLeft: return m_engine->rotate(-90);
    case FlipHorizontal: return m_engine->flipHorizontal();
    case FlipVertical: return m_engine->flipVertical();
    case Sepia: return m_engine->effectSepia();
    case BlackWhite: return m_engine->effectBlackWhite();
    case Negative: return m_engine->effectNegative();
    case Save: return saveFile(m_engine->fileName());
    default: return BZ_ERR_NOT_AVAILABLE;
    }
}

int BZ_ImageEditor_MainFrame::saveFile(QString name)
{
    const int r = m_engine->saveAs(name, 1, 5);
    updateTitle();
    return r;
}

QString BZ_ImageEditor_MainFrame::getFullFileName() const { return m_engine->fileName(); }

void BZ_ImageEditor_MainFrame::slotMyMidBtnFunc()
{
    if (m_mode == 3 && !m_engine->isModified()) {
        slotMidBtnClicked();
        return;
    }
    showResult(saveFile(m_engine->fileName()));
}

void BZ_ImageEditor_MainFrame::slotMyRightBtnFunc()
{
    if (m_engine->isModified()) {
        // Back from an edit throws it away and shows the picture as last saved.
        showResult(m_engine->revert());
        updateTitle();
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
    const QString name = QFileInfo(m_engine->fileName()).fileName();
    m_title->setText(m_engine->isModified() ? name + QStringLiteral(" *") : name);
}
