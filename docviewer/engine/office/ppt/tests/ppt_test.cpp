// The PowerPoint agent: a presentation LibreOffice Impress made (four slides: a title over a red
// band and a line of text; a title over a bulleted list; a title over a blue circle; a group of a
// triangle and a diamond beside an arrow and a freeform triangle) opens into four positioned pages with their texts and
// shapes; damaged copies give a code or a partial document, never a crash or a hang.
#include "ppt.h"
#include "ppt_internal.h"

#include "charset.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "edr_words.h"
#include "engine.h"
#include "engine_fixture.h"
#include "office_fixture.h"
#include "pal_mem.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string fixture(const char *name) { return OfficeTest_readFile(std::string(PPT_TEST_DATA) + "/" + name); }

std::string utf8(const char16_t *c, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += c[i] < 0x80 ? (char)c[i] : c[i] == 0x2022 ? '*' : c[i] == 0xA0 ? ' ' : '?';
    return s;
}

// A run of text with the style changes in force before it.
struct StyledRun {
    std::string text;
    uint32_t rgb = 0;      /* 0xRRGGBB */
    int32_t size = 0;      /* 16.16 inches */
    int bold = 0, italic = 0;
    std::string face;
    int underline = 0;
    int valign = 0;        /* the vertical-align keyword */
    int shadow = 0;        /* the text shadow's alpha (0: none) */
    int32_t x = 0, y = 0;  /* where the run starts (y its baseline, downwards), 16.16 inches */
};

struct Page {
    std::string text;   /* runs joined by "|" */
    int paths = 0;
    int emptyLines = 0;
    std::vector<StyledRun> runs;
    StyledRun style;    /* the style changes met so far */
};

void applyValue(const Edr_StyleValue *v, StyledRun *style)
{
    const intptr_t w = Edr_Style_getWord(v);
    switch (Edr_Style_getProperty(v)) {
    case 29: /* colour: red in the lowest byte */
        style->rgb = (uint32_t)(w & 0xFF) << 16 | (uint32_t)(w & 0xFF00) | (uint32_t)(w >> 16 & 0xFF);
        break;
    case 38:
        style->size = (int32_t)w;
        break;
    case 37:
        style->face = utf8((const char16_t *)v->v1, (size_t)v->v2);
        break;
    case 43: /* keywords are the value's type: a weight of 700, or bold */
        style->bold = Edr_Style_getType(v) == 28 || Edr_Style_getType(v) == 40;
        break;
    case 41:
        style->italic = Edr_Style_getType(v) == 78;
        break;
    case 80:
        style->underline = Edr_Style_getType(v) == 149;
        break;
    case 86:
        style->valign = Edr_Style_getType(v);
        break;
    case 82:
        style->shadow = Edr_Style_getType(v) == EDR_STYLE_COLOUR ? (int)((uint32_t)w >> 24) : 0;
        break;
    default:
        break;
    }
}

// The rule of the document's sheets whose first selector is id (element types and classes of
// the presentation's text share one count, so the id alone names the rule); null when none.
Edr_Rule *ruleOf(Edr_Doc *doc, int32_t id)
{
    Edr_StyleSheet *sheet = nullptr;
    Edr_Doc_nextStyleSheet(doc, nullptr, &sheet);
    while (sheet) {
        for (Edr_Rule *r = Edr_StyleSheet_firstRule(sheet); r; r = Edr_StyleSheet_nextRule(r))
            if (r->selectors && r->selectors->value == id) {
                Edr_StyleSheet_release(sheet);
                return r;
            }
        Edr_StyleSheet *next = nullptr;
        Edr_Doc_nextStyleSheet(doc, sheet, &next);
        Edr_StyleSheet_release(sheet);
        sheet = next;
    }
    return nullptr;
}

void applyRule(Edr_Doc *doc, int32_t id, StyledRun *style)
{
    const Edr_Rule *r = id > 3 ? ruleOf(doc, id) : nullptr;
    for (const Edr_StyleValue *v = r ? Edr_Rule_firstProperty(r) : nullptr; v; v = Edr_Rule_nextProperty(v))
        applyValue(v, style);
}

void addRun(Page *page, const std::string &text, int32_t x, int32_t y)
{
    page->text += (page->text.empty() ? "" : "|") + text;
    page->runs.push_back(page->style);
    page->runs.back().text = text;
    page->runs.back().x = x;
    page->runs.back().y = y;
}

// Text as positioned runs (with the style changes before them) or as text in groups whose
// element type and classes name their rules (a bullet's tab reads as a space, an empty line's
// no-break space is counted apart).
void collect(Edr_Doc *doc, Edr_Node *n, Page *page)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        switch (Edr_Node_getType(c)) {
        case EDR_NODE_STYLE:
            applyValue(&c->u.style, &page->style);
            break;
        case EDR_NODE_BYTES: {
            Edr_TextStream r;
            Edr_TextStream_init(&r, c->u.bytes.bytes, c->u.bytes.count);
            while (Edr_TextStream_next(&r) == 0 && r.count)
                addRun(page, utf8(r.chars, r.count), r.x, -r.y); /* the word store counts y upwards */
            Edr_TextStream_finalise(&r);
            break;
        }
        case EDR_NODE_TEXT: {
            // An empty line holds one no-break space, which shows nothing.
            if (c->u.text.count == 1 && c->u.text.chars[0] == 0xA0) {
                page->emptyLines++;
                break;
            }
            std::string t = utf8(c->u.text.chars, c->u.text.count);
            for (char &ch : t)
                ch = ch == '\t' ? ' ' : ch;
            addRun(page, t, 0, 0);
            break;
        }
        case EDR_NODE_PATH:
            page->paths++;
            break;
        case EDR_NODE_GROUP: {
            int32_t type = 0;
            Edr_Obj_getElementType(doc, c, &type);
            int32_t *classes = nullptr;
            Edr_Obj_getStyleClasses(doc, c, &classes);
            const bool styled = type > 3 || (classes && *classes);
            const StyledRun saved = page->style;
            applyRule(doc, type, &page->style);
            for (int32_t *k = classes; k && *k; k++)
                applyRule(doc, *k, &page->style);
            Pal_Mem_free(classes);
            collect(doc, c, page);
            if (styled)
                page->style = saved;
            break;
        }
        default:
            break;
        }
    }
}

class PptTest : public SandboxedTest, public TestEngine {
protected:
    std::vector<Edr_Doc *> docs;
    Edr_AgentOps ops{};

    void SetUp() override
    {
        EngineSetup setup;
        setup.start = false;
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_EQ(Ppt_fillAgentOps(ctx, &ops), 0);
    }
    void TearDown() override
    {
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        stopEngine();
    }
    int open(const std::string &bytes, Edr_Doc **out, bool pageOnDemand = false)
    {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        *out = doc;
        doc->pageOnDemand = pageOnDemand;
        Edr_Doc_setAgent(doc, &ops); // as the core's load job does before the open
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/vnd.ms-powerpoint", "t.ppt", &s), 0);
        return ops.open(ctx, &ops, nullptr, s, doc, root);
    }
    // The runs Ppt_drawText places for text in a box of w by h inches at the top left of a new
    // document's root, with the master styles and fonts given.
    Page drawn(const PptText &text, int w, int h, PptMasterStyles *styles = nullptr, PptFont *fonts = nullptr,
               uint32_t fontCount = 0, int noWrap = 0)
    {
        Page page;
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        if (!doc)
            return page;
        docs.push_back(doc);
        PptDoc p{};
        p.engine = ctx;
        p.doc = doc;
        p.styles = styles;
        p.fonts = fonts;
        p.fontCount = fontCount;
        const PptTextBox box{0, 0, w * 65536, h * 65536, 0, nullptr, 0, noWrap, 0, 0, 0, 0};
        EXPECT_EQ(Ppt_drawText(&p, root, &box, &text), 0);
        collect(doc, root, &page);
        return page;
    }
    std::vector<Page> pages(Edr_Doc *doc)
    {
        std::vector<Page> out;
        for (Edr_Node *n = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc)); n; n = n->next) {
            Page p;
            collect(doc, n, &p);
            out.push_back(p);
        }
        return out;
    }
};

// Words wider than the box wrap onto lines of their own, unless the shape does not wrap its
// text: then a line breaks only where the text breaks it.
TEST_F(PptTest, TextWrapsUnlessTheShapeSaysNot)
{
    std::u16string chars(u"one two three four five six\vseven");
    PptText text{};
    text.type = 4;
    text.chars = chars.data();
    text.count = (uint32_t)chars.size();
    text.fieldPos = -1;
    for (int noWrap : {0, 1}) {
        SCOPED_TRACE(noWrap);
        const Page page = drawn(text, 1, 4, nullptr, nullptr, 0, noWrap);
        std::vector<int32_t> baselines;
        for (const StyledRun &r : page.runs)
            if (baselines.empty() || baselines.back() != r.y)
                baselines.push_back(r.y);
        if (noWrap)
            EXPECT_EQ(baselines.size(), 2u) << page.text; /* the line break's two lines */
        else
            EXPECT_GT(baselines.size(), 3u) << page.text;
    }
}

