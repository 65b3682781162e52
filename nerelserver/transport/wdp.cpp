/* WDP sockets, users, the remote-address table and transaction-info nodes of unconnected
 * adapter sockets, and the read path from the bearer manager up to a socket's user. */
#include "wdp.h"

#include "bm.h"
#include "stackfile.h"

#include <string.h>

namespace {
// One slot of the socket table; its index is the handle callers hold. The flags decide which
// fields count: with WDP_SOCK_BM_BOUND traffic runs through the bearer manager and peer or sentTo
// names the other end, without it the bearer's adapter sends and head starts the list of nodes
// holding the destination.
struct Socket {
    uint8_t flags;
    uint16_t port;
    int16_t user;
    uint32_t bearer;
    int16_t dataHandle;
    int16_t bmUser;
    int16_t head;
    wap_addr peer; /* the connected peer of a bearer-manager socket */
    uint16_t peerPort;
    /* where an unconnected bearer-manager socket last sent to: its answers come back to it */
    wap_addr sentTo;
    uint16_t sentToPort;
};
// A slot is free while cb is null, so a user without a callback cannot exist.
struct User {
    wdp_recv_cb cb;
    uintptr_t w1, w2;
};
// One destination of an adapter socket: an index into g_addrs plus the remote port. The nodes of a
// socket form a list linked by table indexes, ended by -1, and wdp_send uses the node at its head.
struct Node {
    int16_t addr;
    uint16_t port;
    void *context;
    int16_t owner; /* -1 free, WDP_SOCKETS allocated but not linked */
    int16_t next;
};
// A remote address shared by the nodes that use it on the same bearer. refs counts those nodes; at
// 0 the entry is free and its other fields are leftovers that must not be matched.
struct Addr {
    uint16_t refs;
    wap_addr addr;
    void *handle;
    uint32_t sockBearer;
};

Socket g_socks[WDP_SOCKETS];
User g_users[WDP_USERS];
Node g_nodes[WDP_NODES];
Addr g_addrs[WDP_ADDRS];
wdp_bearerAdapter g_adapters[WDP_ADAPTERS];
int g_adapterCount = 0;
// Bit n stands for port WDP_PORT_BASE + n, so port 2005 is bit 5. Ports outside 2000 to 2031 have
// no bit.
uint32_t g_portMap = 0;

// Zero would be a valid index for the user, handles and list head, so after the memset these get
// -1: a free slot then cannot be taken for one that belongs to user 0 or owns node 0.
void resetSocket(Socket &s)
{
    memset(&s, 0, sizeof s);
    s.flags = WDP_SOCK_FREE;
    s.user = -1;
    s.bearer = 255;
    s.dataHandle = -1;
    s.bmUser = -1;
    s.head = -1;
}

bool inUse(int sock)
{
    return sock >= 0 && sock < WDP_SOCKETS && !(g_socks[sock].flags & WDP_SOCK_FREE);
}

// The send functions own the buffer they are given, also when they fail. Releasing it here means
// that a caller must not release it again after an error code.
int fail(dbuff *d, int code)
{
    if (d)
        dbuff_release(d);
    return code;
}

const wdp_bearerAdapter *adapterFor(uint32_t bearer)
{
    for (int i = 0; i < g_adapterCount; ++i)
        if (g_adapters[i].bearer == bearer)
            return &g_adapters[i];
    return nullptr;
}

// The lengths are compared first, so memcmp reads the same number of valid bytes from both. Unlike
// sameEndpoint, which serves received datagrams, this also requires the same bearer.
bool addrEqual(const wap_addr &a, const wap_addr &b)
{
    return a.bearer == b.bearer && a.addr_len == b.addr_len && memcmp(a.addr_data, b.addr_data, a.addr_len) == 0;
}

// Gives back what a node holds, in this order: its reference to the address, its adapter context,
// its place in the owner's list. The context is closed through the adapter of the owner's bearer,
// so the owning socket must not have been reset yet.
void releaseNode(int n)
{
    Node &node = g_nodes[n];
    if (node.addr >= 0 && node.addr < WDP_ADDRS) {
        Addr &a = g_addrs[node.addr];
        // The last node to go releases the adapter's handle; earlier ones only lower the count,
        // since the others still send through that handle.
        if (a.refs && --a.refs == 0) {
            const wdp_bearerAdapter *ad = adapterFor(a.sockBearer);
            if (ad && ad->release_handle && a.handle)
                ad->release_handle(a.handle);
            a.handle = nullptr;
        }
    }
    if (node.context) {
        int16_t owner = node.owner;
        const wdp_bearerAdapter *ad = owner >= 0 && owner < WDP_SOCKETS ? adapterFor(g_socks[owner].bearer) : nullptr;
        if (ad && ad->close_context)
            ad->close_context(node.context);
        node.context = nullptr;
    }
    if (node.owner >= 0 && node.owner < WDP_SOCKETS) {
        int16_t *link = &g_socks[node.owner].head;
        // link points at the index field that leads to the current node, so the head and an inner
        // node are unlinked alike. With head 4, then 7, then 2, removing 7 writes 2 into the next
        // field of node 4.
        while (*link != -1) {
            if (*link == n) {
                *link = node.next;
                break;
            }
            link = &g_nodes[*link].next;
        }
    }
    node = {-1, 0, nullptr, -1, -1};
}
} // namespace

