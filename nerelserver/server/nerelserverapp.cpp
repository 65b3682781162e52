// Start-up and shutdown of nerelserver: log switch, ports, the stack threads, the Qt side, and
// the teardown in order.
#include "nerelserverapp.h"

#include "dispatcher.h"
#include "datapath.h"
#include "fetchagent.h"
#include "kelvolink.h"
#include "nerelrondelserver.h"
#include "phonepath.h"
#include "rondelutil.h"
#include "rondelwire.h"
#include "stackfile.h"
#include "stackmsg.h"
#include "zelq.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

unsigned char rondel_log_enable = 1;

namespace {
const char kChannel[] = "tamsa/nerelserver";
const char kMarker[] = "/kelvolocal/download/browser/tamsa/wyvo_datalogger";
const char kSocketName[] = "/tmp/rondel-nerel";
} // namespace

void nerel_log(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    Rondel_LogV(1, "nerelserver: ", true, format, ap);
    va_end(ap);
}

// A push the gateway sent goes to the launcher's push daemon, which files and dispatches it. The
// daemon's socket lives in this user's private folder and serves only this user. Nothing here
// waits: with no daemon listening, or a full socket, the push is dropped.
void nerel_forwardPush(const uint8_t *pdu, size_t length, const char *sender)
{
    const std::string path = Rondel_socketPath(Plat_fixedPath(std::string("/tmp/rondel-push")));
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, 107 characters
    // pass and 108 are refused.
    if (path.size() >= sizeof addr.sun_path)
        return;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    const std::string frame = RondelWriter(RONDEL_PUSH_DELIVER).blob(pdu, length).str(sender ? sender : "").frame();
    bool sent = false;
    // A stream socket may take just part of the frame, so only the full length counts as sent.
    // MSG_NOSIGNAL turns a peer that has gone away into an error; the SIGPIPE raised otherwise
    // would by default end the process.
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        sent = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == (ssize_t)frame.size();
    close(fd);
    nerel_log("Push of %zu bytes from %s %s", length, sender ? sender : "", sent ? "handed to the push daemon" : "dropped: no push daemon took it");
}

// C linkage gives this the plain symbol name, so the stack's calls can be bound to it at link
// time. The arguments are ignored and nothing is registered; the caller is told that somebody else
// holds the port.
extern "C" int TAPI_SMS_RegisterPortNumber(...)
{
    nerel_log("TAPI_SMS_RegisterPortNumber() implementation overridden. Return "
              "TAPI_RESULT_SMS_PORTNUMBER_REGISTERED_BY_OTHER.");
    return TAPI_RESULT_SMS_PORTNUMBER_REGISTERED_BY_OTHER;
}

extern "C" int TAPI_SMS_RegisterKeyWord(...)
{
    nerel_log("TAPI_SMS_RegisterKeyWord() implementation overridden. Return "
              "TAPI_RESULT_SMS_KEYWORD_REGISTERED_BY_OTHER.");
    return TAPI_RESULT_SMS_KEYWORD_REGISTERED_BY_OTHER;
}

NerelServerApplication::NerelServerApplication(int &argc, char **argv) : ZApplication(argc, argv)
{
    connect(this, &NerelServerApplication::quickQuit, this, &NerelServerApplication::slotQuit);
    connect(this, &NerelServerApplication::flipStatusChanged, this, &NerelServerApplication::slotFlipStatusChanged);
    connect(this, &NerelServerApplication::signalLanguageChange, this, &NerelServerApplication::slotLanguageChanged);
}

// Constructing the channel registers its name, which is what a second nerelserver finds with
// isRegistered.
NerelQuitChannel::NerelQuitChannel() : QCopChannel(kChannel) {}

// Messages other than QUIT are ignored. quit() makes exec() return, so the normal teardown in
// RunServerApplication still runs.
void NerelQuitChannel::receive(const QCString &msg, const QByteArray &)
{
    if (msg == "QUIT") {
        nerel_log("instructed to quit (via QCop)");
        QCoreApplication::quit();
    }
}

