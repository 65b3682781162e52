// Documents and node trees: user references and holds, reset-but-held records, sub-documents,
// insertion and removal, collection of detached nodes, readers against a writer and node
// references counted beside it.
#include "core_fixture.h"
#include "edr_style.h"
#include "edr_navigate.h"
#include "edr_url.h"
#include "engine_modules.h"
#include "pal_url.h"
#include "sandbox.h"
#include "urlservices.h"

#include <map>

namespace {

using DocTest = CoreEngineTest;

TEST_F(DocTest, ReferencesAndHoldsKeepTheRecordAndResetIt)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Edr_Doc_getStateCode(doc), EDR_STATE_NEW);

    Edr_Doc_addRef(doc);
    Edr_Doc_release(doc); /* two users: only the count changes */
    EXPECT_EQ(Edr_Doc_getUserCount(doc), 1);
    EXPECT_EQ(Edr_Doc_setTitle(doc, u"Title", 5), 0);

    Edr_Doc *held = nullptr;
    Edr_Doc_hold(&held, doc);
    Edr_Doc_release(doc); /* last user while held: reset, kept */
    Edr_Doc *again = reinterpret_cast<Edr_Doc *>(1);
    Edr_Doc_tryAddRef(held, &again);
    EXPECT_EQ(again, nullptr);
    char16_t *title = reinterpret_cast<char16_t *>(1);
    EXPECT_EQ(Edr_Doc_getTitle(held, &title), 0);
    EXPECT_EQ(title, nullptr);
    EXPECT_EQ(Edr_Doc_getRoot(held), nullptr);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_DOC_RESET, held) == 1; }));
    Edr_Doc_releaseHold(held); /* frees: the sanitizer sees any leak or double free */
}

// A reset notice that cannot be posted (memory short) is not lost: whoever holds the record waits
// for it (a replacing page loads only then), so the record stays and the engine's tick posts the
// notice once posting works again; a notice never posted before the engine stops leaves no record
// behind.
namespace unsent {
std::atomic<int> g_failures{0};
int poster(Engine_Context *ctx, int kind, Edr_Doc *doc, intptr_t extra)
{
    if (g_failures > 0) {
        g_failures--;
        return EDR_NO_MEMORY;
    }
    return Edr_postDocNote(ctx, kind, doc, extra);
}
struct Installed {
    explicit Installed(int failures)
    {
        g_failures = failures;
        Edr_Module_setResetPoster(poster);
    }
    ~Installed() { Edr_Module_setResetPoster(nullptr); }
};
} // namespace unsent

TEST_F(DocTest, AResetNoticeThatCouldNotBePostedIsPostedByTheTick)
{
    unsent::Installed failing(2);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    Edr_Doc *held = nullptr;
    Edr_Doc_hold(&held, doc);
    Edr_Doc_release(doc);
    EXPECT_EQ(unsent::g_failures.load(), 1) << "the release tried once";
    EXPECT_EQ(countNotes(EDR_NOTE_DOC_RESET, held), 0);
    // Two ticks later (one more failure first) the notice is out, with the record still there to
    // be named; its hold then goes with the event.
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_DOC_RESET, held) == 1; }, 20000));
    EXPECT_EQ(unsent::g_failures.load(), 0);
    Edr_Doc_releaseHold(held); /* the record goes with the last hold: the sanitizer sees the rest */
}

TEST_F(DocTest, AResetNoticeNeverPostedLeavesNoRecordWhenTheEngineStops)
{
    unsent::Installed failing(1000000);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    Edr_Doc *held = nullptr;
    Edr_Doc_hold(&held, doc);
    Edr_Doc_release(doc);
    Edr_Doc_releaseHold(held); /* the engine keeps the last hold while the notice waits */
    EXPECT_EQ(countNotes(EDR_NOTE_DOC_RESET, held), 0);
    // Engine_destroy in the fixture frees the record (the leak checker sees it otherwise).
}

// The agent's private pointer: kept for the agent as given, forgotten by a reset (the agent
// freed its data when it closed the document).
TEST_F(DocTest, AgentDataIsKeptForTheAgentAndForgottenByAReset)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    EXPECT_EQ(Edr_Doc_getAgentData(doc), nullptr);
    int first = 0, second = 0;
    Edr_Doc_setAgentData(doc, &first);
    EXPECT_EQ(Edr_Doc_getAgentData(doc), &first);

    Edr_Doc_setAgentData(doc, &second);
    EXPECT_EQ(Edr_Doc_getAgentData(doc), &second);

    Edr_Doc *held = nullptr;
    Edr_Doc_hold(&held, doc);
    Edr_Doc_release(doc); /* last user while held: reset */
    EXPECT_EQ(Edr_Doc_getAgentData(held), nullptr);
    Edr_Doc_releaseHold(held);
}

// An agent keeps its per-document data in the agent slot and frees it when the core closes the
// document for it: once, at the last user's release, with the data still readable then, whether
// the record goes at once or stays held and reset. The sanitizer sees a leak or a second free.
namespace agentclose {
std::atomic<int> g_closes{0};
std::atomic<int> g_sawData{0};
void closeDocument(Edr_Doc *doc)
{
    g_closes++;
    void *data = Edr_Doc_getAgentData(doc);
    if (data)
        g_sawData++;
    Pal_Mem_free(data);
    Edr_Doc_setAgentData(doc, nullptr);
}
} // namespace agentclose

