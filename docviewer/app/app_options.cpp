// The command line, URL normalisation, the help page path and the name tables of character sets
// and text sizes.
#include "app_internal.h"
#include "hexdigit.h"

#include "config.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "ustring.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>

namespace {

struct OptionName {
    int kind;
    const char16_t *name;
};
const OptionName kOptions[] = {{1, u"libs"}, {2, u"fonts"}, {3, u"start"}, {4, u"img"},
                               {5, u"gx"},   {6, u"landscape"}, {0, nullptr}};

std::string g_startFolder;

char16_t **optionSlot(App_Options *o, int kind)
{
    switch (kind) {
    case 1: return &o->libs;
    case 2: return &o->fonts;
    case 3: return &o->start;
    case 4: return &o->img;
    default: return nullptr;
    }
}

// Escapes one character as %XX in a new string; the old one is freed. Null when short of memory.
char16_t *escapeChar(char16_t *s, char16_t c)
{
    size_t n = Ustring_strlen(s), hits = 0;
    for (size_t i = 0; i < n; i++)
        hits += s[i] == c;
    if (!hits)
        return s;
    char16_t *out = (char16_t *)Pal_Mem_malloc((n + 2 * hits + 1) * sizeof(char16_t));
    if (!out)
        return nullptr;
    size_t w = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] == c) {
            out[w++] = '%';
            out[w++] = (char16_t)Plat_hexChar(c >> 4);
            out[w++] = (char16_t)Plat_hexChar(c);
        } else {
            out[w++] = s[i];
        }
    }
    out[w] = 0;
    Pal_Mem_free(s);
    return out;
}

char16_t *fromUtf8(const std::string &s)
{
    // Paths are UTF-8; the engine's texts are UTF-16.
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        uint32_t cp;
        int len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1f; len = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0f; len = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; len = 4; }
        else { cp = 0xfffd; len = 1; }
        if (i + (size_t)len > s.size()) { cp = 0xfffd; len = 1; }
        for (int k = 1; k < len; k++)
            cp = (cp << 6) | ((unsigned char)s[i + k] & 0x3f);
        i += (size_t)len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += (char16_t)(0xd800 + (cp >> 10));
            out += (char16_t)(0xdc00 + (cp & 0x3ff));
        } else {
            out += (char16_t)cp;
        }
    }
    char16_t *r = (char16_t *)Pal_Mem_malloc((out.size() + 1) * sizeof(char16_t));
    if (r) {
        memcpy(r, out.data(), out.size() * sizeof(char16_t));
        r[out.size()] = 0;
    }
    return r;
}

bool hasScheme(const char16_t *t)
{
    // A URL the user typed: letters, then "://" (or "about:").
    const char16_t *p = t;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
        p++;
    if (p == t)
        return false;
    return (p[0] == ':' && p[1] == '/' && p[2] == '/') || !Ustring_strnicmpAscii(t, "about:", 6);
}

void App_parseArg(App_Options *o, const char16_t *arg)
{
    if (arg[0] == '-') {
        int kind = 0;
        for (const OptionName *n = kOptions; n->kind; n++)
            if (!Ustring_strcmp(arg + 1, n->name))
                kind = n->kind;
        if (kind == 5)
            o->flags |= 1;
        else if (kind == 6)
            o->flags |= 2;
        else
            o->pendingKind = kind;
        return;
    }
    if (o->pendingKind == 0) {
        char16_t *url = nullptr;
        if (!g_startFolder.empty() && !hasScheme(arg))
            url = App_urlFromCommandLine(App_toUtf8(arg).c_str(), g_startFolder.c_str());
        else
            url = App_normaliseUrl(arg, 3);
        Pal_Mem_free(o->documentUrl);
        o->documentUrl = url;
    } else if (char16_t **slot = optionSlot(o, o->pendingKind)) {
        Pal_Mem_free(*slot);
        *slot = Ustring_strdup(arg);
    }
    o->pendingKind = 0;
}

} // namespace

void App_setStartFolder(const char *folder) { g_startFolder = folder ? folder : ""; }

App_Options *App_parseOptions(int argc, const char16_t *const *argv)
{
    App_Options *o = (App_Options *)Pal_Mem_calloc(1, sizeof(App_Options));
    if (!o)
        return nullptr;
    for (int i = 1; i < argc && argv && argv[i]; i++)
        if (argv[i][0])
            App_parseArg(o, argv[i]);
    return o;
}

App_Options *App_freeOptions(App_Options *o)
{
    if (o) {
        Pal_Mem_free(o->documentUrl);
        Pal_Mem_free(o->libs);
        Pal_Mem_free(o->fonts);
        Pal_Mem_free(o->start);
        Pal_Mem_free(o->img);
        Pal_Mem_free(o);
    }
    return nullptr;
}

