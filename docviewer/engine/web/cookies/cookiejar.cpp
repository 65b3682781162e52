// The cookie jar: creation from its three files, storing, finding, the request text, the cache.
#include "cookiejar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config.h"
#include "cookiedata.h"
#include "engine.h"
#include "event.h"
#include "localfile.h"
#include "orderedlist.h"
#include "pal_mem.h"
#include "pal_url.h"
#include "ustring.h"

// The file format fixes several of these values. JAR_ENTRY_BYTES is five 32-bit words, the layout
// saveIndex writes and readIndex expects. The kind bits (0x1C) and cache bits (0x60) share the
// flags word with the secure bit, and FLAG_FILE_MAX is the word with its seven lowest bits set,
// the largest readIndex accepts.
enum {
    JAR_SLOTS = 20,
    JAR_EVICT_BATCH = 5,
    JAR_DAY = 86400,
    JAR_ENTRY_BYTES = 20,
    FLAG_SECURE = 0x1,
    FLAG_SESSION = 0x4,
    FLAG_CACHED = 0x20,
    FLAG_KIND_MASK = 0x1C,
    FLAG_CACHE_MASK = 0x60,
    FLAG_FILE_MAX = 127
};

// One stored cookie. FLAG_SESSION decides which half is in use: a session entry owns the record in
// session, a persistent one owns the chain starting at block. Entries sit in one array that is
// reallocated and closed up with memmove, so a pointer to an entry does not survive an insertion
// or a removal.
typedef struct CookieEntry {
    uint32_t flags;   /* FLAG_*: secure, kind, cache state */
    int32_t block;    /* persistent: first block in the data file, -1 none */
    Cookie *session;  /* session: the record itself; such entries never reach the file */
    int32_t hash;     /* Cookie_hash of the domain's key */
    int64_t expiry;   /* seconds since 1970, 0 none */
    int64_t lastUse;  /* seconds since 1970 */
} CookieEntry;

// A place in the cache of parsed persistent cookies. It names its entry by block number rather
// than by pointer, because entries move inside the array while their block stays the same.
typedef struct CacheSlot {
    OrderedLink link; /* free list or LRU list: must stay first */
    int32_t block;    /* the entry's location */
    Cookie *cookie;   /* parsed copy, marked cached */
} CacheSlot;

// A rule in a singly linked list. It owns its pattern, which is the text compared with the end of
// a host name, or the word "default" for the rule used when nothing else fits.
typedef struct CookiePolicy {
    char *pattern;
    int value;
    struct CookiePolicy *next;
} CookiePolicy;

// The whole state of the jar. The lock covers the entries, the policies and the cache lists; the
// static helpers below expect it to be held already, apart from CookieJar_askUser, which is called
// with it released. When storage is 0 the data file could not be opened: session cookies still
// work, while persistent ones are refused with COOKIE_NO_ROOM.
typedef struct CookieJar {
    int32_t count;
    CookieEntry *entries;
    CookieData *data;
    CookiePolicy *policies;
    Pal_Mutex lock;
    char16_t *dataPath, *indexPath, *policyPath;
    int storage;
    // Once the jar is set up, each slot is in exactly one of these two lists. cachePut relies on
    // that when it takes a free slot straight after evicting.
    OrderedList freeSlots, lru; /* least recently used first */
    CacheSlot slots[JAR_SLOTS];
    int maxCookies, maxPerServer;
    int64_t (*clock)(void);
} CookieJar;

namespace {

int64_t systemClock(void) { return (int64_t)time(nullptr); }

CookieJar *jarOf(Engine_Context *ctx) { return ctx ? (CookieJar *)ctx->cookieJar : nullptr; }

int64_t nowOf(CookieJar *jar) { return jar->clock(); }

// Converts NUL-terminated UTF-16 to a UTF-8 string that the caller frees with Pal_Mem_free. A null
// input gives an empty string.
char *toUtf8(const char16_t *s)
{
    std::string out;
    for (; s && *s; s++) {
        uint32_t c = *s;
        // Joins a surrogate pair into one code point. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. Looking at s[1] stays within the string, since the last unit is
        // followed by the NUL.
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            s++;
        }
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            // Two bytes: E9 becomes C3 A9.
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 63));
        } else if (c < 0x10000) {
            // Three bytes: 20AC becomes E2 82 AC.
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | (c >> 6 & 63));
            out += (char)(0x80 | (c & 63));
        } else {
            // Four bytes: 1F600 becomes F0 9F 98 80.
            out += (char)(0xF0 | c >> 18);
            out += (char)(0x80 | (c >> 12 & 63));
            out += (char)(0x80 | (c >> 6 & 63));
            out += (char)(0x80 | (c & 63));
        }
    }
    return Pal_strdup(out.c_str());
}

// The URL's host in UTF-8, for the caller to free. A null URL, a failed lookup and an empty host
// all give null, so callers have one case to test.
char *hostOf(const Url *url)
{
    char16_t *host = nullptr;
    if (!url || Url_getAuthorityParts(url, nullptr, nullptr, &host, nullptr) || !host || !*host) {
        Pal_Mem_free(host);
        return nullptr;
    }
    char *h = toUtf8(host);
    Pal_Mem_free(host);
    if (h && !*h) {
        Pal_Mem_free(h);
        h = nullptr;
    }
    return h;
}

// The URL's path, or "/" when it has none. The result can still be null when memory runs out,
// which both callers check.
char *pathOf(const Url *url)
{
    char16_t *path = nullptr;
    Url_getComponent(url, URL_PATH, &path);
    char *p = path && *path ? toUtf8(path) : Pal_strdup("/");
    Pal_Mem_free(path);
    return p;
}

