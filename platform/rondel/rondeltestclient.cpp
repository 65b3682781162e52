/*
 * Plays the browser's side of the IPC: the request methods build one frame each and write it out,
 * and the reading methods turn incoming bytes into RondelEvent values. Bytes gather in m_in until
 * readFrame can cut a whole frame from them, and readEvent decodes it. Events that Await or
 * Collect pass over go to m_kept, which Next, Await and Collect look at before the socket. Connect
 * has to succeed before frames can be exchanged.
 */
#include "rondeltestclient.h"

#include <chrono>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait forever". Part milliseconds are
// cut off, so 0.6 ms left counts as 0.
int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : (int)left;
}
} // namespace

RondelTestClient::~RondelTestClient()
{
    Close();
}

void RondelTestClient::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool RondelTestClient::Connect(const std::string &name, int timeoutMs)
{
    std::string path = Rondel_socketPath(name);
    struct sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path)
        return false;
    memcpy(sa.sun_path, path.c_str(), path.size());
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Tries at least once, even with a timeout of 0, then every 20 ms, so a test may start the
    // client before the server listens. Each try uses a fresh socket.
    do {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) == 0) {
            m_fd = fd;
            return true;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return false;
}

bool RondelTestClient::send(const std::string &frame)
{
    return SendRaw(frame);
}

bool RondelTestClient::SendRaw(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test program. The kernel may take only part of the bytes,
        // hence the loop over done.
        ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

bool RondelTestClient::SetProxy(const std::string &addr, uint16_t port, bool secondary)
{
    return send(RondelWriter(RONDEL_SET_PROXY).str(addr).u16(port).u8(secondary).frame());
}

bool RondelTestClient::SetLinkNames(const std::vector<std::string> &names, uint32_t idleSeconds)
{
    // The names "a" and "b" become the five bytes a, 0, b, 0, 0. An empty name in the vector would
    // read as the end of the list, so names must not be empty. The zeros survive because str()
    // writes a byte count.
    std::string list;
    for (const auto &n : names)
        list += n + std::string(1, '\0');
    list += std::string(1, '\0');
    return send(RondelWriter(RONDEL_SET_LINK_NAMES).str(list).u32(idleSeconds).frame());
}

bool RondelTestClient::SetSessionHeaders(const std::string &headers)
{
    return send(RondelWriter(RONDEL_SET_SESSION_HEADERS).str(headers).frame());
}

bool RondelTestClient::SetIntParam(uint32_t id, int32_t value)
{
    return send(RondelWriter(RONDEL_SET_INT_PARAM).u32(id).i32(value).frame());
}

bool RondelTestClient::CreateRequest(uint32_t tag, const std::string &url, uint8_t method, const std::string &headers,
                                     const std::string &contentType, uint32_t bodyLength)
{
    // Carries only the length of the body; the bytes themselves go out through PostBody under the
    // same tag.
    return send(RondelWriter(RONDEL_CREATE_REQUEST)
                    .u32(tag).str(url).u8(method).str(headers).str(contentType).u32(bodyLength).frame());
}

bool RondelTestClient::PostBody(uint32_t tag, const std::string &data)
{
    return send(RondelWriter(RONDEL_POST_BODY).u32(tag).str(data).frame());
}

// As with the other request methods, true means only that the socket took the whole frame. What
// the server makes of it arrives later as an event.
bool RondelTestClient::Cancel(uint32_t tag) { return send(RondelWriter(RONDEL_CANCEL).u32(tag).frame()); }
bool RondelTestClient::Suspend(uint32_t tag) { return send(RondelWriter(RONDEL_SUSPEND).u32(tag).frame()); }
bool RondelTestClient::Resume(uint32_t tag) { return send(RondelWriter(RONDEL_RESUME).u32(tag).frame()); }
bool RondelTestClient::GetWtlsCerts() { return send(RondelWriter(RONDEL_GET_WTLS_CERTS).frame()); }

bool RondelTestClient::SetPushWhitelist(uint32_t type, const std::string &list)
{
    return send(RondelWriter(RONDEL_SET_PUSH_WHITELIST).u32(type).str(list).frame());
}

bool RondelTestClient::RegisterPushApp(uint32_t app, const std::string &applicationId)
{
    // The reply is a PUSH_APP_STATUS event that carries app in its tag field, so it can be awaited
    // with app as the tag.
    return send(RondelWriter(RONDEL_PUSH_APP_REGISTER).u32(app).str(applicationId).frame());
}

bool RondelTestClient::ReleasePushApp(uint32_t app)
{
    return send(RondelWriter(RONDEL_PUSH_APP_RELEASE).u32(app).frame());
}

bool RondelTestClient::DeliverPush(const std::string &pdu, const std::string &sender)
{
    return send(RondelWriter(RONDEL_PUSH_DELIVER).str(pdu).str(sender).frame());
}

// Returns false when no whole frame came in time or there is no socket, and true with a type and
// body otherwise. Frames already buffered are handed out before the deadline is looked at, so a
// timeout of 0 still delivers them.
bool RondelTestClient::readFrame(int timeoutMs, uint8_t *type, std::string *body)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Four length bytes and the type byte are the least a frame can have.
        if (m_in.size() >= 5) {
            uint32_t len = 0;
            for (int i = 0; i < 4; ++i)
                len |= (uint32_t)(uint8_t)m_in[i] << (8 * i);
            if (m_in.size() >= 4 + (size_t)len && len >= 1) {
                *type = (uint8_t)m_in[4];
                // The length counts the type byte but not itself. A COMPLETE frame has length 5:
                // nine bytes in all, of which four, the tag, are the body.
                body->assign(m_in, 5, len - 1);
                // One recv may bring several frames; what follows this one stays for the next
                // call.
                m_in.erase(0, 4 + len);
                return true;
            }
        }
        struct pollfd p = {m_fd, POLLIN, 0};
        if (m_fd < 0 || poll(&p, 1, msLeft(deadline)) <= 0)
            return false;
        char buf[65536];
        ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        // End of stream and a receive error are both reported as type 0xFF, which is no RONDEL_*
        // frame type; readEvent turns it into -1.
        if (n <= 0) {
            *type = 0xFF;
            return true;
        }
        m_in.append(buf, (size_t)n);
    }
}

