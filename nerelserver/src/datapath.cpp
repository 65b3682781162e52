/* Data paths: UDP sockets bound to the platform data link, non-blocking TCP connects with a
 * bounded wait, and an idle watchdog that clears a call after two quiet periods. */
#include "datapath.h"

#include "napi.h"
#include "phonepath.h"
#include "wap_types.h"
#include "zconfig.h"
#include "stackfile.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "stacktimer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_current = -1;
int g_active[DEVICE_DATAPATHS] = {-1, -1, -1, -1, -1, -1};
bool g_callRecv = false;
bool g_callUp = false; /* what the pending call report says: up, or released */
bool g_actRecv = false;
bool g_activity = false;
int g_idleSlot = -1;
int g_sessionTimeoutCounter = 0;
int g_linkId = -1;
QString g_callNap; /* the access point of the call being made */
const int kConnectWaitSeconds = 15;
const int kConnectWaits = 8;

void freeActive(int fd)
{
    for (int &e : g_active)
        if (e == fd)
            e = -1;
}

void clearActive()
{
    for (int &e : g_active)
        e = -1;
}

void report(int fd, int type, uint16_t len)
{
    const device_StackModules *m = device_Get_stackModules();
    if (m->bm_recv_dataStatus)
        m->bm_recv_dataStatus(fd, type, len);
}

/* One watchdog at a time: a call made again while the last one's watchdog still runs (its end was
 * reported to the bearer manager without a cancel) would otherwise leave that timer restarting
 * itself for good, on the same counter, in one of the few timer slots the transactions need. */
void startIdleTimer(uint16_t callId)
{
    if (g_idleSlot >= 0)
        device_Clk_stopTimer(g_idleSlot);
    g_idleSlot = -1;
    g_activity = false;
    device_Time t = {DEVICE_IDLE_SECONDS, 0};
    int slot = -1;
    g_idleSlot = device_Clk_startTimer(&t, callId, MOD_ADAPT, &slot) ? slot : -1;
}

bool waitWritable(int fd, int seconds)
{
    fd_set w;
    FD_ZERO(&w);
    FD_SET(fd, &w);
    struct timeval tv = {seconds, 0};
    int rc = select(fd + 1, nullptr, &w, nullptr, seconds < 0 ? nullptr : &tv);
    if (rc <= 0)
        return false;
    int soerr = 0;
    socklen_t len = sizeof soerr;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    return soerr == 0;
}

bool connectTcp(int fd, const device_ActivateParams *p)
{
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(p->port);
    if (p->url && p->url_length) {
        char host[256];
        std::string url(p->url, strnlen(p->url, p->url_length));
        if (!device_hostOfUrl(url.c_str(), host, sizeof host)) {
            DNSErrorReturned(fd);
            return false;
        }
        if (inet_pton(AF_INET, host, &sa.sin_addr) != 1) {
            /* Only a strict dotted quad is an address; "10.1" or "0x7f.1" go to the resolver as names. */
            struct addrinfo hints, *res = nullptr;
            memset(&hints, 0, sizeof hints);
            hints.ai_family = AF_INET;
            hints.ai_flags = 0;
            bool numericLooking = strspn(host, "0123456789.") == strlen(host);
            if (numericLooking || getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
                DNSErrorReturned(fd);
                return false;
            }
            sa.sin_addr = reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr;
            freeaddrinfo(res);
        }
    } else {
        memcpy(&sa.sin_addr, p->gateway.addr_data, 4);
    }
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    for (int i = 1; i <= kConnectWaits; ++i) {
        if (waitWritable(fd, kConnectWaitSeconds)) {
            device_Log_message(0, "SELECT is successful.");
            return true;
        }
        device_Log_message(0, "SELECT is unsuccessful. retries: %d", i);
    }
    connection_failed_indication(fd);
    return false;
}
} // namespace

int device_hostOfUrl(const char *url, char *host, size_t size)
{
    if (!url || !host || size == 0)
        return 0;
    const char *p = strstr(url, "://");
    p = p ? p + 3 : url;
    const char *end = p + strcspn(p, "/?#");
    const char *at = nullptr;
    for (const char *q = p; q < end; ++q)
        if (*q == '@')
            at = q;
    if (at)
        p = at + 1;
    const char *colon = static_cast<const char *>(memchr(p, ':', (size_t)(end - p)));
    if (colon)
        end = colon;
    size_t n = (size_t)(end - p);
    if (n == 0 || n >= size)
        return 0;
    memcpy(host, p, n);
    host[n] = 0;
    return 1;
}

