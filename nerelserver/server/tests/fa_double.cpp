/* Test double of the fetch agent (and the few WTLS entry points the server asks), for the server's
 * tests that need scripted answers the real gateway cannot give; the program links the real agent. It keeps the real entry points and threading: calls
 * post messages to "device_port", and every reply comes back through the registered callbacks on
 * the dispatcher thread. What it answers is decided by the URL's path, for the server's tests:
 *   /size/N        200 with N body bytes          /status/S     status S
 *   /big/N         413 unless a Range is asked; ranges give 206 "bytes a-b/N"
 *   /ranged/N      200, or 206 for a Range        /norange/N    413 with "Accept-Ranges: none"
 *   /badrange/N    206 whose Content-Range lacks its last position
 *   /error/T/D     error reply of type T, detail D
 *   /flaky/K/N     K internal errors (detail 2), then 200 with N bytes
 *   /echo          200 whose body is the method, the headers and the uploaded body
 *   /cookies       200 with a folded Set-Cookie and a spaced realm
 *   /paused/N      headers and first chunk, the rest only after a suspend/resume of the flow
 *   /hold          never answers
 * Body data goes out 1000 bytes per dispatcher pass. Uploads answer as the real agent does: a part
 * with more to follow is taken (2) and the user hears it may send the next once the double has it;
 * every second part is not taken (1), and the user hears it may send it again on the next pass. */
#include "fetchagent.h"

#include "stackfile.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "zelq.h"

#include <chrono>
#include <map>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace {
const size_t kChunk = 1000;

struct Req {
    uint8_t method = 0;
    std::string url, headers, body, pending; /* pending: response bytes not yet delivered */
    bool uploading = false, answered = false, suspended = false, pausedOnce = false, stopped = false;
    uint16_t flags = 0;
};

struct Double {
    std::mutex lock; /* fa_continue_urlRequest runs on the server thread */
    const wapFA_Callbacks *cb = nullptr;
    int (*initDone)(uint8_t) = nullptr;
    int16_t userId = 0;
    std::map<int, Req> reqs;
    std::map<std::string, int> attempts;
    int continueCount = 0;
} g;

/* FA_FLOWCTRL with this in its last word (the user's own leaves it 0): the user may send again. */
enum { kSendAgain = 1 };

int key(int16_t user, int16_t req) { return (user << 16) | (uint16_t)req; }

std::string text(const dbuff *d)
{
    if (!d || !d->buff_start)
        return std::string();
    std::string s(reinterpret_cast<const char *>(d->buff_start + d->data_offset), d->data_length);
    size_t z = s.find('\0');
    return z == std::string::npos ? s : s.substr(0, z);
}

std::string bytes(const dbuff *d)
{
    if (!d || !d->buff_start)
        return std::string();
    return std::string(reinterpret_cast<const char *>(d->buff_start + d->data_offset), d->data_length);
}

std::string headerValue(const std::string &headers, const char *name)
{
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t eol = headers.find('\n', pos);
        std::string line = headers.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? headers.size() : eol + 1;
        size_t colon = line.find(':');
        if (colon != std::string::npos && strcasecmp(line.substr(0, colon).c_str(), name) == 0) {
            std::string v = line.substr(colon + 1);
            while (!v.empty() && (v[0] == ' '))
                v.erase(0, 1);
            while (!v.empty() && (v.back() == '\r' || v.back() == ' '))
                v.pop_back();
            return v;
        }
    }
    return std::string();
}

std::string pattern(size_t from, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)('a' + (from + i) % 26);
    return s;
}

void freeBuf(dbuff *d)
{
    dbuff_release(d);
}

dbuff *makeBody(const std::string &data)
{
    if (data.empty())
        return nullptr;
    auto *d = static_cast<dbuff *>(calloc(1, sizeof(dbuff)));
    d->buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)data.size(), 1));
    memcpy(d->buff_start, data.data(), data.size());
    d->buff_length = d->data_length = (uint16_t)data.size();
    return d;
}

void postNext(int16_t user, int16_t req)
{
    int16_t words[2] = {user, req};
    device_Post_message(FA_WSP_METHCONF_IND, MOD_FA, words);
}

