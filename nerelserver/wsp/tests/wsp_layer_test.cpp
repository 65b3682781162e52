// The WSP layer's tables and registration, over the real WDP, WTLS and WTP modules: users and
// their callback groups, sessions with the control blocks WTP grants them, connectionless sessions,
// and what deregistration and deletion give back.
#include "wsp_layer.h"

#include "sandbox.h"
#include "stackfeatures.h"
#include "wsp_codec.h"
#include "wdp.h"
#include "wtls.h"
#include "wtp.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {
struct Heard {
    int16_t session;
    uint16_t reason;
    int16_t ownerAtTheTime; // the session's user while the indication runs
};
std::vector<Heard> g_heard;

int disconnectInd(int16_t session, uint16_t reason)
{
    const wsp_session *s = wsp_session_at(session);
    g_heard.push_back({session, reason, s ? s->user : (int16_t)-1});
    return 0;
}
int otherDisconnectInd(int16_t, uint16_t) { return 0; }
int abortInd(int16_t, uint16_t, uint8_t) { return 0; }

class WspLayer : public SandboxedTest {
protected:
    void SetUp() override
    {
        g_heard.clear();
        restartBelow(50);
    }
    // The layers below start afresh (the WSP layer's stop leaves its WDP and WTLS registrations to
    // their own stop), WTP with that many control blocks.
    void restartBelow(uint16_t tcbs)
    {
        wtp_shutdown();
        wtls_shutdown();
        ASSERT_EQ(0, wdp_initialize());
        ASSERT_EQ(WTLS_SUCCESS, wtls_initialize(nullptr));
        startWtp(tcbs);
    }
    void TearDown() override
    {
        wsp_shutdown();
        wtp_shutdown();
        wtls_shutdown();
    }
    void startWtp(uint16_t tcbs)
    {
        wtp_config c;
        wtp_get_configParams(&c);
        c.max_tcbs = tcbs;
        ASSERT_EQ(WTP_OK, wtp_initialize(&c));
    }
    // How many control blocks WTP has free.
    int freeTcbs()
    {
        wtp_config c;
        wtp_get_configParams(&c);
        int n = 0;
        for (int16_t i = 0; i < (int16_t)c.max_tcbs; ++i)
            n += wtp_get_tcbState(i) == WTP_FREE;
        return n;
    }
    const wsp_cb_connection conn = {nullptr, disconnectInd, nullptr, nullptr, nullptr};
    const wsp_endpoint wdpEp = {0, 3};
};

TEST_F(WspLayer, InitialisationRegistersBelowOnlyWhenItHasUsersAndSessions)
{
    struct Case {
        uint16_t users, sessions, clSessions;
        int result;
        bool wtpUser;
    } cases[] = {
        {0, 0, 0, WSP_OK, false},
        {0, 1, 0, WSP_ERR_FAIL, false},
        {0, 0, 1, WSP_ERR_FAIL, false},
        {2, 0, 3, WSP_OK, false},
        {2, 3, 3, WSP_OK, true},
    };
    for (const Case &c : cases) {
        restartBelow(50);
        wsp_config cfg;
        wsp_get_configParams(&cfg);
        cfg.max_users = c.users;
        cfg.max_sessions = c.sessions;
        cfg.max_cl_sessions = c.clSessions;
        EXPECT_EQ(c.result, wsp_initialize(&cfg)) << c.users << " " << c.sessions << " " << c.clSessions;
        EXPECT_EQ(c.wtpUser, wsp_get_wtpUser() >= 0) << c.users << " " << c.sessions;
    }
    // The defaults: two users, three sessions and three connectionless sessions.
    restartBelow(50);
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    wsp_config cfg;
    wsp_get_configParams(&cfg);
    EXPECT_EQ(4096, cfg.client_sdu);
    EXPECT_EQ(6, cfg.method_mor);
    EXPECT_EQ(2, cfg.push_mor);
    EXPECT_EQ(50, cfg.suspend_timeout);
    EXPECT_EQ(2, cfg.max_users);
    EXPECT_EQ(3, cfg.max_sessions);
    int wdpHandle = -1, wtlsHandle = -1;
    EXPECT_EQ(WSP_ERR_BADUSER, wsp_get_handles(nullptr, &wtlsHandle));
    EXPECT_EQ(WSP_OK, wsp_get_handles(&wdpHandle, &wtlsHandle));
    EXPECT_GE(wdpHandle, 0);
    EXPECT_GE(wtlsHandle, 0);
}

