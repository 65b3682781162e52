// A program built on ZApplication: prints "ready", then "app MSG DATA" / "sys MSG DATA" for each
// message on its application and system channels, and a line for each frame signal and hook it
// reaches; the application message "quit" ends it, as does the frame's own "quit()".
#include "zapplication.h"

#include <cstdio>

namespace {
void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

class PeerApplication : public ZApplication {
public:
    PeerApplication(int &argc, char **argv) : ZApplication(argc, argv) {}
    void tryQuit() override
    {
        say("hook tryQuit");
        ZApplication::tryQuit();
    }
    void slotLanguageChange() override { say("hook slotLanguageChange"); }
};
}  // namespace

int main(int argc, char **argv)
{
    PeerApplication app(argc, argv);
    auto print = [&app](const char *kind, const QCString &msg, const QByteArray &data) {
        std::printf("%s %s %s\n", kind, msg.constData(), data.constData());
        std::fflush(stdout);
        if (msg == "quit")
            app.quit();
    };
    QObject::connect(&app, &ZApplication::appMessage,
                     [&](const QCString &m, const QByteArray &d) { print("app", m, d); });
    QObject::connect(&app, &ZApplication::systemMessage,
                     [&](const QCString &m, const QByteArray &d) { print("sys", m, d); });
    QObject::connect(&app, &ZApplication::signalRaise, [] { say("signal signalRaise"); });
    QObject::connect(&app, &ZApplication::clickAppIcon, [] { say("signal clickAppIcon"); });
    QObject::connect(&app, QOverload<const QCString &, const QByteArray &>::of(&ZApplication::signalBridgeMessage),
                     [](const QCString &m, const QByteArray &d) { say("signal signalBridgeMessage " + m + " " + d); });
    QObject::connect(&app, QOverload<const QByteArray &>::of(&ZApplication::signalBridgeMessage),
                     [](const QByteArray &d) { say("signal signalBridgeMessage(data) " + d); });
    std::printf("ready %s\n", app.getAppChannelName().constData());
    std::fflush(stdout);
    return app.exec();
}