TEST_F(PptTest, ImpressSlidesOpenWithTheirTextAndShapes)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("slides.ppt"), &doc), 0);
    const std::vector<Page> p = pages(doc);
    ASSERT_EQ(p.size(), 4u);
    struct Case {
        const char *words[4];
        int minPaths;
    } cases[] = {
        {{"Quarterly Report", "Sales", "every region", nullptr}, 1}, // the red band
        {{"Agenda", "Welcome", "Results", "next year"}, 0},
        {{"Thank you", nullptr, nullptr, nullptr}, 1},               // the blue circle
        {{"Shapes", nullptr, nullptr, nullptr}, 4},                  // a grouped triangle and diamond, an arrow, a freeform
    };
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE("slide " + std::to_string(i + 1) + ": " + p[i].text);
        for (const char *w : cases[i].words) {
            if (w) {
                EXPECT_NE(p[i].text.find(w), std::string::npos) << w;
            }
        }
        EXPECT_GE(p[i].paths, cases[i].minPaths);
    }
    // The list items carry their bullets.
    EXPECT_NE(p[1].text.find("* "), std::string::npos);
    // The master's placeholder prompts are not slide content.
    for (const Page &page : p)
        EXPECT_EQ(page.text.find("Click to edit"), std::string::npos);
}

TEST_F(PptTest, PageByPageBuildsTheFirstSlideFirst)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("slides.ppt"), &doc, true), 0);
    std::vector<Page> p = pages(doc);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NE(p[0].text.find("Quarterly Report"), std::string::npos);
    EXPECT_EQ(p[1].text, "");   // pending until asked for
    EXPECT_EQ(p[2].text, "");
    EXPECT_EQ(Ppt_buildPage(doc, 2, 0, 0), 0);
    EXPECT_EQ(Ppt_buildPage(doc, 1, 0, 0), 0);
    EXPECT_EQ(Ppt_buildPage(doc, 4, 0, 0), PPT_ERR_FORMAT);
    p = pages(doc);
    EXPECT_NE(p[1].text.find("Agenda"), std::string::npos);
    EXPECT_NE(p[2].text.find("Thank you"), std::string::npos);
    EXPECT_GE(p[2].paths, 1);
    // Closing the document frees the presentation kept for its pages (LeakSanitizer watches).
}

// Text whose runs name no colour, size or weight takes them from the master's text styles by its
// text type and level: Impress writes the master's title and outline styles only there.
TEST_F(PptTest, RunsTakeWhatTheyLackFromTheMasterTextStyles)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("styled.ppt"), &doc), 0);
    const std::vector<Page> p = pages(doc);
    ASSERT_EQ(p.size(), 1u);
    int titles = 0, points = 0;
    for (const StyledRun &r : p[0].runs) {
        SCOPED_TRACE(r.text);
        if (r.text.find("Master") != std::string::npos || r.text.find("title") != std::string::npos) {
            titles++;
            EXPECT_EQ(r.rgb, 0x008000u);
            EXPECT_EQ(r.size, 40 * 65536 / 72);
            EXPECT_TRUE(r.bold);
        } else if (r.text.find("point") != std::string::npos) {
            points++;
            EXPECT_EQ(r.rgb, 0x0000CCu);
            EXPECT_EQ(r.size, 30 * 65536 / 72);
            EXPECT_TRUE(r.italic);
            EXPECT_FALSE(r.bold);
        }
    }
    EXPECT_GE(titles, 1);
    EXPECT_GE(points, 2);
    // The outline's bullet, upright where its text is italic, in the bullet font Impress names
    // (the runs name the text's face from the font list).
    EXPECT_NE(p[0].text.find("* |First"), std::string::npos) << p[0].text;
    int bullets = 0;
    for (const StyledRun &r : p[0].runs) {
        SCOPED_TRACE(r.text);
        if (r.text == "* ") {
            bullets++;
            EXPECT_FALSE(r.italic);
            EXPECT_EQ(r.face, "starbats");
        } else {
            EXPECT_EQ(r.face, "Times New Roman");
        }
    }
    EXPECT_EQ(bullets, 2);
}

// The master's footer and slide-number places show on every slide as the document's
// headers/footers say, its date place does not: each slide's text as LibreOffice prints it.
TEST_F(PptTest, MasterFootersShowAsTheHeadersFootersSay)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("footers.ppt"), &doc), 0);
    const std::vector<Page> p = pages(doc);
    ASSERT_EQ(p.size(), 2u);
    // The master's shapes are drawn before the slide's.
    const char *expected[2] = {"Northwind Traders|1|First slide", "Northwind Traders|2|Second slide"};
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(p[i].text, expected[i]);
}

TEST(PptHeadersFooters, RecordsAndDateFormats)
{
    auto rec = [](int instance, int type, std::vector<uint8_t> body) {
        std::vector<uint8_t> b = {(uint8_t)(instance << 4), (uint8_t)(instance >> 4), (uint8_t)type, (uint8_t)(type >> 8),
                                  (uint8_t)body.size(), (uint8_t)(body.size() >> 8), 0, 0};
        for (uint8_t v : body)
            b.push_back(v);
        return b;
    };
    std::vector<uint8_t> c = rec(0, 4058, {3, 0, 0x2C, 0}); /* format 3; slide number, footer, user date */
    for (auto t : {std::pair<int, const char *>{2, "Old"}, {2, "Foot"}, {0, "1 May"}, {1, "Head"}}) {
        std::vector<uint8_t> chars;
        for (const char *k = t.second; *k; k++)
            chars.push_back((uint8_t)*k), chars.push_back(0);
        const std::vector<uint8_t> r = rec(t.first, 4026, chars);
        c.insert(c.end(), r.begin(), r.end());
    }
    PptHeadersFooters hf{};
    ASSERT_EQ(Ppt_readHeadersFooters(&hf, c.data(), (uint32_t)c.size()), 0);
    EXPECT_EQ(hf.read, 1);
    EXPECT_EQ(hf.formatId, 3u);
    EXPECT_EQ(hf.flags, 0x2Cu);
    EXPECT_EQ(std::u16string(hf.footer), u"Foot"); /* the later text of a kind wins */
    EXPECT_EQ(std::u16string(hf.userDate), u"1 May");
    EXPECT_EQ(std::u16string(hf.header), u"Head");
    // A text that claims more than the container holds, another record type, a long atom.
    for (size_t cut : {c.size() - 1, (size_t)8 + 4 + 8 + 2}) {
        PptHeadersFooters h{};
        EXPECT_EQ(Ppt_readHeadersFooters(&h, c.data(), (uint32_t)cut), PPT_ERR_FORMAT) << cut;
    }
    std::vector<uint8_t> odd = rec(0, 4058, {0, 0, 8, 0, 0, 0});
    const std::vector<uint8_t> other = rec(0, 4000, {65, 0});
    odd.insert(odd.end(), other.begin(), other.end());
    PptHeadersFooters h{};
    EXPECT_EQ(Ppt_readHeadersFooters(&h, odd.data(), (uint32_t)odd.size()), PPT_ERR_FORMAT);
    // A first record of another type in the atom's place (a text of the right size) is not read
    // as the format and flags.
    for (int type : {4026, 4057, 4059}) {
        std::vector<uint8_t> wrong = rec(0, type, {3, 0, 0x2C, 0});
        PptHeadersFooters w{};
        EXPECT_EQ(Ppt_readHeadersFooters(&w, wrong.data(), (uint32_t)wrong.size()), PPT_ERR_FORMAT) << type;
        EXPECT_EQ(w.read, 0);
        EXPECT_EQ(w.flags, 0u);
    }

    struct tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_wday = 4;
    t.tm_hour = 0;
    t.tm_min = 5;
    t.tm_sec = 9;
    const struct {
        uint32_t id;
        int hour;
        const char *text;
    } cases[] = {{0, 0, "05/03/2026"},          {1, 0, "Thursday, 05 March 2026"}, {2, 0, " 5 March, 2026"},
                 {3, 0, "05 March 2026"},       {4, 0, " 5-Mar-26"},               {5, 0, "March 26"},
                 {6, 0, "Mar-26"},              {7, 13, "05/03/2026 13:05"},       {8, 13, "05/03/2026 13:05:09"},
                 {9, 13, "13:05"},              {10, 13, "13:05:09"},              {11, 0, "12:05 AM"},
                 {11, 13, " 1:05 PM"},          {11, 12, "12:05 PM"},              {99, 0, "05/03/2026"}};
    for (const auto &k : cases) {
        t.tm_hour = k.hour;
        char out[28];
        Ppt_formatDate(&t, k.id, out);
        EXPECT_STREQ(out, k.text) << k.id;
    }
    t.tm_year = 2000000000; /* cut to the field's length, never past it */
    char out[28];
    Ppt_formatDate(&t, 1, out);
    EXPECT_EQ(strlen(out), 27u);
}