TEST_F(WspLayer, UsersTakeTheFreeEntriesAndKeepTheGroupsTheyWereGiven)
{
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, wsp_register(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(WSP_ERR_NOUSER, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

    // A group is written only when given: the method group joins, the connection group stays.
    const wsp_cb_method meth = {abortInd, nullptr, nullptr};
    EXPECT_EQ(1, wsp_augment_callbacks(0, nullptr, &meth, nullptr, nullptr, nullptr, nullptr, nullptr));
    wsp_cb_connection c1;
    wsp_cb_method m1;
    ASSERT_EQ(1, wsp_get_callbacks(0, &c1, &m1, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(disconnectInd, c1.disconnect_ind);
    EXPECT_EQ(abortInd, m1.abort_ind);
    const wsp_cb_connection other = {nullptr, otherDisconnectInd, nullptr, nullptr, nullptr};
    EXPECT_EQ(1, wsp_augment_callbacks(0, &other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, wsp_get_callbacks(0, &c1, &m1, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(otherDisconnectInd, c1.disconnect_ind);
    EXPECT_EQ(abortInd, m1.abort_ind);

    for (int16_t bad : {(int16_t)-1, (int16_t)2, (int16_t)99}) {
        EXPECT_EQ(WSP_ERR_BADUSER, wsp_augment_callbacks(bad, &conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(WSP_ERR_BADUSER, wsp_get_callbacks(bad, &c1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(WSP_ERR_BADUSER, wsp_deregister(bad));
    }
    EXPECT_EQ(WSP_OK, wsp_deregister(1));
    EXPECT_EQ(WSP_ERR_BADUSER, wsp_deregister(1));
    EXPECT_EQ(WSP_ERR_BADUSER, wsp_augment_callbacks(1, &conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The freed entry is taken again, with nothing of its last user's groups.
    EXPECT_EQ(1, wsp_register(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, wsp_get_callbacks(1, &c1, &m1, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, c1.disconnect_ind);

    // A configuration of one user leaves the second entry unused.
    wsp_shutdown();
    restartBelow(50);
    wsp_config cfg;
    wsp_get_configParams(&cfg);
    cfg.max_users = 1;
    ASSERT_EQ(WSP_OK, wsp_initialize(&cfg));
    EXPECT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(WSP_ERR_NOUSER, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(WspLayer, ASessionHoldsItsTwoControlBlocksUntilItIsDeleted)
{
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    const int before = freeTcbs();
    int s = wsp_create_session(0, &wdpEp, 0);
    ASSERT_EQ(0, s);
    const wsp_session *rec = wsp_session_at((int16_t)s);
    EXPECT_EQ(0, rec->user);
    EXPECT_EQ(WSP_S_NULL, rec->state);
    EXPECT_EQ(2, rec->slot_count);
    EXPECT_EQ(WSP_SLOT_SESSION, rec->slot_list[0].kind);
    EXPECT_EQ(WSP_SLOT_METHOD, rec->slot_list[1].kind);
    EXPECT_EQ(WSP_SLOT_FREE, rec->slot_list[2].kind);
    EXPECT_EQ(before - 2, freeTcbs());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(WTP_IDLE, wtp_get_tcbState(rec->tcbs[i]));
        wap_endpoint ep;
        int secure = -1;
        ASSERT_EQ(WTP_OK, wtp_get_tcbEndpoint(rec->tcbs[i], &ep, &secure));
        EXPECT_EQ((uint32_t)WAP_ENDPOINT_WDP, ep.kind);
        EXPECT_EQ(3, ep.handle);
        EXPECT_EQ(0, secure);
    }
    EXPECT_EQ(WSP_ERR_NOADDR, wsp_get_remoteAddr((int16_t)s, nullptr, nullptr));

    // The further method slots of a session running several methods come from the same endpoint.
    EXPECT_EQ(6, wsp_session_addMethodSlots((int16_t)s, 6));
    EXPECT_EQ(8, rec->slot_count);
    EXPECT_EQ(before - 8, freeTcbs());

    // Re-addressed only while null or suspended: every block moves to the new endpoint.
    const wsp_endpoint moved = {0, 5};
    wsp_session_setState((int16_t)s, WSP_S_CONNECTED);
    EXPECT_EQ(WSP_ERR_STATE, wsp_set_sessionAddress((int16_t)s, &moved, 0));
    wsp_session_setState((int16_t)s, WSP_S_NULL);
    EXPECT_EQ(WSP_OK, wsp_set_sessionAddress((int16_t)s, &moved, 0));
    wap_endpoint ep;
    ASSERT_EQ(WTP_OK, wtp_get_tcbEndpoint(rec->tcbs[7], &ep, nullptr));
    EXPECT_EQ(5, ep.handle);

    EXPECT_EQ(WSP_OK, wsp_delete_session((int16_t)s));
    EXPECT_EQ(before, freeTcbs());
    EXPECT_EQ(WSP_FREE, rec->user);
    EXPECT_EQ(0, rec->slot_count);
    EXPECT_TRUE(g_heard.empty()); // a null session ends without telling anybody
    EXPECT_EQ(WSP_ERR_NOSESSION, wsp_delete_session((int16_t)s));
}

TEST_F(WspLayer, SessionsRunOutOfEntriesOrControlBlocks)
{
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(WSP_ERR_BADUSER, wsp_create_session(1, &wdpEp, 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(i, wsp_create_session(0, &wdpEp, 0));
    EXPECT_EQ(WSP_ERR_NOSESSION, wsp_create_session(0, &wdpEp, 0));
    EXPECT_EQ(WSP_OK, wsp_delete_session(1));
    EXPECT_EQ(1, wsp_create_session(0, &wdpEp, 0)); // the freed entry again
    wsp_shutdown();

    // Two sessions configured: the third entry is not handed out.
    restartBelow(50);
    wsp_config cfg;
    wsp_get_configParams(&cfg);
    cfg.max_sessions = 2;
    ASSERT_EQ(WSP_OK, wsp_initialize(&cfg));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, wsp_create_session(0, &wdpEp, 0));
    EXPECT_EQ(1, wsp_create_session(0, &wdpEp, 0));
    EXPECT_EQ(WSP_ERR_NOSESSION, wsp_create_session(0, &wdpEp, 0));
    wsp_shutdown();

    // WTP grants one block where two are needed: the one granted goes back.
    restartBelow(1);
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(WSP_ERR_FAIL, wsp_create_session(0, &wdpEp, 0));
    EXPECT_EQ(1, freeTcbs());
    EXPECT_EQ(WSP_FREE, wsp_session_at(0)->user);
}

TEST_F(WspLayer, DeregistrationEndsTheUsersSessionsAndGivesBackWhatTheyHeld)
{
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    const int before = freeTcbs();
    int connected = wsp_create_session(0, &wdpEp, 0);
    int idle = wsp_create_session(0, &wdpEp, 0);
    int others = wsp_create_session(1, &wdpEp, 0);
    ASSERT_GE(connected, 0);
    ASSERT_GE(idle, 0);
    ASSERT_GE(others, 0);
    wsp_session_setState((int16_t)connected, WSP_S_CONNECTED);
    int cl = wsp_open_clSession(0, &wdpEp, 4);
    int otherCl = wsp_open_clSession(1, &wdpEp, 4);
    ASSERT_GE(cl, 0);
    ASSERT_GE(otherCl, 0);

    EXPECT_EQ(WSP_OK, wsp_deregister(0));
    // The connected session's user heard it end (reason USERREQ) while the entry was still its.
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(connected, g_heard[0].session);
    EXPECT_EQ(WSP_REASON_USERREQ, g_heard[0].reason);
    EXPECT_EQ(0, g_heard[0].ownerAtTheTime);
    EXPECT_EQ(WSP_FREE, wsp_session_at((int16_t)connected)->user);
    EXPECT_EQ(WSP_FREE, wsp_session_at((int16_t)idle)->user);
    EXPECT_EQ(WSP_FREE, wsp_cl_session_at((int16_t)cl)->user);
    EXPECT_EQ(nullptr, wsp_cl_session_at((int16_t)cl)->ids);
    // The other user's session and connectionless session stay.
    EXPECT_EQ(1, wsp_session_at((int16_t)others)->user);
    EXPECT_EQ(1, wsp_cl_session_at((int16_t)otherCl)->user);
    EXPECT_EQ(before - 2, freeTcbs());

    // The stop of the layer gives back the rest.
    wsp_shutdown();
    EXPECT_EQ(before, freeTcbs());
    EXPECT_EQ(WSP_FREE, wsp_session_at((int16_t)others)->user);
    EXPECT_EQ(-1, wsp_get_wtpUser());
}

TEST_F(WspLayer, ConnectionlessSessionsHoldATableOfOutstandingIds)
{
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(i, wsp_open_clSession(0, &wdpEp, 5));
        const wsp_cl_session *c = wsp_cl_session_at((int16_t)i);
        EXPECT_EQ(5, c->capacity);
        EXPECT_EQ(0, c->outstanding);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(WSP_CL_FREE_ID, c->ids[k]);
    }
    EXPECT_EQ(WSP_ERR_NOCLSESSION, wsp_open_clSession(0, &wdpEp, 5));
    const wsp_endpoint other = {2, 9};
    EXPECT_EQ(WSP_OK, wsp_set_clAddress(1, &other));
    EXPECT_EQ(2, wsp_cl_session_at(1)->endpoint.kind);
    EXPECT_EQ(9, wsp_cl_session_at(1)->endpoint.sock);
    EXPECT_EQ(WSP_OK, wsp_close_clSession(1));
    EXPECT_EQ(WSP_ERR_NOCLSESSION, wsp_close_clSession(1));
    EXPECT_EQ(WSP_ERR_NOCLSESSION, wsp_set_clAddress(1, &other));
    EXPECT_EQ(1, wsp_open_clSession(0, &wdpEp, 2));
}

// Closing a connectionless session tells its user of every id still outstanding (status 0xE9,
// nothing else), skips free places and places past the outstanding count; a user without a
// unit-result entry, or a session left connected by a user without a connection group, ends
// without a call through an empty entry.
struct UnitTold {
    int16_t cl;
    uint8_t tid;
    uint16_t status;
    bool headers, content;
};
std::vector<UnitTold> g_units;
int unitResultInd(int16_t cl, uint8_t tid, uint16_t status, const wsp_hdr_block *h, const wsp_content *c)
{
    g_units.push_back({cl, tid, status, h != nullptr, c != nullptr});
    return 0;
}

TEST_F(WspLayer, ClosingAConnectionlessSessionTellsOfItsOutstandingIdsOnly)
{
    g_units.clear();
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    const wsp_cb_connectionless cl = {unitResultInd, nullptr};
    ASSERT_EQ(0, wsp_register(nullptr, nullptr, nullptr, nullptr, nullptr, &cl, nullptr));
    ASSERT_EQ(1, wsp_register(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    int told = wsp_open_clSession(0, &wdpEp, 4);
    int silent = wsp_open_clSession(1, &wdpEp, 4);
    ASSERT_GE(told, 0);
    ASSERT_GE(silent, 0);
    // Outstanding: ids 7 and 9 at places 0 and 2, place 1 free; place 3 holds an id past the count.
    for (int s : {told, silent}) {
        wsp_cl_session *c = const_cast<wsp_cl_session *>(wsp_cl_session_at((int16_t)s));
        c->ids[0] = 7;
        c->ids[2] = 9;
        c->ids[3] = 11;
        c->outstanding = 3;
    }
    EXPECT_EQ(WSP_OK, wsp_close_clSession((int16_t)told));
    ASSERT_EQ(2u, g_units.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(told, g_units[i].cl);
        EXPECT_EQ(0xE9, g_units[i].status);
        EXPECT_FALSE(g_units[i].headers);
        EXPECT_FALSE(g_units[i].content);
    }
    EXPECT_EQ(7, g_units[0].tid);
    EXPECT_EQ(9, g_units[1].tid);
    EXPECT_EQ(WSP_FREE, wsp_cl_session_at((int16_t)told)->user);
    EXPECT_EQ(WSP_OK, wsp_close_clSession((int16_t)silent));
    EXPECT_EQ(2u, g_units.size());

    const int before = freeTcbs();
    int s = wsp_create_session(1, &wdpEp, 0);
    ASSERT_GE(s, 0);
    wsp_session_setState((int16_t)s, WSP_S_CONNECTED);
    EXPECT_EQ(WSP_OK, wsp_deregister(1));
    EXPECT_EQ(WSP_FREE, wsp_session_at((int16_t)s)->user);
    EXPECT_EQ(before, freeTcbs());
}

// A code list of the given codes (the layer's own form); null for none.
wsp_code_list *codes(std::initializer_list<int> c)
{
    std::vector<uint8_t> v(c.begin(), c.end());
    return wsp_new_codeList(v.data(), (uint16_t)v.size());
}

std::vector<int> codesOf(const wsp_code_list *l)
{
    return l ? std::vector<int>(l->codes, l->codes + l->count) : std::vector<int>{-1};
}

// Without segmentation and reassembly or confirmed push the session starts at 4096-octet SDUs, six
// methods and no pushes. A request of 2000-octet SDUs, ten methods and ten pushes with both push
// options and code pages {1, 2, 3} is proposed as 2000, six methods, no pushes, the options as
// asked. The ConnectReply may lower any of it and drop an option; a size of 0 or above the
// proposal, more requests, an option or a list not proposed, or a listed code not proposed refuse
// it. Every value that passed before a refusal is kept.
struct CheckCase {
    const char *name;
    uint32_t clientSdu, serverSdu;
    int methodMor, pushMor, options;
    std::vector<int> pages; // empty: none listed
    std::vector<int> methods;
    int rc;
    uint32_t keptClientSdu;
    int keptOptions;
    std::vector<int> grantedPages; // what the reply holds afterwards ({-1}: none)
};

TEST_F(WspLayer, AConnectReplyMayGrantNoMoreThanWasProposed)
{
    device_Set_FlexNumber(0);
    const std::vector<CheckCase> cases = {
        {"lower", 1500, 1500, 1, 0, 0xC0, {2}, {}, WSP_OK, 1500, 0xC0, {2}},
        {"confirmed push left out", 2000, 2000, 6, 0, 0x40, {1, 2, 3}, {}, WSP_OK, 2000, 0x40, {1, 2, 3}},
        {"client SDU above", 3000, 1500, 6, 0, 0xC0, {}, {}, WSP_ERR_STATE, 2000, 0xC0, {-1}},
        {"server SDU above", 1500, 3000, 6, 0, 0xC0, {}, {}, WSP_ERR_STATE, 1500, 0xC0, {-1}},
        {"server SDU of 0", 1500, 0, 6, 0, 0xC0, {}, {}, WSP_ERR_STATE, 1500, 0xC0, {-1}},
        {"more methods", 2000, 2000, 7, 0, 0xC0, {}, {}, WSP_ERR_STATE, 2000, 0xC0, {-1}},
        {"a push", 2000, 2000, 6, 1, 0xC0, {}, {}, WSP_ERR_STATE, 2000, 0xC0, {-1}},
        {"session resume", 2000, 2000, 6, 0, 0x60, {}, {}, WSP_ERR_STATE, 2000, 0x40, {-1}},
        {"a page not proposed", 2000, 2000, 6, 0, 0xC0, {4}, {}, WSP_ERR_RESOURCE, 2000, 0xC0, {-1}},
        {"methods not proposed", 2000, 2000, 6, 0, 0xC0, {2}, {0x50}, WSP_ERR_STATE, 2000, 0xC0, {2}},
    };
    for (const CheckCase &c : cases) {
        restartBelow(50);
        ASSERT_EQ(WSP_OK, wsp_initialize(nullptr)) << c.name;
        ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        const int before = freeTcbs();
        int s = wsp_create_session(0, &wdpEp, 0);
        ASSERT_EQ(0, s);
        wsp_capabilities asked = {2000, 2000, 10, 10, 0xC0, nullptr, nullptr, codes({1, 2, 3})};
        wsp_capabilities proposal;
        ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, &asked, &proposal)) << c.name;
        EXPECT_EQ(2000u, proposal.client_sdu);
        EXPECT_EQ(6, proposal.method_mor);
        EXPECT_EQ(0, proposal.push_mor);
        EXPECT_EQ(0xC0, proposal.options);
        EXPECT_EQ(asked.code_pages, proposal.code_pages); // the request's own list goes in the Connect
        const wsp_session *rec = wsp_session_at(0);
        EXPECT_EQ(8, rec->slot_count) << "a block for each of six methods beside the session's two";
        EXPECT_EQ(before - 8, freeTcbs());
        EXPECT_EQ(std::vector<int>({1, 2, 3}), codesOf(rec->caps.code_pages));
        wsp_free_capabilityLists(&asked);

        wsp_capabilities reply = {c.clientSdu, c.serverSdu, (uint16_t)c.methodMor, (uint16_t)c.pushMor,
                                  (uint8_t)c.options, nullptr, nullptr, nullptr};
        if (!c.pages.empty())
            reply.code_pages = wsp_new_codeList(std::vector<uint8_t>(c.pages.begin(), c.pages.end()).data(),
                                                (uint16_t)c.pages.size());
        if (!c.methods.empty())
            reply.ext_methods = wsp_new_codeList(std::vector<uint8_t>(c.methods.begin(), c.methods.end()).data(),
                                                 (uint16_t)c.methods.size());
        EXPECT_EQ(c.rc, wsp_check_capabilities(0, &reply)) << c.name;
        EXPECT_EQ(c.keptClientSdu, rec->caps.client_sdu) << c.name;
        EXPECT_EQ(c.keptOptions, rec->caps.options) << c.name;
        if (c.rc == WSP_OK) {
            EXPECT_EQ(c.grantedPages, codesOf(reply.code_pages)) << c.name;
            EXPECT_EQ(nullptr, rec->caps.code_pages) << c.name << ": the reduced list went to the reply";
        }
        wsp_free_capabilityLists(&reply);
        wsp_shutdown();
        EXPECT_EQ(before, freeTcbs()) << c.name;
    }
}

// The connect confirmation lays the slots out from what was granted: the session's own, the
// methods (class 2), the pushes (class 1), one class-0 slot; the blocks beyond go back to WTP. The
// Connect's transaction becomes slot 0 wherever it ran, and a session over WDP has the gateway's
// address bound to every slot from 2 up. The negotiated values can be read once connected.
struct LayoutCase {
    int methods, pushes;
};

TEST_F(WspLayer, TheConnectConfirmationLaysTheSlotsOutFromWhatWasGranted)
{
    device_Set_FlexNumber(FLEX_SERVER_WORD); // segmentation and reassembly, confirmed push
    wap_addr gw;
    memset(&gw, 0, sizeof gw);
    gw.bearer = 3;
    gw.addr_len = 4;
    const uint8_t ip[4] = {127, 0, 0, 1};
    memcpy(gw.addr_data, ip, 4);
    for (const LayoutCase &c : {LayoutCase{6, 2}, LayoutCase{1, 0}, LayoutCase{0, 1}, LayoutCase{3, 1}}) {
        restartBelow(50);
        ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
        ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        const int before = freeTcbs();
        ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
        const wsp_session *rec = wsp_session_at(0);
        wsp_capabilities probe;
        EXPECT_EQ(WSP_ERR_NOTCONNECTED, wsp_get_sessionCapabilities(&probe, 0));
        wsp_capabilities proposal;
        ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, nullptr, &proposal));
        // Without a request: the largest SDUs, and one method and one push.
        EXPECT_EQ((uint32_t)WSP_SAR_SDU, proposal.client_sdu);
        EXPECT_EQ(1, proposal.method_mor);
        EXPECT_EQ(1, proposal.push_mor);
        // A request asking the layer's maxima instead.
        wsp_init_capabilities(0);
        wsp_capabilities asked = {0, 0, 6, 2, 0xC0, nullptr, nullptr, nullptr};
        ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, &asked, &proposal));
        EXPECT_EQ((uint32_t)WSP_SAR_SDU, proposal.server_sdu);
        ASSERT_EQ(10, rec->slot_count);
        const int16_t connectTcb = rec->tcbs[3];
        const int16_t firstBlock = rec->tcbs[0];
        ASSERT_EQ(WTP_OK, wtp_set_tcbRemoteAddr(connectTcb, &gw, 9201));
        wsp_capabilities reply = {100000, 100000, (uint16_t)c.methods, (uint16_t)c.pushes, 0xC0,
                                  nullptr, nullptr, nullptr};
        ASSERT_EQ(WSP_OK, wsp_check_capabilities(0, &reply));
        ASSERT_EQ(WSP_OK, wsp_session_confirmConnect(0, 0x1234, connectTcb));
        EXPECT_EQ(0x1234, rec->server_session);
        EXPECT_EQ(WSP_S_CONNECTED, rec->state);
        EXPECT_EQ(connectTcb, rec->tcbs[0]);
        const int count = c.methods + c.pushes + 2;
        ASSERT_EQ(count, rec->slot_count) << c.methods << "/" << c.pushes;
        EXPECT_EQ(WSP_SLOT_SESSION, rec->slot_list[0].kind);
        for (int i = 1; i < count - 1; ++i)
            EXPECT_EQ(i <= c.methods ? WSP_SLOT_METHOD : WSP_SLOT_PUSH, rec->slot_list[i].kind) << i;
        EXPECT_EQ(WSP_SLOT_CLASS0, rec->slot_list[count - 1].kind);
        bool firstKept = false;
        for (int i = 0; i < WSP_SLOTS; ++i) {
            if (i >= count) {
                EXPECT_EQ(-1, rec->tcbs[i]);
                continue;
            }
            firstKept = firstKept || rec->tcbs[i] == firstBlock;
            if (i < 2)
                continue;
            wap_addr bound;
            uint16_t port = 0;
            ASSERT_EQ(WTP_OK, wtp_get_tcbRemoteAddr(rec->tcbs[i], &bound, &port)) << i;
            EXPECT_EQ(9201, port);
            EXPECT_EQ(0, memcmp(bound.addr_data, ip, 4));
        }
        EXPECT_EQ(count >= 4, firstKept) << "the block the Connect did not use moved to slot 3";
        EXPECT_EQ(before - count, freeTcbs());
        wsp_capabilities held;
        ASSERT_EQ(WSP_OK, wsp_get_sessionCapabilities(&held, 0));
        EXPECT_EQ(100000u, held.client_sdu);
        EXPECT_EQ(c.methods, held.method_mor);
        EXPECT_EQ(c.pushes, held.push_mor);
        wsp_shutdown();
        EXPECT_EQ(before, freeTcbs());
    }
    device_Set_FlexNumber(0);
}

std::vector<std::pair<int16_t, int32_t>> g_status;
void recordStatus(int16_t session, int32_t status) { g_status.emplace_back(session, status); }

// A session granted one method: the credit is the method MOR less the methods outstanding, an
// acknowledged method (waiting out its transaction only) counting as free. A credit of 0 marks the
// session, and the next method answer or abort reports room once (status 1), not again.
TEST_F(WspLayer, MethodCreditCountsOutstandingMethodsAndReportsRoomOnce)
{
    device_Set_FlexNumber(0);
    g_status.clear();
    wsp_set_sessionStatusEntry(recordStatus);
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
    const wsp_session *rec = wsp_session_at(0);
    wsp_capabilities asked = {0, 0, 1, 0, 0, nullptr, nullptr, nullptr}, proposal;
    ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, &asked, &proposal));
    wap_addr gw;
    memset(&gw, 0, sizeof gw);
    gw.bearer = 3;
    gw.addr_len = 4;
    gw.addr_data[0] = 127;
    gw.addr_data[3] = 1;
    ASSERT_EQ(WTP_OK, wtp_set_tcbRemoteAddr(rec->tcbs[0], &gw, 9201));
    wsp_capabilities reply = {4096, 4096, 1, 0, 0, nullptr, nullptr, nullptr};
    ASSERT_EQ(WSP_OK, wsp_check_capabilities(0, &reply));
    ASSERT_EQ(WSP_OK, wsp_session_confirmConnect(0, 7, rec->tcbs[0]));
    const int16_t method = rec->tcbs[1];

    EXPECT_EQ(WSP_ERR_BADUSER, wsp_get_methodCredit(0, 1));
    EXPECT_EQ(1, wsp_get_methodCredit(0, 0));
    EXPECT_EQ(0, rec->flow_flags & 1);
    EXPECT_EQ(WSP_ERR_STATE, wsp_session_setMethodState(0, rec->tcbs[0], WSP_M_REQUESTING)); // no method slot
    ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, method, WSP_M_REQUESTING));
    EXPECT_EQ(0, wsp_get_methodCredit(0, 0));
    EXPECT_EQ(1, rec->flow_flags & 1);
    wsp_session_methodIndicated(0);
    wsp_session_methodIndicated(0);
    ASSERT_EQ(1u, g_status.size());
    EXPECT_EQ(0, g_status[0].first);
    EXPECT_EQ(1, g_status[0].second);
    EXPECT_EQ(0, rec->flow_flags & 1);

    ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, method, WSP_M_ACKNOWLEDGING));
    EXPECT_EQ(1, wsp_get_methodCredit(0, 0)) << "an acknowledged method leaves room";
    ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, method, WSP_M_REQUESTING)); // its slot taken over
    EXPECT_EQ(1, rec->methods_out);
    EXPECT_EQ(0, wsp_get_methodCredit(0, 0));
    ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, method, WSP_M_NULL));
    EXPECT_EQ(0, rec->methods_out);
    EXPECT_EQ(1, wsp_get_methodCredit(0, 0));
    wsp_set_sessionStatusEntry(nullptr);
}

// Unit methods of a connectionless session of capacity 3: the credit is the capacity less the
// identifiers outstanding, never going past the table; releasing the first of three keeps the other
// two in order; a credit of 0 marks the session full and the next release reports room once
// (status 1 for the connectionless session); an identifier not outstanding changes nothing.
TEST_F(WspLayer, UnitMethodCreditCountsOutstandingIdsAndReportsRoomOnce)
{
    g_status.clear();
    wsp_set_sessionStatusEntry(recordStatus);
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, wsp_open_clSession(0, &wdpEp, 2)); // another session first: the index is not 0
    const int cl = wsp_open_clSession(0, &wdpEp, 3);
    ASSERT_EQ(1, cl);
    const wsp_cl_session *rec = wsp_cl_session_at((int16_t)cl);

    EXPECT_EQ(WSP_ERR_BADUSER, wsp_get_unitMethodCredit((int16_t)cl, 1));
    EXPECT_EQ(WSP_ERR_NOCLSESSION, wsp_get_unitMethodCredit(2, 0));
    EXPECT_EQ(3, wsp_get_unitMethodCredit((int16_t)cl, 0));
    for (uint8_t tid : {21, 22, 23})
        ASSERT_EQ(WSP_OK, wsp_cl_unitMethodSent((int16_t)cl, tid));
    EXPECT_EQ(WSP_ERR_MOR, wsp_cl_unitMethodSent((int16_t)cl, 24)) << "the table is full";
    EXPECT_EQ(3, rec->outstanding);
    EXPECT_EQ(0, rec->flags & 1);
    EXPECT_EQ(0, wsp_get_unitMethodCredit((int16_t)cl, 0));
    EXPECT_EQ(1, rec->flags & 1);

    EXPECT_EQ(WSP_ERR_STATE, wsp_release_unitMethod((int16_t)cl, 24));
    EXPECT_TRUE(g_status.empty());
    ASSERT_EQ(WSP_OK, wsp_release_unitMethod((int16_t)cl, 21));
    ASSERT_EQ(2, rec->outstanding);
    EXPECT_EQ(22, rec->ids[0]);
    EXPECT_EQ(23, rec->ids[1]);
    EXPECT_EQ(WSP_CL_FREE_ID, rec->ids[2]);
    ASSERT_EQ(1u, g_status.size());
    EXPECT_EQ(cl, g_status[0].first);
    EXPECT_EQ(1, g_status[0].second);
    EXPECT_EQ(0, rec->flags & 1);
    ASSERT_EQ(WSP_OK, wsp_release_unitMethod((int16_t)cl, 23));
    EXPECT_EQ(1u, g_status.size()) << "room is reported once";
    EXPECT_EQ(22, rec->ids[0]);
    EXPECT_EQ(2, wsp_get_unitMethodCredit((int16_t)cl, 0));
    wsp_set_sessionStatusEntry(nullptr);
}

// The machines walk the layer's own records: the session's state and its slots' states, each
// machine only on slots of its kind; an action reading the record sees the new state.
std::vector<int32_t> g_stateInAction;
int okAction(int16_t, uint16_t, const wsp_event *, const void *, int32_t) { return WSP_OK; }
int readingAction(int16_t session, uint16_t, const wsp_event *, const void *, int32_t)
{
    g_stateInAction.push_back(wsp_session_at(session)->state);
    return WSP_OK;
}

TEST_F(WspLayer, TheMachinesWalkTheSessionsRecords)
{
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
    const wsp_session &rec = *wsp_session_at(0);
    wsp_event connect = {0, 0}, invoke = {4, 4};

    wsp_action_sets sets;
    for (wsp_action &x : sets.in)
        x = okAction;
    for (wsp_action &x : sets.tr)
        x = okAction;
    for (wsp_action &x : sets.ct)
        x = okAction;
    for (wsp_action &x : sets.method_counter)
        x = okAction;
    for (wsp_action &x : sets.push_counter)
        x = okAction;
    sets.in[0] = readingAction;
    wsp_set_actionSets(&sets);
    EXPECT_EQ(WSP_OK, wsp_session_SM(0, 0, &connect, nullptr));
    EXPECT_EQ(WSP_S_CONNECTING, rec.state);
    EXPECT_EQ(WSP_OK, wsp_method_SM(0, 1, &invoke, nullptr));
    EXPECT_EQ(WSP_M_REQUESTING, rec.slot_list[1].state);
    EXPECT_EQ(WSP_ERR_STATE, wsp_push_SM(0, 1, &invoke, nullptr)) << "slot 1 holds a method";
    EXPECT_EQ(WSP_ERR_STATE, wsp_method_SM(0, 0, &invoke, nullptr)) << "slot 0 is the session's";
    EXPECT_EQ(WSP_ERR_STATE, wsp_method_SM(0, 2, &invoke, nullptr)) << "beyond the layout";
    EXPECT_EQ(WSP_ERR_NOSESSION, wsp_session_SM(1, 0, &connect, nullptr));
    EXPECT_EQ(WSP_M_REQUESTING, rec.slot_list[1].state);

    g_stateInAction.clear();
    wsp_event abort = {WSP_EV_LOCAL_ABORT, 0};
    const uint8_t reason = WSP_REASON_DISCONNECT;
    EXPECT_EQ(WSP_OK, wsp_session_SM(0, 0, &abort, &reason));
    EXPECT_EQ(WSP_S_NULL, rec.state);
    EXPECT_EQ(std::vector<int32_t>{WSP_S_NULL}, g_stateInAction);
    wsp_set_actionSets(nullptr);
}

// What the session's user was told when the session ended: which indication, the status, and the
// headers and content type it was given (none when null).
std::vector<std::string> g_ended;
std::string endedText(const char *kind, uint16_t status, const wsp_hdr_block *headers, const wsp_content *content)
{
    std::string t = std::string(kind) + " " + std::to_string(status);
    t += headers ? " headers " + std::string(reinterpret_cast<const char *>(headers->data), headers->length) : "";
    t += content && content->content_type ? std::string(" content ") + content->content_type : "";
    return t;
}
int endedDisconnect(int16_t, uint16_t reason)
{
    g_ended.push_back(endedText("disconnect", reason, nullptr, nullptr));
    return 0;
}
int endedConnectFail(int16_t, uint16_t status, const wsp_hdr_block *h, const wsp_content *c)
{
    g_ended.push_back(endedText("connect-failed", status, h, c));
    return 0;
}
int endedWhileResuming(int16_t, uint16_t status, const wsp_hdr_block *h, const wsp_content *c)
{
    g_ended.push_back(endedText("resume-failed", status, h, c));
    return 0;
}

// The disconnect action tells the user the status, headers and content of the Reply that ended the
// session (a refused Connect, a Resume answered with another status than 200), and the reason byte
// for every other event, the unexpected ones included: before, a Reply's record was read as a
// reason byte (its first octet) and its headers and content were dropped.
TEST_F(WspLayer, TheDisconnectActionTellsTheReplyThatEndedTheSession)
{
    static const wsp_cb_connection connCb = {nullptr, endedDisconnect, nullptr, nullptr, endedConnectFail};
    static const wsp_cb_suspend suspendCb = {nullptr, nullptr, endedWhileResuming};
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&connCb, nullptr, nullptr, nullptr, &suspendCb, nullptr, nullptr));
    ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
    static const uint8_t hdr[] = {'x', '-', 'h'};
    char type[] = "text/plain";
    wsp_reply refused = {403, {3, hdr}, {type, nullptr}};
    wsp_reply bare = {0x0130, {0, nullptr}, {nullptr, nullptr}};
    const uint8_t reason = WSP_REASON_DISCONNECT;
    struct Case {
        int32_t state;
        uint32_t event;
        const void *data;
        std::string told;
    } cases[] = {
        {WSP_S_CONNECTING, 12, &refused, "connect-failed 403 headers x-h content text/plain"},
        {WSP_S_CONNECTING, 12, &bare, "connect-failed 304"},
        {WSP_S_RESUMING, 11, &refused, "resume-failed 403 headers x-h content text/plain"},
        {WSP_S_CONNECTING, 8, &reason, "connect-failed 225"},
        {WSP_S_CONNECTED, 7, &reason, "disconnect 225"},
        // No row for these there: the session ends with a protocol error and a one-byte reason.
        {WSP_S_CONNECTED, 12, &refused, "disconnect 224"},
        {WSP_S_CONNECTING, 11, &refused, "connect-failed 224"},
    };
    for (const Case &c : cases) {
        g_ended.clear();
        wsp_session_setState(0, c.state);
        const wsp_event ev = {c.event, c.event};
        EXPECT_EQ(WSP_OK, wsp_session_SM(0, 0, &ev, c.data)) << c.told;
        EXPECT_EQ(WSP_S_NULL, wsp_session_at(0)->state) << c.told;
        EXPECT_EQ(std::vector<std::string>{c.told}, g_ended);
    }
}

