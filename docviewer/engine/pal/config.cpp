// The settings store: sections of UTF-16 values in memory, loaded from and saved to a UTF-16
// file; watchers called when a value is set.
//
// A save writes the whole file beside the old one and renames it into place, so a crash during a
// save leaves the previous settings whole (the file's format is unchanged).
#include "config.h"
#include "map.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "ustring.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "atomicfile.h"

namespace {

// Keeps settings as two levels of linked lists: sections by name, and in each section a dictionary
// of keys with UTF-16 text. Getters and setters work under the store lock through sectionFor and
// storeValue, which decide when the store becomes dirty; Config_save writes only a dirty store,
// and only entries flagged persist. Loading fills the lists directly, before the store is handed
// out. Once a set has released the store lock, it calls the watchers for that section and key.
// They belong to the engine context rather than to a store.
enum { DICT_VALID = 171, DICT_DESTROYED = 172, KEY_UTF16 = 1, MAX_WATCHER_NAME = 100 };

// An entry owns its key and its value. Nothing in it tells text from a dictionary, so whoever
// frees it has to say which it holds.
struct Config_Entry {
    Config_Entry *next;
    char16_t *key;
    void *value; /* UTF-16 text, or a section's key dictionary */
    int32_t persist;
};

// Keys are unique, because dictInsert removes an older entry with the same key. The dictionary's
// own lock covers insertion only; searches and walks rely on the store lock.
struct Config_Dict {
    int magic;
    int keyType;
    Pal_Mutex lock;
    Config_Entry *head; /* newest first */
};

Config_Dict *dictCreate()
{
    Config_Dict *d = static_cast<Config_Dict *>(Pal_Mem_calloc(1, sizeof(Config_Dict)));
    if (!d)
        return nullptr;
    if (Pal_Mutex_init(nullptr, &d->lock)) {
        Pal_Mem_free(d);
        return nullptr;
    }
    d->magic = DICT_VALID;
    d->keyType = KEY_UTF16;
    return d;
}

void dictDestroy(Config_Dict *d, bool valuesAreDicts);

// Recursion stops after one level: a section's value is a dictionary, whose own values are text,
// hence the false passed on.
void entryFree(Config_Entry *e, bool valueIsDict)
{
    Pal_Mem_free(e->key);
    if (valueIsDict)
        dictDestroy(static_cast<Config_Dict *>(e->value), false);
    else
        Pal_Mem_free(e->value);
    Pal_Mem_free(e);
}

void dictDestroy(Config_Dict *d, bool valuesAreDicts)
{
    if (!d)
        return;
    for (Config_Entry *e = d->head; e;) {
        // The link is read before the entry that holds it is freed.
        Config_Entry *next = e->next;
        entryFree(e, valuesAreDicts);
        e = next;
    }
    d->magic = DICT_DESTROYED;
    Pal_Mutex_destroy(&d->lock);
    Pal_Mem_free(d);
}

// The comparison is exact. The result stays valid only until the same key is inserted again, since
// that frees the entry.
Config_Entry *dictFind(Config_Dict *d, const char16_t *key)
{
    for (Config_Entry *e = d->head; e; e = e->next)
        if (Ustring_strcmp(e->key, key) == 0)
            return e;
    return nullptr;
}

// Puts an entry first, replacing (and freeing) any with the same key.
void dictInsert(Config_Dict *d, Config_Entry *entry, bool valuesAreDicts)
{
    Pal_Mutex_lock(&d->lock);
    // Walking the links rather than the entries lets the head be unlinked in the same way as an
    // entry further down.
    for (Config_Entry **link = &d->head; *link; link = &(*link)->next) {
        if (Ustring_strcmp((*link)->key, entry->key) == 0) {
            Config_Entry *old = *link;
            *link = old->next;
            entryFree(old, valuesAreDicts);
            break;
        }
    }
    entry->next = d->head;
    d->head = entry;
    Pal_Mutex_unlock(&d->lock);
}

const char16_t kDefault[] = u"default";

} // namespace

// `lock` guards the whole tree of sections and keys. `dirty` means that the file no longer matches
// what a save would write.
struct Config_Store {
    char *fileName;
    Pal_Mutex lock;
    Config_Dict *sections;
    int dirty;
    int loaded;
};

