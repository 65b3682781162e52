/*
 * Carries one browser request through the WAP stack and back: request headers and body go out, and
 * status, headers and content are sent on through the client connection. IssueRequest starts it
 * once the connection, link, registration, body and admission allow, and otherwise leaves it
 * waiting to be called again. The stack answers through the static cbfa_ callbacks, which find the
 * request by its id under the server mutex; waits, unblocking and further parts return to the
 * object as messages on the connection's loop. A nonzero m_reqId means that the stack knows the
 * request, and it has to go back to zero before another issue. In byte-range mode one browser
 * request becomes a series of partial ones, joined so that the browser sees a single reply.
 */
#include "nerelurlrequest.h"

#include "base64.h"

#include "nerelclientconnection.h"
#include "nerelrondelserver.h"
#include "stackfile.h"
#include "stacktimer.h"

#include <QTimerEvent>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace {
// Adjacent literals join into one header value, so the comma and blank that end a literal are part
// of the value; without them two media types would run together.
const char kAcceptValue[] =
    "application/xhtml+xml, application/vnd.wap.xhtml+xml, application/vnd.wap.wmlc, image/gif, image/png, "
    "image/jpeg, image/cvg, image/bmp, image/vnd.wap.wbmp, image/svg+xml, application/vnd.oma.drm.content, "
    "application/vnd.oma.drm.message, application/vnd.oma.drm.rights+xml, application/vnd.oma.drm.rights+wbxml, "
    "application/*, text/html, text/css, text/vnd.wap.wml, application/vnd.wap.wbxml, "
    "application/vnd.wap.wmlscriptc, application/vnd.wap.multipart.mixed, multipart/mixed, application/sdp, "
    "application/vnd.wap.sic, application/vnd.wap.slc, application/vnd.wap.coc, audio/amr, audio/mid, audio/midi, "
    "audio/imelody, audio/mpeg, audio/mpeg3, audio/mp4a-latm, audio/wav, audio/3gpp, audio/mp4, audio/x-pmringtone, "
    "video/mpeg, video/mp4, video/mp4v-es, video/mpeg4, video/3gpp, audio/x-midi, text/x-vnote, text/x-imelody, "
    "text/x-emelody, text/plain, text/game, text/x-vcard, text/x-vcalendar, text/vnd.sun.j2me.app-descriptor, "
    "application/java, application/java-archive, application/vnd.eri.thm, application/vnd.oma.dd+xml, "
    "application/vnd.wap.mms-message, application/vnd.sonyericsson.mms-template, "
    "application/x-www-form-urlencoded, application/x-x509-ca-cert, application/vnd.wap.wtls-ca-certificate, "
    "application/vnd.wap.hashed-certificate, application/vnd.wap.signed-certificate, "
    "application/vnd.wap.cert-response, */*;q=0.2,application/xhtml+xml;profile="
    "\"http://www.wapforum.org/xhtml\"";

// Operator portals that only serve their mobile pages to the full Accept list.
const char *kSitePrefixes[] = {
    "http://wap.kelvo.com/",         "http://portal.kelvo.com/",     "http://mobile.tamsa.net/",
    "http://wap.tamsa.net/",         "http://m.operator-one.com/",   "http://wap.operator-one.com/",
    "http://m.operator-two.net/",    "http://wap.operator-two.net/", "http://downloads.kelvo.com/",
    "http://games.kelvo.com/",
};

// Filled by position: the order here has to follow the order of the members in wapFA_Callbacks.
const wapFA_Callbacks kCallbacks = {
    NerelUrlRequest::cbfa_reg_reply,  NerelUrlRequest::cbfa_meth_reply,   NerelUrlRequest::cbfa_cont_reply,
    NerelUrlRequest::cbfa_meth_prompt, NerelUrlRequest::cbfa_meth_status, NerelUrlRequest::cbfa_unblock_ind,
};

std::string timestamp()
{
    char ts[64] = {0};
    device_Clk_getTimeStamp(ts, 0);
    return ts;
}

// Describes bytes the caller keeps (flag bit 0), as the fetch agent's entry points take them.
dbuff callerBuffer(const void *data, size_t length)
{
    dbuff d;
    dbuff_init(&d);
    // The buffer borrows the memory instead of copying it, so the caller's data must stay alive
    // and unmoved until the stack call that takes the buffer has returned. The const_cast is there
    // because the member is a plain uint8_t pointer.
    d.buff_start = static_cast<uint8_t *>(const_cast<void *>(data));
    // The lengths are 16 bits wide, so a length passed in has to stay within 65535. Body data is
    // therefore cut to NEREL_UPLOAD_CHUNK before it comes here.
    d.buff_length = (uint16_t)length;
    d.data_length = (uint16_t)length;
    d.flags = DBUFF_CALLER_OWNED;
    return d;
}

// Returns the index of the first character at or after i that is neither blank nor tab, or
// s.size() when there is none, so the result can go straight to substr, which accepts an index
// equal to the size.
size_t skipBlanks(const std::string &s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

// Decodes a Basic token of one header to "Basic user:password" for the fetch agent's encoder.
void decodeBasic(Header *h)
{
    std::string v = h->Value();
    size_t i = skipBlanks(v, 0);
    if (strncasecmp(v.c_str() + i, "basic", 5) != 0)
        return;
    // The scheme name is five characters long, and the match above proves that they are there, so
    // i + 5 is at most the size of the value.
    i = skipBlanks(v, i + 5);
    size_t end = v.find_first_of(" \t", i);
    std::string token = v.substr(i, end == std::string::npos ? std::string::npos : end - i);
    std::string out;
    int consumed = 0;
    bool err = false;
    // "Basic YTpi" becomes "Basic a:b". A token that decodes to no bytes leaves the header as the
    // browser sent it.
    if (NerelUrlRequest::DecodeBase64(token.c_str(), (int)token.size(), &consumed, &out, &err) > 0)
        h->SetValue("Basic " + out);
}
} // namespace

const wapFA_Callbacks *NerelUrlRequest::Callbacks()
{
    return &kCallbacks;
}

