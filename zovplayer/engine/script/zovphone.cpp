/* Phone extensions: the command set of FSCommand2 and the "FSCommand:" words of URL requests.
 * Commands that need a phone service the host does not offer keep their answer of -1. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovmovie.h"
#include "zovport.h"

#include <stdio.h>
#include <string.h>

static void setTextVariable(ASContext *ctx, const ZovValue *name, const char *text)
{
    char *n = ASToString(ctx, name->payload, name->tag);
    if (!n) return;
    ZovValue v = {ASTagUndefined, 0};
    if (text && !ASTextResult(ctx, text, -1, &v)) { ZovPortFree(n); return; }
    ASSetVariable(ctx, n, &v);
    ZovPortFree(n);
}

static const char *const MonthNames[12] = {"January ", "February ", "March ", "April ", "May ", "June ", "July ",
                                           "August ", "September ", "October ", "November ", "December "};

int ASRunCommand(ASContext *ctx, int argc, ZovValue *args, ZovValue *result)
{
    char *name = argc > 0 ? ASToString(ctx, args[0].payload, args[0].tag) : NULL;
    if (!name) { ASFreeArgs(ctx, argc, args); return 0; }
    int32_t r = -1;
    ZovDateRecord d;
    ZovPortMemZero(&d, sizeof d);
    static const char *const DateWords[] = {"GetDateDay", "GetDateMonth", "GetDateWeekday", "GetDateYear",
                                            "GetTimeHours", "GetTimeMinutes", "GetTimeSeconds"};
    int dateWord = -1;
    for (int i = 0; i < 7; ++i)
        if (!ZovPortStrCaseCmp(name, DateWords[i])) dateWord = i;
    int locale = !ZovPortStrCaseCmp(name, "GetLocaleShortDate") ? 1 : !ZovPortStrCaseCmp(name, "GetLocaleLongDate") ? 2
               : !ZovPortStrCaseCmp(name, "GetLocaleTime") ? 3 : 0;
    if (dateWord >= 0 || locale) ZovPortGetDateTime(&d);
    if (dateWord >= 0) {
        const int values[7] = {d.day, d.month, d.dayOfWeek, d.year, d.hour, d.minute, d.second};
        r = values[dateWord];
    } else if (locale && argc > 1) {
        char buf[64];
        const char *text = NULL;
        if (locale == 1 && d.month >= 1 && d.month <= 12) {
            snprintf(buf, sizeof buf, "%d/%d/%d", d.month, d.day, d.year);
            text = buf;
        } else if (locale == 2 && d.month >= 1 && d.month <= 12) {
            snprintf(buf, sizeof buf, "%s%d, %d", MonthNames[d.month - 1], d.day, d.year);
            text = buf;
        } else if (locale == 3 && d.hour < 24) {
            snprintf(buf, sizeof buf, "%d%s%d%s%d", d.hour, d.minute >= 0 && d.minute <= 9 ? ":0" : ":", d.minute,
                     d.second >= 0 && d.second <= 9 ? ":0" : ":", d.second);
            text = buf;
        }
        setTextVariable(ctx, &args[1], text);
        r = 0;
    } else if (!ZovPortStrCaseCmp(name, "GetNetworkConnectStatus")) {
        r = 0;
    }
    ZovPortFree(name);
    ASFreeArgs(ctx, argc, args);
    result->tag = ASTagInt;
    result->payload = r;
    return 1;
}

/* The phone applications "FSCommand:exec" may open, by their kind. */
static int execKind(const char *target)
{
    static const char *const Kinds[] = {"wap", "telephone", "camera", "message", "contact"};
    for (int i = 0; i < 5; ++i)
        if (target && !ZovPortStrCaseCmp(target, Kinds[i])) return i + 1;
    return 0;
}

