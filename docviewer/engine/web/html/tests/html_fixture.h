#pragma once
// A started engine with the HTML agent, documents parsed from bytes, and the tree written out in
// one line of text so that a test compares it with a peer's or an expected string.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "edr_doc.h"
#include "edr_navigate.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "engine_fixture.h"
#include "event.h"
#include "html.h"
#include "html_parser.h"
#include "pal_mem.h"
#include "url.h"
#include "urlservices.h"
#include "urlstream.h"
#include "ustring.h"
#include "web_peer.h"

class HtmlEngineTest : public ::testing::Test, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.install = {EngineSetup_installs(Html_installAgent)};
        setup.config = u"ZQKHTMLTEST";
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        // Documents and style sheets name their URLs through the URL layer from here on.
        Web_installUrlServices();
    }
    void TearDown() override
    {
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        stopEngine();
        Web_removeUrlServices();
    }

    Edr_Doc *newDoc()
    {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &doc, &root), 0); /* the root stays the document's */
        docs.push_back(doc);
        return doc;
    }

    // Parses bytes as a page through the core's source record; returns the parse result.
    int parse(Edr_Doc *doc, const std::string &bytes)
    {
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "text/html", "page.html", &s), 0);
        HtmlSource src;
        HtmlSource_fromEdrStream(&src, s);
        int rc = HtmlParser_run(ctx, doc, nullptr, &src, Edr_Doc_getRoot(doc), HTML_MODE_PAGE);
        Edr_Stream_close(s);
        return rc;
    }

    // Parses bytes through a URL stream whose transport names a character set (null: none).
    int parseWithTransport(Edr_Doc *doc, const std::string &bytes, const char *charset)
    {
        UrlStream *s = nullptr;
        uint32_t flags = 0;
        EXPECT_EQ(UrlStream_openMemory(bytes.data(), bytes.size(), 0, 1, &s, &flags, ctx), 0);
        if (charset)
            UrlStream_control(s, URLSTREAM_CONTROL_CHARSET, (intptr_t)Ustring_fromAscii(charset));
        HtmlSource src;
        HtmlSource_fromUrlStream(&src, s);
        int rc = HtmlParser_run(ctx, doc, nullptr, &src, Edr_Doc_getRoot(doc), HTML_MODE_PAGE);
        UrlStream_close(s);
        return rc;
    }

    // A page parsed as if loaded from address.
    Edr_Doc *pageAt(const char16_t *address, const std::string &bytes)
    {
        Edr_Doc *doc = newDoc();
        Url *u = Url_fromString(address);
        EXPECT_EQ(Edr_Doc_setUrl(doc, u), 0);
        Url_destroy(u);
        EXPECT_EQ(parse(doc, bytes), 0) << bytes.substr(0, 200);
        return doc;
    }

    Edr_Doc *page(const std::string &bytes, int expect = 0)
    {
        Edr_Doc *doc = newDoc();
        EXPECT_EQ(parse(doc, bytes), expect) << bytes.substr(0, 200);
        return doc;
    }

    std::vector<Edr_Doc *> docs;
};

// While it lives, the host answers the mixed-content question of secure pages with answer and
// counts the questions.
class MixedContentHost {
public:
    MixedContentHost(Engine_Context *ctx, int answer) : ctx_(ctx), answer_(answer)
    {
        EXPECT_EQ(Engine_addEventHandler(ctx_, EVENT_TYPE_REQUEST, onQuestion, this), 0);
    }
    ~MixedContentHost() { Engine_removeEventHandler(ctx_, EVENT_TYPE_REQUEST, onQuestion, this); }
    int asked() const { return asked_.load(); }

private:
    static void onQuestion(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<MixedContentHost *>(user);
        auto *q = static_cast<Event_Request *>(e->payload);
        if (!q || q->kind != EDR_QUESTION_INSECURE)
            return;
        self->asked_++;
        *q->result = self->answer_;
    }
    Engine_Context *ctx_;
    int answer_;
    std::atomic<int> asked_{0};
};

// ---- reading the tree ----

inline int elementOf(Edr_Doc *doc, Edr_Node *n)
{
    int32_t t = 0;
    Edr_Obj_getElementType(doc, n, &t);
    return t;
}

// Walks the children of a node in order (no locks: the tests own the documents).
inline void eachChild(Edr_Node *n, const std::function<void(Edr_Node *)> &f)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
        f(c);
}

inline Edr_Node *findElement(Edr_Doc *doc, Edr_Node *from, int element)
{
    if (Edr_Node_getType(from) == EDR_NODE_GROUP && elementOf(doc, from) == element)
        return from;
    for (Edr_Node *c = Edr_Node_getFirstChild(from); c; c = c->next)
        if (Edr_Node *f = findElement(doc, c, element))
            return f;
    return nullptr;
}

inline std::string textOf(Edr_Node *n)
{
    return utf8(std::u16string(n->u.text.chars, n->u.text.chars + n->u.text.count));
}

inline std::vector<std::string> splitWords(const std::string &s)
{
    std::vector<std::string> out;
    std::string w;
    for (char c : s) {
        if (c == ' ') {
            if (!w.empty())
                out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty())
        out.push_back(w);
    return out;
}

// "<b>x<i>y</i></b>" style: element names, text as it stands (adjacent texts joined).
inline std::string dumpChildren(Edr_Doc *doc, Edr_Node *n, bool attrs = false);
inline std::string dumpNode(Edr_Doc *doc, Edr_Node *n, bool attrs = false)
{
    if (Edr_Node_getType(n) == EDR_NODE_TEXT)
        return textOf(n);
    if (Edr_Node_getType(n) != EDR_NODE_GROUP)
        return "";
    std::string name = HtmlElement_name(elementOf(doc, n));
    std::string out = "<" + name;
    if (attrs) {
        char16_t *id = nullptr;
        Edr_Obj_getId(doc, n, &id);
        if (id && *id)
            out += " id=\"" + utf8(id) + "\"";
        Pal_Mem_free(id);
        char16_t *cls = nullptr;
        Edr_Obj_getClassText(doc, n, &cls);
        if (cls && *cls) {
            // The node keeps its classes in atom order: compare them sorted by name.
            std::vector<std::string> words = splitWords(utf8(cls));
            std::sort(words.begin(), words.end());
            std::string joined;
            for (auto &w : words)
                joined += (joined.empty() ? "" : " ") + w;
            out += " class=\"" + joined + "\"";
        }
        Pal_Mem_free(cls);
        char16_t *title = nullptr;
        HtmlAgent_getAttribute(doc, n, u"title", 5, &title);
        if (title)
            out += " title=\"" + utf8(title) + "\"";
        Pal_Mem_free(title);
    }
    return out + ">" + dumpChildren(doc, n, attrs) + "</" + name + ">";
}
inline std::string dumpChildren(Edr_Doc *doc, Edr_Node *n, bool attrs)
{
    std::string out;
    eachChild(n, [&](Edr_Node *c) { out += dumpNode(doc, c, attrs); });
    return out;
}

// The page's root section, written out.
inline std::string dumpPage(Edr_Doc *doc)
{
    Edr_Node *section = findElement(doc, Edr_Doc_getRoot(doc), HTML_HOLLOSECTION);
    return section ? dumpChildren(doc, section) : std::string("(no section)");
}
