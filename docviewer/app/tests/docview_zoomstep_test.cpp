// The document view's key zoom: one routine multiplies the zoom the key found by a / b or b / a
// by the direction keys, held to the zoom limits, around the view's centre; the '+' and '-'
// characters, the zoom keys and a held zoom key all go through it.
#include "app_internal.h"
#include "host_texts.h"
#include "ui/ui_docview.h"
#include "ui/ui_widget.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Zoom {
    int32_t scale, x, y, moving;
};
std::vector<Zoom> *g_zooms = nullptr;

struct View {
    AppContext app{};
    App_Settings settings{};
    UiDocView *view = nullptr;
    std::vector<Zoom> zooms;
    View()
    {
        g_zooms = &zooms;
        g_clock = 1000;
        App_setHostServices(&kHost);
        App_setClock(testClock);
        app.settings = &settings;
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        EXPECT_EQ(UiDocView_create(&app, 240, 300, &view), 0);
        view->zoomTo = [](AppContext *, int32_t z, int32_t x, int32_t y, int moving) {
            g_zooms->push_back({z, x, y, moving});
            return 1;
        };
    }
    ~View()
    {
        UiDocView_destroy(view);
        UiTree_destroy(app.uiTree);
        App_setClock(nullptr);
        App_setHostServices(nullptr);
    }
    int tick(uint32_t ms)
    {
        g_clock += ms;
        App_TickResult r{};
        r.elapsedMs = ms;
        UiDocView_animate(view, &r);
        return r.busy;
    }
};

} // namespace

TEST(DocViewZoomStep, DirectionKeysMultiplyTheZoomFoundAtKeyTime)
{
    const int32_t none = -1;
    const struct {
        const char *what;
        uint32_t keys;
        int32_t from, a, b;
        int mode;
        int32_t to; /* none: no zoom asked for */
    } cases[] = {
        {"up zooms in", 0x80, 0x10000, 3, 2, 1, 0x18000},
        {"right zooms in", 0x100, 0x10000, 3, 2, 1, 0x18000},
        {"down zooms out", 0x200, 0x18000, 3, 2, 1, 0x10000},
        {"left zooms out", 0x400, 0x18000, 3, 2, 1, 0x10000},
        {"right with down zooms out", 0x300, 0x18000, 3, 2, 1, 0x10000},
        {"up with down zooms in", 0x280, 0x10000, 3, 2, 1, 0x18000},
        {"up with left zooms in", 0x480, 0x10000, 3, 2, 1, 0x18000},
        {"no direction leaves it", 0x20, 0x10000, 3, 2, 1, none},
        {"held at the largest zoom", 0x80, 0x90000, 3, 2, 1, 0xa0000},
        {"at the largest already: nothing", 0x80, 0xa0000, 3, 2, 1, none},
        {"held at the smallest zoom", 0x200, 0x1400, 3, 2, 1, 4096},
        {"a held key's moving step", 0x80, 0x10000, 0x10400, 0x10000, 3, 0x10400},
        {"a held key's moving step out", 0x200, 0x10400, 0x10400, 0x10000, 3, 0x10000},
        {"the final step of factor 1 is drawn", 0x80, 0x20000, 1, 1, 4, 0x20000},
        {"a zero factor is refused", 0x80, 0x10000, 0, 2, 1, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        View v;
        v.view->keyZoom = c.from;
        UiDocView_zoomStep(v.view, c.keys, c.a, c.b, c.mode);
        if (c.to == none) {
            EXPECT_TRUE(v.zooms.empty());
            continue;
        }
        ASSERT_EQ(v.zooms.size(), 1u);
        EXPECT_EQ(v.zooms[0].scale, c.to);
        EXPECT_EQ(v.zooms[0].x, 120);
        EXPECT_EQ(v.zooms[0].y, 150);
        EXPECT_EQ(v.zooms[0].moving, c.mode == 3 ? 1 : 0);
    }
}

TEST(DocViewZoomStep, ZoomKeysAndCharactersGoThroughTheStep)
{
    {
        // '+' and '-' step by 3/2 from the display's zoom (1.0 without a display).
        View v;
        UiDocView_handleChar(v.view, '+');
        UiDocView_handleChar(v.view, '-');
        ASSERT_EQ(v.zooms.size(), 2u);
        EXPECT_EQ(v.zooms[0].scale, 0x18000);
        EXPECT_EQ(v.zooms[1].scale, 0xaaaa);
        EXPECT_EQ(v.view->keyZoom, 0x10000);
    }
    {
        // With the zoom-keys flag, up pressed zooms in one step; held, the zoom grows at each tick
        // and ends, on the release, with a final step at the zoom reached.
        View v;
        v.settings.userFlags = DOCVIEW_ZOOM_KEYS_FLAG;
        EXPECT_EQ(UiDocView_handleKey(v.view, 0x4 | 0x20 | 0x80), 1);
        ASSERT_EQ(v.zooms.size(), 1u);
        EXPECT_EQ(v.zooms[0].scale, 0x18000);
        EXPECT_EQ(v.zooms[0].moving, 0);
        EXPECT_EQ(UiDocView_handleKey(v.view, 0x4 | 0x30 | 0x80), 1);
        EXPECT_EQ(v.tick(40), 1);
        ASSERT_EQ(v.zooms.size(), 2u);
        // speed 40 * 16 = 640, factor 1 + 40 * 640 / 100 (16.16) from 1.0 (no display to follow).
        EXPECT_EQ(v.zooms[1].scale, 0x10000 + 40 * 640 / 100);
        EXPECT_EQ(v.zooms[1].moving, 1);
        UiDocView_handleKey(v.view, 0x4 | 0x8 | 0x80);
        ASSERT_EQ(v.zooms.size(), 3u);
        EXPECT_EQ(v.zooms[2].scale, 0x10000);
        EXPECT_EQ(v.zooms[2].moving, 0);
        EXPECT_EQ(v.view->heldZoom, 0u);
    }
}
