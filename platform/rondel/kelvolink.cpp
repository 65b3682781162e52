/*
 * Hands out fixed session header texts and keeps a table of named data links shared by listeners.
 * BringUp opens a link or joins one already in the table. A link still coming up is settled later,
 * when the notifier on the NAPI descriptor runs slotEvent and the holders hear the result. Release
 * drops a listener from the table and closes links left without holders.
 */
#include "kelvolink.h"

#include "napi.h"

#include <QSocketNotifier>

#include <string.h>
#include <unistd.h>
#include <vector>

std::string KelvoWapStackAdapter::GetSessionHeaders(int set) const
{
    switch (set) {
    case 3:
        return "Accept: application/vnd.wap.wmlc, text/html; q=0.9, */*; q=0.5\r\n"
               "Accept-Charset: utf-8; q=1.0, iso-8859-1; q=0.5\r\n"
               "Accept-Language: en\r\n";
    case 4:
        return "Accept: */*\r\n"
               "Accept-Charset: utf-8\r\n";
    default:
        return std::string();
    }
}

KelvoNetworkLinkManager::KelvoNetworkLinkManager()
{
    m_fd = NAPI_Init(2);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &KelvoNetworkLinkManager::slotEvent);
    }
}

KelvoNetworkLinkManager::~KelvoNetworkLinkManager()
{
    for (auto &l : m_links)
        if (l.second.id > 0)
            NAPI_CloseLink(l.second.id);
    // Goes before NAPI_Fini, so that nothing watches the descriptor once the library is shut down.
    delete m_notifier;
    if (m_fd >= 0)
        NAPI_Fini();
}

void KelvoNetworkLinkManager::BringUp(const std::string &name, KelvoNetworkLinkListener *listener)
{
    auto it = m_links.find(name);
    // A joining listener gets no call here: it must read State, and hears NetworkLinkResult only
    // if the link was still coming up.
    if (it != m_links.end() && it->second.state != LINK_FAILED) {
        it->second.holders.insert(listener);
        return;
    }
    Link link;
    link.holders.insert(listener);
    int id = NAPI_OpenLink(name.c_str());
    // An id outside 1 to NAPI_MAX_LINKS leaves id 0 and LINK_FAILED, and the entry is stored all
    // the same.
    if (id >= 1 && id <= NAPI_MAX_LINKS) {
        link.id = id;
        link.state = NAPI_LinkIsUp(id) == NAPI_OK ? LINK_UP : LINK_COMING_UP;
    }
    m_links[name] = link;
}

int KelvoNetworkLinkManager::State(const std::string &name) const
{
    auto it = m_links.find(name);
    return it == m_links.end() ? LINK_FAILED : it->second.state;
}

void KelvoNetworkLinkManager::Release(KelvoNetworkLinkListener *listener)
{
    for (auto it = m_links.begin(); it != m_links.end();) {
        it->second.holders.erase(listener);
        if (it->second.holders.empty()) {
            if (it->second.id > 0)
                NAPI_CloseLink(it->second.id);
            it = m_links.erase(it);
        } else {
            ++it;
        }
    }
}

int KelvoNetworkLinkManager::GetNetworkLinkId(const std::string &name) const
{
    auto it = m_links.find(name);
    // A link that is still coming up has an id already, but callers get -1 until it is up.
    return it != m_links.end() && it->second.state == LINK_UP ? it->second.id : -1;
}

void KelvoNetworkLinkManager::LinkWentDown(const std::string &name)
{
    auto it = m_links.find(name);
    if (it == m_links.end())
        return;
    // Copied because a listener may call Release from its callback, which changes the set and can
    // erase the entry.
    std::vector<KelvoNetworkLinkListener *> holders(it->second.holders.begin(), it->second.holders.end());
    it->second.state = LINK_FAILED;
    for (auto *h : holders)
        h->NetworkLinkDown();
}

void KelvoNetworkLinkManager::slotEvent()
{
    NAPI_EVENT_T ev;
    if (read(m_fd, &ev, sizeof ev) != (ssize_t)sizeof ev)
        return;
    for (auto &l : m_links) {
        if (l.second.id != ev.linkId)
            continue;
        bool up = ev.type == NAPI_EVENT_LINK_UP;
        if (l.second.state == LINK_UP && up)
            return; // already reported as up when it was asked for
        // Only a pending link takes its result from here; a down event for a link that is up
        // changes nothing, as that notice comes through LinkWentDown.
        if (l.second.state != LINK_COMING_UP)
            return;
        l.second.state = up ? LINK_UP : LINK_FAILED;
        std::vector<KelvoNetworkLinkListener *> holders(l.second.holders.begin(), l.second.holders.end());
        for (auto *h : holders)
            h->NetworkLinkResult(up);
        return;
    }
}