// Skips one leading dot without copying, so the result points into the argument and lives as long
// as it does.
const char *bare(const char *domain) { return domain && *domain == '.' ? domain + 1 : domain; }

// Stored cookies and request hosts are hashed through this one function, which is what makes the
// two comparable. When no domain key comes back, the domain without its leading dot is hashed
// instead. Equal hashes only select candidates; callers go on to compare the real domains.
int32_t domainHash(const char *domain)
{
    char *key = Cookie_domainKey(domain);
    int32_t h = Cookie_hash(key ? key : bare(domain));
    Pal_Mem_free(key);
    return h;
}

// ---- Policies ----

int CookiePolicy_lookup(CookieJar *jar, const char *host)
{
    size_t best = 0;
    // The -1 means that no rule has matched. It has to differ from COOKIEJAR_ACCEPT, which is 0,
    // so that an explicit accept for a host beats a stricter default.
    int value = -1, fallback = 0;
    for (CookiePolicy *p = jar->policies; p; p = p->next) {
        if (Pal_stricmp(p->pattern, "default") == 0) {
            fallback = p->value;
            continue;
        }
        // A null host can match no pattern, so the answer is the default rule's value, or accept
        // when there is none.
        if (!host)
            continue;
        size_t n = strlen(p->pattern), h = strlen(host);
        if (n <= h && n > best && Pal_stricmp(host + h - n, p->pattern) == 0) {
            best = n;
            value = p->value;
        }
    }
    return value >= 0 ? value : fallback;
}

int CookiePolicy_set(CookieJar *jar, const char *pattern, int value)
{
    // Walks with a pointer to the link rather than to the node, so unlinking the first rule needs
    // no special case. After a full walk it points at the null link at the end, where a new rule
    // is attached.
    CookiePolicy **at = &jar->policies;
    for (; *at; at = &(*at)->next) {
        if (Pal_stricmp((*at)->pattern, pattern) == 0) {
            CookiePolicy *p = *at;
            if (value == COOKIEJAR_REMOVE) {
                *at = p->next;
                Pal_Mem_free(p->pattern);
                Pal_Mem_free(p);
            } else {
                p->value = value;
            }
            return 0;
        }
    }
    // Removing a pattern that has no rule counts as success.
    if (value == COOKIEJAR_REMOVE)
        return 0;
    CookiePolicy *p = (CookiePolicy *)Pal_Mem_calloc(1, sizeof *p);
    // The rule is linked in only once its pattern has been copied, so running out of memory leaves
    // the list unchanged.
    if (!p || !(p->pattern = Pal_strdup(pattern))) {
        Pal_Mem_free(p);
        return 1;
    }
    p->value = value;
    *at = p;
    return 0;
}

// Reads one rule a line: BLOCK or CONFIRM in capitals, blanks, then the pattern. Blank lines,
// lines starting with # and lines that do not fit are skipped, and a file that cannot be read
// leaves the list as it is. A pattern given twice keeps the value of its last line, because
// CookiePolicy_set overwrites.
void readPolicies(Engine_Context *ctx, CookieJar *jar)
{
    uint8_t *data = nullptr;
    size_t n = 0;
    if (CookieFile_read(ctx, jar->policyPath, &data, &n))
        return;
    std::string text((const char *)data, n);
    Pal_Mem_free(data);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline. pos then becomes size + 1, which still ends the
        // loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t s = line.find_first_not_of(" \t");
        if (s == std::string::npos || line[s] == '#')
            continue;
        int value = 0;
        if (line.compare(s, 5, "BLOCK") == 0)
            value = COOKIEJAR_BLOCK, s += 5;
        else if (line.compare(s, 7, "CONFIRM") == 0)
            value = COOKIEJAR_CONFIRM, s += 7;
        else
            continue;
        // The keyword must be followed by a blank, so a line such as "BLOCKED x" is ignored
        // instead of being read as BLOCK.
        if (s >= line.size() || (line[s] != ' ' && line[s] != '\t'))
            continue;
        s = line.find_first_not_of(" \t", s);
        // Trailing blanks and the carriage return of a CR LF line are cut off. For "BLOCK \r" the
        // pattern would start at 6 and end at 4, so e < s rejects the line.
        size_t e = line.find_last_not_of(" \t\r");
        if (s == std::string::npos || e < s)
            continue;
        CookiePolicy_set(jar, line.substr(s, e - s + 1).c_str(), value);
    }
}

// Writes the format that readPolicies takes in, replacing the whole file. Each rule is the
// keyword, one space, the pattern and a newline.
void writePolicies(Engine_Context *ctx, CookieJar *jar)
{
    std::string text;
    for (CookiePolicy *p = jar->policies; p; p = p->next)
        if (p->value == COOKIEJAR_BLOCK || p->value == COOKIEJAR_CONFIRM)
            text += std::string(p->value == COOKIEJAR_BLOCK ? "BLOCK" : "CONFIRM") + " " + p->pattern + "\n";
    CookieFile_write(ctx, jar->policyPath, text.data(), text.size());
}

// ---- The index ----

void putWord(std::string &s, uint32_t v)
{
    // Lowest byte first, whatever the byte order of the machine: 0x01020304 is stored as 04 03 02
    // 01. getWord is the inverse.
    for (int k = 0; k < 4; k++)
        s += (char)(v >> (8 * k));
}

