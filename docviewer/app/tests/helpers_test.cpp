// The application's small helpers: joined texts, screen-relative lengths, colour words, BMP files
// written to URLs, the shell's date forms and the help page's address.
#include "app_helpers.h"
#include "app_internal.h"
#include "bitmap.h"
#include "host_texts.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "url.h"
#include "urlservices.h"
#include "ustring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

// Null gives an empty string. A unit of 0x80 or above becomes one '?' instead of being dropped, so
// an unexpected character still makes a comparison fail.
std::string narrow(const char16_t *s)
{
    std::string out;
    for (; s && *s; s++)
        out += *s < 0x80 ? (char)*s : '?';
    return out;
}

// What the fake shell answers: the date form (callback 39) and the language (callback 42).
int32_t g_dateForm = 0;
// While this is null the language request goes unanswered and the caller's variable stays as it
// was.
const char *g_language = nullptr;
int g_dateAsks = 0;

// The answer goes back through data, whose real type depends on the code: an int32_t for the date
// form, a string pointer for the language. The language is a new string on each request, and no
// pointer to it is kept here.
void shellAnswers(int code, void *data)
{
    if (code == APP_HOST_DATE_FORMAT && data) {
        g_dateAsks++;
        *(int32_t *)data = g_dateForm;
    } else if (code == APP_HOST_LANGUAGE && data && g_language) {
        *(char16_t **)data = Ustring_fromAscii(g_language);
    }
}

// Host services and TZ belong to the whole process, so the fixture saves both before changing them
// and puts them back after each test.
class Helpers : public SandboxedTest {
protected:
    AppContext ctx{};
    const App_HostServices *oldHost = nullptr;
    std::string oldTz;
    // Tells an unset TZ from an empty one; oldTz is "" in both cases.
    bool hadTz = false;
    void SetUp() override
    {
        ctx.hostCallback = shellAnswers;
        oldHost = App_hostServices();
        App_setHostServices(&kNumberedHost);
        const char *tz = getenv("TZ");
        hadTz = tz != nullptr;
        // Copied, because the setenv below may invalidate the pointer getenv returned.
        oldTz = tz ? tz : "";
        setenv("TZ", "UTC", 1);
        // Makes the C library reread TZ; the expected clock times in the date test hold only in
        // UTC.
        tzset();
        // The globals outlive the fixture object, so each test starts them afresh; the count of
        // date requests depends on it.
        g_dateForm = 0;
        g_dateAsks = 0;
        g_language = nullptr;
    }
    void TearDown() override
    {
        App_setHostServices(oldHost);
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

TEST_F(Helpers, ConcatJoinsEightBitAndWideParts)
{
    // Each tag has to match the width of its text. The null part and the empty part both count
    // towards the five and add nothing to the result.
    const App_ConcatPart parts[] = {
        {APP_CONCAT_ASCII, "file://"}, {APP_CONCAT_UTF16, u"h\u00e9me/"}, {APP_CONCAT_ASCII, nullptr},
        {APP_CONCAT_UTF16, u""},       {APP_CONCAT_ASCII, "a.txt"},
    };
    char16_t *s = App_concat(parts, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::u16string(s), u"file://h\u00e9me/a.txt");
    Pal_Mem_free(s);
    // No parts still give an allocated, empty string, which the caller frees like any other.
    s = App_concat(nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], 0);
    Pal_Mem_free(s);
}

TEST_F(Helpers, CountCharCountsEveryUnit)
{
    EXPECT_EQ(App_countChar(u"a/b//c/", u'/'), 4u);
    EXPECT_EQ(App_countChar(u"abc", u'/'), 0u);
    EXPECT_EQ(App_countChar(u"", u'/'), 0u);
    EXPECT_EQ(App_countChar(nullptr, u'/'), 0u);
}

TEST_F(Helpers, ScreenRelativeLengthsFollowTheScreenAndStayInRangeOnLargeOnes)
{
    // Positions are in 1024ths of the screen: 512 on a width of 240 is 512 * 240 / 1024 = 120.
    // Sizes use the mean of both sides: 1024 at 240x320 gives (240 + 320) / 2 = 280. In the last
    // row 2^20 * 40000 is about 4.2e10, beyond 32 bits before the division.
    const struct {
        int32_t w, h, x, y, size;
        int32_t px, py, psize;
    } cases[] = {
        {240, 320, 512, 512, 1024, 120, 160, 280},
        {320, 240, 1024, 0, 512, 320, 0, 140},
        {240, 320, -256, 2048, -1024, -60, 640, -280},
        {0, 0, 512, 512, 512, 0, 0, 0},
        // A value near the 32-bit limit on a large screen must not wrap on the way.
        {40000, 40000, 1 << 20, 1 << 20, 1 << 20, 40960000, 40960000, 40960000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.x << "," << c.y);
        ctx.screenWidth = c.w;
        ctx.screenHeight = c.h;
        // Copies, since the call overwrites both values in place.
        int32_t x = c.x, y = c.y;
        App_scaleToScreen(&ctx, &x, &y);
        EXPECT_EQ(x, c.px);
        EXPECT_EQ(y, c.py);
        EXPECT_EQ(App_scaleToSize(&ctx, c.size), c.psize);
    }
}

TEST_F(Helpers, ColourWordsWithRedLowBecomeRgb565)
{
    // 0x00102030 has red 0x30, green 0x20 and blue 0x10. Cut to 5, 6 and 5 bits these are 6, 8 and
    // 2, which pack to 0x3000 + 0x0100 + 0x0002 = 0x3102.
    const struct {
        uint32_t bbggrr;
        uint16_t pixel;
    } cases[] = {
        {0x000000ff, 0xf800}, {0x0000ff00, 0x07e0}, {0x00ff0000, 0x001f}, {0x00ffffff, 0xffff},
        {0x00000000, 0x0000}, {0x00102030, 0x3102}, {0xff000000, 0x0000}, // the top byte is ignored
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bbggrr);
        EXPECT_EQ(App_rgbToRgb565(c.bbggrr), c.pixel);
    }
}