int endedMethodAbort(int16_t, uint16_t slot, uint8_t reason)
{
    g_ended.push_back("method-aborted " + std::to_string(slot) + " " + std::to_string(reason));
    return 0;
}
int g_refuseInvokeCnf = 0;
int endedInvokeCnf(int16_t, uint16_t slot)
{
    g_ended.push_back("invoke-confirmed " + std::to_string(slot));
    return g_refuseInvokeCnf;
}

// WTP's abort and result confirmation reach the machines as the events their slot and reason call
// for: a method aborted for its own reason ends alone, DISCONNECT or SUSPEND (without session
// resume) end the session, the connect transaction's abort fails the connect, an abort on the
// session's own slot once connected ends it as unexpected; a completed method gives its place
// back; the session's own transaction completed makes the session resumable; indications that are
// not the layer's or find nothing under way change nothing.
TEST_F(WspLayer, TransportAbortsAndConfirmationsRunTheMachines)
{
    static const wsp_cb_connection connCb = {nullptr, endedDisconnect, nullptr, nullptr, endedConnectFail};
    static const wsp_cb_method methCb = {endedMethodAbort, endedInvokeCnf, nullptr};
    wap_addr gw;
    memset(&gw, 0, sizeof gw);
    gw.bearer = 3;
    gw.addr_len = 4;
    const uint8_t ip[4] = {127, 0, 0, 1};
    memcpy(gw.addr_data, ip, 4);
    enum Slot { Method, Own, Wrong };
    struct Case {
        const char *name;
        int32_t state;     // the session's state when the abort comes
        int32_t method;    // the method slot's state
        Slot on;
        uint8_t reason;
        int rc;
        int32_t after;     // the session's state after
        std::vector<std::string> told;
    } cases[] = {
        {"own reason", WSP_S_CONNECTED, WSP_M_WAITING, Method, 0x01, WSP_OK, WSP_S_CONNECTED, {"method-aborted 1 1"}},
        {"disconnect", WSP_S_CONNECTED, WSP_M_WAITING, Method, WSP_REASON_DISCONNECT, WSP_OK, WSP_S_NULL,
         {"method-aborted 1 225", "disconnect 225"}},
        {"suspend, no resume", WSP_S_CONNECTED, WSP_M_WAITING, Method, WSP_REASON_SUSPEND, WSP_OK, WSP_S_NULL,
         {"method-aborted 1 226", "disconnect 226"}},
        {"nothing under way", WSP_S_CONNECTED, WSP_M_NULL, Method, 0x01, WSP_OK, WSP_S_CONNECTED, {}},
        {"connect aborted", WSP_S_CONNECTING, WSP_M_NULL, Own, 0x01, WSP_OK, WSP_S_NULL, {"connect-failed 1"}},
        {"own slot once connected", WSP_S_CONNECTED, WSP_M_NULL, Own, 0x01, WSP_OK, WSP_S_NULL, {"disconnect 224"}},
        {"another user", WSP_S_CONNECTED, WSP_M_WAITING, Wrong, 0x01, WSP_ERR_RESOURCE, WSP_S_CONNECTED, {}},
    };
    for (const Case &c : cases) {
        restartBelow(50);
        ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
        ASSERT_EQ(0, wsp_register(&connCb, &methCb, nullptr, nullptr, nullptr, nullptr, nullptr));
        ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
        const wsp_session *rec = wsp_session_at(0);
        wsp_capabilities asked = {0, 0, 2, 0, 0, nullptr, nullptr, nullptr}, proposal;
        ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, &asked, &proposal));
        ASSERT_EQ(WTP_OK, wtp_set_tcbRemoteAddr(rec->tcbs[0], &gw, 9201));
        ASSERT_EQ(WSP_OK, wsp_session_confirmConnect(0, 0x10, rec->tcbs[0]));
        ASSERT_EQ(WSP_SLOT_METHOD, rec->slot_list[1].kind);
        wsp_session_setState(0, c.state);
        if (c.method != WSP_M_NULL) {
            ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, rec->tcbs[1], c.method));
        }
        g_ended.clear();
        const int16_t user = c.on == Wrong ? (int16_t)(wsp_get_wtpUser() + 1) : (int16_t)wsp_get_wtpUser();
        const int16_t tcb = rec->tcbs[c.on == Own ? 0 : 1];
        EXPECT_EQ(c.rc, wsp_tr_abort_ind(user, 0, tcb, 1, c.reason)) << c.name;
        EXPECT_EQ(c.after, rec->state) << c.name;
        EXPECT_EQ(c.told, g_ended) << c.name;
        if (c.rc == WSP_OK && c.on == Method) {
            EXPECT_EQ(0, rec->methods_out) << c.name;
        }
        wsp_shutdown();
    }

    // Confirmations: a method answered and acknowledged completes and gives its place back; one
    // with nothing under way is refused; the session's own transaction makes it resumable.
    restartBelow(50);
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&connCb, &methCb, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
    const wsp_session *rec = wsp_session_at(0);
    wsp_capabilities asked = {0, 0, 2, 0, 0, nullptr, nullptr, nullptr}, proposal;
    ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, &asked, &proposal));
    ASSERT_EQ(WTP_OK, wtp_set_tcbRemoteAddr(rec->tcbs[0], &gw, 9201));
    ASSERT_EQ(WSP_OK, wsp_session_confirmConnect(0, 0x10, rec->tcbs[0]));
    wsp_session_setState(0, WSP_S_CONNECTED);
    ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, rec->tcbs[1], WSP_M_ACKNOWLEDGING));
    ASSERT_EQ(1, rec->methods_out);
    const int16_t wtpUser = (int16_t)wsp_get_wtpUser();
    EXPECT_EQ(WSP_OK, wsp_tr_result_cnf(wtpUser, 0, rec->tcbs[1]));
    EXPECT_EQ(WSP_M_NULL, rec->slot_list[1].state);
    EXPECT_EQ(0, rec->methods_out);
    EXPECT_EQ(WSP_ERR_RESOURCE, wsp_tr_result_cnf(wtpUser, 0, rec->tcbs[1])) << "nothing under way";
    EXPECT_EQ(0, rec->resume_possible);
    EXPECT_EQ(WSP_OK, wsp_tr_result_cnf(wtpUser, 0, rec->tcbs[0]));
    EXPECT_EQ(1, rec->resume_possible);
    EXPECT_EQ(WSP_ERR_RESOURCE, wsp_tr_result_cnf(wtpUser, 1, rec->tcbs[0])) << "no such session";

    // The gateway acknowledges a method's invoke: its user hears it and the method waits for its
    // result; a user refusing it has the method aborted (USERREQ) and its place given back.
    for (int refuse = 0; refuse < 2; ++refuse) {
        g_ended.clear();
        g_refuseInvokeCnf = refuse;
        ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, rec->tcbs[1], WSP_M_REQUESTING));
        EXPECT_EQ(WSP_OK, wsp_tr_invoke_cnf(wtpUser, 0, rec->tcbs[1], nullptr));
        EXPECT_EQ(refuse ? WSP_M_NULL : WSP_M_WAITING, rec->slot_list[1].state);
        EXPECT_EQ(refuse ? 0 : 1, rec->methods_out);
        std::vector<std::string> told = {"invoke-confirmed 1"};
        if (refuse)
            told.push_back("method-aborted 1 234");
        EXPECT_EQ(told, g_ended);
        ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, rec->tcbs[1], WSP_M_NULL));
    }
    g_refuseInvokeCnf = 0;
    EXPECT_EQ(WSP_ERR_RESOURCE, wsp_tr_invoke_cnf(wtpUser, 0, rec->tcbs[1], nullptr)) << "nothing under way";
    EXPECT_EQ(WSP_OK, wsp_tr_invoke_cnf(wtpUser, 0, rec->tcbs[0], nullptr)) << "the session's own";
}

