// Connection database: web sessions, NAP and gateway selection, URL comparison and the request
// interface, driven by posting requests and handing "device_port"'s messages to the handler.
#include "cdb.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "zelq.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {
struct Answer {
    int kind; // 1 NAP, 2 gateway, 3 registration
    int16_t user, req, sysIdx;
    uint32_t bearer;
    bool has;
    cdb_NapRecord nap;
    std::string napUser, napPassword;
    gw_address gw;
    int status;
    std::string text;
};
std::vector<Answer> g_answers;
std::vector<int> g_callReports;

void regReply(int status, int16_t user)
{
    Answer a = {};
    a.kind = 3;
    a.status = status;
    a.user = user;
    g_answers.push_back(a);
}
void napInfo(int16_t user, int16_t req, int16_t sysIdx, uint32_t bearer, const cdb_NapRecord *nap, int status)
{
    Answer a = {};
    a.kind = 1, a.user = user, a.req = req, a.sysIdx = sysIdx, a.bearer = bearer, a.status = status;
    a.has = nap != nullptr;
    if (nap)
        a.nap = *nap;
    g_answers.push_back(a);
}
void gwInfo(int16_t user, int16_t req, int16_t sysIdx, const gw_address *gw, int status, const char *text)
{
    Answer a = {};
    a.kind = 2, a.user = user, a.req = req, a.sysIdx = sysIdx, a.status = status, a.text = text ? text : "";
    a.has = gw != nullptr;
    if (gw)
        a.gw = *gw;
    g_answers.push_back(a);
}
int callStatus(uint16_t, int status)
{
    g_callReports.push_back(status);
    return 1;
}

const cdb_Callbacks kCb = {regReply, napInfo, gwInfo, nullptr};

class CdbTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(1, wap_create_port("device_queue", "device_port"));
        device_StackModules m;
        memset(&m, 0, sizeof m);
        m.bm_recv_callStatus = callStatus;
        device_Set_stackModules(&m);
        cdb_reset();
        g_answers.clear();
        g_callReports.clear();
        ASSERT_EQ(1, wapCDB_register(&kCb));
        pump();
        ASSERT_EQ(1, user());
    }
    void TearDown() override
    {
        pump();
        cdb_reset();
        device_Set_stackModules(nullptr);
        wap_delete_port("device_queue", "device_port");
    }
    int16_t user() { return g_answers.empty() ? -1 : g_answers.back().user; }
    void pump()
    {
        uint32_t id;
        void *msg;
        while (wap_recv_message("device_port", &id, &msg, 0) == 1) {
            const device_MsgInfo *info = device_Msg_info(id);
            if (info && info->module == MOD_CDB)
                cdb_handle_message(id, msg);
            else
                device_Delete_message(msg);
        }
    }
    void storeSession(int16_t index, std::initializer_list<int> gw1, uint16_t port1, std::initializer_list<int> gw2 = {0, 0, 0, 0},
                      uint16_t port2 = 0)
    {
        uint8_t rec[16] = {0};
        memcpy(rec, &index, 2);
        int i = 2;
        for (int b : gw1)
            rec[i++] = (uint8_t)b;
        memcpy(rec + 6, &port1, 2);
        i = 8;
        for (int b : gw2)
            rec[i++] = (uint8_t)b;
        memcpy(rec + 12, &port2, 2);
        void *msg = wap_alloc_message(CDB_USR_SETWEBSESS, sizeof rec);
        memcpy(msg, rec, sizeof rec);
        cdb_store_web_session(msg);
        device_Delete_message(msg);
    }
    Answer last()
    {
        pump();
        EXPECT_FALSE(g_answers.empty());
        return g_answers.empty() ? Answer{} : g_answers.back();
    }
    cdb_NapRecord napOf(uint32_t bearer)
    {
        cdb_NapRecord n;
        memset(&n, 0, sizeof n);
        n.bearer = bearer;
        return n;
    }
    void settings(const std::string &ini) { sandbox.writeFile("/usr/setup/nerel_access.ini", ini.c_str()); }
};

