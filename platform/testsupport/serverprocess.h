#pragma once
// A real peer program (a mail server, a gateway, a second process of the suite) run by a test:
// started on a free loopback port, waited for until it accepts connections, stopped on destruction.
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
    // True when program is on PATH or is an executable path.
    static bool available(const std::string &program);

    // Starts program with args; "{port}" in an argument is replaced by port. With port > 0, waits
    // up to timeoutMs for 127.0.0.1:port to accept a connection. stdout/stderr go to logPath if set.
    bool start(const std::string &program, std::vector<std::string> args, int port = 0, int timeoutMs = 30000,
               const std::string &logPath = std::string());
    // Starts program and waits until it prints a line containing readyWord on stdout.
    bool startUntilLine(const std::string &program, std::vector<std::string> args, const std::string &readyWord,
                        int timeoutMs = 30000);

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
    int m_pid = -1;
    int m_port = 0;
    int m_outFd = -1;
    std::string m_buffer;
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
