#include "zovlaterscreens.h"

#include "zglobal.h"
#include "zovnavigation.h"

namespace {
ZovListScreen *g_list = nullptr;
ZovDownloadScreen *g_download = nullptr;
}

ZovListScreen::ZovListScreen(QWidget *parent) : ZMainWidget(parent, nullptr)
{
    setGeometry(ZGlobal::getScreenR());
}

ZovListScreen::~ZovListScreen() { g_list = nullptr; }

ZovListScreen *ZovListScreen::instance(QWidget *parent)
{
    if (!g_list)
        g_list = new ZovListScreen(parent);
    return g_list;
}

ZovListScreen *ZovListScreen::existingInstance() { return g_list; }

void ZovListScreen::customEvent(QEvent *e)
{
    if (int(e->type()) != ZovEventShowList)
        return;
    ++m_shown;
    show();
}

ZovDownloadScreen::ZovDownloadScreen(QWidget *parent) : ZMainWidget(parent, nullptr)
{
    setGeometry(ZGlobal::getScreenR());
}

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
