/*
 * Gathers small conversions and thin wrappers that the rest of the application calls. The scaling
 * and colour functions are pure arithmetic on their arguments and the screen size in the context.
 * The text functions return new strings owned by the caller, with null for failure. The help page
 * passes through two steps: its address is built and parsed first, then handed to the document
 * opener, or a failure is reported.
 */
#include "app_helpers.h"

#include "app_internal.h"
#include "bitmap.h"
#include "edr_url.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "resourcestream.h"
#include "url.h"
#include "ustring.h"

#include <cstring>

char16_t *App_concat(const App_ConcatPart *parts, size_t count)
{
    // Starting from an empty string makes a null or empty list of parts give "" and not null. The
    // loop's test on out ends it as soon as an append has failed.
    char16_t *out = Ustring_fromAscii("");
    for (size_t i = 0; out && parts && i < count; i++) {
        if (!parts[i].text)
            continue;
        if (parts[i].kind == APP_CONCAT_ASCII) {
            char16_t *wide = Ustring_fromAscii((const char *)parts[i].text);
            if (!wide) {
                Pal_Mem_free(out);
                return nullptr;
            }
            out = Ustring_append(out, wide);
            Pal_Mem_free(wide);
        } else {
            out = Ustring_append(out, (const char16_t *)parts[i].text);
        }
    }
    return out;
}

size_t App_countChar(const char16_t *s, char16_t c)
{
    size_t n = 0;
    for (; s && *s; s++)
        n += *s == c;
    return n;
}

void App_scaleToScreen(const AppContext *ctx, int32_t *x, int32_t *y)
{
    // The 64-bit factors keep the product from overflowing. On a screen 480 wide an x of 512
    // becomes 240. Without a context the results are 0.
    const int64_t w = ctx ? ctx->screenWidth : 0, h = ctx ? ctx->screenHeight : 0;
    if (x)
        *x = (int32_t)(*x * w / 1024);
    if (y)
        *y = (int32_t)(*y * h / 1024);
}

int32_t App_scaleToSize(const AppContext *ctx, int32_t value)
{
    // On a 480 by 800 screen the mean is 640, so a value of 16 becomes 10.
    const int64_t mean = ctx ? ((int64_t)ctx->screenWidth + ctx->screenHeight) / 2 : 0;
    return (int32_t)(value * mean / 1024);
}

uint16_t App_rgbToRgb565(uint32_t bbggrr)
{
    const uint32_t r = bbggrr & 0xff, g = (bbggrr >> 8) & 0xff, b = (bbggrr >> 16) & 0xff;
    // The low bits of each channel are cut off, not rounded: 0x0080FF gives 31, 32 and 0, which
    // pack to 0xFC00.
    return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

int App_saveBitmap(Engine_Context *engine, const Bitmap *bitmap, const void *target, int kind)
{
    if (kind != APP_SAVE_BITMAP_URL)
        return APP_ERR_SAVE_KIND;
    Url *url = target ? Url_fromString((const char16_t *)target) : nullptr;
    if (!url)
        return 1;
    const int rc = Bitmap_writeBmp(bitmap, url, engine);
    Url_destroy(url);
    return rc;
}

char16_t *App_formatDate(AppContext *ctx, int64_t seconds)
{
    // The shell answers with the mutex held: its answer is a word, nothing to wait on.
    int32_t form = 0;
    if (ctx && ctx->hostCallback)
        ctx->hostCallback(APP_HOST_DATE_FORMAT, &form);
    Pal_Tm tm;
    Pal_localtime(seconds, &tm);
    char buf[128];
    size_t n = 0;
    switch (form) {
    case 0:
        // The C library's form of this text ends in a newline, which is removed for display.
        if (Pal_asctime(&tm, buf, sizeof buf)) {
            n = strlen(buf);
            if (n && buf[n - 1] == '\n')
                buf[--n] = '\0';
        }
        break;
    case 1:
        n = Pal_strftime(buf, sizeof buf, "%d/%m/%Y  %H:%M", &tm);
        break;
    case 2:
        n = Pal_strftime(buf, sizeof buf, "%m/%d/%y  %H:%M", &tm);
        break;
    case 3:
        n = Pal_strftime(buf, sizeof buf, "%Y-%m-%d  %H:%M", &tm);
        break;
    default:
        break;
    }
    // n stays 0 for an unknown form and for a failed conversion, and both fall back to text 17.
    return n ? Ustring_fromAsciiN(buf, n) : App_getText(17);
}

Url *App_helpPageUrl(AppContext *ctx, void *, void *, int variant)
{
    if (variant == 2)
        return nullptr;
    char16_t *path = App_helpPagePath(ctx);
    char16_t *text = path ? App_normaliseUrl(path, 1) : nullptr;
    // Through the engine's URL services, as every address the document list is handed.
    Url *url = Edr_Url_fromString(text);
    Pal_Mem_free(text);
    Pal_Mem_free(path);
    return url;
}

void App_clearActive(AppContext *ctx) { App_setActive(ctx, nullptr); }

void App_showHelpPage(AppContext *ctx)
{
    if (!ctx)
        return;
    if (Url *url = App_helpPageUrl(ctx, ctx->settingsStore, nullptr, 0))
        App_openDocumentUrl(ctx, url);
    else
        App_reportOpenFailure(ctx, 1); /* the address could not be made: out of memory */
}
