// The application's settings record: a fixed set of keys of the settings store "ZQK".
#include "app_internal.h"

#include "config.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "ustring.h"

#include <cstdio>
#include <cstring>

namespace {

// The named bits are the ones this code ties to store keys of their own; the other bits of
// userFlags travel only in the "UserFlags" number. The two default words differ in the single bit
// 0x100.
enum {
    FLAG_IMAGES = 0x400,
    FLAG_AUTODETECT = 0x4000,
    FLAG_FLASH = 0x100000,
    FLAG_ANIMATIONS = 0x400000,
    FLAG_JS = 0x800000,
    FLAG_PAGE_ON_DEMAND = 0x1000000,
    FLAG_HIDE_DATA = 0x4000000,
    DEFAULT_FLAGS_PORTRAIT = 0x1d01e52,
    DEFAULT_FLAGS_LANDSCAPE = 0x1d01f52
};

// One bit of userFlags and the store key that mirrors it. The load and the save walk the same
// table, so a row added here is both read and written. FLAG_AUTODETECT stays outside because it is
// tested differently: its bit is set only by the value 1, these by any value but 0.
struct FlagKey {
    const char16_t *section;
    const char *key;
    uint32_t bit;
    int def;
};
const FlagKey kFlagKeys[] = {
    {u"Core", "EnableImages", FLAG_IMAGES, 1},       {u"Core", "EnableAnimations", FLAG_ANIMATIONS, 1},
    {u"Core", "EnableFlash", FLAG_FLASH, 0},         {u"Core", "EnableJS", FLAG_JS, 0},
    {u"eDR", "page.on.demand", FLAG_PAGE_ON_DEMAND, 0}, {nullptr, "HideData", FLAG_HIDE_DATA, 0},
};

void setBit(uint32_t *word, uint32_t bit, int on) { *word = on ? (*word | bit) : (*word & ~bit); }

// A string setting: null when missing (nothing is stored for it).
char16_t *readString(Engine_Context *e, Config_Store *st, const char16_t *section, const char *key)
{
    return Config_getStringA(e, st, section, key, nullptr);
}

// Null in gives null out, so a caller that must notice a failed copy has to compare the result
// with the source, as App_Settings_copy does.
char16_t *dupOrNull(const char16_t *s) { return s ? Ustring_strdup(s) : nullptr; }

} // namespace

// The zeroed record matters: null strings let App_Settings_free take a half-filled record, and
// App_loadSettings leaves homeUrl untouched when the user chose no home page.
App_Settings *App_Settings_create(void) { return (App_Settings *)Pal_Mem_calloc(1, sizeof(App_Settings)); }

void App_Settings_free(App_Settings *s)
{
    if (!s)
        return;
    // The strings the record owns. App_Settings_copy holds the same ten; a new string field has to
    // go into both lists, or it leaks here and is shared between two records there.
    char16_t *strings[] = {s->startPage, s->appName, s->homeUrl, s->homeTitle, s->currentUrl, s->currentTitle,
                           s->further, s->httpProxy, s->noProxyFor, s->domainHints};
    for (char16_t *p : strings)
        Pal_Mem_free(p);
    Pal_Mem_free(s);
}

App_Settings *App_Settings_copy(const App_Settings *s)
{
    if (!s)
        return nullptr;
    App_Settings *c = App_Settings_create();
    if (!c)
        return nullptr;
    *c = *s;
    // After the structure assignment these fields still point at the strings of s, so each one has
    // to be replaced before c may be freed.
    char16_t **fields[] = {&c->startPage, &c->appName, &c->homeUrl, &c->homeTitle, &c->currentUrl,
                           &c->currentTitle, &c->further, &c->httpProxy, &c->noProxyFor, &c->domainHints};
    bool ok = true;
    for (char16_t **f : fields) {
        // Once a copy has failed, the remaining fields become null instead of keeping the borrowed
        // pointers. If the third copy fails, c owns two strings and holds eight nulls, and
        // App_Settings_free(c) leaves the strings of s alone.
        char16_t *orig = *f;
        *f = ok ? dupOrNull(orig) : nullptr;
        ok = ok && (!orig || *f);
    }
    if (!ok) {
        App_Settings_free(c);
        return nullptr;
    }
    return c;
}

