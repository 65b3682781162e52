#pragma once
// What the tests of Word documents paged through layout share: an engine started with the Word
// agent and the viewer's fonts, a document opened from a Word file's bytes and laid out, its
// pages (layout's views), a page drawn on the test screen and kept as a screenshot, and what the
// drawn page and the laid-out text show. The tests name their font folder and their config.
#include "config.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "edr_view.h"
#include "engine.h"
#include "drawing_engine_fixture.h"
#include "font.h"
#include "image.h"
#include "layout.h"
#include "layout_tree.h"
#include "layout_view.h"
#include "sandbox.h"
#include "screen565.h"
#include "screenshot.h"
#include "word_agent.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>

class WordLayoutTest : public SandboxedTest, public TestEngine {
protected:
    // The engine reads its fonts from fontFolder; configName names the test's config.
    WordLayoutTest(const char *fontFolder, const char16_t *configName)
        : fontFolder(fontFolder), configName(configName)
    {
    }

    Edr_Doc *doc = nullptr;

    void SetUp() override
    {
        EngineSetup setup = EngineSetup_drawing(fontFolder, sandbox.path("data").toStdU16String(), configName);
        setup.install.push_back(EngineSetup_installs(Word_installAgent));
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
    }
    void TearDown() override
    {
        if (doc)
            Edr_Doc_release(doc);
        stopEngine();
    }
    // Opens bytes with the Word agent into a new document; lays it out when asked (a document
    // framed by another is laid out once it is in place).
    void open(const std::string &bytes, bool layOut = true)
    {
        ASSERT_FALSE(bytes.empty());
        const Edr_AgentOps *ops = nullptr;
        for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
            if ((void *)e->ops.open == (void *)Word_open)
                ops = &e->ops;
        ASSERT_NE(ops, nullptr);
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, "d.doc", &s), 0);
        ASSERT_EQ(ops->open(ctx, ops, nullptr, s, doc, root), 0);
        if (layOut)
            layOutDocument();
    }
    void layOutDocument()
    {
        Edr_readLock(doc);
        const int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        ASSERT_EQ(rc, 0);
    }
    LayoutView *view(int index)
    {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_findByIndex(&e, doc, index, 0) || !e)
            return nullptr;
        LayoutView *v = (LayoutView *)Edr_View_getObject(e);
        Edr_View_release(e, doc, 0);
        return v;
    }
    int pageCount()
    {
        int n = 0;
        while (view(n))
            n++;
        return n;
    }
    // Page p drawn whole on the test screen and kept as a screenshot; returns the pixels per inch.
    double drawPage(int p, TestScreen565 &s, const QString &name)
    {
        Rect bounds;
        EXPECT_EQ(LayoutView_getBounds(nullptr, doc, 1, p, &bounds), 0);
        // View bounds are in CSS pixels (16.16), 96 to the inch.
        const double width = (bounds.x1 - bounds.x0) / 65536.0 / 96, height = (bounds.y1 - bounds.y0) / 65536.0 / 96;
        const double scale = std::min(TestScreen565::W / width, TestScreen565::H / height);
        const Matrix m{int32_t(scale / 96 * 65536), 0, 0, int32_t(scale / 96 * 65536), 0, 0};
        EXPECT_EQ(LayoutView_render(nullptr, doc, 1, p, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), s.W, s.H, s.W * 2, QImage::Format_RGB16),
                       name);
        return scale;
    }
    // A display item's text, each character past ASCII as '?' (empty for items that are not text).
    static std::string asciiText(DisplayItem *i)
    {
        int32_t n = 0;
        const char16_t *chars = Layout_itemKind(i) == ITEM_KIND_TEXT ? Layout_itemText(i, &n) : nullptr;
        std::string t;
        for (int32_t k = 0; k < n; k++)
            t += chars[k] < 128 ? (char)chars[k] : '?';
        return t;
    }
    // Each run's first word with its left and top in inches from the page's corner (the first
    // run of a word wins).
    static std::map<std::string, std::pair<double, double>> words(LayoutView *v)
    {
        std::map<std::string, std::pair<double, double>> out;
        for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next) {
            const std::string run = asciiText(i);
            const std::string w = run.substr(0, run.find(' '));
            if (!w.empty() && !out.count(w)) {
                const Rect b = Layout_itemBounds(i);
                out[w] = {b.x0 / 65536.0, -b.y1 / 65536.0};
            }
        }
        return out;
    }
    // The words LibreOffice printed with their left and top, read from the fixture's list of
    // "word x y" in points from the page's corner; in inches.
    static std::map<std::string, std::pair<double, double>> printedWords(const std::string &list)
    {
        std::map<std::string, std::pair<double, double>> printed;
        std::istringstream in(list);
        for (std::string word; in >> word;) {
            double x = 0, y = 0;
            in >> x >> y;
            printed[word] = {x / 72, y / 72};
        }
        return printed;
    }
    // Pixels of a colour (alike in each channel's top four bits) in a box of a page drawn at
    // scale pixels per inch; the box in inches from the page's corner.
    static int colourPixels(const TestScreen565 &s, double scale, double left, double top, double right,
                            double bottom, QRgb want)
    {
        const QImage shot(reinterpret_cast<const uchar *>(s.pixels.data()), s.W, s.H, s.W * 2, QImage::Format_RGB16);
        int n = 0;
        for (int y = int(top * scale); y < int(bottom * scale) && y < s.H; y++)
            for (int x = int(left * scale); x < int(right * scale) && x < s.W; x++)
                n += (shot.pixel(x, y) & 0xF0F0F0) == (want & 0xF0F0F0);
        return n;
    }

private:
    const char *fontFolder;
    const char16_t *configName;
};