// The order of the steps matters: the browser's own range is read before EnterByteRangeMode, which
// builds the first partial range from m_first and m_nextOffset and replaces the browser's header.
// Nothing is issued here; that takes a separate call of IssueRequest.
NerelUrlRequest::NerelUrlRequest(NerelRondelClientConnection *conn, const char *url, uint8_t method,
                                 const char *headers, const char *contentType, uint32_t bodyLength)
    : m_conn(conn), m_url(url ? url : ""), m_contentType(contentType ? contentType : ""), m_method(method),
      m_announced(bodyLength)
{
    m_headers.Set(headers ? headers : "");
    for (auto &h : m_headers.Headers())
        if (strcasecmp(h.Name().c_str(), "authorization") == 0 ||
            strcasecmp(h.Name().c_str(), "proxy-authorization") == 0)
            decodeBasic(&h);
    if (Header *range = m_headers.Find("range")) {
        // The null total selects the request form of the header, "bytes=100-199". An open end such
        // as "bytes=100-" leaves m_last at -1, which the rest of the class reads as "to the end of
        // the entity".
        if (ParseByteRange(range->Value(), &m_first, &m_last, nullptr))
            m_nextOffset = m_first;
        else
            Nerel_log("Failed to parse range request header");
    }
    if (m_conn->ConnectionlessWsp()) {
        Nerel_log("Connection-less WSP - use byte-range");
        EnterByteRangeMode();
    }
    if (m_conn->BrokennessLevel() == 0) {
        if (Header *ua = m_headers.Find("User-Agent")) {
            // Name and value are copied out before RemoveAll, because ua points into the list that
            // is about to lose that header.
            std::string value = ua->Value();
            if (m_conn->SetUserAgent(value)) {
                std::string name = ua->Name();
                m_headers.RemoveAll("User-Agent");
                // While the session has not yet proved to work, the removed header is kept in
                // m_heldBack so that it is not lost with the request's own list.
                if (!m_conn->SessionWorked())
                    m_heldBack.Add(name, value);
            }
        }
    } else if (m_conn->BrokennessLevel() == 5 && !m_headers.Find("Accept")) {
        m_headers.Add("Accept", "*/*");
    }
    for (const char *prefix : kSitePrefixes)
        if (strncasecmp(m_url.c_str(), prefix, strlen(prefix)) == 0) {
            m_headers.RemoveAll("Accept");
            m_headers.Add("Accept", kAcceptValue);
            break;
        }
}

NerelUrlRequest::~NerelUrlRequest()
{
    Nerel_log("Delete request object %p", static_cast<void *>(this));
    // Messages are queued with a bare pointer to this object; one left in the loop would be
    // delivered to freed memory.
    m_conn->MessageLoop()->RemoveMessages(this);
    Out();
}

// Reads two forms, chosen by total. With a null total it takes a request's "bytes=100-199" and
// allows a missing last position. With a total it takes a response's "bytes 0-499/1234", where the
// last position is required: first 0, last 499, total 1234. A total given as "*" is returned as
// -1. Both forms may have blanks between their parts, and the word "bytes" is looked for without
// regard to case.
bool NerelUrlRequest::ParseByteRange(const std::string &text, long *first, long *last, long *total)
{
    *first = 0;
    *last = -1;
    if (total)
        *total = 0;
    const char *b = stristr(text.c_str(), "bytes");
    if (!b || !b[5])
        return false;
    const char *p = b + 5;
    auto white = [](char c) { return c == ' ' || c == '\t'; };
    if (!total) {
        if (*p != '=' && !white(*p))
            return false;
        while (white(*p))
            ++p;
        // Nothing after the equals sign means that there is no range to read.
        if (*p != '=' || !p[1])
            return false;
        ++p;
        while (white(*p))
            ++p;
    } else {
        if (!white(*p))
            return false;
        while (white(*p))
            ++p;
    }
    if (!isdigit((unsigned char)*p) && *p != '-')
        return false;
    if (isdigit((unsigned char)*p))
        *first = strtol(p, nullptr, 10);
    const char *dash = strchr(p, '-');
    if (!dash)
        return false;
    p = dash + 1;
    while (white(*p))
        ++p;
    if (isdigit((unsigned char)*p)) {
        *last = strtol(p, const_cast<char **>(&p), 10);
    } else if (*p == '\0') {
        if (total)
            return false;
    } else if (!total || *p != '/') {
        return false;
    } else {
        return false; // Content-Range form needs the last position
    }
    if (!total)
        return true;
    const char *slash = strchr(p, '/');
    if (!slash)
        return false;
    p = slash + 1;
    while (white(*p))
        ++p;
    if (isdigit((unsigned char)*p))
        *total = strtol(p, nullptr, 10);
    else if (*p == '*')
        *total = -1;
    else
        return false;
    return true;
}

// Credentials come on one header line: only a line break may stand between symbols, a stray byte
// or early "=" is reported and passed over, and padding closes a group that more may follow.
int NerelUrlRequest::DecodeBase64(const char *text, int length, int *consumed, std::string *out, bool *error)
{
    // Decodes length characters of text and appends the bytes to out, keeping what out already
    // holds; a null out just counts. The result is the number of bytes decoded, and a zero or
    // negative length decodes nothing.
    Plat_Base64Decoder d;
    Plat_base64Begin(&d, PLAT_B64_LINES_ONLY | PLAT_B64_PAD_CLOSES);
    const size_t n = length > 0 ? size_t(length) : 0;
    // Three bytes for each full group of four characters, plus three for a group cut short: 5
    // characters get room for 6 bytes. The extra three also keep &bytes[0] a real buffer when the
    // input is empty. The resize below cuts the string to what was written.
    std::string bytes(n / 4 * 3 + 3, '\0');
    size_t whole = 0;
    bytes.resize(Plat_base64Step(&d, reinterpret_cast<const uint8_t *>(text), n,
                                 reinterpret_cast<uint8_t *>(&bytes[0]), bytes.size(), &whole));
    *consumed = int(whole);
    *error = d.damaged;
    if (out)
        out->append(bytes);
    return int(bytes.size());
}

