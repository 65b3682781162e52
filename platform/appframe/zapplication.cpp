#include "zapplication.h"

#include "qcopchannel.h"
#include "uidriver.h"
#include "ztextlookup.h"

#include <QDataStream>
#include <QFileInfo>
#include <QWidget>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char *argAfter(int argc, char **argv, const char *option)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0 || (argv[i][0] == '-' && std::strcmp(argv[i] + 1, option) == 0))
            return argv[i + 1];
    return nullptr;
}

bool connectsUnix(const std::string &path, bool abstract)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() + 1 >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0;
    ::close(fd);
    return ok;
}

// Whether an X server answers on a local display name (":N", ":N.S", "unix:N"). Remote
// names are left to Qt: only the local case can be told without speaking X.
bool localDisplayAnswers(const char *display)
{
    const char *colon = std::strrchr(display, ':');
    if (!colon || !(colon == display || std::strncmp(display, "unix:", 5) == 0))
        return true;
    std::string number;
    for (const char *c = colon + 1; *c >= '0' && *c <= '9'; ++c)
        number += *c;
    if (number.empty())
        return true;
    const std::string path = "/tmp/.X11-unix/X" + number;
    return connectsUnix(path, true) || connectsUnix(path, false);
}

// Qt ends a program it cannot give a screen with an abort and a core dump; the user gets a
// plain error and status 1 instead, with the two ways out.
int &requireDisplay(int &argc, char **argv)
{
    const char *platform = argAfter(argc, argv, "-platform");
    if (!platform)
        platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
        return argc;
    const char *display = argAfter(argc, argv, "-display");
    if (!display)
        display = std::getenv("DISPLAY");
    const char *program = argc > 0 ? argv[0] : "program";
    if (!display || !*display) {
        std::fprintf(stderr,
                     "%s: no display to show the window on: DISPLAY is not set. Set DISPLAY to a running "
                     "X server, or QT_QPA_PLATFORM=offscreen to run without a screen.\n",
                     program);
        std::exit(1);
    }
    if (!localDisplayAnswers(display)) {
        std::fprintf(stderr,
                     "%s: no X server answers on display %s. Start one there, or set "
                     "QT_QPA_PLATFORM=offscreen to run without a screen.\n",
                     program, display);
        std::exit(1);
    }
    return argc;
}

} // namespace

ZApplication::ZApplication(int &argc, char **argv) : QApplication(requireDisplay(argc, argv), argv)
{
    ZTextLookup::install(this);
    QByteArray program = argc > 0 ? QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit() : QByteArray();
    m_appChannelName = appChannelNameFor(program);
    m_appChannel = new QCopChannel(m_appChannelName, this);
    m_sysChannel = new QCopChannel(systemChannelName(), this);
    connect(m_appChannel, &QCopChannel::received, this, &ZApplication::appMessage);
    connect(m_sysChannel, &QCopChannel::received, this, &ZApplication::systemMessage);
    m_bridgeChannel = new QCopChannel(bridgeChannelNameFor(program), this);
    connect(m_bridgeChannel, &QCopChannel::received, this, &ZApplication::signalBridgeMessageWithoutRaise);
    connect(m_appChannel, &QCopChannel::received, this, &ZApplication::handleAppMessage);
    connect(m_sysChannel, &QCopChannel::received, this, [this](const QCString &msg, const QByteArray &) {
        if (msg == "languageChanged()")
            slotLanguageChange();
    });
    // Every program can be driven in headless runs (only when PHONE_UI_DRIVER is set).
    UiDriver::install(program);
}

ZApplication::~ZApplication()
{
    // The channels go before QApplication tears the event dispatcher down.
    delete m_appChannel;
    delete m_sysChannel;
    delete m_bridgeChannel;
}

QCString ZApplication::bridgeChannelNameFor(const QByteArray &programName)
{
    return QCString("QPE/Bridge/") + programName;
}

void ZApplication::handleAppMessage(const QCString &msg, const QByteArray &data)
{
    if (msg == "raise()") {
        slotRaise();
        emit signalRaise();
    } else if (msg == "clickAppIcon()") {
        emit clickAppIcon();
    } else if (msg == "quit()") {
        tryQuit();
    } else if (msg == "bridge(QCString,QByteArray)") {
        QDataStream in(data);
        QByteArray name, payload;
        in >> name >> payload;
        // A request cut short is nobody's request.
        if (in.status() != QDataStream::Ok || name.isEmpty())
            return;
        slotRaise();
        emit signalBridgeMessage(QCString(name), payload);
        emit signalBridgeMessage(payload);
    }
}

void ZApplication::tryQuit()
{
    quit();
}

void ZApplication::slotRaise()
{
    for (QWidget *w : topLevelWidgets())
        if (w->isVisible()) {
            w->raise();
            w->activateWindow();
        }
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

void ZApplication::setAutoInvokeKb(QWidget *widget, bool on)
{
    if (widget)
        widget->setProperty("zAutoInvokeKb", on);
}

bool ZApplication::autoInvokeKb(const QWidget *widget)
{
    return widget && widget->property("zAutoInvokeKb").toBool();
}

void ZApplication::setMouseMode(QWidget *widget, int mode)
{
    if (widget)
        widget->setProperty("zMouseMode", mode);
}

int ZApplication::mouseMode(const QWidget *widget)
{
    return widget ? widget->property("zMouseMode").toInt() : 0;
}
