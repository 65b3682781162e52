/*
 * Runs one package download from request to result. A download event reaches customEvent(), and
 * start() loads the package, settles where to save, prepares the space and starts the transport; a
 * failure on the way returns to the file list. The transport's back signal leads to slotBack(),
 * which writes the package, drops it and the label, and opens the player or the list. The loaded
 * package stays in m_package between the two, and the storage choice they share goes back to the
 * phone at the end.
 */
#include "zovdownloadscreen.h"

#include "phonepath.h"
#include "qarn_global.h"
#include "zapplication.h"
#include "zglobal.h"
#include "zovdownloads.h"
#include "zovhost.h"
#include "zovlistscreen.h"
#include "zovmainwidget.h"
#include "zmessagebox.h"
#include "zovnavigation.h"
#include "q3buttongroup.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QTimer>

namespace {
ZovDownLWidget *g_screen = nullptr;
// Bytes asked for on top of the package's own size: a size of 100000 makes start() request 407200.
const int kReserve = 307200;
} // namespace

// ---------------------------------------------------------------------------------------------

ActiveLabel::ActiveLabel(QWidget *parent, const QString &text, int dots, int seconds)
    : QLabel(parent), m_timer(new QTimer(this)), m_interval(qMax(seconds, 1) * 1000),
      m_maxDots(qBound(3, dots, 10)), m_base(text)
{
    if (parent)
        resize(parent->width(), sizeHint().height());
    setText(m_base);
    // The interval is at least 1000 ms and the dot limit lies between 3 and 10, whatever the
    // caller passed.
    connect(m_timer, &QTimer::timeout, this, &ActiveLabel::tdone);
}

ActiveLabel::~ActiveLabel() { m_timer->stop(); }

void ActiveLabel::showEvent(QShowEvent *e)
{
    QLabel::showEvent(e);
    // The timer runs only while the label is visible; hideEvent() stops it.
    m_timer->start(m_interval);
}

void ActiveLabel::hideEvent(QHideEvent *e)
{
    m_timer->stop();
    QLabel::hideEvent(e);
}

void ActiveLabel::tdone()
{
    // The count runs from 1 to the limit and back to 1, so with a limit of 8 the text after eight
    // dots has one.
    if (++m_dots > m_maxDots)
        m_dots = 1;
    // Built from the base text each time, so dots do not pile up.
    setText(m_base + QString(m_dots, QLatin1Char('.')));
}

// ---------------------------------------------------------------------------------------------

QString ZovDownLWidget::text(const char *english) { return QApplication::translate("ZovDownLWidget", english); }

ZovDownLWidget *ZovDownLWidget::instance(QWidget *parent)
{
    // The parent matters only for the call that creates the screen.
    if (!g_screen)
        g_screen = new ZovDownLWidget(parent);
    return g_screen;
}

ZovDownLWidget *ZovDownLWidget::existingInstance() { return g_screen; }

ZovDownLWidget::ZovDownLWidget(QWidget *parent) : ZMainWidget(parent, nullptr)
{
    setGeometry(ZGlobal::getScreenR());
    m_cstBar = getCSTWidget(true);
    const QPoint origin = ZGlobal::getCstR().topLeft();
    m_keys[0] = new ZPushButton(QStringLiteral("CST_Menu"), m_cstBar, ZPushButton::CstLeft);
    m_keys[1] = new ZPushButton(QString(), m_cstBar, ZPushButton::CstMiddle);
    m_keys[2] = new ZPushButton(QStringLiteral("CST_Back"), m_cstBar, ZPushButton::CstRight);
    const QRect places[3] = {ZGlobal::getCst3_1R(), ZGlobal::getCst3_2R(), ZGlobal::getCst3_3R()};
    for (int i = 0; i < 3; ++i) {
        m_keys[i]->setGeometry(places[i].translated(-origin));
        m_keys[i]->setEnabled(false);
    }
    setTitleBarWidget(new QLabel(text("Mobile Animation"), this));
    if (auto *app = qobject_cast<ZApplication *>(qApp))
        connect(app, &ZApplication::shutdown, this, &ZovDownLWidget::slotShutDown);
}

ZovDownLWidget::~ZovDownLWidget()
{
    delete m_label;
    m_label = nullptr;
    delete m_saveDialog;
    delete m_transport;
    // Freed after the transport that was started on it is gone.
    ZovPackageFree(m_package);
    if (g_screen == this)
        g_screen = nullptr;
}

void ZovDownLWidget::slotShutDown() {}

void ZovDownLWidget::buildContent()
{
    const QRect content = ZGlobal::getContentR();
    auto *view = qobject_cast<ZScrollView *>(getContentWidget(true));
    // Runs on every start. The transport is made once and kept, while the label is made again
    // because slotBack() deletes it.
    if (!m_transport) {
        m_transport = MTDownloads::instance(this);
        // Leaves 15 pixels on either side, matching the x position given to addChild: a content
        // width of 240 gives 210.
        m_transport->setFixedWidth(content.right() - content.left() + 1 - 30);
        if (view) {
            view->enableClipper(false);
            view->resizeContents(content.width(), content.height() - 10);
            view->addChild(m_transport, 15, 80);
        }
        m_transport->show();
    }
    if (!m_label) {
        m_label = new ActiveLabel(view ? view->clipper() : this, text("downloading"), 8, 1);
        m_label->resize(content.width() - 30, m_label->sizeHint().height());
        if (view)
            view->addChild(m_label, 15, 50);
        m_label->show();
    }
}

