/* The WTLS client module: interface, connections, record receive and send paths, handshake,
 * alerts and teardown. Everything runs on device_main. */
#include "wtls_internal.h"
#include "wtls_wim.h"

#include "stackfeatures.h"
#include "stackfile.h"
#include "stackmsg.h"
#include "stacktimer.h"
#include "wtls_cert.h"
#include "wtls_handshake.h"
#include "wtls_keyexchange.h"
#include "zelq.h"

#include <algorithm>
#include "crypto_primitives.h"

#include <openssl/crypto.h>

#include <string.h>

// The module's whole state. Users, sessions, connections and address entries sit in vectors whose
// indexes are the handles given to callers. They get their size in wtls_initialize, so a reference
// from conn() or scb() stays usable across calls until the next initialisation, although the entry
// behind it may have been freed and cleared meanwhile.
WtlsModule g_wtls;

namespace {
enum { HS_HELLO_REQUEST = 0, HS_CERTIFICATE = 11, HS_SERVER_KEY_EXCHANGE = 12, HS_CERTIFICATE_REQUEST = 13,
       HS_SERVER_HELLO_DONE = 14, HS_CLIENT_KEY_EXCHANGE = 16, UNPROTECTED_ALERT = 0x82 };

struct AlertRow {
    uint8_t desc, level, prot;
};
/* level: 1 warning, 2 critical, 3 fatal; prot: sent protected when a write state exists. */
const AlertRow kAlerts[] = {
    {0, 2, 1}, {1, 3, 1}, {5, 2, 0}, {10, 2, 1}, {11, 1, 1}, {20, 1, 0}, {21, 1, 0}, {22, 1, 0}, {30, 1, 0},
    {40, 3, 1}, {42, 2, 1}, {43, 2, 1}, {44, 2, 1}, {45, 3, 1}, {46, 3, 1}, {47, 3, 1}, {48, 3, 1}, {49, 3, 1},
    {50, 3, 1}, {51, 3, 1}, {52, 2, 1}, {53, 2, 1}, {54, 3, 1}, {55, 2, 1}, {56, 3, 0}, {57, 1, 1}, {60, 3, 1},
    {70, 3, 1}, {71, 3, 1}, {80, 3, 1}, {90, 1, 1}, {100, 3, 1}};

// Null for an alert that is not listed; wtls_send_alertMsg then treats it as fatal and protected.
const AlertRow *alertRow(int desc)
{
    for (const AlertRow &r : kAlerts)
        if (r.desc == desc)
            return &r;
    return nullptr;
}

wtls_config defaults()
{
    wtls_config c;
    memset(&c, 0, sizeof c);
    c.max_users = 2;
    c.addr_entries = 10;
    c.max_sessions = 5;
    c.max_connections = 10;
    c.retx_interval = 14;
    c.max_retx = 8;
    c.max_warnings = 5;
    c.max_critical = 10;
    c.flags = WTLS_CFGF_LENGTH;
    return c;
}

// The upper bounds equal the values that defaults() sets, so a caller's configuration can lower a
// limit but not raise it: 11 connections are refused, for instance.
bool configOk(const wtls_config &c)
{
    return c.max_users <= 2 && c.addr_entries <= 10 && c.max_sessions <= 5 && c.max_connections <= 10 &&
           (c.retx_interval >> 32) == 0 && c.retx_interval <= 14 && c.max_retx <= 8 && c.max_warnings <= 5 &&
           c.max_critical <= 10;
}

bool validAddr(const wap_addr *a) { return a && a->bearer <= 254 && a->addr_len >= 1 && a->addr_len <= WAP_ADDR_MAX; }
bool validUser(int16_t u) { return u >= 0 && (size_t)u < g_wtls.users.size() && g_wtls.users[(size_t)u].inUse; }
// Neither conn nor scb checks its index. Test it first with wtls_validConn or wtls_validSession,
// as a negative error code would turn into a huge offset.
WtlsConn &conn(int16_t c) { return g_wtls.conns[(size_t)c]; }
WtlsScb &scb(int16_t s) { return g_wtls.scbs[(size_t)s]; }
WtlsUser *userOf(int16_t u) { return validUser(u) ? &g_wtls.users[(size_t)u] : nullptr; }
// Picks the hash that goes with a MAC algorithm: 1 for the one with a 20-byte digest, 0 for the
// one with 16 bytes. Finished messages and the master secret both depend on this choice, so they
// must use the same function.
int hashOfMac(uint8_t mac) { return mac <= WTLS_MAC_SHA_XOR_40 ? 1 : 0; }
// The bytes a MAC adds to each protected record, needed by wtls_get_mtu. An unknown algorithm
// counts as 0.
uint8_t macSizeOf(uint8_t mac)
{
    static const uint8_t sizes[8] = {0, 5, 10, 20, 5, 5, 10, 16};
    return mac < 8 ? sizes[mac] : 0;
}
bool blockCipher(uint8_t bulk) { return bulk >= 1 && bulk <= 9; }

// Two bytes, high byte first: 300 becomes 0x01 0x2C. A larger value than 65535 loses its upper
// bits.
std::string u16(size_t v) { return std::string{(char)(v >> 8), (char)v}; }
// Puts the type byte and the two-byte length before a handshake body, the layout handshakeMessage
// checks on arrival. A 12-byte Finished body becomes 15 bytes.
std::string hsMessage(int type, const std::string &body) { return std::string(1, (char)type) + u16(body.size()) + body; }

// The session a connection works for. A handshake in progress comes first, because in a
// renegotiation the pending state may belong to another session than the open ones. The result is
// -1 when there is no state at all.
int16_t stateSession(const WtlsConn &c)
{
    if (c.pending)
        return c.pending->session;
    if (c.write)
        return c.write->session;
    if (c.read)
        return c.read->session;
    return -1;
}

std::string digest(const std::string &data, int hash)
{
    uint8_t out[20];
    wtls_digest(hash, reinterpret_cast<const uint8_t *>(data.data()), data.size(), out);
    return std::string(reinterpret_cast<const char *>(out), hash ? 20 : 16);
}

// May be called whether or not a timer runs, since -1 stands for none.
void stopTimer(WtlsConn &c)
{
    if (c.timer >= 0)
        device_Clk_stopTimer(c.timer);
    c.timer = -1;
}

// The connection index travels as the timer's info word and comes back in wtls_timeout; the slot
// is kept to tell the current timer from an older one. If the clock gives no timer, the field
// stays -1 and the flight is not resent.
void startTimer(int16_t ci)
{
    WtlsConn &c = conn(ci);
    stopTimer(c);
    device_Time t = {(int64_t)g_wtls.cfg.retx_interval, 0};
    int slot = -1;
    if (device_Clk_startTimer(&t, (uint16_t)ci, MOD_WTLS, &slot) == 1)
        c.timer = slot;
}

// Only one connection at a time may hold the root certificate names, and cmConn says which. A call
// for any other connection changes nothing, so each cleanup path can call this without asking
// first.
void releaseCm(int16_t c)
{
    if (g_wtls.cmConn == c) {
        g_wtls.cmConn = WTLS_E_NO_CONNECTION;
        g_wtls.rootNames.clear();
    }
}

/* Copies the session's suite and secret into a state that is to protect records. */
void keyState(WtlsState &st, const WtlsScb &s)
{
    st.cs.bulk = s.bulk;
    st.cs.mac = s.mac;
    memcpy(st.cs.master, s.master, 20);
    st.cs.read_block_seq = st.cs.write_block_seq = -1;
}

// Remembers the checksums of the last 32 records sent, so that processAlert can recognise an alert
// that answers one of them. The 33rd overwrites the oldest, at index 0.
void storeChecksum(WtlsConn &c, const uint8_t *rec, size_t len)
{
    std::array<uint8_t, 4> sum;
    wtls_compute_checksum(rec, len, sum.data());
    if (c.sentChecksums.size() < 32) {
        c.sentChecksums.push_back(sum);
    } else {
        c.sentChecksums[c.sentPos] = sum;
        c.sentPos = (c.sentPos + 1) % 32;
    }
}

void switchWrite(WtlsConn &c);
void switchRead(WtlsConn &c);

// Copies the datagram into a buffer that WDP then owns, on success and on failure, so it is
// released here only when no send was tried. An unconnected connection takes its destination from
// the session's address entry and its own port.
int sendDatagram(const WtlsConn &c, const std::string &dgram)
{
    if (c.sock.kind != WAP_ENDPOINT_WDP)
        return WTLS_SUCCESS;
    dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)dgram.size(), 1));
    if (!d.buff_start)
        return WTLS_E_SEND;
    memcpy(d.buff_start, dgram.data(), dgram.size());
    d.buff_length = d.data_length = (uint16_t)dgram.size();
    int rc;
    if (c.flags & CONN_CONNECTED) {
        rc = wdp_send(c.sock.handle, &d);
    } else {
        const wap_addr *a = wtls_sessionAddr(stateSession(c));
        if (!a) {
            dbuff_release(&d);
            return WTLS_E_SEND;
        }
        rc = wdp_sendto(c.sock.handle, &d, a, c.port);
    }
    return rc < 0 ? WTLS_E_SEND : WTLS_SUCCESS;
}

/* Frames the records of a flight with the write state (else the pending state) and sends them as
 * one datagram; a change_cipher_spec switches the write state for the records after it. */
int sendRecords(int16_t ci, const std::vector<WtlsOut> &recs, std::string *sent)
{
    WtlsConn &c = conn(ci);
    std::string dgram;
    for (size_t i = 0; i < recs.size(); ++i) {
        // The state is looked up again for each record, because a change_cipher_spec replaces the
        // write state in mid-flight. In a first handshake the key exchange and the
        // change_cipher_spec go out plain under the pending state, and the Finished after them is
        // protected.
        WtlsStateP st = c.write ? c.write : c.pending;
        if (!st)
            return WTLS_E_INTERNAL;
        bool unprotected = recs[i].type == UNPROTECTED_ALERT;
        int type = unprotected ? WTLS_ALERT : recs[i].type;
        bool protect = c.write && !unprotected;
        // Only the last record can do without a length, since the end of the datagram marks its
        // end. In a flight of three the first two carry one whatever the configuration says.
        bool withLength = i + 1 < recs.size() || (g_wtls.cfg.flags & WTLS_CFGF_LENGTH);
        size_t at = dgram.size();
        int r = wtls_frame_record(&st->cs, type, recs[i].content, protect, withLength, &dgram);
        if (r != WTLS_OK)
            return r == WTLS_EINTERNAL ? WTLS_E_INTERNAL : r;
        // Alerts are left out of the list, so an incoming alert that refers to one of our alerts
        // is not accepted as an answer.
        if (type != WTLS_ALERT)
            storeChecksum(c, reinterpret_cast<const uint8_t *>(dgram.data()) + at, dgram.size() - at);
        if (type == WTLS_CHANGE_CIPHER_SPEC)
            switchWrite(c);
    }
    // The first application data sent ends the wait of status 3, and the stored handshake flight
    // is no longer needed.
    if (c.status == 3 && !recs.empty() && recs[0].type == WTLS_APPLICATION_DATA) {
        c.status = 4;
        c.flight.clear();
    }
    // Stored before the datagram is sent, so that the timer can resend the flight even when this
    // first send fails.
    if (sent)
        *sent = dgram;
    return sendDatagram(c, dgram);
}

void freeSessionId(int16_t s) { scb(s).sid.clear(); }

void freeConnection(int16_t ci);

// A session without an address entry has no stored record to delete. The entry's index is passed
// on only when the entry is to be given up together with the record.
void deleteCachedRecordOf(int16_t s, bool releaseEntry)
{
    WtlsScb &sc = scb(s);
    if (sc.addr < 0)
        return;
    WtlsAddr &e = g_wtls.addrs[(size_t)sc.addr];
    wtls_delete_sessionInfo(e.record, releaseEntry ? sc.addr : -1);
    sc.flags &= (uint8_t)~SCB_SAVED;
}