TEST_F(DocTest, TheAgentFreesItsDataOnceWhenTheDocumentCloses)
{
    static Edr_AgentOps agent{};
    agent.closeDocument = agentclose::closeDocument;
    for (const char *how : {"freed at once", "held and reset", "a second user first"}) {
        SCOPED_TRACE(how);
        agentclose::g_closes = 0;
        agentclose::g_sawData = 0;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
        Edr_Doc_setAgent(doc, &agent);
        void *data = Pal_Mem_calloc(1, 64);
        ASSERT_NE(data, nullptr);
        Edr_Doc_setAgentData(doc, data);
        Edr_Doc *held = nullptr;
        if (how[0] == 'h')
            Edr_Doc_hold(&held, doc);
        if (how[0] == 'a') {
            Edr_Doc_addRef(doc);
            Edr_Doc_release(doc);
            EXPECT_EQ(agentclose::g_closes, 0) << "another user still has the document";
            EXPECT_EQ(Edr_Doc_getAgentData(doc), data);
        }
        Edr_Doc_release(doc);
        EXPECT_EQ(agentclose::g_closes, 1);
        EXPECT_EQ(agentclose::g_sawData, 1);
        if (held) {
            EXPECT_EQ(Edr_Doc_getAgentData(held), nullptr);
            Edr_Doc_releaseHold(held);
        }
        EXPECT_EQ(agentclose::g_closes, 1);
    }
}

TEST_F(DocTest, CapabilitiesAndBaseUrl)
{
    EXPECT_EQ(Edr_Doc_hasCapabilities(nullptr, 1), 0);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    EXPECT_EQ(Edr_Doc_hasCapabilities(doc, 0), 1);
    Edr_Doc_setCapabilities(doc, 3);
    EXPECT_EQ(Edr_Doc_hasCapabilities(doc, 1), 1);
    EXPECT_EQ(Edr_Doc_hasCapabilities(doc, 5), 0);

    Url *base = nullptr;
    EXPECT_EQ(Edr_Doc_getBaseUrl(doc, &base), 1);
    Url *url = Edr_Url_fromAscii("file:///tmp/a.txt");
    ASSERT_EQ(Edr_Doc_setUrl(doc, url), 0);
    ASSERT_EQ(Edr_Doc_getBaseUrl(doc, &base), 0);
    EXPECT_TRUE(Edr_Url_equal(base, url));
    Edr_Url_destroy(base);
    Edr_Url_destroy(url);
    Edr_Doc_release(doc);
}

// A loader that reports a secure connection: the local-file stand-in's streams, with the
// security record and details a test sets, told only for the stream it opened last.
struct SecureLoader {
    static Pal_UrlServices base;
    static UrlStream *opened;
    static int32_t record[2];
    static bool hasRecord, hasDetails, refuses;
    static Edr_SecurityInfo details;
    static int open(Url *url, int mode, UrlStream **out, int *flags, Engine_Context *ctx)
    {
        int rc = base.openStream(url, mode, out, flags, ctx);
        opened = rc ? nullptr : *out;
        return rc;
    }
    static int query(UrlStream *s, int code, void *out)
    {
        if (s != opened || refuses)
            return EDR_STREAM_UNKNOWN_QUERY;
        if (code == EDR_STREAM_QUERY_SECURITY)
            *(const int32_t **)out = hasRecord ? record : nullptr;
        else if (code == EDR_STREAM_QUERY_SECURITY_DETAILS)
            *(const Edr_SecurityInfo **)out = hasDetails ? &details : nullptr;
        else
            return EDR_STREAM_UNKNOWN_QUERY;
        return 0;
    }
};
Pal_UrlServices SecureLoader::base;
UrlStream *SecureLoader::opened;
int32_t SecureLoader::record[2];
bool SecureLoader::hasRecord, SecureLoader::hasDetails, SecureLoader::refuses;
Edr_SecurityInfo SecureLoader::details;

