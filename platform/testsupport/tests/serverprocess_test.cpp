// The peer starter every test with a real server relies on: it runs what available() found, even
// off an ordinary user's PATH; a failed start says why; and nothing it started outlives the test
// program, however that program ends.
#include "serverprocess.h"
#include "testfiles.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// PATH as a login shell of an ordinary Debian user has it: without /usr/sbin and /sbin.
class UserPath {
public:
    UserPath()
    {
        const char *p = std::getenv("PATH");
        m_had = p != nullptr;
        if (p)
            m_old = p;
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    }
    ~UserPath()
    {
        if (m_had)
            setenv("PATH", m_old.c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    bool m_had = false;
    std::string m_old;
};

// Ended and reaped, or ended and waiting for a parent that no longer reaps (a zombie).
bool gone(int pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    const std::string stat = readFileString("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

std::string tempFolder()
{
    char tmpl[] = "/tmp/serverprocess-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

TEST(ServerProcess, StartsTheProgramAvailableFoundOffTheUsersPath)
{
    UserPath userPath;
    // Debian keeps nologin where it keeps dovecot and bearerbox.
    if (access("/usr/sbin/nologin", X_OK) != 0)
        GTEST_SKIP() << "/usr/sbin/nologin is not installed";
    ASSERT_TRUE(ServerProcess::available("nologin"));
    EXPECT_EQ(ServerProcess::resolve("nologin").substr(ServerProcess::resolve("nologin").rfind('/')), "/nologin");
    ServerProcess p;
    EXPECT_TRUE(p.startUntilLine("nologin", {}, "not available", SUITE_WAIT_MS)) << p.failure();
    EXPECT_EQ(ServerProcess::resolve("no-such-peer-here"), "");
    EXPECT_EQ(ServerProcess::resolve("/bin/sh"), "/bin/sh");
}

TEST(ServerProcess, AFailedStartSaysWhy)
{
    const std::string dir = tempFolder();
    struct Case {
        const char *name;
        std::string program;
        std::vector<std::string> args;
        const char *said[2];
    };
    const Case cases[] = {
        {"not installed", "no-such-peer-here", {}, {"not installed", "no-such-peer-here"}},
        {"exits", "/bin/sh", {"-c", "echo 'bad line 3 of the configuration'; exit 3"},
         {"exited with status 3", "bad line 3 of the configuration"}},
        {"never listens", "/bin/sh", {"-c", "echo waiting on nothing; exec sleep 30"},
         {"did not answer within", "waiting on nothing"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess p;
        ClosedPort closed;
        EXPECT_FALSE(p.start(c.program, c.args, closed.port(), 1500, dir + "/peer.log"));
        p.stop(); // "never listens" still runs: a failed start leaves the program to the caller
        for (const char *s : c.said)
            EXPECT_NE(p.failure().find(s), std::string::npos) << p.failure();
    }
    ServerProcess line;
    EXPECT_FALSE(line.startUntilLine("/bin/sh", {"-c", "echo config error; exit 2"}, "READY", 5000));
    EXPECT_NE(line.failure().find("config error"), std::string::npos) << line.failure();
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A peer that forks (as Dovecot and OpenSMTPD do) leaves nothing behind: neither when stopped,
// nor when the test program that started it is killed outright.
TEST(ServerProcess, NothingOutlivesTheTestProgram)
{
    const std::string dir = tempFolder();
    const std::string script = "sleep 300 & echo $! > '" + dir + "/forked'; echo $$ > '" + dir + "/leader'; exec sleep 300";
    {
        ServerProcess p;
        ASSERT_TRUE(p.start("/bin/sh", {"-c", script}, 0, 0, dir + "/out")) << p.failure();
        ASSERT_TRUE(waitUntil([&] { return !readFileString(dir + "/forked").empty(); }));
        const int forked = std::atoi(readFileString(dir + "/forked").c_str());
        p.stop();
        EXPECT_TRUE(waitUntil([&] { return gone(forked); })) << "the peer's own child still runs";
    }
    std::remove((dir + "/forked").c_str());
    std::remove((dir + "/leader").c_str());

    // The "test program": starts the peer and dies without a chance to stop it.
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ServerProcess p;
        if (!p.start("/bin/sh", {"-c", script}, 0, 0, dir + "/out"))
            _exit(2);
        for (int i = 0; i < 3000 && readFileString(dir + "/forked").empty(); ++i)
            usleep(10000);
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended with status " << WEXITSTATUS(status);
    const int leader = std::atoi(readFileString(dir + "/leader").c_str());
    const int forked = std::atoi(readFileString(dir + "/forked").c_str());
    ASSERT_GT(leader, 0);
    ASSERT_GT(forked, 0);
    EXPECT_TRUE(waitUntil([&] { return gone(leader); })) << "the peer outlived its test program";
    EXPECT_TRUE(waitUntil([&] { return gone(forked); })) << "what the peer forked outlived the test program";
    if (!gone(leader))
        ::kill(leader, SIGKILL);
    if (!gone(forked))
        ::kill(forked, SIGKILL);
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