/* Ends a session: its connections freed, the block released, the user told when notify. */
void sessionTeardown(int16_t s, bool notify)
{
    if (!wtls_validSession(s))
        return;
    WtlsScb &sc = scb(s);
    if (sc.addr >= 0)
        g_wtls.addrs[(size_t)sc.addr].sess = WTLS_E_NO_SESSION;
    // The connections go first, while the session is still in use: freeConnection lowers the
    // session's counters, which are then set to zero for good.
    for (size_t i = 0; i < g_wtls.conns.size(); ++i) {
        WtlsConn &c = g_wtls.conns[i];
        if (!(c.flags & CONN_IN_USE))
            continue;
        WtlsStateP st = c.pending ? c.pending : c.read;
        if (st && st->session == s)
            freeConnection((int16_t)i);
    }
    int16_t user = sc.user;
    sc.established = sc.inHandshake = 0;
    sc.addr = -1;
    sc.sid.clear();
    sc.flags = 0;
    sc.user = -1;
    OPENSSL_cleanse(sc.master, sizeof sc.master);
    // The user is told last, when the slot is already free. The callback may create a new session,
    // even in this slot, so the number it receives names something that no longer exists.
    WtlsUser *u = userOf(user);
    if (notify && u && u->sessClose)
        u->sessClose(s);
}

/* What a fatal alert leaves of a session (sending step 7). True when the session was torn down. */
bool afterFatal(int16_t s, bool notify)
{
    // Three outcomes. A resumable session with other established connections stays as it is. One
    // without them loses its resumable mark but keeps its slot, unless its closing was requested.
    // What remains is torn down: a session that was not resumable, or one that was waiting to be
    // closed.
    WtlsScb &sc = scb(s);
    if ((sc.flags & SCB_RESUMABLE) && sc.established > 0)
        return false;
    if ((sc.flags & SCB_RESUMABLE) && !(sc.flags & SCB_CLOSE_REQ)) {
        sc.flags &= (uint8_t)~SCB_RESUMABLE;
        return false;
    }
    sessionTeardown(s, notify);
    return true;
}

void sendClientHello(int16_t ci);
int handshakeMessage(int16_t ci, const std::string &msg);
int processAlert(int16_t ci, const std::string &body, bool protectedAlert);
} // namespace

bool wtls_addrEqual(const wap_addr &a, const wap_addr &b)
{
    return a.bearer == b.bearer && a.addr_len == b.addr_len && memcmp(a.addr_data, b.addr_data, a.addr_len) == 0;
}

// Also false once a connection has been freed. Code that runs on after an alert or a user callback
// asks this to learn whether the connection is still there.
bool wtls_validConn(int16_t c)
{
    return g_wtls.initialized && c >= 0 && (size_t)c < g_wtls.conns.size() && (conn(c).flags & CONN_IN_USE);
}

bool wtls_validSession(int16_t s)
{
    return g_wtls.initialized && s >= 0 && (size_t)s < g_wtls.scbs.size() && (scb(s).flags & SCB_IN_USE);
}

// The pointer leads into the address table and is not a copy. It is null for a session that is not
// in use or has no address.
const wap_addr *wtls_sessionAddr(int16_t s)
{
    if (!wtls_validSession(s) || scb(s).addr < 0)
        return nullptr;
    return &g_wtls.addrs[(size_t)scb(s).addr].addr;
}

// XORs the record into four columns by byte position. The bytes 1 2 3 4 5 give 4 2 3 4, because
// the fifth byte falls on the first again (1 ^ 5 = 4). A record shorter than four bytes leaves the
// remaining columns zero.
void wtls_compute_checksum(const uint8_t *rec, size_t len, uint8_t out[4])
{
    memset(out, 0, 4);
    for (size_t i = 0; i < len; ++i)
        out[i % 4] ^= rec[i];
}

namespace {
// Makes the negotiated state the sending one and restarts its sequence numbers. When the receiving
// side has already switched to the same state the handshake is over: pending is dropped and the
// session's connection moves from inHandshake to established. In an abbreviated handshake this
// switch is the second one.
void switchWrite(WtlsConn &c)
{
    if (!c.pending)
        return;
    c.write = c.pending;
    c.write->cs.write_seq = 0;
    if (c.read == c.write) {
        int16_t s = c.pending->session;
        c.pending.reset();
        if (wtls_validSession(s)) {
            ++scb(s).established;
            if (scb(s).inHandshake)
                --scb(s).inHandshake;
        }
    }
}

// The receiving counterpart, which is the second switch in a full handshake. The replay window is
// emptied because the server's sequence numbers start again under the new state, and the old
// window would reject them as repeats.
void switchRead(WtlsConn &c)
{
    if (!c.pending)
        return;
    c.read = c.pending;
    c.read->cs.window_base = 0;
    c.read->cs.window = 0;
    if (c.read == c.write) {
        int16_t s = c.pending->session;
        c.pending.reset();
        if (wtls_validSession(s)) {
            ++scb(s).established;
            if (scb(s).inHandshake)
                --scb(s).inHandshake;
        }
    }
}

// Returns a connection's slot to the free ones and corrects the session's counters. It may run
// twice on the same connection, as the second time there is no state left to count. No user is
// told here; that is left to the callers.
void freeConnection(int16_t ci)
{
    if (ci < 0 || (size_t)ci >= g_wtls.conns.size())
        return;
    WtlsConn &c = conn(ci);
    stopTimer(c);
    releaseCm(ci);
    c.status = 0;
    c.transcript.clear();
    c.flight.clear();
    c.out.clear();
    c.sentChecksums.clear();
    c.sentPos = 0;
    // A direction that already uses the pending state is cleared with it. Otherwise the block
    // below would take that half-finished handshake for an open connection.
    if (c.pending) {
        int16_t s = c.pending->session;
        if (wtls_validSession(s) && scb(s).inHandshake)
            --scb(s).inHandshake;
        if (c.read == c.pending)
            c.read.reset();
        if (c.write == c.pending)
            c.write.reset();
        c.pending.reset();
    }
    if (c.read || c.write) {
        int16_t s = c.read ? c.read->session : c.write->session;
        // The switch functions count a connection as established only when both directions share
        // one state, so the count is lowered on the same condition.
        if (c.read == c.write && wtls_validSession(s) && scb(s).established)
            --scb(s).established;
        c.read.reset();
        c.write.reset();
    }
    c.hasOffer = false;
    c.flags = 0;
    c.user = -1;
}

// Takes a connection back to the point before its ClientHello while it keeps its session, user and
// offer, so that sendClientHello can run again. The transcript and the key flag must go, or the
// next Finished would cover messages of the abandoned attempt.
void restartHandshake(int16_t ci)
{
    WtlsConn &c = conn(ci);
    stopTimer(c);
    c.status = 0;
    c.transcript.clear();
    c.flight.clear();
    c.out.clear();
    c.sentChecksums.clear();
    c.sentPos = 0;
    c.keyed = false;
    if (c.pending) {
        int16_t s = c.pending->session;
        uint8_t zero[20] = {0}, r[16] = {0};
        wtls_init_state(&c.pending->cs, 0, 0, zero, r, r);
        c.pending->session = s;
        c.pending->stage = 0;
    }
}
} // namespace

// Sends an alert and applies its consequences on this side too. A warning leaves the connection
// open; the other levels free it, and a fatal one may take the session along, so a caller must not
// go on using either without checking. notify decides whether the user's callbacks run. Without a
// session state nothing is sent and nothing is freed.
int wtls_send_alertMsg(int16_t ci, int desc, int notify)
{
    if (!wtls_validConn(ci))
        return 0;
    WtlsConn &c = conn(ci);
    int16_t s = c.pending ? c.pending->session : c.write ? c.write->session : -1;
    if (s < 0)
        return 0;
    const AlertRow *row = alertRow(desc);
    uint8_t level = row ? row->level : 3;
    bool prot = row ? row->prot != 0 : true;
    std::string body;
    body.push_back((char)level);
    body.push_back((char)desc);
    // The checksum of the last record received that was not an alert, which tells the peer what
    // this alert answers.
    body.append(reinterpret_cast<const char *>(c.lastChecksum), 4);
    // Noted before the connection is freed, because c.write is gone afterwards.
    bool wentProtected = prot && c.write;
    int rc = sendRecords(ci, {{prot ? (int)WTLS_ALERT : (int)UNPROTECTED_ALERT, body}}, nullptr);
    int16_t user = c.user;
    WtlsUser *u = userOf(user);
    if (level == 1) {
        if (notify && u && u->warning)
            u->warning(ci, desc);
        return rc;
    }
    if (level == 2) {
        // The slot is freed before the user hears of it, so the callback may open a new connection
        // at once. The session itself survives this level.
        freeConnection(ci);
        if (notify && u && u->connClose)
            u->connClose(s, ci, desc);
        return rc;
    }
    if (!wtls_validSession(s)) {
        freeConnection(ci);
        return rc;
    }
    // Closing the session removes its stored record as well, so it cannot be resumed later from
    // storage.
    if (desc == WTLS_AL_SESSION_CLOSE_NOTIFY) {
        deleteCachedRecordOf(s, true);
        freeConnection(ci);
        sessionTeardown(s, notify != 0);
        return rc;
    }
    freeConnection(ci);
    // After a protected fatal alert the session must not be resumed, so its id and stored record
    // go. An alert that went out plain leaves both.
    if (wentProtected) {
        freeSessionId(s);
        deleteCachedRecordOf(s, false);
    }
    /* The user learns which alert ended the connection even when the session goes with it: a
     * certificate alert during the handshake is answered differently from other failures. */
    if (notify && u && u->connClose)
        u->connClose(s, ci, desc);
    if (wtls_validSession(s))
        afterFatal(s, notify != 0);
    return rc;
}

namespace {
// Checks an incoming alert and applies its level. WTLS_E_NO_SESSION means that the alert was too
// short or answered none of our records; processRecords then undoes the replay window's advance
// for an unprotected one. The connection may be freed on return.
int processAlert(int16_t ci, const std::string &body, bool protectedAlert)
{
    WtlsConn &c = conn(ci);
    WtlsStateP st = c.pending ? c.pending : c.read;
    if (!st)
        return WTLS_E_INTERNAL;
    int16_t s = st->session;
    // One byte of level, one of description and four of checksum.
    if (body.size() < 6)
        return WTLS_E_NO_SESSION;
    uint8_t level = (uint8_t)body[0], desc = (uint8_t)body[1];
    /* An alert must answer a record this client sent: anything else may be forged. */
    bool known = false;
    for (const auto &sum : c.sentChecksums)
        known = known || memcmp(sum.data(), body.data() + 2, 4) == 0;
    if (!known)
        return WTLS_E_NO_SESSION;
    WtlsUser *u = userOf(c.user);
    // The server did not accept the identity in the ClientHello, so the handshake is started once
    // more without it. The retried flag allows this a single time per connect, which rules out an
    // endless exchange.
    if (desc == WTLS_AL_UNKNOWN_KEY_ID && c.pending && c.pending->stage == 2 && !c.retried) {
        restartHandshake(ci);
        c.retried = true;
        c.flags &= (uint8_t)~CONN_IDENTIFY;
        sendClientHello(ci);
        return WTLS_SUCCESS;
    }
    if (level == 1) {
        // The server already has our Finished, so the connection counts as open and the flight can
        // go.
        if (desc == WTLS_AL_DUPLICATE_FINISHED && c.status == 3) {
            c.status = 4;
            c.flight.clear();
        }
        // With the timer stopped, the flight is not resent while the server takes its time.
        if (desc == WTLS_AL_TIME_REQUIRED)
            stopTimer(c);
        // With the default limit of 5, the sixth warning on a connection closes it. The user then
        // gets connClose in place of the warning.
        if (++c.warnings <= g_wtls.cfg.max_warnings) {
            if (u && u->warning)
                u->warning(ci, desc);
        } else {
            wtls_send_alertMsg(ci, WTLS_AL_CONNECTION_CLOSE_NOTIFY, 0);
            if (u && u->connClose)
                u->connClose(s, ci, desc);
        }
        return WTLS_SUCCESS;
    }
    if (level == 2) {
        // A close is answered with a close. That call frees the connection as well, and the second
        // release below then finds nothing left to do.
        if (desc == WTLS_AL_CONNECTION_CLOSE_NOTIFY)
            wtls_send_alertMsg(ci, WTLS_AL_CONNECTION_CLOSE_NOTIFY, 0);
        freeConnection(ci);
        if (u && u->connClose)
            u->connClose(s, ci, desc);
        // Critical alerts are counted per session, across its connections. With the default limit
        // of 10, the eleventh leads here; only a protected one removes the session id, and the
        // session is given up only when no id is left.
        if (wtls_validSession(s) && ++scb(s).critical > g_wtls.cfg.max_critical) {
            if (protectedAlert) {
                freeSessionId(s);
                deleteCachedRecordOf(s, false);
            }
            if (scb(s).sid.empty())
                afterFatal(s, true);
        }
        /* A session whose handshake never completed has nothing to resume: kept, it would only
         * be offered again to a server that just refused it. */
        if (wtls_validSession(s) && scb(s).established == 0 && !(scb(s).flags & SCB_RESUMABLE))
            sessionTeardown(s, true);
        return WTLS_SUCCESS;
    }
    if (level == 3) {
        if (desc == WTLS_AL_SESSION_CLOSE_NOTIFY) {
            // The answer normally tears the session down by itself, hence the new check of the
            // session before the teardown below.
            wtls_send_alertMsg(ci, WTLS_AL_SESSION_CLOSE_NOTIFY, 1);
            if (wtls_validSession(s)) {
                deleteCachedRecordOf(s, true);
                sessionTeardown(s, true);
            }
            return WTLS_SUCCESS;
        }
        freeConnection(ci);
        if (u && u->connClose)
            u->connClose(s, ci, desc);
        if (wtls_validSession(s)) {
            if (protectedAlert) {
                freeSessionId(s);
                deleteCachedRecordOf(s, false);
            }
            // A plain fatal alert ends the connection but leaves a session with an id alone, so it
            // can still be resumed. After a protected one the id is empty and afterFatal decides.
            if (scb(s).sid.empty())
                afterFatal(s, true);
        }
    }
    return WTLS_SUCCESS;
}

// Hands decrypted data to the user, who then owns the buffer. Data is dropped while the connection
// is not open, which includes status 1, when the user has yet to approve the certificate through
// wtls_proceed.
void deliverAppData(int16_t ci, const std::string &content)
{
    WtlsConn &c = conn(ci);
    if (c.status != 3 && c.status != 4)
        return;
    // Data from the server shows that it has accepted our Finished, which is what status 3 was
    // waiting for.
    if (c.status == 3) {
        c.status = 4;
        c.flight.clear();
    }
    WtlsUser *u = userOf(c.user);
    if (!u || !u->data)
        return;
    dbuff d;
    dbuff_init(&d);
    // One zero byte follows the data and counts in buff_length only: five bytes of content give a
    // buff_length of 6 and a data_length of 5.
    d.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)(content.size() + 1), 1));
    if (!d.buff_start)
        return;
    memcpy(d.buff_start, content.data(), content.size());
    d.buff_length = (uint16_t)(content.size() + 1);
    d.data_length = (uint16_t)content.size();
    wap_endpoint ep = {WAP_ENDPOINT_WTLS, (uint16_t)ci};
    const wap_addr *a = (c.flags & CONN_CONNECTED) ? nullptr : wtls_sessionAddr(stateSession(c));
    u->data(&ep, a, c.port, &d);
}

