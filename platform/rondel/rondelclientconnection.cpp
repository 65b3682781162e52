/*
 * Turns the byte stream of one browser socket into listener calls, and replies into frames on the
 * same socket. ReadReady gathers bytes, cuts them into frames and passes them to handleFrame,
 * which calls the listener, a request or a push application. Answers come back through the Send
 * methods, which find the browser's number for the object and append a frame to the output buffer.
 * m_outLock guards that buffer and the request tags, since replies may come from other threads; it
 * is not recursive, so callbacks into requests and push applications run with it released.
 */
#include "rondelclientconnection.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// A request that was never registered, or whose connection ended first, has a null pointer here
// and skips the call. Otherwise forget takes m_outLock, so a request must not be destroyed by code
// that holds that lock.
RondelClientConnection::UrlRequest::~UrlRequest()
{
    if (m_rondelConn)
        m_rondelConn->forget(this);
}

RondelClientConnection::RondelClientConnection(RondelClientConnectionListener *listener) : m_listener(listener) {}

RondelClientConnection::~RondelClientConnection()
{
    // Done before the lock is taken, because an application may send a status from its Release,
    // and queueing that takes m_outLock.
    releasePushApps();
    std::lock_guard<std::mutex> g(m_outLock);
    // The requests are only detached, not deleted: they can outlive the connection, and a cleared
    // pointer keeps their destructor from calling into a dead object.
    for (auto &r : m_requests)
        r.second->m_rondelConn = nullptr;
    m_requests.clear();
    if (m_fd >= 0)
        close(m_fd);
}

void RondelClientConnection::releasePushApps()
{
    std::map<uint32_t, PushApp *> apps;
    // Emptying the member first means that a call made back from Release finds no application, and
    // cannot disturb this loop.
    apps.swap(m_pushApps);
    for (auto &a : apps)
        a.second->Release();
}

void RondelClientConnection::Attach(int fd)
{
    m_fd = fd;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_listener->ConnectionReady();
    m_listener->WatchSocket(fd, true, false);
}

void RondelClientConnection::forget(UrlRequest *req)
{
    std::lock_guard<std::mutex> g(m_outLock);
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it)
        if (it->second == req) {
            m_requests.erase(it);
            break;
        }
}

RondelClientConnection::UrlRequest *RondelClientConnection::requestOf(uint32_t tag)
{
    // Takes the lock itself, so it must not be called with m_outLock held, unlike tagOf, which
    // relies on its caller holding it.
    std::lock_guard<std::mutex> g(m_outLock);
    auto it = m_requests.find(tag);
    return it == m_requests.end() ? nullptr : it->second;
}

bool RondelClientConnection::tagOf(UrlRequest *req, uint32_t *tag)
{
    for (auto &r : m_requests)
        if (r.second == req) {
            *tag = r.first;
            return true;
        }
    return false;
}

// True means the buffer is empty or the socket is full for now, so callers must look at m_out to
// tell which. A partial send removes just the bytes taken: with 100 queued and 60 sent, the last
// 40 stay for the next round.
bool RondelClientConnection::flush()
{
    while (!m_out.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the process.
        ssize_t n = send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        m_out.erase(0, (size_t)n);
    }
    return true;
}

void RondelClientConnection::queueLocked(const std::string &frame)
{
    if (m_fd < 0 || m_closing)
        return;
    m_out += frame;
    if (!flush()) {
        m_out.clear(); // the reader side will see the loss
        return;
    }
    // The watch is switched while the buffer is still locked: a switch made after the lock is let
    // go can overtake another thread's, leaving bytes queued with nothing watching the socket.
    if (!m_out.empty() && !m_wantWrite) {
        m_wantWrite = true;
        m_listener->WatchSocket(m_fd, true, true);
    }
}

void RondelClientConnection::queueFrame(const std::string &frame)
{
    std::lock_guard<std::mutex> g(m_outLock);
    queueLocked(frame);
}

void RondelClientConnection::WriteReady()
{
    std::lock_guard<std::mutex> g(m_outLock);
    if (!flush())
        m_out.clear();
    // Write watching stops once nothing is queued, since an idle socket is nearly always writable
    // and would keep waking the watcher.
    if (m_out.empty() && m_wantWrite) {
        m_wantWrite = false;
        m_listener->WatchSocket(m_fd, true, false);
    }
}

void RondelClientConnection::refuse(uint8_t reason, uint8_t type)
{
    ++m_refused;
    // Locks through queueFrame, so it is called only where m_outLock is free.
    queueFrame(RondelWriter(RONDEL_REFUSED).u8(reason).u8(type).frame());
}