/* Sends the reply of a finished request: status, headers and the first chunk, the rest later. */
void answer(int16_t user, int16_t reqId, Req &r)
{
    std::string path = r.url;
    size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    int status = 200;
    std::string headers, body, ctype = "text/plain";
    long n = 0, a = 0, b = 0;
    std::string range = headerValue(r.headers, "Range");
    bool hasRange = sscanf(range.c_str(), "bytes=%ld-%ld", &a, &b) == 2;
    wapFA_MethReply rep;
    memset(&rep, 0, sizeof rep);
    r.answered = true;

    auto ranged = [&](long total, bool broken) {
        if (b >= total)
            b = total - 1;
        status = 206;
        body = pattern((size_t)a, (size_t)(b - a + 1));
        char cr[96];
        if (broken)
            snprintf(cr, sizeof cr, "Content-Range: bytes %ld- /%ld\r\nContent-Length: %zu\r\n", a, total, body.size());
        else
            snprintf(cr, sizeof cr, "Content-Range: bytes %ld-%ld/%ld\r\nContent-Length: %zu\r\n", a, b, total,
                     body.size());
        headers += cr;
    };
    int t = 0, d = 0, k = 0;
    if (sscanf(path.c_str(), "/size/%ld", &n) == 1) {
        body = pattern(0, (size_t)n);
    } else if (sscanf(path.c_str(), "/status/%d", &status) == 1) {
        body = "status";
    } else if (sscanf(path.c_str(), "/big/%ld", &n) == 1 || sscanf(path.c_str(), "/ranged/%ld", &n) == 1) {
        if (hasRange)
            ranged(n, false);
        else if (path.compare(0, 5, "/big/") == 0)
            status = 413;
        else
            body = pattern(0, (size_t)n);
    } else if (sscanf(path.c_str(), "/norange/%ld", &n) == 1) {
        status = 413;
        headers += "Accept-Ranges: none\r\n";
    } else if (sscanf(path.c_str(), "/badrange/%ld", &n) == 1) {
        if (!hasRange)
            a = 0, b = 1023;
        ranged(n, true);
    } else if (sscanf(path.c_str(), "/error/%d/%d", &t, &d) == 2) {
        rep.error_detail = (uint32_t)d;
        rep.abort_reason = (uint8_t)d;
        g.cb->meth_reply(user, reqId, t, &rep);
        return;
    } else if (sscanf(path.c_str(), "/flaky/%d/%ld", &k, &n) == 2) {
        if (g.attempts[path]++ < k) {
            rep.error_detail = 2;
            g.cb->meth_reply(user, reqId, FA_REPLY_INT_ERR, &rep);
            return;
        }
        body = pattern(0, (size_t)n);
    } else if (path == "/echo") {
        char m[32];
        snprintf(m, sizeof m, "method=0x%02x\n", r.method);
        body = m + r.headers + "\n\n" + r.body;
    } else if (path == "/cookies") {
        headers += "Set-Cookie: a=1,b=2; expires=Thu, 01 Jan 2030 00:00:00 GMT\r\n"
                   "WWW-Authenticate: Basic realm = \"x\"\r\n";
        body = "ok";
    } else if (sscanf(path.c_str(), "/paused/%ld", &n) == 1) {
        body = pattern(0, (size_t)n);
        r.pausedOnce = true;
    } else if (path == "/hold") {
        r.answered = false;
        return;
    } else {
        status = 404;
        body = "not found";
    }
    std::string first = body.substr(0, kChunk);
    r.pending = body.size() > kChunk ? body.substr(kChunk) : std::string();
    rep.status = (uint16_t)status;
    rep.content_type = ctype.c_str();
    rep.headers = headers.c_str();
    rep.flags = (uint16_t)(r.pending.empty() ? 0 : FA_MORE_DATA);
    rep.body = makeBody(first);
    int16_t uid = user;
    bool more = !r.pending.empty();
    bool paused = r.pausedOnce;
    g.cb->meth_reply(uid, reqId, FA_REPLY_OK, &rep); /* frees the body buffer */
    free(rep.body);
    if (more && !paused)
        postNext(user, reqId);
    else if (!more)
        g.reqs.erase(key(user, reqId));
}

void deliverNext(int16_t user, int16_t reqId)
{
    auto it = g.reqs.find(key(user, reqId));
    if (it == g.reqs.end() || it->second.stopped || it->second.suspended || it->second.pending.empty())
        return;
    Req &r = it->second;
    std::string chunk = r.pending.substr(0, kChunk);
    r.pending.erase(0, chunk.size());
    bool more = !r.pending.empty();
    dbuff *d = makeBody(chunk);
    g.cb->cont_reply(user, reqId, d, more);
    free(d);
    if (more)
        postNext(user, reqId);
    else
        g.reqs.erase(key(user, reqId));
}

