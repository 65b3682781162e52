// The one line a Kannel start gives when another process holds one of its fixed ports: the port
// and, where this user may look, the process, read from the kernel's socket tables.
#include "kannelgateway.h"

#include <gtest/gtest.h>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {
// A UDP socket of this process on a loopback port of the system's choosing.
struct BoundUdp {
    BoundUdp()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~BoundUdp()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    int port = 0;
};

std::string ownName()
{
    QFile f("/proc/self/comm");
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString() : std::string();
}
} // namespace

TEST(KannelGatewayPorts, AHeldPortIsNamedWithItsProcessAndAFreeOneNotAtAll)
{
    int freePort = 0;
    {
        BoundUdp gone;
        ASSERT_GT(gone.port, 0);
        freePort = gone.port;
    }
    EXPECT_EQ("", KannelGateway::udpPortHolder({freePort}));

    BoundUdp held;
    ASSERT_GT(held.port, 0);
    const std::string line = KannelGateway::udpPortHolder({freePort, held.port});
    EXPECT_EQ("UDP port " + std::to_string(held.port) + " is held by process " + std::to_string(getpid()) + " (" +
                  ownName() + ")",
              line);
    EXPECT_EQ(std::string::npos, line.find('\n'));
}