TEST_F(CdbTest, WebSessionRowsAndRegistrationLimits)
{
    storeSession(1, {0, 0, 0, 0}, 9201); // a 0.0.0.0 gateway leaves its row free
    for (int16_t i = 2; i <= 7; ++i)
        storeSession(i, {10, 0, 0, (int)i}, 9201); // the sixth and seventh find no row
    cdb_set_session_index(6);
    EXPECT_EQ(1, wapCDB_get_GW(1, 1, "http://a/", &(const cdb_NapRecord &)napOf(11)));
    EXPECT_EQ(10, last().gw.proxy_address.addr[0]);
    cdb_set_session_index(7);
    EXPECT_EQ(1, wapCDB_get_GW(1, 2, "http://a/", &(const cdb_NapRecord &)napOf(11)));
    Answer a = last();
    EXPECT_EQ(CDB_ST_FAILED, a.status);
    EXPECT_EQ(-1, a.sysIdx);

    for (int i = 0; i < 4; ++i)
        wapCDB_register(&kCb);
    pump();
    EXPECT_EQ(5, user());
    wapCDB_register(&kCb);
    pump();
    EXPECT_EQ(2, g_answers.back().status);
    EXPECT_EQ(-1, g_answers.back().user);
    // Refusals post nothing.
    cdb_NapRecord n = napOf(11);
    EXPECT_EQ(0, wapCDB_get_NAP(0, 1, "http://a/", 11));
    EXPECT_EQ(0, wapCDB_get_NAP(6, 1, "http://a/", 11));
    EXPECT_EQ(0, wapCDB_get_NAP(1, 1, nullptr, 11));
    EXPECT_EQ(0, wapCDB_get_NAP(1, 1, "http://a/", 0));
    EXPECT_EQ(0, wapCDB_get_GW(1, 1, "http://a/", nullptr));
    EXPECT_EQ(1, wapCDB_deregister(2));
    EXPECT_EQ(0, wapCDB_get_GW(2, 1, "http://a/", &n));
}

TEST_F(CdbTest, DialUpAccessPointsComeFromSettingsAndNoneIsBuiltIn)
{
    storeSession(3, {10, 0, 0, 1}, 9201);
    cdb_set_session_index(3);
    // Without settings there is nothing to dial, and no password from the program.
    EXPECT_EQ(1, wapCDB_get_NAP(1, 1, "http://a/", 10));
    EXPECT_EQ(CDB_ST_NOTHING, last().status);
    settings("[dialup1]\nnumber=1900\nuser=ppp\npassword=s3cret\n[dialup2]\nnumber=1901\n");
    cdb_set_session_index(4);
    cdb_set_session_index(3); // reloaded with the settings
    struct Case {
        int kind;
        int16_t sysIdx;
        int status;
        const char *number;
        int16_t newIdx;
    } cases[] = {
        {CDB_GETNAP, 0, CDB_ST_OK, "1900", 1},
        {CDB_GETNEXTNAP, 1, CDB_ST_OK, "1901", 2},
        {CDB_GETNEXTNAP, 2, CDB_ST_FAILED, nullptr, -1},
    };
    for (const Case &c : cases) {
        if (c.kind == CDB_GETNAP)
            wapCDB_get_NAP(1, 7, "http://a/", 10);
        else
            wapCDB_get_nextNAP(1, 7, c.sysIdx, "http://a/", 10);
        Answer a = last();
        EXPECT_EQ(c.status, a.status) << c.sysIdx;
        EXPECT_EQ(c.newIdx, a.sysIdx);
        if (c.number) {
            ASSERT_TRUE(a.has);
            EXPECT_EQ(std::string(c.number), std::string((const char *)a.nap.addr, a.nap.addr_len));
            EXPECT_EQ(nullptr, a.nap.password); // credentials never travel in messages
        }
    }
}

TEST_F(CdbTest, PacketAccessPointNames)
{
    storeSession(1, {10, 0, 0, 1}, 9201);
    cdb_set_session_index(1);
    struct Case {
        std::string apn;
        int status;
        uint32_t bearer;
    } cases[] = {
        {"", CDB_ST_OK, 10},                    // no name: answered as a dial-up request on bearer 10
        {"qrtnwap", CDB_ST_OK, 11},
        {std::string(98, 'a'), CDB_ST_OK, 11},
        {std::string(99, 'a'), CDB_ST_NOTHING, 255}, // cannot be held whole: refused, never cut
        {std::string(100, 'a'), CDB_ST_NOTHING, 255},
    };
    for (const Case &c : cases) {
        settings("[dialup1]\nnumber=1900\n[packet]\napn=" + c.apn + "\n");
        cdb_set_session_index(9); // the next request loads the session with these settings
        cdb_set_session_index(1);
        wapCDB_get_NAP(1, 1, "http://a/", 11);
        Answer a = last();
        EXPECT_EQ(c.status, a.status) << c.apn.size();
        EXPECT_EQ(c.bearer, a.bearer) << c.apn.size();
        if (c.status == CDB_ST_OK) {
            EXPECT_EQ(c.apn.empty() ? "1900" : c.apn, std::string((const char *)a.nap.addr, a.nap.addr_len));
        }
    }
}

