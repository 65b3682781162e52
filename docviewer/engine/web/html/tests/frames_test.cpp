// Frameset size lists divided over an area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_parser.h"
#include "pal_mem.h"

namespace {

std::vector<int32_t> sizes(const std::u16string &list, int32_t total)
{
    HtmlFrameSize *out = nullptr;
    int32_t count = 0;
    EXPECT_EQ(HtmlParser_parseFrameSizes(list.data(), list.size(), &out, &count, total), 0);
    std::vector<int32_t> r;
    for (int32_t i = 0; i < count; i++)
        r.push_back(out[i].size);
    Pal_Mem_free(out);
    return r;
}

TEST(HtmlFrames, SizeListsDivideTheArea)
{
    const int32_t T = 4 * 65536; /* four inches, 384 pixels */
    const int32_t px100 = 100 * 65536 / 96;
    struct {
        const char16_t *list;
        std::vector<int32_t> want;
    } cases[] = {
        {u"100", {T}},                                             /* one item covers the area */
        {u"100,*,*", {px100, (T - px100) / 2, (T - px100) / 2}},   /* pixels, then halves of the rest */
        {u"50%, 50%", {T / 2, T / 2}},
        {u"100,100", {T / 2, T / 2}},                              /* pixels alone stretch */
        {u"*,2*", {T / 3, (int32_t)((int64_t)T * 2 / 3)}},
        {u" 10% , * ", {T / 10, T - T / 10}},
        {u"30%,20%", {(int32_t)((int64_t)T * 30 / 50), (int32_t)((int64_t)T * 20 / 50)}}, /* share the rest */
        {u"99999999999999,*", {T, 1}},                             /* over ten digits: the whole area */
        {u"500,500,500", {500 * 65536 / 96, 500 * 65536 / 96, 500 * 65536 / 96}}, /* too wide: as given */
        {u"60%,60%", {(T - 0) * 60 / 100, (T - 0) * 60 / 100}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizes(c.list, T), c.want) << std::string(c.list, c.list + std::char_traits<char16_t>::length(c.list));
}

TEST(HtmlFrames, HugeListsStayWithinLengths)
{
    // Percentages of ten digits and thousands of items: 64-bit sums, no wrap, bounded results.
    std::vector<int32_t> big = sizes(u"9999999999%,1,9999999999*", 0x7FFFFFF0);
    ASSERT_EQ(big.size(), 3u);
    for (int32_t v : big)
        EXPECT_GE(v, 0);
    std::u16string many;
    for (int i = 0; i < 10000; i++)
        many += u"1*,";
    many += u"1*";
    std::vector<int32_t> m = sizes(many, 10001 * 7);
    ASSERT_EQ(m.size(), 10001u);
    for (int32_t v : m)
        EXPECT_EQ(v, 7);
}

} // namespace

#include "css.h"
#include "html_fixture.h"

namespace {

using HtmlFrameBorder = HtmlEngineTest;

TEST_F(HtmlFrameBorder, SunkenBorderKeepsWhatThePageSet)
{
    Edr_Doc *doc = newDoc();
    Edr_Node *p = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, Edr_Doc_getRoot(doc), EDR_POS_LAST_CHILD, HTML_IFRAME, &p), 0);
    // The page already set the top border's colour: it stays.
    Edr_Rule *own = nullptr;
    ASSERT_EQ(Edr_Rule_create(&own), 0);
    static const uint8_t red[4] = {255, 0, 0, 255};
    Edr_StyleValue v;
    Edr_Style_initColour(&v, Css_stylePropertyOfName(u"border-top-color"), red);
    ASSERT_EQ(Edr_Rule_appendProperty(own, &v), 0);
    ASSERT_EQ(Edr_Obj_setSecondaryProps(doc, p, own), 0);
    ASSERT_EQ(HtmlParser_setFrameBorder(doc, p), 0);
    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getSecondaryProps(doc, p, &rule), 0);
    ASSERT_NE(rule, nullptr);
    auto has = [&](const char16_t *name, const uint8_t rgba[4]) {
        const Edr_StyleValue *sv = Edr_Rule_findProperty(rule, Css_stylePropertyOfName(name));
        Edr_StyleValue want;
        Edr_Style_initColour(&want, Css_stylePropertyOfName(name), rgba);
        return sv && sv->type == want.type && sv->v1 == want.v1 && sv->v2 == want.v2;
    };
    static const uint8_t dark[4] = {128, 128, 128, 255}, light[4] = {160, 160, 160, 255};
    EXPECT_TRUE(has(u"border-top-color", red));
    EXPECT_TRUE(has(u"border-left-color", dark));
    EXPECT_TRUE(has(u"border-bottom-color", light));
    EXPECT_TRUE(has(u"border-right-color", light));
    const Edr_StyleValue *w = Edr_Rule_findProperty(rule, Css_stylePropertyOfName(u"border-right-width"));
    Edr_StyleValue wantWidth;
    Edr_Style_initLength(&wantWidth, Css_stylePropertyOfName(u"border-right-width"), 1365);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->v1, wantWidth.v1);
    Edr_Rule_destroy(rule);
    Edr_Obj_release(doc, p);
}

} // namespace
