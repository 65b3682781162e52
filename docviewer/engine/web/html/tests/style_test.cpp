// Built-in rules (once per element type per document, the bit set only once the rule is in the
// sheet), link rules, attribute value readers and presentational handlers, and load progress.
#include "html_fixture.h"

#include <cstring>
#include <functional>
#include <vector>
#include "html_progress.h"
#include "css.h"

namespace {

using HtmlStyle = HtmlEngineTest;

Edr_StyleSheet *builtInSheet(Edr_Doc *doc)
{
    Edr_StyleSheet *s = nullptr;
    Edr_Doc_nextStyleSheet(doc, nullptr, &s);
    while (s && s->origin != EDR_ORIGIN_BUILTIN) {
        Edr_StyleSheet *n = nullptr;
        Edr_Doc_nextStyleSheet(doc, s, &n);
        Edr_StyleSheet_release(s);
        s = n;
    }
    return s;
}

int rulesFor(Edr_StyleSheet *sheet, int element)
{
    int n = 0;
    for (Edr_Rule *r = Edr_StyleSheet_firstRule(sheet); r; r = Edr_StyleSheet_nextRule(r))
        if (r->selectors && r->selectors->value == element && !r->selectors->object && !r->selectors->next)
            n++;
    return n;
}

const Edr_StyleValue *ruleValue(Edr_StyleSheet *sheet, int element, const char16_t *property)
{
    for (Edr_Rule *r = Edr_StyleSheet_firstRule(sheet); r; r = Edr_StyleSheet_nextRule(r))
        if (r->selectors && r->selectors->value == element && !r->selectors->object)
            return Edr_Rule_findProperty(r, Css_stylePropertyOfName(property));
    return nullptr;
}

TEST_F(HtmlStyle, BuiltInRulesAreAddedOncePerElementType)
{
    Edr_Doc *doc = page("<p>1<p>2<p>3<fieldset>f</fieldset><input><hr><pre>x</pre>");
    Edr_StyleSheet *sheet = builtInSheet(doc);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(rulesFor(sheet, HTML_P), 1);
    EXPECT_EQ(rulesFor(sheet, HTML_HOLLOSECTION), 1);
    // The first form control adds the widget rule with display inherit only.
    ASSERT_EQ(rulesFor(sheet, HTML_HOLLOWIDGET), 1);
    EXPECT_EQ(ruleValue(sheet, HTML_HOLLOWIDGET, u"font-size"), nullptr);
    EXPECT_EQ(ruleValue(sheet, HTML_HOLLOWIDGET, u"display")->type, CSS_KW_INHERIT);
    // fieldset keeps its 1.33 em margins; the later 5.25 pt entries are ignored.
    const Edr_StyleValue *top = ruleValue(sheet, HTML_FIELDSET, u"margin-top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->type, EDR_STYLE_EM);
    EXPECT_EQ(top->v1, 87381);
    EXPECT_EQ(ruleValue(sheet, HTML_HR, u"border-top-width")->v1, 682);
    const Edr_StyleValue *family = ruleValue(sheet, HTML_PRE, u"font-family");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(utf8Free(Edr_Style_copyString(family)), "monospace");
    // Link rules, then a fragment into the same document adds no second rule for p.
    int links = 0;
    for (Edr_Rule *r = Edr_StyleSheet_firstRule(sheet); r; r = Edr_StyleSheet_nextRule(r))
        links += r->selectors && r->selectors->value == HTML_A && r->selectors->object != nullptr;
    EXPECT_EQ(links, 2);
    Edr_Node *section = findElement(doc, Edr_Doc_getRoot(doc), HTML_HOLLOSECTION);
    Edr_AgentOps ops{};
    ASSERT_EQ(Html_registerAgent(ctx, &ops), 0);
    EXPECT_EQ(HtmlAgent_insertMarkup(ctx, &ops, doc, section, u"<p>more<p>again", 1), 0);
    Pal_Mem_free(ops.data);
    EXPECT_EQ(rulesFor(sheet, HTML_P), 1);
    // Compatibility text: present without a strict document type.
    EXPECT_GE(Edr_StyleSheet_countRules(sheet), 10);
    Edr_StyleSheet_release(sheet);

    Edr_Doc *strict = page("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><p>x");
    Edr_StyleSheet *s2 = builtInSheet(strict);
    int tableRules = rulesFor(s2, HTML_TABLE);
    EXPECT_EQ(tableRules, 0);
    Edr_StyleSheet_release(s2);
}

// Where a document keeps which built-in rules it has: in the agent slot when the HTML agent is the
// document's (inserted markup shares them, and the agent's close frees them once: the address
// sanitizer reports a leak or a second free), on the root of a document parsed without it.
TEST_F(HtmlStyle, TheEmittedRulesLiveWhereTheDocumentsAgentFreesThem)
{
    Edr_AgentOps ops{};
    ASSERT_EQ(Html_registerAgent(ctx, &ops), 0);
    struct {
        const char *what;
        bool agent;
    } cases[] = {{"loaded by the HTML agent", true}, {"parsed without an agent", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
        if (c.agent)
            Edr_Doc_setAgent(doc, &ops);
        ASSERT_EQ(parse(doc, "<p>one<p>two"), 0);
        void *slot = Edr_Doc_getAgentData(doc), *onRoot = nullptr;
        Edr_Doc_getNodeUserData(doc, Edr_Doc_getRoot(doc), &onRoot);
        EXPECT_EQ(slot != nullptr, c.agent);
        EXPECT_EQ(onRoot != nullptr, !c.agent);
        Edr_Node *section = findElement(doc, Edr_Doc_getRoot(doc), HTML_HOLLOSECTION);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(HtmlAgent_insertMarkup(ctx, &ops, doc, section, u"<p>three", 1), 0);
        EXPECT_EQ(Edr_Doc_getAgentData(doc), slot) << "inserted markup shares the document's bits";
        Edr_StyleSheet *sheet = builtInSheet(doc);
        EXPECT_EQ(rulesFor(sheet, HTML_P), 1);
        Edr_StyleSheet_release(sheet);
        Edr_Doc_release(doc);
    }
    Pal_Mem_free(ops.data);
}

TEST_F(HtmlStyle, EveryBuiltInRowBuilds)
{
    Edr_StyleSheet *sheet = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(ctx, EDR_ORIGIN_BUILTIN, &sheet), 0);
    uint32_t bits[HTML_SET_WORDS] = {};
    for (int id = 0; id < HTML_ELEMENT_COUNT; id++)
        EXPECT_EQ(HtmlParser_addBuiltInRule(sheet, bits, id, ctx), 0) << HtmlElement_name(id);
    EXPECT_EQ(rulesFor(sheet, HTML_H1), 1);
    EXPECT_EQ(rulesFor(sheet, HTML_SPAN), 0); /* no built-in properties */
    Edr_StyleSheet_release(sheet);
}

struct LengthCase {
    const char *text;
    int element;
    int32_t value;
    int kind;
};

TEST_F(HtmlStyle, LengthValues)
{
    const LengthCase cases[] = {
        {"50%", HTML_TD, 50 << 16, EDR_STYLE_PERCENT},
        {"12pt", HTML_TD, (12 << 16) / 72, EDR_STYLE_LENGTH},
        {"-5", HTML_TD, (5 << 16) / 96, EDR_STYLE_LENGTH},
        {"2cm", HTML_TD, (int32_t)((int64_t)(2 << 16) * 100 / 254), EDR_STYLE_LENGTH},
        {"1.5em", HTML_TD, 65536 + 5 * 6554, EDR_STYLE_EM},
        {"+2", HTML_FONT, 24 * 65536 / 96, EDR_STYLE_LENGTH},
        {"-1", HTML_FONT, 13 * 65536 / 96, EDR_STYLE_LENGTH},
        {"9", HTML_FONT, 48 * 65536 / 96, EDR_STYLE_LENGTH},
        {"2.5", HTML_FONT, 16 * 65536 / 96, EDR_STYLE_LENGTH},
        // Huge numbers saturate instead of wrapping 16.16.
        {"99999999999999in", HTML_TD, INT32_MAX, EDR_STYLE_LENGTH},
    };
    for (const LengthCase &c : cases) {
        std::u16string t = widen(c.text);
        int kind = 0;
        EXPECT_EQ(HtmlAttr_parseLength(t.data(), t.size(), &kind, c.element), c.value) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
    }
}

std::string attr(Edr_Doc *doc, int element, const char16_t *name)
{
    Edr_Node *n = findElement(doc, Edr_Doc_getRoot(doc), element);
    char16_t *out = nullptr;
    EXPECT_EQ(HtmlAgent_getAttribute(doc, n, name, Ustring_strlen(name), &out), 0);
    return utf8Free(out);
}

const Edr_StyleValue *pres(Edr_Doc *doc, int element, const char16_t *property, Edr_Rule **hold)
{
    Edr_Node *n = findElement(doc, Edr_Doc_getRoot(doc), element);
    Edr_Obj_getSecondaryProps(doc, n, hold);
    return *hold ? Edr_Rule_findProperty(*hold, Css_stylePropertyOfName(property)) : nullptr;
}

TEST_F(HtmlStyle, AttributeHandlers)
{
    Edr_Doc *doc = page("<table border cellpadding=4><tr><td width=50% bgcolor=red align=center>x</table>"
                        "<input disabled=\"\"><img alt=\"  two   words \" title=first title=second lang=fr>"
                        "<ol type=I><li>i</ol><font size=+2 color=#00ff00>f</font>");
    Edr_Rule *rule = nullptr;
    const Edr_StyleValue *v = pres(doc, HTML_TD, u"width", &rule);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, EDR_STYLE_PERCENT);
    EXPECT_EQ(v->v1, 50 << 16);
    v = Edr_Rule_findProperty(rule, Css_stylePropertyOfName(u"background-color"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, EDR_STYLE_COLOUR);
    Edr_Rule_destroy(rule);
    rule = nullptr;
    // A border written without a value: cell border rule 178, no widths (the word is not a length).
    Edr_Node *table = findElement(doc, Edr_Doc_getRoot(doc), HTML_TABLE);
    Edr_Obj_getSecondaryProps(doc, table, &rule);
    ASSERT_NE(rule, nullptr);
    ASSERT_NE(Edr_Rule_findProperty(rule, 99), nullptr);
    EXPECT_EQ(Edr_Rule_findProperty(rule, 99)->type, 178);
    EXPECT_EQ(Edr_Rule_findProperty(rule, Css_stylePropertyOfName(u"border-top-width"))->v1, 0);
    EXPECT_NE(Edr_Rule_findProperty(rule, 93), nullptr);
    Edr_Rule_destroy(rule);
    rule = nullptr;
    v = pres(doc, HTML_OL, u"list-style-type", &rule);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, Css_keywordEntry(u"upper-roman", 11, nullptr));
    Edr_Rule_destroy(rule);
    rule = nullptr;
    v = pres(doc, HTML_FONT, u"font-size", &rule);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->v1, 24 * 65536 / 96);
    Edr_Rule_destroy(rule);
    // The first of two attributes counts; alt has its white space normalised; an empty
    // disabled is absent; not-returned attributes give nothing.
    EXPECT_EQ(attr(doc, HTML_IMG, u"title"), "first");
    EXPECT_EQ(attr(doc, HTML_IMG, u"lang"), "fr");
    EXPECT_EQ(attr(doc, HTML_IMG, u"alt"), "two words");
    EXPECT_EQ(attr(doc, HTML_INPUT, u"disabled"), "(null)");
    EXPECT_EQ(attr(doc, HTML_TD, u"width"), "(null)");
    EXPECT_EQ(attr(doc, HTML_TD, u"nosuch"), "(null)");
    EXPECT_EQ(HtmlAgent_getAttribute(nullptr, nullptr, u"x", 1, nullptr), 8);
}