// Rebuilds a record's bytes from its parsed parts, because the checksum in an alert covers the
// record as it was sent, header included.
std::string rawRecord(const wtls_Record &r)
{
    std::string s(1, (char)r.type_byte);
    s += u16(r.seq);
    if (r.type_byte & WTLS_REC_LENGTH)
        s += u16(r.fragment.size());
    return s + r.fragment;
}

/* Processes the records of one datagram for a connection. */
void processRecords(int16_t ci, const uint8_t *data, size_t len)
{
    WtlsConn &c = conn(ci);
    if (!c.read && !c.pending)
        return;
    std::vector<wtls_Record> recs;
    int alert = -1;
    int split = wtls_split_records(data, len, &recs, &alert);
    /* Records before a malformed one are still taken; the alert follows them. */
    for (const wtls_Record &rec : recs) {
        // An earlier record of the same datagram may have ended the connection, so this is asked
        // again for each one.
        if (!wtls_validConn(ci))
            return;
        // A shared pointer copy: it keeps the state alive while a handler below drops it from the
        // connection.
        WtlsStateP st = c.read ? c.read : c.pending;
        if (!st)
            return;
        int type = rec.type_byte & 0x0F;
        // Taken before the replay check and decryption, so that an alert about a record that fails
        // there carries that record's checksum.
        if (type != WTLS_ALERT) {
            std::string raw = rawRecord(rec);
            wtls_compute_checksum(reinterpret_cast<const uint8_t *>(raw.data()), raw.size(), c.lastChecksum);
        }
        // A repeated record is skipped without an alert, since the server resends a flight when an
        // answer got lost.
        if (wtls_check_replay(rec.seq, &st->cs) != WTLS_OK)
            continue;
        std::string content;
        bool prot = (rec.type_byte & WTLS_REC_CIPHER) != 0;
        if (prot) {
            // Without a receiving state no keys are in force yet, so a protected record cannot be
            // read.
            if (!c.read) {
                wtls_send_alertMsg(ci, WTLS_AL_DECRYPTION_FAILED, 1);
                return;
            }
            int r = wtls_decrypt_andVerify(&c.read->cs, rec.seq, rec.type_byte, rec.fragment, &content);
            if (r != WTLS_OK) {
                wtls_send_alertMsg(ci, r == WTLS_EBADMAC ? WTLS_AL_BAD_RECORD_MAC : WTLS_AL_DECRYPTION_FAILED, 1);
                return;
            }
        } else {
            // Once the receiving side is protected, plain application data is ignored and the
            // connection goes on.
            if (type == WTLS_APPLICATION_DATA && c.read)
                continue;
            content = rec.fragment;
        }
        // Kept so that an unprotected alert that answers none of our records can be undone.
        // Otherwise its sequence number could push the window ahead and make the server's genuine
        // records look old.
        uint16_t base = st->cs.window_base;
        uint32_t window = st->cs.window;
        wtls_update_replayWindow(rec.seq, &st->cs);
        switch (type) {
        case WTLS_CHANGE_CIPHER_SPEC: switchRead(c); break;
        case WTLS_ALERT:
            if (processAlert(ci, content, prot) == WTLS_E_NO_SESSION && !prot && wtls_validConn(ci)) {
                st->cs.window_base = base;
                st->cs.window = window;
            }
            break;
        case WTLS_HANDSHAKE: handshakeMessage(ci, content); break;
        case WTLS_APPLICATION_DATA: deliverAppData(ci, content); break;
        default: wtls_send_alertMsg(ci, WTLS_AL_UNEXPECTED_MESSAGE, 1); return;
        }
    }
    if (split != WTLS_OK && wtls_validConn(ci) && alert >= 0)
        wtls_send_alertMsg(ci, alert, 1);
}

// Finds the connection a datagram belongs to. A null source selects the connected one on that
// socket. With a source, a started connection to that address and port wins, then an idle one with
// that port, then the first one whose port is still 0. The result is negative when none fits.
int findConnection(const wap_endpoint *ep, const wap_addr *src, uint16_t port)
{
    int16_t firstNew = -1, firstZero = -1;
    for (size_t i = 0; i < g_wtls.conns.size(); ++i) {
        const WtlsConn &c = g_wtls.conns[i];
        if (!(c.flags & CONN_IN_USE) || c.sock.kind != ep->kind || c.sock.handle != ep->handle)
            continue;
        if (!src) {
            if (c.flags & CONN_CONNECTED)
                return (int)i;
            continue;
        }
        if (c.flags & CONN_CONNECTED)
            continue;
        if (c.port == port && c.status != 0) {
            const wap_addr *a = wtls_sessionAddr(stateSession(c));
            if (a && wtls_addrEqual(*a, *src))
                return (int)i;
        }
        if (c.port == port && c.status == 0 && firstNew < 0)
            firstNew = (int16_t)i;
        if (c.port == 0 && firstZero < 0)
            firstZero = (int16_t)i;
    }
    if (firstNew >= 0)
        return firstNew;
    return firstZero >= 0 ? (int)firstZero : (int)WTLS_E_NO_CONNECTION;
}

// Decides whose HelloRequest is listened to. A null source comes from a connected socket, where
// WDP has already compared the sender with the peer, and therefore passes.
bool configuredAddress(const wap_addr *a)
{
    if (!a)
        return true;
    for (const wap_addr &x : g_wtls.cfg.configured)
        if (x.addr_len && wtls_addrEqual(x, *a))
            return true;
    return false;
}

/* ---- handshake ---- */

void loadRootNames()
{
    // Rebuilds the list of root names for the ClientHello from the certificate store, whose
    // certificates are numbered from 1. A full list or a parameter error ends the loading; a
    // certificate refused for another reason is merely passed over. Only non-empty names of type 1
    // with at most 255 bytes are taken.
    g_wtls.rootNames.clear();
    cm_init_rootList();
    int n = CM_WTLSGetCertNumber();
    for (int i = 1; i <= n && i <= CM_WTLS_CERT_MAX_NUM; ++i) {
        uint8_t image[CM_IMAGE_MAX];
        size_t len = 0;
        if (!CM_WTLSGetCertificate(i, image, &len))
            break;
        int r = cm_add_certificate((uint8_t)i, image, len);
        if (r == CM_ERROR_MEM_FULL || r == CM_ERROR_PARAM)
            break;
    }
    cm_fill_certTable();
    for (const cm_RootNode &node : cm_get_list())
        if (node.subject.type == 1 && !node.subject.name.empty() && node.subject.name.size() <= 255)
            g_wtls.rootNames.push_back(node.subject.name);
}

// Builds and sends the first flight from the stored offer. It returns nothing: callers look at
// c.status, which becomes 2 only when the message went out. On a failure it keeps its former
// value, 4 in a renegotiation.
void sendClientHello(int16_t ci)
{
    WtlsConn &c = conn(ci);
    if (!c.pending || !c.hasOffer)
        return;
    int16_t s = c.pending->session;
    wtls_Offer offer;
    bool authenticated = false;
    for (int i = 0; i < c.offer.kx_count; ++i) {
        offer.key_exchanges.push_back(c.offer.kx[i]);
        authenticated = authenticated || wtls_is_authenticated(c.offer.kx[i]);
    }
    for (int i = 0; i < c.offer.suite_count; ++i)
        offer.suites.push_back({c.offer.bulk[i], c.offer.mac[i]});
    // The names of trusted roots are of use only when the server may answer with a certificate.
    if (authenticated)
        offer.trusted_roots = g_wtls.rootNames;
    if ((g_wtls.cfg.flags & WTLS_CFG_SEND_CLIENT_ID) && (c.flags & CONN_IDENTIFY) && !g_wtls.clientIdentity.empty())
        offer.client_id = g_wtls.clientIdentity;
    scb(s).clientId = g_wtls.clientIdentity;
    uint8_t random[16];
    device_Time now;
    // The first four random bytes are the time in seconds, high byte first, and 0 when the clock
    // cannot be read; milliseconds are divided by 1000. The other twelve come from the random
    // generator, and without them no ClientHello is sent.
    uint32_t secs = device_Clk_getTime(&now) == 1 ? (uint32_t)(now.unit == 1 ? now.value / 1000 : now.value) : 0;
    for (int i = 0; i < 4; ++i)
        random[i] = (uint8_t)(secs >> (24 - 8 * i));
    if (random_bytes(random + 4, 12) != 0)
        return;
    // Kept in the pending state, because setMaster later derives the master secret from this same
    // value.
    memcpy(c.pending->cs.client_random, random, 16);
    // An empty id asks for a full handshake; only a resumable session offers its own.
    std::string sid = (scb(s).flags & SCB_RESUMABLE) ? scb(s).sid : std::string();
    std::string msg;
    if (wtls_build_clientHello(offer, random, sid, &msg) != WTLS_HS_OK)
        return;
    // The transcript starts with this message. Both Finished values are computed over it, so it
    // must hold exactly the bytes that were sent.
    c.transcript = msg;
    c.out.clear();
    c.keyed = false;
    c.pending->stage = 2;
    startTimer(ci);
    int rc = sendRecords(ci, {{WTLS_HANDSHAKE, msg}}, &c.flight);
    // The timer was started before sending, so a failure has to stop it, or it would fire for a
    // flight that does not exist.
    if (rc != WTLS_SUCCESS) {
        stopTimer(c);
        c.flight.clear();
        return;
    }
    c.retx = 1;
    c.status = 2;
}

/* Appends the change_cipher_spec and the client Finished to the flight. */
void makeFinished(WtlsConn &c, int16_t s)
{
    // The change_cipher_spec is not a handshake message and stays out of the transcript. The
    // digest is taken before our own Finished is appended, as that message cannot cover itself.
    c.out.push_back({WTLS_CHANGE_CIPHER_SPEC, std::string(1, '\x01')});
    int hash = hashOfMac(scb(s).mac);
    uint8_t verify[12];
    wtls_finished(scb(s).master, true, digest(c.transcript, hash), hash, verify);
    std::string fin = hsMessage(WTLS_HS_FINISHED, std::string(reinterpret_cast<const char *>(verify), 12));
    c.transcript += fin;
    c.out.push_back({WTLS_HANDSHAKE, fin});
}