uint32_t getWord(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// Times take 32 unsigned bits in the index. Larger values are held at 0xFFFFFFFF instead of
// wrapping round to an early date, which would make a long-lived cookie look expired.
uint32_t fileTime(int64_t t) { return t <= 0 ? 0 : t > 0xFFFFFFFFLL ? 0xFFFFFFFFu : (uint32_t)t; }

// Failing writes while saving are not the caller's concern: the next save tries again.
void saveIndex(Engine_Context *ctx, CookieJar *jar)
{
    // Without a usable data file the block numbers would refer to nothing, so no index is written.
    if (!jar->storage)
        return;
    std::string s;
    for (int32_t i = 0; i < jar->count; i++) {
        const CookieEntry &e = jar->entries[i];
        if (e.flags & FLAG_SESSION)
            continue;
        // Cache bits describe this process's memory and mean nothing after a restart, so they are
        // masked out here. The five words written per entry must keep the order in which readIndex
        // fetches them.
        putWord(s, e.flags & ~(uint32_t)FLAG_CACHE_MASK);
        putWord(s, (uint32_t)e.block);
        putWord(s, (uint32_t)e.hash);
        putWord(s, fileTime(e.expiry));
        putWord(s, fileTime(e.lastUse));
    }
    if (s.empty())
        s = "empty";
    CookieFile_write(ctx, jar->indexPath, s.data(), s.size());
}

// 0 with the entries; 1 when the file exists but is not an index (the jar then starts empty).
int readIndex(Engine_Context *ctx, CookieJar *jar)
{
    uint8_t *data = nullptr;
    size_t n = 0;
    int rc = CookieFile_read(ctx, jar->indexPath, &data, &n);
    if (rc == LOCALFILE_ERR_OPEN || (!rc && n == 0)) {
        Pal_Mem_free(data);
        return 0;
    }
    if (rc || n % JAR_ENTRY_BYTES || (n == 5 && memcmp(data, "empty", 5) == 0)) {
        Pal_Mem_free(data);
        return rc == 1 ? 0 : 1;
    }
    // The length is a whole number of entries here: 60 bytes make 3.
    size_t count = n / JAR_ENTRY_BYTES;
    CookieEntry *entries = (CookieEntry *)Pal_Mem_calloc(count, sizeof *entries);
    rc = entries ? 0 : 1;
    for (size_t i = 0; !rc && i < count; i++) {
        const uint8_t *p = data + i * JAR_ENTRY_BYTES;
        uint32_t flags = getWord(p);
        // A single entry with unknown bits, or with a kind bit that saveIndex would not have
        // written, condemns the whole file. Such a file cannot be relied on to point at the right
        // blocks.
        if (flags > FLAG_FILE_MAX || (flags & FLAG_KIND_MASK)) {
            rc = 1;
            break;
        }
        entries[i].flags = flags & ~(uint32_t)FLAG_CACHE_MASK;
        entries[i].block = (int32_t)getWord(p + 4);
        entries[i].hash = (int32_t)getWord(p + 8);
        entries[i].expiry = getWord(p + 12);
        entries[i].lastUse = getWord(p + 16);
    }
    Pal_Mem_free(data);
    if (rc) {
        Pal_Mem_free(entries);
        return 1;
    }
    // The jar is changed only after every entry has been accepted, so a refused index leaves it
    // empty.
    jar->entries = entries;
    jar->count = (int32_t)count;
    return 0;
}

// ---- The cache ----

int slotMatches(const void *key, void *element) { return ((CacheSlot *)element)->block == *(const int32_t *)key; }

// The cache bits save a walk through the list for entries that are not cached. The lookup itself
// goes by block number through slotMatches.
CacheSlot *cacheFind(CookieJar *jar, const CookieEntry &e)
{
    if (!(e.flags & FLAG_CACHE_MASK))
        return nullptr;
    return (CacheSlot *)OrderedList_find(&jar->lru, &e.block);
}

// Session entries are passed over because they have no chain and their block is -1.
CookieEntry *entryAt(CookieJar *jar, int32_t block)
{
    for (int32_t i = 0; i < jar->count; i++)
        if (!(jar->entries[i].flags & FLAG_SESSION) && jar->entries[i].block == block)
            return &jar->entries[i];
    return nullptr;
}

// Moves a slot from the LRU list to the free list and frees its record. The entry's cache bits are
// cleared as well, so the next loadRecord goes back to the data file. The entry is looked up by
// block before the slot forgets that number.
void cacheDropSlot(CookieJar *jar, CacheSlot *slot)
{
    OrderedList_remove(&jar->lru, slot);
    if (CookieEntry *e = entryAt(jar, slot->block))
        e->flags &= ~(uint32_t)FLAG_CACHE_MASK;
    slot->cookie->cached = 0;
    Cookie_free(slot->cookie);
    slot->cookie = nullptr;
    slot->block = -1;
    OrderedList_pushBack(&jar->freeSlots, slot);
}

// Must run while e.block still holds the old number, since that is how the slot is found.
void cacheDrop(CookieJar *jar, CookieEntry &e)
{
    if (CacheSlot *slot = cacheFind(jar, e))
        cacheDropSlot(jar, slot);
    e.flags &= ~(uint32_t)FLAG_CACHE_MASK;
}

// Takes the cookie: cached, or freed when there is no cache.
void cachePut(CookieJar *jar, CookieEntry &e, Cookie *c)
{
    if (!jar->storage) {
        Cookie_free(c);
        return;
    }
    // With no slot free, the five least recently used are dropped together, so the next few
    // insertions need no eviction. Caching a 21st cookie frees 5 slots, takes one and leaves 4.
    // Records that loadRecord returned earlier from the cache may be freed here, so they must not
    // be kept across this call.
    if (!OrderedList_first(&jar->freeSlots))
        for (int k = 0; k < JAR_EVICT_BATCH && OrderedList_first(&jar->lru); k++)
            cacheDropSlot(jar, (CacheSlot *)OrderedList_first(&jar->lru));
    CacheSlot *slot = (CacheSlot *)OrderedList_first(&jar->freeSlots);
    OrderedList_remove(&jar->freeSlots, slot);
    slot->block = e.block;
    slot->cookie = c;
    c->cached = 1;
    e.flags = (e.flags & ~(uint32_t)FLAG_CACHE_MASK) | FLAG_CACHED;
    OrderedList_pushBack(&jar->lru, slot);
}

// The entry's record; *owned says the caller frees it.
Cookie *loadRecord(Engine_Context *ctx, CookieJar *jar, CookieEntry &e, bool *owned)
{
    *owned = false;
    // Session and cached records stay the property of the entry or the slot. They are valid only
    // until that entry is removed or that slot is dropped.
    if (e.flags & FLAG_SESSION)
        return e.session;
    if (CacheSlot *slot = cacheFind(jar, e))
        return slot->cookie;
    // Not cached: the text is read from the data file and parsed afresh. A broken chain or
    // unreadable text gives null with *owned false, so callers must test the result. The new
    // record is not cached here; a caller that wants that hands it to cachePut.
    char *text = CookieData_load(ctx, jar->data, e.block);
    Cookie *c = nullptr;
    if (text && Cookie_parse(text, nowOf(jar), &c) == 0)
        *owned = true;
    Pal_Mem_free(text);
    return c;
}

// ---- Entries ----

void freeEntryData(Engine_Context *ctx, CookieJar *jar, CookieEntry &e)
{
    if (e.flags & FLAG_SESSION) {
        Cookie_free(e.session);
        e.session = nullptr;
    } else {
        cacheDrop(jar, e);
        CookieData_freeChain(ctx, jar->data, e.block);
        e.block = -1;
    }
}

// Later entries move down by one, so a loop that removes entry i must look at i again rather than
// step on. The index file is not written; that is left to the caller, which can remove several
// entries for one write.
void CookieJar_removeEntry(Engine_Context *ctx, CookieJar *jar, int32_t i)
{
    freeEntryData(ctx, jar, jar->entries[i]);
    memmove(&jar->entries[i], &jar->entries[i + 1], (size_t)(jar->count - i - 1) * sizeof *jar->entries);
    if (--jar->count == 0) {
        Pal_Mem_free(jar->entries);
        jar->entries = nullptr;
    }
}

bool sameText(const char *a, const char *b) { return (!a && !b) || (a && b && Pal_stricmp(a, b) == 0); }

// The outcome of a search. evict tells a victim chosen to make room from the same cookie found
// again, a difference that matters when an expired cookie asks for a deletion.
struct Found {
    int32_t replace = -1; /* entry to overwrite, -1 to append */
    bool identical = false;
    bool evict = false;
    int64_t evictedUse = 0;
};

// One pass does three jobs: it removes expired entries, looks for the cookie with the same domain,
// name and path, and notes the least recently used entries in case room is needed. As entries may
// be removed, indexes obtained before the call are no longer valid.
Found CookieJar_findEntry(Engine_Context *ctx, CookieJar *jar, const Cookie *c, int32_t hash, const char *text)
{
    Found f;
    int64_t now = nowOf(jar);
    int32_t oldest = -1, serverOldest = -1, perServer = 0;
    bool removed = false;
    for (int32_t i = 0; i < jar->count;) {
        CookieEntry &e = jar->entries[i];
        if (e.expiry && e.expiry <= now) {
            CookieJar_removeEntry(ctx, jar, i);
            removed = true;
            if (f.replace > i)
                f.replace--;
            continue;
        }
        if (oldest < 0 || e.lastUse < jar->entries[oldest].lastUse)
            oldest = i;
        // Only entries with the same hash are loaded, which keeps the pass from reading the chain
        // of every cookie in the jar.
        if (e.hash == hash) {
            bool owned = false;
            Cookie *r = loadRecord(ctx, jar, e, &owned);
            if (r && r->domain && c->domain && Pal_stricmp(r->domain, c->domain) == 0) {
                perServer++;
                // On equal last use, the cookie that expires sooner is the better victim. A
                // session cookie has expiry 0 and so comes first in such a tie.
                if (serverOldest < 0 || e.lastUse < jar->entries[serverOldest].lastUse ||
                    (e.lastUse == jar->entries[serverOldest].lastUse && e.expiry < jar->entries[serverOldest].expiry))
                    serverOldest = i;
                // Names are compared without regard to case, paths exactly. Two missing paths
                // count as equal.
                if (f.replace < 0 && r->name && Pal_stricmp(r->name, c->name) == 0 &&
                    ((!r->path && !c->path) || (r->path && c->path && strcmp(r->path, c->path) == 0))) {
                    f.replace = i;
                    char *old = Cookie_format(r);
                    f.identical = old && text && sameText(old, text);
                    Pal_Mem_free(old);
                }
            }
            if (owned)
                Cookie_free(r);
        }
        i++;
    }
    // The cookie is new, so the limits apply. A full domain gives up its own oldest cookie before
    // the jar-wide limit is looked at. With a limit of 20 and 20 cookies held for the domain, the
    // 21st takes the place of the least recently used of those 20.
    if (f.replace < 0) {
        if (perServer >= jar->maxPerServer && serverOldest >= 0)
            f.replace = serverOldest;
        else if (jar->count >= jar->maxCookies && oldest >= 0)
            f.replace = oldest;
        if (f.replace >= 0) {
            f.evict = true;
            f.evictedUse = jar->entries[f.replace].lastUse;
        }
    }
    // Saved once after the pass, however many entries expired.
    if (removed)
        saveIndex(ctx, jar);
    return f;
}

// Asks the user through the engine's event processor; without one the answer is no.
int CookieJar_askUser(Engine_Context *ctx, const Cookie *c, int direction, int replacing, intptr_t caller)
{
    Event_Processor *proc = ctx->pal.eventProcessor;
    if (!proc)
        return 0;
    int answer = 0;
    Event_Request req{};
    req.kind = COOKIEJAR_ASK_KIND;
    req.result = &answer;
    req.word[0] = (intptr_t)c->name;
    req.word[1] = (intptr_t)c->domain;
    req.word[2] = (intptr_t)c->value;
    req.word[3] = direction;
    req.word[4] = replacing;
    req.word[5] = caller;
    if (Event_callAndWait(proc, &req))
        return 0;
    return answer != 0;
}

// Refreshes the last use only when the recorded one is more than a day old. Otherwise every
// request that sends a cookie would rewrite the index file.
void CookieJar_touch(Engine_Context *ctx, CookieJar *jar, int32_t i)
{
    CookieEntry &e = jar->entries[i];
    int64_t now = nowOf(jar);
    if (now - e.lastUse <= JAR_DAY)
        return;
    e.lastUse = now - 10;
    if (e.flags & FLAG_SESSION)
        return;
    if (CacheSlot *slot = cacheFind(jar, e)) {
        OrderedList_remove(&jar->lru, slot);
        OrderedList_pushBack(&jar->lru, slot);
    }
    saveIndex(ctx, jar);
}

} // namespace