// What a user hears of results and pushes, as text: the slot, status, headers, content type and body.
std::string contentText(const wsp_hdr_block *h, const wsp_content *c)
{
    std::string t;
    if (h)
        t += " [" + std::string(reinterpret_cast<const char *>(h->data), h->length) + "]";
    if (c && c->content_type)
        t += std::string(" ") + c->content_type;
    if (c && c->body && c->body->data_length)
        t += " '" + std::string(reinterpret_cast<const char *>(c->body->buff_start + c->body->data_offset),
                                c->body->data_length) + "'";
    return t;
}
int g_refuseResult = 0;
int heardResult(int16_t, uint16_t slot, uint16_t status, const wsp_hdr_block *h, const wsp_content *c, int kind)
{
    g_ended.push_back("result " + std::to_string(slot) + " kind " + std::to_string(kind) + " " +
                      std::to_string(status) + contentText(h, c));
    return g_refuseResult;
}
int heardConnected(int16_t, const wsp_hdr_block *h, const wsp_capabilities *caps)
{
    g_ended.push_back("connected methods " + std::to_string(caps->method_mor) + contentText(h, nullptr));
    return 0;
}
int heardRedirect(int16_t, uint8_t reuse, uint8_t permanent, const void *addresses)
{
    const wsp_Redirect *r = static_cast<const wsp_Redirect *>(addresses);
    g_ended.push_back("redirect " + std::to_string(reuse) + " " + std::to_string(permanent) +
                      (r ? " " + r->addresses[0].first + ":" + std::to_string(r->addresses[0].second) : ""));
    return 0;
}
int heardPush(int16_t, const wsp_hdr_block *h, const wsp_content *c)
{
    g_ended.push_back("push" + contentText(h, c));
    return 0;
}
int g_refusePush = 0;
int heardConfirmedPush(int16_t, uint16_t slot, const wsp_hdr_block *h, const wsp_content *c)
{
    g_ended.push_back("confirmed-push " + std::to_string(slot) + contentText(h, c));
    return g_refusePush;
}
int heardPushAbort(int16_t, uint16_t slot, uint8_t reason)
{
    g_ended.push_back("push-aborted " + std::to_string(slot) + " " + std::to_string(reason));
    return 0;
}