// What the loader reports of its connection becomes the document's note and its own copy of the
// details; a later source without details leaves none of the earlier ones.
TEST_F(DocTest, SecurityDetailsComeFromTheLoader)
{
    SecureLoader::base = *Pal_urlServices();
    Pal_UrlServices withSecurity = SecureLoader::base;
    withSecurity.openStream = SecureLoader::open;
    Pal_setUrlServices(&withSecurity);
    TestSandbox box;
    const std::string path = box.writeFile("secure.html", "<p>hi</p>").toStdString();
    Url *url = Edr_Url_fromAscii(("file://" + path).c_str());
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    char16_t issuer[] = u"Example CA", subject[] = u"www.example.com";
    SecureLoader::details = Edr_SecurityInfo{{issuer, subject, nullptr, nullptr}, {128, 3}};

    struct Case {
        const char *name;
        bool installed, refuses, memory, hasRecord;
        int32_t level;
        bool hasDetails;
        int note;
    } cases[] = {
        {"no loader query installed", false, false, false, true, 1, true, EDR_NOTE_INSECURE},
        {"secure, with details", true, false, false, true, 1, true, EDR_NOTE_SECURE},
        {"mixed content, with details", true, false, false, true, 2, true, EDR_NOTE_MIXED},
        {"a record saying insecure, no details", true, false, false, true, 0, false, EDR_NOTE_INSECURE},
        {"secure again", true, false, false, true, 1, true, EDR_NOTE_SECURE},
        {"details without a record", true, false, false, false, 0, true, EDR_NOTE_INSECURE},
        {"the loader answers neither question", true, true, false, true, 1, true, EDR_NOTE_INSECURE},
        {"a memory stream has no loader", true, false, true, true, 1, true, EDR_NOTE_INSECURE},
    };
    std::map<int, int> notes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Edr_setLoaderQuery(c.installed ? SecureLoader::query : nullptr);
        SecureLoader::refuses = c.refuses;
        SecureLoader::hasRecord = c.hasRecord;
        SecureLoader::record[0] = c.level;
        SecureLoader::hasDetails = c.hasDetails;
        Edr_Stream *stream = nullptr;
        if (c.memory)
            ASSERT_EQ(Edr_Stream_createMemory("<p>hi</p>", 9, "text/html", "m.html", &stream), 0);
        else
            ASSERT_EQ(Edr_Stream_open(ctx, url, 1, &stream), 0);
        ASSERT_EQ(Edr_Doc_setSourceInfo(doc, stream), 0);
        Edr_Stream_close(stream);
        notes[c.note]++;
        for (int kind : {EDR_NOTE_SECURE, EDR_NOTE_MIXED, EDR_NOTE_INSECURE})
            EXPECT_TRUE(eventually([&] { return countNotes(kind, doc) == notes[kind]; })) << kind;
        Edr_SecurityInfo *info = reinterpret_cast<Edr_SecurityInfo *>(1);
        ASSERT_EQ(Edr_Doc_getSecurityInfo(doc, &info), 0);
        const bool kept = c.installed && !c.refuses && !c.memory && c.hasDetails;
        if (!kept) {
            EXPECT_EQ(info, nullptr);
            continue;
        }
        ASSERT_NE(info, nullptr);
        // The document keeps a copy: the loader may change or free its own at once.
        issuer[0] = u'X';
        ASSERT_NE(info->text[0], nullptr);
        EXPECT_EQ(std::u16string(info->text[0]), u"Example CA");
        EXPECT_EQ(std::u16string(info->text[1]), u"www.example.com");
        EXPECT_EQ(info->text[2], nullptr);
        EXPECT_EQ(info->word[0], 128);
        EXPECT_EQ(info->word[1], 3);
        issuer[0] = u'E';
        Edr_SecurityInfo_destroy(info);
    }
    Edr_setLoaderQuery(nullptr);
    Pal_setUrlServices(nullptr);
    Edr_Url_destroy(url);
    Edr_Doc_release(doc);
}

// Relative addresses need the web's URL layer: installed once the engine runs, removed once it
// is gone, so every address lives and dies under it.
class WebUrlDocTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        Web_installUrlServices();
    }
    void TearDown() override
    {
        CoreEngineTest::TearDown();
        Web_removeUrlServices();
    }
};

// The engine's own loaders have no connection to report: a local file and "about:blank" answer
// neither a security level nor details, so a document read from them gets the insecure note and
// no details; and a request they serve never carries a referrer, without the document's
// referrer decision being taken (a later request to the network still decides it).
TEST_F(WebUrlDocTest, LocalLoadersReportNoSecurityAndTakeNoReferrer)
{
    TestSandbox box;
    const std::string path = box.writeFile("local.html", "<p>hi</p>").toStdString();
    Url *away = Edr_Url_fromAscii("http://example.com/page.html");
    for (const std::string &address : {"file://root" + path, std::string("about:blank")}) {
        SCOPED_TRACE(address);
        Url *url = Edr_Url_fromAscii(address.c_str());
        ASSERT_NE(url, nullptr);
        Edr_Stream *stream = nullptr;
        ASSERT_EQ(Edr_Stream_open(ctx, url, 1, &stream), 0);
        int32_t level = -1;
        EXPECT_NE(Edr_Stream_query(stream, EDR_STREAM_QUERY_SECURITY, &level), 0);
        EXPECT_EQ(level, 0);
        Edr_SecurityInfo *details = reinterpret_cast<Edr_SecurityInfo *>(1);
        EXPECT_NE(Edr_Stream_query(stream, EDR_STREAM_QUERY_SECURITY_DETAILS, &details), 0);
        EXPECT_EQ(details, nullptr);

        // The notes name their document by its address, which the last round's freed record may
        // hand on to this one: only this round's notes count.
        {
            std::lock_guard<std::mutex> g(lock);
            notes.clear();
        }
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
        ASSERT_EQ(Edr_Doc_setUrl(doc, url), 0);
        ASSERT_EQ(Edr_Doc_setSourceInfo(doc, stream), 0);
        details = reinterpret_cast<Edr_SecurityInfo *>(1);
        EXPECT_EQ(Edr_Doc_getSecurityInfo(doc, &details), 0);
        EXPECT_EQ(details, nullptr);
        EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_INSECURE, doc) == 1; }, 60000));
        EXPECT_EQ(countNotes(EDR_NOTE_SECURE, doc) + countNotes(EDR_NOTE_MIXED, doc), 0);

        EXPECT_FALSE(Edr_Doc_allowsReferrer(doc, url, away)) << "a local request took a referrer";
        EXPECT_FALSE(Edr_Doc_allowsReferrer(doc, away, url)) << "a local page gave its address away";
        EXPECT_EQ(Edr_Doc_getReferrerDecision(doc), 3) << "decided on a local request";
        Edr_Stream_close(stream);
        Edr_Url_destroy(url);
        Edr_Doc_release(doc);
    }
    Edr_Url_destroy(away);
}

