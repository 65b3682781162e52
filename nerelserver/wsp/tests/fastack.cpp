/*
 * Runs the real protocol stack on a dispatcher thread inside the test process and drives it with
 * requests from the test thread. Start-up copies and adjusts the module table, starts the
 * dispatcher, waits for its start-up answer, then registers a user and sets its gateways. Requests
 * go out through one shared helper, and what comes back reaches a table of callbacks that record
 * it in g_fa under its lock. The wait functions poll that record. Tuning setters count only for a
 * start that follows them, and stopping tears things down in the reverse direction.
 */
#include "fastack.h"

#include "accesssettings.h"

#include "bm.h"

#include "cdbsettings.h"
#include "datapath.h"
#include "dispatcher.h"
#include "napi.h"
#include "stackmodules.h"
#include "stackfeatures.h"
#include "stackmsg.h"
#include "wait.h"
#include "wtp.h"
#include "zelq.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <utility>
#include <string.h>

// The single fields hold whatever came last from any request, so with overlapping requests they
// mix; the maps keyed by user and request id keep them apart.
FaSeen g_fa;

namespace {
pthread_t g_dispatcher;
bool g_running = false;
int g_link = -1;
// Kept at namespace scope because the start hook that reads it is a lambda without captures, as a
// plain function pointer requires.
wtp_config g_wtp;
int g_resultWait = -1;
int (*g_smStart)(uint32_t, device_InitDone) = nullptr;
int g_bearerUsers = -1;
int g_bearerSockets = -1;

std::function<bool()> g_gatewayAlive;

// Waits until condition holds, giving up as soon as the watched gateway is gone.
bool waitWatched(const std::function<bool()> &condition, int timeoutMs)
{
    bool gone = false;
    const bool met = waitUntil([&] {
        // The condition is tested before the gateway, so a result that arrived just before the
        // gateway went away still counts as met.
        if (condition())
            return true;
        // Returning true here merely ends the polling; the flag then turns the overall answer into
        // false.
        gone = g_gatewayAlive && !g_gatewayAlive();
        return gone;
    }, timeoutMs);
    return met && !gone;
}

// Outcome of the latest registration, shared by all users, so registrations must go one at a time.
int16_t g_lastRegistered = -1;
bool g_registered = false;

int regReply(int result, int16_t userId)
{
    std::lock_guard<std::mutex> hold(g_fa.lock);
    // Only the first answer after a start sets the main user. A refusal is stored as -2 rather
    // than -1, since -1 means no answer yet and the start-up wait would otherwise run to its
    // deadline.
    if (g_fa.userId == -1)
        g_fa.userId = result == 0 ? userId : -2;
    g_lastRegistered = result == 0 ? userId : -2;
    g_registered = true;
    return 1;
}

// The answer the test set for the next piece of the request's reply (4 when none is left).
int nextAnswer(int16_t user, int16_t req)
{
    // The caller must hold g_fa.lock. Answers are used from the front: with {1, 4} the first piece
    // is held, the second taken, and every later one gets the default 4.
    std::vector<int> &a = g_fa.answers[{user, req}];
    if (a.empty())
        return 4;
    const int answer = a.front();
    a.erase(a.begin());
    return answer;
}

int methReply(int16_t user, int16_t req, int type, wapFA_MethReply *r)
{
    std::lock_guard<std::mutex> hold(g_fa.lock);
    FaOutcome &o = g_fa.outcomes[{user, req}];
    if (type == FA_REPLY_OK) {
        ++o.offers;
        // Answers 1 and 0 leave before anything is recorded or the body released; only the offer
        // count shows that the piece came. Answers 2 and 4 both record it and release the buffer.
        const int answer = nextAnswer(user, req);
        if (answer == 1 || answer == 0)
            return answer;
        g_fa.status = o.status = r->status;
        // A reply without a body stores an empty string, replacing any earlier text for this
        // request.
        o.body.assign(r->body ? reinterpret_cast<const char *>(r->body->buff_start + r->body->data_offset) : "",
                      r->body ? r->body->data_length : 0);
        g_fa.body = o.body;
        dbuff_release(r->body);
        g_fa.replyReq = req;
        g_fa.replyType = o.replyType = type;
        o.detail = r->error_detail;
        o.flags = r->flags;
        o.headers = r->headers ? r->headers : "";
        // A reply flagged with more data leaves the request open; the continuation callback closes
        // it.
        g_fa.ended = o.ended = !(r->flags & FA_MORE_DATA);
        return answer;
    }
    // Any other type is a failure and ends the request at once, without using up a prepared
    // answer. The record may be null, which gives detail 0; body and status keep what earlier
    // pieces left.
    o.replyType = type;
    o.detail = r ? r->error_detail : 0;
    g_fa.replyReq = req;
    g_fa.replyType = type;
    g_fa.ended = o.ended = true;
    return 4;
}

int contReply(int16_t user, int16_t req, dbuff *data, int more)
{
    std::lock_guard<std::mutex> hold(g_fa.lock);
    FaOutcome &o = g_fa.outcomes[{user, req}];
    ++o.offers;
    const int answer = nextAnswer(user, req);
    if (answer == 1 || answer == 0)
        return answer;
    // A last piece may carry no data and still end the request. For example, "ab" with more to
    // come and then "cd" with more at 0 leaves "abcd", and ended goes from false to true.
    if (data && data->buff_start) {
        std::string part(reinterpret_cast<const char *>(data->buff_start + data->data_offset), data->data_length);
        g_fa.body += part;
        o.body += part;
    }
    dbuff_release(data);
    g_fa.ended = o.ended = !more;
    return answer;
}

int methPrompt(int16_t, int16_t req, int type, void *prompt)
{
    std::lock_guard<std::mutex> hold(g_fa.lock);
    ++g_fa.prompts;
    g_fa.promptType = type;
    g_fa.promptReq = req;
    // The prompt is copied because the test thread reads it after this callback has returned.
    // Other prompt types are just counted.
    if (prompt && type == FA_PROMPT_CERTIFICATE)
        memcpy(&g_fa.prompt, prompt, sizeof g_fa.prompt);
    if (prompt && type == FA_PROMPT_BEARER)
        memcpy(g_fa.bearerPrompt, prompt, sizeof g_fa.bearerPrompt);
    return g_fa.takePrompts;
}

int methStatus(int16_t user, int16_t req, int code)
{
    std::lock_guard<std::mutex> hold(g_fa.lock);
    g_fa.outcomes[{user, req}].statuses.push_back(code);
    return 1;
}

int unblockInd(int16_t user, int16_t req)
{
    std::function<void(int16_t, int16_t)> hook;
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        ++g_fa.unblocks[{user, req}];
        // The hook is copied under the lock and called after it is let go: the mutex is not
        // recursive, so a hook that reads g_fa under its lock would otherwise deadlock.
        hook = g_fa.onUnblock;
    }
    if (hook)
        hook(user, req);
    return 1;
}