// Returns true both when the request has gone to the stack and when it has to wait; false means
// that it cannot be issued, and the callers here then finish it with NEREL_ERR_OTHER. It takes no
// lock itself: PostBodyData, the retry timer and the next-partial message hold the server mutex
// around the call. It may be called repeatedly, since each wait leaves the object ready for
// another attempt.
bool NerelUrlRequest::IssueRequest()
{
    Nerel_log("Issue request");
    m_conn->SetIdle(false, this);
    NerelRondelServer *srv = NerelRondelServer::Instance();
    if (!srv || srv->ActiveConnection() != m_conn) {
        Nerel_log("Not the active NEREL stack user - must wait for turn");
        // m_deferred marks a request that waits for something other than admission. While it is
        // set, new body data makes PostBodyData try the issue again.
        m_deferred = true;
        return true;
    }
    if (!m_conn->EnsureNetworkLink()) {
        Nerel_log("Network link needs to be up before request can be issued.");
        m_deferred = true;
        return true;
    }
    if (!m_conn->UpdateSessionHeaders(this)) {
        Nerel_log("Pending session header change. Cannot issue a request before all the ongoing requests have "
                  "finished");
        return true;
    }
    if (m_reqId) // issued meanwhile, from the session-header push
        return true;
    if (!Nerel_stackRegistrationAnswered()) {
        Nerel_log("Not registered with the Fetch Agent yet -- request waits");
        m_deferred = true;
        return true;
    }
    // With no announced length, one byte of body or the closing empty post is enough to start. A
    // post that really is empty therefore goes out as soon as m_bodyEnded is set.
    if (m_method >= WSP_POST && m_announced == 0 && m_body.empty() && !m_bodyEnded) {
        Nerel_log("Need some more body data before request can be issued.");
        m_deferred = true;
        return true;
    }
    if (m_method >= WSP_POST && m_announced > 0) {
        // The first message should carry a full chunk, or the whole body when that is shorter: a
        // body announced as 300 bytes, with a larger chunk size, waits for all 300.
        uint32_t need = m_announced < (uint32_t)NEREL_UPLOAD_CHUNK ? m_announced : (uint32_t)NEREL_UPLOAD_CHUNK;
        if (m_body.size() < need) {
            Nerel_log("Need some more body data before request can be issued.");
            m_deferred = true;
            return true;
        }
    }
    // A request held back after its admission (the stack had not answered the registration yet,
    // the link was coming up, the body was still short) holds no place among the three: it queues
    // behind them like a new one, or four could reach the stack at once.
    if (m_conn->OngoingCount() >= NEREL_ADMISSION_LIMIT) {
        Nerel_log("Already too many ongoing requests - must wait.");
        m_state = REQ_WAIT_ADMISSION;
        // With m_deferred cleared and no request id, later PostBodyData calls just add to the
        // buffer, because PostDataToNerel returns at once while m_reqId is 0.
        m_deferred = false;
        return true;
    }
    m_reqId = m_conn->NextRequestId();
    if (!m_reqId)
        return false;
    Nerel_log("Ready to issue request %p (req_id:%d)", static_cast<void *>(this), m_reqId);
    m_deferred = false;

    std::string text;
    // Without a connection there is no WSP session to hold the session headers, so they are merged
    // into the headers of the request itself.
    if (m_conn->ConnectionlessWsp()) {
        RondelHeaderList all;
        all.Set(m_headers, true, false);
        all.Set(m_conn->SessionHeaders(), false, true);
        text = all.Get();
    } else {
        text = m_headers.Get();
    }
    // form_IAheader sorts header text into these five groups. It is called again below for the
    // content type and length, which adds them to the same groups, so the groups must not be
    // released before the stack call.
    dbuff general, request, response, entity, extension;
    for (dbuff *d : {&general, &request, &response, &entity, &extension})
        dbuff_init(d);
    bool ok = true;
    if (!text.empty()) {
        Nerel_log("Request headers:\n------ BEGIN HEADERS ------\n%s\n------- END HEADERS -------\n",
                  device_Log_redactHeaders(text).c_str());
        if (!form_IAheader(text.c_str(), &general, &request, &response, &entity, &extension)) {
            Nerel_log("form_IAheader() failed");
            ok = false;
        }
    }
    dbuff body;
    dbuff_init(&body);
    size_t chunk = 0;
    /* The browser takes pages and objects of any length: the stack keeps long bodies. */
    uint16_t flags = FA_REQ_LONG_REPLY;
    // A post goes with a body buffer and its type even when the body is empty.
    const bool withBody = !m_body.empty() || m_method >= WSP_POST;
    if (ok && withBody) {
        chunk = m_body.size() < (size_t)NEREL_UPLOAD_CHUNK ? m_body.size() : (size_t)NEREL_UPLOAD_CHUNK;
        body = callerBuffer(m_body.data(), chunk);
        if (!m_contentType.empty() &&
            !form_IAheader(("Content-Type:" + m_contentType + "\n").c_str(), &general, &request, &response, &entity,
                           &extension)) {
            Nerel_log("form_IAheader() failed");
            ok = false;
        }
        char len[32];
        snprintf(len, sizeof len, "Content-Length:%u\n", m_announced);
        if (ok && m_announced > 0 && !form_IAheader(len, &general, &request, &response, &entity, &extension)) {
            Nerel_log("form_IAheader() failed");
            ok = false;
        }
        // More data follows if the buffer holds more than one chunk or less than was announced:
        // with 300 of 1000 announced bytes buffered, the stack is told to expect the rest through
        // fa_continue_urlRequest.
        if (m_body.size() > (size_t)NEREL_UPLOAD_CHUNK || m_body.size() < m_announced)
            flags |= FA_MORE_DATA;
        if (m_announced == 0 && m_method >= WSP_POST && !m_bodyEnded)
            flags |= FA_MORE_DATA; // streamed until the browser ends the body
        // Without the flag this message also ends the body. Remembering it keeps PostDataToNerel
        // from sending a second end for a body of unannounced length.
        if (!(flags & FA_MORE_DATA))
            m_endSent = true;
        Nerel_log("Post body data: %d of %d", (int)chunk, (int)m_announced);
    }
    // The groups stay ours: the message carries its own copies, and they are freed below.
    for (dbuff *d : {&general, &request, &response, &entity, &extension})
        d->flags |= DBUFF_CALLER_OWNED;
    if (ok) {
        std::string urlCopy = m_url;
        // The length counts the terminating zero, which c_str() guarantees to be there.
        dbuff url = callerBuffer(urlCopy.c_str(), urlCopy.size() + 1);
        Nerel_log("Before call to fa_issue_urlRequest() [%s]", timestamp().c_str());
        ok = wapFA_get_URL(Nerel_stackUserId(), m_reqId, m_method, &url, &general, &request, &entity, nullptr,
                           &extension, withBody ? &body : nullptr, flags, 1) != 0;
        Nerel_log("fa_issue_urlRequest(): %s", ok ? "success" : "failure");
        if (ok && chunk) {
            // The first chunk counts as handed over but not yet confirmed to the browser, and no
            // further data goes out until the unblock notification. The bytes may leave m_body
            // only now, because the body buffer pointed into it during the call.
            m_handedOver += (uint32_t)chunk;
            m_unconfirmed += (uint32_t)chunk;
            m_blocked = true;
            m_body.erase(0, chunk);
        }
    }
    for (dbuff *d : {&general, &request, &response, &entity, &extension}) {
        // Clearing the flag again lets dbuff_release free the memory that form_IAheader put into
        // the groups.
        d->flags &= (uint8_t)~DBUFF_CALLER_OWNED;
        dbuff_release(d);
    }
    // The ongoing count goes up here and nowhere else in the class, so each path that ends or
    // stops an issued request has to lower it once. After a failure the id is cleared, and the
    // request counts as not issued.
    if (ok)
        m_conn->ChangeRequestCount(+1);
    else
        m_reqId = 0;
    return ok;
}