// Addresses resolved against the base, else the document's own.
TEST_F(WebUrlDocTest, ResolvingAddressesAgainstTheBase)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    Url *relative = Edr_Url_fromAscii("pic.png");
    ASSERT_NE(relative, nullptr);
    auto resolved = [&] {
        Url *out = nullptr;
        EXPECT_EQ(Edr_Doc_resolveUrl(doc, relative, &out), 0);
        char *text = Edr_Url_toAscii(out);
        std::string s = text ? text : "<none>";
        Pal_Mem_free(text);
        Edr_Url_destroy(out);
        return s;
    };
    EXPECT_EQ(resolved(), "pic.png") << "no address to resolve against: a copy";
    Url *own = Edr_Url_fromAscii("file:///docs/a/page.html");
    ASSERT_EQ(Edr_Doc_setUrl(doc, own), 0);
    EXPECT_EQ(resolved(), "file:///docs/a/pic.png");
    Url *base = Edr_Url_fromAscii("file:///other/b/");
    ASSERT_EQ(Edr_Doc_setBaseUrl(doc, base), 0);
    EXPECT_EQ(resolved(), "file:///other/b/pic.png");
    Url *out = reinterpret_cast<Url *>(1);
    EXPECT_EQ(Edr_Doc_resolveUrl(doc, nullptr, &out), EDR_NULL_ARGUMENT);
    EXPECT_EQ(out, nullptr);

    for (Url *u : {relative, own, base})
        Edr_Url_destroy(u);
    Edr_Doc_release(doc);
}

// The address a stream came from; security details only from a source that has them.
TEST_F(DocTest, StreamAddressAndSecurityDetails)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    Url *own = Edr_Url_fromAscii("file:///docs/a/page.html");
    ASSERT_EQ(Edr_Doc_setUrl(doc, own), 0);
    // A file's stream gives its address; a memory stream has none and changes nothing.
    TestSandbox box;
    const std::string path = box.writeFile("source.txt", "text").toStdString();
    Url *fileUrl = Edr_Url_fromAscii(("file://" + path).c_str());
    Edr_Stream *stream = nullptr;
    ASSERT_EQ(Edr_Stream_open(ctx, fileUrl, 1, &stream), 0);
    Edr_Stream *memory = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory("abc", 3, "text/plain", "m.txt", &memory), 0);
    EXPECT_EQ(Edr_Doc_setUrlFromStream(doc, memory), EDR_MISSING_OBJECT);
    Url *now = nullptr;
    ASSERT_EQ(Edr_Doc_getUrl(doc, &now), 0);
    EXPECT_TRUE(Edr_Url_equal(now, own));
    Edr_Url_destroy(now);
    ASSERT_EQ(Edr_Doc_setUrlFromStream(doc, stream), 0);
    ASSERT_EQ(Edr_Doc_getUrl(doc, &now), 0);
    EXPECT_TRUE(Edr_Url_equal(now, fileUrl));
    Edr_Url_destroy(now);

    // Neither source reports security: no details, and the insecure note.
    ASSERT_EQ(Edr_Doc_setSourceInfo(doc, stream), 0);
    Edr_SecurityInfo *info = reinterpret_cast<Edr_SecurityInfo *>(1);
    EXPECT_EQ(Edr_Doc_getSecurityInfo(doc, &info), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_INSECURE, doc) == 1; }));
    // The details are copied whole.
    Edr_SecurityInfo given{{nullptr, nullptr, nullptr, nullptr}, {2, 7}};
    given.text[1] = (char16_t *)u"Example CA";
    ASSERT_EQ(Edr_SecurityInfo_copy(&given, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text[0], nullptr);
    ASSERT_NE(info->text[1], nullptr);
    EXPECT_NE(info->text[1], given.text[1]);
    EXPECT_EQ(std::u16string(info->text[1]), u"Example CA");
    EXPECT_EQ(info->word[0], 2);
    EXPECT_EQ(info->word[1], 7);
    Edr_SecurityInfo_destroy(info);

    Edr_Stream_close(stream);
    Edr_Stream_close(memory);
    Edr_Url_destroy(own);
    Edr_Url_destroy(fileUrl);
    Edr_Doc_release(doc);
}