void RondelClientConnection::ReadReady()
{
    char buf[16384];
    bool lost = false;
    for (;;) {
        ssize_t n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            m_in.append(buf, (size_t)n);
            // Bounds what one call piles up before frames are handled, so a fast sender cannot
            // keep the loop reading for ever.
            if (m_in.size() > 4 * (size_t)RONDEL_MAX_FRAME)
                break; // handle what we have before reading more
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        lost = true; // end of stream or a failed socket
        break;
    }
    size_t pos = 0;
    // A frame is a 4-byte little-endian length, then a type byte and the body, and the length
    // counts the type. For example 05 00 00 00 announces five bytes: the type and four of body, so
    // handleFrame gets 4 and pos moves on by 9.
    while (!m_closing && m_in.size() - pos >= 4) {
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i)
            len |= (uint32_t)(uint8_t)m_in[pos + i] << (8 * i);
        // Zero is refused too, as a frame must hold at least its type byte. The type reported back
        // is 0 if that byte has not arrived.
        if (len == 0 || len > RONDEL_MAX_FRAME) {
            uint8_t type = m_in.size() - pos > 4 ? (uint8_t)m_in[pos + 4] : 0;
            // Must come before m_closing is set, because queueLocked drops frames from then on.
            refuse(RONDEL_REFUSE_OVERSIZED, type);
            m_closing = true; // framing is lost: nothing more is read from this peer
            break;
        }
        // An incomplete frame stays in m_in for the next call. The loop condition ensures at least
        // 4 bytes, so the subtraction cannot wrap.
        if (m_in.size() - pos - 4 < len)
            break;
        handleFrame((uint8_t)m_in[pos + 4], m_in.data() + pos + 5, len - 1);
        pos += 4 + len;
    }
    // Erased once, after the loop, because handleFrame is given a pointer into m_in that must stay
    // valid while it runs.
    m_in.erase(0, pos);
    if (m_closing) {
        std::lock_guard<std::mutex> g(m_outLock);
        // The refusal is written before the connection is given up.
        int fl = fcntl(m_fd, F_GETFL);
        fcntl(m_fd, F_SETFL, fl & ~O_NONBLOCK);
        flush();
        shutdown(m_fd, SHUT_RDWR);
        lost = true;
    }
    // Frames received ahead of the end of stream have been handled by now. This must be the last
    // step, with m_outLock released, since the destructor takes that lock.
    if (lost)
        m_listener->LostConnection(); // deletes this
}