TEST_F(HtmlStyle, MarqueeAttributesBecomeTheMarqueeValue)
{
    // Each marquee's value (slot 111): behaviour, direction, amount, delay, loop; the defaults
    // scroll, left, 6, 85, 0 where an attribute is missing or names nothing known.
    Edr_Doc *doc = page("<marquee behavior=alternate direction=right scrollamount=3 scrolldelay=100 loop=2>a</marquee>"
                        "<marquee>b</marquee>"
                        "<marquee BEHAVIOR=' Slide ' direction=up scrollamount=x loop=-1>c</marquee>"
                        "<marquee behavior=bounce direction=down scrolldelay=99999999999>d</marquee>");
    struct Want {
        int32_t words[5];
    } want[] = {{{1, 1, 3, 100, 2}}, {{0, 0, 6, 85, 0}}, /* a value with spaces round it names nothing */
                {{0, 2, 6, 85, 0}}, {{0, 3, 6, INT32_MAX, 0}}};
    std::vector<Edr_Node *> marquees;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        if (Edr_Node_getType(n) != EDR_NODE_GROUP)
            return;
        if (elementOf(doc, n) == HTML_MARQUEE)
            marquees.push_back(n);
        eachChild(n, walk);
    };
    walk(Edr_Doc_getRoot(doc));
    ASSERT_EQ(marquees.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        Edr_Rule *rule = nullptr;
        Edr_Obj_getSecondaryProps(doc, marquees[i], &rule);
        ASSERT_NE(rule, nullptr) << i;
        const Edr_StyleValue *v = Edr_Rule_findProperty(rule, EDR_PROP_MARQUEE);
        ASSERT_TRUE(v && v->type == EDR_STYLE_MARQUEE && v->v1) << i;
        int32_t got[5];
        memcpy(got, (const void *)v->v1, sizeof got);
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(got[k], want[i].words[k]) << "marquee " << i << " word " << k;
        Edr_Rule_destroy(rule);
    }
}