// Hand-made text master style records: the centred types' level number and numeric field order,
// later records overriding field by field, inheritance between types and levels, an oversized
// record refused.
// A paragraph's bullet takes its own colour and size (as a percentage of the text's) when its
// flags say so, and never the text's weight; a paragraph without the flags keeps the text's.
// Its character goes through the Wingdings and Symbol tables in those fonts, and becomes a round
// bullet in others unless it is one of the plain marks; its face is the bullet font when its
// flags say so, else the text's.
TEST_F(PptTest, BulletsTakeTheirOwnColourAndSize)
{
    auto u16 = [](std::vector<uint8_t> &b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::vector<uint8_t> &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    struct Case {
        int flags;        /* bullet flags of the first paragraph */
        int ch, font;     /* bullet character and font index */
        const char *shown;
        const char *face; /* the bullet's face */
        uint32_t rgb;     /* the bullet's colour */
        int32_t size;     /* and size, 16.16 inches */
    } cases[] = {
        {0xD, '-', 0, "- ", "Times", 0xFF0000, 30 * 65536 / 72}, /* colour and size of its own */
        {0x5, '-', 0, "- ", "Times", 0xFF0000, 20 * 65536 / 72}, /* colour only */
        {0x1, '-', 0, "- ", "Times", 0x00FF00, 20 * 65536 / 72}, /* neither: the text's */
        {0x3, 0xB7, 0, "* ", "Arial", 0x00FF00, 20 * 65536 / 72}, /* a character Arial's bullets do not keep */
        {0x3, 'o', 0, "* ", "Arial", 0x00FF00, 20 * 65536 / 72},
        {0x3, 'l', 1, "? ", "Wingdings", 0x00FF00, 20 * 65536 / 72}, /* Wingdings' round bullet (not ASCII) */
        {0x3, 0xB7, 2, "* ", "Symbol", 0x00FF00, 20 * 65536 / 72}, /* Symbol's bullet */
        {0x3, 'l', 9, "* ", "Arial", 0x00FF00, 20 * 65536 / 72},  /* no such font: the first one's */
        {0x1, 'l', 1, "? ", "Times", 0x00FF00, 20 * 65536 / 72},  /* Wingdings' character, the text's face */
    };
    PptFont fonts[4] = {{u"Arial"}, {u"Wingdings"}, {u"Symbol"}, {u"Times"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.flags);
        SCOPED_TRACE(k.ch);
        std::vector<uint8_t> props;
        u32(props, 2);              /* "A" and its paragraph mark */
        u16(props, 0);
        u32(props, 0xFF);           /* bullet flags, character, font, size, colour */
        u16(props, k.flags);
        u16(props, k.ch);
        u16(props, k.font);
        u16(props, 150);            /* percent */
        u32(props, 0xFE0000FF);     /* red, given as red, green and blue */
        u32(props, 2);              /* "B" and the end, counted as in saved files: no bullet */
        u16(props, 0);
        u32(props, 0);
        u32(props, 4);              /* all of it bold, in Times, 20 points, green */
        u32(props, 0x70001);
        u16(props, 1);
        u16(props, 3);
        u16(props, 20);
        u32(props, 0xFE00FF00);
        char16_t chars[] = {u'A', 13, u'B', 0};
        PptText text{};
        text.type = 4;
        text.chars = chars;
        text.count = 3;
        text.props = props.data();
        text.propsLength = (uint32_t)props.size();
        text.fieldPos = -1;
        const Page page = drawn(text, 4, 2, nullptr, fonts, 4);
        ASSERT_GE(page.runs.size(), 3u) << page.text;
        EXPECT_EQ(page.runs[0].text, k.shown);
        EXPECT_EQ(page.runs[0].rgb, k.rgb);
        EXPECT_EQ(page.runs[0].size, k.size);
        EXPECT_EQ(page.runs[0].face, k.face);
        EXPECT_FALSE(page.runs[0].bold);
        for (size_t i = 1; i < page.runs.size(); i++) {
            SCOPED_TRACE(page.runs[i].text);
            EXPECT_EQ(page.runs[i].face, "Times"); /* the bullet's face ends with it */
            EXPECT_EQ(page.runs[i].rgb, 0x00FF00u);
            EXPECT_EQ(page.runs[i].size, 20 * 65536 / 72);
            EXPECT_TRUE(page.runs[i].bold);
            EXPECT_EQ(page.runs[i].text.find('-'), std::string::npos); /* the second paragraph has none */
        }
    }
}

// A text ruler places each level's first line at its indent and the lines after a break at its
// left margin; a ruler cut short keeps the values before the cut.
TEST_F(PptTest, RulerIndentsPlaceLines)
{
    auto u16 = [](std::vector<uint8_t> &b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::vector<uint8_t> &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    std::vector<uint8_t> props;
    u32(props, 4);      /* "A", line break, "B", paragraph mark: level 0 */
    u16(props, 0);
    u32(props, 0);
    u32(props, 2);      /* "C" and the end: level 1 */
    u16(props, 1);
    u32(props, 0);
    u32(props, 6);
    u32(props, 0);
    std::vector<uint8_t> ruler;
    u32(ruler, 0x8 | 0x100 | 0x10 | 0x200);
    u16(ruler, 576);    /* level 0: left margin 1 inch, */
    u16(ruler, 288);    /* indent half an inch */
    u16(ruler, 1152);   /* level 1: both 2 inches */
    u16(ruler, 1152);
    struct Case {
        uint32_t rulerLength;
        int32_t a, b, c;  /* where each line starts */
    } cases[] = {
        {(uint32_t)ruler.size(), 32768, 65536, 131072},
        {6, 0, 65536, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.rulerLength);
        char16_t chars[] = {u'A', 11, u'B', 13, u'C', 0};
        PptText text{};
        text.type = 4;
        text.chars = chars;
        text.count = 5;
        text.props = props.data();
        text.propsLength = (uint32_t)props.size();
        text.ruler = ruler.data();
        text.rulerLength = k.rulerLength;
        text.fieldPos = -1;
        const Page page = drawn(text, 4, 2);
        ASSERT_EQ(page.runs.size(), 3u) << page.text;
        EXPECT_EQ(page.runs[0].x, k.a);
        EXPECT_EQ(page.runs[1].x, k.b);
        EXPECT_EQ(page.runs[2].x, k.c);
    }
}

// Space after in master units, space before as a share of a doubled line, and a line spacing in
// master units move the following baselines down by just that much.
TEST_F(PptTest, ParagraphSpacingMovesLines)
{
    auto u16 = [](std::vector<uint8_t> &b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::vector<uint8_t> &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    std::vector<uint8_t> props;
    u32(props, 2);      /* "A": half an inch after */
    u16(props, 0);
    u32(props, 0x4000);
    u16(props, -288);
    u32(props, 2);      /* "B": double lines, half a line before */
    u16(props, 0);
    u32(props, 0x3000);
    u16(props, 200);
    u16(props, 50);
    u32(props, 2);      /* "C": lines two inches high */
    u16(props, 0);
    u32(props, 0x1000);
    u16(props, -1152);
    u32(props, 6);      /* all 18 points */
    u32(props, 0x20000);
    u16(props, 18);
    char16_t chars[] = {u'A', 13, u'B', 13, u'C', 0};
    PptText text{};
    text.type = 4;
    text.chars = chars;
    text.count = 5;
    text.props = props.data();
    text.propsLength = (uint32_t)props.size();
    text.fieldPos = -1;
    const Page page = drawn(text, 4, 4);
    ASSERT_EQ(page.runs.size(), 3u) << page.text;
    const int32_t size = 16384, single = 16384 * 6 / 5;
    EXPECT_EQ(page.runs[0].y, size);
    const int32_t b = single + 32768 + 16384 + size; /* A's line and space; B's space before: 50% of 2 x 18 pt */
    EXPECT_EQ(page.runs[1].y, b);
    EXPECT_EQ(page.runs[2].y, b - size - 16384 + 2 * single + 16384 + size); /* after B's double line */
}

// Space before and after a paragraph of small and large text scales with its largest text, even
// when the line it falls on holds only the small text.
TEST_F(PptTest, SpacingFollowsTheParagraphsLargestText)
{
    auto u16 = [](std::vector<uint8_t> &b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::vector<uint8_t> &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    std::vector<uint8_t> props;
    u32(props, 4);       /* "a", line break, "B": a whole line of space before */
    u16(props, 0);
    u32(props, 0x2000);
    u16(props, 100);
    u32(props, 4);       /* "C", line break, "d": half a line after */
    u16(props, 0);
    u32(props, 0x4000);
    u16(props, 50);
    u32(props, 2);       /* "e" and the end */
    u16(props, 0);
    u32(props, 0);
    for (auto run : {std::pair<int, int>{2, 10}, {4, 40}, {4, 10}}) { /* lower case 10 points, capitals 40 */
        u32(props, (uint32_t)run.first);
        u32(props, 0x20000);
        u16(props, run.second);
    }
    char16_t chars[] = {u'a', 11, u'B', 13, u'C', 11, u'd', 13, u'e', 0};
    PptText text{};
    text.type = 4;
    text.chars = chars;
    text.count = 9;
    text.props = props.data();
    text.propsLength = (uint32_t)props.size();
    text.fieldPos = -1;
    const Page page = drawn(text, 4, 4);
    ASSERT_EQ(page.runs.size(), 5u) << page.text;
    const int32_t small = 10 * 65536 / 72, large = 40 * 65536 / 72;
    const int32_t h1 = small * 6 / 5 + large;                      /* before: 100% of 40 points */
    const int32_t h2 = large * 6 / 5, h3 = h2;
    const int32_t h4 = small * 6 / 5 + (int32_t)(50 * 100 * (int64_t)large / 10000); /* after: 50% of 40 */
    EXPECT_EQ(page.runs[0].y, large + small);
    EXPECT_EQ(page.runs[1].y, h1 + large);
    EXPECT_EQ(page.runs[2].y, h1 + h2 + large);
    EXPECT_EQ(page.runs[3].y, h1 + h2 + h3 + small);
    EXPECT_EQ(page.runs[4].y, h1 + h2 + h3 + h4 + small);
}

// Underlined runs and raised and lowered ones: each run says its own decoration and vertical
// alignment, so neither carries over to the plain run after it; the bullet is never underlined;
// a master's position fills a run that names none.
TEST_F(PptTest, UnderlinePositionAndShadowFollowTheirRuns)
{
    auto u16 = [](std::vector<uint8_t> &b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::vector<uint8_t> &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    std::vector<uint8_t> props;
    u32(props, 9);       /* one paragraph with a bullet */
    u16(props, 0);
    u32(props, 0x1);
    u16(props, 1);
    u32(props, 2);       /* "Up": underlined, raised 30% */
    u32(props, 0x80001);
    u16(props, 4);
    u16(props, 30);
    u32(props, 2);       /* "Dn": lowered 25%, shadowed */
    u32(props, 0x80001);
    u16(props, 0x10);
    u16(props, -25);
    u32(props, 3);       /* " Pl" and the end: nothing of their own */
    u32(props, 0);
    char16_t chars[] = {u'U', u'p', u'D', u'n', u' ', u'P', u'l', 13, 0};
    PptMasterStyles m{};
    m.chars[4][0].hasPosition = 1; /* the master lowers what names no position */
    m.chars[4][0].position = -10;
    for (const bool master : {false, true}) {
        SCOPED_TRACE(master);
        PptText text{};
        text.type = 4;
        text.chars = chars;
        text.count = 7;
        text.props = props.data();
        text.propsLength = (uint32_t)props.size();
        text.fieldPos = -1;
        const Page page = drawn(text, 4, 2, master ? &m : nullptr);
        ASSERT_EQ(page.runs.size(), 4u) << page.text;
        const struct {
            const char *text;
            int underline, valign, shadow;
        } expected[4] = {{"* ", 0, 131, 0}, {"Up", 1, 131, 0}, {"Dn", 0, 130, 128}, {" Pl", 0, master ? 130 : 36, 0}};
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(page.runs[(size_t)i].text, expected[i].text);
            EXPECT_EQ(page.runs[(size_t)i].underline, expected[i].underline);
            EXPECT_EQ(page.runs[(size_t)i].valign, expected[i].valign);
            EXPECT_EQ(page.runs[(size_t)i].shadow, expected[i].shadow);
        }
    }
}

// A tab reaches the next of the default stops its master level gives (counted from the box's
// left edge), also past a word wider than one stop; without a stop size it stays a space.
TEST_F(PptTest, TabsReachTheDefaultStops)
{
    const struct {
        const char16_t *chars;
        int defaultTab;     /* master units; 0: none given */
        std::vector<std::string> texts;
        std::vector<int32_t> x;
    } cases[] = {
        {u"A\tBB\tC", 576, {"A ", "BB ", "C"}, {0, 65536, 131072}},
        {u"WWWWWWWWWW\tC", 576, {"WWWWWWWWWW ", "C"}, {0, 196608}}, /* 2.36 inches of W */
        {u"WWWW\tC", 576, {"WWWW ", "C"}, {0, 65536}},                  /* a stop nearer than a space */
        {u"A\tB", 288, {"A ", "B"}, {0, 32768}},
        {u"A\tB", 0, {"A B"}, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.defaultTab);
        std::u16string chars(c.chars);
        PptText text{};
        text.type = 4;
        text.chars = chars.data();
        text.count = (uint32_t)chars.size();
        text.fieldPos = -1;
        PptMasterStyles m{};
        m.chars[4][0].hasSize = 1;
        m.chars[4][0].size = 18;
        m.paras[4][0].hasDefaultTab = c.defaultTab != 0;
        m.paras[4][0].defaultTab = c.defaultTab;
        const Page page = drawn(text, 4, 2, &m);
        ASSERT_EQ(page.runs.size(), c.texts.size()) << page.text;
        for (size_t i = 0; i < c.texts.size(); i++) {
            EXPECT_EQ(page.runs[i].text, c.texts[i]) << i;
            EXPECT_EQ(page.runs[i].x, c.x[i]) << i;
        }
    }
}

TEST(PptMasterStyles, RecordsFillAndInheritTheirSlots)
{
    auto u16 = [](std::vector<uint8_t> &b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::vector<uint8_t> &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    PptMasterStyles m{};
    // Body (type 1), one level: centred, then bold, size 20 (its East Asian font comes first).
    std::vector<uint8_t> body;
    u16(body, 1);
    u32(body, 0x20F00);   /* paragraph: alignment and default tab size (level 0's table) */
    u16(body, 1);
    u16(body, 576);
    u32(body, 0x220001);  /* character: style word, bits 21 and 17 */
    u16(body, 1);
    u16(body, 7);         /* East Asian font */
    u16(body, 20);        /* size */
    ASSERT_EQ(Ppt_readTextMasterStyle(&m, body.data(), (uint32_t)body.size(), 1), 0);
    // Quarter body (type 8): a level number first, fields in numeric order: size 14 before the font.
    std::vector<uint8_t> quarter;
    u16(quarter, 1);
    u16(quarter, 0);      /* level number */
    u32(quarter, 0x1);    /* bullet flags only */
    u16(quarter, 1);
    u32(quarter, 0x220000);
    u16(quarter, 14);
    u16(quarter, 7);
    ASSERT_EQ(Ppt_readTextMasterStyle(&m, quarter.data(), (uint32_t)quarter.size(), 8), 0);
    // A second body record gives only a colour: the earlier size and alignment stay.
    std::vector<uint8_t> again;
    u16(again, 1);
    u32(again, 0);
    u32(again, 0x40000);
    u32(again, 0x07000000);
    ASSERT_EQ(Ppt_readTextMasterStyle(&m, again.data(), (uint32_t)again.size(), 1), 0);
    Ppt_resolveMasterStyles(&m);
    EXPECT_EQ(m.chars[1][0].size, 20);
    EXPECT_TRUE(m.chars[1][0].hasColour);
    EXPECT_EQ(m.paras[1][0].align, 1);
    EXPECT_EQ(m.paras[1][0].defaultTab, 576);
    EXPECT_EQ(m.paras[1][3].defaultTab, 576);     /* later levels from the first */
    EXPECT_EQ(m.chars[1][4].size, 20);            /* later levels from the first */
    EXPECT_EQ(m.chars[8][0].size, 14);            /* its own size wins */
    EXPECT_EQ(m.paras[8][2].bulletFlags, 1);
    EXPECT_EQ(m.paras[8][2].align, 1);            /* from body */
    EXPECT_EQ(m.chars[5][3].style, 1);            /* centred body from body */
    EXPECT_FALSE(m.chars[6][0].hasSize);          /* centred title: the title has none */
    std::vector<uint8_t> big(301, 0);
    EXPECT_EQ(Ppt_readTextMasterStyle(&m, big.data(), 301, 0), PPT_ERR_FORMAT);
    EXPECT_EQ(Ppt_readTextMasterStyle(&m, body.data(), (uint32_t)body.size(), 9), 0); /* no slots: ignored */
}

// Text direction: read from slide text (mask bit 0x200000) and a master's first level (0x100000);
// the document's right-to-left flag is the default of "other", which body and title inherit
// unless a style gives its own. The half and quarter bodies take the centred body's left margin.
TEST(PptMasterStyles, TextDirectionAndPartBodyMargins)
{
    const uint8_t slide[] = {0x00, 0x00, 0x20, 0x00, 0x01, 0x00};   /* mask 0x200000: direction 1 */
    PptParaProps pp;
    ASSERT_EQ(Ppt_parseParaProps(slide, sizeof slide, &pp, 0), sizeof slide);
    EXPECT_TRUE(pp.hasDirection);
    EXPECT_EQ(pp.direction, 1);
    const uint8_t master[] = {0x00, 0x00, 0x10, 0x00, 0x00, 0x00};  /* mask 0x100000: direction 0 */
    ASSERT_EQ(Ppt_parseParaProps(master, sizeof master, &pp, 1), sizeof master);
    EXPECT_TRUE(pp.hasDirection);
    EXPECT_EQ(pp.direction, 0);
    EXPECT_EQ(Ppt_parseParaProps(slide, sizeof slide - 1, &pp, 0), 0u); /* the field cut short */

    for (int rightToLeft : {0, 1}) {
        SCOPED_TRACE(rightToLeft);
        PptMasterStyles m{};
        m.paras[0][0].hasDirection = 1; /* the title says left to right itself */
        m.paras[5][2].hasLeftMargin = 1;
        m.paras[5][2].leftMargin = 576;
        m.paras[8][2].hasLeftMargin = 1;
        m.paras[8][2].leftMargin = 288;
        Ppt_resolveMasterStyles(&m, rightToLeft);
        EXPECT_EQ(m.paras[4][0].direction, rightToLeft);
        EXPECT_EQ(m.paras[1][3].direction, rightToLeft); /* body from "other", later levels from the first */
        EXPECT_EQ(m.paras[6][0].direction, 0);           /* the centred title from the title */
        EXPECT_EQ(m.paras[7][2].leftMargin, 576);
        EXPECT_EQ(m.paras[8][2].leftMargin, 288);        /* its own margin stays */
        EXPECT_FALSE(m.paras[7][0].hasLeftMargin);
    }
}

// A shape's text turns by its font direction, half a turn more when the shape is mirrored
// across its lines (horizontally for odd turns, vertically for even ones), then by its flow.
TEST(PptTextTurn, FontDirectionMirrorsAndFlow)
{
    enum { FLIP_H = 0x40, FLIP_V = 0x80 };
    const struct {
        uint32_t direction, flags, flow;
        int turn;
    } cases[] = {
        {0, 0, 0, 0},      {1, 0, 0, 1},      {3, 0, 0, 3},      {5, 0, 0, 1},       /* only the low bits */
        {0, FLIP_V, 0, 2}, {0, FLIP_H, 0, 0}, {1, FLIP_H, 0, 3}, {1, FLIP_V, 0, 1},
        {0, 0, 1, 3},      {0, 0, 3, 3},      {0, 0, 5, 3},      {0, 0, 2, 1},       /* down; up */
        {0, 0, 4, 0},      {1, 0, 1, 0},      {2, FLIP_V, 2, 1}, {3, FLIP_H, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.flags << " " << c.flow);
        EXPECT_EQ(Ppt_textTurn(c.direction, c.flags, c.flow), c.turn);
    }
}

TEST_F(PptTest, MimeTypesAndSniffing)
{
    struct Case {
        const char16_t *mime;
        int confidence;
    } cases[] = {{u"application/vnd.ms-powerpoint", 100}, {u"APPLICATION/POWERPOINT", 100},
                 {u"application/mspowerpoint", 0},         {u"application/msword", 0}};
    for (const Case &c : cases) {
        int conf = -1;
        EXPECT_EQ(Ppt_mimeConfidence(ctx, &ops, c.mime, &conf), 0);
        EXPECT_EQ(conf, c.confidence);
    }
    const std::string bytes = fixture("slides.ppt");
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, nullptr, &s), 0);
    int conf = 0, kind = 0;
    EXPECT_EQ(Ppt_sniff(ctx, &ops, s, &conf, &kind), 0);
    EXPECT_EQ(conf, PPT_SNIFF_CONFIDENCE);
    EXPECT_EQ(kind, PPT_CONTENT_KIND);
    Edr_Stream_close(s);
}

// Replaces every occurrence of a byte pattern.
std::string replaced(std::string s, const std::string &from, const std::string &to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string wide(const char *a)
{
    std::string s;
    for (; *a; a++)
        s += std::string(1, *a) + std::string(1, '\0');
    return s;
}

TEST_F(PptTest, DamagedPresentationsGiveTheirCodes)
{
    const std::string good = fixture("slides.ppt");
    const std::string plainSig("\x5F\xC0\x91\xE3", 4), encSig("\xDF\xC4\xD1\xF3", 4);
    struct Case {
        const char *name;
        std::string bytes;
        int code;
    } cases[] = {
        {"encrypted", replaced(good, plainSig, encSig), PPT_ERR_ENCRYPTED},
        {"no document stream", replaced(good, wide("PowerPoint Document"), wide("PowerPoint Documenx")), PPT_ERR_NO_DOCUMENT},
        {"no current user", replaced(good, wide("Current User"), wide("Current Usex")), PPT_ERR_NO_CURRENT_USER},
        {"not a compound file", std::string(600, 'x'), 3592},
    };
    for (const Case &c : cases) {
        Edr_Doc *doc = nullptr;
        EXPECT_EQ(open(c.bytes, &doc), c.code) << c.name;
    }
    // Without its picture stream, or with its drawing group's records cut short, a presentation
    // of drawings still opens with every slide; only the pictures are missing.
    const std::string drawings = fixture("drawings.ppt");
    std::string cutGroup = drawings;
    const size_t group = cutGroup.find(std::string("\x0F\x00\x00\xF0", 4));
    ASSERT_NE(group, std::string::npos);
    cutGroup[group + 7] = 0x7F; // the drawing group claims far more than it holds
    for (const std::string &b : {replaced(drawings, wide("Pictures"), wide("Picturex")), cutGroup}) {
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(b, &doc), 0);
        const std::vector<Page> p = pages(doc);
        EXPECT_EQ(p.size(), 5u);
        EXPECT_GE(p[1].paths, 1) << "the rotated rectangle";
    }
}

// A damaged headers/footers record, the document's or a slide's (its atom's type changed, so it
// is read as no atom), is dropped and the presentation opens with every slide: with the
// document's dropped the slides keep the footers of their own records (the whole file used to be
// refused); slides whose own are dropped (both slides' records are alike, so both) fall back to
// the document's, which shows no footer places in this file.
TEST_F(PptTest, DamagedHeadersFootersRecordsAreDropped)
{
    const std::string good = fixture("footers.ppt");
    // The document's container (instance 3, 12 bytes) and the slides' (54 bytes), with their atoms.
    const std::string documentRecord("\x3F\x00\xD9\x0F\x0C\x00\x00\x00\x00\x00\xDA\x0F", 12);
    const std::string slideRecord("\x0F\x00\xD9\x0F\x36\x00\x00\x00\x00\x00\xDA\x0F", 12);
    ASSERT_NE(good.find(documentRecord), std::string::npos);
    ASSERT_NE(good.find(slideRecord), std::string::npos);
    std::string documentDamaged = documentRecord, slideDamaged = slideRecord;
    documentDamaged[10] = '\xDB';
    slideDamaged[10] = '\xDB';
    const struct {
        const char *name;
        std::string bytes;
        const char *first, *second;
    } cases[] = {
        {"document", replaced(good, documentRecord, documentDamaged), "Northwind Traders|1|First slide",
         "Northwind Traders|2|Second slide"},
        {"slides", replaced(good, slideRecord, slideDamaged), "First slide", "Second slide"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(c.bytes, &doc), 0);
        const std::vector<Page> p = pages(doc);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].text, c.first);
        EXPECT_EQ(p[1].text, c.second);
    }
}


TEST_F(PptTest, FlippedAndCutBytesNeverCrashOrHang)
{
    const std::string files[2] = {fixture("slides.ppt"), fixture("drawings.ppt")};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    uint32_t x = 777;
    for (int round = 0; round < 300 && std::chrono::steady_clock::now() < deadline; round++) {
        // The presentation of drawings carries a picture store, pictures and rotated shapes.
        std::string b = files[round % 2];
        if (round % 10 == 9) {
            b.resize(b.size() * (round % 7 + 1) / 8);
        } else {
            for (int k = 0; k < 8; k++) {
                x = x * 1103515245 + 12345;
                b[(x >> 8) % b.size()] = (char)(x >> 24);
            }
        }
        Edr_Doc *doc = nullptr;
        open(b, &doc); // any code will do; ASan and UBSan watch the reading
    }
}

} // namespace