// "file://localhost/" and the setting's value, or the "Cookies" folder and the default name.
Url *CookieJar_fileUrl(Engine_Context *ctx, const char *key, const char *defaultName)
{
    char16_t *value = Config_getStringA(ctx, ctx->pal.config, u"Paths", key, nullptr);
    std::string rel;
    if (value && *value) {
        char *v = toUtf8(value);
        rel = v ? v : "";
        Pal_Mem_free(v);
    } else {
        char16_t *dir = Config_getStringA(ctx, ctx->pal.config, u"Paths", "Cookies", u"hollo_dir/");
        char *d = toUtf8(dir);
        rel = d ? d : "";
        Pal_Mem_free(d);
        Pal_Mem_free(dir);
        if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\'))
            rel.erase(0, 1);
        if (!rel.empty() && rel.back() != '/')
            rel += '/';
        rel += defaultName;
    }
    Pal_Mem_free(value);
    // Leading slashes are removed because both forms below put one in front themselves.
    while (!rel.empty() && (rel[0] == '/' || rel[0] == '\\'))
        rel.erase(0, 1);
    // Without a data folder the path is a fixed phone path, which the platform may move.
    char16_t *wide = Pal_getDirectoryEnv("HOLLO_DIRECTORY") ? Ustring_fromAscii(("file://localhost/" + rel).c_str())
                                                            : Pal_fixedPathUrl(("/" + rel).c_str());
    Url *url = wide ? Url_fromStringMarked(wide) : nullptr;
    Pal_Mem_free(wide);
    return url;
}