// Each known type reads its fields first and acts only if the whole body fits. A case that breaks
// out of the switch ends in the malformed refusal at the bottom; one that has dealt with its frame
// returns.
void RondelClientConnection::handleFrame(uint8_t type, const char *body, size_t len)
{
    RondelReader r(body, len);
    std::string s1, s2, s3, s4;
    uint32_t u1 = 0, u2 = 0;
    int32_t i1 = 0;
    uint16_t w = 0;
    uint8_t b = 0;
    // Bytes left over after the last field make a frame malformed, just as a failed read does.
    auto bad = [&]() { return !r.ok() || !r.atEnd(); };
    switch (type) {
    case RONDEL_SET_PROXY:
        r.str(&s1), r.u16(&w), r.u8(&b);
        if (bad())
            break;
        m_listener->SetProxy(s1.c_str(), w, b != 0);
        return;
    case RONDEL_SET_LINK_NAMES:
        r.str(&s1), r.u32(&u1);
        if (bad())
            break;
        // The reader of the list stops at an empty text. A body of a, 0, b becomes a, 0, b, 0, 0:
        // the first added zero ends b and the second ends the list. After a complete list the
        // extra zeros go unread.
        s1.append(2, '\0'); // a list cut short still ends
        m_listener->SetNetworkLinkNames(s1.c_str(), u1);
        return;
    case RONDEL_SET_SESSION_HEADERS:
        r.str(&s1);
        if (bad())
            break;
        m_listener->SetSessionHeaders(s1.c_str());
        return;
    case RONDEL_SET_INT_PARAM:
        r.u32(&u1), r.i32(&i1);
        if (bad())
            break;
        m_listener->SetIntegerParameter((int)u1, i1);
        return;
    case RONDEL_SET_PUSH_WHITELIST:
        r.u32(&u1), r.str(&s1);
        if (bad())
            break;
        m_listener->SetPushWhitelist((int)u1, s1.c_str());
        return;
    case RONDEL_PUSH_APP_REGISTER: {
        r.u32(&u1), r.str(&s1);
        if (bad())
            break;
        // Overwriting the entry would lose the only pointer through which the earlier application
        // is released.
        if (m_pushApps.count(u1)) {
            refuse(RONDEL_REFUSE_MALFORMED, type); // the number is in use
            return;
        }
        PushApp *app = m_listener->CreatePushApplication();
        if (!app) {
            queueFrame(RondelWriter(RONDEL_PUSH_APP_STATUS).u32(u1).i32(14).frame());
            return;
        }
        // Known before Register runs, so that the application's own status reply finds its number.
        m_pushApps[u1] = app;
        const int code = app->Register(s1.c_str());
        if (code != 0) {
            // Removed before Release, so that the number is free again and a status sent from
            // Release goes nowhere.
            m_pushApps.erase(u1);
            queueFrame(RondelWriter(RONDEL_PUSH_APP_STATUS).u32(u1).i32(code).frame());
            app->Release();
        }
        return;
    }
    case RONDEL_PUSH_APP_RELEASE: {
        r.u32(&u1);
        if (bad())
            break;
        auto it = m_pushApps.find(u1);
        if (it == m_pushApps.end()) {
            refuse(RONDEL_REFUSE_UNKNOWN_TAG, type);
            return;
        }
        PushApp *app = it->second;
        m_pushApps.erase(it);
        app->Release();
        return;
    }
    case RONDEL_PUSH_DELIVER:
        r.str(&s1), r.str(&s2);
        if (bad())
            break;
        m_listener->DeliverPush(s1.data(), s1.size(), s2.c_str());
        return;
    case RONDEL_CREATE_REQUEST: {
        r.u32(&u1), r.str(&s1), r.u8(&b), r.str(&s2), r.str(&s3), r.u32(&u2);
        if (bad())
            break;
        // A second request under the same tag would make the first unreachable and mix up their
        // replies.
        if (requestOf(u1)) {
            refuse(RONDEL_REFUSE_MALFORMED, type); // the tag is in use
            return;
        }
        // Stands unless the listener sets a result, so success has to be stated with 0.
        int result = 127;
        {
            std::lock_guard<std::mutex> g(m_outLock);
            // Set under the lock, which is then let go for the call: the stack may reply from
            // inside CreateUrlRequest, and reply needs the same lock.
            m_creating = true;
        }
        UrlRequest *req = m_listener->CreateUrlRequest(s1.c_str(), b, s2.c_str(), s3.c_str(), u2, &result);
        // The result and the replies held meanwhile go out before the lock is let go: once the
        // tag is known, the stack's next reply goes straight out and must not overtake them.
        std::lock_guard<std::mutex> g(m_outLock);
        m_creating = false;
        if (req) {
            req->m_rondelConn = this;
            m_requests[u1] = req;
        }
        // Without a request the browser must not hear success: a null request with result 0 is
        // sent as 127, while one with result 5 stays 5.
        queueLocked(RondelWriter(RONDEL_CREATE_RESULT).u32(u1).i32(req ? result : (result ? result : 127)).frame());
        for (auto &e : m_early)
            if (e.first == req)
                queueLocked(e.second(u1));
        // Replies for other pointers are dropped here as well. Keeping them would be risky, as a
        // later request could be allocated at the same address.
        m_early.clear();
        return;
    }
    case RONDEL_POST_BODY:
    case RONDEL_CANCEL:
    case RONDEL_SUSPEND:
    case RONDEL_RESUME: {
        r.u32(&u1);
        if (type == RONDEL_POST_BODY)
            r.str(&s1);
        if (bad())
            break;
        // The lock is free again once requestOf returns, so the calls below may send replies or
        // even destroy the request.
        UrlRequest *req = requestOf(u1);
        if (!req) {
            refuse(RONDEL_REFUSE_UNKNOWN_TAG, type);
            return;
        }
        if (type == RONDEL_POST_BODY)
            req->PostBodyData(s1.data(), (int)s1.size());
        else if (type == RONDEL_CANCEL)
            req->Cancel();
        else if (type == RONDEL_SUSPEND)
            req->Suspend();
        else
            req->Resume();
        return;
    }
    case RONDEL_GET_WTLS_CERTS: {
        if (bad())
            break;
        RondelCertEntry *list = nullptr;
        int count = 0;
        int rc = m_listener->GetWtlsCertificates(&list, &count);
        RondelWriter wr(RONDEL_WTLS_CERTS);
        // A failed call sends its code and a count of 0, and the loop below then adds no entries.
        wr.i32(rc).u32(rc == 0 && list ? (uint32_t)count : 0);
        for (int i = 0; rc == 0 && list && i < count; ++i) {
            // Building a std::string from a null pointer is undefined, so a missing text goes out
            // empty.
            auto txt = [](const char *t) { return std::string(t ? t : ""); };
            wr.str(txt(list[i].subject)).str(txt(list[i].issuer)).str(txt(list[i].extra));
            wr.u32(list[i].notBefore).u32(list[i].notAfter);
        }
        for (int i = 0; list && i < count; ++i) {
            free(list[i].subject);
            free(list[i].issuer);
            free(list[i].extra);
        }
        free(list);
        queueFrame(wr.frame());
        return;
    }
    default:
        // The connection carries on after this refusal, as the length was sound and the next frame
        // can still be found.
        refuse(RONDEL_REFUSE_UNKNOWN_TYPE, type);
        return;
    }
    refuse(RONDEL_REFUSE_MALFORMED, type);
}