namespace {

// A text's paragraphs as Ppt_outputText builds them into a fresh document with a style sheet.
class PptParagraphsTest : public PptTest {
protected:
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    PptDoc p{};
    PptMasterStyles styles{};
    PptFont fonts[3] = {{u"Arial"}, {u"Wingdings"}, {u"Symbol"}};

    void SetUp() override
    {
        PptTest::SetUp();
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        p.engine = ctx;
        p.doc = doc;
        p.styles = &styles;
        p.fonts = fonts;
        p.fontCount = 3;
        p.nextClass = 4;
        ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &p.styleSheet), 0);
        ASSERT_EQ(Edr_Doc_addStyleSheet(doc, p.styleSheet), 0);
        Edr_StyleSheet_release(p.styleSheet);
    }
    void TearDown() override
    {
        Ppt_freeClassTables(&p);
        PptTest::TearDown();
    }
    // Outputs chars (text type 4) under the document's root; the paragraphs are its children.
    std::vector<Edr_Node *> output(std::u16string chars)
    {
        PptText text{};
        text.type = 4;
        text.chars = chars.data();
        text.count = (uint32_t)chars.size();
        text.fieldPos = -1;
        EXPECT_EQ(Ppt_outputText(&p, root, &text), 0);
        std::vector<Edr_Node *> out;
        for (Edr_Node *n = Edr_Node_getFirstChild(root); n; n = n->next)
            out.push_back(n);
        return out;
    }
    static std::u16string textOf(Edr_Node *n)
    {
        return std::u16string(n->u.text.chars, n->u.text.count);
    }
    std::vector<int32_t> classesOf(Edr_Node *n)
    {
        int32_t *c = nullptr;
        Edr_Obj_getStyleClasses(doc, n, &c);
        std::vector<int32_t> out;
        for (int32_t *k = c; k && *k; k++)
            out.push_back(*k);
        Pal_Mem_free(c);
        return out;
    }
    int32_t typeOf(Edr_Node *n)
    {
        int32_t t = 0;
        Edr_Obj_getElementType(doc, n, &t);
        return t;
    }
    const Edr_StyleValue *prop(int32_t id, int32_t property)
    {
        const Edr_Rule *r = ruleOf(doc, id);
        return r ? Edr_Rule_findProperty(r, property) : nullptr;
    }
};

} // namespace

