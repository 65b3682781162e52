#include "zapplication.h"

#include "qcopchannel.h"
#include "uidriver.h"
#include "ztextlookup.h"

#include <QFileInfo>

ZApplication::ZApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    ZTextLookup::install(this);
    QByteArray program = argc > 0 ? QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit() : QByteArray();
    m_appChannelName = appChannelNameFor(program);
    m_appChannel = new QCopChannel(m_appChannelName, this);
    m_sysChannel = new QCopChannel(systemChannelName(), this);
    connect(m_appChannel, &QCopChannel::received, this, &ZApplication::appMessage);
    connect(m_sysChannel, &QCopChannel::received, this, &ZApplication::systemMessage);
    // Every program can be driven in headless runs (only when PHONE_UI_DRIVER is set).
    UiDriver::install(program);
}

ZApplication::~ZApplication()
{
    // The channels go before QApplication tears the event dispatcher down.
    delete m_appChannel;
    delete m_sysChannel;
}

QCString ZApplication::appChannelNameFor(const QByteArray &programName)
{
    return QCString("QPE/Application/") + programName;
}

void ZApplication::startShowWaitCursor()
{
    if (m_waitCursorDepth++ == 0)
        setOverrideCursor(Qt::WaitCursor);
}

void ZApplication::stopShowWaitCursor()
{
    if (m_waitCursorDepth > 0 && --m_waitCursorDepth == 0)
        restoreOverrideCursor();
}