namespace {

// A fresh section (replacing one of the same name); its key dictionary, or null.
Config_Dict *addSection(Config_Store *s, const char16_t *name, int persist)
{
    // All three pieces are allocated before any is linked, so a failure frees them one by one and
    // leaves the store unchanged.
    Config_Entry *entry = static_cast<Config_Entry *>(Pal_Mem_calloc(1, sizeof(Config_Entry)));
    Config_Dict *keys = dictCreate();
    char16_t *key = Ustring_strdup(name);
    if (!entry || !keys || !key) {
        Pal_Mem_free(entry);
        dictDestroy(keys, false);
        Pal_Mem_free(key);
        return nullptr;
    }
    entry->key = key;
    entry->value = keys;
    entry->persist = persist;
    // Replacing a section frees its old key dictionary, so pointers to that one must not be kept.
    dictInsert(s->sections, entry, true);
    return keys;
}

// A copy of the value under the key; false when memory is short.
bool addValue(Config_Dict *keys, const char16_t *key, const char16_t *value, int persist)
{
    Config_Entry *entry = static_cast<Config_Entry *>(Pal_Mem_calloc(1, sizeof(Config_Entry)));
    char16_t *k = Ustring_strdup(key);
    // A null value is allowed and means a key without text; only a failed copy of a real value
    // counts as an error.
    char16_t *v = value ? Ustring_strdup(value) : nullptr;
    if (!entry || !k || (value && !v)) {
        Pal_Mem_free(entry);
        Pal_Mem_free(k);
        Pal_Mem_free(v);
        return false;
    }
    entry->key = k;
    entry->value = v;
    entry->persist = persist;
    dictInsert(keys, entry, false);
    return true;
}

// Store lock held. Section created with the flag, or made persistent by it; either marks the
// store dirty, since a save then writes the section's header.
Config_Dict *sectionFor(Config_Store *s, const char16_t *section, int persist, bool create)
{
    Config_Entry *e = dictFind(s->sections, section);
    if (e) {
        // Config_save passes over a section without the flag together with its keys, so the
        // section has to become persistent along with the first key that is to be saved. The flag
        // is not cleared again here.
        if (persist && !e->persist) {
            e->persist = 1;
            s->dirty = 1;
        }
        return static_cast<Config_Dict *>(e->value);
    }
    Config_Dict *made = create ? addSection(s, section, persist) : nullptr;
    if (made && persist)
        s->dirty = 1;
    return made;
}

// An empty value and none are saved alike (and read back as none).
bool sameText(const char16_t *a, const char16_t *b)
{
    // If either text is null or empty, they are the same only when both are.
    if (!a || !*a || !b || !*b)
        return (!a || !*a) && (!b || !*b);
    return Ustring_strcmp(a, b) == 0;
}

// Store lock held. 1 when stored. The store turns dirty only when a save would write something
// else than before: a default entered by a getter is not saved, nor is a value set again to what
// it was, so a start that changes nothing writes no file (and waits on no disk).
int storeValue(Config_Store *s, const char16_t *section, const char16_t *key, const char16_t *value, int persist)
{
    Config_Dict *keys = sectionFor(s, section, persist, true);
    if (!keys)
        return 0;
    // This comparison has to come before addValue, which frees the old entry.
    const Config_Entry *old = dictFind(keys, key);
    const bool saved = old && old->persist;
    // Setting a saved "1" to "1" again changes nothing, while setting it to "2", or saving a key
    // that was not saved before, does. Storing without the flag counts only if the old entry was
    // saved, because the next save then leaves that key out.
    const bool changes = persist ? !saved || !sameText(static_cast<const char16_t *>(old->value), value) : saved;
    if (!addValue(keys, key, value, persist))
        return 0;
    if (changes)
        s->dirty = 1;
    return 1;
}

// ---- loading ----------------------------------------------------------------------------
struct Reader {
    // Reads 16-bit units in either byte order. At the end, or with a single odd byte left, `next`
    // moves `pos` to `size` and answers 0xFFFF, so further calls keep giving the same answer.
    const uint8_t *data;
    size_t size;
    size_t pos;
    bool bigEndian;
    char16_t next()
    {
        if (pos + 2 > size) {
            pos = size;
            return 0xFFFF;
        }
        char16_t c = bigEndian ? (char16_t)(data[pos] << 8 | data[pos + 1]) : (char16_t)(data[pos + 1] << 8 | data[pos]);
        pos += 2;
        return c;
    }
    char16_t peek()
    {
        size_t saved = pos;
        char16_t c = next();
        pos = saved;
        return c;
    }
};

// Line feed and carriage return count as white here too, so the parsers test for them first
// wherever they have a meaning of their own.
inline bool white(char16_t c) { return c == ' ' || (c >= 9 && c <= 13); }
const char16_t END = 0xFFFF;

void dropTrailingWhite(std::u16string &s)
{
    while (!s.empty() && white(s.back()))
        s.pop_back();
}

// At a line feed: when the text's last non-white character is "-", drop it and continue.
bool continues(std::u16string &s)
{
    // The trailing white space goes even when the line does not continue. "abc-", a line feed and
    // "def" together give "abcdef".
    dropTrailingWhite(s);
    if (!s.empty() && s.back() == u'-') {
        s.pop_back();
        return true;
    }
    return false;
}

// Tells the callers whether the stop character, a line feed or the end of the file came first, as
// each is handled differently.
enum NameEnd { NAME_STOPPED, NAME_LINE_END, NAME_FILE_END };

// A header name or a key up to `stop`: runs of white space become one space, a line feed after
// a trailing "-" continues the name on the next line. `c` is the first character to take.
NameEnd readName(Reader &r, char16_t c, char16_t stop, std::u16string &name)
{
    // A space is only noted here and written when another character follows, so "a", several
    // blanks and "b" become "a b". Leading white space is not noted, because the name is still
    // empty.
    bool inSpace = false;
    for (;; c = r.next()) {
        if (c == END)
            return NAME_FILE_END;
        if (c == stop)
            break;
        if (c == u'\n') {
            if (!continues(name))
                return NAME_LINE_END;
            inSpace = false;
            continue;
        }
        // Skipped before the white space test, so that the carriage return of a line end does not
        // turn into a space.
        if (c == u'\r')
            continue;
        if (white(c)) {
            inSpace = !name.empty();
            continue;
        }
        if (inSpace)
            name.push_back(u' ');
        inSpace = false;
        name.push_back(c);
    }
    dropTrailingWhite(name);
    return NAME_STOPPED;
}

// Reads the header after "[". 0 ok, 1 stop quietly (end of file), -1 error.
int readHeader(Reader &r, std::u16string &name)
{
    NameEnd end = readName(r, r.next(), u']', name);
    if (end == NAME_FILE_END)
        return 1;
    if (end == NAME_LINE_END)
        return -1;
    // Whatever follows the "]" on the line is ignored. The line feed itself is only peeked at and
    // left for the main loop.
    for (char16_t c = r.peek(); c != END && c != u'\n'; c = r.peek())
        r.next();
    // An empty header "[]" is an error, which makes load stop there.
    return name.empty() ? -1 : 0;
}

// Entries go in through addSection and addValue rather than storeValue, so loading leaves the
// store not dirty. They carry the persist flag, since they came from the file. A missing file, or
// one shorter than two bytes, leaves the store empty.
void load(Config_Store *s)
{
    FILE *f = fopen(s->fileName, "rb");
    if (!f)
        return;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    if (bytes.size() < 2)
        return;
    // Reading starts at offset 2, behind the mark, and is big-endian unless the mark is FF FE.
    Reader r{reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 2, true};
    // The first two bytes are always taken as the byte-order mark.
    if ((uint8_t)bytes[0] == 0xFF && (uint8_t)bytes[1] == 0xFE)
        r.bigEndian = false;

    Config_Dict *current = nullptr;
    for (;;) {
        char16_t c = r.next();
        // White space before a line's text is skipped, but a line feed has to stay visible to the
        // test below.
        while (c != u'\n' && white(c))
            c = r.next();
        if (c == END || c == 0)
            break;
        // A backslash at the start of a line is passed over by itself; the text behind it is read
        // as usual.
        if (c == u'\n' || c == u'\\')
            continue;
        if (c == u'#' || c == u';') {
            while (c != END && c != u'\n')
                c = r.next();
            continue;
        }
        if (c == u'[') {
            std::u16string name;
            int rc = readHeader(r, name);
            if (rc != 0)
                break;
            // A repeated header starts the section afresh: the new entry replaces the old.
            current = addSection(s, name.c_str(), 1);
            if (!current)
                break;
            continue;
        }
        // Key line.
        std::u16string key;
        // `c` already holds the first character of the key, so it is handed over rather than read
        // again.
        NameEnd keyEnd = readName(r, c, u'=', key);
        if (keyEnd == NAME_FILE_END)
            break;
        if (keyEnd == NAME_LINE_END)
            continue; /* a key line without "=" is ignored */
        std::u16string value;
        c = r.next();
        while (c != u'\n' && c != END && white(c))
            c = r.next();
        // Unlike in names, white space inside a value is kept as it is; only that at its two ends
        // is removed.
        for (;; c = r.next()) {
            if (c == END)
                break;
            if (c == u'\n') {
                if (continues(value))
                    continue;
                break;
            }
            if (c == u'\r')
                continue;
            value.push_back(c);
        }
        dropTrailingWhite(value);
        // A key needs a section to go into, so a key line ahead of the first header ends the
        // loading.
        if (key.empty() || !current)
            break; /* an error keeps what was read before it */
        if (!addValue(current, key.c_str(), value.empty() ? nullptr : value.c_str(), 1))
            break;
        // The last line needs no line feed: its value has been stored by the time the end is
        // noticed.
        if (c == END)
            break;
    }
}

// ---- saving -----------------------------------------------------------------------------
void appendUnits(QByteArray &out, const char16_t *s)
{
    // A null text appends nothing, so a key without a value is written as "key=" and loads as null
    // again.
    for (; s && *s; s++) {
        char16_t c = *s;
        out.append(reinterpret_cast<const char *>(&c), 2); /* machine order, as the mark says */
    }
}

} // namespace