// Paragraph marks, line breaks and a leading space: A CR B CR is three paragraphs, the last an
// empty one without bullet; A VT B puts B in a line group; the bullet group (class 2) holds its
// mark and a tab.
TEST_F(PptParagraphsTest, ParagraphsLinesAndBullets)
{
    styles.paras[4][0].hasBulletFlags = 1;
    styles.paras[4][0].bulletFlags = 1;
    std::vector<Edr_Node *> paras = output(u"A\rB\r");
    ASSERT_EQ(paras.size(), 3u);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        Edr_Node *bullet = Edr_Node_getFirstChild(paras[i]);
        ASSERT_EQ(Edr_Node_getType(bullet), EDR_NODE_GROUP);
        EXPECT_EQ(classesOf(bullet), std::vector<int32_t>{2});
        EXPECT_EQ(textOf(Edr_Node_getFirstChild(bullet)), std::u16string(u"\u2022\t"));
        ASSERT_NE(bullet->next, nullptr);
        EXPECT_EQ(textOf(bullet->next), i ? u"B" : u"A");
        const std::vector<int32_t> cls = classesOf(paras[i]);
        ASSERT_EQ(cls.size(), 1u);
        ASSERT_NE(prop(cls[0], 34), nullptr);
        EXPECT_EQ(Edr_Style_getType(prop(cls[0], 34)), 39) << "a block";
    }
    Edr_Node *last = Edr_Node_getFirstChild(paras[2]);
    ASSERT_EQ(Edr_Node_getType(last), EDR_NODE_TEXT) << "no bullet";
    EXPECT_EQ(textOf(last), std::u16string(u"\u00A0"));
    EXPECT_EQ(last->next, nullptr);
    // Every paragraph's element type is its master's character style.
    EXPECT_EQ(typeOf(paras[0]), typeOf(paras[2]));

    styles.paras[4][0].hasBulletFlags = 0;
    const size_t before = paras.size();
    paras = output(u" lead\vnext");
    ASSERT_EQ(paras.size(), before + 1);
    Edr_Node *first = Edr_Node_getFirstChild(paras.back());
    ASSERT_EQ(Edr_Node_getType(first), EDR_NODE_TEXT);
    EXPECT_EQ(textOf(first), std::u16string(u"\u00A0lead"));
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(typeOf(first->next), 1) << "a line group";
    EXPECT_EQ(textOf(Edr_Node_getFirstChild(first->next)), u"next");
    // The line group is a block by the sheet's rule for element type 1.
    bool lineRule = false;
    for (Edr_Rule *r = Edr_StyleSheet_firstRule(p.styleSheet); r; r = Edr_StyleSheet_nextRule(r))
        lineRule |= r->selectors && r->selectors->value == 1 && Edr_Rule_findProperty(r, 34);
    EXPECT_TRUE(lineRule);
}