TEST_F(DocTest, SubDocumentsAreReleasedWithTheirParentAndDepthIsBounded)
{
    Edr_Doc *docs[9] = {};
    Edr_Node *roots[9] = {};
    for (int i = 0; i < 9; i++)
        ASSERT_EQ(Edr_Doc_create(ctx, &docs[i], &roots[i]), 0);
    // Eight nested documents fit; the ninth would be at depth 8.
    for (int i = 0; i < 8; i++) {
        int rc = Edr_Obj_insertNewFrame(docs[i], roots[i], EDR_POS_LAST_CHILD, nullptr, docs[i + 1], nullptr);
        EXPECT_EQ(rc, i < 7 ? 0 : EDR_FRAME_TOO_DEEP) << i;
    }
    EXPECT_EQ(Edr_Doc_getUserCount(docs[1]), 2);
    for (int i = 1; i < 9; i++)
        Edr_Doc_release(docs[i]); /* the frames keep 1..7 alive; 8 had no frame */
    EXPECT_EQ(Edr_Doc_getUserCount(docs[1]), 1);
    Edr_Doc *outer = Edr_Doc_getOutermost(docs[3]);
    EXPECT_EQ(outer, docs[0]);
    Edr_Doc_release(outer);
    Edr_Doc_release(docs[0]); /* frees the whole chain */
}

TEST_F(DocTest, InsertRemoveCollectAndFreeOnce)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Node *page = nullptr, *text = nullptr, *kept = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &page), 0);
    const char16_t chars[] = {u'a', 0, u'b'};
    ASSERT_EQ(Edr_Obj_insertNewText(doc, page, EDR_POS_LAST_CHILD, &text, chars, 3), 0);
    char16_t *copy = nullptr;
    size_t n = 0;
    ASSERT_EQ(Edr_Obj_getText(doc, text, &copy, &n), 0);
    EXPECT_EQ(std::u16string(copy, n), std::u16string(u"a\xFFFD" u"b"));
    Pal_Mem_free(copy);

    EXPECT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_BEFORE, 0, nullptr), EDR_NO_PARENT);
    EXPECT_EQ(Edr_Obj_remove(doc, root), EDR_NO_PARENT);
    EXPECT_EQ(Edr_Obj_insertNewGroup(doc, text, EDR_POS_FIRST_CHILD, 0, nullptr), EDR_NOT_GROUP);

    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, page, EDR_POS_FIRST_CHILD, 5, &kept), 0);
    Edr_Node *extra = nullptr;
    ASSERT_EQ(Edr_Obj_addRef(doc, kept, &extra), 0); /* a second holder */
    ASSERT_EQ(Edr_Obj_remove(doc, kept), 0);
    ASSERT_EQ(Edr_Obj_remove(doc, text), 0);
    Edr_Obj_release(doc, text);
    EXPECT_EQ(Edr_Doc_countDetached(doc), 2);

    Edr_writeLockUninterruptible(doc);
    Edr_Doc_collectDeleted(doc);
    Edr_writeUnlock(doc);
    Edr_Doc_freeNodes(doc);
    EXPECT_EQ(Edr_Doc_countDetached(doc), 1); /* still referenced: survives */
    Edr_Obj_release(doc, extra);
    Edr_writeLockUninterruptible(doc);
    Edr_Doc_collectDeleted(doc);
    Edr_writeUnlock(doc);
    Edr_Doc_freeNodes(doc);
    EXPECT_EQ(Edr_Doc_countDetached(doc), 0);

    Edr_Node *dead = nullptr;
    EXPECT_EQ(Edr_Obj_addRef(doc, page, &dead), 0);
    Edr_Obj_release(doc, dead);
    Edr_Obj_release(doc, page);
    Edr_Doc_release(doc);
}

TEST_F(DocTest, ClassAttributeKeepsDuplicatesInAtomOrder)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr, *g = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &g), 0);
    const char16_t text[] = u"  b\t a  \t b ";
    ASSERT_EQ(Edr_Obj_setClassAttribute(doc, g, text, sizeof text / 2 - 1), 0);
    int32_t *classes = nullptr;
    ASSERT_EQ(Edr_Obj_getStyleClasses(doc, g, &classes), 0);
    ASSERT_NE(classes, nullptr);
    int count = 0;
    while (classes[count])
        count++;
    EXPECT_EQ(count, 3);
    EXPECT_LE(classes[0], classes[1]);
    EXPECT_LE(classes[1], classes[2]);
    Pal_Mem_free(classes);
    char16_t *names = nullptr;
    ASSERT_EQ(Edr_Obj_getClassText(doc, g, &names), 0);
    std::u16string s(names);
    EXPECT_TRUE(s == u"b b a" || s == u"a b b") << s.size();
    Pal_Mem_free(names);
    Edr_Obj_release(doc, g);
    Edr_Doc_release(doc);
}

TEST_F(DocTest, ReadersAndWritersFromSeveralThreads)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    std::atomic<int> insideWriters{0}, insideReaders{0}, violations{0};
    int counter = 0;
    auto writer = [&] {
        for (int i = 0; i < 200; i++) {
            ASSERT_EQ(Edr_writeLock(doc), 0);
            if (insideWriters++ != 0 || insideReaders.load() != 0)
                violations++;
            int v = counter;
            std::this_thread::yield();
            counter = v + 1;
            insideWriters--;
            Edr_writeUnlock(doc);
        }
    };
    auto reader = [&] {
        for (int i = 0; i < 400; i++) {
            Edr_readLock(doc);
            insideReaders++;
            if (insideWriters.load() != 0)
                violations++;
            Edr_Node *n = nullptr;
            Edr_Obj_addRef(doc, root, &n); /* the record mutex inside a read section */
            Edr_Node_releaseLocked(doc, n);
            insideReaders--;
            Edr_readUnlock(doc);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; i++)
        threads.emplace_back(writer);
    for (int i = 0; i < 4; i++)
        threads.emplace_back(reader);
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(counter, 400);
    Edr_Doc_release(doc);
}

