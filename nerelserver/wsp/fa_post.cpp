/* The fetch agent's entry points on the caller's thread: each posts its request to the agent's
 * module, whichever agent the program links. */
#include "fa_headers.h"
#include "fa_upload.h"
#include "fetchagent.h"

#include "stackmsg.h"

#include <atomic>
#include <string.h>
#include <string>

namespace {
int g_postPending[FA_UPLOAD_USERS];
std::atomic<int> g_userLimit{FA_UPLOAD_USERS};
} // namespace

void fa_setUserLimit(int users)
{
    g_userLimit = users < 0 ? 0 : users > FA_UPLOAD_USERS ? FA_UPLOAD_USERS : users;
}

int fa_userLimit()
{
    return g_userLimit;
}

std::mutex &fa_uploadLock()
{
    static std::mutex lock;
    return lock;
}

int fa_postPending(int16_t user)
{
    return user >= 0 && user < FA_UPLOAD_USERS ? g_postPending[user] : 0;
}

void fa_addPostPending(int16_t user, int delta)
{
    if (user < 0 || user >= FA_UPLOAD_USERS)
        return;
    g_postPending[user] += delta;
    if (g_postPending[user] < 0)
        g_postPending[user] = 0;
}

int wapFA_register(const char *userName, const wapFA_Callbacks *callbacks)
{
    /* A user without a name registers under the empty one. Every user must take the registration
     * answer, its results and its prompts: a record lacking one of those callbacks is refused. */
    if (!userName)
        userName = "";
    if (!callbacks || !callbacks->reg_reply || !callbacks->meth_reply || !callbacks->meth_prompt ||
        strlen(userName) > 9)
        return 0;
    uint8_t rec[36] = {0};
    memcpy(rec, userName, strlen(userName));
    memcpy(rec + 16, &callbacks, sizeof callbacks);
    return device_Post_message(FA_USER_REGISTER, MOD_FA, rec);
}

int wapFA_deregister(const char *userName, int16_t userId)
{
    if (userName && strlen(userName) > 9)
        return 0;
    uint8_t rec[12] = {0};
    memcpy(rec, &userId, 2);
    if (userName) /* the agent looks the user up by name when the id is -1 */
        memcpy(rec + 2, userName, strlen(userName));
    return device_Post_message(FA_USER_DEREGISTER, MOD_FA, rec);
}

namespace {
enum {
    kBodyMax = 8192,     /* the most a request's first body part may carry */
    kBodyBuffer = 10240, /* a body the agent takes a copy of goes into a buffer this size */
    kHeadroom = 2048,    /* room kept in front of a body for what the layers below put there */
    kSmallBody = 1400    /* a stack-owned body this short, the whole of it, goes as it is */
};

bool isMethod(uint8_t m)
{
    return (m >= 0x40 && m <= 0x44) || m == 0x60 || m == 0x61;
}
} // namespace

