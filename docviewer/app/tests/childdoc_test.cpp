// The documents a page makes for its frames load: opening a frameset page through the document
// list makes the agent ask for each frame's page, and the program's event inbox loads those pages
// into the child documents while the page the user opened stays the current one. Closing a
// document tells the host's hook first.
#include "app_engine_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "doc_hooks.h"
#include "edr_doc.h"
#include "edr_navigate.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "event.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "wait.h"

namespace {

// The program's modules on a started engine, with the document list and the event inbox the
// application thread uses.
class ChildDocuments : public SandboxedTest, public AppOnEngine {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(false)); }
    void TearDown() override { stop(); }
    std::string page(const char *name, const char *text)
    {
        // The file URL's "root" host: a plain path would be taken below the phone's data folder.
        return "file://root" + sandbox.writeFile(QString("/pages/") + name, QByteArray(text)).toStdString();
    }
    // The text of each child document of doc's frames, iframes and objects, in tree order ("" for
    // a child with no text yet).
    static std::vector<std::string> childTexts(Edr_Doc *doc)
    {
        std::vector<Edr_Doc *> children;
        Edr_Doc_walk(
            doc,
            [](Edr_Node *n, int *, int *, void *user) {
                if (Edr_Node_getType(n) == EDR_NODE_FRAME && n->u.frame.doc) {
                    Edr_Doc *held = nullptr;
                    Edr_Doc_hold(&held, n->u.frame.doc);
                    static_cast<std::vector<Edr_Doc *> *>(user)->push_back(held);
                }
                return 0;
            },
            nullptr, &children, 0, nullptr);
        std::vector<std::string> texts;
        for (Edr_Doc *child : children) {
            std::string text;
            Edr_Doc_walk(
                child,
                [](Edr_Node *n, int *, int *, void *user) {
                    if (Edr_Node_getType(n) == EDR_NODE_TEXT)
                        for (size_t i = 0; i < (size_t)n->u.text.count; i++)
                            *static_cast<std::string *>(user) += (char)(n->u.text.chars[i] < 128 ? n->u.text.chars[i] : '?');
                    return 0;
                },
                nullptr, &text, 0, nullptr);
            texts.push_back(text);
            Edr_Doc_releaseHold(child);
        }
        return texts;
    }
    static bool hasText(const std::vector<std::string> &texts, size_t index, const char *what)
    {
        return index < texts.size() && texts[index].find(what) != std::string::npos;
    }
    // The application thread's part for a page that replaced another: the freed notices in the
    // inbox let the pages waiting for them load. Every other event stays in the inbox, where the
    // tests look for navigations.
    void letFreedPagesGo()
    {
        std::vector<Edr_Doc *> freed;
        Pal_Mutex_lock(&inbox->mutex);
        for (int i = 0; i < inbox->count; i++) {
            const App_InboxEvent &ev = inbox->events[i];
            if (ev.type == EVENT_TYPE_DOC && ev.kind == EDR_NOTE_DOC_RESET && ev.hold) {
                Edr_Doc *held = nullptr;
                Edr_Doc_hold(&held, ev.hold);
                freed.push_back(held);
            }
        }
        Pal_Mutex_unlock(&inbox->mutex);
        for (Edr_Doc *d : freed) {
            DocList_documentFreed(app->documents, d);
            Edr_Doc_releaseHold(d);
        }
    }
    int queuedNavigations()
    {
        Pal_Mutex_lock(&inbox->mutex);
        int n = 0;
        for (int i = 0; i < inbox->count; i++)
            n += inbox->events[i].type == EDR_NAVIGATE_EVENT_TYPE;
        Pal_Mutex_unlock(&inbox->mutex);
        return n;
    }
};

