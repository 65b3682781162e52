/*
 * Starts the browser and nerelserver as child processes, passes messages to them and cleans up
 * when they end. Requests come in through CopChannel and the slots of SlotObject; those for the
 * browser go through LaunchTamsa, and messages wait in a queue until the browser reports
 * TAMSA_RUNNING. Signal handlers only write a byte to a pipe, and the event loop reads it and
 * reaps the children. The pid and timer fields double as state, with -1 for none, so each end,
 * report or timeout has to reset them. While USB mass storage is active, launches and browser
 * messages are refused.
 */
#include "app.h"

#include "pushdaemon.h"
#include "stkhandler.h"

#include "launcherfiles.h"
#include "launcherlog.h"
#include "phonepath.h"
#include "vendorutil.h"

#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {
// Whoever has this channel registered is the primary launcher; see IsPrimaryInstance.
const char kDaemonChannel[] = "tamsa/daemon";
const char kBrowserChannel[] = "tamsa/browser";
const char kNerelChannel[] = "tamsa/nerelserver";
// The SIM toolkit's hand-over of its commands on the launcher's own application channel.
const char kStkMessage[] = "STK_BROWSER";
// What the self-pipe carries: a child ended, or the launcher is asked to end.
const char kPipeChild = 0;
// Has to differ from kPipeChild, because HandleChildrenDied searches the bytes it reads for this
// one.
const char kPipeTerminate = 'T';
// The platform's feature switch for the browser's splash screen.
const int SPLASH_FLEX_BIT = 165;

// The commands other programs may have relayed to the browser through "TAMSAMSG": a second
// launcher's "LOAD [url]" and the push daemon's two pushes. Anything else could make the browser
// act on a local program's behalf and is dropped.
bool isRelayableCommand(const QCString &cmd)
{
    // The blank in "LOAD " keeps out longer words that merely begin with LOAD; the two push
    // commands have to match in full.
    return cmd == "LOAD" || cmd.startsWith("LOAD ") || cmd == "SL_PUSH" || cmd == "CO_PUSH";
}

// execv's argument vector, built before the fork so the child only calls exec.
struct ArgVector {
    // args owns the text and ptrs only points into it.
    std::vector<QByteArray> args;
    std::vector<char *> ptrs;
    // Call it after the last change to args: adding an argument later can move the bytes and leave
    // the pointers dangling. The null at the end is what execv needs to find the end of the list.
    char *const *argv()
    {
        ptrs.clear();
        for (QByteArray &a : args)
            ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
        return ptrs.data();
    }
    QByteArray logged() const
    {
        QByteArray line("\t");
        for (const QByteArray &a : args)
            line += a + ' ';
        return line;
    }
};

// In the child after fork: exec, and on failure report and end as the launcher expects.
[[noreturn]] void execChild(const char *what, char *const *argv)
{
    // The launcher's own handlers came with the fork: a SIGTERM of the child's would reach the
    // launcher's self-pipe as its own ending. The child ends as any other process would.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGCHLD})
        sigaction(sig, &dfl, nullptr);
    ::execv(argv[0], argv);
    char msg[512];
    int n = snprintf(msg, sizeof msg, "launcher: Unable to launch %s - execv() error: %s\n", what, strerror(errno));
    // snprintf answers the length the full text would have had. For a text of 600 characters n is
    // 600, but only the 511 that fit are written.
    if (n > 0)
        (void)!::write(2, msg, size_t(n) < sizeof msg ? size_t(n) : sizeof msg - 1);
    ::kill(::getpid(), SIGTERM);
    ::_exit(127);
}

// Before the browser starts: a download interrupted by the browser's last end left its lock behind;
// its half-written data would be taken for a finished download.
void RemoveStaleDownload()
{
    // Without the lock the last download was not interrupted, and its data is left alone.
    if (!QFile::exists(Plat_fixedPath("/tmp/tamsa_download_dat.lock")))
        return;
    const char *home = getenv("TAMSA_HOME");
    // An empty value has to be refused as well: the path would become "/download.dat" in the root
    // directory.
    if (!home || !*home)
        return;
    ::unlink((QByteArray(home) + "/download.dat").constData());
}
} // namespace

