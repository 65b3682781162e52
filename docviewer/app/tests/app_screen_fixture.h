// The program's engine, document list and event inbox (the application's fixture), with its
// widget tree, UI screen, display and document view, as the application thread has them: what
// the display manager draws reaches the screen's frame buffer and the strip's widgets.
#pragma once
#include "app_engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

// The engine's headers before Qt's, whose "slots" would stand for nothing in them.
#include "dispman_internal.h"
#include "edr_url.h"
#include "ustring.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"
#include "ui/ui_widget.h"

#include <QTemporaryDir>

#include "tree_pixels.h"

inline char16_t *appScreenKeyText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    return Ustring_fromAscii(key);
}

struct AppScreenTest : ::testing::Test, AppOnEngine {
    App_HostServices host{};
    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host.getText = appScreenKeyText;
        App_setHostServices(&host);
        ASSERT_NO_FATAL_FAILURE(start(false));
        app->settingsStore = engine->pal.config;
        app->mode = app->requestedMode = APP_MODE_DOCUMENT;
        ASSERT_EQ(UiTree_create(&app->uiTree, nullptr, nullptr), 0);
        const int big = 0x7fffffff;
        app->root = UiWidget_create(app->uiTree, nullptr, 0, 0, big, big, 0);
        app->backgroundLayer = UiWidget_create(app->uiTree, app->root, 0, 0, big, big, 0);
        app->listLayer = UiWidget_create(app->uiTree, app->root, 0, 0, big, big, 0);
        ASSERT_NE(app->listLayer, nullptr);
        ASSERT_EQ(UiScreen_create(app, &app->screen), 0);
        ASSERT_EQ(UiScreen_open(app->screen), 0);
        ASSERT_EQ(App_Display_open(app), 0);
        ASSERT_NE(app->display, nullptr) << "no display manager in the engine";
        ASSERT_EQ(UiDocView_create(app, app->screen->width, app->screen->height, &app->docView), 0);
    }
    void TearDown() override
    {
        if (app) {
            UiDocView_destroy(app->docView);
            app->docView = nullptr;
            App_Display_close(app);
            UiTree_destroy(app->uiTree);
            app->uiTree = nullptr;
            // Its font goes back to the engine while the engine still runs (destroying the
            // screen frees its frame only).
            UiScreen_close(app->screen);
            UiScreen_destroy(app->screen);
            app->screen = nullptr;
        }
        stop();
        App_setHostServices(nullptr);
    }
    std::string file(const char *name, const std::string &text)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    // The application thread's part: its inbox and the view's ticks, until the condition holds.
    bool runUntil(const std::function<bool()> &cond)
    {
        return eventually([&] {
            App_EventInbox_drain(inbox);
            App_TickResult r{};
            r.elapsedMs = 40;
            UiDocView_animate(app->docView, &r);
            return cond();
        });
    }
    void show(const std::string &path)
    {
        Url *url = Edr_Url_fromAscii(("file://root" + path).c_str());
        ASSERT_EQ(App_openDocumentUrl(app, url), 0);
        int32_t r[4];
        ASSERT_TRUE(runUntil([&] { return app->documents->loadState == 32 && App_Display_pageRect(app, r) == 0; }))
            << path << " never showed";
    }
    // The display the application's display shows its pages on (the engine's only one).
    Dispman_Display *display() const
    {
        Dispman *dm = Dispman_get(engine);
        return dm ? dm->displays : nullptr;
    }
    uint16_t frameAt(int x, int y) const { return app->screen->frame[size_t(y) * size_t(app->screen->width) + size_t(x)]; }

    struct PixelBox {
        int x0, y0, x1, y1, count;
        bool empty() const { return count == 0; }
    };
    // The box of the frame's pixels that pass the test, in columns [x0, x1) and rows [y0, y1)
    // (-1: to the screen's edge).
    PixelBox pixelBoxIn(const std::function<bool(uint16_t)> &test, int x0, int y0, int x1, int y1) const
    {
        PixelBox b{app->screen->width, app->screen->height, -1, -1, 0};
        const int xEnd = x1 < 0 ? app->screen->width : x1, yEnd = y1 < 0 ? app->screen->height : y1;
        App_Display_lockFrame(app);
        for (int y = y0; y < yEnd; y++)
            for (int x = x0; x < xEnd; x++)
                if (test(frameAt(x, y))) {
                    b.count++;
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x);
                    b.y1 = std::max(b.y1, y);
                }
        App_Display_unlockFrame(app);
        return b;
    }
    // The box is taken once it has stayed the same over several looks: the page may reach the
    // screen a band at a time and be laid out again once its font is in.
    bool steadyPixelBox(const std::function<PixelBox()> &look, const std::function<bool(const PixelBox &)> &enough,
                        PixelBox *out)
    {
        PixelBox last{0, 0, 0, 0, -1};
        int same = 0;
        return runUntil([&] {
            *out = look();
            same = memcmp(out, &last, sizeof last) == 0 ? same + 1 : 0;
            last = *out;
            return enough(*out) && same >= 10;
        });
    }
    void saveFrame(const char *name) const
    {
        TreePixels px(app->screen->width, app->screen->height);
        App_Display_lockFrame(app);
        px.pixels.assign(app->screen->frame, app->screen->frame + px.pixels.size());
        App_Display_unlockFrame(app);
        px.save(name);
    }
};