// The mark a bullet shows: Wingdings and Symbol through their tables, other fonts' marks beyond
// the plain ones as a round bullet.
TEST_F(PptParagraphsTest, BulletMarksByTheirFont)
{
    const uint16_t *wingdings = Charset_singleByteTable(CHARSET_WINGDINGS);
    ASSERT_NE(wingdings, nullptr);
    const struct {
        int font, mark;
        char16_t shown;
    } cases[] = {{0, '-', u'-'}, {0, 0xB7, 0x2022}, {1, 0x6C, (char16_t)wingdings[0x6C]}, {0, 'x', 0x2022}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mark);
        PptParaProps &pp = styles.paras[4][0];
        pp.hasBulletFlags = 1;
        pp.bulletFlags = 1 | 2;
        pp.hasBulletFont = 1;
        pp.bulletFont = c.font;
        pp.hasBulletChar = 1;
        pp.bulletChar = c.mark;
        const std::vector<Edr_Node *> paras = output(u"text");
        Edr_Node *bullet = Edr_Node_getFirstChild(paras.back());
        ASSERT_EQ(Edr_Node_getType(bullet), EDR_NODE_GROUP);
        EXPECT_EQ(Edr_Node_getFirstChild(bullet)->u.text.chars[0], c.shown);
    }
}

// Style rules: equal character properties share one element type; sizes, margins, indents and
// spacing are turned into the layout's units.
TEST_F(PptParagraphsTest, StyleClassesAndTheirRules)
{
    PptCharProps a{}, b{};
    a.hasSize = b.hasSize = 1;
    a.size = b.size = 18;
    a.hasStyle = b.hasStyle = 1;
    a.style = b.style = 1;
    int32_t ia = 0, ib = 0;
    ASSERT_EQ(Ppt_charStyleClass(&p, &a, &ia), 0);
    ASSERT_EQ(Ppt_charStyleClass(&p, &b, &ib), 0);
    EXPECT_EQ(ia, ib);
    ASSERT_NE(prop(ia, 38), nullptr);
    EXPECT_EQ(Edr_Style_getWord(prop(ia, 38)), 16384);
    EXPECT_EQ(Edr_Style_getType(prop(ia, 43)), 40) << "bold";
    b.style = 2;
    ASSERT_EQ(Ppt_charStyleClass(&p, &b, &ib), 0);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(Edr_Style_getType(prop(ib, 41)), 78) << "italic";

    PptParaProps pp{};
    pp.hasLeftMargin = pp.hasIndent = 1;
    pp.leftMargin = 576;
    pp.indent = 0;
    pp.hasLineSpacing = 1;
    pp.lineSpacing = 100;
    pp.hasSpaceBefore = 1;
    pp.spaceBefore = 20;
    pp.hasAlign = 1;
    pp.align = 1;
    int32_t cls = 0;
    ASSERT_EQ(Ppt_paragraphStyleClass(&p, &pp, &a, &cls), 0);
    EXPECT_EQ(Edr_Style_getWord(prop(cls, 54)), 65536);
    EXPECT_EQ(Edr_Style_getWord(prop(cls, 81)), -65536);
    EXPECT_EQ(Edr_Style_getWord(prop(cls, 51)), 3276);
    EXPECT_EQ(Edr_Style_getType(prop(cls, 79)), 45) << "centred";
    const Edr_StyleValue *ls = prop(cls, 110);
    ASSERT_NE(ls, nullptr);
    const auto *t = reinterpret_cast<const Edr_ValueTriple *>(ls->v1);
    EXPECT_EQ(t->kind, 1);
    EXPECT_EQ(t->a, 100 * 65536);
    EXPECT_EQ(t->b, 0x640000);
    pp.lineSpacing = -288;
    ASSERT_EQ(Ppt_paragraphStyleClass(&p, &pp, &a, &cls), 0);
    t = reinterpret_cast<const Edr_ValueTriple *>(prop(cls, 110)->v1);
    EXPECT_EQ(t->kind, 0);
    EXPECT_EQ(t->a, 32768);
}

// Where a shape's property entry (id) sits in the presentation's bytes: the shape record of
// that shape id and the property table after it. npos when not there.
size_t propertyEntry(const std::string &b, uint32_t shapeId, uint16_t id)
{
    std::string shape("\x0A\xF0\x08\x00\x00\x00", 6);
    for (int k = 0; k < 4; k++)
        shape += (char)(shapeId >> (8 * k) & 0xFF);
    const size_t at = b.find(shape);
    if (at == std::string::npos || at < 2)
        return std::string::npos;
    const size_t table = at - 2 + 16;
    if (table + 8 > b.size() || (uint8_t)b[table + 2] != 0x0B || (uint8_t)b[table + 3] != 0xF0)
        return std::string::npos;
    const unsigned count = ((uint8_t)b[table] | (uint8_t)b[table + 1] << 8) >> 4;
    for (unsigned i = 0; i < count && table + 8 + 6 * i + 6 <= b.size(); i++) {
        const size_t e = table + 8 + 6 * i;
        if ((((uint8_t)b[e] | (uint8_t)b[e + 1] << 8) & 0x3FFF) == id)
            return e;
    }
    return std::string::npos;
}

void setEntry(std::string *b, size_t at, uint16_t id, uint32_t value)
{
    ASSERT_NE(at, std::string::npos);
    (*b)[at] = (char)(id & 0xFF);
    (*b)[at + 1] = (char)(id >> 8);
    for (int k = 0; k < 4; k++)
        (*b)[at + 2 + k] = (char)(value >> (8 * k) & 0xFF);
}

