#include "serverprocess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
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

std::string commandLine(const std::string &path, const std::vector<std::string> &args)
{
    std::string line = path;
    for (const auto &a : args)
        line += " " + a;
    return line;
}

// The last bytes of a peer's log, where the reason it stopped is.
std::string tailOf(const std::string &path)
{
    if (path.empty())
        return std::string();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string out;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 6000)
        lseek(fd, st.st_size - 6000, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fd);
    return out;
}

// Runs path (already resolved: no search of PATH here). outFd takes stdout, and stderr too when
// bothStreams; otherwise stderr stays the test's own. The child leads a process group of its own,
// so that stop() can end whatever it forks, and is killed by the kernel when the test dies.
int spawn(const std::string &path, const std::vector<std::string> &args, int outFd, bool bothStreams)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on: the test may have other threads.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have died before the line above took effect: then nobody would kill us.
        if (getppid() != parent)
            _exit(127);
        if (outFd >= 0) {
            dup2(outFd, STDOUT_FILENO);
            if (bothStreams)
                dup2(outFd, STDERR_FILENO);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        execv(path.c_str(), argv.data());
        static const char said[] = "ServerProcess: execv failed\n";
        ssize_t ignored = write(STDERR_FILENO, said, sizeof said - 1);
        (void)ignored;
        _exit(127);
    }
    // Set here too, so that the group exists before stop() may signal it.
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

// The kernel kills the peer itself when the test dies, but not what the peer forked. A small
// shell in a group of its own waits on a pipe that only the test holds open; when the test is gone
// the read ends and the shell ends the peer's whole group. Its process id, or -1; *fd is the end
// the test keeps.
int spawnWatchdog(int group, int *fd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const std::string groupText = std::to_string(group);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[0], STDIN_FILENO);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execl("/bin/sh", "sh", "-c", "read line; kill -TERM -$1; sleep 2; kill -KILL -$1", "peer-watchdog",
              groupText.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return -1;
    }
    *fd = fds[1];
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

std::string ServerProcess::resolve(const std::string &program)
{
    if (program.empty())
        return std::string();
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    p += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string dir = p.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/')
            continue; // a relative entry would depend on the test's working folder
        std::string candidate = dir + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

bool ServerProcess::fail(const std::string &what, const std::string &command, const std::string &logPath)
{
    std::string how;
    if (m_pid > 0 && !running()) {
        if (WIFEXITED(m_status))
            how = "; it exited with status " + std::to_string(WEXITSTATUS(m_status));
        else if (WIFSIGNALED(m_status))
            how = "; it was killed by signal " + std::to_string(WTERMSIG(m_status));
    }
    // A program that is still running is left to the caller (stop(), or the destructor): some
    // tests start one that is meant to fail to answer and watch how it ends.
    m_failure = "could not start " + command + ": " + what + how;
    const std::string said = tailOf(logPath);
    if (!logPath.empty())
        m_failure += "\n--- the end of its output (" + logPath + ") ---\n" + (said.empty() ? "(nothing)\n" : said);
    std::fprintf(stderr, "ServerProcess: %s\n", m_failure.c_str());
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
    m_failure.clear();
    m_port = port;
    args = substitute(std::move(args), port);
    const std::string path = resolve(program);
    if (path.empty())
        return fail("it is not installed (searched PATH, /usr/sbin and /sbin)", commandLine(program, args), "");
    const std::string command = commandLine(path, args);
    int logFd = -1;
    if (!logPath.empty())
        logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    m_pid = spawn(path, args, logFd, true);
    if (logFd >= 0)
        close(logFd);
    if (m_pid < 0)
        return fail(std::string("fork failed: ") + std::strerror(errno), command, logPath);
    m_watchdog = spawnWatchdog(m_pid, &m_watchFd);
    if (port <= 0)
        return running() || fail("it ended at once", command, logPath);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (msLeft(deadline) > 0) {
        if (!running())
            return fail("it ended before 127.0.0.1:" + std::to_string(port) + " answered", command, logPath);
        if (waitForPort(port, 100))
            return true;
    }
    return fail("127.0.0.1:" + std::to_string(port) + " did not answer within " + std::to_string(timeoutMs) + " ms",
                command, logPath);
}

bool ServerProcess::startUntilLine(const std::string &program, std::vector<std::string> args,
                                   const std::string &readyWord, int timeoutMs)
{
    stop();
    m_failure.clear();
    const std::string path = resolve(program);
    if (path.empty())
        return fail("it is not installed (searched PATH, /usr/sbin and /sbin)", commandLine(program, args), "");
    const std::string command = commandLine(path, args);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail(std::string("no pipe: ") + std::strerror(errno), command, "");
    m_pid = spawn(path, args, fds[1], false);
    close(fds[1]);
    m_outFd = fds[0];
    if (m_pid < 0)
        return fail(std::string("fork failed: ") + std::strerror(errno), command, "");
    m_watchdog = spawnWatchdog(m_pid, &m_watchFd);
    std::string said;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (msLeft(deadline) > 0) {
        std::string line = readLine(msLeft(deadline));
        if (line.find(readyWord) != std::string::npos)
            return true;
        if (!line.empty() && said.size() < 6000)
            said += line + "\n";
        if (line.empty() && !running())
            return fail("it ended before printing \"" + readyWord + "\"; it printed:\n" + said, command, "");
    }
    return fail("it did not print \"" + readyWord + "\" within " + std::to_string(timeoutMs) + " ms; it printed:\n" + said,
                command, "");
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
    if (m_pid <= 0 || m_exited)
        return false;
    int status;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_exited = true;
        m_status = status;
    }
    return r == 0;
}

void ServerProcess::dismissWatchdog()
{
    if (m_watchdog > 0) {
        ::kill(m_watchdog, SIGKILL);
        waitpid(m_watchdog, nullptr, 0);
        m_watchdog = -1;
    }
    if (m_watchFd >= 0) {
        close(m_watchFd);
        m_watchFd = -1;
    }
}

void ServerProcess::kill()
{
    dismissWatchdog();
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        if (!m_exited) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_exited = false;
    }
}

void ServerProcess::stop(int graceMs)
{
    dismissWatchdog();
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        if (running()) {
            ::kill(m_pid, SIGTERM);
            auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
            while (running()) {
                if (msLeft(deadline) == 0) {
                    ::kill(-m_pid, SIGKILL);
                    ::kill(m_pid, SIGKILL);
                    waitpid(m_pid, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // Whatever the peer forked and left behind goes with it: nothing of a test outlives it.
        ::kill(-m_pid, SIGKILL);
        m_pid = -1;
        m_exited = false;
    }
    if (m_outFd >= 0) {
        close(m_outFd);
        m_outFd = -1;
    }
    m_buffer.clear();
}