int RunServerApplication(int argc, char **argv)
{
    nerel_log("WAP stack threads are running");
    auto *app = new NerelServerApplication(argc, argv);
    // This check has to come before NerelQuitChannel is created, or the process would find its own
    // channel and exit.
    if (QCopChannel::isRegistered(kChannel)) {
        nerel_log("nerelserver already running - exiting");
        delete app;
        return 0;
    }
    auto *quit = new NerelQuitChannel;
    // Without the variable the level is 0, and atoi also gives 0 for text that does not start with
    // a number.
    auto *adapter = new KelvoWapStackAdapter(atoi(Plat_env("NEREL_GW_BROKENNESS", "0").toLatin1().constData()));
    auto *links = new KelvoNetworkLinkManager;
    auto *server = new NerelRondelServer(links, adapter);
    // The constructor has already started the idle timer, but it cannot fire before exec() runs,
    // so connecting here is early enough.
    QObject::connect(server, &NerelRondelServer::sigIdleShutdown, app, &QCoreApplication::quit);
    server->Listen(Plat_fixedPath(std::string(kSocketName)).c_str());
    // Announced after Listen, so whoever waits for this message does not try the socket too early.
    // The flush below matters when stdout is a pipe, where the line would otherwise stay in the
    // buffer.
    QCopChannel::send("tamsa/daemon", "NERELSERVER_RUNNING");
    printf("NERELSERVER_RUNNING\n");
    fflush(stdout);
    int result = app->exec();
    delete quit;
    // The server holds plain pointers to the link manager and the adapter, so it goes before them.
    // The application object goes last, since the Qt objects depend on it.
    delete server;
    delete links;
    delete adapter;
    nerel_log("exiting");
    delete app;
    return result;
}

// The result stays -1 unless RunServerApplication returns, so a leave cannot be mistaken for a
// normal exit with 0.
int TrapRunServerApplication(int argc, char **argv)
{
    int result = -1;
    int code = 0;
    CleanupCatcher trap;
    if (trap.Trap([&] { result = RunServerApplication(argc, argv); }, &code) && code != 0) {
        nerel_log("LEAVE(%d) without TRAP\n", code);
        return -1;
    }
    return result;
}

int RunStackThreads(int argc, char **argv)
{
    int result = -1;
    device_Log_open();
    // The port must exist before the dispatcher thread starts, because the message that start-up
    // is over arrives on it.
    if (wap_create_port("main_queue", "main_port") != 1)
        return result;
    pthread_t dispatcher;
    if (pthread_create(&dispatcher, nullptr, device_main, nullptr) == 0) {
        uint32_t id = 0;
        void *msg = nullptr;
        if (wap_recv_message("main_port", &id, &msg, ZELQ_WAIT_FOREVER) == 1) {
            // The receiver owns the message and frees it whatever its id; the id was copied out
            // separately and stays usable.
            device_Delete_message(msg);
            if (id == BRW_INIT_OVER && device_SockReader_startThread())
                result = TrapRunServerApplication(argc, argv);
            else if (id != BRW_INIT_OVER)
                nerel_log("The WAP stack failed to start");
            // Posted even when start-up failed. It has to come before the join, which would
            // otherwise wait for a dispatcher that was never told to end.
            device_Post_exit();
            pthread_join(dispatcher, nullptr);
        }
    }
    wap_delete_port("device_queue", "device_port");
    wap_delete_port("main_queue", "main_port");
    return result;
}

int StartWapStack(int argc, char **argv)
{
    Rondel_LogInit();
    nerel_log("Starting WAP stack");
    // The stack log lives in the process's private folder; a stale one is dropped, never followed.
    std::string log = device_Log_path();
    if (!log.empty())
        unlink(log.c_str());
    if (access(Plat_fixedPath(std::string(kMarker)).c_str(), F_OK) == 0) {
        // The environment is changed before the stack threads exist, as setenv must not run while
        // another thread may be reading it. The marker file merely has to exist; its content is
        // not read.
        setenv("WYVO_LOGFILE_ENABLED", "1", 1);
        printf("nerelserver: WYVO_LOGFILE_ENABLE verified to: %s\n", getenv("WYVO_LOGFILE_ENABLED"));
    }
    // The push handler and the stack modules are put in place before the threads start, so they
    // are there for the first message.
    wapFA_set_pushHandler(nerel_forwardPush);
    nerel_installStackModules();
    int result = RunStackThreads(argc, argv);
    nerel_log("WAP stack threads have exited");
    device_Log_close();
    return result;
}