// Filled by position, so the order must match the fields of wapFA_Callbacks.
const wapFA_Callbacks kCallbacks = {regReply, methReply, contReply, methPrompt, methStatus, unblockInd};

bool address(const char *text, uint8_t out[4])
{
    memset(out, 0, 4);
    // Null text means no gateway and succeeds with four zero bytes; text that is not a dotted IPv4
    // address fails.
    return !text || inet_pton(AF_INET, text, out) == 1;
}
} // namespace

std::string FaStack_start(int wtpRetrySeconds, int promptValue1, int promptValue2, const char *primary,
                          uint16_t primaryPort, const char *secondary, uint16_t secondaryPort)
{
    if (!NerelTest_shipAccessSettings())
        return "access settings";
    if (device_SockReader_startThread() != 1)
        return "socket reader";
    NAPI_Reset();
    NAPI_Init(0);
    int link = NAPI_OpenLink("wap");
    if (link <= 0)
        return "no data link";
    nerel_installStackModules();
    // Changes are made to a local copy, which must be put in place before the dispatcher thread
    // starts.
    device_StackModules m = *device_Get_stackModules();
    wtp_get_configParams(&g_wtp);
    g_wtp.retry_interval.value = (uint32_t)wtpRetrySeconds;
    // Negative keeps the value just read from WTP; 0 is a real setting and is passed on.
    if (g_resultWait >= 0)
        g_wtp.class2_wait.value = g_resultWait;
    m.wtp_initialize = [] { return wtp_initialize(&g_wtp); };
    if (g_smStart)
        m.sm_initialize = g_smStart;
    if (g_bearerUsers >= 0 || g_bearerSockets >= 0)
        m.bm_initialize = [](const void *, device_InitDone done) {
            // If just one of the two limits was set, the other takes its built-in maximum. Both
            // are narrowed to eight bits, so a value must stay within 0 to 255.
            bm_config c = {(uint8_t)(g_bearerUsers >= 0 ? g_bearerUsers : BM_MAX_USERS), BM_MAX_BEARERS,
                           (uint8_t)(g_bearerSockets >= 0 ? g_bearerSockets : BM_MAX_SOCKS), 0};
            return bm_initialize(&c, done);
        };
    device_Set_stackModules(&m);
    /* As the program does: Encoding-Version goes as text, which Kannel reads (it answers the
     * binary form with 1.2, whatever was asked). */
    device_Set_FlexNumber(1u << 2);
    if (wap_create_port("main_queue", "main_port") != 1)
        return "main port";
    if (pthread_create(&g_dispatcher, nullptr, device_main, nullptr) != 0)
        return "dispatcher thread";
    // Set as soon as the thread exists, so that after any later failure FaStack_stop still ends
    // and joins it.
    g_running = true;
    uint32_t id = 0;
    void *msg = nullptr;
    if (wap_recv_message("main_port", &id, &msg, 60) != 1)
        return "no start-up answer";
    device_Delete_message(msg);
    if (id != BRW_INIT_OVER)
        return "stack start-up failed";
    device_set_callID(link);
    g_link = link;

    if (!wapFA_register("tamsa", &kCallbacks))
        return "register";
    // The wait ends on success or refusal alike; the sign test after it tells them apart.
    if (!waitUntil([] {
            std::lock_guard<std::mutex> hold(g_fa.lock);
            return g_fa.userId != -1;
        }, 30000) || g_fa.userId < 0)
        return "registration reply";
    int16_t user = g_fa.userId;
    // The main user's own id doubles as its web session.
    if (!wapFA_set_userOptions(user, FA_OPTION_WEB_SESSION, user) ||
        !wapFA_set_userOptions(user, FA_OPTION_PROMPT, promptValue1, promptValue2))
        return "options";
    device_GatewayRecord gw;
    memset(&gw, 0, sizeof gw);
    if (!address(primary, gw.primary) || !address(secondary, gw.secondary))
        return "gateway address";
    gw.primaryPort = primaryPort;
    gw.secondaryPort = secondaryPort;
    if (device_set_internetaccess_profile(user, &gw) != 1)
        return "gateway profile";
    return std::string();
}