TEST_F(Helpers, SaveBitmapWritesABmpToAUrlAndRefusesOtherTargets)
{
    const std::string data = sandbox.path("/data").toStdString();
    mkdir(data.c_str(), 0700);
    const char *old = getenv("HOLLO_DIRECTORY");
    const std::string oldValue = old ? old : "";
    setenv("HOLLO_DIRECTORY", data.c_str(), 1);

    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, 3, 2, 4, 0), 0);
    // Rows are stride bytes apart, which may be more than width * 2, so the row offset is added
    // before the cast to 16-bit pixels.
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++)
            ((uint16_t *)(b->pixels + y * b->stride))[x] = App_rgbToRgb565(0x00204080u + (uint32_t)(x + 3 * y));
    EXPECT_EQ(App_saveBitmap(nullptr, b, u"file://localhost/shot.bmp", APP_SAVE_BITMAP_URL), 0);
    FILE *f = fopen((data + "/shot.bmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // 26 bytes reach from the BMP signature to the end of the height field.
    unsigned char head[26] = {};
    ASSERT_EQ(fread(head, 1, sizeof head, f), sizeof head);
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fclose(f);
    EXPECT_EQ(head[0], 'B');
    EXPECT_EQ(head[1], 'M');
    // The length stored at offset 2, low byte first, must equal the real length of the file.
    EXPECT_EQ((long)(head[2] | head[3] << 8 | head[4] << 16 | head[5] << 24), size);
    EXPECT_EQ(head[18], 3); // width
    EXPECT_EQ(head[22], 2); // height

    struct stat st;
    for (int kind : {0, 1, 3, 5}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(App_saveBitmap(nullptr, b, u"file://localhost/other.bmp", kind), APP_ERR_SAVE_KIND);
    }
    // A refused kind must leave no file behind, so stat has to fail.
    EXPECT_NE(stat((data + "/other.bmp").c_str(), &st), 0);
    EXPECT_NE(App_saveBitmap(nullptr, b, nullptr, APP_SAVE_BITMAP_URL), 0);
    Bitmap_destroy(b);

    if (old)
        setenv("HOLLO_DIRECTORY", oldValue.c_str(), 1);
    else
        unsetenv("HOLLO_DIRECTORY");
}

TEST_F(Helpers, DatesTakeTheFormTheShellChooses)
{
    // 2000-02-29 12:05:09 UTC, a Tuesday.
    const int64_t when = 951825909;
    // Forms 4 and -1 lie on either side of the known range 0 to 3, and both give T17 instead of a
    // date.
    const struct {
        int32_t form;
        const char *text;
    } cases[] = {
        {0, "Tue Feb 29 12:05:09 2000"}, {1, "29/02/2000  12:05"}, {2, "02/29/00  12:05"},
        {3, "2000-02-29  12:05"},        {4, "T17"},                {-1, "T17"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        g_dateForm = c.form;
        char16_t *s = App_formatDate(&ctx, when);
        EXPECT_EQ(narrow(s), c.text);
        Pal_Mem_free(s);
    }
    // One request for each of the six calls: the form is asked for every time and not remembered,
    // so a changed setting shows at once.
    EXPECT_EQ(g_dateAsks, 6);
    // With no shell to ask, the fixed form.
    char16_t *s = App_formatDate(nullptr, when);
    EXPECT_EQ(narrow(s), "Tue Feb 29 12:05:09 2000");
    Pal_Mem_free(s);
}

TEST_F(Helpers, HelpPageIsAResourceUrlInTheShellsLanguage)
{
    const struct {
        const char *language;
        const char *url;
    } cases[] = {
        {"de", "file://resource/hollo_dir/help/de/app.html"},
        {"zh_TW", "file://resource/hollo_dir/help/zh_TW/app.html"},
    };
    Web_installUrlServices();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        g_language = c.language;
        Url *u = App_helpPageUrl(&ctx, nullptr, nullptr, 0);
        ASSERT_NE(u, nullptr);
        // The text is separate from the Url, and each is released by its own call.
        char16_t *text = Url_toString(u, URL_ALL);
        EXPECT_EQ(narrow(text), c.url);
        Pal_Mem_free(text);
        Url_destroy(u);
        // With the same language set, a last argument of 2 gives no address where 0 gave one.
        EXPECT_EQ(App_helpPageUrl(&ctx, nullptr, nullptr, 2), nullptr);
    }
    Web_removeUrlServices();
}

} // namespace