// References are taken and dropped from any thread under the record mutex alone (a node event
// posted by the engine's thread, a change queued by an image job) while the tree's writer sets
// state bits in the same flag word: a lost count would free a node under its queued event.
TEST_F(DocTest, ReferencesTakenBesideTheWriterAreNeverLost)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr, *page = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &page), 0);
    const int refs = Edr_Node_refCount(page);
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::thread writer([&] {
        while (!done.load())
            Edr_Doc_setCurrentPage(doc, 0); /* marks the first page under the write lock */
    });
    std::vector<std::thread> referrers;
    for (int t = 0; t < 2; t++)
        referrers.emplace_back([&] {
            for (int i = 0; i < 100000; i++) {
                if (Edr_Node_addRefUnlessDeleted(doc, page) != 0)
                    failed++;
                Edr_Node_releaseLocked(doc, page);
            }
        });
    for (auto &t : referrers)
        t.join();
    done = true;
    writer.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(Edr_Node_refCount(page), refs) << "a reference was lost or doubled";
    EXPECT_TRUE(page->flags & EDR_FLAG_PAGE_TOUCHED) << "the writer's bit survives the counting";
    Edr_Obj_release(doc, page);
    Edr_Doc_release(doc);
}

// Image jobs queue picture changes from their own threads until the node owning the picture is
// freed with the tree, which stops them (its attachment's destroy routine waits for them). A
// release that freed the change queue before the tree let such a job lock a queue already gone;
// the address sanitizer reports that as a use after free.
TEST_F(DocTest, ChangesQueuedWhileTheTreeIsFreedNeverReachAFreedQueue)
{
    struct Jobs {
        Edr_Doc *doc = nullptr;
        Edr_Node *target = nullptr;
        std::atomic<bool> stop{false};
        std::atomic<long> pushes{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
    };
    const Edr_DatumDestroyFn stopJobs = [](void *d) {
        auto *jobs = static_cast<Jobs *>(d);
        jobs->stop = true;
        for (auto &t : jobs->threads)
            t.join();
    };
    const Edr_WidgetCallback ignore = [](Edr_Node *, intptr_t, void *, intptr_t) {};
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr, *owner = nullptr, *other = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        // The owner is freed first (the tree goes children first); the jobs push for the root,
        // which goes last, so they never touch a freed node themselves.
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &owner), 0);
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &other), 0);
        Jobs jobs;
        jobs.doc = doc;
        jobs.target = root;
        for (int t = 0; t < 3; t++)
            jobs.threads.emplace_back([&jobs, ignore] {
                while (!jobs.stop.load()) {
                    if (Edr_Doc_queueWidgetCallback(jobs.doc, ignore, jobs.target, 0, nullptr, 0) != 0)
                        jobs.refused++;
                    jobs.pushes++;
                }
            });
        struct StopOnFailure {
            Jobs &jobs;
            Edr_DatumDestroyFn stop;
            ~StopOnFailure()
            {
                if (!jobs.stop.load())
                    stop(&jobs);
            }
        } guard{jobs, stopJobs};
        ASSERT_EQ(Edr_Doc_setNodeUserData(doc, owner, &jobs, stopJobs), 0);
        Edr_Obj_release(doc, owner);
        Edr_Obj_release(doc, other);
        // Release while every job is busy pushing.
        const long before = jobs.pushes.load();
        ASSERT_TRUE(eventually([&] { return jobs.pushes.load() >= before + 300; }, 60000));
        Edr_Doc_release(doc);
        EXPECT_TRUE(jobs.stop.load()) << "the owner's attachment went with the tree";
        EXPECT_EQ(jobs.refused.load(), 0) << "the root is not deleted before the jobs stop";
    }
}

TEST_F(DocTest, AttachmentsShareOneDatum)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Node *n[3] = {};
    for (auto &x : n)
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &x), 0);
    static int destroyed;
    destroyed = 0;
    auto destroy = [](void *d) { destroyed++; Pal_Mem_free(d); };
    void *datum = Pal_Mem_malloc(8);
    for (auto *x : n)
        ASSERT_EQ(Edr_Doc_setNodeUserData(doc, x, datum, destroy), 0);
    Edr_Doc_removeNodeUserData(doc, n[0]);
    Edr_Doc_removeNodeUserData(doc, n[1]);
    EXPECT_EQ(destroyed, 0);
    void *got = nullptr;
    Edr_Doc_getNodeUserData(doc, n[0], &got);
    EXPECT_EQ(got, nullptr);
    Edr_Doc_getNodeUserData(doc, n[2], &got);
    EXPECT_EQ(got, datum);
    Edr_Doc_removeNodeUserData(doc, n[2]);
    EXPECT_EQ(destroyed, 1);
    uint8_t c[4];
    Edr_Style_copyStockColour(c, 17);
    EXPECT_EQ(c[0] | c[1] | c[2] | c[3], 0);
    for (auto *x : n)
        Edr_Obj_release(doc, x);
    Edr_Doc_release(doc);
}

struct TextCase {
    int type;
    intptr_t word;
    const char *text;
};

