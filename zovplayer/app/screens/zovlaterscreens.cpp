/*
 * Keeps a single full-screen page that, on a download event, records the requested path, clears
 * the save-location question and shows itself.
 */
#include "zovlaterscreens.h"

#include "zglobal.h"
#include "zovnavigation.h"

namespace {
ZovDownloadScreen *g_download = nullptr;
}

ZovDownloadScreen::ZovDownloadScreen(QWidget *parent) : ZMainWidget(parent, nullptr)
{
    setGeometry(ZGlobal::getScreenR());
}

// Clearing the pointer lets the next instance() call build a new screen instead of returning a
// destroyed one.
ZovDownloadScreen::~ZovDownloadScreen() { g_download = nullptr; }

ZovDownloadScreen *ZovDownloadScreen::instance(QWidget *parent)
{
    if (!g_download)
        g_download = new ZovDownloadScreen(parent);
    return g_download;
}

ZovDownloadScreen *ZovDownloadScreen::existingInstance() { return g_download; }

void ZovDownloadScreen::customEvent(QEvent *e)
{
    if (int(e->type()) != ZovEventDownload)
        return;
    m_path = static_cast<ZovPathEvent *>(e)->path();
    // Every start attempt settles the save location.
    ZovState().askSaveLocation = false;
    show();
}