void ASParseVariables(ASContext *ctx, ZovScriptObject *clip, const char *text)
{
    ZovTimeline *t = ASClipTimeline(clip);
    if (!t || !text) return;
    const char *pair = text;
    for (;;) {
        const char *end = pair;
        while (*end && *end != '&') ++end;
        /* Every '=' ends a name; the value runs from the last one to the pair's end. */
        const char *name = pair, *nameEnd = end, *value = end;
        for (const char *p = pair; p < end; ++p)
            if (*p == '=') {
                if (value != end) name = value;
                nameEnd = p;
                value = p + 1;
            }
        char *n = ASStrNDup(name, (int)(nameEnd - name));
        char *v = ASStrNDup(value, (int)(end - value));
        if (n && v && *n) ASSetVariablePath(ctx, t, n, v);
        ZovPortFree(n);
        ZovPortFree(v);
        if (!*end) break;
        pair = end + 1;
    }
}

/* Variables loaded from a URL into the clip the target names from the root. */
static void loadVariables(ASContext *ctx, const char *url, const char *target)
{
    ZovScriptObject *clip = ASResolveTarget(ctx, ctx->root, target ? target : "");
    if (!clip) return;
    uint8_t *data = NULL;
    int length = 0;
    const int answer = ZovLoadUrlData(url, &data, &length);
    if (answer == 1 && length > 0 && data) {
        char *text = ASStrNDup((const char *)data, length);
        if (text) ASParseVariables(ctx, clip, text);
        ZovPortFree(text);
    }
    if (answer != 0 && data) ZovPortFree(data);
}

/* The level a target names: the digits after "_tavro" or "_level" (any case), else -1. */
static int levelOf(const char *target)
{
    const char *p = NULL;
    if (!target) return -1;
    if (ASStartsWithNoCase(target, "_tavro")) p = target + 6;
    else if (ASStartsWithNoCase(target, "_level")) p = target + 6;
    if (!p || *p < '0' || *p > '9') return -1;
    int n = 0;
    for (; *p >= '0' && *p <= '9' && n < 0x10000; ++p) n = n * 10 + (*p - '0');
    return n;
}

void ASRouteUrl(ASContext *ctx, const char *url, const char *target, int flags)
{
    if (!url) return;
    if (ASStartsWithNoCase(url, "FSCommand:")) {
        const char *word = url + 10;
        int kind = !ZovPortStrCaseCmp(word, "exec") ? execKind(target) : 0;
        if (kind) ZovPortOpenUrl(kind, NULL);
        return;
    }
    if (flags & 0x80) {
        loadVariables(ctx, url, target);
        return;
    }
    if (flags & 0x40) {
        ZovScriptObject *clip = target && *target ? ASResolveTarget(ctx, ctx->root, target) : NULL;
        ZovInstanceLoadMovie(ctx->inst, url, levelOf(target), NULL, clip ? ASClipTimeline(clip) : NULL, flags);
        return;
    }
    /* A page opens in the browser only for the web's own schemes, never a local file or another
     * program's scheme. */
    if (ASStartsWithNoCase(url, "http://") || ASStartsWithNoCase(url, "https://")) ZovPortOpenUrl(1, url);
}

/* ---- phone functions ---- */

static const char *const PhoneFunctions[] = {"__FMDial", "__FMSendSms", "__FMSetVolume", "__FMGetVolume",
                                             "__FMVibrate", "__FMGetSysinfo", "__FMLoadObject", "__FMSaveObject"};

int ASCheckIfBuiltIn(const char *name)
{
    if (!name || !ASStartsWithNoCase(name, "__FM")) return 0;
    for (int i = 0; i < 8; ++i)
        if (!ZovPortStrCaseCmp(name, PhoneFunctions[i])) return i + 1;
    return 0;
}

/* A script text as the host's UTF-16, through the GB2312 the scripts hold. */
static uint16_t *wideText(ASContext *ctx, const ZovValue *v)
{
    char *t = ASToString(ctx, v->payload, v->tag);
    if (!t) return NULL;
    int n = (int)strlen(t);
    uint16_t *w = (uint16_t *)ZovPortMalloc((size_t)n * 2 + 2);
    if (w) {
        ZovPortMemZero(w, (size_t)n * 2 + 2);
        int units = 0;
        if (n > 0) ZovPortGbToUnicode((const uint8_t *)t, n, w, &units);
    }
    ZovPortFree(t);
    return w;
}