TEST(StyleTextTest, ValuesToText)
{
    const TextCase cases[] = {
        {EDR_STYLE_LENGTH, 0, "0px"},       {EDR_STYLE_LENGTH, 65536, "96px"},
        {EDR_STYLE_LENGTH, -65536, "-96px"}, {EDR_STYLE_EM, 0x18000, "1.50Em"},
        {EDR_STYLE_PERCENT, 50 * 65536, "50.00%"}, {EDR_STYLE_INTEGER, -7, "-7"},
    };
    for (const TextCase &c : cases) {
        Edr_StyleValue v;
        Edr_Style_initTyped(&v, 1, (uint16_t)c.type, c.word);
        char16_t *t = Edr_Style_toText(&v);
        ASSERT_NE(t, nullptr);
        std::string s;
        for (char16_t *p = t; *p; p++)
            s += (char)*p;
        EXPECT_EQ(s, c.text);
        Pal_Mem_free(t);
    }
    const uint8_t rgba[4] = {18, 52, 86, 120};
    Edr_StyleValue v;
    Edr_Style_initColour(&v, 1, rgba);
    char16_t *t = Edr_Style_toText(&v);
    EXPECT_EQ(std::u16string(t), u"#123456");
    Pal_Mem_free(t);
}

TEST(StyleRuleTest, ImportantWinsAndUserSheetRaisesOnce)
{
    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Rule_create(&rule), 0);
    Edr_StyleValue important, plain;
    Edr_Style_initInteger(&important, 7, 1);
    Edr_Style_setFlags(&important, EDR_STYLE_IMPORTANT, EDR_STYLE_IMPORTANT);
    Edr_Style_initInteger(&plain, 7, 2);
    int changed = -1;
    ASSERT_EQ(Edr_Rule_setProperty(rule, &important, &changed), 0);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(Edr_Rule_setProperty(rule, &plain, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Edr_Rule_findProperty(rule, 7)->v1, 1);
    int32_t m[6] = {1, 0, 0, 1, 0, 0};
    Edr_StyleValue a, b;
    Edr_Style_initMatrix(&a, 3, m);
    Edr_Style_initMatrix(&b, 3, m);
    EXPECT_FALSE(Edr_Style_equal(&a, &b));

    Edr_StyleSheet *sheet = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(nullptr, EDR_ORIGIN_USER, &sheet), 0);
    ASSERT_EQ(Edr_Rule_addClassSelector(rule, 4), 0);
    ASSERT_EQ(Edr_StyleSheet_appendRule(sheet, &rule), 0);
    EXPECT_EQ(rule, nullptr);
    EXPECT_EQ(Edr_StyleSheet_firstRule(sheet)->specificity, 1010);
    Edr_StyleSheet_release(sheet);
}

} // namespace

namespace {

// Headers, footers and page backgrounds are shared groups the page layout looks up by number: a
// look-up finds the group made for that number and variant, makes none, and holds a reference.
TEST_F(DocTest, SharedGroupLookUpFindsWithoutMaking)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Node *made = nullptr, *found = nullptr;
    ASSERT_EQ(Edr_Doc_getSharedGroup(doc, 7, 1, &made), 0);
    ASSERT_NE(made, nullptr);
    const int before = Edr_Node_refCount(made);
    EXPECT_EQ(Edr_Doc_findSharedGroup(doc, 7, 1, &found), 0);
    EXPECT_EQ(found, made);
    EXPECT_EQ(Edr_Node_refCount(made), before + 1);
    Edr_Obj_release(doc, found);
    const struct {
        intptr_t key;
        int variant;
    } none[] = {{7, 0}, {7, 2}, {8, 1}};
    for (const auto &c : none) {
        found = made;
        EXPECT_EQ(Edr_Doc_findSharedGroup(doc, c.key, c.variant, &found), 0);
        EXPECT_EQ(found, nullptr) << c.key << "/" << c.variant;
    }
    // The look-up made nothing: the other variant is still made fresh on request.
    Edr_Node *header = nullptr;
    ASSERT_EQ(Edr_Doc_getSharedGroup(doc, 7, 0, &header), 0);
    EXPECT_NE(header, made);
    EXPECT_EQ(Edr_Doc_findSharedGroup(doc, 7, 3, &found), EDR_NULL_ARGUMENT);
    EXPECT_EQ(Edr_Doc_findSharedGroup(nullptr, 7, 0, &found), EDR_NULL_ARGUMENT);
    Edr_Obj_release(doc, header);
    Edr_Obj_release(doc, made);
    Edr_Obj_release(doc, root);
    Engine_releaseDocument(doc);
}