App *App::s_instance = nullptr;

CopChannel::CopChannel(App *app) : QCopChannel(kDaemonChannel, app), m_app(app) {}

// Turns each message into a call on App. TAMSA_QUITTING is known but needs no action here, as the
// browser's end is noticed when its process is reaped; its empty branch keeps it from being logged
// as unrecognized.
void CopChannel::receive(const QCString &msg, const QByteArray &data)
{
    Launcher_log(1, "Received QCop message: %s", msg.constData());
    if (msg == "TAMSA_RUNNING") {
        m_app->OnTamsaRunning();
    } else if (msg == "LAUNCH_TAMSA") {
        m_app->LaunchTamsa(false);
    } else if (msg == "NERELSERVER_RUNNING") {
        m_app->OnNerelserverRunning();
    } else if (msg == "LAUNCH_NERELSERVER") {
        m_app->LaunchNerelserver();
    } else if (msg == "TAMSA_QUITTING") {
    } else if (msg == "TAMSA_UI_HIDDEN") {
        m_app->OnTamsaUiHidden();
    } else if (msg.startsWith("TAMSAMSG")) {
        // The prefix has eight characters, so the blank is at index 8 and the command starts at 9:
        // "TAMSAMSG LOAD abc" gives "LOAD abc". A message with nothing or another character after
        // the prefix is dropped without a log line.
        if (msg.size() > 8 && msg.at(8) == ' ') {
            QCString cmd = msg.mid(9);
            if (isRelayableCommand(cmd))
                m_app->EnqueueTamsaCopMessage(cmd, data);
            else
                Launcher_log(1, "Refused to relay QCop message to Tamsa: %s", cmd.constData());
        }
    } else {
        Launcher_log(1, "Unrecognized QCop message");
    }
}

SlotObject::SlotObject(App *app) : QObject(app), m_app(app) {}

void SlotObject::slotShutdown()
{
    QCopChannel::send(kBrowserChannel, "PHONE_SHUTDOWN");
}

void SlotObject::slotQuit()
{
    QCopChannel::send(kBrowserChannel, "QUIT");
}

// Goes through the message queue, so a document opened while the browser is down starts it and is
// loaded once it reports in.
void SlotObject::slotOpenDoc(const QString &document)
{
    Launcher_log(5, "[TAMSA] slotOpenDoc: %s", document.toUtf8().constData());
    m_app->LoadUrl(document);
}

void SlotObject::slotUsbStorageInOut(bool on)
{
    m_app->HandleUsbMassStorageConnChange(on);
}

void SlotObject::slotClickAppIcon()
{
    m_app->ShowTamsaUi();
}

void SlotObject::slotBridgeMessageWithoutRaise(const QCString &msg, const QByteArray &data)
{
    // Only the toolkit's own message: anything else on the channel is not a SIM command.
    if (msg != kStkMessage || data.isEmpty())
        return;
    if (StkHandler *stk = m_app->GetStkHandler())
        stk->HandleMessage(data);
}

// Called when the self-pipe has something to read, for an ended child as well as for a request to
// end.
void SlotObject::rd()
{
    m_app->HandleChildrenDied();
}