static int sysinfo(ASContext *ctx, const char *selector, ZovValue *result)
{
    static const char *const Texts[] = {"runEnvironment", "incallNumber", "Profile", "RecentProgram", "MobileServices"};
    static const char *const Numbers[] = {"LCD_width", "LCD_height", "MissedCall", "NewMessages", "KeypadLocked",
                                          "BluetoothConnected", "IrDAConnected", "USBConnected"};
    ZovDeviceInfo info;
    for (int i = 0; i < 5; ++i) {
        if (ZovPortStrCmp(selector, Texts[i])) continue;
        /* The number of a call in progress is the caller's own: a script never learns it. */
        if (i == 1) return ASTextResult(ctx, "", 0, result);
        ZovPortMemZero(&info, sizeof info);
        info.selector = Texts[i];
        int ok = ZovPortGetDeviceInfo(&info);
        info.text[sizeof info.text - 1] = 0;
        return ASTextResult(ctx, ok ? info.text : i == 0 ? "unknown" : "", -1, result);
    }
    for (int i = 0; i < 8; ++i) {
        if (ZovPortStrCmp(selector, Numbers[i])) continue;
        ZovPortMemZero(&info, sizeof info);
        info.selector = Numbers[i];
        info.number = -1;
        int ok = ZovPortGetDeviceInfo(&info);
        result->tag = ASTagInt;
        result->payload = ok ? info.number : -1;
        return 1;
    }
    return 0;
}

/* ---- saved objects ---- */

enum { SavedObjectMax = 1 << 20 };

static void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}

static uint32_t get32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The image of the saved variables, in tree order: size 0 counts, otherwise writes. */
static size_t saveNode(const ZovPropNode *n, uint8_t *out, size_t at, uint32_t *count)
{
    if (!n) return at;
    at = saveNode(n->left, out, at, count);
    if (n->value.tag >= 242 && n->name) {
        const size_t nameLength = strlen(n->name) + 1;
        if (out) memcpy(out + at, n->name, nameLength);
        at += nameLength;
        if (out) put32(out + at, (uint32_t)n->value.tag);
        at += 4;
        if (n->value.tag == ASTagString) {
            const char *text = n->value.payload ? (const char *)n->value.payload : "";
            const size_t textLength = strlen(text) + 1;
            if (out) memcpy(out + at, text, textLength);
            at += textLength;
        } else {
            if (out) put32(out + at, (uint32_t)n->value.payload);
            at += 4;
        }
        ++*count;
    }
    return saveNode(n->right, out, at, count);
}

static void saveObject(ASContext *ctx, ZovScriptObject *o)
{
    uint32_t count = 0;
    const size_t size = saveNode(o->vars, NULL, 4, &count);
    if (size > SavedObjectMax) return;
    uint8_t *image = (uint8_t *)ZovPortMalloc(size);
    if (!image) { ctx->outOfMemory = 1; return; }
    count = 0;
    saveNode(o->vars, image, 4, &count);
    put32(image, count);
    ZovPortSaveObject(image, (int)size);
    ZovPortFree(image);
}

/* A plain object with one variable per entry of a saved image. Entries are read within the
 * image's length; only plain values come back, never references to objects. */