// Expects a fresh record from App_Settings_create, since string fields are overwritten without
// freeing what they held.
int App_loadSettings(AppContext *ctx, App_Settings *s, Engine_Context *e, Config_Store *st)
{
    if (!s || !st)
        return APP_ERR_NULL;
    char16_t *help = App_helpPagePath(ctx);
    if (help) {
        s->startPage = Ustring_fromAscii("file://localhost/");
        s->startPage = s->startPage ? Ustring_append(s->startPage, help) : nullptr;
        for (char16_t *p = s->startPage; p && *p; p++)
            if (*p == '\\')
                *p = '/';
        Pal_Mem_free(help);
    }
    s->appName = App_getText(0);
    // Zeros stand in when there is no context to ask; 0 > 0 is false, so an unknown or square
    // desktop gets the portrait defaults.
    int32_t desktop[2] = {0, 0};
    if (ctx)
        App_callHost(ctx, APP_HOST_DESKTOP_SIZE, desktop);
    uint32_t def = desktop[0] > desktop[1] ? DEFAULT_FLAGS_LANDSCAPE : DEFAULT_FLAGS_PORTRAIT;
    // The whole word comes first, then the separate keys override their bits. With an empty store
    // and a portrait desktop, 0x1d01e52 loses the Flash, JS and page-on-demand bits and becomes
    // 0x401e52; auto-detection below makes it 0x405e52.
    s->userFlags = (uint32_t)Config_getInt(e, st, nullptr, u"UserFlags", (int)def);
    for (const FlagKey &k : kFlagKeys)
        setBit(&s->userFlags, k.bit, Config_getIntA(e, st, k.section, k.key, k.def) != 0);
    s->historyLife = Config_getInt(e, st, nullptr, u"HistoryLife", 7);
    s->historyMax = s->bookmarkMax = 100;
    s->httpProxyEnable = Config_getInt(e, st, nullptr, u"HttpProxyEnable", 0);
    s->httpProxy = readString(e, st, nullptr, "HttpProxy");
    s->noProxyFor = readString(e, st, nullptr, "NoProxyFor");
    s->domainHints = readString(e, st, u"Core", "DomainHints");
    s->exploreList = Config_getInt(e, st, nullptr, u"ExploreList", 1) ? 1 : 0;
    s->rotateDirection = Config_getInt(e, st, nullptr, u"RotateDirection", 3);
    setBit(&s->userFlags, FLAG_AUTODETECT, Config_getInt(e, st, u"Core", u"EnableAutoDetect", 1) == 1);
    char16_t *charset = readString(e, st, u"Core", "DefaultCharacterSet");
    if (!charset) {
        // The system's own character set when nothing is stored yet.
        char16_t *name = Ustring_fromAscii(App_charsetName(1));
        if (name)
            Config_setStringA(e, st, u"Core", "DefaultCharacterSet", name, 0);
        charset = name;
    }
    s->defaultCharset = App_charsetId(charset);
    Pal_Mem_free(charset);
    char16_t *layout = readString(e, st, u"Core", "DefaultLayout");
    if (!layout) {
        s->textSize = 0;
        Config_setStringA(e, st, u"Core", "DefaultLayout", u"Small", 0);
    } else {
        s->textSize = App_textSizeId(layout);
    }
    Pal_Mem_free(layout);
    // Pages are laid out at the chosen text size from the first one on.
    if (App_applyTextSize(e, s->textSize))
        fprintf(stderr, "docviewer: the text size could not be set; pages use the built-in size\n");
    // The store reads an empty value back as no value, so a key that is there but empty (the
    // user's choice of no home page, as App_saveSettings writes it) is told from a missing key
    // by a default no stored value can be.
    static const char16_t kMissing[] = {0x1, 0};
    char16_t *home = Config_getStringA(e, st, nullptr, "UserHome", kMissing);
    if (home && Ustring_strcmp(home, kMissing) == 0) {
        // No key at all: the help page serves as home page, as a copy of its own because both
        // fields are freed.
        s->homeUrl = dupOrNull(s->startPage);
        Pal_Mem_free(home);
    } else if (!home || !home[0]) {
        Pal_Mem_free(home);
    } else {
        // The string from the store moves into the record, so it is not freed here as in the other
        // two branches.
        s->homeUrl = home;
    }
    char16_t *homeTitle = readString(e, st, nullptr, "UserHomeTitle");
    if (homeTitle && !homeTitle[0]) {
        Pal_Mem_free(homeTitle);
        homeTitle = nullptr;
    }
    s->homeTitle = homeTitle;
    // 65535 serves as the mark for a missing key, so a stored 65535 is replaced by 1 as well.
    if (Config_getInt(e, st, u"Core", u"LowMemoryAnimations", 65535) == 65535)
        Config_setInt(e, st, u"Core", u"LowMemoryAnimations", 1, 0);
    s->loadedWord = 0;
    Config_save(st);
    return 0;
}

