#include "nerelclientconnection.h"

#include "fetchagent.h"
#include "nerelrondelserver.h"
#include "nerelurlrequest.h"
#include "stackfile.h"

#include <QSocketNotifier>
#include <QTimerEvent>

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

NerelRondelClientConnection::NerelRondelClientConnection() : RondelClientConnection(this)
{
    memset(&m_gateway, 0, sizeof m_gateway);
    m_loop.SetCallback(this);
    NerelRondelServer *srv = NerelRondelServer::Instance();
    int level = srv && srv->Adapter() ? srv->Adapter()->GetInitialGatewayBrokennessLevel() : 0;
    if (level >= 1 && level <= 6) {
        m_level = level;
        Nerel_log("Initial WSP gateway brokenness level set to %d", level);
    }
    ApplyBrokennessLevel();
}

NerelRondelClientConnection::~NerelRondelClientConnection()
{
    Nerel_log("Client connection object %p deleted", static_cast<void *>(this));
    m_dying = true;
    {
        MutexLocker lock(Nerel_serverMutex());
        while (Link *l = m_requests.First()) {
            auto *r = static_cast<NerelUrlRequest *>(l);
            r->Out();
            if (Nerel_stackUserId() > 0 && r->State() == REQ_ACTIVE && r->StackId())
                r->CancelRequest(true);
            delete r;
        }
        NerelRondelServer *srv = NerelRondelServer::Instance();
        if (srv && srv->Connections().HasLink(this)) {
            Out();
            srv->ConnectionRemoved(this);
        }
    }
    ReleaseLink();
    m_loop.DispatchAll();
    m_loop.SetCallback(nullptr);
    delete m_readNotifier;
    delete m_writeNotifier;
}

void NerelRondelClientConnection::ConnectionReady()
{
    Nerel_log("ConnectionReady");
}

void NerelRondelClientConnection::LostConnection()
{
    Nerel_log("LostConnection");
    delete this;
}

void NerelRondelClientConnection::WatchSocket(int fd, bool read, bool write)
{
    PostMessage(MSG_WATCH_SOCKET, nullptr, fd, (read ? 1 : 0) | (write ? 2 : 0));
}

void NerelRondelClientConnection::PostMessage(int id, void *target, int first, int second)
{
    m_loop.PostMessage(id, target, first, second);
}

void NerelRondelClientConnection::rd()
{
    ReadReady();
}

void NerelRondelClientConnection::wr()
{
    WriteReady();
}

void NerelRondelClientConnection::SetIntegerParameter(int id, int)
{
    if (id != 1)
        Nerel_log("Unhandled integer parameter %d", id);
}

NerelRondelClientConnection::UrlRequest *NerelRondelClientConnection::CreateUrlRequest(
    const char *url, uint8_t method, const char *headers, const char *contentType, uint32_t bodyLength, int *result)
{
    *result = NEREL_ERR_OTHER;
    auto *req = new NerelUrlRequest(this, url, method, headers, contentType, bodyLength);
    Nerel_log("New request object %p for client connection %p.", static_cast<void *>(req), static_cast<void *>(this));
    Nerel_log("Method:0x%02x URL:%s", method, device_Log_redactUrl(url ? url : "").c_str());
    MutexLocker lock(Nerel_serverMutex());
    req->Into(&m_requests);
    if (m_ongoing < NEREL_ADMISSION_LIMIT) {
        if (!req->IssueRequest()) {
            Nerel_log("Request failed");
            req->Out();
            delete req;
            return nullptr;
        }
    } else {
        Nerel_log("Already too many ongoing requests - must wait.");
        req->SetState(REQ_WAIT_ADMISSION);
    }
    *result = 0;
    return req;
}

