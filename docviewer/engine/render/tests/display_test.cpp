#include "linebreak.h"
#include "rectlist.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(LineBreaks, WordsScriptsAndThaiMarks)
{
    const char16_t *hello = u"hello world";
    size_t p = 0;
    EXPECT_EQ(LineBreak_findNext(hello, &p), 1);
    EXPECT_EQ(p, 5u);
    p = 6;
    EXPECT_EQ(LineBreak_findNext(hello, &p), 0);
    EXPECT_EQ(p, 11u);
    p = 8;
    EXPECT_EQ(LineBreak_findPrevious(hello, &p), 1);
    EXPECT_EQ(p, 5u);
    const char16_t *longWord = u"supercalifragilistic";
    p = 10;
    EXPECT_EQ(LineBreak_findPrevious(longWord, &p), 0);

    const char16_t chinese[] = {0x4E2D, 0x6587, 0x5B57, 0};
    p = 1;
    EXPECT_EQ(LineBreak_findPrevious(chinese, &p), 1);
    EXPECT_EQ(p, 1u);
    p = 1;
    EXPECT_EQ(LineBreak_findNext(chinese, &p), 1);
    EXPECT_EQ(p, 1u);

    const char16_t thai[] = {0x0E01, 0x0E48, 0x0E02, 0};
    p = 1; // at the mark: the break moves back to keep it with its consonant
    EXPECT_EQ(LineBreak_findPrevious(thai, &p), 1);
    EXPECT_EQ(p, 0u);
    const char16_t latinMark[] = {'a', 'b', 0x0E48, 'x', 0x4E00, 0};
    p = 0;
    EXPECT_EQ(LineBreak_findNext(latinMark, &p), 1);
    EXPECT_EQ(p, 3u);

    struct {
        char16_t c;
        bool word;
    } scripts[] = {{0x03B1, true}, {0x0431, true}, {0x05D0, true}, {0x0627, true}, {0x0710, false}};
    for (const auto &s : scripts) {
        const char16_t text[] = {'a', s.c, 'b', ' ', 'c', 0};
        size_t q = 2;
        EXPECT_EQ(LineBreak_findPrevious(text, &q), s.word ? 0 : 1) << std::hex << int(s.c);
    }
}

std::vector<std::string> elements(const Path *p)
{
    std::vector<std::string> out;
    const int32_t *w = Path_getData(p), *end = w + Path_getDataSize(p);
    while (w < end) {
        const int code = *w & 15, n = code & 3;
        std::string s = std::to_string(code);
        for (int i = 0; i < n; ++i)
            s += " " + std::to_string(w[1 + 2 * i]) + "," + std::to_string(w[2 + 2 * i]);
        out.push_back(s);
        w += 1 + 2 * n;
    }
    return out;
}