void handle(uint32_t id, void *msg)
{
    switch (id) {
    case FA_INITIALIZE:
        if (g.initDone)
            g.initDone(1);
        break;
    case FA_USER_REGISTER: {
        const wapFA_Callbacks *cb;
        memcpy(&cb, static_cast<char *>(msg) + 16, sizeof cb);
        g.cb = cb;
        g.userId = 1;
        // A test asks for a stack slow to answer, so that requests arrive before the registration:
        // it answers once the test has made the file named (a minute at most).
        if (const char *file = getenv("NEREL_DOUBLE_REGISTER_AFTER_FILE"))
            for (int i = 0; i < 6000 && access(file, F_OK) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (cb && cb->reg_reply)
            cb->reg_reply(0, g.userId);
        break;
    }
    case FA_USER_DEREGISTER:
        g.cb = nullptr;
        g.reqs.clear();
        break;
    case FA_GET_URL: {
        auto *req = static_cast<FA_UrlReq *>(msg);
        Req r;
        r.method = req->method;
        r.url = text(&req->bufs[FA_URL_BUF_URL]);
        for (int i : {FA_URL_BUF_GENERAL, FA_URL_BUF_REQUEST, FA_URL_BUF_ENTITY, FA_URL_BUF_EXTENSION})
            r.headers += text(&req->bufs[i]);
        r.body = bytes(&req->bufs[FA_URL_BUF_BODY]);
        r.uploading = (req->more_flags & FA_MORE_DATA) != 0;
        for (auto &b : req->bufs)
            freeBuf(&b);
        int k = key(req->user_id, req->req_id);
        g.reqs[k] = r;
        if (!g.cb)
            break;
        if (g.reqs[k].uploading)
            g.cb->unblock_ind(req->user_id, req->req_id);
        else
            answer(req->user_id, req->req_id, g.reqs[k]);
        break;
    }
    case FA_CONTURL: {
        auto *c = static_cast<FA_ContReq *>(msg);
        auto it = g.reqs.find(key(c->user_id, c->req_id));
        if (it != g.reqs.end() && g.cb) {
            it->second.body += bytes(&c->data);
            if (!c->more) {
                it->second.uploading = false;
                answer(c->user_id, c->req_id, it->second);
            } else {
                g.cb->unblock_ind(c->user_id, c->req_id);
            }
        }
        freeBuf(&c->data);
        break;
    }
    case FA_STOP_URL: {
        auto *w = static_cast<int16_t *>(msg);
        g.reqs.erase(key(w[0], w[1]));
        break;
    }
    case FA_FLOWCTRL: {
        auto *w = static_cast<int16_t *>(msg);
        auto it = g.reqs.find(key(w[0], w[1]));
        if (it == g.reqs.end())
            break;
        if (w[3] == kSendAgain) {
            if (g.cb)
                g.cb->unblock_ind(w[0], w[1]);
            break;
        }
        it->second.suspended = w[2] != 0;
        if (!it->second.suspended) {
            it->second.pausedOnce = false;
            postNext(w[0], w[1]);
        }
        break;
    }
    case FA_WSP_METHCONF_IND: {
        auto *w = static_cast<int16_t *>(msg);
        deliverNext(w[0], w[1]);
        break;
    }
    default:
        break;
    }
    device_Delete_message(msg);
}

void faShutdown(void)
{
    g.reqs.clear();
    g.cb = nullptr;
}
} // namespace

int wapFA_initialize(const uint8_t *, int (*done)(uint8_t))
{
    if (!done) {
        device_Log_message(0, "FA: NULLPTR in callback function ptr\n \t\t\t Leaving wapFA_initialize\n");
        return 0;
    }
    g.initDone = done;
    uint8_t rec[8] = {0};
    return device_Post_message(FA_INITIALIZE, MOD_FA, rec);
}

void wapFA_shutdown(void)
{
    faShutdown();
}

int fa_continue_urlRequest(int16_t userId, int16_t reqId, dbuff *chunk, int more)
{
    bool refuse;
    {
        std::lock_guard<std::mutex> l(g.lock);
        refuse = ++g.continueCount % 2 == 0;
    }
    if (refuse) {
        int16_t w[4] = {userId, reqId, 0, kSendAgain};
        return device_Post_message(FA_FLOWCTRL, MOD_FA, w) == 1 ? 1 : 0;
    }
    FA_ContReq c;
    memset(&c, 0, sizeof c);
    c.user_id = userId;
    c.req_id = reqId;
    c.more = (uint8_t)(more != 0);
    if (chunk)
        c.data = *chunk;
    if (!device_Post_message(FA_CONTURL, MOD_FA, &c))
        return 0;
    return more ? 2 : 4;
}

int wtls_get_NoOfcerts(int *count)
{
    if (!count)
        return 0;
    const char *n = getenv("NEREL_DOUBLE_WTLS_CERTS");
    *count = n ? atoi(n) : 0;
    return 1;
}

int wtls_get_serverCertInfo(wtls_ServerCertInfo *infos, int count, int)
{
    for (int i = 0; i < count; ++i) {
        memset(&infos[i], 0, sizeof infos[i]);
        infos[i].subject_len = (uint16_t)snprintf(infos[i].subject, sizeof infos[i].subject, "CN=Root %d", i + 1);
        infos[i].issuer_len = (uint16_t)snprintf(infos[i].issuer, sizeof infos[i].issuer, "CN=Root %d", i + 1);
        infos[i].not_before = 1000000000u;
        infos[i].not_after = 2000000000u;
    }
    return 1;
}

void nerel_installStackModules(void)
{
    device_StackModules m;
    memset(&m, 0, sizeof m);
    m.fa_initialize = [](const void *limits, device_InitDone done) {
        // A test asks for a fetch agent that reports a failed start.
        if (getenv("NEREL_DOUBLE_FAIL_START"))
            return done(0);
        return wapFA_initialize(static_cast<const uint8_t *>(limits), done);
    };
    m.fa_shutdown = wapFA_shutdown;
    m.handle_fa = handle;
    device_Set_stackModules(&m);
}

// The double runs no gateway session, so no push ever arrives.
void wapFA_set_pushHandler(wapFA_PushHandler) {}
