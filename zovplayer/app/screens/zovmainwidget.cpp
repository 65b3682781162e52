/*
 * Decides which screen the player shows, at start and whenever another program or the system sends
 * it something. Mode -d opens an existing package by its download state, -w turns a descriptor
 * into a partial package and downloads it, and any other mode shows the list. slotOpenFile() and
 * slotChannel() do the same two jobs while the player runs, but first check the shared state for
 * an open message box or a running download. Screens are replaced by deleting them and letting the
 * navigation functions create the next one.
 */
#include "zovmainwidget.h"

#include "zapplication.h"
#include "zovdownloadscreen.h"
#include "zovlistscreen.h"
#include "zovnavigation.h"
#include "zovplaymainwidget.h"

#include <QApplication>
#include <QDataStream>

ZovMainWidget::ZovMainWidget(QWidget *parent, const char *name, const QString &mode, const QString &path)
    : ZMainWidget(parent, name)
{
    // Has to come first: the navigation functions called below use this pointer as the parent of
    // the screens they create.
    ZovState().mainWidget = this;
    if (auto *app = qobject_cast<ZApplication *>(qApp)) {
        connect(app, &ZApplication::systemMessage, this, &ZovMainWidget::slotHandleSystemMsg);
        connect(app, &ZApplication::signalRaise, this, &ZovMainWidget::slotRaise);
    }

    if (mode == QLatin1String("-d")) {
        ZovPackage *pkg = ZovLoadPackageFile(path);
        if (!pkg) {
            ZovFileMessage(path, ZovMainText("File can't be identified!"), "File can't be identified!");
            ZovShowList();
        } else {
            const int state = ZovPackageDownloadState(pkg);
            ZovPackageFree(pkg);
            openByState(path, state);
        }
    } else if (mode == QLatin1String("-w")) {
        const QString saved = ZovSaveDescriptor(path);
        if (!saved.isEmpty()) {
            ZovStartDownload(saved);
        } else {
            ZovReportFileError(path, "The download descriptor can't be read!");
            ZovShowList();
        }
    } else {
        ZovShowList();
    }
}

ZovMainWidget::~ZovMainWidget()
{
    // The screens go while this widget is still registered. The pointer is then cleared only if it
    // still refers to this object, so a newer main widget keeps its place.
    deleteScreens();
    if (ZovState().mainWidget == this)
        ZovState().mainWidget = nullptr;
}

void ZovMainWidget::deleteScreens()
{
    delete ZovPlayMainWidget::existingInstance();
    delete ZovListMainWidget::existingInstance();
    delete ZovDownLWidget::existingInstance();
}

// Expects the result of ZovPackageDownloadState(). State 0 and a declined question both fall back
// to the list, so the user is not left without a screen.
void ZovMainWidget::openByState(const QString &path, int state)
{
    if (state == 1) {
        ZovPlayFile(path);
    } else if (state == 2) {
        if (ZovInformation(ZovMainText("Keep download?"), ZovMainText("Ok"), ZovMainText("Cancel")) == 0)
            ZovStartDownload(path);
        else
            ZovShowList();
    } else {
        ZovShowList();
    }
}

void ZovMainWidget::raiseForDownload()
{
    ZovTimedMessage(ZovMainText("Downloading data now!"));
    raise();
    show();
    // Raising the main widget could cover an open message box that blocks input, so the box is
    // lifted above it again.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->raise();
}

void ZovMainWidget::slotHandleSystemMsg(const QCString &msg, const QByteArray &data)
{
    if (msg != QCString("MmcsdShmUpdate(int)"))
        return;
    QDataStream in(data);
    qint32 value = 0;
    in >> value;
    // The payload is a big-endian 32-bit number, so the bytes 0, 0, 0, 2 read as 2. Data that is
    // too short leaves 0, which is ignored here.
    if (value != 1 && value != 2)
        return;
    ZovListMainWidget *list = ZovListMainWidget::existingInstance();
    // The card's row appears only at the top level, so a deeper folder is not read again.
    if (list && list->isTopLevel())
        list->reload();
    // Value 2 marks the card as removed and 1 clears the mark; ZovPackageWriteFile() looks at it
    // when saving.
    ZovState().cardPulledOut = value == 2;
}

void ZovMainWidget::slotRaise() {}

void ZovMainWidget::slotToIdle(int) {}

void ZovMainWidget::slotBridge(const QByteArray &) {}

void ZovMainWidget::slotOpenFile(const QString &path)
{
    ZovPackage *pkg = ZovLoadPackageFile(path);
    if (!pkg) {
        ZovFileMessage(path, ZovMainText("File can't be identified!"), "File can't be identified!");
        return;
    }
    const int state = ZovPackageDownloadState(pkg);
    ZovPackageFree(pkg);
    // A message box runs its own event loop, so this slot can be called while a screen's method is
    // still waiting for the answer. Deleting the screens now would destroy that object in
    // mid-call.
    if (ZovState().messageShowing)
        return;
    if (ZovState().currentScreen == ZovScreenDownload) {
        raiseForDownload();
        return;
    }
    deleteScreens();
    openByState(path, state);
}

void ZovMainWidget::slotChannel(const QCString &msg, const QByteArray &data)
{
    // The data is a path as 8-bit text, sent with its terminating zero byte.
    QByteArray pathBytes = data;
    const int zero = pathBytes.indexOf('\0');
    if (zero >= 0)
        pathBytes.truncate(zero);
    // Each descriptor starts from the phone's default folder, undoing a switch to the card made
    // for an earlier one.
    ZovState().saveFolder = ZovDefaultSaveFolder();
    ZovState().cardPulledOut = false;
    // Saved before any of the checks below, so the partial package can be on disk and resumed from
    // the list later even when no download starts now.
    const QString saved = ZovSaveDescriptor(QString::fromLocal8Bit(pathBytes));

    if (ZovState().messageShowing) {
        raise();
        show();
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->raise();
        return;
    }
    if (msg != QCString("down")) {
        ZovShowList();
        return;
    }
    if (saved.isEmpty()) {
        ZovShowList();
        return;
    }
    // The list or play screen is removed before the download screen takes over. A download already
    // running is kept and only brought to the front.
    switch (ZovState().currentScreen) {
    case ZovScreenList:
        delete ZovListMainWidget::existingInstance();
        ZovStartDownload(saved);
        break;
    case ZovScreenPlay:
        delete ZovPlayMainWidget::existingInstance();
        ZovStartDownload(saved);
        break;
    case ZovScreenDownload:
        raiseForDownload();
        break;
    default:
        break;
    }
}