char16_t *App_normaliseUrl(const char16_t *text, int kind)
{
    if (!text)
        return nullptr;
    if (!Ustring_strnicmpAscii(text, "http:", 5) || !Ustring_strnicmpAscii(text, "https:", 6)) {
        char16_t *copy = Ustring_strdup(text);
        for (char16_t *p = copy; p && *p; p++)
            if (*p == '\\')
                *p = '/';
        return copy;
    }
    const char *prefix = "file://localhost/";
    if (kind == 0)
        prefix = "file://root/";
    else if (kind == 1)
        prefix = "file://resource/";
    else if (kind == 3) {
        const char *root = Pal_getDirectoryEnv("HOLLO_FSROOT");
        if (!root)
            prefix = "file://home/";
        else {
            size_t n = strlen(root);
            bool under = Ustring_strlen(text) >= n;
            for (size_t i = 0; under && i < n; i++)
                under = text[i] == (unsigned char)root[i];
            if (under) {
                text += n;
                prefix = "file://home/";
            }
        }
    }
    if (*text == '\\' || *text == '/')
        text++;
    char16_t *out = Ustring_fromAscii(prefix);
    out = out ? Ustring_append(out, text) : nullptr;
    if (!out)
        return nullptr;
    size_t plen = strlen(prefix);
    for (char16_t *p = out + plen; *p; p++)
        if (*p == '\\')
            *p = '/';
    // Escaping can only fail for lack of memory: the text then goes unescaped.
    char16_t *keep = Ustring_strdup(out);
    char16_t *e = escapeChar(out, '%');
    e = e ? escapeChar(e, '#') : nullptr;
    e = e ? escapeChar(e, '?') : nullptr;
    if (!e)
        return keep;
    Pal_Mem_free(keep);
    return e;
}

char16_t *App_urlFromCommandLine(const char *path, const char *startDir)
{
    if (!path)
        return nullptr;
    std::string abs = path;
    if (abs.empty() || abs[0] != '/')
        abs = std::string(startDir && *startDir ? startDir : ".") + "/" + abs;
    // "page.html#x" names a place in page.html when no file has the whole name: a file that does
    // is opened as named (its "#" escaped like any other), and so is a name whose part before
    // the "#" names no file either, which the open then reports as missing.
    std::string fragment;
    const size_t hash = abs.rfind('#');
    struct stat st;
    if (hash != std::string::npos && abs.find('/', hash) == std::string::npos && stat(abs.c_str(), &st) != 0 &&
        stat(abs.substr(0, hash).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        fragment = abs.substr(hash);
        abs.resize(hash);
    }
    char16_t *text = fromUtf8(abs);
    if (!text)
        return nullptr;
    // Below the phone's document root the address is "file://home/..."; anywhere else the file
    // is named from the root of the file system.
    const char *root = Pal_getDirectoryEnv("HOLLO_FSROOT");
    size_t n = root ? strlen(root) : 0;
    while (n > 1 && root[n - 1] == '/')
        n--;
    char16_t *url;
    if (root && n > 1 && abs.compare(0, n, root, n) == 0 && (abs.size() == n || abs[n] == '/'))
        url = App_normaliseUrl(text, 3);
    else
        url = App_normaliseUrl(text, 0);
    Pal_Mem_free(text);
    if (url && !fragment.empty()) {
        char16_t *place = fromUtf8(fragment);
        char16_t *whole = place ? Ustring_append(url, place) : nullptr;
        Pal_Mem_free(place);
        if (!whole)
            Pal_Mem_free(url);
        url = whole;
    }
    return url;
}

static const char *const kCharsets[] = {"ISO-8859-1", "UTF-8", "UTF-7", "Shift_JIS", "EUC-JP",
                                        "ISO-2022-JP", "WINDOWS-949", "GBK", "Big5"};
static const char *const kTextSizes[] = {"Small", "Medium", "Large"};

int App_charsetId(const char16_t *name)
{
    for (int i = 0; name && i < 9; i++)
        if (!Ustring_strcmpAscii(name, kCharsets[i]))
            return i;
    return 0;
}

const char *App_charsetName(int id) { return id >= 0 && id < 9 ? kCharsets[id] : kCharsets[0]; }

int App_textSizeId(const char16_t *name)
{
    for (int i = 0; name && i < 3; i++)
        if (!Ustring_strcmpAscii(name, kTextSizes[i]))
            return i;
    return 0;
}

const char *App_textSizeName(int id) { return id >= 0 && id < 3 ? kTextSizes[id] : kTextSizes[0]; }

int32_t App_textSizeValue(int id) { return id == 0 ? 0x60000 : id == 2 ? 0xa0000 : 0x80000; }

int32_t App_textSizePoints(int id) { return (int32_t)((int64_t)App_textSizeValue(id) * 2 * 3 / 4); }

char16_t *App_helpPagePath(AppContext *ctx)
{
    char16_t *lang = nullptr;
    if (ctx)
        App_callHost(ctx, APP_HOST_LANGUAGE, &lang);
    if (!lang) {
        const char *sys = Pal_getSystemLanguage();
        lang = Ustring_fromAscii(sys ? sys : "en");
    }
    if (!lang)
        return nullptr;
    char16_t *path = Ustring_fromAscii("hollo_dir/help/");
    path = path ? Ustring_append(path, lang) : nullptr;
    path = path ? Ustring_appendAscii(path, "/app.html") : nullptr;
    Pal_Mem_free(lang);
    return path;
}

char16_t *App_readStartPath(AppContext *ctx, const char *key, const char *def)
{
    char16_t *k = Ustring_fromAscii(key), *d = Ustring_fromAscii(def);
    char16_t *value = k && d ? Config_getString(ctx->engine, ctx->settingsStore, u"Paths", k, d) : nullptr;
    Pal_Mem_free(k);
    Pal_Mem_free(d);
    char16_t *url = value ? App_normaliseUrl(value, 1) : nullptr;
    Pal_Mem_free(value);
    return url;
}