Config_Store *Config_create(Engine_Context *, const char16_t *name)
{
    Config_Store *s = static_cast<Config_Store *>(Pal_Mem_calloc(1, sizeof(Config_Store)));
    if (!s)
        return nullptr;
    size_t len = Ustring_strlen(name);
    s->fileName = static_cast<char *>(Pal_Mem_malloc(len + 1));
    s->sections = dictCreate();
    // The lock is initialised last, and only when both allocations succeeded, so the failure path
    // has no lock to destroy.
    if (!s->fileName || !s->sections || Pal_Mutex_init(nullptr, &s->lock)) {
        Pal_Mem_free(s->fileName);
        dictDestroy(s->sections, true);
        Pal_Mem_free(s);
        return nullptr;
    }
    // The file name is built from the low byte of each unit, in lower case, so the path opened is
    // lower-case even if the caller passes capitals.
    for (size_t i = 0; i < len; i++)
        s->fileName[i] = (char)Pal_toLowerAscii(name[i] & 0xFF);
    s->fileName[len] = 0;
    // No lock is needed yet, as nobody else has the store.
    load(s);
    s->loaded = 1;
    return s;
}

// Answers 1 when the settings are on disk or there was nothing to write, and 0 for a null store or
// a failed write.
int Config_save(Config_Store *s)
{
    if (!s)
        return 0;
    if (!s->dirty)
        return 1;
    QByteArray out;
    char16_t bom = 0xFEFF;
    out.append(reinterpret_cast<const char *>(&bom), 2);
    Pal_Mutex_lock(&s->lock);
    // The lists are newest first and loading puts each entry at the head, so keys read as "a", "b"
    // are written back as "b", "a". The order carries no meaning.
    for (Config_Entry *sec = s->sections->head; sec; sec = sec->next) {
        if (!sec->persist)
            continue;
        appendUnits(out, u"[");
        appendUnits(out, sec->key);
        appendUnits(out, u"]\n");
        Config_Dict *keys = static_cast<Config_Dict *>(sec->value);
        for (Config_Entry *e = keys->head; e; e = e->next) {
            if (!e->persist)
                continue;
            appendUnits(out, e->key);
            appendUnits(out, u"=");
            appendUnits(out, static_cast<const char16_t *>(e->value));
            appendUnits(out, u"\n");
        }
    }
    Pal_Mutex_unlock(&s->lock);
    // The text is complete by now, so getters and setters do not wait on the lock while the disk
    // is busy. A failed write leaves `dirty` set, and a later save tries again.
    if (!Plat_writeFileAtomically(QFile::decodeName(s->fileName), out))
        return 0;
    s->dirty = 0;
    return 1;
}