void NerelRondelClientConnection::IssuePendingRequest()
{
    Nerel_log("Issue pending request");
    MutexLocker lock(Nerel_serverMutex());
    NerelUrlRequest *pending = nullptr;
    for (Link *l = m_requests.First(); l && !pending; l = l->Suc())
        if (static_cast<NerelUrlRequest *>(l)->State() == REQ_WAIT_ADMISSION)
            pending = static_cast<NerelUrlRequest *>(l);
    if (!pending)
        return;
    if (m_ongoing >= NEREL_ADMISSION_LIMIT) {
        Nerel_log("Already too many ongoing requests - must wait.");
        return;
    }
    pending->SetState(REQ_ACTIVE);
    if (!pending->IssueRequest())
        pending->FinishRequest(NEREL_ERR_OTHER);
}

void NerelRondelClientConnection::ChangeRequestCount(int delta)
{
    MutexLocker lock(Nerel_serverMutex());
    m_ongoing += delta;
    if (m_ongoing == 0)
        PostMessage(MSG_ONGOING_ZERO, nullptr, 0, 0);
}

void NerelRondelClientConnection::RequestDone(NerelUrlRequest *req)
{
    MutexLocker lock(Nerel_serverMutex());
    req->SetState(REQ_FINISHED);
    PostMessage(MSG_CLEANUP, nullptr, 0, 0);
}

int16_t NerelRondelClientConnection::NextRequestId()
{
    MutexLocker lock(Nerel_serverMutex());
    if (m_nextId < 1)
        m_nextId = 1;
    int16_t start = m_nextId;
    for (;;) {
        bool used = false;
        for (Link *l = m_requests.First(); l && !used; l = l->Suc())
            used = static_cast<NerelUrlRequest *>(l)->StackId() == m_nextId;
        if (!used) {
            int16_t id = m_nextId;
            m_nextId = (int16_t)(id == 32767 ? 1 : id + 1);
            return id;
        }
        m_nextId = (int16_t)(m_nextId == 32767 ? 1 : m_nextId + 1);
        if (m_nextId == start)
            return 0;
    }
}

NerelUrlRequest *NerelRondelClientConnection::GetUrlRequestById(int16_t reqId)
{
    MutexLocker lock(Nerel_serverMutex());
    for (Link *l = m_requests.First(); l; l = l->Suc()) {
        auto *r = static_cast<NerelUrlRequest *>(l);
        if (r->StackId() == reqId) {
            if (r->State() != REQ_ACTIVE)
                Nerel_log("GetUrlRequestById(): req ID %d for user ID %d is not active", reqId, Nerel_stackUserId());
            return r;
        }
    }
    Nerel_log("GetUrlRequestById(): Could not map to request ID %d for user ID %d", reqId, Nerel_stackUserId());
    return nullptr;
}

void NerelRondelClientConnection::SetIdle(bool idle, NerelUrlRequest *req)
{
    Nerel_log("SetIdle %d", idle);
    if (m_idleTimer) {
        killTimer(m_idleTimer);
        m_idleTimer = 0;
    }
    NerelRondelServer *srv = NerelRondelServer::Instance();
    if (m_dying)
        return; // a closing connection has already left the server's list and its turn
    if (!idle) {
        if (srv)
            srv->RequestActivation(req);
        return;
    }
    if (m_idleSeconds) {
        m_idleTimer = startTimer((int)(m_idleSeconds * 1000));
        Nerel_log("Idle timer activated: %d seconds", (int)m_idleSeconds);
    }
    if (srv)
        srv->AllowDeactivation(this);
}

void NerelRondelClientConnection::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == m_idleTimer)
        OnIdleTimeout();
}