// A code of 0 means success and sends the browser no error. Only the first call has an effect:
// m_finished is set before RequestDone, so a call that comes back in from there returns early.
void NerelUrlRequest::FinishRequest(int code)
{
    Nerel_log("Request %p finished with error code %d", static_cast<void *>(this), code);
    if (m_finished)
        return;
    if (code != 0)
        m_conn->SendErrorCode(this, (uint16_t)code);
    m_finished = true;
    m_conn->RequestDone(this);
}

void NerelUrlRequest::PostBodyData(const char *data, int length)
{
    Nerel_log("PostBodyData() - %d bytes", length);
    if (length < 0)
        return;
    if (length == 0) {
        // An empty post ends a body whose length was not announced.
        if (m_announced != 0 || m_method < WSP_POST || m_bodyEnded)
            return;
        // The empty post carries on below like ordinary data: it can release a deferred request
        // whose body is empty, or make PostDataToNerel send the bare end marker.
        m_bodyEnded = true;
    }
    m_body.append(data, (size_t)length);
    if (m_deferred) {
        Nerel_log("Delayed request issued");
        MutexLocker lock(Nerel_serverMutex());
        if (!IssueRequest())
            FinishRequest(NEREL_ERR_OTHER);
    } else if (m_blocked) {
        Nerel_log("blocked");
    } else {
        PostDataToNerel();
    }
}

// Sends as much buffered body as the stack will take. fa_continue_urlRequest answers 0 for
// failure, 1 for a chunk not taken, 2 for a chunk taken with the queue now full, and otherwise a
// chunk taken with room for more. After 1 or 2 the rest waits for MSG_UNBLOCK, which calls this
// method again.
void NerelUrlRequest::PostDataToNerel()
{
    Nerel_log("PostDataToNerel()");
    // With no announced length the browser streams until it ends the body with an empty post;
    // everything buffered is sent and the last chunk is known only then.
    bool unbounded = m_announced == 0;
    // An empty buffer normally means nothing to do. The exception is a body of unannounced length
    // that the browser has ended after its last bytes had already gone out: the stack still has to
    // be told of the end.
    if (!m_reqId || (m_body.empty() && !(unbounded && m_bodyEnded && !m_endSent)))
        return;
    if (unbounded && m_body.empty()) {
        dbuff end = callerBuffer(m_body.data(), 0);
        Nerel_log("end of body data");
        int rc = fa_continue_urlRequest(Nerel_stackUserId(), m_reqId, &end, 0);
        if (rc == 0) {
            Nerel_log("fa_continue_urlRequest() failed");
            FinishRequest(NEREL_ERR_OTHER);
        } else if (rc == 1) {
            // Not taken: the stack still waits for the part before; the end goes again after the
            // unblock notification.
            Nerel_log("NEREL stack data queue is full. Wait for unblock notification");
            m_blocked = true;
            return;
        }
        m_endSent = true;
        return;
    }
    // With 1000 bytes announced and 800 handed over, 200 are left; if 300 are buffered, the last
    // 100 are dropped so that the stack never gets more than the Content-Length it was given.
    long left = unbounded ? (long)m_body.size() : (long)m_announced - (long)m_handedOver;
    if (left <= 0) {
        Nerel_log("All data is sent. %d remaining bytes not sent.", (int)m_body.size());
        return;
    }
    Nerel_log("Bytes in buffer:%d  Bytes left to send:%d", (int)m_body.size(), (int)left);
    if ((long)m_body.size() > left) {
        Nerel_log("Ignore excessive %d bytes", (int)(m_body.size() - (size_t)left));
        m_body.resize((size_t)left);
    }
    size_t sent = 0;
    while (sent < m_body.size()) {
        size_t chunk = m_body.size() - sent;
        if (chunk > (size_t)NEREL_UPLOAD_CHUNK)
            chunk = NEREL_UPLOAD_CHUNK;
        Nerel_log("Try to post %d bytes of body data", (int)chunk);
        // For an announced length the last chunk is the one that reaches the total; m_handedOver
        // grows inside the loop, so the sum is right for each chunk. For an unannounced length it
        // is the one that empties the buffer after the browser has ended the body.
        bool last = unbounded ? m_bodyEnded && sent + chunk == m_body.size() : m_handedOver + chunk >= m_announced;
        if (last)
            Nerel_log("end of body data");
        dbuff d = callerBuffer(m_body.data() + sent, chunk);
        int rc = fa_continue_urlRequest(Nerel_stackUserId(), m_reqId, &d, !last);
        if (rc == 0) {
            Nerel_log("fa_continue_urlRequest() failed");
            m_body.clear();
            FinishRequest(NEREL_ERR_OTHER);
            return;
        }
        if (rc == 1) {
            // Not taken (the stack still waits for the part before): the chunk stays buffered and
            // goes again after the unblock notification.
            Nerel_log("NEREL stack data queue is full. Wait for unblock notification");
            m_blocked = true;
            break;
        }
        if (last)
            m_endSent = true;
        // Only a chunk that was taken gets here, so a refused one is neither counted nor erased
        // and is offered again unchanged.
        m_handedOver += (uint32_t)chunk;
        sent += chunk;
        if (rc == 2) {
            Nerel_log("NEREL stack data queue is full. Wait for unblock notification");
            // The browser hears about these bytes when the unblock message arrives, not now; that
            // delay is what slows it down while the queue is full.
            m_unconfirmed += (uint32_t)chunk;
            m_blocked = true;
            break;
        }
        Nerel_log("NEREL stack accepts more data right away");
        m_conn->SendSentDataNotif(this, (int)chunk);
    }
    // Erased once after the loop rather than per chunk, because the chunk buffers point into
    // m_body while the loop runs.
    m_body.erase(0, sent);
    if (m_body.empty())
        Nerel_log("Request body data buffer emptied");
    if (unbounded && m_bodyEnded && !m_endSent && !m_blocked)
        PostDataToNerel();
}

