// The WTLS interface's tables without a peer: configuration limits, users, sessions and
// connections with their result codes, the offer's checks, and the session cache file's layout,
// its limits and its client-identity binding. Sends go nowhere (no bearer); nothing here needs one.
#include "crypto_digest.h"
#include "wtls.h"
#include "wtls_handshake.h"
#include "wtls_internal.h"

#include "sandbox.h"
#include "stackfile.h"
#include "testfiles.h"
#include "zelq.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {
int noData(const wap_endpoint *, const wap_addr *, uint16_t, dbuff *d)
{
    dbuff_release(d);
    return 0;
}

wap_addr addr(uint8_t last, uint8_t len = 4)
{
    wap_addr a;
    memset(&a, 0, sizeof a);
    a.bearer = 11;
    a.addr_len = len;
    a.addr_data[0] = 10;
    a.addr_data[len ? len - 1 : 0] = last;
    return a;
}

// The session-resume and entry-creation outcomes the layer reports later, as (slot, status, session).
std::vector<std::array<int, 3>> g_statuses;
void onResumeStatus(int status, int16_t session) { g_statuses.push_back({7, status, session}); }
void onCreateStatus(int status, int16_t session) { g_statuses.push_back({8, status, session}); }

std::string cacheFile() { return readFileString(device_File_root() + "/wtls_file"); }

class WtlsIfaceTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        wdp_initialize();
        ASSERT_EQ(WTLS_SUCCESS, wtls_initialize(nullptr));
        user = (int16_t)wtls_register(noData);
        ASSERT_GE(user, 0);
    }
    void TearDown() override { wtls_shutdown(); }
    // A session that has finished a handshake, as the handshake leaves it.
    int16_t negotiated(const wap_addr &a, const std::string &sid)
    {
        int16_t s = (int16_t)wtls_create_session(user, &a);
        WtlsScb &sc = g_wtls.scbs[(size_t)s];
        sc.sid = sid;
        memset(sc.master, 0x6B, sizeof sc.master);
        sc.kx = 8, sc.bulk = 6, sc.mac = 3;
        sc.flags |= SCB_RESUMABLE;
        return s;
    }
    int16_t user = -1;
};
} // namespace