void NerelRondelClientConnection::HandleMessage(int id, void *target, int first, int second)
{
    if (target) {
        static_cast<NerelUrlRequest *>(target)->HandleRequestMessage(id, first, second);
        return;
    }
    switch (id) {
    case MSG_CLEANUP: {
        MutexLocker lock(Nerel_serverMutex());
        for (;;) {
            IssuePendingRequest();
            NerelUrlRequest *done = nullptr;
            for (Link *l = m_requests.First(); l && !done; l = l->Suc())
                if (static_cast<NerelUrlRequest *>(l)->State() == REQ_FINISHED)
                    done = static_cast<NerelUrlRequest *>(l);
            if (!done)
                break;
            done->Out();
            if (done->Finished() && done->CancelKind() != CANCEL_BY_BROWSER)
                SendLoadingComplete(done);
            delete done;
        }
        if (m_requests.Empty())
            SetIdle(true, nullptr);
        break;
    }
    case MSG_WATCH_SOCKET:
        if (first == -1) {
            delete m_readNotifier;
            delete m_writeNotifier;
            m_readNotifier = m_writeNotifier = nullptr;
            break;
        }
        if (m_readNotifier && m_readNotifier->socket() != first) {
            delete m_readNotifier;
            m_readNotifier = nullptr;
        }
        if (m_writeNotifier && m_writeNotifier->socket() != first) {
            delete m_writeNotifier;
            m_writeNotifier = nullptr;
        }
        if (!m_readNotifier) {
            m_readNotifier = new QSocketNotifier(first, QSocketNotifier::Read);
            connect(m_readNotifier, &QSocketNotifier::activated, this, &NerelRondelClientConnection::rd);
        }
        if (!m_writeNotifier) {
            m_writeNotifier = new QSocketNotifier(first, QSocketNotifier::Write);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, &NerelRondelClientConnection::wr);
        }
        m_readNotifier->setEnabled(second & 1);
        m_writeNotifier->setEnabled((second & 2) != 0);
        break;
    case MSG_SESSION_FAILED:
        OnSessionFailed(first);
        break;
    case MSG_ONGOING_ZERO:
        if (m_headersChanged)
            IssueWaitingRequests(nullptr);
        break;
    case MSG_LINK_RESULT:
        NetworkLinkStatus(first != 0);
        break;
    case MSG_LINK_DOWN:
        OnNetworkLinkDown();
        break;
    default:
        break;
    }
}

int NerelRondelClientConnection::GetWtlsCertificates(RondelCertEntry **list, int *count)
{
    *list = nullptr;
    int n = 0;
    if (!wtls_get_NoOfcerts(&n))
        return NEREL_ERR_OTHER;
    *count = n;
    Nerel_log("Number of WTLS certificates: %d", n);
    if (n < 1)
        return 0;
    std::vector<wtls_ServerCertInfo> infos((size_t)n);
    if (!wtls_get_serverCertInfo(infos.data(), n, 1))
        return NEREL_ERR_OTHER;
    auto *out = static_cast<RondelCertEntry *>(calloc((size_t)n, sizeof(RondelCertEntry)));
    if (!out)
        return NEREL_ERR_OTHER;
    auto copy = [](const char *t, uint16_t len) {
        size_t n2 = len > 255 ? 255 : len;
        char *s = static_cast<char *>(calloc(n2 + 1, 1));
        if (s)
            memcpy(s, t, n2);
        return s;
    };
    for (int i = 0; i < n; ++i) {
        out[i].subject = copy(infos[i].subject, infos[i].subject_len);
        out[i].issuer = copy(infos[i].issuer, infos[i].issuer_len);
        out[i].extra = copy(infos[i].extra, infos[i].extra_len);
        out[i].notBefore = infos[i].not_before;
        out[i].notAfter = infos[i].not_after;
    }
    *list = out;
    return 0;
}

/* ---- network link and session headers ---- */

void NerelRondelClientConnection::SetProxy(const char *address, uint16_t port, bool secondary)
{
    (secondary ? m_gateway.secondaryPort : m_gateway.primaryPort) = port;
    struct in_addr a;
    /* Only a strict dotted quad is an address (inet_pton, not the lenient inet_aton forms). */
    if (inet_pton(AF_INET, address ? address : "0.0.0.0", &a) == 1) {
        Nerel_log("Set proxy %x (secondary:%d) for client connection %p", ntohl(a.s_addr), secondary,
                  static_cast<void *>(this));
        memcpy(secondary ? m_gateway.secondary : m_gateway.primary, &a, 4);
    }
    ApplyInternetAccessProfile();
}