// Records what the user may see of the server's certificate, with the server's address, so that
// report can tell which server it belongs to. The status is 2 for a chain that has run out of date
// and 0 otherwise.
void setCertInfo(const wtls_Certificate &cert, int16_t s, int expired)
{
    wtls_CertInfo &ci = g_wtls.certInfo;
    memset(&ci, 0, sizeof ci);
    ci.not_before = cert.not_before;
    ci.not_after = cert.not_after;
    ci.subject_type = cert.subject.type;
    ci.status = expired ? 2 : 0;
    if (const wap_addr *a = wtls_sessionAddr(s))
        ci.server = *a;
    if (cert.issuer.type == 1 && cert.subject.type == 1) {
        // Splits a name at its semicolons: the first three fields are joined without a separator
        // and the fourth goes to extra. "Shop;Town;Land;x" gives "ShopTownLand" and "x". Each
        // result is cut at 255 bytes, since its length is kept in one byte.
        auto split = [](const std::string &name, char *first, uint8_t *firstLen, char *extra, uint8_t *extraLen) {
            std::string joined, fourth;
            size_t field = 0, start = 0;
            for (size_t i = 0; i <= name.size(); ++i) {
                if (i == name.size() || name[i] == ';') {
                    std::string part = name.substr(start, i - start);
                    if (field < 3)
                        joined += part;
                    else if (field == 3)
                        fourth = part;
                    ++field;
                    start = i + 1;
                }
            }
            joined = joined.substr(0, 255);
            memcpy(first, joined.data(), joined.size());
            *firstLen = (uint8_t)joined.size();
            if (extra) {
                fourth = fourth.substr(0, 255);
                memcpy(extra, fourth.data(), fourth.size());
                *extraLen = (uint8_t)fourth.size();
            }
        };
        split(cert.issuer.name, ci.issuer, &ci.issuer_len, nullptr, nullptr);
        split(cert.subject.name, ci.subject, &ci.subject_len, ci.extra, &ci.extra_len);
        // The length of the first field alone, so that a reader can find its end in the joined
        // text: 4 for "Shop;Town;Land;x". A name without a semicolon counts whole, up to the
        // length that was stored.
        size_t name = cert.subject.name.find(';');
        name = name == std::string::npos ? cert.subject.name.size() : name;
        ci.name_len = (uint8_t)std::min<size_t>(name, ci.subject_len);
    }
    ci.valid = 1;
}

uint32_t currentTime(bool *ok)
{
    device_Time now;
    *ok = device_Clk_getTime(&now) == 1;
    return *ok ? (uint32_t)(now.unit == 1 ? now.value / 1000 : now.value) : 0;
}

// Chooses the alert that tells the server why its chain was refused. A result without an alert of
// its own closes the connection only.
int certAlert(int rc)
{
    switch (rc) {
    case WTLS_CERT_NOT_WTLS: return WTLS_AL_UNSUPPORTED_CERTIFICATE;
    case WTLS_UNKNOWN_CA: return WTLS_AL_UNKNOWN_CA;
    case WTLS_CERT_EXPIRED: return WTLS_AL_CERTIFICATE_EXPIRED;
    case WTLS_PARSE_FAIL: return WTLS_AL_ILLEGAL_PARAMETER;
    case WTLS_CERT_BAD_ALGORITHM: case WTLS_CERT_BAD_VERSION: case WTLS_CERT_BAD_SIGNATURE:
        return WTLS_AL_BAD_CERTIFICATE;
    case WTLS_CERT_INTERNAL: return WTLS_AL_INTERNAL_ERROR;
    default: return WTLS_AL_CONNECTION_CLOSE_NOTIFY;
    }
}

/* The pre-master secret is known: the session's master secret and the pending state's keys. */
bool setMaster(WtlsConn &c, int16_t s, const std::string &preMaster)
{
    // Both randoms must already be in the pending state, so this can only follow the ServerHello.
    // The keyed flag it sets is what HS_SERVER_HELLO_DONE asks for before it sends a Finished.
    if (wtls_compute_masterSecret(preMaster, c.pending->cs.client_random, c.pending->cs.server_random,
                                  hashOfMac(scb(s).mac), scb(s).master) != WTLS_HS_OK)
        return false;
    keyState(*c.pending, scb(s));
    c.keyed = true;
    return true;
}

// Tells the user that the handshake is complete. The certificate details are passed only when they
// belong to this server and the key exchange was an authenticated one; otherwise the user gets
// null.
void report(int16_t ci, int16_t s)
{
    WtlsConn &c = conn(ci);
    WtlsUser *u = userOf(c.user);
    const wtls_CertInfo *info = nullptr;
    const wap_addr *a = wtls_sessionAddr(s);
    if (g_wtls.cfg.cert_info_wanted && g_wtls.certInfo.valid && a && wtls_addrEqual(*a, g_wtls.certInfo.server) &&
        wtls_is_authenticated(scb(s).kx))
        info = &g_wtls.certInfo;
    c.hasOffer = false;
    // A negative answer refuses the connection. The callback may have closed it already, hence the
    // check before closing.
    if (u && u->success && u->success(s, ci, info) < 0 && wtls_validConn(ci))
        wtls_close_connection(ci, 0);
}


/* The authorities a CertificateRequest names: each a key exchange, its parameter index (suites 8
 * to 10) and an identifier. -1 when they read whole (count set), else the alert. */
int readAuthorities(const uint8_t *p, size_t n, int *count)
{
    size_t i = 0;
    *count = 0;
    while (i < n) {
        uint8_t kx = p[i++];
        // These key exchanges have one more byte before the identifier. The bytes 8, 0, 0 are one
        // authority: exchange 8, parameter index 0, identifier type 0 with nothing after it.
        if (kx >= 8 && kx <= 10)
            ++i;
        if (i >= n)
            return WTLS_AL_DECODE_ERROR;
        uint8_t type = p[i++];
        size_t skip = 0;
        switch (type) {
        case 0: break;
        case 1:
            if (i + 3 > n)
                return WTLS_AL_DECODE_ERROR;
            skip = 3 + (size_t)p[i + 2];
            break;
        case 2:
        case 255:
            if (i + 1 > n)
                return WTLS_AL_DECODE_ERROR;
            skip = 1 + (size_t)p[i];
            break;
        case 254: skip = 20; break;
        default: return WTLS_AL_HANDSHAKE_FAILURE;
        }
        // Compared with what is left and not added to i first, so that a length running past the
        // end is caught before any byte there is used.
        if (skip > n - i)
            return WTLS_AL_DECODE_ERROR;
        i += skip;
        ++*count;
    }
    return -1;
}

