// A document read whole (pages not built on demand) through the core's load job and its layout
// passes: page 1 is laid out and announced before the rest of the file is read.
#include "pdf_fixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "edr_url.h"
#include "event.h"

namespace {

enum { PAGES = 150 };

// What the layout passes saw: the pages in the tree when the last finished pass began.
std::atomic<int> g_pagesAtLastPass{-1};

int countingPass(Edr_Doc *doc)
{
    int pages = 0;
    Edr_Node *root = Edr_Doc_getRoot(doc);
    for (Edr_Node *n = root ? Edr_Node_getFirstChild(root) : nullptr; n; n = n->next)
        pages += Edr_Node_getType(n) == EDR_NODE_GROUP;
    // About what laying out a page costs, so that pages read meanwhile find the next pass due.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_pagesAtLastPass = pages;
    return 0;
}

class PdfFirstPageTest : public PdfTest {
protected:
    struct Seen {
        int kind;
        int pages; /* pages the pass that ended last had seen */
    };
    std::mutex lock;
    std::vector<Seen> seen;
    Edr_Doc *loading = nullptr;

    static void onDoc(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<PdfFirstPageTest *>(user);
        auto *n = static_cast<Edr_DocNote *>(e->payload);
        std::lock_guard<std::mutex> g(self->lock);
        if (n && n->doc == self->loading)
            self->seen.push_back({n->kind, g_pagesAtLastPass.load()});
    }
    static void onLoad(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<PdfFirstPageTest *>(user);
        auto *n = static_cast<Edr_LoadNote *>(e->payload);
        std::lock_guard<std::mutex> g(self->lock);
        if (n && n->hold == self->loading)
            self->seen.push_back({-n->statusKind, n->code});
    }
    bool waitFor(const std::function<bool()> &cond, int ms = 120000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!cond() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return cond();
    }
};

} // namespace

// The manager announces a pass (no other one due) only between changes; pages arriving all the
// while kept every pass from it, so page 1 waited for the whole file and its layout. Now a pass
// that took page 1 in is announced before the load finishes, the other pages still to come, and
// the load still ends with every page laid out.
TEST_F(PdfFirstPageTest, PageOneIsAnnouncedBeforeTheRestIsRead)
{
    const std::string path = PdfTest_cairoPdf(
        sandbox.root().toStdString(), "long",
        "for p in range(" + std::to_string(PAGES) +
            "):\n"
            "    c.select_font_face('DejaVu Sans'); c.set_font_size(6)\n"
            "    for i in range(30):\n"
            "        c.move_to(10, 10 + i * 7); c.show_text('page %d line %d of the long document' % (p + 1, i))\n"
            "    c.show_page()\n");
    ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, onDoc, this), 0);
    ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_LOAD, onLoad, this), 0);
    ctx->layout.layoutDocument = countingPass;
    g_pagesAtLastPass = -1;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    {
        std::lock_guard<std::mutex> g(lock);
        loading = doc;
    }
    ASSERT_EQ(Engine_loadDocument(ctx, doc, root, Edr_Url_fromAscii(("file://root" + path).c_str()), nullptr), 0);
    auto finished = [&] {
        std::lock_guard<std::mutex> g(lock);
        bool loaded = false;
        for (const Seen &s : seen) {
            loaded = loaded || s.kind == EDR_NOTE_LOAD_FINISHED;
            if (loaded && s.kind == EDR_NOTE_PASS_ENDED && s.pages == PAGES)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitFor(finished)) << "the load ends with a pass over every page";
    Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, onDoc, this);
    Engine_removeEventHandler(ctx, EVENT_TYPE_LOAD, onLoad, this);
    ctx->layout.layoutDocument = nullptr;
    std::lock_guard<std::mutex> g(lock);
    std::string trail;
    for (const Seen &s : seen)
        trail += std::to_string(s.kind) + ":" + std::to_string(s.pages) + " ";
    SCOPED_TRACE(trail);
    int early = -1;
    for (const Seen &s : seen) {
        if (s.kind == EDR_NOTE_LOAD_FINISHED)
            break;
        if (s.kind == EDR_NOTE_PASS_ENDED && s.pages > 0) {
            early = s.pages;
            break;
        }
    }
    EXPECT_GE(early, 1) << "no pass with page 1 was announced before the load finished";
    EXPECT_LT(early, PAGES);
}