namespace {

// The local path of a jar file; its folder is made.
char16_t *filePath(Engine_Context *ctx, const char *key, const char *defaultName)
{
    Url *url = CookieJar_fileUrl(ctx, key, defaultName);
    char16_t *path = nullptr;
    if (url && Url_toLocalPath(url, &path, ctx) != 0)
        path = nullptr;
    Url_destroy(url);
    if (path) {
        // The folder (and its parents) is made for the files; a failure shows when they are written.
        std::u16string dir(path);
        // Everything up to and including the last slash is the folder: /data/jar/cdata.dat leads
        // to /data/jar/. A file directly under the root needs no folder made.
        size_t slash = dir.find_last_of(u'/');
        if (slash != std::u16string::npos && slash > 0)
            LocalFile_makeDirectories(ctx, dir.substr(0, slash + 1).c_str());
    }
    return path;
}

// Also takes a jar that CookieJar_init has only half built. The jar starts zeroed, so a null ops
// shows that a list was not initialised and must not be destroyed. Chains in the data file are
// left alone, as they have to outlast the process.
void freeJar(CookieJar *jar)
{
    for (int32_t i = 0; i < jar->count; i++)
        if (jar->entries[i].flags & FLAG_SESSION)
            Cookie_free(jar->entries[i].session);
    Pal_Mem_free(jar->entries);
    for (CacheSlot &s : jar->slots)
        if (s.cookie) {
            s.cookie->cached = 0;
            Cookie_free(s.cookie);
        }
    if (jar->freeSlots.ops)
        OrderedList_destroy(&jar->freeSlots);
    if (jar->lru.ops)
        OrderedList_destroy(&jar->lru);
    while (CookiePolicy *p = jar->policies) {
        jar->policies = p->next;
        Pal_Mem_free(p->pattern);
        Pal_Mem_free(p);
    }
    CookieData_close(jar->data);
    Pal_Mem_free(jar->dataPath);
    Pal_Mem_free(jar->indexPath);
    Pal_Mem_free(jar->policyPath);
    Pal_Mutex_destroy(&jar->lock);
    Pal_Mem_free(jar);
}

// Index and data file go together, since block numbers from one mean nothing against another copy
// of the other. The data file is closed before it is removed and then created anew; if that fails,
// the jar carries on without storage. The policy file is kept.
void discardFiles(Engine_Context *ctx, CookieJar *jar)
{
    CookieData_close(jar->data);
    jar->data = nullptr;
    LocalFile_remove(ctx, jar->indexPath);
    LocalFile_remove(ctx, jar->dataPath);
    if (CookieData_open(ctx, jar->dataPath, &jar->data))
        jar->storage = 0;
}

} // namespace