// Ends the request without sending an error code; a caller that wants the browser to get one sends
// it first, as HandleReply does. The server mutex has to allow nested locking, because HandleReply
// gets here while cbfa_meth_reply already holds it.
void NerelUrlRequest::CancelRequest(bool byServer)
{
    Nerel_log("Cancel request %p (by_server:%d)", static_cast<void *>(this), byServer);
    if (m_cancel != CANCEL_NONE)
        return;
    MutexLocker lock(Nerel_serverMutex());
    // The count is lowered only for a request that the stack still holds. One that is waiting for
    // admission or a retry has already been taken off the count, or was never on it.
    if (Nerel_stackUserId() > 0 && m_reqId && m_state == REQ_ACTIVE) {
        wapFA_stop_URL(Nerel_stackUserId(), m_reqId);
        m_reqId = 0;
        m_conn->ChangeRequestCount(-1);
    }
    m_cancel = byServer ? CANCEL_BY_SERVER : CANCEL_BY_BROWSER;
    KillTimers();
    m_conn->RequestDone(this);
}

void NerelUrlRequest::SetSuspended(bool suspend)
{
    MutexLocker lock(Nerel_serverMutex());
    if (suspend == m_suspended)
        return;
    Nerel_log("Request %sed", suspend ? "suspend" : "resum");
    m_suspended = suspend;
    // A request that the stack knows has its response flow stopped or restarted there. One that is
    // between two issues has no id, and is held back by the m_suspended checks in OnRetryTimer and
    // in MSG_NEXT_PARTIAL.
    if (m_reqId)
        fa_flowctrl_urlResponse(Nerel_stackUserId(), m_reqId, suspend);
    if (suspend)
        return;
    // The retry timer may have run out during the suspension without effect, so resuming starts
    // the retry anew with no delay instead of waiting for a timer that is gone.
    if (m_state == REQ_WAIT_RETRY) {
        Nerel_log("Retry request");
        KillTimers();
        m_conn->PostMessage(MSG_RETRY_TIMER, this, 0, 0);
    } else if (m_nextPartialPending) {
        Nerel_log("Issue next partial request");
        m_nextPartialPending = false;
        m_conn->PostMessage(MSG_NEXT_PARTIAL, this, 0, 0);
    }
}

void NerelUrlRequest::KillTimers()
{
    if (m_retryTimer)
        killTimer(m_retryTimer);
    m_retryTimer = 0;
}

void NerelUrlRequest::HandleRequestMessage(int id, int first, int)
{
    switch (id) {
    // Retry posts a message instead of starting the timer itself because it can be reached from a
    // stack callback, and Qt allows a timer to be started only in the thread of its object. An
    // earlier timer is killed first, so one at most is running.
    case MSG_RETRY_TIMER:
        KillTimers();
        m_retryTimer = startTimer(first);
        break;
    case MSG_UNBLOCK:
        // Confirms just the bytes taken since the last confirmation. m_blocked is cleared before
        // PostDataToNerel, which may fill the queue and set it again.
        m_conn->SendSentDataNotif(this, (int)m_unconfirmed);
        m_blocked = false;
        m_unconfirmed = 0;
        PostDataToNerel();
        break;
    case MSG_NEXT_PARTIAL: {
        MutexLocker lock(Nerel_serverMutex());
        if (m_suspended) {
            Nerel_log("Request is suspended -- not issuing next partial request yet");
            m_nextPartialPending = true;
            break;
        }
        // The range starts at the first byte not yet received, and the fragment is counted from
        // there.
        SetRangeHeader(m_nextOffset, m_nextOffset);
        if (!IssueRequest())
            FinishRequest(NEREL_ERR_OTHER);
        break;
    }
    default:
        break;
    }
}

void NerelUrlRequest::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == m_retryTimer)
        OnRetryTimer();
}

void NerelUrlRequest::OnRetryTimer()
{
    KillTimers();
    MutexLocker lock(Nerel_serverMutex());
    // The state is checked under the mutex because the request may have moved on since the timer
    // was started.
    if (m_state != REQ_WAIT_RETRY)
        return;
    // The state stays REQ_WAIT_RETRY, and that is how SetSuspended(false) knows that a retry is
    // still due.
    if (m_suspended) {
        Nerel_log("Request is suspended -- not retrying request yet");
        return;
    }
    m_state = REQ_ACTIVE;
    if (!IssueRequest())
        FinishRequest(NEREL_ERR_OTHER);
}

void NerelUrlRequest::Retry(int ms)
{
    m_state = REQ_WAIT_RETRY;
    m_conn->PostMessage(MSG_RETRY_TIMER, this, ms, 0);
}

void NerelUrlRequest::RetryLater()
{
    // A body cannot be sent a second time: the chunks handed to the stack have been erased from
    // m_body.
    if (m_method == WSP_POST || m_method == WSP_PUT) {
        Nerel_log("This is a POST request, so cannot retry");
        FinishRequest(NEREL_ERR_OTHER);
        return;
    }
    // Two retries are made, with m_retries at 0 and then 1; the third failure ends the request.
    if (m_retries < 2) {
        Nerel_log("Retry in 5 seconds");
        ++m_retries;
        Retry(NEREL_RETRY_MS);
        return;
    }
    Nerel_log("give up request");
    FinishRequest(NEREL_ERR_OTHER);
}

// Takes the request out of the stack but keeps the object for another issue. The count is lowered
// without a check, so this may be called only while the request is counted as ongoing.
void NerelUrlRequest::StopInStack()
{
    if (m_reqId)
        wapFA_stop_URL(Nerel_stackUserId(), m_reqId);
    m_conn->ChangeRequestCount(-1);
    m_reqId = 0;
}

// The end is counted from base and cut to the last byte the browser asked for. If the fragment
// were 1000 bytes, from and base of 2000 would give "bytes=2000-2999", or "bytes=2000-2499" for a
// browser range that ends at 2499.
void NerelUrlRequest::SetRangeHeader(long from, long base)
{
    long to = base + m_fragment - 1;
    if (m_last >= 0 && to > m_last)
        to = m_last;
    char v[64];
    snprintf(v, sizeof v, "bytes=%ld-%ld", from, to);
    m_headers.RemoveAll("range");
    m_headers.Add("range", v);
}

void NerelUrlRequest::EnterByteRangeMode()
{
    m_byteRange = true;
    m_fragment = NEREL_FRAGMENT;
    Nerel_log("Entering transparent byte-range handling mode. Fragment size: %d", (int)m_fragment);
    m_entityLength = 0;
    SetRangeHeader(m_nextOffset, m_first);
}

