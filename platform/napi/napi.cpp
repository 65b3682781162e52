// Link outcomes come from the script file; every link is the loopback network, so a socket bound
// to a link really sends and receives.
#include "napi.h"

#include "phonepath.h"
#include "zconfig.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

namespace {
// A link in the table; its key is the link id. up allows sockets to be bound to it, while atOnce
// decides what NAPI_LinkIsUp answers.
struct Link {
    std::string profile;
    bool up = false;
    bool atOnce = false; // came up inside NAPI_OpenLink
};

std::mutex g_lock;
// Index 0 is the end handed to the caller for reading, index 1 the end events are written to; -1
// means not open.
int g_eventFds[2] = {-1, -1};
std::map<int, Link> g_links;

QString scriptPath()
{
    QString p = Plat_env("NAPI_SCRIPT");
    return p.isEmpty() ? Plat_fixedPath("/usr/setup/napi_links.ini") : p;
}

void journal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends one line and closes the file again, so the line is there for a reader as soon as the
// call returns. Without NAPI_JOURNAL nothing is written.
void journal(const char *fmt, ...)
{
    const char *path = getenv("NAPI_JOURNAL");
    if (!path || !*path)
        return;
    FILE *f = fopen(path, "a");
    if (!f)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

void postEvent(int type, int linkId, const std::string &profile)
{
    // Before NAPI_Init or after NAPI_Fini there is no channel and the event is dropped, though the
    // link itself stays in the table.
    if (g_eventFds[1] < 0)
        return;
    NAPI_EVENT_T ev;
    // Zeroed so that unused bytes of the fixed-size record go out as zeros.
    memset(&ev, 0, sizeof ev);
    ev.type = (uint32_t)type;
    ev.linkId = linkId;
    snprintf(ev.profile, sizeof ev.profile, "%s", profile.c_str());
    ssize_t n = write(g_eventFds[1], &ev, sizeof ev);
    (void)n;
}

int bindLoopback(int fd)
{
    struct sockaddr_in sa;
    // The port stays 0, so the system picks a free one.
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) == 0 ? NAPI_OK : NAPI_ERR;
}
} // namespace

static_assert(sizeof(NAPI_EVENT_T) == NAPI_EVENT_SIZE, "link events are 112 bytes");

int NAPI_Init(int mode)
{
    std::lock_guard<std::mutex> g(g_lock);
    journal("NAPI_Init %d", mode);
    // A repeated call returns the descriptor already open. SOCK_SEQPACKET keeps record boundaries,
    // so one read gets one whole event.
    if (g_eventFds[0] < 0 && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, g_eventFds) != 0)
        return -1;
    return g_eventFds[0];
}

int NAPI_Fini(void)
{
    std::lock_guard<std::mutex> g(g_lock);
    journal("NAPI_Fini");
    for (int &fd : g_eventFds) {
        if (fd >= 0)
            close(fd);
        // Marks the end as closed, so that the next NAPI_Init makes a new pair. Links are kept;
        // only NAPI_Reset forgets them.
        fd = -1;
    }
    return NAPI_OK;
}

void NAPI_Reset(void)
{
    // Called before the lock is taken here, because NAPI_Fini takes the same non-recursive mutex
    // and would deadlock.
    NAPI_Fini();
    std::lock_guard<std::mutex> g(g_lock);
    g_links.clear();
}

