#pragma once
// Small helpers of the viewer application: joined texts, screen-relative lengths, colour words,
// pictures written to URLs, display dates and the help page's address.
#include <cstddef>
#include <cstdint>

struct AppContext;
struct Bitmap;
struct Engine_Context;
struct Url;

enum {
    APP_CONCAT_ASCII = 0, /* the text is 8-bit and converted first */
    APP_CONCAT_UTF16 = 1,
    APP_SAVE_BITMAP_URL = 4,     /* the target of App_saveBitmap is a URL given as text */
    APP_ERR_SAVE_KIND = 5377     /* App_saveBitmap asked for any other kind of target */
};

typedef struct App_ConcatPart {
    int kind;         /* APP_CONCAT_ASCII: text is a const char *; otherwise a const char16_t * */
    const void *text; /* null parts are skipped */
} App_ConcatPart;

// One new UTF-16 string of every part in order; none when a step fails (nothing is left behind).
char16_t *App_concat(const App_ConcatPart *parts, size_t count);
// How often c occurs in s (0 for none).
size_t App_countChar(const char16_t *s, char16_t c);
// x and y in 1/1024 of the screen's width and height become pixels.
void App_scaleToScreen(const AppContext *ctx, int32_t *x, int32_t *y);
// A value in 1/1024 of the mean of the screen's width and height, in pixels.
int32_t App_scaleToSize(const AppContext *ctx, int32_t value);
// A 0x00BBGGRR colour word as a 16-bit RGB565 pixel.
uint16_t App_rgbToRgb565(uint32_t bbggrr);
// Writes the bitmap as a BMP file to the URL text when kind is APP_SAVE_BITMAP_URL; 0, the
// writer's code, 1 for a text that is no URL, or APP_ERR_SAVE_KIND for any other kind.
int App_saveBitmap(Engine_Context *engine, const Bitmap *bitmap, const void *target, int kind);
// A date (seconds since 1970) as the shell wants it shown (host callback 39 chooses the form);
// localized text 17 for a form it does not know. A new string, or none when out of memory.
char16_t *App_formatDate(AppContext *ctx, int64_t seconds);
// The help page as a parsed URL; none for variant 2 or when it cannot be made.
Url *App_helpPageUrl(AppContext *ctx, void *store, void *reserved, int variant);
// Forgets a cancel-all that no save has taken up yet.
void App_clearSaveCancel(AppContext *ctx);
// Leaves no control active: the one that was hears it lose the pointer and keys (a menu closes).
void App_clearActive(AppContext *ctx);
// Opens the help page in the current view (on the application's turn).
void App_showHelpPage(AppContext *ctx);