// Callers have already lowered the count and cleared m_reqId; the next part needs both, since
// IssueRequest does nothing for a request that still has an id.
void NerelUrlRequest::RequestFinished()
{
    if (m_byteRange) {
        // m_nextOffset is the first byte still missing. For an entity of 5000 bytes and no end
        // asked for, offset 4000 means another part and offset 5000 means done.
        bool more = m_last >= 0 ? m_nextOffset <= m_last : m_nextOffset < m_entityLength;
        if (more) {
            Nerel_log("In transparent byte range request handling mode - entity not fully loaded yet - issue next "
                      "partial request");
            m_conn->PostMessage(MSG_NEXT_PARTIAL, this, 0, 0);
            return;
        }
        Nerel_log("Transparent byte range request handling complete");
    } else {
        Nerel_log("Request finished");
    }
    FinishRequest(0);
}

// Returns 3 when a retry has been arranged and the reply must be dropped, and 1 when it should be
// handled as usual. It steps in only after the first part, when the browser already has the
// headers for the whole and can no longer be given another status.
int NerelUrlRequest::CheckRangeStatus(int status)
{
    if (m_byteRange && status != 206 && m_nextOffset > m_first) {
        Nerel_log("Unexpected status code - expected 206, got %d", status);
        if (status == 0 || (status >= 500 && status <= 599)) {
            // Counting from 0 allows five retries in a row for one part; any reply that gets
            // through to the reset below starts the count again. The retry repeats the same part,
            // since neither m_nextOffset nor the range header has changed.
            if (m_partialRetries <= 4) {
                Nerel_log("Retry request later");
                StopInStack();
                Retry(NEREL_RETRY_MS);
                m_retries = 0;
                ++m_partialRetries;
                return 3;
            }
            Nerel_log("Error with no sign of recovery - give up");
        }
    }
    m_partialRetries = 0;
    return 1;
}

// Decides how a reply reaches the browser. 0 means that the headers were dealt with here, 1 that
// the caller passes on the original headers, 2 that the request has to be aborted, and 3 that it
// will be issued again and this reply is dropped.
int NerelUrlRequest::HandleResponseHeaders(int status, std::string &text, bool secure)
{
    RondelHeaderList list;
    list.Set(text);
    bool wasFirst = m_firstResponse;
    m_firstResponse = false;
    for (auto &h : list.Headers()) {
        if (strcasecmp(h.Name().c_str(), "www-authenticate") != 0 &&
            strcasecmp(h.Name().c_str(), "proxy-authenticate") != 0)
            continue;
        std::string v = h.Value();
        size_t sp = v.find_first_of(" \t");
        if (sp == std::string::npos)
            continue;
        size_t i = skipBlanks(v, sp);
        if (strncasecmp(v.c_str() + i, "realm", 5) != 0)
            continue;
        size_t j = skipBlanks(v, i + 5);
        if (j >= v.size() || v[j] != '=')
            continue;
        h.SetValue(v.substr(0, sp) + " realm=" + v.substr(skipBlanks(v, j + 1)));
    }
    if (m_method == WSP_GET) {
        // A refusal of the whole object may be due to its size, so a GET is tried again in parts.
        // This happens once, as a second refusal finds m_byteRange set, and a missing
        // Accept-Ranges header does not rule it out.
        if (status == 413 || status == 403) {
            if (m_byteRange) {
                Nerel_log("Byte-range didn't help");
                return 1;
            }
            const Header *ar = list.Find("accept-ranges");
            if (ar && strcasecmp(ar->Value().c_str(), "bytes") != 0) {
                Nerel_log("Server doesn't accept byte-range");
                return 1;
            }
            Nerel_log("Request failed. Retry with byte-range");
            EnterByteRangeMode();
            StopInStack();
            Retry(0);
            m_retries = 0;
            return 3;
        }
        if (status == 206) {
            Nerel_log("Handle byte-range response");
            bool wasMode = m_byteRange;
            m_byteRange = false;
            // Outside byte-range mode an unusable 206 can still go to the browser as it is. Inside
            // it the parts have to fit together, so the same defect aborts the request.
            int fail = wasMode ? 2 : 1;
            long contentLength = -1;
            if (const Header *cl = list.Find("content-length"))
                contentLength = strtol(cl->Value().c_str(), nullptr, 10);
            Header *cr = list.Find("content-range");
            if (!cr || cr->Value().empty()) {
                Nerel_log("Empty or missing Content-Range header");
                return fail;
            }
            long first = 0, last = -1, total = 0;
            if (!ParseByteRange(cr->Value(), &first, &last, &total)) {
                Nerel_log("Content-Range header parse error. Known issue with TVR WAP stack. Try to work around the "
                          "problem");
                if (contentLength < 0) {
                    Nerel_log("Content-Length unknown. Cannot cope.");
                    return fail;
                }
                // Handles a range without its last position, which is worked out from the content
                // length: "bytes 500- /1234" with 100 bytes of content becomes 500-599/1234. If
                // the total is missing too, it stays 0.
                unsigned f = 0, t = 0;
                int got = sscanf(cr->Value().c_str(), "bytes %u- /%u", &f, &t);
                if (got < 1) {
                    Nerel_log("No luck");
                    return fail;
                }
                first = (long)f;
                total = (long)t;
                last = first + contentLength - 1;
                char v[64];
                snprintf(v, sizeof v, "%ld-%ld/%ld", first, last, total);
                cr->SetValue(v);
                Nerel_log("Reconstructed content range %s", v);
            }
            if (last < first) {
                Nerel_log("Insane range");
                return fail;
            }
            // A part that does not start exactly where the last one ended would leave a gap or
            // repeat bytes in what the browser receives.
            if (first != m_nextOffset) {
                Nerel_log("Unexpected range offset. Got:%d, expected:%d", (int)first, (int)m_nextOffset);
                return fail;
            }
            bool mode = wasMode;
            // The server returned less than was asked for. A plain GET answered with 0-999/5000
            // switches to partial requests, and the next one starts at 1000.
            if (!wasMode && (m_last >= 0 ? last != m_last : last + 1 != total)) {
                Nerel_log("Did not get all of the requested content - enter transparent byte-range handling mode");
                m_fragment = NEREL_FRAGMENT;
                mode = true;
            }
            list.RemoveAll("content-length");
            // Headers go to the browser with the first part only, and they describe the complete
            // result rather than this part; later parts add nothing but body data.
            if (m_nextOffset == m_first) {
                // "bytes=0-" gives the same two values as no range at all, and is likewise
                // answered with status 200 and the full length.
                bool askedRange = m_first != 0 || m_last != -1;
                if (total > 0 && !list.Find("transfer-encoding")) {
                    // For an open range from 100 in an entity of 5000 bytes the length is 4999 -
                    // 100 + 1 = 4900.
                    long len = askedRange ? (m_last >= 0 ? m_last : total - 1) - m_first + 1 : total;
                    list.Add("content-length", std::to_string(len));
                }
                list.RemoveAll("content-range");
                if (askedRange) {
                    char v[64];
                    snprintf(v, sizeof v, "%ld-%ld/%ld", m_first, m_last >= 0 ? m_last : total - 1, total);
                    list.Add("content-range", v);
                }
                std::string out = list.Get();
                m_conn->SendRequestResponse(this, askedRange ? 206 : 200, out.c_str(), (int)out.size(), secure);
                // Later parts are checked against this total; a different one means that the
                // entity changed on the server, and its parts must not be mixed.
                m_entityLength = total;
            } else if (total != m_entityLength) {
                Nerel_log("Total entity length changed from last response (from %d to %d)", (int)m_entityLength,
                          (int)total);
                return 2;
            }
            m_byteRange = mode;
            m_nextOffset = last + 1;
            return 0;
        }
    }
    // Outside the mode, or when the very first reply is not partial, the server has sent a
    // complete answer. The mode is switched off so that RequestFinished does not ask for further
    // parts.
    if (!m_byteRange || wasFirst || status == 206) {
        m_byteRange = false;
        return 1;
    }
    Nerel_log("Unexpected status code - expected 206, got %d", status);
    return 2;
}