int NAPI_OpenLink(const char *profileName)
{
    std::string name = profileName ? profileName : "";
    ZConfig cfg(scriptPath());
    QString result = cfg.readEntry(QString::fromUtf8(name.c_str()), "result", "").toLower();
    std::lock_guard<std::mutex> g(g_lock);
    journal("NAPI_OpenLink %s -> %s", name.c_str(), result.toUtf8().constData());
    // A profile without a result entry is refused like an explicit "refuse"; 0 is never a valid
    // link id.
    if (result.isEmpty() || result == "refuse")
        return 0;
    int id = 0;
    // Takes the lowest free id, so ids are reused: with links 1 and 3 open the next one gets 2.
    // With all NAPI_MAX_LINKS in use the answer is 0.
    for (int i = 1; i <= NAPI_MAX_LINKS; ++i)
        if (!g_links.count(i)) {
            id = i;
            break;
        }
    if (!id)
        return 0;
    Link link;
    link.profile = name;
    // "up" and "delayed" both post the link-up event, but only "up" sets atOnce. "fail" gets an id
    // and a failure event and holds its slot until closed; other words get an id and no event.
    link.up = result == "up" || result == "delayed";
    link.atOnce = result == "up";
    g_links[id] = link;
    // The event is written before the id is returned, so another thread may read it before the
    // caller knows the id.
    if (link.up)
        postEvent(NAPI_EVENT_LINK_UP, id, name);
    else if (result == "fail")
        postEvent(NAPI_EVENT_LINK_FAILED, id, name);
    return id;
}

int NAPI_CloseLink(int linkId)
{
    std::lock_guard<std::mutex> g(g_lock);
    journal("NAPI_CloseLink %d", linkId);
    // Posts no event. An unknown or already closed id erases nothing and gives NAPI_ERR.
    return g_links.erase(linkId) ? NAPI_OK : NAPI_ERR;
}

int NAPI_LinkIsUp(int linkId)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_links.find(linkId);
    // A "delayed" link answers NAPI_ERR even after its event was posted; the event is the only
    // notice that it is up.
    return it != g_links.end() && it->second.up && it->second.atOnce ? NAPI_OK : NAPI_ERR;
}

int NAPI_ReadProfile(const char *profileName, NAPI_PROFILE_T *record, int, int)
{
    if (!profileName || !record)
        return NAPI_ERR;
    ZConfig cfg(scriptPath());
    QString group = QString::fromUtf8(profileName);
    QStringList groups;
    cfg.getGroupsKeyList(groups);
    // Checked first, since the defaults below would otherwise describe a profile that does not
    // exist.
    if (!groups.contains(group))
        return NAPI_ERR;
    memset(record, 0, sizeof *record);
    record->size = sizeof *record;
    record->bearer = (uint32_t)cfg.readNumEntry(group, "bearer", 1);
    // Each snprintf cuts a text that is too long to its field and still terminates it.
    snprintf(record->apn, sizeof record->apn, "%s", cfg.readEntry(group, "apn", "").toUtf8().constData());
    snprintf(record->name, sizeof record->name, "%s", profileName);
    snprintf(record->gateway, sizeof record->gateway, "%s",
             cfg.readEntry(group, "gateway", "127.0.0.1").toUtf8().constData());
    record->gatewayPort = (uint16_t)cfg.readNumEntry(group, "port", 9201);
    return NAPI_OK;
}

int NAPI_ListAllProfile(char *buffer, int *count)
{
    if (!count)
        return NAPI_ERR;
    ZConfig cfg(scriptPath());
    QStringList groups;
    cfg.getGroupsKeyList(groups);
    // count carries the buffer's room in entries on entry and the total number of profiles on
    // return. With room for 2 and 5 profiles, 2 names are written and count becomes 5; a null
    // buffer just asks for the total.
    int room = *count;
    for (int i = 0; i < groups.size() && i < room && buffer; ++i)
        snprintf(buffer + i * NAPI_PROFILE_NAME_LEN, NAPI_PROFILE_NAME_LEN, "%s", groups[i].toUtf8().constData());
    *count = groups.size();
    return NAPI_OK;
}

int NAPI_BindSocket(int fd)
{
    journal("NAPI_BindSocket %d", fd);
    return bindLoopback(fd);
}

int NAPI_BindSocket2Link(int fd, int linkId)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        journal("NAPI_BindSocket2Link %d", linkId);
        auto it = g_links.find(linkId);
        // A "delayed" link passes, a failed one does not. The lock covers only this look-up and
        // the journal line, not the bind.
        if (it == g_links.end() || !it->second.up)
            return NAPI_ERR;
    }
    return bindLoopback(fd);
}
