#pragma once
// The browser vendor's stack adapter (session header sets, initial gateway brokenness level) and
// network link manager (named data links over NAPI_*, results reported to a listener).
#include <QObject>

#include <map>
#include <set>
#include <string>

class QSocketNotifier;

class KelvoWapStackAdapter {
public:
    explicit KelvoWapStackAdapter(int initialLevel = 0) : m_level(initialLevel) {}
    virtual ~KelvoWapStackAdapter() = default;
    virtual int GetInitialGatewayBrokennessLevel() const { return m_level; }
    // Session header set 3 (rich) or 4 (plain) as text; any other number gives an empty text.
    virtual std::string GetSessionHeaders(int set) const;

private:
    int m_level;
};

class KelvoNetworkLinkListener {
public:
    virtual ~KelvoNetworkLinkListener() = default;
    virtual void NetworkLinkResult(bool success) = 0;
    virtual void NetworkLinkDown() = 0;
};

class KelvoNetworkLinkManager : public QObject {
    Q_OBJECT
public:
    enum { LINK_FAILED = 0, LINK_COMING_UP = 1, LINK_UP = 2 };
    KelvoNetworkLinkManager();
    ~KelvoNetworkLinkManager() override;

    // Asks for the named link on behalf of listener; the outcome is read with State.
    void BringUp(const std::string &name, KelvoNetworkLinkListener *listener);
    int State(const std::string &name) const;
    // Gives up every link held for listener; a link nobody holds is closed.
    void Release(KelvoNetworkLinkListener *listener);
    // The platform data link id of an up link, or -1.
    int GetNetworkLinkId(const std::string &name) const;
    // Tells the holders of the named link that it went down (the platform's link-down notice).
    void LinkWentDown(const std::string &name);

private slots:
    void slotEvent();

private:
    struct Link {
        int id = 0;
        int state = LINK_FAILED;
        std::set<KelvoNetworkLinkListener *> holders;
    };
    std::map<std::string, Link> m_links;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