void FaStack_setBearerUsers(int users)
{
    g_bearerUsers = users;
}

void FaStack_setBearerSockets(int sockets)
{
    g_bearerSockets = sockets;
}

void FaStack_setResultWait(int seconds)
{
    g_resultWait = seconds;
}

void FaStack_setSessionManagerStart(int (*start)(uint32_t, int (*)(uint8_t)))
{
    g_smStart = start;
}

void FaStack_stop()
{
    if (!g_running)
        return;
    // Deregistering comes while the dispatcher still runs, and the ports are deleted only once its
    // thread has been joined and can no longer use them.
    wapFA_deregister("tamsa", g_fa.userId);
    device_Post_exit();
    pthread_join(g_dispatcher, nullptr);
    wap_delete_port("device_queue", "device_port");
    wap_delete_port("main_queue", "main_port");
    g_running = false;
    std::lock_guard<std::mutex> hold(g_fa.lock);
    // Back to -1 so that the next start waits for a fresh answer. Per-request outcomes go too, but
    // prepared answers, counters and the setters' values stay.
    g_fa.userId = -1;
    g_fa.outcomes.clear();
}

bool FaStack_get(int16_t req, const std::string &u)
{
    return FaStack_getAs(g_fa.userId, req, u);
}

int16_t FaStack_addUser(const char *name, int16_t webSession)
{
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        // Cleared before the request goes out; clearing it afterwards could wipe out an answer
        // that had already arrived.
        g_registered = false;
    }
    if (!wapFA_register(name, &kCallbacks) || !waitUntil([] {
            std::lock_guard<std::mutex> hold(g_fa.lock);
            return g_registered;
        }, 30000))
        return -1;
    int16_t user = g_lastRegistered;
    if (user < 0 || !wapFA_set_userOptions(user, FA_OPTION_WEB_SESSION, webSession))
        return -1;
    return user;
}

void FaStack_dropCall()
{
    // A new call id while one is held clears the held call first.
    device_set_callID(g_link);
}