// The order matters: s_instance and the pipe are set up before the signal handlers, which use
// both.
App::App(int &argc, char **argv)
    : ZApplication(argc, argv),
      m_usb(UsbMassStorageState::Actions{[](const char *channel, const char *message) {
                                             QCopChannel::send(channel, message);
                                         },
                                         [](bool hold) { HoldPushDaemon(hold); }})
{
    s_instance = this;
    m_slots = new SlotObject(this);
    // The frame tells of USB mass storage where it has the notice; the launcher takes it over from
    // the frame's own handling.
    if (metaObject()->indexOfSlot("slotUsbStorageInOut(bool)") >= 0)
        disconnect(this, SIGNAL(usbStorageInOut(bool)), this, SLOT(slotUsbStorageInOut(bool)));
    connect(this, &ZApplication::usbStorageInOut, m_slots, &SlotObject::slotUsbStorageInOut);
    connect(this, &ZApplication::shutdown, m_slots, &SlotObject::slotShutdown);
    connect(this, &ZApplication::quickQuit, m_slots, &SlotObject::slotQuit);
    connect(this, &ZApplication::signalRaise, m_slots, &SlotObject::slotRaise);
    connect(this, &ZApplication::signalOpenDoc, m_slots, &SlotObject::slotOpenDoc);
    connect(this, &ZApplication::clickAppIcon, m_slots, QOverload<>::of(&SlotObject::slotClickAppIcon));
    connect(this, QOverload<const QCString &, const QByteArray &>::of(&ZApplication::signalBridgeMessage), m_slots,
            QOverload<const QCString &, const QByteArray &>::of(&SlotObject::slotBridgeMessage));
    connect(this, QOverload<const QByteArray &>::of(&ZApplication::signalBridgeMessage), m_slots,
            QOverload<const QByteArray &>::of(&SlotObject::slotBridgeMessage));
    connect(this, &ZApplication::signalBridgeMessageWithoutRaise, m_slots, &SlotObject::slotBridgeMessageWithoutRaise);
    connect(this, &ZApplication::systemMessage, m_slots, &SlotObject::slotSystemMessage);

    int fds[2];
    // Non-blocking serves both ends: the reader's loop stops when the pipe is empty, and a signal
    // handler never hangs on a full one. Close-on-exec keeps the pipe out of the browser and
    // nerelserver.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Launcher_log(1, "pipe() failed: %s", strerror(errno));
    } else {
        m_pipeRead = fds[0];
        m_pipeWrite = fds[1];
        m_pipeNotifier = new QSocketNotifier(m_pipeRead, QSocketNotifier::Read, this);
        connect(m_pipeNotifier, &QSocketNotifier::activated, m_slots, &SlotObject::rd);
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    // SA_NOCLDSTOP limits the signal to children that have ended, not merely stopped; SA_RESTART
    // lets interrupted system calls carry on where they can.
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sa.sa_handler = &App::OnChildSignal;
    sigaction(SIGCHLD, &sa, nullptr);
    // Ending the launcher by a signal goes through the event loop too, so the children are told to
    // quit and reaped as at any other end.
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = &App::OnTerminateSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

App::~App()
{
    // The handlers go first, as they use s_instance and the pipe that are taken down below.
    signal(SIGCHLD, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    s_instance = nullptr;
    // The notifier has to go before its descriptor is closed, or it would watch a closed one.
    delete m_pipeNotifier;
    if (m_pipeRead >= 0)
        ::close(m_pipeRead);
    if (m_pipeWrite >= 0)
        ::close(m_pipeWrite);
    delete m_copChannel;
    delete m_stkHandler;
    delete m_splash.data();
    // The loop ends because deleting an entry also takes it off the queue.
    while (Link *l = m_queue.First())
        delete static_cast<QueuedCopMessage *>(l);
}

void App::OnChildSignal(int)
{
    // The handler may interrupt code that is about to look at errno, and write can change it, so
    // the value is put back. Nothing but write is called here, since few functions may be used
    // inside a signal handler.
    int saved = errno;
    if (s_instance && s_instance->m_pipeWrite >= 0)
        (void)!::write(s_instance->m_pipeWrite, &kPipeChild, 1);
    errno = saved;
}

// Leaves only a mark in the pipe; HandleChildrenDied later calls quit() from the event loop, where
// that is allowed.
void App::OnTerminateSignal(int)
{
    int saved = errno;
    if (s_instance && s_instance->m_pipeWrite >= 0)
        (void)!::write(s_instance->m_pipeWrite, &kPipeTerminate, 1);
    errno = saved;
}

// The splash stays for its animation's loop, but no longer than a few seconds.
void App::hideSplashAfterLoop()
{
    HideSplash(m_splash, false);
    // Stopping a timer that already runs makes a repeated call start the period anew, instead of
    // leaving an older timer to end the splash early.
    killTimerField(m_splashTimer);
    m_splashTimer = startTimer(SPLASH_HIDE_MS);
}

// Stops the timer and marks the field free. The reset to -1 is essential: other methods read these
// fields as "launch in progress" or "penalty running".
void App::killTimerField(int &timer)
{
    if (timer != -1) {
        killTimer(timer);
        timer = -1;
    }
}

bool App::IsPrimaryInstance()
{
    // Has to come before the CopChannel is created, as that registers the same name for this
    // process.
    if (QCopChannel::isRegistered(kDaemonChannel))
        return false;
    if (!m_copChannel)
        m_copChannel = new CopChannel(this);
    return true;
}

// Creates the handler at the first request and keeps it until ~App deletes it.
StkHandler *App::GetStkHandler()
{
    if (!m_stkHandler)
        m_stkHandler = new StkHandler(this);
    return m_stkHandler;
}

// Looks at the channel alone, so a browser that this launcher did not start counts too.
bool App::BrowserAnswers()
{
    return QCopChannel::isRegistered(kBrowserChannel);
}

// Needs both a child of this launcher and its channel. A browser that has just been forked has a
// pid but no channel yet and does not count as running; one started elsewhere has no pid here.
bool App::IsTamsaRunning() const
{
    return m_browserPid != -1 && QCopChannel::isRegistered(kBrowserChannel);
}

void App::HandleUsbMassStorageConnChange(bool on)
{
    Launcher_log(1, "HandleUsbMassStorageConnChange %d", int(on));
    // Calls back into the two actions given in the constructor, which send channel messages and
    // hold the push daemon.
    m_usb.Change(on);
}

// Answers true only if the browser can take a message now. False covers a refusal, a failed fork,
// a launch in progress and one just begun, so a caller with a message has to queue it. The
// browser's channel tells that it runs, and m_browserLaunchTimer that it is on its way.
bool App::LaunchTamsa(bool showUi)
{
    if (m_usb.Active()) {
        Launcher_log(1, "USB Mass Storage connection is active - Tamsa launch request ignored");
        return false;
    }
    enum { Running, InProgress, Fresh } state;
    if (QCopChannel::isRegistered(kBrowserChannel)) {
        Launcher_log(1, "Tamsa is already running.");
        // A splash from an earlier call is still marked as shown, so no second one is put up.
        if (m_splashShown)
            return true;
        state = Running;
    } else if (m_browserLaunchTimer == -1) {
        if (m_browserPath.isEmpty()) {
            Launcher_log(1, "Don't know how to locate the Tamsa binary");
            return false;
        }
        state = Fresh;
    } else {
        Launcher_log(1, "Tamsa launch is already in progress");
        if (m_splashShown)
            return false;
        state = InProgress;
    }
    m_splashShown = false;
    // Without a request for the UI, for example for a push, the start stays invisible.
    if (showUi && GetFlexBit(SPLASH_FLEX_BIT, false)) {
        Launcher_log(1, "Show splash screen");
        ShowSplash(m_splash);
        m_splashShown = true;
    }
    // The browser already runs and will send no new TAMSA_RUNNING, so the splash's end is timed
    // here.
    if (state == Running) {
        if (m_splashShown)
            hideSplashAfterLoop();
        return true;
    }
    if (state == InProgress)
        return false;
    ArgVector av;
    av.args = {QFile::encodeName(m_browserPath), "-passive"};
    if (showUi)
        av.args.push_back("-showui");
    Launcher_log(1, "Launch Tamsa as:\n%s", av.logged().constData());
    // Has to happen before the fork, while no new browser can be using the download file.
    RemoveStaleDownload();
    char *const *argv = av.argv();
    pid_t pid = ::fork();
    if (pid < 0) {
        perror("fork");
        return false;
    }
    if (pid == 0)
        execChild("Tamsa", argv);
    m_browserPid = pid;
    // The pid file goes with a visible browser; OnTamsaUiHidden and reapOne delete it again.
    if (showUi)
        Launcher_writePidFile(pid);
    // Marks the launch as in progress until the browser reports in, ends or takes too long.
    m_browserLaunchTimer = startTimer(BROWSER_LAUNCH_MS);
    return false;
}

void App::ShowTamsaUi()
{
    Launcher_log(1, "ShowTamsaUi %d", 1);
    // A running browser is asked with a bare "LOAD"; a new one learns it from "-showui", so
    // nothing is queued for it.
    if (LaunchTamsa(true))
        QCopChannel::send(kBrowserChannel, "LOAD");
    if (IsTamsaRunning()) {
        Launcher_log(1, "App::ShowTamsaUi() create pid file - 1");
        Launcher_writePidFile(m_browserPid);
    }
}

void App::LoadUrl(const QString &url)
{
    EnqueueTamsaCopMessage(QCString("LOAD ") + url.toUtf8(), QByteArray());
}

void App::EnqueueTamsaCopMessage(const QCString &message, const QByteArray &data)
{
    // Checked here and not left to LaunchTamsa: its false would put the message in the queue, and
    // it would reach the browser after the USB connection has ended.
    if (m_usb.Active()) {
        Launcher_log(1, "USB Mass Storage connection is active - QCop message to Tamsa \"%s\" ignored", message.data());
        return;
    }
    // Commands that begin with LOAD bring up the UI; SL_PUSH and CO_PUSH start the browser without
    // it.
    bool running = LaunchTamsa(message.startsWith("LOAD"));
    if (running) {
        Launcher_log(1, "Tamsa is already running - forward the QCop message");
        QCopChannel::send(kBrowserChannel, message, data);
        if (IsTamsaRunning()) {
            Launcher_log(1, "App::EnqueueTamsaCopMessage() create pid file - 3");
            Launcher_writePidFile(m_browserPid);
        }
        return;
    }
    Launcher_log(1, "Enqueue the QCop message");
    (new QueuedCopMessage(message, data))->Into(&m_queue);
}

// Until the browser runs only the latest name is kept; OnTamsaRunning sends it on.
void App::SetSessionProfile(const QString &name)
{
    if (IsTamsaRunning())
        QCopChannel::send(kBrowserChannel, QCString("SESSION_PROFILE ") + name.toUtf8());
    else
        m_pendingSessionProfile = name;
}

void App::RestartTamsa()
{
    if (IsTamsaRunning()) {
        // Only notes the wish: the new start happens in reapOne, once the old process is really
        // gone.
        m_relaunchWithUi = true;
        QCopChannel::send(kBrowserChannel, "QUIT");
    }
}

void App::QuitTamsa()
{
    Launcher_log(1, "Instructing Tamsa to quit");
    QCopChannel::send(kBrowserChannel, "QUIT");
}

void App::QuitNerelserver()
{
    Launcher_log(1, "Instructing nerelserver to quit");
    QCopChannel::send(kNerelChannel, "QUIT");
}

// Delivers what was held back during the start, in a fixed order: the session profile first, so
// that the browser has it before the first page, then the queued messages in turn, then the
// pending URL.
void App::OnTamsaRunning()
{
    killTimerField(m_browserLaunchTimer);
    hideSplashAfterLoop();
    if (!m_pendingSessionProfile.isEmpty()) {
        SetSessionProfile(m_pendingSessionProfile);
        m_pendingSessionProfile.clear();
    }
    while (Link *l = m_queue.First()) {
        auto *q = static_cast<QueuedCopMessage *>(l);
        Launcher_log(1, "Forward QCop message to Tamsa: %s", q->message.constData());
        QCopChannel::send(kBrowserChannel, q->message, q->data);
        if (IsTamsaRunning() && q->message == "LOAD") {
            Launcher_log(1, "App::ShowTamsaUi() create pid file - 2 ");
            Launcher_writePidFile(m_browserPid);
        }
        delete q;
    }
    if (!m_pendingUrl.isEmpty()) {
        QString url = m_pendingUrl;
        // Cleared before the call, so the same URL is not loaded again at the next start.
        m_pendingUrl.clear();
        LoadUrl(url);
    }
}

void App::OnTamsaUiHidden()
{
    // Lets the next request for the UI show a splash again.
    m_splashShown = false;
    Launcher_log(1, "CopChannel::receive() TAMSA_UI_HIDDEN - delete pid file - 2");
    Launcher_deletePidFile();
}

void App::OnNerelserverRunning()
{
    killTimerField(m_nerelserverLaunchTimer);
}

// Answers true if the server runs, is starting or has just been forked, and false if the launch is
// refused or fails. The penalty is tested before anything else, so requests during it are not
// recorded as attempts.
bool App::LaunchNerelserver()
{
    if (m_usb.Active()) {
        Launcher_log(1, "USB Mass Storage connection is active - nerelserver launch request ignored");
        return false;
    }
    if (m_respawnPenaltyTimer != -1) {
        Launcher_log(1, "nerelserver launch temporarily refused");
        return false;
    }
    if (m_nerelserverLaunchTimer != -1) {
        Launcher_log(1, "nerelserver launch already in progress");
        return true;
    }
    if (m_nerelserverPid != -1) {
        Launcher_log(1, "nerelserver already running");
        return true;
    }
    time_t now = ::time(nullptr);
    // The times form a ring: the new one overwrites the oldest, and the index then moves on, from
    // the last slot back to 0. An attempt refused below for coming too fast has been recorded as
    // well. A slot still at 0 was never used, so the first few launches cannot trip the limit.
    m_launchTimes[m_launchIndex] = now;
    m_launchIndex = (m_launchIndex + 1) % RESPAWN_RING;
    // The slot now due to be overwritten holds the attempt four before this one.
    if (m_launchTimes[m_launchIndex] != 0 && now - m_launchTimes[m_launchIndex] <= RESPAWN_WINDOW_S) {
        Launcher_log(1, "nerelserver respawning too fast. Disabled for 2 minutes");
        killTimerField(m_respawnPenaltyTimer);
        // Nobody has to ask again: when this timer runs out, timerEvent launches the server
        // itself.
        m_respawnPenaltyTimer = startTimer(RESPAWN_PENALTY_MS);
        return false;
    }
    // The stack server takes no arguments: the push switches are the push daemon's alone.
    ArgVector av;
    av.args = {QFile::encodeName(m_nerelserverPath)};
    Launcher_log(1, "Launch nerelserver as:\n%s", av.logged().constData());
    char *const *argv = av.argv();
    pid_t pid = ::fork();
    if (pid < 0) {
        perror("fork");
        return false;
    }
    if (pid == 0)
        execChild("nerelserver", argv);
    m_nerelserverPid = pid;
    m_nerelserverLaunchTimer = startTimer(NERELSERVER_LAUNCH_MS);
    return true;
}

// Takes the status of a child already waited for and resets the state that belongs to it. A pid
// that is neither the browser's nor nerelserver's is only logged.
void App::reapOne(int pid, int status)
{
    Launcher_log(1, "Child process %d exited", pid);
    if (WIFEXITED(status))
        Launcher_log(1, "Returned %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        Launcher_log(1, "Received signal %d", WTERMSIG(status));
    if (pid == m_browserPid) {
        // Reset before the relaunch below, which would otherwise work with the pid of the dead
        // process.
        m_browserPid = -1;
        Launcher_log(1, "Tamsa went down");
        killTimerField(m_browserLaunchTimer);
        Launcher_log(1, "App::HandleChildrenDied(): delete pid file - 1");
        Launcher_deletePidFile();
        HideSplash(m_splash, true);
        Launcher_log(5, "[TAMSA] stk_wants_termination_notification\n");
        if (StkHandler *stk = GetStkHandler())
            stk->SendTerminationNotification(false);
        if (m_relaunchWithUi) {
            // Cleared first, so a later end of the new browser does not start yet another one.
            m_relaunchWithUi = false;
            ShowTamsaUi();
        }
    } else if (pid == m_nerelserverPid) {
        m_nerelserverPid = -1;
        killTimerField(m_nerelserverLaunchTimer);
        Launcher_log(1, "nerelserver went down");
    }
}

void App::HandleChildrenDied()
{
    char buf[50];
    ssize_t n;
    // The pipe is emptied before the children are collected. The other way round, a child ending
    // in between would have its byte read away and stay unreaped until the next signal.
    while ((n = ::read(m_pipeRead, buf, sizeof buf)) > 0) {
        if (memchr(buf, kPipeTerminate, size_t(n)))
            m_quitRequested = true;
    }
    for (;;) {
        int status = 0;
        // Signals of the same kind merge, so two children that end together may leave a single
        // byte; the loop therefore asks until there are no more. 0 means the remaining children
        // still run, a negative value that there are none.
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            break;
        reapOne(pid, status);
    }
    // Acted on after the reaping, so children that ended at the same time are dealt with first.
    if (m_quitRequested) {
        Launcher_log(1, "Asked to end");
        quit();
    }
}

// Collects the two children at the end of the launcher; it does not send "QUIT" itself, so that
// has to be done before. The wait is made of rounds of 20 ms: a timeout of 100 allows five, and a
// round that reaps a child counts as well although it does not sleep.
void App::ReapChildrenAtExit(int timeoutMs)
{
    const int stepMs = 20;
    for (int waited = 0; (m_browserPid != -1 || m_nerelserverPid != -1) && waited < timeoutMs; waited += stepMs) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            reapOne(pid, status);
            continue;
        }
        if (pid < 0)
            break;
        QThread::msleep(stepMs);
    }
    // A child that ignored "QUIT" is not left running on its own.
    for (int *pid : {&m_browserPid, &m_nerelserverPid}) {
        if (*pid == -1)
            continue;
        ::kill(*pid, SIGTERM);
        int status = 0;
        // A copy is needed because pid points at the very field that reapOne sets to -1.
        int p = *pid;
        if (::waitpid(p, &status, 0) == p)
            reapOne(p, status);
        *pid = -1;
    }
}

// Qt's timers repeat, so each branch stops its timer at the first tick and they all work as single
// shots. A free field holds -1, which is no timer's id, so it cannot match.
void App::timerEvent(QTimerEvent *event)
{
    int id = event->timerId();
    if (id == m_browserLaunchTimer) {
        killTimerField(m_browserLaunchTimer);
        Launcher_log(1, "UI launch timeout. Shut down.");
        // Only the splash is taken down; the browser process is left alone and may still report in
        // later.
        HideSplash(m_splash, true);
    } else if (id == m_splashTimer) {
        killTimerField(m_splashTimer);
        HideSplash(m_splash, true);
    } else if (id == m_nerelserverLaunchTimer) {
        killTimerField(m_nerelserverLaunchTimer);
        Launcher_log(1, "nerelserver launch timeout - WAP stack unavailable.");
    } else if (id == m_respawnPenaltyTimer) {
        // Has to be reset before the launch, as LaunchNerelserver refuses while this field is set.
        killTimerField(m_respawnPenaltyTimer);
        Launcher_log(1, "nerelserver respawn penalty timer expired. Try to launch now");
        LaunchNerelserver();
    } else {
        ZApplication::timerEvent(event);
    }
}