// Forgets every user and socket without closing anything or calling an adapter, so it must run
// before the layers above register. Registered adapters are kept.
int wdp_initialize(void)
{
    g_portMap = 0;
    for (Node &n : g_nodes)
        n = {-1, 0, nullptr, -1, -1};
    for (Socket &s : g_socks)
        resetSocket(s);
    memset(g_addrs, 0, sizeof g_addrs);
    memset(g_users, 0, sizeof g_users);
    return 0;
}

// The returned slot index is the user id that wdp_socket expects. The two words are stored beside
// the callback.
int wdp_register(wdp_recv_cb cb, uintptr_t w1, uintptr_t w2)
{
    if (!cb)
        return -1;
    for (int i = 0; i < WDP_USERS; ++i)
        if (!g_users[i].cb) {
            g_users[i] = {cb, w1, w2};
            return i;
        }
    return WDP_ERR_REGISTER;
}

int wdp_deregister(int userId)
{
    if (userId < 0 || userId >= WDP_USERS)
        return WDP_ERR_DEREGISTER;
    g_users[userId] = {nullptr, 0, 0};
    return 0;
}

int wdp_socket(int userId, int dataHandle, int bmUserId)
{
    if (userId < 0 || dataHandle < 0 || bmUserId < 0)
        return WDP_ERR_SOCKET;
    for (int i = 0; i < WDP_SOCKETS; ++i)
        if (g_socks[i].flags & WDP_SOCK_FREE) {
            resetSocket(g_socks[i]);
            g_socks[i].flags = 0;
            g_socks[i].user = (int16_t)userId;
            g_socks[i].dataHandle = (int16_t)dataHandle;
            g_socks[i].bmUser = (int16_t)bmUserId;
            return i;
        }
    return WDP_ERR_SOCKET;
}

int wdp_close(int sock)
{
    if (sock < 0 || sock >= WDP_SOCKETS)
        return WDP_ERR_CLOSE;
    if (g_socks[sock].flags & WDP_SOCK_FREE)
        return 0;
    // This must come before resetSocket, because releaseNode needs the socket's bearer to find the
    // adapter. Each call unlinks the head, so the loop ends.
    while (g_socks[sock].head != -1)
        releaseNode(g_socks[sock].head);
    /* The socket's local port is free again, unless another open socket shares it (another bearer
     * may bind the same port). Were the bit kept, a stack that opens a socket per session would
     * run out of ports after 32 sessions and fail every later one. */
    uint16_t port = g_socks[sock].port;
    bool shared = false;
    for (int i = 0; i < WDP_SOCKETS; ++i)
        shared = shared || (i != sock && inUse(i) && g_socks[i].port == port);
    if (port >= WDP_PORT_BASE && port <= WDP_PORT_BASE + 31 && !shared)
        g_portMap &= ~(1u << (port - WDP_PORT_BASE));
    resetSocket(g_socks[sock]);
    return 0;
}