// Drives the handshake by the pending state's stage: 2 after the ClientHello, 4 after a
// ServerHello for a full handshake, 9 once the key exchange is ready, 10 when a certificate
// request came before it, 12 while the server's Finished is awaited. A message that does not fit
// its stage ends in an alert.
int handshakeMessage(int16_t ci, const std::string &msg)
{
    WtlsConn &c = conn(ci);
    const uint8_t *m = reinterpret_cast<const uint8_t *>(msg.data());
    // The length field must cover exactly the rest of the record, so a record holds one whole
    // message. A Finished of 15 bytes must say 12.
    if (msg.size() < 3 || (size_t)(m[1] << 8 | m[2]) != msg.size() - 3) {
        wtls_send_alertMsg(ci, WTLS_AL_DECODE_ERROR, 1);
        return 0;
    }
    const uint8_t *b = m + 3;
    size_t blen = msg.size() - 3;
    int type = m[0];
    // Only an open connection reacts. No handshake is started here: the user is told and may call
    // wtls_connect. In status 3 the request also shows that the server regards the last handshake
    // as done.
    if (type == HS_HELLO_REQUEST) {
        if (c.status != 3 && c.status != 4)
            return 0;
        if (c.status == 3)
            c.status = 4;
        WtlsUser *u = userOf(c.user);
        int16_t s = c.read ? c.read->session : -1;
        if (u && u->hello)
            u->hello(ci, s, (c.flags & CONN_CONNECTED) ? nullptr : wtls_sessionAddr(s), c.port);
        return 0;
    }
    if (c.status == 0)
        return 0;
    WtlsStateP pend = c.pending;
    int16_t s = stateSession(c);
    if (!wtls_validSession(s))
        return 0;
    WtlsScb &sc = scb(s);
    bool authenticated = wtls_is_authenticated(sc.kx) != 0;
    // The alert may free the connection and its session, so each use returns at once and touches
    // neither c nor sc afterwards.
    auto fail = [&](int alert) {
        wtls_send_alertMsg(ci, alert, 1);
        return 0;
    };
    switch (type) {
    case WTLS_HS_SERVER_HELLO: {
        // The fixed parts make 24 bytes: version 1, random 16, id length 1 and six bytes of
        // choices. An 8-byte session id needs 32, and its choices then sit at offsets 26 to 31.
        if (blen < 24)
            return fail(WTLS_AL_DECODE_ERROR);
        if (!pend || pend->stage != 2)
            return fail(WTLS_AL_UNEXPECTED_MESSAGE);
        // The answer to the ClientHello has come, so the timer stops and the flight is forgotten
        // before the content is judged.
        c.retx = 0;
        c.status = 1;
        stopTimer(c);
        c.flight.clear();
        if (b[0] != 1)
            return fail(WTLS_AL_PROTOCOL_VERSION);
        memcpy(pend->cs.server_random, b + 1, 16);
        size_t n = b[17];
        if (n > 0 && blen < 24 + n)
            return fail(WTLS_AL_DECODE_ERROR);
        std::string sid(reinterpret_cast<const char *>(b + 18), n);
        size_t p = 18 + n;
        uint8_t keyId = b[p], bulk = b[p + 1], mac = b[p + 2], comp = b[p + 3], seqMode = b[p + 4],
                refresh = b[p + 5];
        if (n > 0 && (sc.flags & SCB_RESUMABLE) && sid == sc.sid) {
            /* The server resumes the session: an abbreviated handshake. */
            if (bulk != sc.bulk || mac != sc.mac || comp != 0 || seqMode != 2 || refresh > 15)
                return fail(WTLS_AL_HANDSHAKE_FAILURE);
            c.transcript += msg;
            // No key exchange follows: the stored master secret is used again, while the fresh
            // randoms in the pending state make this connection's keys differ. Stage 12 then waits
            // for the server's Finished.
            keyState(*pend, sc);
            pend->cs.refresh_exp = refresh;
            c.keyed = true;
            pend->stage = 12;
            return 0;
        }
        // The server declined to resume, so the session will get a new suite and secret. Its other
        // connections still rely on the old ones and are closed before those are overwritten.
        if (sc.flags & SCB_RESUMABLE) {
            for (size_t i = 0; i < g_wtls.conns.size(); ++i) {
                if ((int16_t)i == ci || !(g_wtls.conns[i].flags & CONN_IN_USE))
                    continue;
                WtlsStateP o = g_wtls.conns[i].pending ? g_wtls.conns[i].pending : g_wtls.conns[i].read;
                if (o && o->session == s)
                    wtls_send_alertMsg((int16_t)i, WTLS_AL_CONNECTION_CLOSE_NOTIFY, 0);
            }
            sc.sid.clear();
            sc.flags &= (uint8_t)~(SCB_RESUMABLE | SCB_SAVED);
        }
        sc.sid = sid;
        // The server names the key exchange by its position in our offer, counted from 1: a keyId
        // of 2 means offer.kx[1]. Zero or a number beyond the offer is refused.
        if (!c.hasOffer || keyId < 1 || keyId > c.offer.kx_count)
            return fail(WTLS_AL_HANDSHAKE_FAILURE);
        sc.kx = c.offer.kx[keyId - 1];
        if (g_wtls.cmConn >= 0 && g_wtls.cmConn != ci)
            return fail(WTLS_AL_INTERNAL_ERROR);
        // An exchange without a certificate does not need the root names, so another connection
        // may have them.
        if (!wtls_is_authenticated(sc.kx))
            releaseCm(ci);
        sc.bulk = bulk;
        sc.mac = mac;
        if (comp != 0 || seqMode != 2 || refresh > 15)
            return fail(WTLS_AL_HANDSHAKE_FAILURE);
        pend->cs.refresh_exp = refresh;
        c.transcript += msg;
        pend->stage = 4;
        return 0;
    }
    case HS_CERTIFICATE: {
        if (!authenticated)
            return fail(WTLS_AL_UNEXPECTED_MESSAGE);
        if (blen < 2 || (size_t)(b[0] << 8 | b[1]) != blen - 2)
            return fail(WTLS_AL_DECODE_ERROR);
        if (!pend || pend->stage != 4)
            return fail(WTLS_AL_UNEXPECTED_MESSAGE);
        // The chain is checked against the roots loaded for the connection that holds the
        // certificate manager, so it must be this one.
        if (g_wtls.cmConn != ci)
            return fail(WTLS_AL_INTERNAL_ERROR);
        c.transcript += msg;
        bool clockOk = false;
        uint32_t now = currentTime(&clockOk);
        if (!clockOk)
            return fail(WTLS_AL_INTERNAL_ERROR); /* never judge validity against a made-up time */
        wtls_Certificate server;
        int expired = 0;
        pend->stage = 5;
        int rc = wtls_verify_chain(b + 2, blen - 2, sc.kx, now, &server, &expired);
        /* A chain that leads to a trusted root but has run out of date is not refused here: the
         * handshake completes and the user of the connection learns of it through the certificate
         * status (2) it is handed, and decides. Everything else wrong with a chain is refused. */
        if (rc == WTLS_CERT_OK || rc == WTLS_CERT_EXPIRED)
            setCertInfo(server, s, expired);
        if (rc != WTLS_CERT_OK && rc != WTLS_CERT_EXPIRED)
            return fail(certAlert(rc));
        std::string body, pre;
        if (wtls_rsa_keyExchange(sc.kx, reinterpret_cast<const uint8_t *>(server.exponent.data()),
                                 server.exponent.size(), reinterpret_cast<const uint8_t *>(server.modulus.data()),
                                 server.modulus.size(), &body, &pre) != WTLS_KX_OK)
            return fail(WTLS_AL_ILLEGAL_PARAMETER);
        bool ok = setMaster(c, s, pre);
        // The pre-master secret is wiped as soon as the master secret exists, also when deriving
        // it failed.
        OPENSSL_cleanse(&pre[0], pre.size());
        if (!ok)
            return fail(WTLS_AL_INTERNAL_ERROR);
        // Only queued. The message goes out with the rest of the flight after the server's hello
        // done.
        c.out.push_back({WTLS_HANDSHAKE, hsMessage(HS_CLIENT_KEY_EXCHANGE, body)});
        pend->stage = 9;
        return 0;
    }
    case HS_SERVER_KEY_EXCHANGE: {
        if (blen == 0)
            return fail(WTLS_AL_DECODE_ERROR);
        // For exchanges without a certificate only; an authenticated one takes the server's key
        // from its certificate.
        if (!pend || pend->stage != 4 || authenticated)
            return fail(WTLS_AL_UNEXPECTED_MESSAGE);
        // There is no certificate to show, so the connection opens without waiting for
        // wtls_proceed.
        g_wtls.cfg.cert_info_wanted = 0;
        c.transcript += msg;
        std::string body, pre;
        if (sc.kx >= WTLS_KX_RSA_ANON && sc.kx <= WTLS_KX_RSA_ANON_768) {
            if (blen < 7 || b[0] != 0)
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
            // Exponent and modulus each follow a two-byte length, after one byte of parameter
            // index. With 3 bytes of exponent and 64 of modulus the body must be 5 + 3 + 64 = 72
            // bytes, no more and no less.
            size_t eLen = (size_t)(b[1] << 8 | b[2]);
            if (3 + eLen + 2 > blen)
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
            size_t nLen = (size_t)(b[3 + eLen] << 8 | b[4 + eLen]);
            if (5 + eLen + nLen != blen)
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
            if (wtls_rsa_keyExchange(sc.kx, b + 3, eLen, b + 5 + eLen, nLen, &body, &pre) != WTLS_KX_OK)
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
        } else if (sc.kx >= WTLS_KX_DH_ANON && sc.kx <= WTLS_KX_DH_ANON_768) {
            /* Explicit parameters only (index 255): private length, prime, generator, then the
             * server's public value. */
            if (blen <= 3 || b[0] != 255)
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
            // L covers the parameter block from b + 3: one byte, then prime and generator, each
            // behind a two-byte length. A 64-byte prime and a 1-byte generator need L = 5 + 64 + 1
            // = 70, so the server's value starts with its length at offset 73.
            size_t L = (size_t)(b[1] << 8 | b[2]);
            if (L > blen - 3 || L < 8)
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
            const uint8_t *q = b + 3;
            size_t pLen = (size_t)(q[1] << 8 | q[2]);
            if (3 + pLen + 2 > L)
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
            size_t gLen = (size_t)(q[3 + pLen] << 8 | q[4 + pLen]);
            if (5 + pLen + gLen != L || gLen < 1 || gLen > pLen || !wtls_check_dhPrimeSize(sc.kx, pLen))
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
            size_t at = 3 + L;
            if (blen - at < 2)
                return fail(WTLS_AL_DECODE_ERROR);
            size_t yLen = (size_t)(b[at] << 8 | b[at + 1]);
            // The public value must fill the message to its end, so trailing bytes are refused as
            // well as missing ones.
            if (yLen == 0 || blen - at - 2 != yLen)
                return fail(WTLS_AL_DECODE_ERROR);
            std::string pub;
            if (wtls_dh_keyExchange(q + 3, pLen, q + 5 + pLen, gLen, b + at + 2, yLen, &pub, &pre) != WTLS_KX_OK)
                return fail(WTLS_AL_ILLEGAL_PARAMETER);
            body = u16(pub.size()) + pub;
        } else {
            return fail(WTLS_AL_INTERNAL_ERROR);
        }
        bool ok = setMaster(c, s, pre);
        OPENSSL_cleanse(&pre[0], pre.size());
        if (!ok)
            return fail(WTLS_AL_INTERNAL_ERROR);
        c.out.push_back({WTLS_HANDSHAKE, hsMessage(HS_CLIENT_KEY_EXCHANGE, body)});
        pend->stage = 9;
        return 0;
    }
    case HS_CERTIFICATE_REQUEST: {
        if (!authenticated)
            return fail(WTLS_AL_UNEXPECTED_MESSAGE);
        if (blen < 2 || (size_t)(b[0] << 8 | b[1]) != blen - 2)
            return fail(WTLS_AL_DECODE_ERROR);
        if (!pend || (pend->stage != 4 && pend->stage != 9))
            return fail(WTLS_AL_UNEXPECTED_MESSAGE);
        if (g_wtls.cmConn != ci)
            return fail(WTLS_AL_INTERNAL_ERROR);
        if (sc.kx < 5 || sc.kx > 10)
            return fail(WTLS_AL_ILLEGAL_PARAMETER);
        c.transcript += msg;
        if (blen > 2) {
            /* The authorities go to the certificate manager, which holds no client certificate
             * on this phone and refuses every such request. */
            int count = 0;
            int alert = readAuthorities(b + 2, blen - 2, &count);
            if (alert >= 0)
                return fail(alert);
            device_Get_clientCertificate(count, b + 2);
            return fail(WTLS_AL_INTERNAL_ERROR);
        }
        /* An empty client Certificate goes before the key exchange. */
        c.out.insert(c.out.begin(), {WTLS_HANDSHAKE, hsMessage(HS_CERTIFICATE, std::string(2, '\0'))});
        // A request that comes before the key exchange moves to stage 10, which hello done also
        // accepts. After the exchange the stage stays 9.
        if (pend->stage == 4)
            pend->stage = 10;
        return 0;
    }
    case HS_SERVER_HELLO_DONE: {
        if (!pend || (pend->stage != 4 && pend->stage != 9 && pend->stage != 10))
            return fail(WTLS_AL_UNEXPECTED_MESSAGE);
        bool offered = false;
        // The suite the server chose is compared with our offer here, before anything protected is
        // sent. Together with keyed this stops a handshake whose suite was not offered or whose
        // key exchange never came.
        for (int i = 0; i < c.offer.suite_count; ++i)
            offered = offered || (c.offer.bulk[i] == sc.bulk && c.offer.mac[i] == sc.mac);
        if (!offered || !c.keyed)
            return fail(WTLS_AL_HANDSHAKE_FAILURE);
        c.transcript += msg;
        pend->stage = 3;
        // The queued messages enter the transcript in the order they will be sent, after the hello
        // done. makeFinished digests the result, so the order must not change.
        for (const WtlsOut &o : c.out)
            c.transcript += o.content;
        releaseCm(ci);
        makeFinished(c, s);
        startTimer(ci);
        c.status = 2;
        c.retx = 1;
        std::vector<WtlsOut> flight;
        flight.swap(c.out);
        // A datagram that could not be sent is no reason to stop: the flight has been stored by
        // then, and the timer sends it again.
        if (sendRecords(ci, flight, &c.flight) == WTLS_E_INTERNAL) {
            stopTimer(c);
            c.flight.clear();
            return fail(WTLS_AL_INTERNAL_ERROR);
        }
        // In a full handshake the pending state remains after our change_cipher_spec, as the
        // server's has yet to come. It is the same object that switchRead will make the receiving
        // state, where the Finished looks for stage 12.
        if (c.pending)
            c.pending->stage = 12;
        else if (c.write)
            c.write->stage = 12;
        return 0;
    }
    case WTLS_HS_FINISHED: {
        if (blen != 12)
            return fail(WTLS_AL_DECODE_ERROR);
        // Looking at the receiving state, not the pending one, makes sure that the server's
        // change_cipher_spec came first.
        if (!c.read || c.read->stage != 12)
            return fail(WTLS_AL_UNEXPECTED_MESSAGE);
        int hash = hashOfMac(sc.mac);
        uint8_t expect[12];
        // The server's Finished covers the messages before it, so it is checked before being added
        // to the transcript. The flag false selects the server's value.
        wtls_finished(sc.master, false, digest(c.transcript, hash), hash, expect);
        if (CRYPTO_memcmp(expect, b, 12) != 0)
            return fail(WTLS_AL_DECRYPT_ERROR);
        bool wanted = g_wtls.cfg.cert_info_wanted != 0;
        // No pending state means that both directions have switched: this was a full handshake,
        // our Finished went out first, and nothing more has to be sent.
        if (!c.pending) {
            c.retx = 0;
            stopTimer(c);
            c.flight.clear();
            c.transcript.clear();
            // When the certificate is to be shown, the connection stays in status 1, where
            // wtls_send refuses data, until wtls_proceed opens it.
            c.status = wanted ? 1 : 4;
            sc.flags |= SCB_RESUMABLE;
            if (sc.addr >= 0) {
                WtlsAddr &e = g_wtls.addrs[(size_t)sc.addr];
                // A record stored for another client identity is replaced only when the device
                // agrees. A session that is not saved remains resumable in memory.
                bool mayWrite = !(e.flags & ADDR_OTHER_ID) || device_if_overwrite_session();
                if (mayWrite && wtls_save_sessionInfo(s)) {
                    e.flags &= (uint8_t)~ADDR_OTHER_ID;
                    sc.flags |= SCB_SAVED;
                }
            }
            report(ci, s);
            return 0;
        }
        // The abbreviated handshake: the server finished first, so its message belongs in the
        // transcript that our own Finished covers. Sending the change_cipher_spec completes the
        // second switch.
        c.transcript += msg;
        c.pending->stage = 11;
        makeFinished(c, s);
        std::vector<WtlsOut> flight;
        flight.swap(c.out);
        if (sendRecords(ci, flight, &c.flight) != WTLS_SUCCESS)
            return fail(WTLS_AL_INTERNAL_ERROR);
        c.transcript.clear();
        c.status = wanted ? 1 : 3;
        sc.flags |= SCB_RESUMABLE;
        releaseCm(ci);
        report(ci, s);
        return 0;
    }
    default: return fail(WTLS_AL_UNEXPECTED_MESSAGE);
    }
}
} // namespace

/* ---- module life ---- */