// Calling it again on an engine that has a jar does nothing and returns 0. Unusable files do not
// make it fail: they are removed and started afresh, or storage is switched off. Errors come from
// memory, the mutex, the lists or paths that cannot be built.
int CookieJar_init(Engine_Context *ctx)
{
    if (!ctx)
        return COOKIEJAR_NO_ENGINE;
    if (ctx->cookieJar)
        return 0;
    CookieJar *jar = (CookieJar *)Pal_Mem_calloc(1, sizeof *jar);
    if (!jar)
        return 1;
    int rc = Pal_Mutex_init(ctx, &jar->lock);
    if (rc) {
        Pal_Mem_free(jar);
        return rc;
    }
    jar->clock = systemClock;
    jar->maxCookies = Config_getIntA(ctx, ctx->pal.config, nullptr, "Drovan_maxCookies", 300);
    jar->maxPerServer = Config_getIntA(ctx, ctx->pal.config, nullptr, "Drovan_maxCookiesPerServer", 20);
    jar->dataPath = filePath(ctx, "Drovan_cookiesDataFile", "cdata.dat");
    jar->indexPath = filePath(ctx, "Drovan_cookiesIndexFile", "cindex.dat");
    jar->policyPath = filePath(ctx, "Drovan_cookiesPoliciesFile", "cpolicy.dat");
    if (!jar->dataPath || !jar->indexPath || !jar->policyPath) {
        freeJar(jar);
        return 1;
    }
    jar->storage = 1;
    // One retry after removing all three files, policies included.
    if (CookieData_open(ctx, jar->dataPath, &jar->data)) {
        LocalFile_remove(ctx, jar->dataPath);
        LocalFile_remove(ctx, jar->indexPath);
        LocalFile_remove(ctx, jar->policyPath);
        if (CookieData_open(ctx, jar->dataPath, &jar->data))
            jar->storage = 0;
    }
    if (jar->storage && readIndex(ctx, jar)) {
        discardFiles(ctx, jar);
        saveIndex(ctx, jar);
    }
    readPolicies(ctx, jar);
    if (OrderedList_init(&jar->freeSlots, nullptr, 0) || OrderedList_init(&jar->lru, nullptr, 0)) {
        freeJar(jar);
        return 1;
    }
    // cacheFind passes a block number as the key, so the LRU list needs slotMatches. The free list
    // is only used from its front.
    OrderedList_setMatch(&jar->lru, slotMatches);
    for (CacheSlot &s : jar->slots) {
        s.block = -1;
        OrderedList_pushBack(&jar->freeSlots, &s);
    }
    // An entry whose chain loops or leaves the file is dropped, and so is one whose text does not
    // read as a cookie.
    bool dropped = false;
    for (int32_t i = 0; i < jar->count;) {
        const int32_t block = jar->entries[i].block;
        char *text = CookieData_isValid(ctx, jar->data, block) ? CookieData_load(ctx, jar->data, block) : nullptr;
        Cookie *c = nullptr;
        if (text && Cookie_parse(text, jar->clock(), &c) == 0) {
            Cookie_free(c);
            i++;
        } else {
            memmove(&jar->entries[i], &jar->entries[i + 1], (size_t)(jar->count - i - 1) * sizeof *jar->entries);
            jar->count--;
            dropped = true;
        }
        Pal_Mem_free(text);
    }
    if (dropped)
        saveIndex(ctx, jar);
    // The jar is attached last, so a failed start leaves the engine without one.
    ctx->cookieJar = jar;
    return 0;
}

// Takes no lock, and freeJar destroys the mutex, so no other jar call may be running or waiting at
// this point.
void CookieJar_final(Engine_Context *ctx)
{
    CookieJar *jar = jarOf(ctx);
    if (!jar)
        return;
    ctx->cookieJar = nullptr;
    freeJar(jar);
}

void CookieJar_setClock(Engine_Context *ctx, int64_t (*now)(void))
{
    if (CookieJar *jar = jarOf(ctx))
        jar->clock = now ? now : systemClock;
}

int CookieJar_count(Engine_Context *ctx)
{
    CookieJar *jar = jarOf(ctx);
    if (!jar)
        return 0;
    Pal_Mutex_lock(&jar->lock);
    int n = jar->count;
    Pal_Mutex_unlock(&jar->lock);
    return n;
}

