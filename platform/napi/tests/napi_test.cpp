// Scripted link outcomes arrive as events; sockets bound to an up link really carry data.
#include "napi.h"

#include "sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Resets the service before and after each test, so open links and the event descriptor do not
// leak from one test into the next.
class NapiTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        NAPI_Reset();
        // One profile for each outcome tested: wap comes up, bad opens and then fails, never is
        // refused, slow opens and gets no event.
        sandbox.writeFile("/usr/setup/napi_links.ini",
                          "[wap]\napn=qrtnwap\nresult=up\n[bad]\napn=other\nresult=fail\n"
                          "[never]\nresult=refuse\n[slow]\nresult=pending\n");
    }
    void TearDown() override { NAPI_Reset(); }

    // Waits at most a second for an event. A short read counts as failure, so a true result means
    // a whole 112-byte record is in ev.
    bool readEvent(int fd, NAPI_EVENT_T *ev)
    {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1)
            return false;
        return read(fd, ev, sizeof *ev) == (ssize_t)sizeof *ev;
    }
};

TEST_F(NapiTest, OpenLinkOutcomesFollowTheScript)
{
    int fd = NAPI_Init(2);
    ASSERT_GE(fd, 0);
    struct Case {
        const char *profile;
        bool opens;
        int event; // 0: none expected
    } cases[] = {
        {"wap", true, NAPI_EVENT_LINK_UP},
        {"bad", true, NAPI_EVENT_LINK_FAILED},
        {"never", false, 0},
        {"unknown", false, 0},
        {"slow", true, 0},
    };
    // Each event is read before the next link is opened, so an event left over from one case would
    // show up in the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        int id = NAPI_OpenLink(c.profile);
        EXPECT_EQ(c.opens, id >= 1 && id <= NAPI_MAX_LINKS);
        NAPI_EVENT_T ev;
        if (c.event) {
            ASSERT_TRUE(readEvent(fd, &ev));
            EXPECT_EQ((uint32_t)c.event, ev.type);
            EXPECT_EQ(id, ev.linkId);
        } else {
            struct pollfd p = {fd, POLLIN, 0};
            // A poll result of 0 means that 50 ms passed without an event.
            EXPECT_EQ(0, poll(&p, 1, 50));
        }
    }
    EXPECT_EQ(NAPI_OK, NAPI_Fini());
}

TEST_F(NapiTest, ProfilesAreListedAndRead)
{
    // Room for two names while the script has four profiles, so the count returned has to exceed
    // the room given.
    char buf[2 * NAPI_PROFILE_NAME_LEN];
    int count = 2;
    ASSERT_EQ(NAPI_OK, NAPI_ListAllProfile(buf, &count));
    EXPECT_EQ(4, count); // more than fit: the caller lists again with more room
    EXPECT_STREQ("wap", buf);
    NAPI_PROFILE_T rec;
    ASSERT_EQ(NAPI_OK, NAPI_ReadProfile("wap", &rec, 0, 0));
    // Reads at byte 8 instead of through the field, which pins the record layout: two 4-byte
    // numbers stand before apn.
    EXPECT_STREQ("qrtnwap", reinterpret_cast<const char *>(&rec) + 8);
    EXPECT_EQ(NAPI_ERR, NAPI_ReadProfile("missing", &rec, 0, 0));
}

TEST_F(NapiTest, BoundDatagramSocketCarriesDataOnlyForUpLinks)
{
    NAPI_Init(2);
    int up = NAPI_OpenLink("wap");
    int down = NAPI_OpenLink("slow");
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    // The two refused binds use the same socket as the good one below, so they must leave it
    // unbound.
    EXPECT_NE(0, NAPI_BindSocket2Link(s, down));
    EXPECT_NE(0, NAPI_BindSocket2Link(s, 14)); // never opened
    ASSERT_EQ(0, NAPI_BindSocket2Link(s, up));

    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(0, NAPI_BindSocket(peer));
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    // The test did not choose the peer's port, so it reads the address back before sending.
    getsockname(peer, reinterpret_cast<sockaddr *>(&sa), &len);
    ASSERT_EQ(5, sendto(s, "hello", 5, 0, reinterpret_cast<sockaddr *>(&sa), len));
    // Five bytes arrive in eight zeroed ones, which leaves the terminator the string comparison
    // needs.
    char got[8] = {0};
    EXPECT_EQ(5, recv(peer, got, sizeof got, 0));
    EXPECT_STREQ("hello", got);
    close(s);
    close(peer);
    EXPECT_EQ(NAPI_OK, NAPI_CloseLink(up));
    // The id is spent after the first close.
    EXPECT_EQ(NAPI_ERR, NAPI_CloseLink(up));
}
} // namespace