RondelEvent RondelTestClient::Next(int timeoutMs)
{
    if (!m_kept.empty()) {
        RondelEvent e = m_kept.front();
        m_kept.erase(m_kept.begin());
        return e;
    }
    return readEvent(timeoutMs);
}

// Searches the kept events first, then reads from the socket through readEvent. Going through Next
// instead would hand back the events just kept, again and again.
RondelEvent RondelTestClient::Await(int type, uint32_t tag, int timeoutMs)
{
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->type == type && it->tag == tag) {
            RondelEvent e = *it;
            m_kept.erase(it);
            return e;
        }
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    RondelEvent found;
    while (msLeft(deadline) > 0) {
        RondelEvent e = readEvent(msLeft(deadline));
        // A timeout (0) or a closed connection (-1) ends the wait too and is returned as it is, so
        // callers must check the type.
        if (e.type <= 0 || (e.type == type && e.tag == tag)) {
            found = e;
            break;
        }
        m_kept.push_back(e);
    }
    return found;
}

RondelEvent RondelTestClient::readEvent(int timeoutMs)
{
    RondelEvent e;
    uint8_t type = 0;
    std::string body;
    if (!readFrame(timeoutMs, &type, &body))
        return e;
    if (type == 0xFF) {
        e.type = -1;
        return e;
    }
    e.type = type;
    // The reader stays failed after the first short field, so a truncated body leaves numeric
    // fields not yet read at their defaults.
    RondelReader r(body.data(), body.size());
    switch (type) {
    case RONDEL_CREATE_RESULT: r.u32(&e.tag), r.i32(&e.result); break;
    case RONDEL_RESPONSE: r.u32(&e.tag), r.u16(&e.status), r.str(&e.headers), r.u8(&e.secure); break;
    case RONDEL_DATA: r.u32(&e.tag), r.str(&e.data); break;
    case RONDEL_SENT_NOTIF: r.u32(&e.tag), r.u32(&e.bytes); break;
    case RONDEL_ERROR: r.u32(&e.tag), r.u16(&e.code); break;
    case RONDEL_COMPLETE: r.u32(&e.tag); break;
    // This frame has no tag on the wire, so e.tag stays 0 and Await needs tag 0 to find it. The
    // same holds for WTLS_CERTS.
    case RONDEL_REFUSED: r.u8(&e.reason), r.u8(&e.refusedType); break;
    case RONDEL_PUSH_APP_STATUS: r.u32(&e.tag), r.i32(&e.result); break;
    case RONDEL_PUSH_RECEIVED:
        r.u32(&e.tag), r.str(&e.headers), r.str(&e.data), r.str(&e.serviceCentre), r.str(&e.originator);
        break;
    case RONDEL_WTLS_CERTS: {
        uint32_t count = 0;
        r.i32(&e.result), r.u32(&count);
        // ok() stops the loop when count promises more certificates than the body holds.
        for (uint32_t i = 0; i < count && r.ok(); ++i) {
            std::string s;
            uint32_t t;
            for (int k = 0; k < 3; ++k)
                if (r.str(&s))
                    e.certTexts.push_back(s);
            // The two validity times are read only to move the reader on to the next certificate;
            // t is not kept.
            r.u32(&t), r.u32(&t);
        }
        break;
    }
    }
    return e;
}

RondelTestClient::Reply RondelTestClient::Collect(uint32_t tag, int timeoutMs, bool stopAtError)
{
    Reply out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Held apart from m_kept during the loop, since Next would otherwise return the same events
    // over and over.
    std::vector<RondelEvent> others;
    while (msLeft(deadline) > 0) {
        RondelEvent e = Next(msLeft(deadline));
        if (e.type <= 0) {
            out.closed = e.type < 0;
            break;
        }
        // The two untagged types are named because their tag of 0 would match a request numbered
        // 0.
        if (e.tag != tag || e.type == RONDEL_REFUSED || e.type == RONDEL_WTLS_CERTS) {
            others.push_back(e);
            continue;
        }
        // CREATE_RESULT has no branch here and is dropped when its tag matches, so a caller who
        // wants it must Await it before collecting.
        if (e.type == RONDEL_RESPONSE) {
            ++out.responses;
            out.status = e.status;
            out.headers = e.headers;
            out.secure = e.secure;
        } else if (e.type == RONDEL_DATA) {
            out.body += e.data;
        } else if (e.type == RONDEL_SENT_NOTIF) {
            out.sentBytes += e.bytes;
        } else if (e.type == RONDEL_ERROR) {
            out.error = e.code;
            // Without stopAtError the code is noted and reading goes on, so a COMPLETE after the
            // ERROR is still seen.
            if (stopAtError)
                break;
        } else if (e.type == RONDEL_COMPLETE) {
            out.complete = true;
            break;
        }
    }
    m_kept.insert(m_kept.end(), others.begin(), others.end());
    return out;
}