TEST_F(ChildDocuments, TheFramesOfAPageLoadTheirPagesAndThePageStaysCurrent)
{
    page("left.html", "<html><head><title>Left</title></head><body><p>left frame</p></body></html>");
    page("right.html", "<html><head><title>Right</title></head><body><p>right frame</p></body></html>");
    page("inline.html", "<html><head><title>Inline</title></head><body><p>inline frame</p></body></html>");
    std::string top = page("top.html", "<html><head><title>Top</title></head>"
                                       "<frameset cols=\"50%,50%\"><frame src=\"left.html\" name=\"l\">"
                                       "<frame src=\"right.html\" name=\"r\"></frameset></html>");
    std::string withIframe = page("iframe.html", "<html><head><title>Outer</title></head><body><p>before</p>"
                                                 "<iframe src=\"inline.html\" width=\"100\" height=\"50\"></iframe>"
                                                 "</body></html>");

    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(top.c_str())), 0);
    Edr_Doc *shown = app->documents->doc;
    std::vector<std::string> texts;
    EXPECT_TRUE(waitUntil([&] {
        texts = childTexts(shown);
        return texts.size() == 2 && hasText(texts, 0, "left frame") && hasText(texts, 1, "right frame");
    })) << "the frames' pages did not load into their documents (" << texts.size() << " children)";
    // The engine's own requests are no navigation of the user's: the list keeps the frameset page,
    // and none waits in the inbox to be taken for one.
    EXPECT_EQ(app->documents->doc, shown);
    EXPECT_EQ(queuedNavigations(), 0);

    // An iframe of an ordinary page loads as well.
    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(withIframe.c_str())), 0);
    shown = app->documents->doc;
    EXPECT_TRUE(waitUntil([&] {
        letFreedPagesGo();
        texts = childTexts(shown);
        return texts.size() == 1 && hasText(texts, 0, "inline frame");
    })) << "the iframe's page did not load (" << texts.size() << " children)";
    EXPECT_EQ(app->documents->doc, shown);
    EXPECT_EQ(queuedNavigations(), 0);
}

// A frameset page replaced while its frames' pages are still loading: the frames' loads end
// with their page, and the next page loads as usual (the process's leak check at exit covers
// what the replaced pages and their frames leave behind).
TEST_F(ChildDocuments, AFramesetReplacedWhileItsFramesLoadEndsCleanly)
{
    page("l.html", "<html><body><p>l</p></body></html>");
    page("r.html", "<html><body><p>r</p></body></html>");
    std::string top = page("top.html", "<html><frameset cols=\"50%,50%\" rows=\"25%,*\">"
                                       "<frame src=\"l.html\"><frame src=\"r.html\">"
                                       "<frame src=\"l.html\"><frame src=\"r.html\"></frameset></html>");
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(top.c_str())), 0);
        // Some rounds let the events of the frames' requests reach the inbox first.
        if (i % 2)
            waitUntil([&] {
                letFreedPagesGo();
                return childTexts(app->documents->doc).size() == 4;
            });
    }
    Edr_Doc *shown = app->documents->doc;
    std::vector<std::string> texts;
    EXPECT_TRUE(waitUntil([&] {
        letFreedPagesGo();
        texts = childTexts(shown);
        return texts.size() == 4 && hasText(texts, 0, "l") && hasText(texts, 3, "r");
    })) << "the last page's frames did not load (" << texts.size() << " children)";
    EXPECT_EQ(app->documents->doc, shown);
}

// The hook's record of each close: the document, and whether it was still the list's current one.
struct Closing {
    std::mutex lock;
    std::vector<std::pair<Edr_Doc *, bool>> calls;
    DocList *list = nullptr;
} g_closing;

void onHostClosing(Edr_Doc *doc)
{
    std::lock_guard<std::mutex> g(g_closing.lock);
    g_closing.calls.push_back({doc, g_closing.list && g_closing.list->doc == doc});
}

TEST_F(ChildDocuments, ClosingADocumentTellsTheHostFirst)
{
    Doc_HookTable hooks{};
    hooks.hook1 = onHostClosing;
    ASSERT_EQ(Engine_setDocHooks(engine, &hooks), 0);
    g_closing.calls.clear();
    g_closing.list = app->documents;
    std::string a = page("a.html", "<html><body><p>a</p></body></html>");
    std::string b = page("b.html", "<html><body><p>b</p></body></html>");

    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(a.c_str())), 0);
    Edr_Doc *first = app->documents->doc;
    EXPECT_TRUE(g_closing.calls.empty()) << "nothing was closed yet";
    // Replacing the page closes the first; closing the list's page closes the second.
    ASSERT_EQ(DocList_open(app->documents, Edr_Url_fromAscii(b.c_str())), 0);
    Edr_Doc *second = app->documents->doc;
    DocList_closeCurrent(app->documents);
    DocList_closeCurrent(app->documents); /* nothing left: no call */
    std::lock_guard<std::mutex> g(g_closing.lock);
    ASSERT_EQ(g_closing.calls.size(), 2u);
    EXPECT_EQ(g_closing.calls[0].first, first);
    EXPECT_EQ(g_closing.calls[1].first, second);
    EXPECT_TRUE(g_closing.calls[0].second && g_closing.calls[1].second) << "told after the close";
    g_closing.list = nullptr;
}

} // namespace
