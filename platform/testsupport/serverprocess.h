#pragma once
// A real peer program (a mail server, a gateway, a second process of the suite) run by a test:
// started on a free loopback port, waited for until it accepts connections, stopped on destruction.
// A peer runs in a process group of its own and dies with the test: on stop() the whole group is
// ended, and a test program that crashes or is killed takes its peers with it (the kernel kills a
// peer whose parent is gone, and a watchdog ends the rest of its group). Daemons must therefore run
// in the foreground (dovecot -F, smtpd -d): one that detaches into a session of its own escapes.
#include <string>
#include <vector>

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // A TCP port on 127.0.0.1 that nothing listens on right now.
    static int freeLoopbackPort();
    // The executable a peer's name stands for: a path with a '/' as it is, else the first match on
    // PATH, then in /usr/sbin and /sbin, where Debian keeps the daemons the tests start but an
    // ordinary user's PATH does not reach. Empty when there is none.
    static std::string resolve(const std::string &program);
    // True when resolve() finds program. start() runs exactly what resolve() found.
    static bool available(const std::string &program) { return !resolve(program).empty(); }

    // Starts program with args; "{port}" in an argument is replaced by port. With port > 0, waits
    // up to timeoutMs for 127.0.0.1:port to accept a connection. stdout/stderr go to logPath if set.
    // On failure failure() says why; that text is also printed on stderr, so a CI log shows it
    // whatever the test makes of the failure. A program still running then stays so until stop().
    bool start(const std::string &program, std::vector<std::string> args, int port = 0, int timeoutMs = 30000,
               const std::string &logPath = std::string());
    // Starts program and waits until it prints a line containing readyWord on stdout.
    bool startUntilLine(const std::string &program, std::vector<std::string> args, const std::string &readyWord,
                        int timeoutMs = 30000);

    // Why the last start failed: the command, how it ended, and the end of its output. Empty after
    // a start that succeeded.
    const std::string &failure() const { return m_failure; }

    // SIGTERM, then SIGKILL after a grace period; reaps the process. Safe to call twice.
    void stop(int graceMs = 3000);
    // SIGKILL at once, as a crash would.
    void kill();
    bool running() const;
    int pid() const { return m_pid; }
    int port() const { return m_port; }
    // Lines the program printed on stdout after the ready line (startUntilLine only).
    std::string readLine(int timeoutMs = 30000);

private:
    bool fail(const std::string &what, const std::string &command, const std::string &logPath);
    void dismissWatchdog();

    int m_pid = -1;
    mutable bool m_exited = false; // the peer has ended and was reaped; m_status says how
    mutable int m_status = 0;
    int m_port = 0;
    int m_outFd = -1;
    int m_watchdog = -1; // ends the peer's group should the test die without stop()
    int m_watchFd = -1;  // held open while the peer should run
    std::string m_buffer;
    std::string m_failure;
};

// A loopback TCP port known to refuse connections for as long as the object lives: the port is
// kept bound without listening, so no other process can take it meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Waits until 127.0.0.1:port accepts a TCP connection.
bool waitForPort(int port, int timeoutMs);