TEST_F(WtlsIfaceTest, ConfigurationLimitsAndDefaults)
{
    wtls_config c;
    wtls_get_configParams(&c);
    EXPECT_EQ(2, c.max_users);
    EXPECT_EQ(10, c.addr_entries);
    EXPECT_EQ(5, c.max_sessions);
    EXPECT_EQ(10, c.max_connections);
    EXPECT_EQ(14u, c.retx_interval);
    EXPECT_EQ(8, c.max_retx);
    EXPECT_EQ(5, c.max_warnings);
    EXPECT_EQ(10, c.max_critical);
    EXPECT_EQ(WTLS_CFGF_LENGTH, c.flags); // the client identity is not offered unless configured
    struct {
        const char *name;
        void (*change)(wtls_config *);
    } refused[] = {
        {"3 users", [](wtls_config *x) { x->max_users = 3; }},
        {"15 seconds", [](wtls_config *x) { x->retx_interval = 15; }},
        {"upper 32 bits", [](wtls_config *x) { x->retx_interval = 1ull << 32; }},
        {"11 connections", [](wtls_config *x) { x->max_connections = 11; }},
    };
    for (const auto &r : refused) {
        wtls_shutdown();
        wtls_config bad = c;
        r.change(&bad);
        EXPECT_EQ(WTLS_E_INIT, wtls_initialize(&bad)) << r.name;
    }
    // The cache file made at start: nine zero bytes and "U", owner-only.
    wtls_shutdown();
    ASSERT_EQ(WTLS_SUCCESS, wtls_initialize(nullptr));
    EXPECT_EQ(std::string(9, '\0') + "U", cacheFile());
    struct stat st;
    ASSERT_EQ(0, stat((device_File_root() + "/wtls_file").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
}

TEST_F(WtlsIfaceTest, SessionAndConnectionResultCodes)
{
    EXPECT_EQ(WTLS_INVALID_USER, wtls_create_session(1, &(const wap_addr &)addr(1)));
    wap_addr empty = addr(1, 0), tooLong = addr(1);
    tooLong.addr_len = 100;
    EXPECT_EQ(WTLS_E_ARG, wtls_create_session(user, &empty));
    EXPECT_EQ(WTLS_E_ARG, wtls_create_session(user, &tooLong));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i, wtls_create_session(user, &(const wap_addr &)addr((uint8_t)i)));
    EXPECT_EQ(WTLS_E_NO_ENTRY, wtls_create_session(user, &(const wap_addr &)addr(9)));
    wtls_SessionInfo info;
    EXPECT_EQ(WTLS_E_NOT_NEGOTIATED, wtls_get_sessionInfo(0, &info));
    EXPECT_EQ(WTLS_E_OPTION, wtls_set_sessionOption(0, 2));
    int16_t s = -1;
    EXPECT_EQ(WTLS_SESSION_NOT_FOUND, wtls_get_existingSession(&(const wap_addr &)addr(77), user, &s));

    EXPECT_EQ(WTLS_INVALID_SOCKET, wtls_socket(-1, user, 0));
    EXPECT_EQ(WTLS_INVALID_USER, wtls_socket(0, 1, 0));
    std::vector<int16_t> conns;
    for (int i = 0; i < 9; ++i)
        conns.push_back((int16_t)wtls_socket(0, user, 0));
    int16_t connected = (int16_t)wtls_socket(0, user, 1);
    EXPECT_EQ(WTLS_E_CONN_FULL, wtls_socket(0, user, 0));
    // A connection never started and let go is freed (kept without the release); its entry is
    // taken again.
    EXPECT_EQ(WTLS_SUCCESS, wtls_close_connection(conns[8], 0));
    EXPECT_EQ(WTLS_E_CONN_FULL, wtls_socket(0, user, 0));
    EXPECT_EQ(WTLS_SUCCESS, wtls_close_connection(conns[8], 1));
    EXPECT_EQ(WTLS_E_NO_CONNECTION, wtls_get_connStatus(conns[8]));
    EXPECT_EQ(conns[8], wtls_socket(0, user, 0));
    EXPECT_EQ(2008, wtls_get_mtu(conns[0]));
    uint16_t port = 0;
    EXPECT_EQ(WTLS_E_ARG, wtls_get_remotePort(conns[0], nullptr));
    EXPECT_EQ(WTLS_SUCCESS, wtls_set_remotePort(conns[0], 9203));
    EXPECT_EQ(WTLS_SUCCESS, wtls_get_remotePort(conns[0], &port));
    EXPECT_EQ(9203, port);
    EXPECT_EQ(WTLS_E_STARTED, wtls_set_remotePort(connected, 1));

    // The offer's checks, in their order; none of them changes the connection.
    wtls_suites good;
    wtls_default_suites(0, &good);
    struct {
        const char *name;
        void (*change)(wtls_suites *);
        int result;
    } offers[] = {
        {"key exchange 1", [](wtls_suites *o) { o->kx[0] = 1; }, WTLS_E_KEYX},
        {"key exchange 11", [](wtls_suites *o) { o->kx[1] = 11; }, WTLS_E_KEYX},
        {"parameter index 3", [](wtls_suites *o) { o->param[0] = 3; }, WTLS_E_PARAM_INDEX},
        {"bulk cipher 7", [](wtls_suites *o) { o->bulk[0] = 7; }, WTLS_E_BULK},
        {"MAC 8", [](wtls_suites *o) { o->mac[0] = 8; }, WTLS_E_MAC},
        {"no cipher suite", [](wtls_suites *o) { o->suite_count = 0; }, WTLS_E_CONNECT},
        {"no key exchange on a new session", [](wtls_suites *o) { o->kx_count = 0; }, WTLS_E_CONNECT},
    };
    for (const auto &o : offers) {
        wtls_suites bad = good;
        o.change(&bad);
        EXPECT_EQ(o.result, wtls_connect(0, conns[0], &bad)) << o.name;
        EXPECT_EQ(0, wtls_get_connStatus(conns[0])) << o.name;
    }
    EXPECT_EQ(WTLS_E_ARG, wtls_connect(0, conns[0], nullptr));
    EXPECT_EQ(WTLS_E_NO_SESSION, wtls_connect(7, conns[0], &good));
    wtls_set_sessionOption(1, 1);
    EXPECT_EQ(WTLS_E_CONNECT, wtls_connect(1, conns[1], &good));
    // Nothing can be sent before a handshake; the buffer is taken all the same.
    dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(device_Mem_calloc(4, 1));
    d.buff_length = d.data_length = 4;
    EXPECT_EQ(WTLS_E_SEND, wtls_send(conns[0], &d));
    EXPECT_EQ(nullptr, d.buff_start);
}

// The algorithm lists by kind, each cut to the capacity asked: kinds 0, 1 and 3 are the stack's own
// offer (the exchanges that authenticate the server, the strong suites: no NULL cipher), kind 4 the
// exchanges without a certificate that only the retry after a certificate alert offers.
TEST_F(WtlsIfaceTest, AlgorithmListsByKind)
{
    wtls_suites own;
    wtls_default_suites(0, &own);
    struct {
        int kind;
        std::vector<uint8_t> list;
    } kinds[] = {
        {0, std::vector<uint8_t>(own.kx, own.kx + own.kx_count)},
        {1, std::vector<uint8_t>(own.mac, own.mac + own.suite_count)},
        {2, {0}},
        {3, std::vector<uint8_t>(own.bulk, own.bulk + own.suite_count)},
        {4, {7, 6, 5, 4, 3, 2}},
    };
    EXPECT_EQ((std::vector<uint8_t>{10, 9, 8}), kinds[0].list);
    for (uint8_t bulk : kinds[3].list)
        EXPECT_NE(0, bulk);
    for (const auto &k : kinds) {
        ASSERT_FALSE(k.list.empty()) << k.kind;
        uint8_t list[WTLS_SUITES_MAX];
        memset(list, 0xEE, sizeof list);
        ASSERT_EQ((int)k.list.size(), wtls_get_algoID(k.kind, list, sizeof list)) << k.kind;
        EXPECT_EQ(k.list, std::vector<uint8_t>(list, list + k.list.size())) << k.kind;
        EXPECT_EQ(0xEE, list[k.list.size()]) << k.kind;
        // Cut to the capacity: nothing written past it.
        memset(list, 0xEE, sizeof list);
        ASSERT_EQ(1, wtls_get_algoId(k.kind, list, 1)) << k.kind;
        EXPECT_EQ(k.list[0], list[0]) << k.kind;
        EXPECT_EQ(0xEE, list[1]) << k.kind;
    }
    uint8_t list[16];
    for (int bad : {-1, 5, 99})
        EXPECT_EQ(WTLS_E_ARG, wtls_get_algoID(bad, list, 16)) << bad;
    EXPECT_EQ(WTLS_E_ARG, wtls_get_algoID(0, list, 0));
    EXPECT_EQ(WTLS_E_ARG, wtls_get_algoID(0, list, -4));
    EXPECT_EQ(WTLS_E_ARG, wtls_get_algoID(0, nullptr, 16));

    wtls_suites offer;
    wtls_default_suites(0, &offer);
    EXPECT_EQ((std::vector<uint8_t>{10, 9, 8}), std::vector<uint8_t>(offer.kx, offer.kx + offer.kx_count));
    wtls_suites anon;
    wtls_default_suites(WTLS_CFG_ALLOW_ANONYMOUS, &anon);
    EXPECT_EQ(9, anon.kx_count);
    EXPECT_EQ(10, anon.kx[0]); // anonymous ones only after the authenticated ones
    for (int i = 0; i < anon.suite_count; ++i)
        EXPECT_NE(0, anon.bulk[i]); // no NULL encryption unless weak suites are asked for
}

TEST_F(WtlsIfaceTest, CacheRecordLayoutRestartAndIdentity)
{
    const wap_addr a = addr(5);
    int16_t s = negotiated(a, "SID-0001");
    ASSERT_EQ(1, wtls_save_sessionInfo(s));
    std::string file = cacheFile();
    ASSERT_EQ(10u + 232u, file.size());
    EXPECT_EQ(1, file[0] & 1); // record 0 in use
    EXPECT_EQ('U', file[9]);
    std::string rec = file.substr(10);
    std::string expect = std::string("\x0B\x04\x0A\x00\x00\x05", 6) + '\0' + "\x08" "SID-0001" + std::string(20, '\x6B') +
                         std::string("\x08\x06\x03", 3);
    EXPECT_EQ(expect, rec.substr(0, expect.size()));
    EXPECT_EQ(std::string(232 - expect.size(), '\xFF'), rec.substr(expect.size()));

    // A new process: the address is known from the file and the session resumes from it.
    wtls_shutdown();
    ASSERT_EQ(WTLS_SUCCESS, wtls_initialize(nullptr));
    user = (int16_t)wtls_register(noData);
    int16_t r = -1;
    ASSERT_EQ(WTLS_SUCCESS, wtls_get_existingSession(&a, user, &r));
    wtls_SessionInfo info;
    ASSERT_EQ(WTLS_SUCCESS, wtls_get_sessionInfo(r, &info));
    EXPECT_EQ(8, info.key_exchange);
    EXPECT_EQ("SID-0001", g_wtls.scbs[(size_t)r].sid);

    // Another client identity: not resumed, and the address entry marked.
    wtls_shutdown();
    ASSERT_EQ(WTLS_SUCCESS, wtls_initialize(nullptr));
    user = (int16_t)wtls_register(noData);
    wtls_set_clientIdentity("350000000000001");
    EXPECT_EQ(WTLS_SESSION_NOT_FOUND, wtls_get_existingSession(&a, user, &r));
    int e = wtls_get_addrIndex(&a, 0);
    ASSERT_GE(e, 0);
    EXPECT_TRUE(g_wtls.addrs[(size_t)e].flags & ADDR_OTHER_ID);

    // Deleting forgets the record: its bit is cleared and no entry names it.
    wtls_delete_sessionInfo(0, -1);
    EXPECT_EQ(0, cacheFile()[0] & 1);
    for (const WtlsAddr &x : g_wtls.addrs)
        EXPECT_NE(0, x.record);
}

TEST_F(WtlsIfaceTest, CacheLimits)
{
    // An address of 16 bytes with an identifier of 22 (38 in all) is not saved.
    wap_addr longAddr = addr(1, 16);
    int16_t s = negotiated(longAddr, std::string(22, 'i'));
    EXPECT_EQ(0, wtls_save_sessionInfo(s));
    g_wtls.scbs[(size_t)s].sid.resize(21);
    EXPECT_EQ(1, wtls_save_sessionInfo(s));
    // With 50 records cached a new server is not saved; a cached server is written in place.
    g_wtls.cachedCount = 50;
    int16_t other = negotiated(addr(2), "NEW");
    EXPECT_EQ(0, wtls_save_sessionInfo(other));
    EXPECT_EQ(1, wtls_save_sessionInfo(s));
}

// A token announced by the token manager (533010) is used wherever one takes part, and this phone's
// binding opens no token session: creating a session, reading the algorithm lists and connecting a
// session not yet negotiated fail with an internal error, and nothing is left half open. Answers
// and failures of token requests nobody started (533013, 533016) change nothing; once the token
// has gone (533011) sessions, lists and connects work again.
TEST_F(WtlsIfaceTest, APresentTokenThatCannotBeUsedFailsTheStepsThatNeedIt)
{
    auto deliver = [](uint32_t id) {
        void *m = wap_alloc_message(id, 8);
        ASSERT_NE(nullptr, m);
        memset(m, 0, 8);
        wtls_handle_message(id, m);
    };
    int16_t before = (int16_t)wtls_create_session(user, &(const wap_addr &)addr(1));
    ASSERT_GE(before, 0);
    int16_t conn = (int16_t)wtls_socket(0, user, 0);
    ASSERT_GE(conn, 0);
    ASSERT_EQ(WTLS_SUCCESS, wtls_set_remotePort(conn, 9203));
    wtls_suites offer;
    wtls_default_suites(0, &offer);
    uint8_t list[WTLS_SUITES_MAX];

    // Creation never answers "pending" (-28): this binding starts no token lookup, so neither the
    // resume nor the entry-creation status ever follows.
    g_statuses.clear();
    ASSERT_EQ(WTLS_SUCCESS, wtls_augment_callbacks(user, nullptr, nullptr, nullptr, nullptr, nullptr, onResumeStatus,
                                                   onCreateStatus));
    deliver(533010);
    EXPECT_EQ(WTLS_E_INTERNAL, wtls_create_session(user, &(const wap_addr &)addr(2)));
    EXPECT_EQ(WTLS_E_INTERNAL, wtls_get_algoID(0, list, sizeof list));
    EXPECT_EQ(WTLS_E_INTERNAL, wtls_connect(before, conn, &offer));
    EXPECT_EQ(0, wtls_get_connStatus(conn));
    EXPECT_FALSE(g_wtls.tokenSessionOpen);
    deliver(533013);
    deliver(533016);
    EXPECT_EQ(WTLS_E_INTERNAL, wtls_create_session(user, &(const wap_addr &)addr(2)));

    deliver(533011);
    EXPECT_GE(wtls_create_session(user, &(const wap_addr &)addr(2)), 0);
    EXPECT_TRUE(g_statuses.empty());
    int n = wtls_get_algoID(0, list, sizeof list);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::vector<uint8_t>(list, list + n), std::vector<uint8_t>(offer.kx, offer.kx + offer.kx_count));
}

TEST(CryptoDigest, Md5OfKnownInputsInPieces)
{
    struct {
        std::vector<std::string> pieces;
        const char *hex;
    } cases[] = {
        {{}, "d41d8cd98f00b204e9800998ecf8427e"},
        {{"a", "bc"}, "900150983cd24fb0d6963f7d28e17f72"},
        {{"message ", "digest"}, "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto &c : cases) {
        crypto_md5_ctx ctx;
        ASSERT_EQ(1, crypto_md5_init(&ctx));
        for (const std::string &p : c.pieces) {
            crypto_block b = {(uint16_t)p.size(), reinterpret_cast<const uint8_t *>(p.data())};
            ASSERT_EQ(1, crypto_md5_update(&ctx, &b));
        }
        uint8_t out[16];
        ASSERT_EQ(1, crypto_md5_final(&ctx, out));
        char hex[33];
        for (int i = 0; i < 16; ++i)
            snprintf(hex + 2 * i, 3, "%02x", out[i]);
        EXPECT_STREQ(c.hex, hex);
    }
}
