#include "serverprocess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return d < 0 ? 0 : int(d);
}

std::vector<std::string> substitute(std::vector<std::string> args, int port)
{
    for (auto &a : args) {
        size_t pos;
        while ((pos = a.find("{port}")) != std::string::npos)
            a.replace(pos, 6, std::to_string(port));
    }
    return args;
}

// outFd takes stdout, and stderr too when bothStreams; otherwise stderr stays the test's own.
int spawn(const std::string &program, const std::vector<std::string> &args, int outFd, bool bothStreams)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (outFd >= 0) {
            dup2(outFd, STDOUT_FILENO);
            if (bothStreams)
                dup2(outFd, STDERR_FILENO);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

} // namespace

namespace {
// Binds a TCP socket to an ephemeral loopback port; the port number, or 0 on failure.
int bindLoopback(int fd)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        return ntohs(a.sin_port);
    return 0;
}
} // namespace

int ServerProcess::freeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    int port = bindLoopback(fd);
    close(fd);
    return port;
}

ClosedPort::ClosedPort()
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0)
        m_port = bindLoopback(m_fd);
}

ClosedPort::~ClosedPort()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool ServerProcess::available(const std::string &program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    p += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool waitForPort(int port, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (msLeft(deadline) > 0);
    return false;
}

bool ServerProcess::start(const std::string &program, std::vector<std::string> args, int port, int timeoutMs,
                          const std::string &logPath)
{
    stop();
    m_port = port;
    int logFd = -1;
    if (!logPath.empty())
        logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    m_pid = spawn(program, substitute(std::move(args), port), logFd, true);
    if (logFd >= 0)
        close(logFd);
    if (m_pid < 0)
        return false;
    if (port <= 0)
        return running();
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (msLeft(deadline) > 0) {
        if (!running())
            return false;
        if (waitForPort(port, 100))
            return true;
    }
    return false;
}

bool ServerProcess::startUntilLine(const std::string &program, std::vector<std::string> args,
                                   const std::string &readyWord, int timeoutMs)
{
    stop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_pid = spawn(program, args, fds[1], false);
    close(fds[1]);
    m_outFd = fds[0];
    if (m_pid < 0)
        return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (msLeft(deadline) > 0) {
        std::string line = readLine(msLeft(deadline));
        if (line.find(readyWord) != std::string::npos)
            return true;
        if (line.empty() && !running())
            return false;
    }
    return false;
}

std::string ServerProcess::readLine(int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        if (m_outFd < 0)
            return std::string();
        pollfd p{m_outFd, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0)
            return std::string();
        char buf[512];
        ssize_t n = read(m_outFd, buf, sizeof buf);
        if (n <= 0) {
            close(m_outFd);
            m_outFd = -1;
            continue;
        }
        m_buffer.append(buf, size_t(n));
    }
}

bool ServerProcess::running() const
{
    if (m_pid <= 0)
        return false;
    int status;
    return waitpid(m_pid, &status, WNOHANG) == 0;
}

void ServerProcess::kill()
{
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

void ServerProcess::stop(int graceMs)
{
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        ::kill(m_pid, SIGTERM);
        auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
        int status;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (msLeft(deadline) == 0) {
                ::kill(-m_pid, SIGKILL);
                ::kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
    }
    if (m_outFd >= 0) {
        close(m_outFd);
        m_outFd = -1;
    }
    m_buffer.clear();
}