void device_Set_dataLinkId(int id) { g_linkId = id; }
int device_Get_dataLinkId(void) { return g_linkId; }
int device_DataPath_callPending(void) { return g_callRecv; }
int device_DataPath_activationPending(void) { return g_actRecv; }
int device_DataPath_currentSocket(void) { return g_current; }
int device_DataPath_sessionTimeoutCounter(void) { return g_sessionTimeoutCounter; }

int device_DataPath_isActive(int fd)
{
    for (int e : g_active)
        if (e == fd && fd >= 0)
            return 1;
    return 0;
}

void device_DataPath_reset(void)
{
    g_current = -1;
    clearActive();
    g_callRecv = g_actRecv = g_activity = false;
    g_idleSlot = -1;
    g_linkId = -1;
}

static bool callListed(const QString &addr, const char *key);

void device_DataPath_reportPending(void)
{
    const device_StackModules *m = device_Get_stackModules();
    if (g_callRecv && !callListed(g_callNap, "held")) {
        g_callRecv = false;
        if (m->bm_recv_callStatus)
            m->bm_recv_callStatus(1, g_callUp ? 1 : 0);
    }
    if (g_actRecv) {
        int fd = g_current;
        if (fd >= 0) {
            int fl = fcntl(fd, F_GETFL);
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        }
        report(fd, DATA_ESTABLISHED, 0);
        for (int &e : g_active)
            if (e == -1) {
                e = fd;
                break;
            }
        g_actRecv = false;
    }
}

/* The network's answer to a call: the phone's link script may name access points whose calls
 * never come up ("refused" under "[calls]", addresses separated by commas), and access points whose
 * calls stay in progress, unanswered, for as long as the script names them ("held"). */
static bool callListed(const QString &addr, const char *key)
{
    if (addr.isEmpty())
        return false;
    QString path = Plat_env("NAPI_SCRIPT");
    ZConfig cfg(path.isEmpty() ? Plat_fixedPath(QString("/usr/setup/napi_links.ini")) : path);
    const QStringList listed = cfg.readEntry("calls", key, "").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &r : listed)
        if (r.trimmed() == addr)
            return true;
    return false;
}

static QString napText(const void *params)
{
    const wap_addr *nap = static_cast<const wap_addr *>(params);
    if (!nap || nap->addr_len == 0 || nap->addr_len > WAP_ADDR_MAX)
        return QString();
    const char *text = reinterpret_cast<const char *>(nap->addr_data);
    return QString::fromLatin1(text, (int)strnlen(text, nap->addr_len));
}

int device_Make_call(const void *params, uint16_t *callId)
{
    if (callId)
        *callId = 1;
    g_callRecv = true;
    g_callNap = napText(params);
    g_callUp = !callListed(g_callNap, "refused");
    /* A new call starts its watchdog from a clean count, whatever the previous call left. */
    g_sessionTimeoutCounter = 0;
    startIdleTimer(1);
    clearActive();
    return 1;
}

int device_Cancel_call(uint16_t callId)
{
    const device_StackModules *m = device_Get_stackModules();
    if (m->bm_recv_callStatus)
        m->bm_recv_callStatus(callId, 0);
    g_callRecv = false;
    if (g_idleSlot >= 0)
        device_Clk_stopTimer(g_idleSlot);
    g_idleSlot = -1;
    clearActive();
    return 1;
}

int device_Activate_dataPath(const void *, int *fdOut, const device_ActivateParams *p, int datagram)
{
    if (!fdOut || !p)
        return 0;
    int fd;
    if (datagram) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        if (g_linkId < 0) {
            device_Log_message(0, "Invalid call indentifier\n");
            close(fd);
            return 0;
        }
        int rc = NAPI_BindSocket2Link(fd, g_linkId);
        if (rc != 0) {
            device_Log_message(0, "Error,NAPI_BindSocket2Link returned %d\n", rc);
            close(fd);
            return 0;
        }
    } else {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return 0;
    }
    g_current = fd;
    *fdOut = fd;
    if (!datagram && !connectTcp(fd, p)) {
        close(fd);
        g_current = -1;
        return 0;
    }
    device_SockReader_watch(fd, device_SockReader_onReadable);
    g_actRecv = true;
    return 1;
}