TEST(RectLists, OutlinesAroundTheUnion)
{
    RectList list = nullptr;
    ASSERT_EQ(RectList_create(&list), 0);
    Path *p = nullptr;
    ASSERT_EQ(RectList_toOutlinePath(list, &p), 0);
    EXPECT_EQ(p, nullptr); // empty list, no path

    RectList_add(list, nullptr, 0, 0, 10, 5);
    ASSERT_EQ(RectList_toOutlinePath(list, &p), 0);
    EXPECT_EQ(elements(p), (std::vector<std::string>{"9 0,0", "5 10,0", "5 10,5", "5 0,5", "4"}));
    Path_destroy(p);

    // Side by side, sharing an edge: one outline. A contained rectangle adds nothing.
    RectList_add(list, nullptr, 10, 0, 20, 5);
    RectList_add(list, nullptr, 2, 1, 4, 3);
    ASSERT_EQ(RectList_toOutlinePath(list, &p), 0);
    auto e = elements(p);
    EXPECT_EQ(std::count(e.begin(), e.end(), "4"), 1);
    Rect b;
    Path_getBounds(nullptr, p, &b);
    EXPECT_EQ(b.x1, 20);
    Path_destroy(p);

    // A disjoint rectangle: a second closed subpath.
    RectList_add(list, nullptr, 100, 100, 110, 110);
    ASSERT_EQ(RectList_toOutlinePath(list, &p), 0);
    e = elements(p);
    EXPECT_EQ(std::count(e.begin(), e.end(), "4"), 2);
    Path_destroy(p);
    RectList_destroy(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(RectLists, KeepConnected)
{
    // Three distinct owners: a pointer one past another object may well be the address of the
    // next one on the stack, so the owner of no rectangle is an object of its own.
    int mine = 0, other = 0, nobody = 0;
    RectList list = nullptr;
    ASSERT_EQ(RectList_create(&list), 0);
    RectList_add(list, &other, 100, 100, 110, 110); // apart
    RectList_add(list, &mine, 0, 0, 10, 10);
    RectList_add(list, &other, 10, 0, 20, 10);   // touches mine
    RectList_add(list, &other, 20, 10, 30, 20);  // touches the previous at a corner
    RectList_keepConnected(&list, &nobody);      // no rectangle of that owner: all stay
    int count = 0;
    for (RectListNode *n = list; n; n = n->next)
        ++count;
    EXPECT_EQ(count, 4);
    RectList_keepConnected(&list, &mine);
    count = 0;
    for (RectListNode *n = list; n; n = n->next)
        ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list->x0, 0); // the first node went, the list moved on
    Rect b;
    RectList_getBounds(list, &b);
    EXPECT_EQ(b.x1, 30);
    RectList_destroy(&list);
}

} // namespace

#include "renderopts.h"

namespace {

TEST(RenderFrame, EdgeTablesOptionsAndScreens)
{
    uint8_t t[256];
    Render_buildEdgeTable(1.0, 0, 0, t);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i) << i;
    Render_buildEdgeTable(1.0, 64, 32, t);
    EXPECT_EQ(t[0], 47);
    EXPECT_EQ(t[183], 253);
    EXPECT_EQ(t[184], 255);

    RenderOptions o;
    for (auto &c : o.cost)
        c = 7;
    o.flags = 9;
    o.quality[2] = 5;
    Render_initOptions(nullptr, &o);
    EXPECT_EQ(o.flags, 0u);
    EXPECT_EQ(o.quality[2], 0);
    EXPECT_EQ(o.cost[3], 7); // costs are left as they are

    struct Log {
        std::vector<int> codes;
        void *pixels = nullptr;
        int destroyed = 0;
    } log;
    ScreenBuffer *s = nullptr;
    ASSERT_EQ(Screen_create(nullptr, &s), 0);
    EXPECT_EQ(Screen_lock(s), 0); // no callback: nothing happens
    s->user = &log;
    s->lock = [](ScreenBuffer *sb, void *u, int code, intptr_t) {
        auto *l = static_cast<Log *>(u);
        l->codes.push_back(code);
        sb->pixels = l->pixels;
    };
    s->destroy = [](ScreenBuffer *, void *u) { static_cast<Log *>(u)->destroyed++; };
    EXPECT_EQ(Screen_lock(s), 1); // the callback left no pixels
    uint8_t buffer[4];
    void *indirect = buffer;
    log.pixels = &indirect;
    s->flags = SCREEN_FLAG_INDIRECT | SCREEN_FLAG_NO_UPDATES;
    EXPECT_EQ(Screen_lock(s), 0);
    EXPECT_EQ(Screen_getPixels(s), buffer);
    Screen_update(s); // no update notices wanted
    Screen_unlock(s);
    EXPECT_EQ(log.codes, (std::vector<int>{SCREEN_LOCK, SCREEN_LOCK, SCREEN_UNLOCK}));
    EXPECT_EQ(Screen_request(s, 5, 0), 0);
    Screen_destroy(s);
    EXPECT_EQ(log.destroyed, 1);
}

} // namespace