int wtls_initialize(const wtls_config *cfg)
{
    // The old state is dropped before the configuration is checked, so a refused configuration
    // also leaves the module without its former sessions.
    WtlsModule fresh;
    g_wtls = fresh;
    if (cfg && !configOk(*cfg))
        return WTLS_E_INIT;
    g_wtls.cfg = cfg ? *cfg : defaults();
    g_wtls.users.assign(g_wtls.cfg.max_users, WtlsUser());
    g_wtls.scbs.assign(g_wtls.cfg.max_sessions, WtlsScb());
    g_wtls.conns.assign(g_wtls.cfg.max_connections, WtlsConn());
    g_wtls.addrs.assign(g_wtls.cfg.addr_entries, WtlsAddr());
    memset(&g_wtls.certInfo, 0, sizeof g_wtls.certInfo);
    if (!wtls_prepareSlotArray() || !wtls_initialize_moduleContextBlock())
        return WTLS_E_INIT;
    // WDP must be initialised before this, since wdp_initialize clears its user table and would
    // remove this registration.
    g_wtls.wdpUser = wdp_register(wtls_recv_data, 0, 0);
    if (g_wtls.wdpUser < 0)
        return WTLS_E_INIT;
    g_wtls.tokenPresent = wtls_wim_isPresent() != 0;
    // Set once everything before it has succeeded; the index checks and wtls_register refuse to
    // work without it.
    g_wtls.initialized = true;
    return WTLS_SUCCESS;
}

void wtls_get_configParams(wtls_config *cfg)
{
    if (cfg)
        *cfg = g_wtls.initialized ? g_wtls.cfg : defaults();
}

void wtls_set_configParams(const wtls_config *cfg)
{
    // The tables keep the size they got at initialisation, so the four counts must match them
    // exactly. Timers, limits and flags may change.
    if (cfg && configOk(*cfg) && g_wtls.initialized && cfg->max_users == g_wtls.users.size() &&
        cfg->max_sessions == g_wtls.scbs.size() && cfg->max_connections == g_wtls.conns.size() &&
        cfg->addr_entries == g_wtls.addrs.size())
        g_wtls.cfg = *cfg;
}

int wtls_shutdown(void)
{
    if (!g_wtls.initialized)
        return 0;
    // Users are removed while the module still counts as initialised, because closing their
    // sessions sends alerts, and that path refuses connections once the flag is down.
    for (size_t u = 0; u < g_wtls.users.size(); ++u)
        if (g_wtls.users[u].inUse)
            wtls_deregister((int16_t)u);
    int rc = wdp_deregister(g_wtls.wdpUser);
    for (WtlsScb &s : g_wtls.scbs)
        OPENSSL_cleanse(s.master, sizeof s.master);
    g_wtls.initialized = false;
    g_wtls.wdpUser = -1;
    return rc;
}

int wtls_get_userId(int *id)
{
    if (!g_wtls.initialized || !id)
        return WTLS_INVALID_USER;
    *id = g_wtls.wdpUser;
    return WTLS_SUCCESS;
}

// Resends the stored flight unchanged. The count starts at 1 with the first sending, so the
// default limit of 8 allows seven repeats; the next timeout closes the connection and tells the
// user.
void wtls_timeout(int slot, uint16_t info)
{
    int16_t ci = (int16_t)info;
    if (!wtls_validConn(ci))
        return;
    WtlsConn &c = conn(ci);
    // A timer that was stopped or replaced may still deliver its event; the slot and status checks
    // drop it.
    if (c.status != 2 || c.timer != slot)
        return;
    c.timer = -1;
    if (c.retx < g_wtls.cfg.max_retx && (c.write || c.pending)) {
        ++c.retx;
        startTimer(ci);
        // The same bytes go out again, so sequence numbers, checksums and transcript remain those
        // of the first sending.
        sendDatagram(c, c.flight);
        return;
    }
    wtls_send_alertMsg(ci, WTLS_AL_CONNECTION_CLOSE_NOTIFY, 1);
}

// Continues a connect that had to wait for the root names and follows the state of the token. The
// message is deleted at the end whichever branch ran, so no branch may delete or keep it.
void wtls_handle_message(uint32_t id, void *msg)
{
    if (id == WTLS_RECV_CM_STATUS && msg && wap_message_length(msg) >= 4) {
        int32_t ci;
        memcpy(&ci, msg, 4);
        // The connection may have been closed, or its slot taken by another, since the message was
        // posted. Only the one that holds the certificate manager and still waits in stage 1 goes
        // on.
        if (wtls_validConn((int16_t)ci) && g_wtls.cmConn == ci && conn((int16_t)ci).pending &&
            conn((int16_t)ci).pending->stage == 1) {
            loadRootNames();
            WtlsConn &c = conn((int16_t)ci);
            c.pending->stage = 0;
            bool renegotiating = c.status == 4;
            sendClientHello((int16_t)ci);
            // sendClientHello reports through the status: only 2 means that the handshake is under
            // way and must be counted.
            if (c.status == 2 && c.pending && wtls_validSession(c.pending->session)) {
                ++scb(c.pending->session).inHandshake;
                /* The open state no longer counts as established while the new one is made. */
                if (renegotiating && c.write && wtls_validSession(c.write->session) && scb(c.write->session).established)
                    --scb(c.write->session).established;
            }
        }
    } else if (id == 533010) {
        g_wtls.tokenPresent = true;
    } else if (id == 533011) {
        /* The token has gone: nothing of a session was kept on it (no token session ever opened
         * here), so only what was read from it is forgotten. */
        g_wtls.tokenPresent = false;
        g_wtls.mechCount = 0;
    } else if (id == 533016) {
        /* No connection waits on a token request (none is ever started): the token session is
         * over. */
        g_wtls.tokenSessionOpen = false;
    } else if (id == 533013) {
        device_Log_message(0, "WTLS: a token answer nobody waits for is dropped\n");
    }
    device_Delete_message(msg);
}

/* ---- the security token ---- */

namespace {
/* A token session for one step; false when the token cannot be used. */
bool openTokenSession()
{
    uint8_t session = 0, second = 0;
    if (!wtls_wim_openSession(&session, &second))
        return false;
    // The handle is kept in the module state because closeTokenSession and the token calls take it
    // from there. Each successful opening must be paired with a closing.
    g_wtls.tokenSession = session;
    g_wtls.tokenSessionOpen = true;
    return true;
}

void closeTokenSession()
{
    wtls_wim_closeSession(g_wtls.tokenSession);
    g_wtls.tokenSessionOpen = false;
}
} // namespace

/* ---- users ---- */

int wtls_register(wtls_data_cb data)
{
    // The returned index is the user id for the other calls. The slot is reset first, so callbacks
    // of a former user cannot be called for the new one.
    if (!g_wtls.initialized)
        return WTLS_E_NO_USER;
    for (size_t i = 0; i < g_wtls.users.size(); ++i)
        if (!g_wtls.users[i].inUse) {
            g_wtls.users[i] = WtlsUser();
            g_wtls.users[i].inUse = true;
            g_wtls.users[i].data = data;
            return (int)i;
        }
    return WTLS_E_NO_USER;
}

int wtls_augment_callbacks(int16_t user, wtls_connSuccess_cb success, wtls_connClose_cb connClose,
                           wtls_sessClose_cb sessClose, wtls_warning_cb warning, wtls_helloRequest_cb hello,
                           wtls_status_cb resStatus, wtls_status_cb createStatus)
{
    WtlsUser *u = userOf(user);
    if (!u)
        return WTLS_INVALID_USER;
    // A null argument keeps the callback that is set, so callbacks can be added in several calls
    // but not removed one by one.
    if (success) u->success = success;
    if (connClose) u->connClose = connClose;
    if (sessClose) u->sessClose = sessClose;
    if (warning) u->warning = warning;
    if (hello) u->hello = hello;
    if (resStatus) u->resStatus = resStatus;
    if (createStatus) u->createStatus = createStatus;
    return WTLS_SUCCESS;
}

int wtls_deregister(int16_t user)
{
    if (!validUser(user))
        return WTLS_INVALID_USER;
    // Sessions are closed first, which tells the servers and frees their connections. The second
    // loop takes what has no session, such as a connection that was never started.
    for (size_t s = 0; s < g_wtls.scbs.size(); ++s)
        if ((g_wtls.scbs[s].flags & SCB_IN_USE) && g_wtls.scbs[s].user == user)
            wtls_close_session((int16_t)s, 1);
    for (size_t c = 0; c < g_wtls.conns.size(); ++c)
        if ((g_wtls.conns[c].flags & CONN_IN_USE) && g_wtls.conns[c].user == user)
            freeConnection((int16_t)c);
    g_wtls.users[(size_t)user] = WtlsUser();
    return WTLS_SUCCESS;
}

/* ---- sessions ---- */

int wtls_create_session(int16_t user, const wap_addr *server)
{
    if (!validUser(user))
        return WTLS_INVALID_USER;
    if (!validAddr(server))
        return WTLS_E_ARG;
    if (!wtls_prepareSlotArray())
        return WTLS_E_INIT;
    /* With a token present a stored session is looked for on the token first; a token that opens
     * no session or starts no lookup fails the creation. A started lookup could only go on with the
     * token's answer, which this phone's binding never gives. */
    if (g_wtls.tokenPresent) {
        if (!openTokenSession())
            return WTLS_E_INTERNAL;
        const uint8_t secretKey = 4, flags = 0x81, none = 0;
        const wtls_TokenAttribute lookup[4] = {{0, &secretKey, 1}, {10, &flags, 1}, {22, &none, 1}, {39, &none, 1}};
        uint16_t objects = 0;
        C_FindObjectsInit(g_wtls.tokenSession, lookup, 4, &objects);
        closeTokenSession();
        return WTLS_E_INTERNAL;
    }
    // The argument 1 asks for an entry to be made when the server has none; the lookup in
    // wtls_get_existingSession passes 0 first.
    int a = wtls_get_addrIndex(server, 1);
    if (a < 0)
        return WTLS_E_NO_ENTRY;
    for (size_t i = 0; i < g_wtls.scbs.size(); ++i)
        if (!(g_wtls.scbs[i].flags & SCB_IN_USE)) {
            WtlsScb &s = g_wtls.scbs[i];
            s = WtlsScb();
            s.user = user;
            s.addr = (int16_t)a;
            // Not resumable yet: that mark comes with the first completed handshake, and until
            // then wtls_connect needs at least one key exchange in the offer.
            s.flags = SCB_IN_USE | SCB_CREATED;
            g_wtls.addrs[(size_t)a].sess = (int16_t)i;
            return (int)i;
        }
    return WTLS_E_NO_ENTRY;
}

// Looks for a session to resume, first among those in memory, then in the stored records. out is
// written only on success. A server without an address entry gets one only when a stored record
// for it exists.
int wtls_get_existingSession(const wap_addr *server, int16_t user, int16_t *out)
{
    if (!validUser(user) || !server || !out)
        return WTLS_SESSION_NOT_FOUND;
    int a = wtls_get_addrIndex(server, 0);
    std::string rec;
    uint16_t r = WTLS_NO_RECORD;
    if (a < 0) {
        r = wtls_find_cachedRecord(server, &rec);
        if (r == WTLS_NO_RECORD)
            return WTLS_SESSION_NOT_FOUND;
        a = wtls_get_addrIndex(server, 1);
        if (a < 0)
            return WTLS_SESSION_NOT_FOUND;
        g_wtls.addrs[(size_t)a].record = r;
    }
    for (size_t i = 0; i < g_wtls.scbs.size(); ++i) {
        const WtlsScb &s = g_wtls.scbs[i];
        // A session in memory must belong to the same user, since its callbacks go to that user.
        if ((s.flags & SCB_IN_USE) && (s.flags & SCB_RESUMABLE) && s.user == user && s.addr == a) {
            *out = (int16_t)i;
            return WTLS_SUCCESS;
        }
    }
    // Still empty when the address entry existed already; the storage is asked only now, after no
    // session in memory matched.
    if (rec.empty()) {
        r = wtls_find_cachedRecord(server, &rec);
        g_wtls.addrs[(size_t)a].record = r;
        if (r == WTLS_NO_RECORD)
            return WTLS_SESSION_NOT_FOUND;
    }
    /* A cached session is resumed only for the client identity it was made for. */
    if (wtls_record_identity(rec) != g_wtls.clientIdentity) {
        // Marks that the stored record is another identity's, so a later handshake does not
        // replace it without asking the device.
        g_wtls.addrs[(size_t)a].flags |= ADDR_OTHER_ID;
        return WTLS_SESSION_NOT_FOUND;
    }
    for (size_t i = 0; i < g_wtls.scbs.size(); ++i)
        if (!(g_wtls.scbs[i].flags & SCB_IN_USE)) {
            WtlsScb &s = g_wtls.scbs[i];
            s = WtlsScb();
            s.addr = (int16_t)a;
            s.flags = SCB_IN_USE;
            // A record without a session id cannot be offered to the server, so it is treated like
            // one that does not read, and the slot is given back.
            if (!wtls_store_sessionInfo((int16_t)i, rec) || s.sid.empty()) {
                s = WtlsScb();
                return WTLS_SESSION_NOT_FOUND;
            }
            s.flags = SCB_IN_USE | SCB_RESUMABLE | SCB_SAVED;
            s.user = user;
            g_wtls.addrs[(size_t)a].sess = (int16_t)i;
            *out = (int16_t)i;
            return WTLS_SUCCESS;
        }
    return WTLS_SESSION_NOT_FOUND;
}