TEST_F(HtmlStyle, AgentClaimsHtml)
{
    int c = -1;
    EXPECT_EQ(HtmlAgent_mimeConfidence(ctx, nullptr, u"TEXT/HTML", &c), 0);
    EXPECT_EQ(c, 100);
    HtmlAgent_mimeConfidence(ctx, nullptr, u"text/html; charset=utf-8", &c);
    EXPECT_EQ(c, 0);
    struct {
        std::string bytes;
        int confidence;
    } cases[] = {
        {std::string(1000, ' ') + "<html>", 90},
        {std::string(1020, ' ') + "<html>", 10},
        {"<!DOCTYPE HTML>x", 90},
        {std::string("\x00\x01\x02", 3), 0},
    };
    for (auto &k : cases) {
        Edr_Stream *s = nullptr;
        Edr_Stream_createMemory(k.bytes.data(), k.bytes.size(), nullptr, nullptr, &s);
        int kind = 0;
        EXPECT_EQ(HtmlAgent_sniff(ctx, nullptr, s, &c, &kind), 0);
        EXPECT_EQ(c, k.confidence);
        const uint8_t *d = nullptr;
        size_t n = 0;
        Edr_Stream_read(s, 1, &d, &n); /* still at the start */
        EXPECT_EQ(n ? d[0] : 0, k.bytes.empty() ? 0 : (uint8_t)k.bytes[0]);
        Edr_Stream_close(s);
    }
}