void ZovDownLWidget::askSaveLocation()
{
    const QString card = QARN_Global::cardRoot();
    const QDir cardDir(card);
    // Without a usable card, or with one that lists no entries, there is nothing to ask and the
    // current folder and choice stand.
    if (!cardDir.exists() || cardDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty() ||
        !QARN_Global::instance()->isPartiSubFolder(card) || QARN_Global::instance()->writeProtected())
        return;
    // One "Ok" under a choice of two places, the card chosen to begin with.
    delete m_saveDialog;
    m_saveDialog = new ZMessageBox(this, QPixmap(), QString(), text("Ok"));
    m_saveDialog->resize(220, 125);
    // Made on its own and then handed to the box, which owns it from there.
    auto *places = new Q3ButtonGroup(1, Qt::Horizontal, text("Save path setting"), nullptr);
    places->resize(220, 90);
    // The buttons take their ids in the order they are added, 0 for the card and 1 for the phone;
    // the tests on selectedId() below rely on it.
    new QRadioButton(text("Save to SD"), places);
    new QRadioButton(text("Save to phone"), places);
    places->setButton(0);
    m_saveDialog->setExtension(places);
    const int answer = ZovExecMessage(m_saveDialog);
    if (answer != 0)
        return;
    // The save folder and the storage choice change together, so that later steps agree on the
    // place.
    if (places->selectedId() == 1) {
        ZovState().saveFolder = ZovDefaultSaveFolder();
        ZovStorageSetChoice(ZovStoragePhone);
    } else if (places->selectedId() == 0) {
        ZovState().saveFolder = ZovCardSaveFolder();
        QDir().mkpath(ZovCardSaveFolder());
        ZovStorageSetChoice(ZovStorageCard);
    }
}

void ZovDownLWidget::start(const QString &path)
{
    m_path = path;
    buildContent();
    if (!m_transport || path.isEmpty()) {
        ZovShowList();
        return;
    }
    // Once: a second connection would run the end of a download twice.
    connect(m_transport, &MTDownloads::back, this, &ZovDownLWidget::slotBack, Qt::UniqueConnection);
    ZovPackageFree(m_package);
    m_package = ZovLoadPackageFile(path);
    if (!m_package) {
        ZovReportFileError(path, "File can't be identified!");
        ZovShowList();
        return;
    }
    bool found = false;
    // Widened to 64 bits before the addition, so that the reserve cannot wrap a large size.
    const qint64 needed = qint64(ZovPackageNumber(m_package, "size", &found)) + kReserve;
    // Asked before the space is prepared, because the answer changes the save folder and the
    // storage choice.
    if (ZovState().askSaveLocation)
        askSaveLocation();
    if (ZovPrepareSave(needed) == -1) {
        ZovStorageSetChoice(ZovStoragePhone);
        ZovShowList();
        return;
    }
    // 0 means the transport has started; the package then has to stay loaded until slotBack()
    // writes it.
    if (m_transport->start(m_package) == 0) {
        show();
        setFocus();
        return;
    }
    ZovReportFileError(path, "Download failed!");
    ZovShowList();
}

void ZovDownLWidget::customEvent(QEvent *e)
{
    if (int(e->type()) != ZovEventDownload)
        return;
    // Must run before the flag is cleared, since start() reads it to decide whether to ask.
    start(static_cast<ZovPathEvent *>(e)->path());
    // Every start attempt settles the save location.
    ZovState().askSaveLocation = false;
}

void ZovDownLWidget::slotBack(int result)
{
    bool saved = false;
    // Results 0 and 1 both save the package, and only 1 goes on to play it; other results skip the
    // writing.
    if (m_package && !m_path.isEmpty() && (result == 0 || result == 1)) {
        const bool onCard = m_path.contains(QStringLiteral("/mmc/mmca1/"));
        QString path = m_path;
        // A file already on the chosen storage is rewritten in place. One on the card while the
        // phone is chosen, or the reverse, gets a new path from the package.
        if (onCard != (ZovStorageGetChoice() == ZovStorageCard))
            path = ZovPackageFileName(m_package);
        saved = ZovPackageWriteFile(m_package, path) == 1;
        // The old file goes only after the new one is written, so a failed write leaves it in
        // place.
        if (saved && path != m_path) {
            QFile::remove(m_path);
            m_path = path;
        }
        if (!saved)
            ZovReportFileError(path, "The package could not be saved!");
    }
    ZovPackageFree(m_package);
    // Cleared so that the destructor or the next start() does not free it again.
    m_package = nullptr;

    delete m_label;
    m_label = nullptr;
    close();

    ZovListMainWidget *list = ZovListMainWidget::instance(ZovState().mainWidget);
    list->setNeedsReload(true);
    // A reference, so the appends below fill the list's own folder trail; a trail that already has
    // entries is kept.
    QValueList<QString> &folders = list->list()->folders();
    if (folders.isEmpty()) {
        const QString phoneRoot = Plat_fixedPath("/kelvolocal/download/qarnel/");
        if (saved && ZovStorageGetChoice() == ZovStorageCard)
            folders << phoneRoot << Plat_fixedPath("/mmc/mmca1/") << ZovSaveFolder();
        else
            folders << phoneRoot << ZovDefaultSaveFolder();
    }
    if (ZovState().mainWidget)
        ZovState().mainWidget->raise();
    // m_path already names the new place if the package moved.
    if (result == 1 && QFileInfo(m_path).isFile())
        ZovPlayFile(m_path);
    else
        ZovShowList();
    // Comes last because the file move and the folder trail above still depend on the choice.
    ZovStorageSetChoice(ZovStoragePhone);
}