void NerelRondelClientConnection::ApplyInternetAccessProfile()
{
    NerelRondelServer *srv = NerelRondelServer::Instance();
    if (!srv || srv->ActiveConnection() != this)
        return;
    int16_t user = Nerel_stackUserId();
    Nerel_log("device_set_internetaccess_profile() returned %d", device_set_internetaccess_profile(user, &m_gateway));
    if (!wapFA_set_userOptions(user, FA_OPTION_WEB_SESSION, user))
        Nerel_log("fa_set_userOption() for web session failed");
    std::string name = CurrentLinkName();
    if (!name.empty() && srv->LinkManager()) {
        int id = srv->LinkManager()->GetNetworkLinkId(name);
        if (id > 0)
            Nerel_log("device_set_callID(%d) returned %d", id, device_set_callID(id));
    }
}

std::string NerelRondelClientConnection::CurrentLinkName() const
{
    if (m_currentLink == std::u16string::npos)
        return std::string();
    return Rondel_Utf16ToUtf8(std::u16string(m_linkNames.c_str() + m_currentLink));
}

void NerelRondelClientConnection::SetNetworkLinkNames(const char *names, uint32_t idleSeconds)
{
    std::u16string list;
    bool empty = true;
    for (const char *n = names; n && *n; n += strlen(n) + 1) {
        list += Rondel_Utf8ToUtf16(n);
        list.push_back(u'\0');
        empty = false;
    }
    list.push_back(u'\0');
    std::string firstNew = empty ? std::string() : Rondel_Utf16ToUtf8(std::u16string(list.c_str()));
    std::string current = CurrentLinkName();
    if (m_linkState != 0 && (empty || firstNew != current)) {
        ReleaseLink();
        m_linkState = 0;
        m_currentLink = std::u16string::npos;
    } else if (m_linkState != 0) {
        m_currentLink = 0;
    } else {
        m_currentLink = std::u16string::npos;
    }
    m_linkNames = list;
    m_hasLinkNames = !empty;
    m_idleSeconds = empty ? 0 : idleSeconds;
}

void NerelRondelClientConnection::ReleaseLink()
{
    NerelRondelServer *srv = NerelRondelServer::Instance();
    if (srv && srv->LinkManager())
        srv->LinkManager()->Release(this);
}

bool NerelRondelClientConnection::NextLinkName()
{
    if (m_currentLink == std::u16string::npos)
        return false;
    size_t next = m_currentLink + std::char_traits<char16_t>::length(m_linkNames.c_str() + m_currentLink) + 1;
    if (next >= m_linkNames.size() || m_linkNames[next] == u'\0') {
        m_currentLink = std::u16string::npos;
        return false;
    }
    m_currentLink = next;
    return true;
}

bool NerelRondelClientConnection::EnsureNetworkLink()
{
    NerelRondelServer *srv = NerelRondelServer::Instance();
    if (!srv || !srv->LinkManager())
        return true;
    if (m_linkState == 0) {
        if (!m_hasLinkNames) {
            Nerel_log("No network link defined");
            return true;
        }
        m_currentLink = 0;
        BringUpNetworkLink();
    }
    if (m_linkState == 1) {
        Nerel_log("Network link on its way up");
        return false;
    }
    return true;
}

void NerelRondelClientConnection::BringUpNetworkLink()
{
    KelvoNetworkLinkManager *mgr = NerelRondelServer::Instance()->LinkManager();
    while (m_currentLink != std::u16string::npos) {
        std::string name = CurrentLinkName();
        Nerel_log("Try to bring up network link %s", name.c_str());
        mgr->BringUp(name, this);
        int state = mgr->State(name);
        if (state == KelvoNetworkLinkManager::LINK_COMING_UP || state == KelvoNetworkLinkManager::LINK_UP) {
            m_linkState = state;
            return;
        }
        mgr->Release(this);
        NextLinkName();
    }
}