void FaStack_watchGateway(std::function<bool()> alive)
{
    // The waits read this without a lock, so set it from the thread that waits. An empty function
    // turns the watch off.
    g_gatewayAlive = std::move(alive);
}

bool FaStack_waitEnded(int16_t user, int16_t req, int timeoutMs)
{
    return waitWatched([user, req] {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        // Looked up with find so that polling adds no entry; a request with nothing recorded
        // counts as not ended.
        auto it = g_fa.outcomes.find({user, req});
        return it != g_fa.outcomes.end() && it->second.ended;
    }, timeoutMs);
}

FaOutcome FaStack_outcome(int16_t user, int16_t req)
{
    std::lock_guard<std::mutex> hold(g_fa.lock);
    auto it = g_fa.outcomes.find({user, req});
    // Returns a copy that can be read without the lock, or a default one with replyType -1 for an
    // unknown request.
    return it == g_fa.outcomes.end() ? FaOutcome() : it->second;
}

namespace {
bool issue(int16_t userId, int16_t req, uint8_t method, const std::string &u, const char *headers,
           const std::string *body, uint16_t flags, int statusOption)
{
    std::string url = u;
    dbuff d;
    dbuff_init(&d);
    d.buff_start = reinterpret_cast<uint8_t *>(&url[0]);
    // The length includes the closing zero byte, so a URL of 20 characters gives 21. It is held in
    // 16 bits, which bounds the URL's size.
    d.buff_length = d.data_length = (uint16_t)(url.size() + 1);
    d.flags = DBUFF_CALLER_OWNED;
    dbuff groups[5];
    for (dbuff &b : groups)
        dbuff_init(&b);
    bool ok = form_IAheader(headers, &groups[0], &groups[1], &groups[2], &groups[3], &groups[4]) != 0;
    for (dbuff &b : groups)
        b.flags |= DBUFF_CALLER_OWNED; // the message carries its own copies
    dbuff content;
    dbuff_init(&content);
    if (body) {
        content.buff_start = reinterpret_cast<uint8_t *>(const_cast<char *>(body->data()));
        content.buff_length = content.data_length = (uint16_t)body->size();
        content.flags = DBUFF_CALLER_OWNED;
    }
    // A header text that cannot be encoded skips the request, yet the buffers are still released
    // below. An empty body is passed as a buffer of length 0, while a null one means no body at
    // all.
    ok = ok && wapFA_get_URL(userId, req, method, &d, &groups[0], &groups[1], &groups[3], nullptr, &groups[4],
                             body ? &content : nullptr, flags, statusOption) != 0;
    for (dbuff &b : groups) {
        // The mark is taken off again so that the release frees what the header encoder allocated.
        b.flags &= (uint8_t)~DBUFF_CALLER_OWNED;
        dbuff_release(&b);
    }
    return ok;
}
} // namespace

bool FaStack_getWith(int16_t userId, int16_t req, const std::string &u, const std::string &headers, uint16_t flags,
                     int statusOption)
{
    return issue(userId, req, 0x40, u, headers.c_str(), nullptr, flags, statusOption);
}

bool FaStack_getAs(int16_t userId, int16_t req, const std::string &u)
{
    return FaStack_getWith(userId, req, u, "Accept: */*\n");
}

bool FaStack_post(int16_t userId, int16_t req, const std::string &u, const std::string &firstPart, bool more)
{
    return issue(userId, req, 0x60, u, "Accept: */*\nContent-Type: text/plain\n", &firstPart,
                 (uint16_t)(FA_REQ_LONG_REPLY | (more ? FA_MORE_DATA : 0)), 0);
}

bool FaStack_postWith(int16_t userId, int16_t req, const std::string &u, const std::string &headers,
                      const std::string &body)
{
    return issue(userId, req, 0x60, u, headers.c_str(), &body, FA_REQ_LONG_REPLY, 0);
}

bool FaStack_ended(int timeoutMs)
{
    return waitWatched([] {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        // Issuing a request does not clear this flag, so before waiting for a second one the
        // caller resets it, or uses FaStack_waitEnded.
        return g_fa.ended;
    }, timeoutMs);
}

bool FaStack_prompted(int n, int timeoutMs)
{
    return waitWatched([n] {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        // The count runs on across requests and users, so n is a total, not the number of new
        // prompts.
        return g_fa.prompts >= n;
    }, timeoutMs);
}