// Where the database holds no entry for what is asked, the lookup fails (status 2), which the
// session set-up answers by trying the partner bearer: a next packet-data point (there is only
// one), a bearer type of neither class, a web session without a row.
TEST_F(CdbTest, LookupsWithoutAnEntryFail)
{
    storeSession(1, {10, 0, 0, 1}, 9201);
    settings("[packet]\napn=qrtnwap\n[dialup1]\nnumber=1900\n");
    struct Case {
        uint8_t session;
        bool next;
        uint32_t bearer;
        int status;
    } cases[] = {
        {1, false, 11, CDB_ST_OK},
        {1, true, 11, CDB_ST_FAILED},
        {1, false, 3, CDB_ST_FAILED},
        {2, false, 11, CDB_ST_FAILED},
        {2, false, 10, CDB_ST_FAILED},
    };
    for (const Case &c : cases) {
        cdb_set_session_index(9);
        cdb_set_session_index(c.session);
        if (c.next)
            wapCDB_get_nextNAP(1, 1, 0, "http://a/", c.bearer);
        else
            wapCDB_get_NAP(1, 1, "http://a/", c.bearer);
        Answer a = last();
        EXPECT_EQ(c.status, a.status) << (int)c.session << " " << c.bearer;
        if (c.status != CDB_ST_OK) {
            EXPECT_EQ(255u, a.bearer);
            EXPECT_EQ(-1, a.sysIdx);
        }
    }
}

TEST_F(CdbTest, GatewaySelection)
{
    storeSession(1, {0, 0, 0, 0}, 0); // not stored: index 1 has no row
    storeSession(2, {10, 1, 1, 1}, 9201, {10, 2, 2, 2}, 9200);
    storeSession(3, {10, 3, 3, 3}, 8080);
    cdb_NapRecord n = napOf(11);
    struct Case {
        uint8_t session;
        int kind;
        int16_t sysIdx;
        const char *url;
        int status;
        uint32_t flag, stack;
        uint16_t port;
        const char *text;
    } cases[] = {
        {2, CDB_GETGW, 0, "http://x/", CDB_ST_OK, CDB_GATEWAY1, CDB_STACK_CO, 9201, "10.1.1.1"},
        {2, CDB_GETNEXTGW, 1, "http://x/", CDB_ST_OK, CDB_GATEWAY2, CDB_STACK_CL, 9200, "10.2.2.2"},
        {2, CDB_GETNEXTGW, 2, "http://x/", CDB_ST_FAILED, 0, 0, 0, ""},
        {3, CDB_GETGW, 0, "HTTPS://secure.example/", CDB_ST_OK, CDB_GATEWAY1, CDB_STACK_HTTPS, 8080, "10.3.3.3"},
        {3, CDB_GETGW, 0, "no-scheme", CDB_ST_BAD_URL, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        cdb_set_session_index(c.session);
        if (c.kind == CDB_GETGW)
            wapCDB_get_GW(1, 1, c.url, &n);
        else
            wapCDB_get_nextGW(1, 1, c.sysIdx, c.url, &n);
        Answer a = last();
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.status, a.status);
        if (c.status != CDB_ST_OK)
            continue;
        EXPECT_EQ(c.flag, a.gw.proxy_flag);
        EXPECT_EQ(c.stack, a.gw.stack_type);
        EXPECT_EQ(c.port, a.gw.serverport);
        EXPECT_EQ(c.text, a.text);
    }
}