int wdp_is_bound(int sock)
{
    return inUse(sock) && (g_socks[sock].flags & WDP_SOCK_BOUND) ? 1 : 0;
}

// Two open sockets may hold the same port only when they belong to one user and sit on different
// bearers. If a user has port 2003 on one bearer, its second socket may take 2003 on another; the
// same bearer, or another user's socket, gets WDP_ERR_BIND. Port 0 never conflicts.
int wdp_set_SocketParm(int sock, uint16_t port, uint32_t bearer, int16_t head)
{
    if (sock < 0 || sock >= WDP_SOCKETS)
        return -1;
    for (int i = 0; i < WDP_SOCKETS; ++i) {
        const Socket &o = g_socks[i];
        if (i == sock || (o.flags & WDP_SOCK_FREE) || o.port != port || port == 0)
            continue;
        if (o.bearer == bearer || o.user != g_socks[sock].user)
            return WDP_ERR_BIND;
    }
    g_socks[sock].port = port;
    g_socks[sock].bearer = bearer;
    g_socks[sock].head = head;
    return 0;
}

int wdp_get_SocketParm(int sock, uint16_t *port, uint32_t *bearer, int16_t *head)
{
    if (sock < 0 || sock >= WDP_SOCKETS)
        return -1;
    if (port) *port = g_socks[sock].port;
    if (bearer) *bearer = g_socks[sock].bearer;
    if (head) *head = g_socks[sock].head;
    return 0;
}

int wdp_bind(int sock, const wap_addr *local, uint16_t *portIn, int mode)
{
    if (sock < 0 || sock >= WDP_SOCKETS || !local || !bm_bearerAccepted(local->bearer) || !inUse(sock) ||
        (g_socks[sock].flags & WDP_SOCK_BOUND))
        return WDP_ERR_BIND;
    Socket &s = g_socks[sock];
    uint16_t port = 0;
    if (portIn && *portIn) {
        port = *portIn;
    } else {
        // The search starts at the port matching the socket number, so socket 3 tries 2003 first.
        // For socket 30 with 2030 and 2031 taken it reaches 2032, which lies beyond the port map
        // and is accepted without a lookup; wdp_set_SocketParm still refuses it if another socket
        // conflicts.
        for (int n = sock; n < sock + 32; ++n) {
            int candidate = WDP_PORT_BASE + n;
            if (candidate > WDP_PORT_BASE + 31 || !(g_portMap & (1u << (candidate - WDP_PORT_BASE)))) {
                port = (uint16_t)candidate;
                break;
            }
        }
        if (!port)
            return WDP_ERR_BIND;
    }
    // Both of these modes need the bearer manager's agreement before the port is recorded. Other
    // modes only record port and bearer, and the socket then works through a bearer adapter.
    if (mode == WDP_BIND_BM || mode == WDP_BIND_LISTEN) {
        const bool bound = mode == WDP_BIND_BM ? bm_bind_dataService(s.bmUser, s.dataHandle, local, port) != 0
                                               : bm_listen_dataService(s.bmUser, s.dataHandle, local, port) != 0;
        if (!bound)
            return WDP_ERR_BIND;
        if (wdp_set_SocketParm(sock, port, local->bearer, s.head) != 0)
            return WDP_ERR_BIND;
        s.flags |= WDP_SOCK_BOUND | WDP_SOCK_BM_BOUND;
    } else {
        if (wdp_set_SocketParm(sock, port, local->bearer, s.head) != 0)
            return WDP_ERR_BIND;
        s.flags |= WDP_SOCK_BOUND;
    }
    if (port >= WDP_PORT_BASE && port <= WDP_PORT_BASE + 31)
        g_portMap |= 1u << (port - WDP_PORT_BASE);
    if (portIn)
        *portIn = port;
    return 0;
}