int wapFA_get_URL(int16_t userId, int16_t reqId, uint8_t method, dbuff *url, dbuff *general, dbuff *request,
                  dbuff *entity, dbuff *, dbuff *extension, dbuff *body, uint16_t flags, int option)
{
    if (!url || !url->buff_start)
        return 0;
    if (userId < 0 || userId >= fa_userLimit())
        return 0;
    if (!isMethod(method))
        return 0;
    const bool hasBody = body && (body->buff_start || body->data_length);
    if (method < 0x60 && hasBody)
        return 0;
    /* A body goes out with its type, which the entity headers must name. */
    std::string type;
    if (method >= 0x60 && (!body || !body->buff_start ||
                           !fa_header_get("content-type", nullptr, nullptr, nullptr, entity, nullptr, &type)))
        return 0;
    if (hasBody && body->data_length > kBodyMax)
        return 0;
    FA_UrlReq req;
    memset(&req, 0, sizeof req);
    req.user_id = userId;
    req.req_id = reqId;
    req.method = method;
    req.more_flags = flags;
    req.option = (uint8_t)option;
    dbuff *in[FA_URL_BUF_COUNT] = {url, general, request, nullptr, entity, extension, body, nullptr};
    for (int i = 0; i < FA_URL_BUF_COUNT; ++i)
        if (in[i])
            req.bufs[i] = *in[i];
    /* A body the stack already owns goes as it is when it leaves room in front of it, or is short and
     * whole; any other is copied behind that room. The caller's own buffer is let go only once the
     * request is posted. */
    uint8_t *copy = nullptr;
    if (body && body->buff_start) {
        const bool stackOwned = !(body->flags & DBUFF_CALLER_OWNED);
        const bool asItIs = stackOwned && (body->data_offset >= kHeadroom ||
                                           (body->data_length <= kSmallBody && !(flags & FA_MORE_DATA)));
        if (!asItIs) {
            int err = 0;
            copy = static_cast<uint8_t *>(device_Mem_alloc(kBodyBuffer, &err));
            if (!copy)
                return 0;
            memcpy(copy + kHeadroom, body->buff_start + body->data_offset, body->data_length);
            dbuff &b = req.bufs[FA_URL_BUF_BODY];
            b.buff_start = copy;
            b.buff_length = kBodyBuffer;
            b.data_offset = kHeadroom;
            b.flags = 0;
        }
    }
    /* Until the dispatcher has taken the request up, its next body part cannot be placed. A request
     * refused here is never taken up, so it does not count. */
    const bool parts = (flags & FA_MORE_DATA) != 0;
    std::lock_guard<std::mutex> hold(fa_uploadLock());
    if (parts)
        fa_addPostPending(userId, 1);
    const int posted = device_Post_message(FA_GET_URL, MOD_FA, &req);
    if (parts && posted != 1)
        fa_addPostPending(userId, -1);
    if (copy && posted != 1)
        device_Mem_free(copy);
    if (copy && posted == 1 && !(body->flags & DBUFF_CALLER_OWNED)) {
        dbuff_release(body);
        body->buff_start = nullptr;
        body->buff_length = body->data_offset = body->data_length = 0;
    }
    return posted;
}

int wapFA_halt(int16_t userId)
{
    int16_t w[2] = {userId, 0};
    return device_Post_message(FA_HALT, MOD_FA, w);
}

int wapFA_stop_URL(int16_t userId, int16_t reqId)
{
    int16_t w[2] = {userId, reqId};
    return device_Post_message(FA_STOP_URL, MOD_FA, w);
}

int fa_flowctrl_urlResponse(int16_t userId, int16_t reqId, int suspend)
{
    int16_t w[4] = {userId, reqId, (int16_t)(suspend != 0), 0};
    return device_Post_message(FA_FLOWCTRL, MOD_FA, w);
}

int wapFA_set_userOptions(int16_t userId, int option, int value, int value2)
{
    int32_t w[4] = {userId, option, value, value2};
    return device_Post_message(FA_SET_USER_OPTION, MOD_FA, w);
}

int wapFA_resp_methPrompt(int16_t userId, int16_t reqId, int promptType, const uint32_t *resp)
{
    if (!resp)
        return 0;
    uint32_t most;
    switch (promptType) {
    case 0: most = 3; break;
    case FA_PROMPT_CERTIFICATE: most = 1; break;
    case 7: most = 2; break;
    default: return 0;
    }
    if (resp[0] > most)
        return 0;
    uint8_t rec[16];
    int32_t type = promptType;
    memcpy(rec, &userId, 2);
    memcpy(rec + 2, &reqId, 2);
    memcpy(rec + 4, &type, 4);
    memcpy(rec + 8, resp, 8);
    return device_Post_message(FA_USR_PROMPT_RESP, MOD_FA, rec);
}

int wapFA_resetCache(void)
{
    uint16_t zero = 0;
    return device_Post_message(FA_USER_RESETCACHE, MOD_FA, &zero);
}