// The pictures a rule names become numbered groups each holding one loading resource at its
// address; the rule then names each group by number (0 for a picture
// turned off or refused by the page's check), and a rule that names its groups already is left.
TEST_F(DocTest, RulePicturesBecomeNumberedResources)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    // The engine's own URL services are not installed here: the base resolves nothing and the
    // addresses stand as written.
    Url *base = Edr_Url_fromString(u"http://example.com/css/site.css");
    ASSERT_NE(base, nullptr);
    auto groupUrl = [&](int32_t number) -> std::u16string {
        Edr_Node *g = nullptr;
        EXPECT_EQ(Edr_Doc_findNumberedGroup(doc, number, &g), 0);
        if (!g)
            return u"<no group>";
        Edr_Node *r = Edr_Node_getFirstChild(g);
        std::u16string text = u"<no resource>";
        if (r && !r->next && Edr_Node_getType(r) == EDR_NODE_RESOURCE && r->u.resource.url) {
            char16_t *t = Edr_Url_toText(r->u.resource.url);
            text = t ? t : u"<no text>";
            Pal_Mem_free(t);
        }
        Edr_Obj_release(doc, g);
        return text;
    };
    auto slot = [](Edr_Rule *rule, int32_t property) -> int64_t {
        const Edr_StyleValue *v = Edr_Rule_findProperty(rule, property);
        return v ? (int64_t)v->v1 : -1;
    };

    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Rule_create(&rule), 0);
    Edr_StyleValue v; /* borrows the texts; the rule keeps copies */
    Edr_Style_initString(&v, EDR_PROP_IMAGE, u"http://example.com/css/a.png", 28);
    ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
    Edr_Style_initString(&v, EDR_PROP_IMAGE2, u"http://example.com/img/b.png", 28);
    ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
    ASSERT_EQ(Edr_Doc_preloadRuleImages(doc, rule, base, nullptr), 0);
    const int64_t first = slot(rule, EDR_PROP_IMAGE_GROUP), second = slot(rule, EDR_PROP_IMAGE2_GROUP);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(groupUrl((int32_t)first), u"http://example.com/css/a.png");
    EXPECT_EQ(groupUrl((int32_t)second), u"http://example.com/img/b.png");
    // Again (a sheet shared with another page): no new group, the numbers stay.
    ASSERT_EQ(Edr_Doc_preloadRuleImages(doc, rule, base, nullptr), 0);
    EXPECT_EQ(slot(rule, EDR_PROP_IMAGE_GROUP), first);
    Edr_Node *none = nullptr;
    EXPECT_EQ(Edr_Doc_findNumberedGroup(doc, (int32_t)second + 1, &none), 0);
    EXPECT_EQ(none, nullptr);
    Edr_Rule_destroy(rule);

    // A picture turned off (no value) is named 0; so is one the page's check refuses, which loads nothing.
    ASSERT_EQ(Edr_Rule_create(&rule), 0);
    Edr_Style_initKeyword(&v, EDR_PROP_IMAGE, 0);
    ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
    Edr_Style_initString(&v, EDR_PROP_IMAGE2, u"a.png", 5);
    ASSERT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
    ASSERT_EQ(Engine_setResourceCheck(ctx, [](Edr_Doc *, const Url *) { return 0; }), 0);
    ASSERT_EQ(Edr_Doc_preloadRuleImages(doc, rule, base, nullptr), 0);
    Engine_setResourceCheck(ctx, nullptr);
    EXPECT_EQ(slot(rule, EDR_PROP_IMAGE_GROUP), 0);
    EXPECT_EQ(slot(rule, EDR_PROP_IMAGE2_GROUP), 0);
    EXPECT_EQ(Edr_Doc_findNumberedGroup(doc, (int32_t)second + 1, &none), 0);
    EXPECT_EQ(none, nullptr) << "a refused picture makes no group";
    Edr_Rule_destroy(rule);

    Edr_Url_destroy(base);
    Edr_Obj_release(doc, root);
    Engine_releaseDocument(doc);
}

} // namespace

// A local file's type is its name's extension, and a "#" in its name is part of the name: a file
// named "page.html#x" (its address escapes the "#") is HTML, as its name says, and the stream is
// named as the file is. A "#x" after the name, unescaped, is a place in the page and no part of it.
TEST_F(WebUrlDocTest, AHashInALocalFilesNameStaysInItsName)
{
    TestSandbox box;
    const std::string folder = QDir(box.root()).canonicalPath().toStdString();
    box.writeFile("page.html#x", "<p>named</p>");
    box.writeFile("page.html", "<p>place</p>");
    box.writeFile("notes.txt#2", "text");
    const struct {
        const char *address; /* after the folder */
        const char16_t *mime, *name;
    } cases[] = {
        {"/page.html%23x", u"text/html", u"page.html#x"},
        {"/page.html#x", u"text/html", u"page.html"},
        {"/notes.txt%232", u"text/plain", u"notes.txt#2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        Url *url = Edr_Url_fromAscii(("file://root" + folder + c.address).c_str());
        ASSERT_NE(url, nullptr);
        Edr_Stream *stream = nullptr;
        ASSERT_EQ(Edr_Stream_open(ctx, url, 1, &stream), 0) << "the file did not open";
        char16_t *mime = nullptr, *name = nullptr;
        EXPECT_EQ(Edr_Stream_query(stream, EDR_STREAM_QUERY_MIME, &mime), 0);
        EXPECT_EQ(Edr_Stream_query(stream, EDR_STREAM_QUERY_NAME, &name), 0);
        EXPECT_EQ(std::u16string(mime ? mime : u"<none>"), c.mime);
        EXPECT_EQ(std::u16string(name ? name : u"<none>"), c.name);
        Pal_Mem_free(mime);
        Pal_Mem_free(name);
        Edr_Stream_close(stream);
        Edr_Url_destroy(url);
    }
}