int wdp_connect(int sock, const wap_addr *remote, uint16_t port)
{
    if (sock < 0 || sock >= WDP_SOCKETS || !remote || !bm_bearerAccepted(remote->bearer) || !inUse(sock))
        return WDP_ERR_CONNECT;
    Socket &s = g_socks[sock];
    if ((s.flags & WDP_SOCK_CONNECTED) || !(s.flags & WDP_SOCK_BOUND))
        return WDP_ERR_CONNECT;
    if (s.flags & WDP_SOCK_BM_BOUND) {
        if (bm_connect_dataService(s.bmUser, s.dataHandle, remote, port) != BM_DATA_DONE)
            return WDP_ERR_CONNECT;
        /* The data path does not filter by peer: reads compare the source with this. */
        s.peer = *remote;
        s.peerPort = port;
        s.flags |= WDP_SOCK_CONNECTED;
        return 0;
    }
    // An adapter socket shares an existing entry for the same address and bearer, or else claims a
    // free one. Only entries with references are compared, as a free one still carries its old
    // address.
    int idx = -1;
    for (int i = 0; i < WDP_ADDRS; ++i)
        if (g_addrs[i].refs && addrEqual(g_addrs[i].addr, *remote) && g_addrs[i].sockBearer == s.bearer) {
            idx = i;
            break;
        }
    if (idx < 0)
        for (int i = WDP_ADDRS - 1; i >= 0; --i)
            if (!g_addrs[i].refs) {
                idx = i;
                g_addrs[i].addr = *remote;
                g_addrs[i].sockBearer = s.bearer;
                g_addrs[i].handle = nullptr;
                break;
            }
    if (idx < 0)
        return WDP_ERR_CONNECT;
    g_addrs[idx].refs++;
    int node = -1;
    for (int i = 0; i < WDP_NODES; ++i)
        if (g_nodes[i].owner == -1) {
            node = i;
            break;
        }
    // Without a node the reference just taken is given back, so a newly claimed address entry
    // becomes free again.
    if (node < 0) {
        g_addrs[idx].refs--;
        return WDP_ERR_CONNECT;
    }
    g_nodes[node] = {(int16_t)idx, port, nullptr, (int16_t)sock, s.head};
    s.head = (int16_t)node;
    s.flags |= WDP_SOCK_CONNECTED;
    return 0;
}

// A connected socket bound through the bearer manager sends to its stored peer and ignores remote
// and port; otherwise remote is required. The error code tells the two cases apart: WDP_ERR_SEND
// for a connected socket, WDP_ERR_SENDTO for an unconnected one, except that a missing
// bearer-manager user gives WDP_ERR_SENDTO in both.
int wdp_sendTo_bm(int sock, const wap_addr *remote, uint16_t port, dbuff *data)
{
    if (sock < 0 || sock >= WDP_SOCKETS) {
        device_Log_message(0, "\nInvalid sock_fd = %d\n", sock);
        return fail(data, WDP_ERR_SENDTO);
    }
    Socket &s = g_socks[sock];
    bool connected = (s.flags & WDP_SOCK_CONNECTED) != 0;
    if (s.dataHandle < 0)
        return fail(data, connected ? WDP_ERR_SEND : WDP_ERR_SENDTO);
    if (s.bmUser < 0)
        return fail(data, WDP_ERR_SENDTO);
    if ((s.flags & WDP_SOCK_BM_BOUND) && connected) {
        /* Several sockets may share the data service, each connected to its own peer: each names
         * its peer rather than the one the data service was last connected to. */
        if (bm_sendTo_dataService(s.bmUser, s.dataHandle, data, &s.peer, s.peerPort) != BM_DATA_DONE)
            return fail(data, WDP_ERR_SEND);
    } else {
        if (!remote)
            return fail(data, connected ? WDP_ERR_SEND : WDP_ERR_SENDTO);
        if (bm_sendTo_dataService(s.bmUser, s.dataHandle, data, remote, port) != BM_DATA_DONE)
            return fail(data, connected ? WDP_ERR_SEND : WDP_ERR_SENDTO);
        // Remembered only after a successful send: receivingSocket uses it to lead the answer back
        // to this socket.
        s.sentTo = *remote;
        s.sentToPort = port;
    }
    device_Log_message(0, "\nMEssage Successfully Sent\n");
    return 0;
}