// Saves whatever is pending before freeing, without reporting a failed save. No other thread may
// still be using the store, since its lock is destroyed too.
void Config_destroy(Engine_Context *, Config_Store *s)
{
    if (!s)
        return;
    Config_save(s);
    dictDestroy(s->sections, true);
    Pal_Mutex_destroy(&s->lock);
    Pal_Mem_free(s->fileName);
    Pal_Mem_free(s);
}

// Returns a copy that the caller must free, or null. A missing key is entered with the default for
// this run, so a later call with another default still gets the first one.
char16_t *Config_getString(Engine_Context *, Config_Store *s, const char16_t *section, const char16_t *key,
                           const char16_t *defaultValue)
{
    if (!s || !key)
        return defaultValue ? Ustring_strdup(defaultValue) : nullptr;
    const char16_t *sec = section ? section : kDefault;
    Pal_Mutex_lock(&s->lock);
    // Persist 0 and no creation make this a pure lookup; the section is created by storeValue if
    // the default has to be entered.
    Config_Dict *keys = sectionFor(s, sec, 0, false);
    Config_Entry *e = keys ? dictFind(keys, key) : nullptr;
    char16_t *result;
    if (e) {
        // The copy is made under the lock, because a set on another thread frees the old value. A
        // key present without text answers null, not the default.
        result = e->value ? Ustring_strdup(static_cast<const char16_t *>(e->value)) : nullptr;
    } else {
        storeValue(s, sec, key, defaultValue, 0);
        result = defaultValue ? Ustring_strdup(defaultValue) : nullptr;
    }
    Pal_Mutex_unlock(&s->lock);
    return result;
}