// startPage, appName and the two maximum counts are not written, because the load works them out
// afresh.
int App_saveSettings(App_Settings *s, Engine_Context *e, Config_Store *st)
{
    if (!s || !st)
        return APP_ERR_NULL;
    Config_setInt(e, st, nullptr, u"UserFlags", (int)s->userFlags, 1);
    // Needed beside the whole word above: the load lets these keys win, so an old key would undo a
    // changed bit.
    for (const FlagKey &k : kFlagKeys)
        Config_setIntA(e, st, k.section, k.key, (s->userFlags & k.bit) ? 1 : 0, 1);
    Config_setInt(e, st, nullptr, u"ExploreList", s->exploreList, 1);
    Config_setInt(e, st, nullptr, u"RotateDirection", s->rotateDirection, 1);
    Config_setInt(e, st, nullptr, u"HistoryLife", s->historyLife, 1);
    Config_setInt(e, st, nullptr, u"HttpProxyEnable", s->httpProxyEnable, 1);
    Config_setString(e, st, nullptr, u"HttpProxy", s->httpProxy ? s->httpProxy : u"", 1);
    Config_setString(e, st, nullptr, u"Drovan_httpsProxy", s->httpProxy ? s->httpProxy : u"", 1);
    Config_setString(e, st, nullptr, u"NoProxyFor", s->noProxyFor ? s->noProxyFor : u"", 1);
    Config_setInt(e, st, u"Core", u"EnableAutoDetect", (s->userFlags & FLAG_AUTODETECT) ? 1 : 0, 1);
    char16_t *cs = Ustring_fromAscii(App_charsetName(s->defaultCharset));
    char16_t *ts = Ustring_fromAscii(App_textSizeName(s->textSize));
    // Without a name the two keys keep their stored values rather than being emptied.
    if (cs) {
        Config_setStringA(e, st, u"Core", "DefaultCharacterSet", cs, 1);
        Config_setStringA(e, st, u"Core", "DefaultCharacterSetUI", cs, 1);
    }
    if (ts)
        Config_setStringA(e, st, u"Core", "DefaultLayout", ts, 1);
    Pal_Mem_free(cs);
    Pal_Mem_free(ts);
    Config_setString(e, st, nullptr, u"UserHome", s->homeUrl ? s->homeUrl : u"", 1);
    Config_setString(e, st, nullptr, u"UserHomeTitle", s->homeTitle ? s->homeTitle : u"", 1);
    return 0;
}