// WSP PDUs as the gateway sends them.
std::string uintvar(uint32_t v)
{
    std::string out;
    EXPECT_EQ(WSP_CODEC_OK, wsp_put_uintvar(v, &out));
    return out;
}
// A Reply (or, with type 6 or 7, a Push or ConfirmedPush, which carry no status): text/plain, one
// header line "X-A: b", and the body.
std::string replyPdu(uint8_t type, uint8_t status, const std::string &body)
{
    const std::string headers = std::string("\x83X-A\0b\0", 7);
    std::string pdu(1, (char)type);
    if (type == WSP_PDU_REPLY)
        pdu += (char)status;
    return pdu + uintvar((uint32_t)headers.size()) + headers + body;
}
// A ConnectReply granting one method and one push (and both push options), with one header.
std::string connectReplyPdu(uint32_t session, uint8_t methods)
{
    const std::string caps = std::string("\x02\x83", 2) + (char)methods + std::string("\x02\x84\x01\x02\x82\xC0", 6);
    const std::string headers = std::string("\x85\x83", 2); // X-nothing but Age: 3
    return std::string(1, '\x02') + uintvar(session) + uintvar((uint32_t)caps.size()) + uintvar((uint32_t)headers.size()) +
           caps + headers;
}
dbuff *pduBuffer(const std::string &pdu)
{
    dbuff *d = static_cast<dbuff *>(malloc(sizeof(dbuff)));
    dbuff_init(d);
    d->buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)(pdu.size() + 1), 1));
    memcpy(d->buff_start, pdu.data(), pdu.size());
    d->buff_length = (uint16_t)(pdu.size() + 1);
    d->data_length = (uint16_t)pdu.size();
    return d;
}