// ---- load progress ----

using LoadProgressTest = HtmlEngineTest;

TEST_F(LoadProgressTest, PercentagesAndTheDownloadLimit)
{
    LoadProgress *p = nullptr;
    ASSERT_EQ(Progress_create(ctx, &p), 0);
    int live = Progress_liveCount();
    // Fresh: 30 + 10 from the documents (all loaded), 50 from no resources.
    Pal_Mutex_lock(&p->mutex);
    EXPECT_EQ(Progress_percent(p, Progress_defaultWeights), 90);
    Pal_Mutex_unlock(&p->mutex);
    // Own stream of unknown length while the only document loads: half of 30.
    Progress_setTotal(p, PROGRESS_DOCUMENTS, 1);
    Progress_setTotal(p, PROGRESS_STREAM, -1);
    Progress_setTotal(p, PROGRESS_RESOURCES, 1);
    EXPECT_EQ(Progress_percentWith(p, Progress_defaultWeights), 15);
    // Large pages: byte counts above 8 MB do not overflow the scaled share.
    Progress_setTotal(p, PROGRESS_STREAM, 2000000000);
    Progress_setDone(p, PROGRESS_STREAM, 1000000000);
    EXPECT_EQ(Progress_percentWith(p, Progress_defaultWeights), 15);
    // Done beyond a known total is clamped; on an unknown total it grows.
    Progress_setTotal(p, PROGRESS_LAID_OUT, 10);
    Progress_addDone(p, PROGRESS_LAID_OUT, 50);
    int32_t d = 0, t = 0;
    Progress_get(p, PROGRESS_LAID_OUT, &d, &t);
    EXPECT_EQ(d, 10);
    Progress_setTotal(p, PROGRESS_IMAGE_BYTES, -1);
    Progress_addDone(p, PROGRESS_IMAGE_BYTES, 123);
    Progress_get(p, PROGRESS_IMAGE_BYTES, &d, nullptr);
    EXPECT_EQ(d, 123);
    // Restart: known totals shrink by what was done.
    Progress_restart(p);
    Progress_get(p, PROGRESS_LAID_OUT, &d, &t);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(t, 0);
    Progress_release(p);
    EXPECT_EQ(Progress_liveCount(), live - 1);

    Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_downloadLimit", 1000, 0);
    ASSERT_EQ(Progress_create(ctx, &p), 0);
    Progress_setTotal(p, PROGRESS_IMAGE_BYTES, -1);
    EXPECT_EQ(Progress_addDone(p, PROGRESS_IMAGE_BYTES, 600), 0);
    EXPECT_EQ(Progress_addDone(p, PROGRESS_IMAGE_BYTES, 500), PROGRESS_LIMIT_EXCEEDED);
    EXPECT_EQ(Progress_addDone(p, PROGRESS_STREAM, 1), PROGRESS_LIMIT_EXCEEDED);
    Progress_get(p, PROGRESS_RESOURCES, nullptr, &t);
    EXPECT_EQ(Progress_addTotal(p, PROGRESS_RESOURCES, 5), PROGRESS_LIMIT_EXCEEDED);
    int32_t t2 = 0;
    Progress_get(p, PROGRESS_RESOURCES, nullptr, &t2);
    EXPECT_EQ(t2, t);
    EXPECT_EQ(Progress_percentWith(p, Progress_defaultWeights), 100);
    Progress_release(p);
}

TEST_F(LoadProgressTest, FilteredNotificationsAndTheHtmlStream)
{
    // "ProgressNoDuplicates" 2 filters like 1.
    Config_setIntA(ctx, ctx->pal.config, nullptr, "ProgressNoDuplicates", 2, 0);
    LoadProgress *p = nullptr;
    ASSERT_EQ(Progress_create(ctx, &p), 0);
    EXPECT_EQ(p->postEveryUpdate, 0);
    Progress_setTotal(p, PROGRESS_RESOURCES, -1);
    EXPECT_EQ(Progress_percentWith(p, Progress_defaultWeights), p->lastPercent);
    // The HTML agent reports its own stream on channel 0.
    Edr_Doc *doc = newDoc();
    doc->progress = p;
    std::string big(20000, 'x');
    EXPECT_EQ(parse(doc, "<p>" + big), 0);
    int32_t d = 0, t = 0;
    Progress_get(p, PROGRESS_STREAM, &d, &t);
    EXPECT_EQ(t, (int32_t)big.size() + 3);
    EXPECT_EQ(d, t);
    doc->progress = nullptr;
    Progress_release(p);
}

} // namespace