// For unconnected sockets only; a connected one must use wdp_send. An adapter gets a null handle
// here, since no address entry exists for a one-off destination.
int wdp_sendto(int sock, dbuff *data, const wap_addr *remote, uint16_t port)
{
    if (sock < 0 || sock >= WDP_SOCKETS || !remote || !bm_bearerAccepted(remote->bearer) || !inUse(sock) ||
        (g_socks[sock].flags & WDP_SOCK_CONNECTED))
        return fail(data, WDP_ERR_SENDTO);
    Socket &s = g_socks[sock];
    if (s.flags & WDP_SOCK_BM_BOUND)
        return wdp_sendTo_bm(sock, remote, port, data);
    const wdp_bearerAdapter *ad = adapterFor(s.bearer);
    if (!ad || !ad->send || ad->send(nullptr, data, remote, port) < 0)
        return fail(data, WDP_ERR_SENDTO);
    return 0;
}

int wdp_send(int sock, dbuff *data)
{
    if (!inUse(sock) || !(g_socks[sock].flags & WDP_SOCK_CONNECTED))
        return fail(data, WDP_ERR_SEND);
    Socket &s = g_socks[sock];
    if (s.flags & WDP_SOCK_BM_BOUND)
        return wdp_sendTo_bm(sock, nullptr, 0, data);
    const wdp_bearerAdapter *ad = adapterFor(s.bearer);
    if (!ad || !ad->send || s.head < 0)
        return fail(data, WDP_ERR_SEND);
    const Node &n = g_nodes[s.head];
    if (ad->send(g_addrs[n.addr].handle, data, &g_addrs[n.addr].addr, n.port) < 0)
        return fail(data, WDP_ERR_SEND);
    return 0;
}

// A result of -1 means that the callback did not run and the buffer still belongs to the caller.
// Once the callback has run the buffer is the user's, and the callback's own result is not looked
// at.
int wdp_recv_data(int sock, const wap_addr *src, uint16_t srcPort, dbuff *data)
{
    if (sock < 0 || sock >= WDP_SOCKETS)
        return -1;
    int16_t user = g_socks[sock].user;
    if (user < 0 || user >= WDP_USERS || !g_users[user].cb)
        return -1;
    wap_endpoint ep = {WAP_ENDPOINT_WDP, (uint16_t)sock};
    g_users[user].cb(&ep, src, srcPort, data);
    return 0;
}

namespace {
bool sameEndpoint(const wap_addr &a, uint16_t aPort, const wap_addr &b, uint16_t bPort)
{
    return aPort == bPort && a.addr_len == b.addr_len && memcmp(a.addr_data, b.addr_data, a.addr_len) == 0;
}

/* The socket a datagram read from a data service goes to, -1 when the data service has none.
 * Sockets sharing the data service share its one local port: the datagram goes to the socket
 * connected to its sender, else to an unconnected one that last sent to the sender (an answer),
 * else to the first socket on the data service, which drops it when it is connected to another
 * peer. Without a sender (src null) only whether there is a socket is asked. */
int receivingSocket(int16_t dataHandle, const wap_addr *src, uint16_t srcPort)
{
    int first = -1, answered = -1;
    for (int i = 0; i < WDP_SOCKETS; ++i) {
        if (!inUse(i) || g_socks[i].dataHandle != dataHandle || g_socks[i].port == 0)
            continue;
        const Socket &s = g_socks[i];
        if (first < 0)
            first = i;
        if (!src)
            break;
        if (s.flags & WDP_SOCK_CONNECTED) {
            if (sameEndpoint(s.peer, s.peerPort, *src, srcPort))
                return i;
        } else if (answered < 0 && sameEndpoint(s.sentTo, s.sentToPort, *src, srcPort)) {
            // The loop goes on after this, because a later socket connected to the sender takes
            // precedence over an answer.
            answered = i;
        }
    }
    return answered >= 0 ? answered : first;
}
} // namespace