// WTP's result and invoke indications reach the machines as the PDU and the session's state call
// for: a ConnectReply connects a connecting session (its slots laid out from what was granted), a
// Redirect or a Reply there ends it with the redirect or the refusal told, a method's Reply is its
// result (kind 1, or kinds 2, 3 and 4 in parts), a result the state does not expect ends the session
// with PROTOERR; a Disconnect naming the session ends it, a Push is told when push was negotiated,
// a ConfirmedPush takes a push slot while there is room. Bad PDUs never reach the user as content.
TEST_F(WspLayer, TransportResultsAndInvokesRunTheMachines)
{
    static const wsp_cb_connection connCb = {nullptr, endedDisconnect, heardConnected, heardRedirect, endedConnectFail};
    static const wsp_cb_method methCb = {endedMethodAbort, nullptr, heardResult};
    static const wsp_cb_push pushCb = {heardPush};
    static const wsp_cb_cpush cpushCb = {heardConfirmedPush, heardPushAbort};
    device_Set_FlexNumber(1u << 3); // confirmed push offered
    wap_addr gw;
    memset(&gw, 0, sizeof gw);
    gw.bearer = 3;
    gw.addr_len = 4;
    const uint8_t ip[4] = {127, 0, 0, 1};
    memcpy(gw.addr_data, ip, 4);
    enum Kind { Result, Invoke };
    struct Case {
        const char *name;
        int32_t state;   // the session's state (methods in slot 1 waiting while connected)
        Kind kind;
        int slot;        // 0 the session's own, 1 a method, 2 the push slot, 3 the class-0 one
        int tcl;
        std::string pdu;
        int complete;
        int32_t after;
        std::vector<std::string> told;
    } cases[] = {
        {"method result", WSP_S_CONNECTED, Result, 1, 2, replyPdu(WSP_PDU_REPLY, 0x20, "page"), 1, WSP_S_CONNECTED,
         {"result 1 kind 1 200 [x-a: b\r\n] text/plain 'page'"}},
        {"first part", WSP_S_CONNECTED, Result, 1, 2, replyPdu(WSP_PDU_REPLY, 0x44, "pa"), 0, WSP_S_CONNECTED,
         {"result 1 kind 2 404 [x-a: b\r\n] text/plain 'pa'"}},
        {"bad reply on a method", WSP_S_CONNECTED, Result, 1, 2, std::string("\x04\x20\x05", 3), 1, WSP_S_CONNECTED,
         {"method-aborted 1 224"}},
        {"not a reply on a method", WSP_S_CONNECTED, Result, 1, 2, connectReplyPdu(7, 1), 1, WSP_S_CONNECTED,
         {"method-aborted 1 224"}},
        {"method result while connecting", WSP_S_CONNECTING, Result, 1, 2, replyPdu(WSP_PDU_REPLY, 0x20, "x"), 1,
         WSP_S_CONNECTING, {"method-aborted 1 229"}},
        {"result on the own slot once connected", WSP_S_CONNECTED, Result, 0, 2, replyPdu(WSP_PDU_REPLY, 0x20, "x"), 1,
         WSP_S_NULL, {"method-aborted 1 224", "disconnect 224"}},
        {"connect refused", WSP_S_CONNECTING, Result, 0, 2, replyPdu(WSP_PDU_REPLY, 0x63, "no"), 1, WSP_S_NULL,
         {"connect-failed 503 headers x-a: b\r\n content text/plain"}},
        {"connect redirected", WSP_S_CONNECTING, Result, 0, 2, std::string("\x03\xC0\x04\x7F\x00\x00\x09", 7), 1,
         WSP_S_NULL, {"redirect 1 1 127.0.0.9:9201"}},
        {"connect reply unreadable", WSP_S_CONNECTING, Result, 0, 2, std::string("\x02\x07\x09", 3), 1, WSP_S_NULL,
         {"connect-failed 224"}},
        {"connect reply granting more", WSP_S_CONNECTING, Result, 0, 2, connectReplyPdu(7, 5), 1, WSP_S_NULL,
         {"connect-failed 224"}},
        {"connect reply", WSP_S_CONNECTING, Result, 0, 2, connectReplyPdu(7, 1), 1, WSP_S_CONNECTED,
         {"connected methods 1 [age: 3\r\n]"}},
        {"connect reply with a wide id", WSP_S_CONNECTING, Result, 0, 2, connectReplyPdu(0x8A5B3C2D, 1), 1,
         WSP_S_CONNECTED, {"connected methods 1 [age: 3\r\n]"}},
        {"disconnect naming the session", WSP_S_CONNECTED, Invoke, 3, 0, std::string("\x05\x10", 2), 1, WSP_S_NULL,
         {"method-aborted 1 225", "disconnect 225"}},
        {"disconnect naming another", WSP_S_CONNECTED, Invoke, 3, 0, std::string("\x05\x11", 2), 1, WSP_S_CONNECTED, {}},
        {"disconnect with more after the id", WSP_S_CONNECTED, Invoke, 3, 0, std::string("\x05\x10\x00", 3), 1,
         WSP_S_CONNECTED, {}},
        {"push", WSP_S_CONNECTED, Invoke, 3, 0, replyPdu(WSP_PDU_PUSH, 0, "si"), 1, WSP_S_CONNECTED,
         {"push [x-a: b\r\n] text/plain 'si'"}},
        {"push in class 1", WSP_S_CONNECTED, Invoke, 2, 1, replyPdu(WSP_PDU_PUSH, 0, "si"), 1, WSP_S_CONNECTED, {}},
        {"confirmed push", WSP_S_CONNECTED, Invoke, 2, 1, replyPdu(WSP_PDU_CONFIRMEDPUSH, 0, "co"), 1,
         WSP_S_CONNECTED, {"confirmed-push 2 [x-a: b\r\n] text/plain 'co'"}},
        {"confirmed push in class 0", WSP_S_CONNECTED, Invoke, 3, 0, replyPdu(WSP_PDU_CONFIRMEDPUSH, 0, "co"), 1,
         WSP_S_CONNECTED, {}},
        {"unknown PDU", WSP_S_CONNECTED, Invoke, 2, 1, std::string("\x4F\x00", 2), 1, WSP_S_CONNECTED, {}},
    };
    for (const Case &c : cases) {
        restartBelow(50);
        ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
        ASSERT_EQ(0, wsp_register(&connCb, &methCb, &pushCb, &cpushCb, nullptr, nullptr, nullptr));
        ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
        const wsp_session *rec = wsp_session_at(0);
        // The session proposes one method and one confirmed push; once connected its slots are its
        // own, the method, the push and the class-0 one.
        wsp_capabilities asked = {0, 0, 1, 1, WSP_OPT_CONFIRMED_PUSH | WSP_OPT_PUSH, nullptr, nullptr, nullptr},
                         proposal;
        ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, &asked, &proposal));
        ASSERT_EQ(WTP_OK, wtp_set_tcbRemoteAddr(rec->tcbs[0], &gw, 9201));
        if (c.state != WSP_S_CONNECTING) {
            ASSERT_EQ(WSP_OK, wsp_session_confirmConnect(0, 0x10, rec->tcbs[0]));
            ASSERT_EQ(WSP_SLOT_PUSH, rec->slot_list[2].kind);
            ASSERT_EQ(WSP_SLOT_CLASS0, rec->slot_list[3].kind);
        }
        wsp_session_setState(0, c.state);
        if (c.state == WSP_S_CONNECTED || c.slot == 1) {
            ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, rec->tcbs[1], WSP_M_WAITING));
        }
        g_ended.clear();
        const int16_t user = (int16_t)wsp_get_wtpUser();
        const int16_t tcb = rec->tcbs[c.slot];
        dbuff *d = pduBuffer(c.pdu);
        if (c.kind == Result) {
            wsp_tr_result_ind(user, 0, tcb, d, 1, c.complete);
        } else {
            wsp_tr_invoke_ind(user, 0, tcb, c.tcl, 1, d);
        }
        free(d);
        EXPECT_EQ(c.after, rec->state) << c.name;
        EXPECT_EQ(c.told, g_ended) << c.name;
        if (std::string(c.name) == "connect reply") {
            EXPECT_EQ(0x07, rec->server_session);
            EXPECT_EQ(4, rec->slot_count) << "own, one method, one push, class 0";
        }
        if (std::string(c.name) == "connect reply with a wide id") {
            // Every octet of the id is kept: a Disconnect naming only its low 16 bits is another
            // session's, one naming the whole id ends this one.
            EXPECT_EQ(0x8A5B3C2Du, rec->server_session);
            g_ended.clear();
            dbuff *low = pduBuffer(std::string(1, '\x05') + uintvar(0x3C2D));
            wsp_tr_invoke_ind(user, 0, rec->tcbs[3], 0, 1, low);
            free(low);
            EXPECT_EQ(WSP_S_CONNECTED, rec->state);
            EXPECT_TRUE(g_ended.empty());
            dbuff *whole = pduBuffer(std::string(1, '\x05') + uintvar(0x8A5B3C2D));
            wsp_tr_invoke_ind(user, 0, rec->tcbs[3], 0, 1, whole);
            free(whole);
            EXPECT_EQ(WSP_S_NULL, rec->state);
            EXPECT_EQ(std::vector<std::string>{"disconnect 225"}, g_ended);
        }
        if (std::string(c.name) == "confirmed push") {
            EXPECT_EQ(1, rec->pushes_out);
            EXPECT_EQ(WSP_P_INDICATED, rec->slot_list[2].state);
            // No room for a second: it is aborted with MOREXCEEDED and nobody hears it.
            g_ended.clear();
            dbuff *second = pduBuffer(c.pdu);
            wsp_tr_invoke_ind(user, 0, tcb, 1, 1, second);
            free(second);
            EXPECT_TRUE(g_ended.empty());
            EXPECT_EQ(1, rec->pushes_out);
            // The user's response goes out and the push ends once the transport has completed it;
            // a push aborted by its user ends at once, the user told.
            EXPECT_EQ(WSP_OK, wsp_ack_push(0, 2, nullptr));
            EXPECT_EQ(WSP_P_RESPONDING, rec->slot_list[2].state);
            EXPECT_EQ(WSP_ERR_STATE, wsp_abort_push(0, 2, WSP_REASON_PEERREQ)) << "its response is on its way";
            EXPECT_EQ(WSP_OK, wsp_tr_result_cnf(user, 0, tcb));
            EXPECT_EQ(WSP_P_NULL, rec->slot_list[2].state);
            EXPECT_EQ(0, rec->pushes_out);
            second = pduBuffer(c.pdu);
            wsp_tr_invoke_ind(user, 0, tcb, 1, 1, second);
            free(second);
            g_ended.clear();
            EXPECT_EQ(WSP_OK, wsp_abort_push(0, 2, WSP_REASON_PEERREQ));
            EXPECT_EQ(WSP_P_NULL, rec->slot_list[2].state);
            EXPECT_EQ(0, rec->pushes_out);
            EXPECT_EQ(std::vector<std::string>{"push-aborted 2 232"}, g_ended);
            EXPECT_EQ(WSP_ERR_STATE, wsp_ack_push(0, 1, nullptr)) << "slot 1 holds a method";
        }
        if (std::string(c.name) == "first part") {
            // The later parts carry their bytes alone; the last leaves the method completing.
            EXPECT_EQ(WSP_M_RECEIVING, rec->slot_list[1].state);
            for (int last = 0; last < 2; ++last) {
                dbuff *part = pduBuffer(last ? "ge!" : "ge");
                wsp_tr_result_ind(user, 0, tcb, part, 1, last);
                free(part);
            }
            EXPECT_EQ((std::vector<std::string>{c.told[0], "result 1 kind 3 0 'ge'", "result 1 kind 4 0 'ge!'"}),
                      g_ended);
            EXPECT_EQ(WSP_M_COMPLETING, rec->slot_list[1].state);
        }
        wsp_shutdown();
    }
    // A method's result the user refuses ends the method; one longer than the client SDU is
    // aborted with MRUEXCEEDED and never told.
    for (int refuse = 0; refuse < 2; ++refuse) {
        restartBelow(50);
        ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
        ASSERT_EQ(0, wsp_register(&connCb, &methCb, &pushCb, &cpushCb, nullptr, nullptr, nullptr));
        ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
        const wsp_session *rec = wsp_session_at(0);
        wsp_capabilities asked = {100, 0, 1, 0, 0, nullptr, nullptr, nullptr}, proposal;
        ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, &asked, &proposal));
        ASSERT_EQ(WTP_OK, wtp_set_tcbRemoteAddr(rec->tcbs[0], &gw, 9201));
        ASSERT_EQ(WSP_OK, wsp_session_confirmConnect(0, 0x10, rec->tcbs[0]));
        ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, rec->tcbs[1], WSP_M_WAITING));
        g_ended.clear();
        g_refuseResult = refuse;
        dbuff *d = pduBuffer(replyPdu(WSP_PDU_REPLY, 0x20, refuse ? "x" : std::string(100, 'x')));
        wsp_tr_result_ind((int16_t)wsp_get_wtpUser(), 0, rec->tcbs[1], d, 1, 1);
        free(d);
        g_refuseResult = 0;
        EXPECT_EQ(WSP_M_NULL, rec->slot_list[1].state);
        EXPECT_EQ(0, rec->methods_out);
        ASSERT_FALSE(g_ended.empty());
        EXPECT_EQ(refuse ? "method-aborted 1 234" : "method-aborted 1 230", g_ended.back());
        wsp_shutdown();
    }
    device_Set_FlexNumber(0);
}