TEST_F(CdbTest, DirectToTheUrlsHostWithoutGateways)
{
    // A session row needs a gateway: selection without one is reached through the routine itself.
    struct Case {
        const char *url;
        int result;
        uint32_t flag, stack;
        uint16_t port;
        int firstOctet;
    } cases[] = {
        {"http://10.1.2.3:8080/path", CDB_SUCCESS, CDB_DIRECT_IP, CDB_STACK_HTTP, 8080, 10},
        {"http://www.example.org/", CDB_SUCCESS, CDB_DIRECT_NAME, CDB_STACK_HTTP, 80, 0},
        {"https://user:pw@host.example/x", CDB_SUCCESS, CDB_DIRECT_NAME, CDB_STACK_HTTPS, 443, 0},
        {"http://host:80a/", CDB_BAD_URL, 0, 0, 0, 0},
        {"ftp://host/", CDB_BAD_URL, 0, 0, 0, 0},
        {"host/only", CDB_BAD_URL, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        char host[64];
        uint16_t port = 0;
        std::string u = c.url;
        int type = parse_url(u.substr(0, u.find('/', u.find("://") + 3)).c_str(), host, sizeof host, &port);
        if (c.result == CDB_SUCCESS) {
            EXPECT_EQ((int)c.stack, type);
            EXPECT_EQ(c.port, port);
        } else {
            EXPECT_EQ(0, type);
        }
    }
    struct Ip {
        const char *text;
        int is;
    } ips[] = {{"1.2.3.4", 1}, {"1.2.3.4.5", 0}, {"1.2.3", 0}, {"1.2.3.4abc", 1}, {"", 0}, {"a.b.c.d", 0}};
    for (const Ip &i : ips)
        EXPECT_EQ(i.is, is_IP_Addr(i.text)) << i.text;
    EXPECT_EQ(0, compare_url(6, 6, 80, 80, "Host.Example", "host.example"));
    EXPECT_EQ(1, compare_url(6, 5, 80, 80, "host", "host"));
    EXPECT_EQ(0, compare_url(6, 6, 80, 80, "10.0.0.1", "10.000.0.1"));
    EXPECT_EQ(3, compare_url(0, 6, 80, 80, "a", "a"));
    struct Type {
        uint32_t conn;
        uint16_t port;
        uint32_t stack;
    } types[] = {{0, 9200, 4}, {0, 9201, 2}, {0, 9202, 3}, {0, 9203, 1}, {0, 8080, 6}, {1, 0, 2},
                 {2, 0, 4},    {3, 0, 1},    {4, 0, 3},    {5, 0, 6},    {6, 0, 6},    {7, 0, 0}};
    for (const Type &t : types)
        EXPECT_EQ(t.stack, cdb_stack_type_of(t.conn, t.port)) << t.conn << " " << t.port;
}

TEST_F(CdbTest, PreferredGateway)
{
    storeSession(4, {10, 4, 4, 4}, 8080);
    cdb_set_session_index(4);
    cdb_NapRecord n = napOf(11);
    gw_address pref;
    memset(&pref, 0, sizeof pref);
    pref.proxy_address.bearer = 11;
    pref.proxy_address.len = 4;
    uint8_t a[4] = {10, 4, 4, 4};
    memcpy(pref.proxy_address.addr, a, 4);
    pref.serverport = 8080;
    pref.stack_type = CDB_STACK_HTTP;
    pref.proxy_flag = CDB_GATEWAY1;
    EXPECT_EQ(1, wapCDB_get_prefGW(1, 3, "http://site/a", &n, &pref, "http://site/b"));
    Answer r = last();
    EXPECT_EQ(CDB_ST_OK, r.status);
    EXPECT_EQ(1, r.sysIdx);
    // Without a URL the answer is the gateway-information form with "nothing available".
    g_answers.clear();
    EXPECT_EQ(1, wapCDB_get_prefGW(1, 4, nullptr, &n, &pref, nullptr));
    r = last();
    EXPECT_EQ(2, r.kind);
    EXPECT_EQ(4, r.req);
    EXPECT_EQ(CDB_ST_NOTHING, r.status);
    EXPECT_FALSE(r.has);
}

TEST_F(CdbTest, CallIdHeadersAndLanguage)
{
    int32_t id = 3;
    cdb_store_call_id(&id);
    EXPECT_TRUE(g_callReports.empty());
    id = 4;
    cdb_store_call_id(&id); // the previous call is reported down first
    EXPECT_EQ(std::vector<int>({0}), g_callReports);
    EXPECT_EQ(4, device_Get_callId());
    char buf[64] = "";
    EXPECT_EQ(1, device_Get_acceptLanguage(buf, sizeof buf));
    EXPECT_STREQ("Accept-language:en", buf);
    struct Lang {
        int code;
        const char *tag;
    } langs[] = {{31, "pl"}, {43, "sv"}, {4, "zh"}, {3, "en"}, {44, "en"}, {-1, "en"}};
    for (const Lang &l : langs)
        EXPECT_STREQ(l.tag, cdb_languageTag(l.code)) << l.code;
    EXPECT_EQ(0, device_Set_sessionIndex(255));
    EXPECT_EQ(1, device_Set_sessionIndex(2));
    cdb_mark_call_session();
    EXPECT_EQ(1, cdb_is_call_session());
    device_Set_sessionIndex(3);
    EXPECT_EQ(0, cdb_is_call_session());
}
} // namespace