// Returns 1 only when a datagram reached a user. Without a socket on the data service it returns
// before reading, so nothing is taken from the bearer manager; a datagram that was read but cannot
// be delivered is released here.
int wdp_read_data(int16_t bmUserId, int16_t dataHandle, uint16_t length)
{
    if (receivingSocket(dataHandle, nullptr, 0) < 0)
        return 0;
    /* A datagram is read whole: a shorter read would cut it silently and hand on the stump. */
    uint16_t want = length < WDP_MAX_DATAGRAM ? (uint16_t)WDP_MAX_DATAGRAM : length;
    dbuff d;
    dbuff_init(&d);
    wap_addr src;
    memset(&src, 0, sizeof src);
    uint16_t srcPort = 0;
    uint8_t first = 0;
    /* Every read learns the sender, so that a connected socket can drop strangers' datagrams. */
    if (bm_recvFrom_dataService(bmUserId, dataHandle, &d, &first, want, &src, &srcPort) != BM_DATA_DONE)
        return 0;
    // The sender is known only now, so the socket is chosen a second time, among all that share
    // the data service.
    const int sock = receivingSocket(dataHandle, &src, srcPort);
    if (sock < 0 || !(g_socks[sock].flags & WDP_SOCK_BM_BOUND) || d.data_length == 0) {
        dbuff_release(&d);
        return 0;
    }
    const Socket &s = g_socks[sock];
    int rc;
    if (s.flags & WDP_SOCK_CONNECTED) {
        if (!sameEndpoint(s.peer, s.peerPort, src, srcPort)) {
            device_Log_message(0, "WDP: datagram from a stranger to connected socket %d dropped\n", sock);
            dbuff_release(&d);
            return 0;
        }
        // A connected socket's user gets a null source. WTLS relies on this: its findConnection
        // takes a null source to mean the connection marked as connected on that socket.
        rc = wdp_recv_data(sock, nullptr, 0, &d);
    } else {
        rc = wdp_recv_data(sock, &src, srcPort, &d);
    }
    if (rc != 0) {
        dbuff_release(&d);
        return 0;
    }
    return 1;
}

int (*wdp_get_readDataFn(void))(int16_t, int16_t, uint16_t)
{
    return wdp_read_data;
}

int wdp_find_TransactionInfoNode(int sock, int16_t addrIndex, uint16_t port)
{
    if (sock < 0 || sock >= WDP_SOCKETS)
        return -1;
    for (int16_t n = g_socks[sock].head; n != -1; n = g_nodes[n].next)
        if (g_nodes[n].addr == addrIndex && g_nodes[n].port == port)
            return n;
    return -1;
}

// The structure is copied, and an adapter for an already known bearer replaces the old one in
// place, so its index stays the same. -1 means a null adapter or a full table.
int wdp_register_bearerAdapter(const wdp_bearerAdapter *adapter)
{
    if (!adapter)
        return -1;
    for (int i = 0; i < g_adapterCount; ++i)
        if (g_adapters[i].bearer == adapter->bearer) {
            g_adapters[i] = *adapter;
            return i;
        }
    if (g_adapterCount >= WDP_ADAPTERS)
        return -1;
    g_adapters[g_adapterCount] = *adapter;
    return g_adapterCount++;
}