// Parses the header, fills in domain and path from the document, then stores, replaces or deletes
// under the lock. The parsed record belongs to this function until an entry or the cache takes it
// over.
int CookieJar_setCookie(Engine_Context *ctx, const Url *document, const char *header, int mayAsk, intptr_t caller)
{
    CookieJar *jar = jarOf(ctx);
    if (!jar)
        return 0;
    if (!document || !header)
        return COOKIEJAR_NO_ENGINE;
    char *host = hostOf(document);
    if (!host)
        return COOKIE_REJECTED;
    Cookie *c = nullptr;
    int rc = Cookie_parse(header, nowOf(jar), &c);
    if (rc || !c->name) {
        Pal_Mem_free(host);
        Cookie_free(c);
        return rc ? rc : COOKIE_REJECTED;
    }
    // A domain named by the header must be allowed for the document's host. The stored form then
    // replaces it, also when the header gave none, so that later comparisons see one form.
    if (c->domain && !Cookie_domainAllowed(host, c->domain)) {
        rc = COOKIE_REJECTED;
    } else {
        char *kept = Cookie_storedDomain(host, c->domain);
        Pal_Mem_free(c->domain);
        c->domain = kept;
        rc = kept ? 0 : 1;
    }
    if (!rc && !c->path) {
        char *urlPath = pathOf(document);
        c->path = urlPath ? Cookie_defaultPath(urlPath) : nullptr;
        Pal_Mem_free(urlPath);
        rc = c->path ? 0 : 1;
    }
    Pal_Mem_free(host);
    if (rc) {
        Cookie_free(c);
        return rc;
    }
    // No expiry means a session cookie. It stays in memory, so no text is made for the data file.
    const bool session = c->expiry == 0;
    char *text = session ? nullptr : Cookie_format(c);
    if (!session && !text) {
        Cookie_free(c);
        return 1;
    }
    CookieEntry fresh{};
    fresh.flags = (c->secure ? FLAG_SECURE : 0) | (session ? FLAG_SESSION : 0);
    fresh.block = -1;
    fresh.hash = domainHash(c->domain);
    fresh.expiry = c->expiry;
    fresh.lastUse = nowOf(jar);

    Pal_Mutex_lock(&jar->lock);
    int policy = CookiePolicy_lookup(jar, bare(c->domain));
    Found f;
    if (policy != COOKIEJAR_BLOCK)
        f = CookieJar_findEntry(ctx, jar, c, fresh.hash, text);
    if (policy != COOKIEJAR_BLOCK && mayAsk && policy == COOKIEJAR_CONFIRM) {
        // The lock is released so that other threads can use the jar while the user decides. The
        // cookie and its text belong to this call alone and need no lock.
        Pal_Mutex_unlock(&jar->lock);
        int yes = CookieJar_askUser(ctx, c, 0, f.replace >= 0 && !f.evict, caller);
        Pal_Mutex_lock(&jar->lock);
        // Others may have changed the jar while the user thought: find the entry again.
        if (yes)
            f = CookieJar_findEntry(ctx, jar, c, fresh.hash, text);
        else
            policy = COOKIEJAR_BLOCK;
    }
    if (policy == COOKIEJAR_BLOCK) {
        Pal_Mutex_unlock(&jar->lock);
        Pal_Mem_free(text);
        Cookie_free(c);
        return 0;
    }
    // An expiry already past (a Max-Age of zero or less) removes the cookie it names.
    if (c->expiry && c->expiry <= nowOf(jar)) {
        // With evict set, replace names some other cookie chosen to make room, and that one must
        // not be deleted.
        if (f.replace >= 0 && !f.evict) {
            CookieJar_removeEntry(ctx, jar, f.replace);
            saveIndex(ctx, jar);
        }
        Pal_Mutex_unlock(&jar->lock);
        Pal_Mem_free(text);
        Cookie_free(c);
        return 0;
    }
    // The newcomer must count as more recent than the cookie it displaces, even when the clock
    // stands still or has gone back. If the victim was last used at 1000 and it is now 1000, the
    // new entry gets 1001.
    if (f.evict && fresh.lastUse <= f.evictedUse)
        fresh.lastUse = f.evictedUse + 1;
    CookieEntry *old = f.replace >= 0 ? &jar->entries[f.replace] : nullptr;
    bool keepData = old && f.identical && !f.evict && (old->flags & FLAG_SESSION) == (fresh.flags & FLAG_SESSION) &&
                    !session;
    if (keepData) {
        // The entry keeps its chain and nothing is written to the data file; only the index
        // details change.
        fresh.block = old->block;
    } else if (!session) {
        // The new chain is written before the old one is freed. If the file cannot take it, the
        // old cookie is still whole, at the price of needing room for both for a moment.
        fresh.block = jar->storage ? CookieData_store(ctx, jar->data, text) : -1;
        if (fresh.block < 0)
            rc = COOKIE_NO_ROOM;
    }
    if (!rc && !old) {
        CookieEntry *grown =
            (CookieEntry *)Pal_Mem_realloc(jar->entries, (size_t)(jar->count + 1) * sizeof *jar->entries);
        if (!grown) {
            CookieData_freeChain(ctx, jar->data, fresh.block);
            rc = 1;
        } else {
            // realloc may have moved the array, so old is taken from the new address.
            jar->entries = grown;
            old = &jar->entries[jar->count++];
            *old = CookieEntry{};
            old->block = -1;
            old->flags = FLAG_SESSION; /* nothing to free */
        }
    } else if (!rc && !keepData) {
        freeEntryData(ctx, jar, *old);
    } else if (!rc) {
        // The block is about to be cached again under the same number. Without this drop, two
        // slots would answer to it.
        cacheDrop(jar, *old);
    }
    if (!rc) {
        *old = fresh;
        if (session) {
            old->session = c;
        } else {
            cachePut(jar, *old, c);
        }
        // The entry or the cache owns the record now, or it has been freed, so the Cookie_free at
        // the end must not see it.
        c = nullptr;
        // A new session cookie changes nothing in the index. One that replaces an entry may have
        // displaced a persistent cookie, so the index is saved then.
        if (!session || f.replace >= 0)
            saveIndex(ctx, jar);
    }
    Pal_Mutex_unlock(&jar->lock);
    Pal_Mem_free(text);
    Cookie_free(c);
    return rc;
}