int Config_getInt(Engine_Context *, Config_Store *s, const char16_t *section, const char16_t *key, int defaultValue)
{
    if (!s || !key)
        return defaultValue;
    const char16_t *sec = section ? section : kDefault;
    Pal_Mutex_lock(&s->lock);
    Config_Dict *keys = sectionFor(s, sec, 0, false);
    Config_Entry *e = keys ? dictFind(keys, key) : nullptr;
    int result = defaultValue;
    // A key without text is treated as missing here, unlike in Config_getString. Text that does
    // not parse gives the default and leaves the entry alone.
    if (e && e->value) {
        uint32_t v;
        if (Ustring_parseUint(static_cast<const char16_t *>(e->value), nullptr, &v, nullptr))
            result = (int)v;
    } else {
        char text[16];
        // Numbers are kept as unsigned text: -1 is written as 4294967295, and the cast to int
        // above turns it back into -1. Ten digits and the terminator fit in 16 bytes.
        Pal_snprintf(text, sizeof text, "%u", (unsigned)defaultValue);
        char16_t *wide = Ustring_fromAscii(text);
        if (wide)
            storeValue(s, sec, key, wide, 0);
        Pal_Mem_free(wide);
    }
    Pal_Mutex_unlock(&s->lock);
    return result;
}

void Config_setString(Engine_Context *ctx, Config_Store *s, const char16_t *section, const char16_t *key,
                      const char16_t *value, int persist)
{
    if (!s || !key)
        return;
    Pal_Mutex_lock(&s->lock);
    // Any nonzero persist is stored as 1.
    storeValue(s, section ? section : kDefault, key, value, persist ? 1 : 0);
    Pal_Mutex_unlock(&s->lock);
    // The store lock is free again here, so a watcher can read the new value with the getters.
    // Watchers are called on each set, even when the value is the same as before.
    Config_notify(ctx, section, key);
}

void Config_setInt(Engine_Context *ctx, Config_Store *s, const char16_t *section, const char16_t *key, int value,
                   int persist)
{
    char text[16];
    // Uses the same unsigned form that Config_getInt reads back.
    Pal_snprintf(text, sizeof text, "%u", (unsigned)value);
    char16_t *wide = Ustring_fromAscii(text);
    if (wide)
        Config_setString(ctx, s, section, key, wide, persist);
    Pal_Mem_free(wide);
}

