#pragma once
// Pages parsed by the HTML agent and styled by the cascade, measured by the fixture's
// fixed-pitch face (DejaVu Sans Mono's metrics). The parser's header names a field "slots": it
// comes before Qt's keywords are defined.
#include "html.h"
#include "html_parser.h"
#include "layout_fixture.h"

#include <functional>
#include <initializer_list>

#include "edr_url.h"
#include "urlservices.h"

class HtmlLayoutTest : public LayoutTest {
protected:
    void beforeInit() override { ASSERT_EQ(Html_installAgent(ctx), 0); }
    void SetUp() override
    {
        LayoutTest::SetUp();
        Web_installUrlServices();
        Layout_setStyleOps(nullptr);
    }
    void TearDown() override
    {
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        LayoutTest::TearDown();
        Web_removeUrlServices();
    }
    // url: the page's own address (relative addresses resolve against it), or empty; options: the
    // page's area and margins, or null.
    Edr_Doc *parse(const std::string &html, const std::string &url = std::string(),
                   const HtmlOpenOptions *options = nullptr)
    {
        Edr_Doc *d = nullptr;
        Edr_Node *r = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &d, &r), 0);
        if (!d)
            return nullptr;
        pages.push_back(d);
        if (!url.empty()) {
            Url *u = Edr_Url_fromAscii(url.c_str());
            EXPECT_EQ(Edr_Doc_setUrl(d, u), 0);
            Edr_Url_destroy(u);
        }
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(html.data(), html.size(), "text/html", "page.html", &s), 0);
        HtmlSource src;
        HtmlSource_fromEdrStream(&src, s);
        EXPECT_EQ(HtmlParser_run(ctx, d, options, &src, Edr_Doc_getRoot(d), HTML_MODE_PAGE), 0);
        Edr_Stream_close(s);
        return d;
    }
    int layoutPage(Edr_Doc *d)
    {
        Edr_readLock(d);
        int rc = Layout_layoutDocument(d);
        Edr_readUnlock(d);
        return rc;
    }
    LayoutView *pageView(Edr_Doc *d)
    {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_findByIndex(&e, d, 0, 0) || !e)
            return nullptr;
        LayoutView *v = (LayoutView *)Edr_View_getObject(e);
        Edr_View_release(e, d, 0);
        return v;
    }
    static void walk(Edr_Node *n, const std::function<void(Edr_Node *)> &f)
    {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            f(c);
            walk(c, f);
        }
    }
    // Groups of the given element types in document order.
    static std::vector<Edr_Node *> elements(Edr_Doc *d, std::initializer_list<int> types)
    {
        std::vector<Edr_Node *> r;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) != EDR_NODE_GROUP)
                return;
            for (int t : types)
                if (n->u.group.elementType == t)
                    r.push_back(n);
        });
        return r;
    }
    std::vector<Edr_Doc *> pages;
};