// Collects the matching cookies under the lock, in the order of the entries, and builds the text
// after releasing it. The caller frees the result.
char *CookieJar_getCookies(Engine_Context *ctx, const Url *url, int secure, int mayAsk, intptr_t caller)
{
    CookieJar *jar = jarOf(ctx);
    if (!jar || !url)
        return nullptr;
    char *host = hostOf(url);
    if (!host)
        return nullptr;
    char *path = pathOf(url);
    // Copies of the strings, because the records can be freed by cachePut in the same loop or by
    // other threads once the lock is released. hasValue keeps a missing value apart from an empty
    // one for the question to the user.
    struct Pick {
        std::string name, value, domain;
        bool hasValue;
    };
    std::vector<Pick> picks;
    Pal_Mutex_lock(&jar->lock);
    int policy = CookiePolicy_lookup(jar, host);
    int32_t hash = domainHash(host);
    int64_t now = nowOf(jar);
    for (int32_t i = 0; path && policy != COOKIEJAR_BLOCK && i < jar->count; i++) {
        CookieEntry &e = jar->entries[i];
        // The tests that need only the entry come first, so a chain is read only for cookies that
        // may really be sent. Expired entries are passed over here; removing them is left to
        // CookieJar_findEntry.
        if (e.hash != hash || ((e.flags & FLAG_SECURE) && !secure) || (e.expiry && e.expiry <= now))
            continue;
        bool owned = false;
        Cookie *c = loadRecord(ctx, jar, e, &owned);
        if (!c || !Cookie_goesTo(host, c->domain) || !Cookie_pathMatches(path, c->path)) {
            if (owned)
                Cookie_free(c);
            continue;
        }
        picks.push_back({c->name, c->value ? c->value : "", c->domain ? c->domain : "", c->value != nullptr});
        // cachePut takes the record, so c must not be used after this.
        if (owned)
            cachePut(jar, e, c);
        CookieJar_touch(ctx, jar, i);
    }
    Pal_Mutex_unlock(&jar->lock);
    // The user is asked with the jar unlocked, about the copies taken above.
    std::string out;
    for (Pick &p : picks) {
        if (mayAsk && policy == COOKIEJAR_CONFIRM) {
            Cookie q{};
            q.name = &p.name[0];
            q.value = p.hasValue ? &p.value[0] : nullptr;
            q.domain = &p.domain[0];
            if (!CookieJar_askUser(ctx, &q, 1, 0, caller))
                continue;
        }
        out += p.name + "=" + p.value + "; ";
    }
    Pal_Mem_free(host);
    Pal_Mem_free(path);
    if (out.empty())
        return nullptr;
    // Cuts the last separator: "a=1; b=2; " becomes "a=1; b=2".
    out.resize(out.size() - 2);
    return Pal_strdup(out.c_str());
}

// Without a jar the answer is 1, the value of COOKIEJAR_BLOCK. A null host asks for the default
// policy.
int CookieJar_getPolicy(Engine_Context *ctx, const char *host)
{
    CookieJar *jar = jarOf(ctx);
    if (!jar)
        return 1;
    Pal_Mutex_lock(&jar->lock);
    int v = CookiePolicy_lookup(jar, host);
    Pal_Mutex_unlock(&jar->lock);
    return v;
}

// A null pattern sets the default rule. Any other pattern must yield a domain key, and a value
// outside ACCEPT to REMOVE is refused with COOKIE_BAD_POLICY, which also reports a lack of memory.
// The change takes effect in memory even if the policy file cannot be written.
int CookieJar_setPolicy(Engine_Context *ctx, const char *pattern, int value)
{
    CookieJar *jar = jarOf(ctx);
    if (!jar)
        return 0;
    if (value < COOKIEJAR_ACCEPT || value > COOKIEJAR_REMOVE)
        return COOKIE_BAD_POLICY;
    const char *p = pattern ? pattern : "default";
    if (pattern) {
        char *key = Cookie_domainKey(pattern);
        if (!key)
            return COOKIE_BAD_POLICY;
        Pal_Mem_free(key);
    }
    Pal_Mutex_lock(&jar->lock);
    int rc = CookiePolicy_set(jar, p, value) ? COOKIE_BAD_POLICY : 0;
    if (!rc)
        writePolicies(ctx, jar);
    Pal_Mutex_unlock(&jar->lock);
    return rc;
}

// A null domain empties the jar, and no record has to be loaded for that. Policies are not
// touched.
int CookieJar_deleteDomain(Engine_Context *ctx, const char *domain)
{
    CookieJar *jar = jarOf(ctx);
    if (!jar)
        return 0;
    Pal_Mutex_lock(&jar->lock);
    for (int32_t i = 0; i < jar->count;) {
        bool owned = false;
        Cookie *c = domain ? loadRecord(ctx, jar, jar->entries[i], &owned) : nullptr;
        // Whether a cookie goes to the hosts below its domain plays no part here.
        bool match = !domain || (c && c->domain &&
                                 Pal_strnicmp(bare(c->domain), bare(domain), strlen(bare(c->domain))) == 0);
        // The match is already decided, so a record read just for the comparison can go. One held
        // by the cache or by a session entry is freed with its entry instead.
        if (owned)
            Cookie_free(c);
        if (match)
            CookieJar_removeEntry(ctx, jar, i);
        else
            i++;
    }
    saveIndex(ctx, jar);
    Pal_Mutex_unlock(&jar->lock);
    return 0;
}