// The variants ending in A widen an 8-bit key for the call and free it afterwards. If that fails,
// the getters answer the default without entering it, and the setters do nothing.
int Config_getIntA(Engine_Context *ctx, Config_Store *s, const char16_t *section, const char *key, int defaultValue)
{
    char16_t *k = Ustring_fromAscii(key);
    int v = k ? Config_getInt(ctx, s, section, k, defaultValue) : defaultValue;
    Pal_Mem_free(k);
    return v;
}

char16_t *Config_getStringA(Engine_Context *ctx, Config_Store *s, const char16_t *section, const char *key,
                            const char16_t *defaultValue)
{
    char16_t *k = Ustring_fromAscii(key);
    char16_t *v = k ? Config_getString(ctx, s, section, k, defaultValue)
                    : (defaultValue ? Ustring_strdup(defaultValue) : nullptr);
    Pal_Mem_free(k);
    return v;
}

void Config_setIntA(Engine_Context *ctx, Config_Store *s, const char16_t *section, const char *key, int value,
                    int persist)
{
    char16_t *k = Ustring_fromAscii(key);
    if (k)
        Config_setInt(ctx, s, section, k, value, persist);
    Pal_Mem_free(k);
}

void Config_setStringA(Engine_Context *ctx, Config_Store *s, const char16_t *section, const char *key,
                       const char16_t *value, int persist)
{
    char16_t *k = Ustring_fromAscii(key);
    if (k)
        Config_setString(ctx, s, section, k, value, persist);
    Pal_Mem_free(k);
}

// ---- watchers ---------------------------------------------------------------------------
namespace {

// Routine and user pointer together identify a registration. During a notification, a nonzero
// answer from the routine removes the pair.
struct WatcherPair {
    Config_WatcherFn routine;
    void *user;
};

// The watchers of one section and key. The map owns the list, and a list that runs empty stays
// there for the next registration.
struct WatcherList {
    Pal_Mutex lock;
    WatcherPair *pairs;
    int count;
};

int compareNames(const void *a, const void *b)
{
    return Ustring_strcmp(static_cast<const char16_t *>(a), static_cast<const char16_t *>(b));
}

void freeList(void *p)
{
    WatcherList *l = static_cast<WatcherList *>(p);
    Pal_Mutex_destroy(&l->lock);
    Pal_Mem_free(l->pairs);
    Pal_Mem_free(l);
}

// Builds the map key: "net" and "timeout" give "net.timeout", which takes 3 + 7 + 2 = 12 units
// with the dot and the terminator. Section and key may have 98 units together. On success the
// caller owns the name.
int joinedName(const char16_t *section, const char16_t *key, char16_t **out)
{
    size_t sl = Ustring_strlen(section), kl = Ustring_strlen(key);
    if (sl + kl + 2 > MAX_WATCHER_NAME)
        return CONFIG_NAME_TOO_LONG;
    char16_t *name = static_cast<char16_t *>(Pal_Mem_malloc((sl + kl + 2) * sizeof(char16_t)));
    if (!name)
        return 1;
    if (sl)
        memcpy(name, section, sl * sizeof(char16_t));
    name[sl] = u'.';
    if (kl)
        memcpy(name + sl + 1, key, kl * sizeof(char16_t));
    name[sl + kl + 1] = 0;
    *out = name;
    return 0;
}

Map *watchers(Engine_Context *ctx)
{
    return ctx ? Pal_engineBase(ctx)->configWatchers : nullptr;
}

} // namespace

int Config_initWatchers(Engine_Context *ctx)
{
    if (!ctx)
        return CONFIG_BAD_ARGUMENT;
    // The map is given the functions that free its keys and its lists, so a name and list once
    // inserted are no longer the caller's to free.
    return Map_create(compareNames, Pal_Mem_freeBlock, freeList, 1, ctx, &Pal_engineBase(ctx)->configWatchers);
}

void Config_finalWatchers(Engine_Context *ctx)
{
    if (!ctx)
        return;
    Map_destroy(Pal_engineBase(ctx)->configWatchers);
    // With the pointer cleared, later registrations are refused and notifications do nothing.
    Pal_engineBase(ctx)->configWatchers = nullptr;
}

