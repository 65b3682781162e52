// Fuzz target: whatever a peer writes to the control socket, the connection refuses or handles it
// without touching memory it does not own.
#include "rondelclientconnection.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {
// Plays both ends of a socket pair on one thread: the input is written to one end while a
// connection with stub handlers reads the other. The stubs send replies from inside their
// callbacks, so outgoing paths run as well. The loop pumps reads and writes by hand until the
// connection reports itself lost, which the shutdown after the last input byte brings about.
class FuzzRequest : public RondelClientConnection::UrlRequest {
public:
    void PostBodyData(const char *, int) override {}
};

// Registers any non-empty id and says so; an empty id is refused.
class FuzzPushApp : public RondelClientConnection::PushApp {
public:
    explicit FuzzPushApp(RondelClientConnection *c) : conn(c) {}
    int Register(const char *id) override
    {
        if (!*id)
            return 10;
        // Both replies go out before Register returns, while the registration is still in
        // progress.
        conn->SendPushAppStatusCode(this, 0);
        conn->SendPushMessageReceived(this, "X: y\n", id, (int)strlen(id), "", "+1");
        return 0;
    }
    void Release() override { delete this; }
    RondelClientConnection *conn;
};

class FuzzConn : public RondelClientConnectionListener, public RondelClientConnection {
public:
    FuzzConn() : RondelClientConnection(this) {}
    // Requests live until here, even if cancelled earlier; the base destructor runs after they are
    // gone.
    ~FuzzConn() override
    {
        for (auto *r : requests)
            delete r;
    }
    bool lost = false;
    std::vector<FuzzRequest *> requests;
    void ConnectionReady() override {}
    // Only sets a flag: the loop still uses the object after this callback, so deletion waits
    // until the loop ends.
    void LostConnection() override { lost = true; }
    void WatchSocket(int, bool, bool) override {}
    void SetProxy(const char *, uint16_t, bool) override {}
    void SetNetworkLinkNames(const char *names, uint32_t) override
    {
        // Steps from name to name until an empty one: "wap\0gprs\0\0" is visited at offsets 0 and
        // 4 and ends at 9.
        for (const char *n = names; *n; n += strlen(n) + 1) {
        }
    }
    void SetPushWhitelist(int, const char *) override {}
    int SetSessionHeaders(const char *) override { return 0; }
    void SetIntegerParameter(int, int) override {}
    UrlRequest *CreateUrlRequest(const char *, uint8_t method, const char *, const char *, uint32_t,
                                 int *result) override
    {
        *result = 0;
        // An odd method takes the path with no request though the result is 0: 0x41 gives null,
        // 0x40 a request.
        if (method & 1)
            return nullptr;
        auto *r = new FuzzRequest;
        requests.push_back(r);
        SendErrorCode(r, 4); // a reply that races ahead of the registration
        return r;
    }
    PushApp *CreatePushApplication() override { return new FuzzPushApp(this); }
    void DeliverPush(const char *pdu, size_t n, const char *sender) override
    {
        for (size_t i = 0; i < n; ++i)
            (void)pdu[i];
        (void)strlen(sender);
    }
    int GetWtlsCertificates(RondelCertEntry **list, int *count) override
    {
        *list = nullptr;
        *count = 0;
        return 0;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    // Without this, the draining read below would block once no reply is waiting.
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    auto *conn = new FuzzConn;
    conn->Attach(sv[0]);
    size_t done = 0;
    char sink[65536];
    while (!conn->lost) {
        if (done < size) {
            ssize_t n = write(sv[1], data + done, size - done);
            // A partial or failed write leaves the rest for the next pass, after ReadReady has had
            // a chance to make room.
            if (n > 0)
                done += (size_t)n;
        } else if (sv[1] >= 0) {
            // Closes the writing half only, so replies can still be drained.
            shutdown(sv[1], SHUT_WR);
        }
        conn->ReadReady();
        while (read(sv[1], sink, sizeof sink) > 0) {
        }
        conn->WriteReady();
    }
    delete conn;
    close(sv[1]);
    return 0;
}