void NerelRondelClientConnection::NetworkLinkResult(bool success)
{
    PostMessage(MSG_LINK_RESULT, nullptr, success ? 1 : 0, 0);
}

void NerelRondelClientConnection::NetworkLinkDown()
{
    PostMessage(MSG_LINK_DOWN, nullptr, 0, 0);
}

void NerelRondelClientConnection::NetworkLinkStatus(bool success)
{
    std::string name = CurrentLinkName();
    if (success) {
        Nerel_log("Successfully connected to network link %s", name.c_str());
        m_linkState = 2;
        IssueWaitingRequests(nullptr);
        return;
    }
    Nerel_log("Could not connect to network link %s", name.c_str());
    m_linkState = 0;
    ReleaseLink();
    if (NextLinkName()) {
        BringUpNetworkLink();
        if (m_linkState == 2) {
            IssueWaitingRequests(nullptr);
            return;
        }
        if (m_linkState == 1)
            return;
    }
    Nerel_log("No alternative network links left to try");
    m_currentLink = std::u16string::npos;
    MutexLocker lock(Nerel_serverMutex());
    std::vector<NerelUrlRequest *> all;
    for (Link *l = m_requests.First(); l; l = l->Suc())
        all.push_back(static_cast<NerelUrlRequest *>(l));
    for (auto *r : all)
        if (r->State() != REQ_FINISHED)
            r->FinishRequest(NEREL_ERR_LINK);
}

void NerelRondelClientConnection::OnNetworkLinkDown()
{
    Nerel_log("Network link went down - cancelling all requests");
    ReleaseLink();
    m_currentLink = std::u16string::npos;
    m_linkState = 0;
    FailAll(NEREL_ERR_LINK);
}

void NerelRondelClientConnection::FailAll(int code)
{
    MutexLocker lock(Nerel_serverMutex());
    std::vector<NerelUrlRequest *> all;
    for (Link *l = m_requests.First(); l; l = l->Suc())
        all.push_back(static_cast<NerelUrlRequest *>(l));
    for (auto *r : all) {
        if (r->State() == REQ_ACTIVE)
            r->CancelRequest(true);
        if (r->State() != REQ_FINISHED || !r->Finished())
            r->FinishRequest(code);
    }
}

void NerelRondelClientConnection::OnIdleTimeout()
{
    killTimer(m_idleTimer);
    m_idleTimer = 0;
    Nerel_log("Idle timeout. Take down network link");
    ReleaseLink();
    m_linkState = 0;
}

void NerelRondelClientConnection::IssueWaitingRequests(NerelUrlRequest *except)
{
    Nerel_log("IssueWaitingRequests");
    ApplyInternetAccessProfile();
    MutexLocker lock(Nerel_serverMutex());
    std::vector<NerelUrlRequest *> todo;
    for (Link *l = m_requests.First(); l; l = l->Suc()) {
        auto *r = static_cast<NerelUrlRequest *>(l);
        if (r != except && r->State() == REQ_ACTIVE && !r->StackId())
            todo.push_back(r);
    }
    for (auto *r : todo)
        if (m_requests.HasLink(r) && r->State() == REQ_ACTIVE && !r->StackId() && !r->IssueRequest())
            r->FinishRequest(NEREL_ERR_OTHER);
}