int Config_addWatcher(Engine_Context *ctx, const char16_t *section, const char16_t *key, Config_WatcherFn routine,
                      void *user, int callNow)
{
    Map *map = watchers(ctx);
    if (!map || !routine)
        return CONFIG_BAD_ARGUMENT;
    char16_t *name = nullptr;
    int rc = joinedName(section, key, &name);
    if (rc)
        return rc;
    void *found = nullptr;
    WatcherList *list;
    if (Map_find(map, name, &found) == 0) {
        list = static_cast<WatcherList *>(found);
        // The map already holds an equal name as its key, so this one is not needed.
        Pal_Mem_free(name);
    } else {
        list = static_cast<WatcherList *>(Pal_Mem_calloc(1, sizeof(WatcherList)));
        if (!list || Pal_Mutex_init(ctx, &list->lock)) {
            Pal_Mem_free(list);
            Pal_Mem_free(name);
            return 1;
        }
        rc = Map_insert(map, name, list);
        if (rc) {
            // The map took neither the list nor the name, so both are freed here.
            freeList(list);
            Pal_Mem_free(name);
            return rc;
        }
    }
    Pal_Mutex_lock(&list->lock);
    WatcherPair *grown = static_cast<WatcherPair *>(Pal_Mem_realloc(list->pairs, (list->count + 1) * sizeof(WatcherPair)));
    // The old array is untouched by a failed realloc, so the watchers registered earlier remain.
    if (!grown) {
        Pal_Mutex_unlock(&list->lock);
        return 1;
    }
    list->pairs = grown;
    list->pairs[list->count++] = WatcherPair{routine, user};
    // This first call runs with the list's lock held and after the pair was added. Its answer is
    // ignored, so it cannot remove the pair.
    if (callNow)
        routine(ctx, user);
    Pal_Mutex_unlock(&list->lock);
    return 0;
}

int Config_removeWatcher(Engine_Context *ctx, const char16_t *section, const char16_t *key, Config_WatcherFn routine,
                         void *user)
{
    Map *map = watchers(ctx);
    if (!map)
        return CONFIG_BAD_ARGUMENT;
    char16_t *name = nullptr;
    int rc = joinedName(section, key, &name);
    if (rc)
        return rc;
    void *found = nullptr;
    Map_find(map, name, &found);
    Pal_Mem_free(name);
    // Removing something that was not registered counts as success.
    if (!found)
        return 0;
    WatcherList *list = static_cast<WatcherList *>(found);
    Pal_Mutex_lock(&list->lock);
    for (int i = 0; i < list->count; i++) {
        if (list->pairs[i].routine == routine && list->pairs[i].user == user) {
            memmove(list->pairs + i, list->pairs + i + 1, (list->count - i - 1) * sizeof(WatcherPair));
            list->count--;
            // One matching pair is removed per call, so a pair registered twice has to be removed
            // twice.
            break;
        }
    }
    Pal_Mutex_unlock(&list->lock);
    return 0;
}

void Config_notify(Engine_Context *ctx, const char16_t *section, const char16_t *key)
{
    Map *map = watchers(ctx);
    if (!map)
        return;
    char16_t *name = nullptr;
    // A name too long to join can be ignored, because Config_addWatcher refuses it by the same
    // limit.
    if (joinedName(section, key, &name))
        return;
    void *found = nullptr;
    Map_find(map, name, &found);
    Pal_Mem_free(name);
    if (!found)
        return;
    WatcherList *list = static_cast<WatcherList *>(found);
    Pal_Mutex_lock(&list->lock);
    // The routines run in the order they were registered, with the list's lock held. The index
    // advances only when a pair stays.
    for (int i = 0; i < list->count;) {
        if (list->pairs[i].routine(ctx, list->pairs[i].user)) {
            memmove(list->pairs + i, list->pairs + i + 1, (list->count - i - 1) * sizeof(WatcherPair));
            list->count--;
            continue; /* the pair that moved here is next */
        }
        i++;
    }
    Pal_Mutex_unlock(&list->lock);
}

// The second variable is tried only when the first is not set at all; one set to empty text is
// returned as it is. The text belongs to the environment and must not be freed.
const char *Pal_getDirectoryEnv(const char *name)
{
    const char *value = getenv(name);
    if (!value && name && strcmp(name, "HOLLO_DIRECTORY_RO") == 0)
        value = getenv("HOLLO_DIRECTORY");
    return value;
}