int device_DeActivate_dataPath(int fd)
{
    g_actRecv = false;
    freeActive(fd);
    device_SockReader_unwatch(fd);
    close(fd);
    g_current = -1;
    return 1;
}

/* The stack's own WDP port numbers are labels: a socket keeps the port its data link gave it.
 * The WAP push ports are addressed by number by the gateway, so a socket bound to one of them takes
 * that port on the link's address: a fresh socket bound there replaces the descriptor in place,
 * so the bearer manager and the reader keep using the same number. */
int device_Bind_dataPath(int fd, const wap_addr *, uint16_t port)
{
    if (port != 2948 && port != 2949)
        return 1;
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return 0;
    if (ntohs(sa.sin_port) == port)
        return 1;
    const int statusFlags = fcntl(fd, F_GETFL);
    int bound = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bound < 0)
        return 0;
    sa.sin_port = htons(port);
    if (bind(bound, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0 || dup3(bound, fd, O_CLOEXEC) < 0) {
        device_Log_message(0, "device_Bind_dataPath: port %u could not be bound\n", (unsigned)port);
        close(bound);
        return 0;
    }
    close(bound);
    if (statusFlags >= 0)
        fcntl(fd, F_SETFL, statusFlags);
    return 1;
}
int device_Connect_dataPath(int, const wap_addr *, uint16_t) { return 1; }

/* The listener is none of the call's data paths: nothing reports its activation, and the call's
 * activation bookkeeping (the current and active descriptors) never names it. */
int device_Listen_dataPath(int *fdOut, uint16_t port)
{
    if (!fdOut || port == 0)
        return 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        device_Log_message(0, "device_Listen_dataPath: port %u could not be bound\n", (unsigned)port);
        close(fd);
        return 0;
    }
    device_SockReader_watch(fd, device_SockReader_onReadable);
    *fdOut = fd;
    return 1;
}

int device_Unlisten_dataPath(int fd)
{
    if (fd < 0)
        return 0;
    device_SockReader_unwatch(fd);
    close(fd);
    return 1;
}

int device_Send_dataPath(int fd, dbuff *d, uint32_t *sent)
{
    if (sent)
        *sent = 0;
    if (!d) {
        device_Log_message(0, "data_buffer IS NULL");
        return 0;
    }
    const uint8_t *p = d->buff_start + d->data_offset;
    uint32_t done = 0;
    while (done < d->data_length) {
        ssize_t n = send(fd, p + done, d->data_length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            device_Log_message(0, "send, value < 0 , Calling connection_failed_indication\n");
            connection_failed_indication(fd);
            break;
        }
        done += (uint32_t)n;
    }
    if (sent)
        *sent = done;
    if (done < d->data_length)
        return 0;
    dbuff_release(d);
    g_activity = true;
    return 1;
}

int device_SendTo_dataPath(int fd, dbuff *d, const wap_addr *dst, uint16_t port)
{
    if (!d || !dst)
        return 0;
    fd_set w;
    FD_ZERO(&w);
    FD_SET(fd, &w);
    if (select(fd + 1, nullptr, &w, nullptr, nullptr) < 0) {
        device_Log_message(0, "select ERROR for sendTo =%d\n", errno);
        return 0;
    }
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    memcpy(&sa.sin_addr, dst->addr_data, 4);
    ssize_t n = sendto(fd, d->buff_start + d->data_offset, d->data_length, MSG_NOSIGNAL,
                       reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
    if (n < 0) {
        device_Log_message(0, "sendto, value < 0 , Calling connection_failed_indication\n");
        connection_failed_indication(fd);
        return 0;
    }
    dbuff_release(d);
    g_activity = true;
    return 1;
}

static bool allocRecvBuffer(dbuff *out, uint16_t size)
{
    if (!out || size > 0xFFFF - DEVICE_RECV_HEADROOM)
        return false;
    dbuff_init(out);
    out->buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)(size + DEVICE_RECV_HEADROOM), 1));
    if (!out->buff_start)
        return false;
    out->buff_length = (uint16_t)(size + DEVICE_RECV_HEADROOM);
    out->data_offset = DEVICE_RECV_HEADROOM;
    return true;
}