// The anchor keyword (135) and white-space keyword (88, 0 for none) of the text box groups'
// class rules on the page, in order.
void boxRules(Edr_Doc *doc, Edr_Node *n, std::vector<std::pair<int, int>> *out)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        int32_t *classes = nullptr;
        Edr_Obj_getStyleClasses(doc, c, &classes);
        for (int32_t *k = classes; k && *k; k++) {
            const Edr_Rule *r = ruleOf(doc, *k);
            std::pair<int, int> found{0, 0};
            for (const Edr_StyleValue *v = r ? Edr_Rule_firstProperty(r) : nullptr; v; v = Edr_Rule_nextProperty(v)) {
                if (Edr_Style_getProperty(v) == 135)
                    found.first = Edr_Style_getType(v);
                else if (Edr_Style_getProperty(v) == 88)
                    found.second = Edr_Style_getType(v);
            }
            if (found.first)
                out->push_back(found);
        }
        Pal_Mem_free(classes);
        boxRules(doc, c, out);
    }
}

// The text-box rules on page n of a document, in order: the turn (anticlockwise degrees, from the
// matrix property 134; 0 without one), the height (44, inches; -1 without one), the anchor keyword
// (135) and the position (74, inches down and across) given just before the box.
struct BoxTurn {
    double degrees, height;
    int anchor;
    double x, y;
};
void boxTurns(Edr_Doc *doc, Edr_Node *n, std::vector<BoxTurn> *out)
{
    const Edr_Node *before = nullptr;
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; before = c, c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        int32_t *classes = nullptr;
        Edr_Obj_getStyleClasses(doc, c, &classes);
        for (int32_t *k = classes; k && *k; k++) {
            const Edr_Rule *r = ruleOf(doc, *k);
            BoxTurn found{0, -1, 0, -1, -1};
            for (const Edr_StyleValue *v = r ? Edr_Rule_firstProperty(r) : nullptr; v; v = Edr_Rule_nextProperty(v)) {
                if (Edr_Style_getProperty(v) == 135)
                    found.anchor = Edr_Style_getType(v);
                else if (Edr_Style_getProperty(v) == 44)
                    found.height = (double)Edr_Style_getWord(v) / 65536;
                else if (Edr_Style_getProperty(v) == 134 && v->v1) {
                    const int32_t *m = reinterpret_cast<const int32_t *>(v->v1);
                    found.degrees = std::atan2((double)m[1], (double)m[0]) * 180 / M_PI;
                }
            }
            if (before && Edr_Node_getType(before) == EDR_NODE_STYLE &&
                Edr_Style_getProperty(&before->u.style) == 74) {
                found.x = (double)before->u.style.v1 / 65536;
                found.y = -(double)before->u.style.v2 / 65536;
            }
            if (found.anchor)
                out->push_back(found);
        }
        Pal_Mem_free(classes);
        boxTurns(doc, c, out);
    }
}

// Text boxes turned other than by their own quarter turns carry the turn as their rule's matrix
// and the box's inner height, which layout turns the laid-out text about; level boxes carry
// neither, so their text is never cut to the box. LibreOffice-made shapes: level paragraphs, a
// frame turned 30 degrees anticlockwise (inner height 4 cm less LibreOffice's top and bottom
// insets), a rectangle turned a quarter turn (stored with its anchor's sides exchanged: the inner
// height is still the rectangle's own), a frame turned 20 degrees clockwise (4 cm), and text that
// runs top to bottom in an unturned frame (its box turned a quarter turn clockwise: the frame's
// 3 cm width less the side insets is the box's height). That frame anchored at its bottom instead
// (its anchor entry patched) keeps its turn and height and gives its position at the turned box's
// bottom, the inner height further down, with the bottom keyword.
TEST_F(PptTest, TurnedTextBoxesCarryTheirTurnAndHeight)
{
    const double insetsAcross = (61002.0 + 45000.0) / 914400, insetsAlong = 2 * 90000.0 / 914400;
    const double verticalHeight = 3 / 2.54 - insetsAlong;
    const struct {
        const char *file;
        int page;
        uint32_t anchor; /* patched into the slide's shape 3073, 0 to leave the file as it is */
        double degrees, height;
        int keyword;
    } cases[] = {
        {"paragraphs.ppt", 1, 0, 0, -1, 145},
        {"turned.ppt", 0, 0, 30, 4 / 2.54 - insetsAcross, 145},
        {"turned.ppt", 1, 0, 90, 4 / 2.54 - insetsAcross, 145},
        {"rotated.ppt", 1, 0, -20, 4 / 2.54 - insetsAcross, 145},
        {"vertical.ppt", 0, 0, -90, verticalHeight, 145},
        {"vertical.ppt", 0, 2, -90, verticalHeight, 43},
    };
    double verticalTop = -1;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + " anchor " + std::to_string(c.anchor));
        std::string bytes = fixture(c.file);
        if (c.anchor)
            setEntry(&bytes, propertyEntry(bytes, 3073, 0x87), 0x87, c.anchor);
        if (HasFatalFailure())
            return;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0);
        Edr_Node *page = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
        for (int i = 0; i < c.page && page; i++)
            page = page->next;
        ASSERT_NE(page, nullptr);
        std::vector<BoxTurn> turns;
        boxTurns(doc, page, &turns);
        ASSERT_FALSE(turns.empty());
        // The slide's own shape comes after the master's.
        const BoxTurn &t = turns.back();
        EXPECT_NEAR(t.degrees, c.degrees, 0.01);
        EXPECT_NEAR(t.height, c.height, 0.01);
        EXPECT_EQ(t.anchor, c.keyword);
        if (std::string(c.file) == "vertical.ppt") {
            if (!c.anchor)
                verticalTop = t.y;
            else
                EXPECT_NEAR(t.y - verticalTop, verticalHeight, 0.001);
        }
    }
}

// A placeholder that sets no text anchor or wrap of its own takes them from the master's shape
// it names (paragraphs.ppt's centred slide patched: its own anchor and wrap entries renamed to
// one this agent does not read, its last entry made the master shape reference, the master's
// shape 1025 anchored middle and set not to wrap); its own settings win over the master's, and
// naming a shape the master does not have leaves the defaults (top, wrapping).
TEST_F(PptTest, PlaceholdersTakeAnchorAndWrapFromTheirMaster)
{
    const std::string original = fixture("paragraphs.ppt");
    const uint32_t slideShape = 4097, masterShape = 1025;
    struct Case {
        const char *name;
        bool dropOwn;      /* the slide shape's anchor and wrap entries renamed */
        uint32_t master;   /* the shape the slide shape names, 0 for none */
        int anchor, whiteSpace;
    } cases[] = {
        {"as LibreOffice wrote it", false, 0, 145, 0},
        {"inherits middle, no wrap", true, masterShape, 97, 110},
        {"its own settings win", false, masterShape, 145, 0},
        {"names no master shape", true, 9999, 145, 0},
        {"names no shape at all", true, 0, 145, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = original;
        const size_t masterWrap = propertyEntry(b, masterShape, 0x85);
        ASSERT_NE(masterWrap, std::string::npos);
        setEntry(&b, masterWrap, 0x85, 2);
        ASSERT_NE(propertyEntry(b, masterShape, 0x87), std::string::npos);
        if (c.dropOwn) {
            setEntry(&b, propertyEntry(b, slideShape, 0x85), 0x86, 0);
            setEntry(&b, propertyEntry(b, slideShape, 0x87), 0x86, 0);
        }
        if (c.master)
            setEntry(&b, propertyEntry(b, slideShape, 0x23F), 0x301, c.master);
        if (HasFatalFailure())
            return;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(b, &doc), 0);
        Edr_Node *page = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
        ASSERT_NE(page, nullptr);
        page = page->next; // the centred slide
        ASSERT_NE(page, nullptr);
        std::vector<std::pair<int, int>> rules;
        boxRules(doc, page, &rules);
        // The slide's own shapes come after the master's.
        ASSERT_FALSE(rules.empty());
        EXPECT_EQ(rules.back().first, c.anchor);
        EXPECT_EQ(rules.back().second, c.whiteSpace);
    }
}

// A presentation whose slides are all missing (each slide container renamed) has no page to
// show and is refused with the format code, whatever number its first slide has; with only the
// first one missing the other three still open.
TEST_F(PptTest, APresentationWithoutASlideToShowIsRefused)
{
    const std::string good = fixture("slides.ppt");
    const std::string slide("\x0F\x00\xEE\x03", 4), renamed("\x0F\x00\xEF\x03", 4);
    size_t count = 0;
    for (size_t at = good.find(slide); at != std::string::npos; at = good.find(slide, at + 1))
        count++;
    ASSERT_EQ(count, 4u) << "slides.ppt's four slide containers";
    Edr_Doc *doc = nullptr;
    EXPECT_EQ(open(replaced(good, slide, renamed), &doc), PPT_ERR_FORMAT);
    EXPECT_EQ(open(replaced(good, slide, renamed), &doc, true), PPT_ERR_FORMAT) << "page by page";
    std::string firstGone = good;
    firstGone.replace(firstGone.find(slide), slide.size(), renamed);
    ASSERT_EQ(open(firstGone, &doc), 0);
    const std::vector<Page> p = pages(doc);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NE(p[0].text.find("Agenda"), std::string::npos) << p[0].text;
}