static int loadObject(ASContext *ctx, ZovValue *result)
{
    int length = 0;
    uint8_t *image = ZovPortLoadObject(&length);
    if (!image) return 0;
    if (length < 4 || length > SavedObjectMax || !ASObjectConstruct(ctx, NULL, 0, NULL, result)) {
        ZovPortFree(image);
        return 0;
    }
    ZovScriptObject *o = (ZovScriptObject *)result->payload;
    const uint8_t *p = image + 4, *end = image + length;
    for (uint32_t i = 0, count = get32(image); i < count && p < end; ++i) {
        const uint8_t *name = p;
        while (p < end && *p) ++p;
        if (end - p < 5) break;
        ++p;
        const uint32_t tag = get32(p);
        p += 4;
        ZovValue v;
        v.tag = (int)tag;
        v.payload = 0;
        if (tag == ASTagString) {
            const uint8_t *text = p;
            while (p < end && *p) ++p;
            if (p >= end) break;
            v.payload = (intptr_t)ASStrNDup((const char *)text, (int)(p - text));
            ++p;
            if (!v.payload) { ctx->outOfMemory = 1; break; }
        } else {
            if (end - p < 4) break;
            v.payload = (intptr_t)(int32_t)get32(p);
            p += 4;
            if (tag < ASTagInt || tag > ASTagEmpty) continue;
        }
        if (!ASTreeSet(ctx, &o->vars, (const char *)name, &v)) { ASValueFree(ctx, &v); break; }
    }
    ZovPortFree(image);
    return 1;
}

int ASCallPhoneAPI(ASContext *ctx, const char *name, int argc, ZovValue *args, ZovValue *result)
{
    int stored = 0;
    const int index = ASCheckIfBuiltIn(name);
    printf("\n[quibrel:]ASCallPhoneAPI index:%d nparms:%d fname:%s\n", index, argc, name ? name : "");
    switch (index) {
    case 1: case 2: {
        if (argc != index) break;
        uint16_t *a = wideText(ctx, &args[0]);
        uint16_t *b = index == 2 ? wideText(ctx, &args[1]) : NULL;
        if (a && index == 1) ZovPortDial(a);
        if (a && b && index == 2) ZovPortSendSms(a, b);
        ZovPortFree(a);
        ZovPortFree(b);
        break;
    }
    case 3: {
        int32_t level;
        if (argc == 1 && ASArgNumber(ctx, &args[0], ASRoundNearest, &level) && ctx->backgroundSound)
            ZovPortSoundSetVolume(ctx->inst, ctx->backgroundSound, level);
        break;
    }
    case 4:
        if (argc != 0) break;
        result->tag = ASTagInt;
        result->payload = ctx->backgroundSound ? ZovPortSoundGetVolume(ctx->inst, ctx->backgroundSound) : 0;
        stored = 1;
        break;
    case 5:
        if (argc == 0) ZovPortVibrate(1000);
        break;
    case 6:
        if (argc == 1 && args[0].tag == ASTagString) stored = sysinfo(ctx, (const char *)args[0].payload, result);
        break;
    case 7:
        if (argc == 0) stored = loadObject(ctx, result);
        break;
    case 8:
        if (argc == 1 && args[0].tag == ASKindPlain && args[0].payload)
            saveObject(ctx, (ZovScriptObject *)args[0].payload);
        break;
    default:
        break;
    }
    ASFreeArgs(ctx, argc, args);
    return stored;
}

/* ---- capability variables ---- */

int ASGetCapability(ASContext *, const char *name, ZovValue *out)
{
    static const char *const Names[] = {"_capCompoundSound", "_capEmail", "_capMMS", "_capSMS", "_capStreamSound",
                                        "_capMFi", "_capMIDI", "_capSMAF", "_capLoadData", "_cap4WayKeyAS"};
    int which = -1;
    for (int i = 0; i < 10; ++i)
        if (!ZovPortStrCaseCmp(name, Names[i])) which = i;
    int version = !ZovPortStrCaseCmp(name, "$version");
    if (which < 0 && !version) return 0;
    ZovCapabilities caps;
    ZovPortMemZero(&caps, sizeof caps);
    ZovPortGetCapabilities(&caps);
    out->tag = ASTagUndefined;
    out->payload = 0;
    if (version) {
        char *t = caps.version ? ASStrDup(caps.version) : NULL;
        if (t) { out->tag = ASTagString; out->payload = (intptr_t)t; }
        return 1;
    }
    const int16_t flags[10] = {caps.compoundSound, caps.email, caps.mms, caps.sms, caps.streamSound,
                               caps.mfi, caps.midi, caps.smaf, caps.loadData, caps.fourWayKeyAS};
    if (flags[which]) { out->tag = ASTagInt; out->payload = flags[which]; }
    return 1;
}