// The gateway writes its blocks in the encoding the session asked for, and the layer reads them in
// it: the ConnectReply, a method's Reply and a Push show the fields of that version's codes and pass
// over later ones, the headers after them still read. A connectionless session takes the encoding
// of its last unit method.
TEST_F(WspLayer, TheGatewaysBlocksAreReadInTheSessionsEncoding)
{
    static const wsp_cb_connection connCb = {nullptr, endedDisconnect, heardConnected, heardRedirect, endedConnectFail};
    static const wsp_cb_method methCb = {endedMethodAbort, nullptr, heardResult};
    static const wsp_cb_push pushCb = {heardPush};
    device_Set_FlexNumber(1u << 3);
    wap_addr gw;
    memset(&gw, 0, sizeof gw);
    gw.bearer = 3;
    gw.addr_len = 4;
    const uint8_t ip[4] = {127, 0, 0, 1};
    memcpy(gw.addr_data, ip, 4);
    // Cache-Control (1.1), Bearer-Indication (1.2), Content-ID (1.3), X-Wap-Security (1.4), and an
    // application header.
    const std::string headers = std::string("\x88\x80\xB3\x81\xC0\"a\0\xC6\x80" "X-A\0b\0", 16);
    const std::string typed = "\x83" + headers; // text/plain first
    const std::string reply = std::string("\x04\x20", 2) + uintvar((uint32_t)typed.size()) + typed + "page";
    const std::string push = std::string(1, '\x06') + uintvar((uint32_t)typed.size()) + typed + "si";
    const std::string caps = std::string("\x02\x83\x01\x02\x84\x01\x02\x82\xC0", 9);
    const std::string connectReply = std::string(1, '\x02') + uintvar(7) + uintvar((uint32_t)caps.size()) +
                                     uintvar((uint32_t)headers.size()) + caps + headers;
    const char *const read[] = {
        "cache-control: no-cache\r\nx-a: b\r\n",
        "cache-control: no-cache\r\nbearer-indication: 1\r\nx-a: b\r\n",
        "cache-control: no-cache\r\nbearer-indication: 1\r\ncontent-id: a\r\nx-a: b\r\n",
        "cache-control: no-cache\r\nbearer-indication: 1\r\ncontent-id: a\r\nx-wap-security: close-subordinate\r\n"
        "x-a: b\r\n",
    };
    for (uint8_t version = 1; version <= 4; ++version) {
        SCOPED_TRACE("encoding 1." + std::to_string(version));
        restartBelow(50);
        ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
        ASSERT_EQ(0, wsp_register(&connCb, &methCb, &pushCb, nullptr, nullptr, nullptr, nullptr));
        ASSERT_EQ(0, wsp_create_session(0, &wdpEp, 0));
        const wsp_session *rec = wsp_session_at(0);
        EXPECT_EQ(WSP_ENC_NEWEST, rec->enc_version) << "until told, every code is read";
        EXPECT_EQ(WSP_ERR_FAIL, wsp_set_sessionEncoding(0, 0));
        EXPECT_EQ(WSP_ERR_FAIL, wsp_set_sessionEncoding(0, 5));
        ASSERT_EQ(WSP_OK, wsp_set_sessionEncoding(0, version));
        wsp_capabilities asked = {0, 0, 1, 1, WSP_OPT_CONFIRMED_PUSH | WSP_OPT_PUSH, nullptr, nullptr, nullptr},
                         proposal;
        ASSERT_EQ(WSP_OK, wsp_session_prepareConnect(0, &asked, &proposal));
        ASSERT_EQ(WTP_OK, wtp_set_tcbRemoteAddr(rec->tcbs[0], &gw, 9201));
        wsp_session_setState(0, WSP_S_CONNECTING);
        const int16_t user = (int16_t)wsp_get_wtpUser();
        g_ended.clear();
        dbuff *d = pduBuffer(connectReply);
        wsp_tr_result_ind(user, 0, rec->tcbs[0], d, 1, 1);
        free(d);
        ASSERT_EQ(WSP_S_CONNECTED, rec->state);
        ASSERT_EQ(WSP_OK, wsp_session_setMethodState(0, rec->tcbs[1], WSP_M_WAITING));
        d = pduBuffer(reply);
        wsp_tr_result_ind(user, 0, rec->tcbs[1], d, 1, 1);
        free(d);
        d = pduBuffer(push);
        wsp_tr_invoke_ind(user, 0, rec->tcbs[3], 0, 1, d);
        free(d);
        const std::string text = read[version - 1];
        EXPECT_EQ((std::vector<std::string>{"connected methods 1 [" + text + "]",
                                            "result 1 kind 1 200 [" + text + "] text/plain 'page'",
                                            "push [" + text + "] text/plain 'si'"}),
                  g_ended);
        wsp_shutdown();
    }
    EXPECT_EQ(WSP_ERR_NOSESSION, wsp_set_sessionEncoding(0, 2)) << "the layer is down";

    // Connectionless: the encoding a unit method names stays with the session for what answers it;
    // a method that names none, or one the table lacks, leaves it as it was.
    restartBelow(50);
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    const wsp_endpoint toAddresses = {0, 5};
    const int16_t cl = (int16_t)wsp_open_clSession(0, &toAddresses, 5);
    ASSERT_GE(cl, 0);
    EXPECT_EQ(WSP_ENC_NEWEST, wsp_cl_session_at(cl)->enc_version);
    const struct {
        const char *named;
        uint8_t kept;
    } unitCases[] = {{"1.2", 2}, {nullptr, 2}, {"2.0", 2}, {"1.3", 3}};
    uint8_t tid = 1;
    for (const auto &u : unitCases) {
        const wsp_method_req get = {WSP_PDU_GET, "http://a/", nullptr, nullptr, u.named};
        ASSERT_EQ(WSP_CODEC_OK, wsp_invoke_unitMethod(cl, tid++, nullptr, 0, &get));
        EXPECT_EQ(u.kept, wsp_cl_session_at(cl)->enc_version) << (u.named ? u.named : "none named");
    }
    device_Set_FlexNumber(0);
}