/* The reads run on the stack's own thread, after the socket reader said the socket had something.
 * That word can be stale (the datagram taken by an earlier read, or the number since given to a
 * new socket): a read that would wait is a read of nothing, and must not stop the whole stack
 * until something comes. */
static bool nothingToRead(int fd, dbuff *out, ssize_t n)
{
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        return false;
    device_Mem_free(out->buff_start);
    out->buff_start = nullptr;
    device_SockReader_rearm(fd);
    return true;
}

int device_Recv_dataPath(int fd, dbuff *out, uint16_t size)
{
    if (!allocRecvBuffer(out, size))
        return 0;
    ssize_t n;
    do {
        n = recv(fd, out->buff_start + DEVICE_RECV_HEADROOM, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (nothingToRead(fd, out, n))
        return 0;
    if (n < 0) {
        device_Mem_free(out->buff_start);
        out->buff_start = nullptr;
        device_Log_message(0, "sendto, value < 0 , Calling connection_failed_indication\n");
        connection_failed_indication(fd);
        return 0;
    }
    out->data_length = (uint16_t)n;
    if (n > 0) {
        device_SockReader_rearm(fd);
    } else {
        device_SockReader_disarm(fd);
        if (device_DataPath_isActive(fd)) {
            report(fd, DATA_PEER_CLOSED, 0);
            freeActive(fd);
        }
    }
    g_activity = true;
    return 1;
}

int device_RecvFrom_dataPath(int fd, dbuff *out, uint8_t *firstByte, uint16_t size, wap_addr *src, uint16_t *srcPort)
{
    if (!allocRecvBuffer(out, size))
        return 0;
    struct sockaddr_in sa;
    socklen_t len = sizeof sa;
    ssize_t n;
    do {
        n = recvfrom(fd, out->buff_start + DEVICE_RECV_HEADROOM, size, MSG_DONTWAIT,
                     reinterpret_cast<struct sockaddr *>(&sa), &len);
    } while (n < 0 && errno == EINTR);
    if (nothingToRead(fd, out, n))
        return 0;
    if (n < 0) {
        device_Log_message(0,
                           "device_RecvFrom_dataPath: recvbytes returned < 0, calling connection_failed_indication\n");
        connection_failed_indication(fd);
        device_Mem_free(out->buff_start);
        out->buff_start = nullptr;
        device_SockReader_rearm(fd);
        return 0;
    }
    out->data_length = (uint16_t)n;
    if (n > 0) {
        if (srcPort)
            *srcPort = ntohs(sa.sin_port);
        if (src) {
            src->addr_len = 4;
            memcpy(src->addr_data, &sa.sin_addr, 4);
            if (src->bearer == 3 || src->bearer == 247) {
                if (firstByte)
                    *firstByte = out->buff_start[DEVICE_RECV_HEADROOM];
                out->data_offset++;
                out->data_length--;
            }
        }
    }
    g_activity = true;
    device_SockReader_rearm(fd);
    return 1;
}

int connection_failed_indication(int fd)
{
    device_Log_message(0, "connection_failed_indication called\n");
    freeActive(fd);
    return 1;
}

void DNSErrorReturned(int fd)
{
    device_Log_message(0, "DNSErrorReturned : bm_recv_dataStatus(DNS_QUERY_FAIL) returned \n");
    if (device_DataPath_isActive(fd)) {
        report(fd, DATA_DNS_FAIL, 0);
        freeActive(fd);
    }
}

void adapt_session_timeout(int slot, uint16_t callId)
{
    device_Log_message(0, "adapt_session_timeout: timer_id %d, calltoken %d,             session_timeout_counter %d\n",
                       slot, callId, g_sessionTimeoutCounter);
    g_idleSlot = -1;
    if (!g_activity && g_sessionTimeoutCounter == 1) {
        device_Cancel_call(callId);
        return;
    }
    g_sessionTimeoutCounter = g_activity ? 0 : 1;
    startIdleTimer(callId);
}

void adapt_tcp_timeout(int slot, uint16_t)
{
    device_Log_message(0, "\nEntered function adapt_tcp_timeout: timer_id=%d", slot);
    device_Log_message(0, "\nLeaving function adapt_tcp_timeout\n");
}