void RondelClientConnection::reply(UrlRequest *req, std::function<std::string(uint32_t)> build)
{
    // Looked up and queued under one lock, so that replies leave in the order they were made.
    std::lock_guard<std::mutex> g(m_outLock);
    uint32_t tag;
    if (!tagOf(req, &tag)) {
        // A request without a tag is either still being created, and its reply is kept for the
        // CREATE_REQUEST case to send, or already gone, and its reply is dropped. The tag is
        // passed to build later because it is not known yet in the first case.
        if (m_creating)
            m_early.emplace_back(req, std::move(build));
        return;
    }
    queueLocked(build(tag));
}

void RondelClientConnection::SendRequestResponse(UrlRequest *req, int status, const char *headers, int length,
                                                 bool secure)
{
    // Copied because the frame may be built long after this call, when the caller's buffer is
    // gone. Null headers or a length that is not positive give an empty text.
    std::string h = headers ? std::string(headers, length > 0 ? (size_t)length : 0) : std::string();
    reply(req, [=](uint32_t tag) {
        return RondelWriter(RONDEL_RESPONSE).u32(tag).u16((uint16_t)status).str(h).u8(secure).frame();
    });
}

void RondelClientConnection::SendReceivedData(UrlRequest *req, const char *data, int length)
{
    // The length decides, not a terminator, so data may contain zero bytes.
    std::string d(data ? data : "", data && length > 0 ? (size_t)length : 0);
    reply(req, [d](uint32_t tag) { return RondelWriter(RONDEL_DATA).u32(tag).blob(d.data(), d.size()).frame(); });
}

void RondelClientConnection::SendSentDataNotif(UrlRequest *req, int bytes)
{
    reply(req, [=](uint32_t tag) { return RondelWriter(RONDEL_SENT_NOTIF).u32(tag).u32((uint32_t)bytes).frame(); });
}

void RondelClientConnection::SendErrorCode(UrlRequest *req, uint16_t code)
{
    reply(req, [=](uint32_t tag) { return RondelWriter(RONDEL_ERROR).u32(tag).u16(code).frame(); });
}

void RondelClientConnection::SendLoadingComplete(UrlRequest *req)
{
    reply(req, [](uint32_t tag) { return RondelWriter(RONDEL_COMPLETE).u32(tag).frame(); });
}

void RondelClientConnection::SendPushMessageReceived(PushApp *app, const char *headers, const char *body, int length,
                                                     const char *serviceCentre, const char *originator)
{
    // m_pushApps has no lock, so this must run on the dispatcher thread. An application that is
    // not in the map, or has been released, sends nothing.
    for (auto &a : m_pushApps)
        if (a.second == app) {
            auto txt = [](const char *t) { return std::string(t ? t : ""); };
            queueFrame(RondelWriter(RONDEL_PUSH_RECEIVED)
                           .u32(a.first)
                           .str(txt(headers))
                           .blob(body ? body : "", body && length > 0 ? (size_t)length : 0)
                           .str(txt(serviceCentre))
                           .str(txt(originator))
                           .frame());
            return;
        }
}

void RondelClientConnection::SendPushAppStatusCode(PushApp *app, int code)
{
    // Finds the number even when called from inside Register, since the entry is made before that
    // call.
    for (auto &a : m_pushApps)
        if (a.second == app) {
            queueFrame(RondelWriter(RONDEL_PUSH_APP_STATUS).u32(a.first).i32(code).frame());
            return;
        }
}