bool NerelRondelClientConnection::UpdateSessionHeaders(NerelUrlRequest *except)
{
    if (!m_headersChanged)
        return true;
    {
        MutexLocker lock(Nerel_serverMutex());
        if (m_ongoing > 0)
            return false;
    }
    Nerel_log("Session headers changed");
    m_headersChanged = false;
    std::string name = CurrentLinkName();
    NerelRondelServer *srv = NerelRondelServer::Instance();
    if (!name.empty() && srv && srv->LinkManager()) {
        int id = srv->LinkManager()->GetNetworkLinkId(name);
        if (id > 0)
            device_set_callID(id);
    }
    std::string text = m_sessionHeaders.Get();
    Nerel_log("\n--- BEGIN session headers\n%s\n\n--- END session headers", device_Log_redactHeaders(text).c_str());
    Nerel_log("device_set_sessionHeaders() returned %d", device_set_sessionHeaders(text.c_str()));
    m_stepped = false;
    IssueWaitingRequests(except);
    return true;
}

bool NerelRondelClientConnection::SetUserAgent(const std::string &value)
{
    if (m_level == 6)
        return false;
    if (value.empty())
        return true;
    Header *ua = m_sessionHeaders.Find("User-Agent");
    if (ua) {
        if (ua->Value() == value)
            return true;
        if (m_headersChanged)
            return false;
        ua->SetValue(value);
    } else {
        m_sessionHeaders.Add("User-Agent", value);
    }
    m_headersChanged = true;
    return true;
}

void NerelRondelClientConnection::StripSessionHeaderParameters()
{
    int removed = 0;
    for (auto &h : m_sessionHeaders.Headers())
        removed += h.RemoveAllParameters();
    if (removed)
        m_headersChanged = true;
}

void NerelRondelClientConnection::SetDefaultSessionHeaders(bool set4, bool strip)
{
    m_headersChanged = true;
    m_sessionHeaders.Clear();
    NerelRondelServer *srv = NerelRondelServer::Instance();
    if (srv && srv->Adapter())
        m_sessionHeaders.Set(srv->Adapter()->GetSessionHeaders(set4 ? 4 : 3));
    if (strip)
        StripSessionHeaderParameters();
}

void NerelRondelClientConnection::ApplyBrokennessLevel()
{
    switch (m_level) {
    case 0:
    case 1: SetDefaultSessionHeaders(false, false); break;
    case 2: SetDefaultSessionHeaders(true, false); break;
    case 3: SetDefaultSessionHeaders(false, true); break;
    case 4: SetDefaultSessionHeaders(true, true); break;
    case 5:
        m_headersChanged = true;
        m_sessionHeaders.Clear();
        break;
    default: break;
    }
}

int NerelRondelClientConnection::SetSessionHeaders(const char *headers)
{
    m_level = 6;
    m_sessionHeaders.Set(headers ? headers : "");
    m_headersChanged = true;
    return 0;
}

void NerelRondelClientConnection::OnSessionFailed(int code)
{
    if (m_stepped)
        return;
    switch (m_level) {
    case 0: {
        MutexLocker lock(Nerel_serverMutex());
        for (Link *l = m_requests.First(); l; l = l->Suc()) {
            auto *r = static_cast<NerelUrlRequest *>(l);
            r->Headers().Set(r->HeldBack(), false, false);
            r->HeldBack().Clear();
        }
        m_level = 1;
        break;
    }
    case 1:
    case 2:
    case 3: ++m_level; break;
    case 4: {
        m_level = 5;
        MutexLocker lock(Nerel_serverMutex());
        for (Link *l = m_requests.First(); l; l = l->Suc()) {
            auto *r = static_cast<NerelUrlRequest *>(l);
            if (!r->Headers().Find("Accept"))
                r->Headers().Add("Accept", "*/*");
        }
        break;
    }
    case 5:
        Nerel_log("Establishing the WSP session failed! Broken WAP gateway?");
        FailAll(code);
        return;
    default:
        FailAll(code);
        return;
    }
    Nerel_log("Try simpler session headers - state: %d", m_level);
    ApplyBrokennessLevel();
    m_stepped = true;
    IssueWaitingRequests(nullptr);
}
