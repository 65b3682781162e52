// The launcher as a test build has it: the push daemon also answers the simulation messages on
// "tamsa/pushdaemon" ("SIMULATE_PUSHSMS", an SMS as the telephony library delivers it, and
// "SIMULATE_PUSH", a push as header text and body, which bypasses the SMS whitelist). The program
// users run has no such channel.
#include "launcher.h"
#include "launcherlog.h"
#include "pushdaemon.h"
#include "qcopchannel.h"

namespace {
// Header text and body of a simulated push: the header lines end at the first line that is only
// CR and LF characters; the body starts after that line's first LF.
bool splitSimulatedPush(const QByteArray &text, QByteArray &headers, QByteArray &body)
{
    for (int start = 0; start <= text.size();) {
        int end = start;
        while (end < text.size() && (text[end] == '\r' || text[end] == '\n'))
            ++end;
        const int lf = text.indexOf('\n', start);
        if (lf >= 0 && lf < end) {
            headers = text.left(start);
            body = text.mid(lf + 1);
            return true;
        }
        const int next = text.indexOf('\n', start);
        if (next < 0)
            break;
        start = next + 1;
    }
    return false;
}

void simulate(const QCString &msg, const QByteArray &data)
{
    if (msg == "SIMULATE_PUSHSMS") {
        PushDaemon_log(5, "Simulate an incoming SMS meant for the push handler");
        KelvoSWPHandler *swp = PushDaemon_swpHandler();
        if (data.isEmpty() || !swp)
            return;
        swp->handleSWP(data.mid(1), uint8_t(data[0]));
    } else if (msg == "SIMULATE_PUSH") {
        PushDaemon_log(5, "Simulate an incoming push message");
        QByteArray headers, body;
        if (!splitSimulatedPush(data, headers, body))
            return;
        WspPushMessage message{ByteString(headers), ByteBuffer(body)};
        PushHandler *handler = PushHandler::Current();
        if (message.IsValid() && handler)
            handler->HandlePush(message);
        else
            PushDaemon_log(5, "Push simulation failed. Invalid WSP datagram.");
    }
}

// The daemon's test entry points on "tamsa/pushdaemon".
class PushDaemonCopChannel : public QCopChannel {
public:
    PushDaemonCopChannel() : QCopChannel("tamsa/pushdaemon") {}
    void receive(const QCString &msg, const QByteArray &data) override { simulate(msg, data); }
};

QObject *simulationChannel()
{
    return new PushDaemonCopChannel;
}
}  // namespace

int main(int argc, char **argv)
{
    PushDaemon_testHooks = &simulationChannel;
    return Launcher_trappedMain(argc, argv);
}