namespace {
std::string record(uint16_t type, const std::string &body)
{
    std::string r(8, '\0');
    r[2] = (char)(type & 0xFF), r[3] = (char)(type >> 8);
    r[4] = (char)(body.size() & 0xFF), r[5] = (char)(body.size() >> 8 & 0xFF);
    return r + body;
}
std::string le32(uint32_t v)
{
    return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF), (char)(v >> 16 & 0xFF), (char)(v >> 24)};
}
} // namespace

// A slide of the slide list holds eight texts: a ninth text header, and the characters after it,
// are ignored and the list goes on with the next slide. An outline reference names one of its
// slide's texts; one past them (or a slide's that has none) is refused, never read.
TEST_F(PptTest, SlideListTextsAndOutlineReferencesStayInTheirTable)
{
    const std::string persist1 = record(PPT_REC_SLIDE_PERSIST, le32(1) + le32(0) + le32(0) + le32(256));
    const std::string persist2 = record(PPT_REC_SLIDE_PERSIST, le32(2) + le32(0) + le32(0) + le32(257));
    std::string list = persist1;
    for (int k = 0; k < 9; k++)
        list += record(PPT_REC_TEXT_HEADER, le32(k)) + record(PPT_REC_TEXT_BYTES, "T" + std::to_string(k));
    list += persist2 + record(PPT_REC_TEXT_HEADER, le32(1)) + record(PPT_REC_TEXT_BYTES, "U0");
    const uint32_t refs = (uint32_t)list.size();
    for (uint32_t index : {7u, 8u, 0xFFFFFFFFu, 0u, 1u})
        list += record(PPT_REC_OUTLINE_TEXT_REF, le32(index));
    PptDoc q{};
    q.data = static_cast<uint8_t *>(Pal_Mem_malloc(list.size()));
    ASSERT_NE(q.data, nullptr);
    memcpy(q.data, list.data(), list.size());
    q.size = (uint32_t)list.size();
    const PptRecord whole{15, 0, PPT_REC_SLIDE_LIST, refs, 0};
    ASSERT_EQ(Ppt_readSlideList(&q, whole), 0);
    ASSERT_EQ(q.slideCount, 2u);
    ASSERT_EQ(q.slides[0].textCount, PPT_MAX_TEXTS);
    EXPECT_EQ(q.slides[0].texts[7].type, 7);
    EXPECT_EQ(std::u16string(q.slides[0].texts[7].chars), u"T7");
    ASSERT_EQ(q.slides[1].textCount, 1);
    EXPECT_EQ(std::u16string(q.slides[1].texts[0].chars), u"U0");

    struct Case {
        int slide;
        uint32_t at; /* the reference's record */
        int code;
        const char16_t *text;
    } cases[] = {
        {0, refs, 0, u"T7"},
        {0, refs + 12, PPT_ERR_FORMAT, nullptr},
        {0, refs + 24, PPT_ERR_FORMAT, nullptr},
        {1, refs + 36, 0, u"U0"},
        {1, refs + 48, PPT_ERR_FORMAT, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        PptText out{};
        int borrowed = 0;
        EXPECT_EQ(Ppt_readTextBox(&q, &q.slides[c.slide], c.at, c.at + 12, &out, &borrowed), c.code);
        if (c.text) {
            EXPECT_EQ(borrowed, 1);
            EXPECT_EQ(std::u16string(out.chars), c.text);
        }
    }
    // Without a slide an outline reference names nothing.
    PptText out{};
    int borrowed = 0;
    EXPECT_EQ(Ppt_readTextBox(&q, nullptr, refs, refs + 12, &out, &borrowed), PPT_ERR_FORMAT);
    Ppt_freeDocument(&q);
}

// Text types past the master style table (9 and above, or negative) take no master style, and
// paragraphs of levels past the fifth take the fifth level's: a bullet only that level's master
// paragraphs have shows on them.
TEST_F(PptParagraphsTest, TextTypesAndLevelsPastTheTablesStayInside)
{
    styles.paras[4][4].hasBulletFlags = 1;
    styles.paras[4][4].bulletFlags = 1;
    auto u16 = [](std::vector<uint8_t> &b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::vector<uint8_t> &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    std::vector<uint8_t> props;
    for (int level : {0, 7, 0xFFFF}) {
        u32(props, 2);
        u16(props, level);
        u32(props, 0);
    }
    u32(props, 6);
    u32(props, 0);
    auto paragraphs = [&](int32_t type) {
        size_t before = 0;
        for (Edr_Node *n = Edr_Node_getFirstChild(root); n; n = n->next)
            before++;
        char16_t chars[] = {u'A', 13, u'B', 13, u'C', 13, 0};
        PptText text{};
        text.type = type;
        text.chars = chars;
        text.count = 6;
        text.props = props.data();
        text.propsLength = (uint32_t)props.size();
        text.fieldPos = -1;
        EXPECT_EQ(Ppt_outputText(&p, root, &text), 0);
        std::vector<Edr_Node *> out;
        size_t at = 0;
        for (Edr_Node *n = Edr_Node_getFirstChild(root); n; n = n->next, at++)
            if (at >= before)
                out.push_back(n);
        return out;
    };
    const std::vector<Edr_Node *> other = paragraphs(4);
    ASSERT_GE(other.size(), 3u);
    EXPECT_EQ(Edr_Node_getType(Edr_Node_getFirstChild(other[0])), EDR_NODE_TEXT) << "level 0: no bullet";
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        Edr_Node *bullet = Edr_Node_getFirstChild(other[i]);
        ASSERT_EQ(Edr_Node_getType(bullet), EDR_NODE_GROUP) << "the fifth level's bullet";
        EXPECT_EQ(textOf(bullet->next), i == 1 ? u"B" : u"C");
    }
    for (int32_t type : {9, 200, -1}) {
        SCOPED_TRACE(type);
        const std::vector<Edr_Node *> paras = paragraphs(type);
        ASSERT_GE(paras.size(), 3u);
        for (int i = 0; i < 3; i++) {
            Edr_Node *first = Edr_Node_getFirstChild(paras[i]);
            ASSERT_EQ(Edr_Node_getType(first), EDR_NODE_TEXT) << "no master style, no bullet";
            EXPECT_EQ(textOf(first), std::u16string(1, u"ABC"[i]));
        }
    }
}

// A run that names no position of its own takes its master's: it is put in a span raised or
// lowered (a paragraph is a block, whose vertical-align moves nothing), whether it names other
// properties or none; a run's own position, 0 among them, wins over the master's.
TEST_F(PptParagraphsTest, RunsWithoutAPositionTakeTheirMastersInTheirOwnSpan)
{
    auto u16 = [](std::vector<uint8_t> &b, int v) { b.push_back(v & 0xFF), b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::vector<uint8_t> &b, uint32_t v) { u16(b, v & 0xFFFF), u16(b, v >> 16); };
    std::vector<uint8_t> props;
    u32(props, 17); /* one paragraph, no properties of its own (runs count the end too) */
    u16(props, 0);
    u32(props, 0);
    u32(props, 3);  /* "Own": raised 40% */
    u32(props, 0x80000);
    u16(props, 40);
    u32(props, 4);  /* "Zero": on the baseline by its own say */
    u32(props, 0x80000);
    u16(props, 0);
    u32(props, 5);  /* "Plain": nothing of its own */
    u32(props, 0);
    u32(props, 5);  /* "Bold": bold only */
    u32(props, 0x1);
    u16(props, 1);
    std::u16string chars(u"OwnZeroPlainBold");
    const struct {
        int master; /* the master's position, 0 none */
        int own, zero, plain, bold; /* the vertical-align keyword of each run's own span, 0 none */
    } cases[] = {
        {0, 131, 36, 0, 0},
        {30, 131, 36, 131, 131},
        {-25, 131, 36, 130, 130},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.master);
        styles.chars[4][0] = PptCharProps{};
        styles.chars[4][0].hasPosition = c.master != 0;
        styles.chars[4][0].position = (int16_t)c.master;
        PptText text{};
        text.type = 4;
        text.chars = chars.data();
        text.count = (uint32_t)chars.size();
        text.props = props.data();
        text.propsLength = (uint32_t)props.size();
        text.fieldPos = -1;
        ASSERT_EQ(Ppt_outputText(&p, root, &text), 0);
        Edr_Node *para = Edr_Node_getFirstChild(root);
        while (para && para->next)
            para = para->next;
        ASSERT_NE(para, nullptr);
        std::map<std::u16string, int> got; /* read with at(): a missing run is a failure */
        for (Edr_Node *n = Edr_Node_getFirstChild(para); n; n = n->next) {
            Edr_Node *t = Edr_Node_getType(n) == EDR_NODE_GROUP ? Edr_Node_getFirstChild(n) : n;
            ASSERT_EQ(Edr_Node_getType(t), EDR_NODE_TEXT);
            const Edr_StyleValue *v = n == t ? nullptr : prop(typeOf(n), 86);
            got[textOf(t)] = v ? Edr_Style_getType(v) : 0;
        }
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got.at(u"Own"), c.own);
        EXPECT_EQ(got.at(u"Zero"), c.zero);
        EXPECT_EQ(got.at(u"Plain"), c.plain);
        EXPECT_EQ(got.at(u"Bold"), c.bold);
    }
}