int heardUnitResult(int16_t, uint8_t tid, uint16_t status, const wsp_hdr_block *h, const wsp_content *c)
{
    g_ended.push_back("unit-result " + std::to_string(tid) + " " + std::to_string(status) + contentText(h, c));
    return 0;
}
int heardUnitPush(int16_t, uint8_t tid, const wsp_address *from, const wsp_hdr_block *h, const wsp_content *c)
{
    std::string sender;
    for (int i = 0; i < from->addr.addr_len; ++i)
        sender += (i ? "." : "") + std::to_string(from->addr.addr_data[i]);
    g_ended.push_back("unit-push " + std::to_string(tid) + " from " + sender + ":" + std::to_string(from->port) +
                      contentText(h, c));
    return 0;
}

// Connectionless transfer: a unit method goes out with its transaction id in front, at most 5000
// octets; what comes back on a connectionless session's socket is matched by that id: a Reply to
// an id outstanding reaches the user and frees the id (the others keep their order, a full
// session tells the session manager once there is room), a Reply to any other id, a datagram of
// another type or on another socket is dropped; a Push reaches the user with its sender. Over WDP
// to explicit addresses nothing is taken before a method has named the gateway.
TEST_F(WspLayer, ConnectionlessMethodsAndWhatComesBack)
{
    static const wsp_cb_connectionless clCb = {heardUnitResult, heardUnitPush};
    ASSERT_EQ(WSP_OK, wsp_initialize(nullptr));
    ASSERT_EQ(0, wsp_register(&conn, nullptr, nullptr, nullptr, nullptr, &clCb, nullptr));
    g_status.clear();
    wsp_set_sessionStatusEntry(recordStatus);
    const wsp_endpoint toAddresses = {0, 5}, connected = {2, 6};
    const int16_t byAddress = (int16_t)wsp_open_clSession(0, &toAddresses, 3);
    const int16_t cl = (int16_t)wsp_open_clSession(0, &connected, 3);
    ASSERT_GE(byAddress, 0);
    ASSERT_GE(cl, 0);

    // The 5000-octet limit counts the id: a Get with a 4996-character URI (its length in two
    // octets) is 5000 octets and goes (over WDP without an address nothing is sent); one more is
    // refused.
    for (size_t extra = 0; extra < 2; ++extra) {
        const std::string uri = "http://a/" + std::string(4996 - 9 + extra, 'x');
        const wsp_method_req get = {WSP_PDU_GET, uri.c_str(), nullptr, nullptr};
        EXPECT_EQ(extra ? (int)WSP_CODEC_ESEND : (int)WSP_CODEC_OK, wsp_cl_send_method(byAddress, 1, nullptr, 0, &get))
            << uri.size();
    }

    const wap_endpoint ep = {WAP_ENDPOINT_WDP, 6}, otherSocket = {WAP_ENDPOINT_WDP, 7}, byAddressEp = {WAP_ENDPOINT_WDP, 5};
    wap_addr gw;
    memset(&gw, 0, sizeof gw);
    gw.bearer = 11;
    gw.addr_len = 4;
    const uint8_t ip[4] = {127, 0, 0, 1};
    memcpy(gw.addr_data, ip, 4);
    for (uint8_t id : {7, 8, 9})
        ASSERT_EQ(WSP_OK, wsp_cl_unitMethodSent(cl, id));
    ASSERT_EQ(WSP_OK, wsp_cl_unitMethodSent(byAddress, 8));
    EXPECT_EQ(0, wsp_get_unitMethodCredit(cl, 0)) << "full";
    auto deliver = [&](const wap_endpoint &at, uint8_t tid, const std::string &pdu) {
        dbuff *d = pduBuffer(std::string(1, (char)tid) + pdu);
        wsp_cl_receive(&at, &gw, 9200, d);
        free(d);
    };
    struct Case {
        const char *name;
        const wap_endpoint *at;
        uint8_t tid;
        std::string pdu;
        std::vector<std::string> told;
        std::vector<uint8_t> left; // the ids still outstanding on cl
    } cases[] = {
        {"reply", &ep, 8, replyPdu(WSP_PDU_REPLY, 0x20, "page"), {"unit-result 8 200 [x-a: b\r\n] text/plain 'page'"}, {7, 9}},
        {"reply to an id not outstanding", &ep, 8, replyPdu(WSP_PDU_REPLY, 0x20, "page"), {}, {7, 9}},
        {"push", &ep, 0x20, replyPdu(WSP_PDU_PUSH, 0, "si"), {"unit-push 32 from 127.0.0.1:9200 [x-a: b\r\n] text/plain 'si'"}, {7, 9}},
        {"another type", &ep, 9, std::string("\x05\x01", 2), {}, {7, 9}},
        {"a cut reply", &ep, 9, std::string("\x04\x20\x09", 3), {}, {7, 9}},
        {"another socket", &otherSocket, 9, replyPdu(WSP_PDU_REPLY, 0x20, "page"), {}, {7, 9}},
        {"no gateway named yet", &byAddressEp, 8, replyPdu(WSP_PDU_REPLY, 0x20, "page"), {}, {7, 9}},
    };
    for (const Case &c : cases) {
        g_ended.clear();
        deliver(*c.at, c.tid, c.pdu);
        EXPECT_EQ(c.told, g_ended) << c.name;
        const wsp_cl_session *rec = wsp_cl_session_at(cl);
        EXPECT_EQ(std::vector<uint8_t>(rec->ids, rec->ids + rec->outstanding), c.left) << c.name;
    }
    EXPECT_EQ((std::vector<std::pair<int16_t, int32_t>>{{cl, 1}}), g_status) << "room told once";
    EXPECT_EQ(1, wsp_cl_session_at(byAddress)->outstanding);
    g_status.clear();
    wsp_set_sessionStatusEntry(nullptr);
}
} // namespace

namespace {
// A method request's PDU in a new buffer behind the headroom the transport asks for: the Get form
// for Get and its kinds (extended ones too), the Post form with the content type (well-known as one
// octet, else as text) counted in the headers' length, an empty content type standing in when only
// headers are given; bad requests and a PDU that would not fit the 16-bit buffer are refused.
TEST(WspBuildMethod, GetAndPostPdusBehindTheHeadroom)
{
    const uint8_t hdr[] = {0x80, 0x94}; // Accept: application/vnd.wap.wmlc
    const wsp_hdr_block headers = {sizeof hdr, hdr};
    const std::string h(reinterpret_cast<const char *>(hdr), sizeof hdr);
    uint8_t bodyBytes[] = {'a', '=', '1'};
    dbuff body;
    dbuff_init(&body);
    body.buff_start = bodyBytes;
    body.buff_length = sizeof bodyBytes;
    body.data_length = sizeof bodyBytes;
    body.flags = DBUFF_CALLER_OWNED;
    const wsp_content form = {"application/x-www-form-urlencoded", &body};
    const wsp_content odd = {"x-nerel/odd", &body};
    const std::string uri = "http://example.invalid/p";
    const std::string u = std::string(1, (char)uri.size()) + uri;
    struct Case {
        const char *name;
        wsp_method_req req;
        uint16_t headroom;
        int rc;
        std::string pdu;
    } cases[] = {
        {"get with headers", {0x40, uri.c_str(), &headers, nullptr}, 5, WSP_CODEC_OK, "\x40" + u + h},
        {"trace, no headers", {0x44, uri.c_str(), nullptr, nullptr}, 1, WSP_CODEC_OK, "\x44" + u},
        {"extended get", {0x52, uri.c_str(), nullptr, nullptr}, 0, WSP_CODEC_OK, "\x52" + u},
        {"post, well-known type", {0x60, uri.c_str(), &headers, &form}, 5, WSP_CODEC_OK,
         "\x60" + std::string(1, (char)uri.size()) + "\x03" + uri + "\x92" + h + "a=1"},
        {"put, type as text", {0x61, uri.c_str(), nullptr, &odd}, 5, WSP_CODEC_OK,
         "\x61" + std::string(1, (char)uri.size()) + "\x0C" + uri + std::string("x-nerel/odd\0", 12) + "a=1"},
        {"post, headers only", {0x60, uri.c_str(), &headers, nullptr}, 5, WSP_CODEC_OK,
         "\x60" + std::string(1, (char)uri.size()) + "\x03" + uri + std::string(1, '\0') + h},
        {"no uri", {0x40, nullptr, nullptr, nullptr}, 5, WSP_CODEC_EINVAL, ""},
        {"empty uri", {0x40, "", nullptr, nullptr}, 5, WSP_CODEC_EINVAL, ""},
        {"not a method", {0x04, uri.c_str(), nullptr, nullptr}, 5, WSP_CODEC_EINVAL, ""},
        {"no room in 16 bits", {0x40, uri.c_str(), nullptr, nullptr}, 0xFFF0, WSP_CODEC_EFORMAT, ""},
    };
    for (const Case &c : cases) {
        dbuff out;
        dbuff_init(&out);
        ASSERT_EQ(c.rc, wsp_build_method(&c.req, &out, c.headroom)) << c.name;
        if (c.rc != WSP_CODEC_OK) {
            EXPECT_EQ(nullptr, out.buff_start) << c.name;
            continue;
        }
        EXPECT_EQ(c.headroom, out.data_offset) << c.name;
        EXPECT_EQ(c.headroom + c.pdu.size(), out.buff_length) << c.name;
        EXPECT_EQ(0, out.flags & DBUFF_CALLER_OWNED) << c.name;
        EXPECT_EQ(c.pdu, std::string(reinterpret_cast<const char *>(out.buff_start + out.data_offset), out.data_length))
            << c.name;
        dbuff_release(&out);
    }
    wsp_method_req get = {0x40, uri.c_str(), nullptr, nullptr};
    EXPECT_EQ(WSP_CODEC_EINVAL, wsp_build_method(&get, (dbuff *)nullptr, 5));
    EXPECT_EQ(WSP_CODEC_EINVAL, wsp_build_method(nullptr, (std::string *)nullptr));
}
} // namespace