int wtls_set_sessionOption(int16_t s, int option)
{
    if (!wtls_validSession(s))
        return WTLS_E_NO_SESSION;
    if (option != 1)
        return WTLS_E_OPTION;
    // From here on wtls_connect refuses the session. Handshakes in progress are ended, while
    // established connections go on until they are closed.
    scb(s).flags |= SCB_CLOSE_REQ;
    for (size_t i = 0; i < g_wtls.conns.size() && scb(s).inHandshake > 0; ++i) {
        WtlsConn &c = g_wtls.conns[i];
        if ((c.flags & CONN_IN_USE) && c.pending && c.pending->session == s)
            wtls_close_connection((int16_t)i, 0);
    }
    return WTLS_SUCCESS;
}

int wtls_get_sessionInfo(int16_t s, wtls_SessionInfo *info)
{
    if (!info)
        return WTLS_E_ARG;
    if (!wtls_validSession(s))
        return WTLS_E_NO_SESSION;
    const WtlsScb &sc = scb(s);
    // Before the first completed handshake the suite fields say nothing about what was agreed, so
    // they are not given out.
    if (!(sc.flags & SCB_RESUMABLE))
        return WTLS_E_NOT_NEGOTIATED;
    memset(info, 0, sizeof *info);
    if (const wap_addr *a = wtls_sessionAddr(s))
        info->server = *a;
    info->mac = sc.mac;
    info->bulk = sc.bulk;
    info->key_exchange = sc.kx;
    info->established = sc.established;
    info->close_requested = (sc.flags & SCB_CLOSE_REQ) ? 1 : 0;
    return WTLS_SUCCESS;
}

// Closes the session's connections and drops its id. With release the slot is freed too and its
// secret wiped; without it the session stays in its slot but can no longer be offered for
// resumption.
int wtls_close_session(int16_t s, int release)
{
    if (!wtls_validSession(s))
        return WTLS_E_NO_SESSION;
    WtlsScb &sc = scb(s);
    for (size_t i = 0; i < g_wtls.conns.size(); ++i) {
        WtlsConn &c = g_wtls.conns[i];
        if (!(c.flags & CONN_IN_USE))
            continue;
        bool mine = (c.pending && c.pending->session == s) || (c.read && c.read->session == s) ||
                    (c.write && c.write->session == s);
        if (!mine)
            continue;
        bool otherId = sc.addr >= 0 && (g_wtls.addrs[(size_t)sc.addr].flags & ADDR_OTHER_ID);
        // A session_close_notify also deletes the stored record. It is sent when the user asked
        // for that through wtls_proceed, or when nothing is stored under this address; otherwise
        // only the connection is closed and the record stays for a later resumption. The loop can
        // stop after it, because that alert takes the whole session down.
        if (g_wtls.deleteSaved || (!(sc.flags & SCB_SAVED) && !otherId)) {
            g_wtls.deleteSaved = 0;
            wtls_send_alertMsg((int16_t)i, WTLS_AL_SESSION_CLOSE_NOTIFY, 0);
            break;
        }
        if (sc.addr >= 0)
            g_wtls.addrs[(size_t)sc.addr].sess = WTLS_E_NO_SESSION;
        wtls_send_alertMsg((int16_t)i, WTLS_AL_CONNECTION_CLOSE_NOTIFY, 0);
    }
    if (!wtls_validSession(s)) /* a session_close_notify has released it already */
        return WTLS_SUCCESS;
    const wap_addr *a = wtls_sessionAddr(s);
    if (g_wtls.cfg.cert_info_wanted && a && wtls_addrEqual(*a, g_wtls.certInfo.server))
        g_wtls.certInfo.valid = 0;
    if (sc.addr >= 0)
        g_wtls.addrs[(size_t)sc.addr].sess = WTLS_E_NO_SESSION;
    sc.sid.clear();
    if (release) {
        OPENSSL_cleanse(sc.master, sizeof sc.master);
        sc = WtlsScb();
    }
    return WTLS_SUCCESS;
}

int wtls_forget_savedSession(int16_t s)
{
    if (!wtls_validSession(s))
        return WTLS_E_NO_SESSION;
    deleteCachedRecordOf(s, false);
    return WTLS_SUCCESS;
}

// Moves a session to the entry of another server address, which inherits the session and record
// numbers of the old entry, so the stored record is still found from there.
int wtls_update_servAddrEntry(const wap_addr *server, int16_t s)
{
    if (!wtls_validSession(s))
        return WTLS_E_NO_SESSION;
    int a = wtls_get_addrIndex(server, 1);
    if (a < 0)
        return WTLS_E_NO_ENTRY;
    WtlsScb &sc = scb(s);
    if (sc.addr >= 0 && sc.addr != a) {
        g_wtls.addrs[(size_t)a].sess = g_wtls.addrs[(size_t)sc.addr].sess;
        g_wtls.addrs[(size_t)a].record = g_wtls.addrs[(size_t)sc.addr].record;
    }
    sc.addr = (int16_t)a;
    return WTLS_SUCCESS;
}

int wtls_get_securityLevelInfo(uint32_t *keyBits, uint8_t *status)
{
    // Indexed by bulk cipher, in bytes and multiplied by 8 below: cipher 3 gives 16 * 8 = 128
    // bits. A number outside the table counts as 0.
    static const uint8_t effective[10] = {0, 5, 7, 16, 5, 7, 21, 5, 7, 16};
    if (keyBits)
        *keyBits = 0;
    if (status)
        *status = 6;
    // Describes the first session with an open connection. Without one the result is 0, with 0
    // bits and status 6; an unauthenticated session also leaves the status at 6.
    for (const WtlsScb &s : g_wtls.scbs)
        if ((s.flags & SCB_IN_USE) && s.established > 0) {
            if (keyBits)
                *keyBits = (uint32_t)(s.bulk < 10 ? effective[s.bulk] : 0) * 8;
            if (status && wtls_is_authenticated(s.kx))
                *status = g_wtls.certInfo.status;
            return 1;
        }
    return 0;
}

/* ---- connections ---- */

int wtls_socket(int sock, int16_t user, int connected)
{
    if (sock < 0 || sock >= WDP_SOCKETS || !g_wtls.initialized)
        return WTLS_INVALID_SOCKET;
    if (!validUser(user))
        return WTLS_INVALID_USER;
    for (size_t i = 0; i < g_wtls.conns.size(); ++i)
        if (!(g_wtls.conns[i].flags & CONN_IN_USE)) {
            WtlsConn &c = g_wtls.conns[i];
            // The slot is cleared before use, so nothing of the former connection remains. The
            // port is set afterwards with wtls_set_remotePort when the socket is not connected.
            c = WtlsConn();
            c.flags = CONN_IN_USE | CONN_IDENTIFY | (connected ? CONN_CONNECTED : 0);
            c.user = user;
            c.sock = {WAP_ENDPOINT_WDP, (uint16_t)sock};
            return (int)i;
        }
    return WTLS_E_CONN_FULL;
}

int wtls_set_remotePort(int16_t ci, uint16_t port)
{
    if (!wtls_validConn(ci))
        return WTLS_E_NO_CONNECTION;
    // The port may change only before anything was sent, because incoming datagrams are matched to
    // the connection by it.
    if ((conn(ci).flags & CONN_CONNECTED) || conn(ci).status != 0 || conn(ci).pending)
        return WTLS_E_STARTED;
    conn(ci).port = port;
    return WTLS_SUCCESS;
}

int wtls_get_remotePort(int16_t ci, uint16_t *port)
{
    if (!port)
        return WTLS_E_ARG;
    if (!wtls_validConn(ci))
        return WTLS_E_NO_CONNECTION;
    if (conn(ci).flags & CONN_CONNECTED)
        return WTLS_E_STARTED;
    *port = conn(ci).port;
    return WTLS_SUCCESS;
}

int wtls_get_connStatus(int16_t ci) { return wtls_validConn(ci) ? conn(ci).status : WTLS_E_NO_CONNECTION; }

// Starts a handshake on an idle connection, or a new one on an open connection. WTLS_SUCCESS means
// only that it has begun: the outcome comes through the success or connClose callback. The checks
// come before any change, so a refused offer leaves the connection as it was.
int wtls_connect(int16_t s, int16_t ci, const wtls_suites *offer)
{
    if (!wtls_validConn(ci))
        return WTLS_E_NO_CONNECTION;
    if (!offer)
        return WTLS_E_ARG;
    if (!wtls_validSession(s))
        return WTLS_E_NO_SESSION;
    WtlsConn &c = conn(ci);
    WtlsScb &sc = scb(s);
    if (sc.flags & SCB_CLOSE_REQ)
        return WTLS_E_CONNECT;
    // A connected connection only needs a session of the same user. An unconnected one takes its
    // destination from the session's address entry, so that entry must exist.
    if ((c.flags & CONN_CONNECTED) ? sc.user != c.user : sc.addr < 0)
        return WTLS_E_CONNECT;
    if ((c.status != 0 && c.status != 4) || c.pending)
        return WTLS_E_CONNECT;
    if (offer->suite_count == 0 || offer->suite_count > WTLS_SUITES_MAX || offer->kx_count > WTLS_SUITES_MAX)
        return WTLS_E_CONNECT;
    for (int i = 0; i < offer->suite_count; ++i) {
        if (offer->mac[i] > 7)
            return WTLS_E_MAC;
        if (offer->bulk[i] > 6)
            return WTLS_E_BULK;
    }
    bool authenticated = false;
    for (int i = 0; i < offer->kx_count; ++i) {
        if (offer->kx[i] == 1 || offer->kx[i] > 10)
            return WTLS_E_KEYX;
        if (offer->param[i] > 2)
            return WTLS_E_PARAM_INDEX;
        authenticated = authenticated || wtls_is_authenticated(offer->kx[i]);
    }
    // The root names are kept once for the whole module, so a second authenticated handshake has
    // to wait until the first lets go of them.
    if (authenticated && g_wtls.cmConn != WTLS_E_NO_CONNECTION && g_wtls.cmConn != ci)
        return WTLS_E_CM_BUSY;
    /* While a token is present, a session whose key exchange is not known to be in memory takes
     * its client random from the token; a token that cannot give it fails the connect. */
    if (g_wtls.tokenPresent && !(sc.flags & SCB_RESUMABLE)) {
        if (!openTokenSession())
            return WTLS_E_INTERNAL;
        uint8_t random[12];
        C_GenerateRandom(g_wtls.tokenSession, random, (int)sizeof random);
        closeTokenSession();
        return WTLS_E_INTERNAL;
    }
    // Without a key exchange to offer, only resuming an earlier session can work.
    if (offer->kx_count == 0 && !(sc.flags & SCB_RESUMABLE))
        return WTLS_E_CONNECT;
    if (authenticated)
        g_wtls.cfg.cert_info_wanted = 1;
    auto st = std::make_shared<WtlsState>();
    uint8_t zero[20] = {0}, r[16] = {0};
    wtls_init_state(&st->cs, 0, 0, zero, r, r);
    st->session = s;
    c.pending = st;
    c.offer = *offer;
    c.hasOffer = true;
    c.retried = false;
    bool renegotiating = c.status == 4;
    if (authenticated) {
        g_wtls.cmConn = ci;
        st->stage = 1;
        int32_t msg[3] = {ci, 0, 0};
        // Loading the roots and sending the ClientHello are left to wtls_handle_message when the
        // message can be posted. If it cannot, both happen right here.
        if (device_Post_message(WTLS_RECV_CM_STATUS, MOD_WTLS, msg) == 1)
            return WTLS_SUCCESS;
        st->stage = 0;
        loadRootNames();
    }
    sendClientHello(ci);
    // The ClientHello did not go out. Everything the attempt took is given back, and an open
    // connection keeps its old states and its status, so it can still be used.
    if (c.status != 2) {
        releaseCm(ci);
        c.pending.reset();
        c.hasOffer = false;
        if (!renegotiating)
            c.status = 0;
        return WTLS_E_CONNECT;
    }
    ++sc.inHandshake;
    // As in wtls_handle_message, the connection counts as in handshake and no longer as
    // established; the second cipher switch reverses this.
    if (renegotiating && sc.established)
        --sc.established;
    return WTLS_SUCCESS;
}