namespace {
// One Set-Cookie header that the gateway folded from several cookies becomes one line each.
std::string splitFoldedCookie(const std::string &text)
{
    // Looks for the header in two spellings. A match right after a hyphen is the tail of a longer
    // name and is skipped. Text with no match or with several is returned unchanged, because
    // several lines mean that the cookies were not folded into one.
    std::vector<size_t> at;
    for (const char *name : {"set-cookie:", "Set-Cookie:"}) {
        size_t pos = 0;
        while ((pos = text.find(name, pos)) != std::string::npos) {
            if (pos == 0 || text[pos - 1] != '-')
                at.push_back(pos);
            pos += 11;
        }
    }
    if (at.size() != 1)
        return text;
    size_t start = at[0];
    size_t eol = text.find('\n', start);
    std::string line = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
    std::string rest = eol == std::string::npos ? std::string() : text.substr(eol + 1);
    std::string before = text.substr(0, start);
    if (!before.empty() && before.back() != '\n')
        before += '\n';
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The header name with its colon is 11 characters long, in either spelling.
    std::string value = line.substr(skipBlanks(line, 11));
    std::string out = before;
    size_t p = 0;
    while (p <= value.size()) {
        size_t c = p;
        // A comma followed by a blank belongs to a date and does not split, nor does a comma at
        // the very end. "a=1; expires=Wed, 01 Jan,b=2" gives two cookies, the second being "b=2".
        while (c < value.size() && !(value[c] == ',' && c + 1 < value.size() && value[c + 1] != ' '))
            ++c;
        std::string piece = value.substr(p, c - p);
        if (!piece.empty() && piece[0] == ',')
            piece.erase(0, 1);
        out += "Set-Cookie: " + piece + "\n";
        if (c >= value.size())
            break;
        p = c + 1;
    }
    return out + rest;
}
} // namespace

// Runs with the server mutex held by cbfa_meth_reply. A failure reply carries no HTTP status, so 0
// stands in for it, and CheckRangeStatus treats that like a server error when it comes in the
// middle of a series of parts.
void NerelUrlRequest::HandleReply(int replyType, wapFA_MethReply *reply)
{
    int status = replyType == FA_REPLY_OK ? reply->status : 0;
    if (CheckRangeStatus(status) == 3)
        return;
    if (replyType != FA_REPLY_OK) {
        m_conn->ChangeRequestCount(-1);
        m_reqId = 0;
        int code = NEREL_ERR_OTHER;
        enum { FINISH, SESSION_FAILURE, SESSION_OR_RETRY } then = FINISH;
        switch (replyType) {
        case FA_REPLY_BEARER_ERR:
            Nerel_log("WapFA_METH_REPLY_BEARER_ERR: %d %d", (int)reply->error_detail, (int)reply->error_detail2);
            code = NEREL_ERR_LINK;
            break;
        case FA_REPLY_GW_ERR:
            Nerel_log("WapFA_METH_REPLY_GW_ERR: %d", (int)reply->error_detail);
            /* A gateway that never answered reported nothing: like a method that got no response
             * (abort reason 8, below), the browser hears that the network failed, not that the
             * gateway reported an error. The set-up is tried again all the same. */
            code = reply->error_detail == FA_GW_NO_ANSWER ? NEREL_ERR_LINK : NEREL_ERR_GATEWAY;
            if (code == NEREL_ERR_LINK)
                Nerel_log("The WAP gateway did not answer");
            then = SESSION_FAILURE;
            break;
        case FA_REPLY_ABRT_ERR:
            Nerel_log("WapFA_METH_REPLY_ABRT_ERR: %d", reply->abort_reason);
            code = (reply->abort_reason == 8 || reply->abort_reason == 0xE1 || reply->abort_reason == 0xE9)
                       ? NEREL_ERR_LINK : NEREL_ERR_OTHER;
            break;
        case FA_REPLY_INT_ERR:
            Nerel_log("WapFA_METH_REPLY_INT_ERR: %d", (int)reply->error_detail);
            if (reply->error_detail == 1) {
                Nerel_log("CAPACITY ERROR. Retry request later.");
                // The request is neither finished nor given a timer: it goes back among those
                // waiting for admission, with its count and id already given up above.
                m_state = REQ_WAIT_ADMISSION;
                return;
            }
            then = reply->error_detail == 2 ? SESSION_OR_RETRY : SESSION_FAILURE;
            break;
        default:
            Nerel_log("Unrecognized reply type");
            break;
        }
        // Requests with a body are not repeated, since the part already handed over is gone from
        // the buffer; they always end here with the error.
        if (m_method == WSP_POST || m_method == WSP_PUT)
            then = FINISH;
        // If no reply has ever come through, the session itself is in doubt, so the connection
        // gets a message that names no request, and this request stays unfinished. Once the
        // session has worked, the failure concerns this request alone.
        if (then != FINISH && !m_conn->SessionWorked())
            m_conn->PostMessage(MSG_SESSION_FAILED, nullptr, code, 0);
        else if (then == SESSION_OR_RETRY)
            RetryLater();
        else
            FinishRequest(code);
        return;
    }
    m_conn->SetSessionWorked();
    Nerel_log("Reply status is %d", status);
    bool secure = (reply->flags & FA_SECURE) != 0;
    std::string text = reply->headers ? reply->headers : "";
    Nerel_log("Response headers:\n------ BEGIN HEADERS ------\n%s\n------- END HEADERS -------\n",
              device_Log_redactHeaders(text).c_str());
    if (reply->content_type) {
        Nerel_log("Content-Type: %s", reply->content_type);
        text = std::string("Content-Type:") + reply->content_type + "\r\n" + text;
    }
    size_t wa = text.find("www-authenticate");
    if (wa == std::string::npos)
        wa = text.find("WWW-Authenticate");
    if (wa != std::string::npos) {
        // Some gateways put blanks around the equals sign. The limit of 39 characters from the
        // start of the header name keeps a "realm = " further on in the text from being changed;
        // after "WWW-Authenticate: Basic " it stands at offset 24.
        size_t realm = text.find("realm = ", wa);
        if (realm != std::string::npos && realm - wa <= 39)
            text.replace(realm, 8, "realm=");
    }
    text = splitFoldedCookie(text);
    int r = HandleResponseHeaders(status, text, secure);
    // With 0 the headers have already been sent, or were sent with an earlier part, so just the
    // body follows; with 1 the headers have to go out before the body.
    if (r == 1)
        m_conn->SendRequestResponse(this, status, text.c_str(), (int)text.size(), secure);
    if (reply->body && reply->body->buff_start && (r == 0 || r == 1)) {
        Nerel_log("Received %d bytes of body content", reply->body->data_length);
        m_conn->SendReceivedData(this, reinterpret_cast<const char *>(reply->body->buff_start + reply->body->data_offset),
                                 reply->body->data_length);
    }
    if (r == 3)
        return;
    if (r == 2) {
        Nerel_log("Unexpected condition while handling method response - aborting request");
        m_conn->SendErrorCode(this, NEREL_ERR_OTHER);
        // CancelRequest also stops the request in the stack and lowers the count, so neither may
        // be done here.
        CancelRequest(true);
        return;
    }
    // With more data to come, the request keeps its id and its place in the count until
    // cbfa_cont_reply gets the last piece.
    if (!(reply->flags & FA_MORE_DATA)) {
        Nerel_log("No more data expected in this response");
        m_conn->ChangeRequestCount(-1);
        m_reqId = 0;
        RequestFinished();
    }
}

int NerelUrlRequest::cbfa_meth_reply(int16_t userId, int16_t reqId, int replyType, wapFA_MethReply *reply)
{
    Nerel_log("cbfa_meth_reply() %d %d %d %p [%s]", userId, reqId, replyType, static_cast<void *>(reply),
              timestamp().c_str());
    if (!reply)
        return 4;
    // The pointer is picked up before the reply is handled, so that the release below needs
    // nothing from the request, which may have ended by then. Buffers flagged as caller-owned are
    // left to their owner.
    dbuff *body = replyType == FA_REPLY_OK && reply->body && !(reply->body->flags & DBUFF_CALLER_OWNED)
                      ? reply->body : nullptr;
    {
        NerelRondelServer *srv = NerelRondelServer::Instance();
        MutexLocker lock(Nerel_serverMutex());
        NerelUrlRequest *req = srv ? srv->GetUrlRequestById(reqId) : nullptr;
        if (req)
            req->HandleReply(replyType, reply);
    }
    // Released also when no request has this id any more, for instance after a cancel; HandleReply
    // has finished reading the data by now.
    dbuff_release(body);
    return 4;
}

int NerelUrlRequest::cbfa_cont_reply(int16_t userId, int16_t reqId, dbuff *data, int more)
{
    Nerel_log("cbfa_cont_reply() %d %d %p %d [%s]", userId, reqId, static_cast<void *>(data), more,
              timestamp().c_str());
    {
        NerelRondelServer *srv = NerelRondelServer::Instance();
        MutexLocker lock(Nerel_serverMutex());
        NerelUrlRequest *req = srv ? srv->GetUrlRequestById(reqId) : nullptr;
        if (req) {
            if (data && data->buff_start)
                req->m_conn->SendReceivedData(req, reinterpret_cast<const char *>(data->buff_start + data->data_offset),
                                              data->data_length);
            if (!more) {
                // The same closing order as in HandleReply: count and id are given up first,
                // because RequestFinished may queue the next partial request.
                req->m_conn->ChangeRequestCount(-1);
                req->m_reqId = 0;
                req->RequestFinished();
            }
        }
    }
    dbuff_release(data);
    return 4;
}

int NerelUrlRequest::cbfa_meth_prompt(int16_t, int16_t, int, void *)
{
    Nerel_log("cbfa_meth_prompt() not implemented");
    return 0;
}

int NerelUrlRequest::cbfa_meth_status(int16_t, int16_t, int code)
{
    Nerel_log("cbfa_meth_status() code %d", code);
    return 0;
}

int NerelUrlRequest::cbfa_unblock_ind(int16_t, int16_t reqId)
{
    Nerel_log("cbfa_unblock_ind");
    NerelRondelServer *srv = NerelRondelServer::Instance();
    MutexLocker lock(Nerel_serverMutex());
    NerelUrlRequest *req = srv ? srv->GetUrlRequestById(reqId) : nullptr;
    if (!req)
        return 0;
    // Posted rather than handled here, so that the next chunks are sent from the connection's
    // message loop and not from inside the stack's callback.
    req->m_conn->PostMessage(MSG_UNBLOCK, req, 0, 0);
    return 1;
}

int NerelUrlRequest::cbfa_reg_reply(int result, int16_t userId)
{
    Nerel_log("Registration with Fetch Agent has %s.", result == 0 ? "succeeded" : "failed");
    MutexLocker lock(Nerel_serverMutex());
    // The user id is stored before the answered flag, and both under the mutex, because
    // IssueRequest passes the id to the stack as soon as it sees the flag. The flag says that an
    // answer has come, not that it was a success.
    Nerel_setStackUserId(userId);
    Nerel_setStackRegistrationAnswered(true);
    // Called on the dispatcher thread; requests are issued from the server thread.
    if (NerelRondelServer *srv = NerelRondelServer::Instance())
        QMetaObject::invokeMethod(srv, [srv] { srv->IssueAfterRegistration(); }, Qt::QueuedConnection);
    return 1;
}