// Finds a connection that is open with no handshake running, so a caller can use it again for the
// same session and port.
int wtls_get_connection(int16_t s, int16_t user, uint16_t port)
{
    for (size_t i = 0; i < g_wtls.conns.size(); ++i) {
        const WtlsConn &c = g_wtls.conns[i];
        if ((c.flags & CONN_IN_USE) && c.user == user && c.port == port && !c.pending && c.read &&
            c.read->session == s)
            return (int)i;
    }
    return WTLS_E_NO_CONNECTION;
}

int wtls_close_connection(int16_t ci, int freeEntry)
{
    if (!wtls_validConn(ci))
        return WTLS_E_NO_CONNECTION;
    if (conn(ci).status == 0 && !conn(ci).pending) {
        /* Nothing went to the server on it, so nothing is told; a connection let go is still freed,
         * or each connect that failed would keep one of the few entries for good. */
        if (freeEntry)
            freeConnection(ci);
        return WTLS_SUCCESS;
    }
    wtls_send_alertMsg(ci, WTLS_AL_CONNECTION_CLOSE_NOTIFY, 0);
    // The alert normally frees the connection already. This covers a connection for which it found
    // no session state, and does no harm otherwise.
    if (freeEntry && ci >= 0 && (size_t)ci < g_wtls.conns.size())
        freeConnection(ci);
    return WTLS_SUCCESS;
}

// The largest content wtls_send accepts. From 2013 - 5 = 2008 bytes the protection is subtracted:
// a 20-byte MAC and 8 bytes for a block cipher leave 1980.
int wtls_get_mtu(int16_t ci)
{
    if (!wtls_validConn(ci))
        return WTLS_E_NO_CONNECTION;
    const WtlsConn &c = conn(ci);
    int mtu = 2013 - 5;
    if (c.write && wtls_validSession(c.write->session)) {
        const WtlsScb &s = scb(c.write->session);
        mtu -= macSizeOf(s.mac) + (blockCipher(s.bulk) ? 8 : 0);
    }
    return mtu > 65535 ? 65535 : mtu;
}

int wtls_send(int16_t ci, dbuff *data)
{
    if (!data || !data->buff_start || data->data_length == 0) {
        if (data)
            dbuff_release(data);
        return WTLS_E_ARG;
    }
    // The content is copied and the buffer released before the connection is checked, so the
    // caller gives the buffer up in every case, errors included.
    std::string content(reinterpret_cast<const char *>(data->buff_start + data->data_offset), data->data_length);
    dbuff_release(data);
    if (!wtls_validConn(ci))
        return WTLS_E_NO_CONNECTION;
    WtlsConn &c = conn(ci);
    if (!c.read || !c.write || !wtls_validSession(c.write->session) ||
        !(scb(c.write->session).flags & SCB_RESUMABLE) || (int)content.size() > wtls_get_mtu(ci))
        return WTLS_E_SEND;
    if (c.status != 3 && c.status != 4)
        return WTLS_E_SEND;
    return sendRecords(ci, {{WTLS_APPLICATION_DATA, content}}, nullptr) == WTLS_SUCCESS ? WTLS_SUCCESS : WTLS_E_SEND;
}

// The receive callback registered with WDP. It owns the buffer and releases it at once, working on
// a copy. A datagram goes to its connection or is reported to the user as a HelloRequest; one that
// fits no started connection is answered with an alert.
int wtls_recv_data(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data)
{
    if (!data)
        return 0;
    std::string dgram;
    if (data->buff_start)
        dgram.assign(reinterpret_cast<const char *>(data->buff_start + data->data_offset), data->data_length);
    dbuff_release(data);
    if (!g_wtls.initialized || !ep || ep->kind != WAP_ENDPOINT_WDP || (src && !validAddr(src)) || dgram.empty())
        return 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(dgram.data());
    int ci = findConnection(ep, src, srcPort);
    bool helloRequest = false;
    if (!(p[0] & WTLS_REC_CIPHER) && (p[0] & 0x0F) == WTLS_HANDSHAKE) {
        // The handshake type stands behind the type byte and the two-byte sequence number, at
        // offset 3, or at 5 when a length field is present.
        size_t at = 3 + ((p[0] & WTLS_REC_LENGTH) ? 2 : 0);
        helloRequest = dgram.size() > at && p[at] == HS_HELLO_REQUEST;
    }
    if (ci >= 0 && (helloRequest || conn((int16_t)ci).status != 0)) {
        if (helloRequest && !configuredAddress(src))
            return 0;
        WtlsConn &c = conn((int16_t)ci);
        // The server asks for a handshake on a connection that has not started. With a source
        // address the user is told only if a session to resume is found, and starts the handshake
        // itself.
        if (helloRequest && c.status == 0) {
            int16_t s = WTLS_E_NO_SESSION;
            int found = src ? wtls_get_existingSession(src, c.user, &s) : WTLS_SESSION_NOT_FOUND;
            WtlsUser *u = userOf(c.user);
            if (u && u->hello && (!src || found == WTLS_SUCCESS))
                u->hello((int16_t)ci, found == WTLS_SUCCESS ? s : (int16_t)WTLS_E_NO_SESSION, src, c.port);
            return 0;
        }
        processRecords((int16_t)ci, p, dgram.size());
        return 0;
    }
    // An alert is not answered with an alert, or two ends that do not know each other could keep
    // replying for ever.
    if ((p[0] & 0x0F) == WTLS_ALERT)
        return 0;
    /* Nothing here knows this peer: tell it so, without protection, once per datagram. */
    std::string reply("\x42\xFF\xFF\x03\x05", 5);
    uint8_t sum[4];
    // The checksum covers the whole datagram received, by which its sender can match the reply to
    // what it sent.
    wtls_compute_checksum(p, dgram.size(), sum);
    reply.append(reinterpret_cast<const char *>(sum), 4);
    dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)reply.size(), 1));
    if (!d.buff_start)
        return 0;
    memcpy(d.buff_start, reply.data(), reply.size());
    d.buff_length = d.data_length = (uint16_t)reply.size();
    if (src)
        wdp_sendto(ep->handle, &d, src, srcPort);
    else
        wdp_send(ep->handle, &d);
    return 0;
}

// The user's verdict after seeing the certificate. Zero opens the connection for data. Any other
// value only sets a flag that makes the next wtls_close_session with a connection to close end the
// session for good, stored record included; the connection itself is not closed here.
int wtls_proceed(uint32_t response, int16_t ci)
{
    if (!wtls_validConn(ci))
        return WTLS_E_NO_CONNECTION;
    if (response == 0)
        conn(ci).status = 4;
    else
        g_wtls.deleteSaved = 1;
    return WTLS_SUCCESS;
}

/* ---- offers, certificates, identity ---- */

void wtls_default_suites(uint32_t flags, wtls_suites *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    wtls_Offer o;
    wtls_default_offer(flags, {}, std::string(), &o);
    // Lists longer than WTLS_SUITES_MAX are cut at the end, so the preferred entries at the front
    // remain.
    for (size_t i = 0; i < o.suites.size() && i < WTLS_SUITES_MAX; ++i) {
        out->bulk[i] = o.suites[i].bulk;
        out->mac[i] = o.suites[i].mac;
        ++out->suite_count;
    }
    for (size_t i = 0; i < o.key_exchanges.size() && i < WTLS_SUITES_MAX; ++i) {
        out->kx[i] = o.key_exchanges[i];
        ++out->kx_count;
    }
}

int wtls_get_algoID(int kind, uint8_t *list, int capacity)
{
    if (!list || capacity <= 0 || kind < 0 || kind > 4)
        return WTLS_E_ARG;
    /* A token present whose mechanisms are not known yet is asked for them first, in a token
     * session of its own; the key-exchange list then also offers ECDH_ECDSA when the token can do
     * it. A token that cannot be asked fails the call. */
    bool tokenEcdh = false;
    if (g_wtls.tokenPresent && g_wtls.mechCount == 0) {
        if (g_wtls.tokenSessionOpen)
            return WTLS_E_TOKEN_BUSY;
        if (!openTokenSession())
            return WTLS_E_INTERNAL;
        uint8_t count = sizeof g_wtls.mechs;
        if (C_GetMechanismList(g_wtls.tokenSession, g_wtls.mechs, &count) != 0) {
            closeTokenSession();
            return WTLS_E_INTERNAL;
        }
        g_wtls.mechCount = sizeof g_wtls.mechs;
        for (uint8_t i = 0; kind == 0 && i < count && i < sizeof g_wtls.mechs; ++i) {
            uint16_t f = 0;
            if (g_wtls.mechs[i] == 2 && C_GetMechanismInfo(g_wtls.tokenSession, 2, &f) == 0 &&
                (f & 0x1000) && (f & 0x4000))
                tokenEcdh = true;
        }
        closeTokenSession();
    }
    /* The lists by kind are what a handshake offers, in order of preference: key exchanges (kind 0),
     * the MAC (1) and bulk cipher (3) halves of the cipher suites read pairwise, and the parameter
     * index (2) come from the stack's own offer, which keeps to the exchanges that authenticate the
     * server and to the strong suites unless the configuration allows anonymous or weak ones: a
     * first handshake that offered them would let anyone on the path choose an unauthenticated or
     * unencrypted connection. Kind 4 names the exchanges without a server certificate, offered only
     * on the one retry the user allows after a certificate alert. */
    wtls_suites s;
    uint8_t cf = g_wtls.initialized ? g_wtls.cfg.flags : 0;
    wtls_default_suites(((cf & WTLS_CFGF_ANONYMOUS) ? WTLS_CFG_ALLOW_ANONYMOUS : 0) |
                            ((cf & WTLS_CFGF_WEAK) ? WTLS_CFG_ALLOW_WEAK : 0),
                        &s);
    static const uint8_t kAnonymous[] = {7, 6, 5, 4, 3, 2};
    std::vector<uint8_t> v;
    switch (kind) {
    case 0:
        v.assign(s.kx, s.kx + s.kx_count);
        if (tokenEcdh)
            v.push_back(14);
        break;
    case 1: v.assign(s.mac, s.mac + s.suite_count); break;
    case 2: v.assign(1, 0); break;
    case 3: v.assign(s.bulk, s.bulk + s.suite_count); break;
    case 4: v.assign(kAnonymous, kAnonymous + sizeof kAnonymous); break;
    }
    // A list that is too long for the caller is cut at its least preferred end, and the result is
    // the number of entries written.
    int n = (int)v.size() < capacity ? (int)v.size() : capacity;
    memcpy(list, v.data(), (size_t)n);
    return n;
}

int wtls_get_certCount(int *count)
{
    if (!count)
        return 0;
    *count = g_wtls.certInfo.valid ? 1 : 0;
    return 1;
}

// A result of 1 does not mean that out was filled: with no valid details it is left untouched, so
// ask wtls_get_certCount as well.
int wtls_get_certInfo(int flag, wtls_CertInfo *out)
{
    if (flag != 1 || !out || !g_wtls.cfg.cert_info_wanted)
        return 0;
    if (g_wtls.certInfo.valid)
        *out = g_wtls.certInfo;
    return 1;
}

// Cut to 32 bytes. Stored sessions are compared with this value, so after a change those made for
// the former identity are no longer resumed.
void wtls_set_clientIdentity(const std::string &identity) { g_wtls.clientIdentity = identity.substr(0, 32); }

// Reads the root certificates anew from the store. The result is 0 when one could not be read, the
// list is full or a parameter was refused; the certificates added before that point still go into
// the table. Other refusals skip one certificate and do not count as a failure.
int wtls_load_rootCertificates(void)
{
    cm_rescan();
    cm_init_rootList();
    int n = CM_WTLSGetCertNumber();
    int ok = 1;
    for (int i = 1; i <= n && i <= CM_WTLS_CERT_MAX_NUM; ++i) {
        uint8_t image[CM_IMAGE_MAX];
        size_t len = 0;
        if (!CM_WTLSGetCertificate(i, image, &len)) {
            ok = 0;
            break;
        }
        int r = cm_add_certificate((uint8_t)i, image, len);
        if (r == CM_ERROR_MEM_FULL || r == CM_ERROR_PARAM) {
            ok = 0;
            break;
        }
    }
    cm_fill_certTable();
    return ok;
}

void wtls_release_rootCertificates(void) { cm_clear_rootList(); }
