// Agent choice against registered test agents, node-event dispatch order, and the load job
// opening a local file through a test agent with the manager's passes after it.
#include "core_fixture.h"
#include "pal_mem.h"
#include "pal_mem_internal.h"
#include "pal_url.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <unistd.h>

namespace {

// A test agent's behaviour, chosen by its slot in this table.
struct AgentSpec {
    const char *mime;   /* the MIME type it reads with confidence 100 */
    int sniffConfidence;
    int sniffError;
    int openResult;
    bool waitForStop;
};
AgentSpec g_specs[3];
int g_sniffedKind = 2; /* what the sniffers answer: a kind of the MIME table */
std::atomic<int> g_mimeCalls{0};
std::atomic<int> g_finalised{0};
std::atomic<int> g_opened{0};

int specIndex(const Edr_AgentOps *self) { return (int)(intptr_t)self->data; }

int mimeFn(Engine_Context *, const Edr_AgentOps *self, const char16_t *mime, int *confidence)
{
    g_mimeCalls++;
    *confidence = Ustring_stricmpAscii(mime, g_specs[specIndex(self)].mime) == 0 ? 100 : 0;
    return 0;
}

int sniffFn(Engine_Context *, const Edr_AgentOps *self, Edr_Stream *, int *confidence, int *kind)
{
    const AgentSpec &s = g_specs[specIndex(self)];
    *confidence = s.sniffConfidence;
    *kind = g_sniffedKind;
    return s.sniffError;
}

int openFn(Engine_Context *, const Edr_AgentOps *self, void *, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *root)
{
    const AgentSpec &s = g_specs[specIndex(self)];
    g_opened++;
    if (s.waitForStop) {
        Pal_Sem sem;
        Pal_Sem_init(nullptr, &sem, 0, 1);
        int rc = Pal_Sem_waitOrStop(&sem); /* only a stop request ends this */
        Pal_Sem_destroy(&sem);
        Edr_Stream_close(stream);
        return rc;
    }
    const uint8_t *data = nullptr;
    size_t len = 0;
    Edr_Stream_read(stream, 4096, &data, &len);
    std::u16string text(data, data + len);
    int rc = Edr_Doc_setSourceInfo(doc, stream);
    Edr_Node *page = nullptr;
    if (!rc)
        rc = Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &page);
    if (!rc)
        rc = Edr_Obj_insertNewText(doc, page, EDR_POS_LAST_CHILD, nullptr, text.data(), text.size());
    Edr_Obj_release(doc, page);
    Edr_Stream_close(stream);
    return rc ? rc : s.openResult;
}

void finaliseFn(Engine_Context *, const Edr_AgentOps *) { g_finalised++; }

template <int N>
int registerSpec(Engine_Context *, Edr_AgentOps *ops)
{
    ops->mimeConfidence = mimeFn;
    ops->sniff = sniffFn;
    ops->open = openFn;
    ops->finalise = finaliseFn;
    ops->data = (void *)(intptr_t)N;
    ops->enabled = g_specs[N].sniffConfidence >= 0 ? 1 : 0;
    return 0;
}

int registerWithoutFinalise(Engine_Context *, Edr_AgentOps *ops)
{
    ops->mimeConfidence = mimeFn;
    ops->sniff = sniffFn;
    ops->open = openFn;
    return 0;
}

int registerWithoutOpen(Engine_Context *, Edr_AgentOps *ops)
{
    ops->mimeConfidence = mimeFn;
    ops->sniff = sniffFn;
    ops->finalise = finaliseFn;
    return 0;
}

class AgentTest : public CoreEngineTest {
protected:
    void SetUp() override
    {
        CoreEngineTest::SetUp();
        g_sniffedKind = 2;
        g_mimeCalls = 0;
        g_finalised = 0;
        g_opened = 0;
    }
    void registerTwo(const AgentSpec &a, const AgentSpec &b)
    {
        g_specs[0] = a;
        g_specs[1] = b;
        ASSERT_EQ(Edr_registerAgent(ctx, registerSpec<0>), 0);
        ASSERT_EQ(Edr_registerAgent(ctx, registerSpec<1>), 0);
    }
    int choose(const char *bytes, const char *mime, const char *name, int *chosen)
    {
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(bytes, strlen(bytes), mime, name, &s), 0);
        char16_t *found = nullptr;
        const Edr_AgentOps *agent = nullptr;
        int rc = Edr_chooseAgent(ctx, s, &found, &agent);
        *chosen = agent ? specIndex(agent) : -1;
        Pal_Mem_free(found);
        Edr_Stream_close(s);
        return rc;
    }
    // True once everything posted to the engine's processor before the call has been handled:
    // the processor hands its queue to the handlers one event at a time, in order, so a marker
    // note posted now comes out after all of it.
    bool engineQueuePassed()
    {
        const int before = countNotes(kMarkerNote, nullptr);
        EXPECT_EQ(Edr_postDocNote(ctx, kMarkerNote, nullptr, 0), 0);
        return eventually([&] { return countNotes(kMarkerNote, nullptr) > before; }, 60000);
    }
    static constexpr int kMarkerNote = 97; /* a kind no part of the engine posts */
};

TEST_F(AgentTest, RegistrationRefusesIncompleteTables)
{
    EXPECT_EQ(Edr_registerAgent(ctx, registerWithoutFinalise), EDR_NULL_ARGUMENT);
    EXPECT_EQ(g_finalised.load(), 0);
    EXPECT_EQ(Edr_registerAgent(ctx, registerWithoutOpen), EDR_NULL_ARGUMENT);
    EXPECT_EQ(g_finalised.load(), 1);
    EXPECT_EQ(ctx->agents->first, nullptr);
}

struct ChoiceCase {
    const char *what;
    AgentSpec a, b;
    const char *bytes, *mime, *name;
    int result;
    int chosen;
    bool mimeAsked;
};

TEST_F(AgentTest, ChoiceBySniffMimeTypeAndFileName)
{
    const ChoiceCase cases[] = {
        {"both certain: first wins, no MIME step", {"a/a", 100, 0, 0, false}, {"b/b", 100, 0, 0, false},
         "x", "b/b", nullptr, 0, 0, false},
        {"all zero even with a naming MIME type", {"a/a", 0, 0, 0, false}, {"b/b", 0, 0, 0, false},
         "x", "a/a", nullptr, EDR_AGENT_ZERO_CONFIDENCE, -1, false},
        {"sniff 50 loses to MIME 100", {"a/a", 50, 0, 0, false}, {"b/b", 0, 0, 0, false},
         "x", "b/b", nullptr, 0, 1, true},
        {"disabled agent still rated by MIME", {"a/a", 30, 0, 0, false}, {"b/b", -1, 0, 0, false},
         "x", "b/b", nullptr, 0, 1, true},
        {"sniff out of memory ends the choice", {"a/a", 0, 1, 0, false}, {"b/b", 100, 0, 0, false},
         "x", nullptr, nullptr, EDR_NO_MEMORY, -1, false},
        {"other sniff errors are skipped", {"a/a", 0, 99, 0, false}, {"b/b", 60, 0, 0, false},
         "x", "c/c", "f.txt", 0, 1, true},
        {"no MIME type", {"a/a", 40, 0, 0, false}, {"b/b", 0, 0, 0, false},
         "x", nullptr, nullptr, EDR_AGENT_NO_MIME, -1, false},
        {"empty stream", {"a/a", 40, 0, 0, false}, {"b/b", 0, 0, 0, false},
         "", "c/c", "f.pdf", EDR_AGENT_NO_DATA, -1, true},
        {"empty stream whose MIME type names an agent", {"a/a", 40, 0, 0, false}, {"b/b", 0, 0, 0, false},
         "", "b/b", "f.txt", EDR_AGENT_NO_DATA, -1, true},
        {"file name suggests the type", {"a/a", 40, 0, 0, false}, {"application/pdf", 0, 0, 0, false},
         "x", "c/c", "f.PDF", 0, 1, true},
        {"nobody sniffed at all", {"a/a", 0, 5, 0, false}, {"b/b", 0, 7, 0, false},
         "x", "a/a", nullptr, EDR_AGENT_NO_DATA, -1, false},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.what);
        Edr_AgentRegistry_destroy(ctx, ctx->agents);
        ASSERT_EQ(Edr_AgentRegistry_create(ctx, &ctx->agents), 0);
        registerTwo(c.a, c.b);
        g_mimeCalls = 0;
        int chosen = -2;
        EXPECT_EQ(choose(c.bytes, c.mime, c.name, &chosen), c.result);
        if (c.result == 0) {
            EXPECT_EQ(chosen, c.chosen);
        }
        EXPECT_EQ(g_mimeCalls.load() > 0, c.mimeAsked);
    }
}

// Writes a file in a fresh folder and gives its path. The folder is made in the test executable's
// own working folder (removed when the executable ends), never in the system's temporary folder.
std::string writeTemp(const char *name, const std::string &bytes)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return std::string();
    std::string dir = std::string(cwd) + "/edrcoreXXXXXX";
    if (!mkdtemp(&dir[0]))
        return std::string();
    const std::string &d = dir;
    std::string path = d + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

TEST_F(AgentTest, LocalFileStreamsTakeTheirTypeFromTheName)
{
    struct Case {
        const char *name;
        const char *mime; /* null: no type */
    } cases[] = {{"page.html", "text/html"}, {"notes.TXT", "text/plain"}, {"doc.pdf", "application/pdf"},
                 {"data.xyz", nullptr}, {"noextension", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeTemp(c.name, "<p>x</p>");
        for (std::string url : {path, "file://" + path}) {
            Url *u = Edr_Url_fromAscii(url.c_str());
            Edr_Stream *s = nullptr;
            ASSERT_EQ(Edr_Stream_open(ctx, u, 1, &s), 0);
            char16_t *mime = nullptr;
            ASSERT_EQ(Edr_Stream_query(s, EDR_STREAM_QUERY_MIME, &mime), 0);
            if (c.mime) {
                ASSERT_NE(mime, nullptr);
                EXPECT_EQ(Ustring_stricmpAscii(mime, c.mime), 0);
            } else {
                EXPECT_EQ(mime, nullptr);
            }
            Pal_Mem_free(mime);
            Edr_Stream_close(s);
            Edr_Url_destroy(u);
        }
        unlink(path.c_str());
    }
    // A sniffer that is not sure (no doctype) still gets the file: the name's type decides.
    registerTwo({"a/a", 40, 0, 0, false}, {"text/html", 0, 0, 0, false});
    std::string path = writeTemp("page.html", "<p>x</p>");
    Url *u = Edr_Url_fromAscii(path.c_str());
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_open(ctx, u, 1, &s), 0);
    char16_t *found = nullptr;
    const Edr_AgentOps *agent = nullptr;
    EXPECT_EQ(Edr_chooseAgent(ctx, s, &found, &agent), 0);
    EXPECT_EQ(agent ? specIndex(agent) : -1, 1);
    Pal_Mem_free(found);
    Edr_Stream_close(s);
    Edr_Url_destroy(u);
    unlink(path.c_str());
}

// A loader that serves more than local files: an address of another scheme, or a file address on
// the host archive.invalid (an archive's part named by a file address), opens one local file
// (standing for an archive's part or a download), and the loader tells the type a test sets for
// the streams it opened that way (the part's Content-Type, say).
struct TypedLoader {
    static Pal_UrlServices base;
    static std::string served;
    static const char16_t *type;
    static bool refuses;
    static std::atomic<int> asked;
    static std::set<UrlStream *> parts; /* the streams it opened as parts; a local file knows no type */
    static int open(Url *url, int mode, UrlStream **out, int *flags, Engine_Context *ctx)
    {
        char *text = Edr_Url_toAscii(url);
        const int scheme = base.getScheme(url);
        const bool part = (scheme != 3 && scheme != 0) || (text && strncmp(text, "file://archive.invalid/", 23) == 0);
        Pal_Mem_free(text);
        if (!part)
            return base.openStream(url, mode, out, flags, ctx);
        Url *file = Edr_Url_fromAscii(served.c_str());
        int rc = base.openStream(file, mode, out, flags, ctx);
        Edr_Url_destroy(file);
        if (rc == 0)
            parts.insert(*out);
        return rc;
    }
    static int query(UrlStream *s, int code, void *out)
    {
        asked++;
        if (refuses || code != EDR_STREAM_QUERY_MIME || !parts.count(s))
            return EDR_STREAM_UNKNOWN_QUERY;
        *(const char16_t **)out = type;
        return 0;
    }
};
Pal_UrlServices TypedLoader::base;
std::string TypedLoader::served;
const char16_t *TypedLoader::type;
bool TypedLoader::refuses;
std::atomic<int> TypedLoader::asked{0};
std::set<UrlStream *> TypedLoader::parts;

// A stream that is not a local file has the type its loader knows, so a page the sniffers are
// not sure of (HTML sniffs 90) opens by that type; without one the choice has none (20480). A
// part named by a file address still has its Content-Type; a local file, whose loader knows no
// type, keeps its name's (none for an unknown name).
TEST_F(AgentTest, StreamsOtherThanLocalFilesTakeTheirLoadersType)
{
    TypedLoader::base = *Pal_urlServices();
    Pal_UrlServices typed = TypedLoader::base;
    typed.openStream = TypedLoader::open;
    Pal_setUrlServices(&typed);
    struct Restore {
        ~Restore()
        {
            Edr_setLoaderQuery(nullptr);
            Pal_setUrlServices(nullptr);
        }
    } restore;
    registerTwo({"a/a", 90, 0, 0, false}, {"text/html", 0, 0, 0, false});
    g_sniffedKind = 11;
    TypedLoader::served = writeTemp("part", "<p>x</p>");
    const std::string notes = writeTemp("notes.txt", "<p>x</p>"), odd = writeTemp("data.xyz", "<p>x</p>");

    struct Case {
        const char *what;
        std::string url;
        bool installed, refuses;
        const char16_t *loaderType;
        const char *mime; /* null: none */
        bool asked;
        int choice, agent;
    } cases[] = {
        {"an archive part takes its Content-Type", "http://archive.invalid/saved/index.html", true, false,
         u"text/html", "text/html", true, 0, 1},
        {"so does a part named by its Content-ID", "cid:page@archive.invalid", true, false, u"text/html",
         "text/html", true, 0, 1},
        {"a type naming no agent leaves the sniff's choice", "http://archive.invalid/saved/x", true, false,
         u"application/octet-stream", "application/octet-stream", true, 0, 0},
        {"the loader knows no type", "http://archive.invalid/saved/index.html", true, false, nullptr, nullptr,
         true, EDR_AGENT_NO_MIME, -1},
        {"the loader knows an empty type", "http://archive.invalid/saved/index.html", true, false, u"", nullptr,
         true, EDR_AGENT_NO_MIME, -1},
        {"the loader does not answer", "http://archive.invalid/saved/index.html", true, true, u"text/html",
         nullptr, true, EDR_AGENT_NO_MIME, -1},
        {"no loader to ask", "http://archive.invalid/saved/index.html", false, false, u"text/html", nullptr,
         false, EDR_AGENT_NO_MIME, -1},
        {"a part named by a file address takes its Content-Type, not its name's",
         "file://archive.invalid/C:/saved/page.txt", true, false, u"text/html", "text/html", true, 0, 1},
        {"a local file keeps its name's type", "file://" + notes, true, false, u"text/html", "text/plain",
         true, 0, 0},
        {"a local file of an unknown name has none", odd, true, false, u"text/html", nullptr, true,
         EDR_AGENT_NO_MIME, -1},
        {"so without a loader to ask", "file://" + notes, false, false, u"text/html", "text/plain", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Edr_setLoaderQuery(c.installed ? TypedLoader::query : nullptr);
        TypedLoader::type = c.loaderType;
        TypedLoader::refuses = c.refuses;
        TypedLoader::asked = 0;
        TypedLoader::parts.clear();
        Url *u = Edr_Url_fromAscii(c.url.c_str());
        ASSERT_NE(u, nullptr);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_open(ctx, u, 1, &s), 0);
        Edr_Url_destroy(u);
        char16_t *mime = reinterpret_cast<char16_t *>(1);
        ASSERT_EQ(Edr_Stream_query(s, EDR_STREAM_QUERY_MIME, &mime), 0);
        if (c.mime) {
            ASSERT_NE(mime, nullptr);
            EXPECT_EQ(Ustring_stricmpAscii(mime, c.mime), 0);
            // A copy: the loader may change or free its own.
            EXPECT_NE(mime, c.loaderType);
        } else {
            EXPECT_EQ(mime, nullptr);
        }
        Pal_Mem_free(mime);
        EXPECT_EQ(TypedLoader::asked.load() > 0, c.asked);
        char16_t *found = nullptr;
        const Edr_AgentOps *agent = nullptr;
        EXPECT_EQ(Edr_chooseAgent(ctx, s, &found, &agent), c.choice);
        EXPECT_EQ(agent ? specIndex(agent) : -1, c.agent);
        Pal_Mem_free(found);
        Edr_Stream_close(s);
    }
    // Bytes in memory have no loader behind them.
    TypedLoader::asked = 0;
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory("<p>x</p>", 8, nullptr, nullptr, &s), 0);
    char16_t *mime = nullptr;
    EXPECT_EQ(Edr_Stream_query(s, EDR_STREAM_QUERY_MIME, &mime), 0);
    EXPECT_EQ(mime, nullptr);
    EXPECT_EQ(TypedLoader::asked.load(), 0);
    Edr_Stream_close(s);
    for (const std::string &path : {TypedLoader::served, notes, odd}) {
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
}

// The type a document gets from its agent's sniffed kind. The agents answer in the MIME table's
// numbering; read in another one, a workbook came out as a presentation, which the viewer treats
// as fixed pages and shows scaled down to a quarter.
TEST_F(AgentTest, SniffedKindsNameTheirTypes)
{
    const struct {
        int kind;
        const char *type;
    } cases[] = {{6, "application/msword"}, {29, "application/vnd.ms-excel"}, {24, "application/vnd.ms-powerpoint"},
                 {22, "application/pdf"},   {25, "text/plain"},               {11, "text/html"},
                 {23, "image/png"},         {28, "image/x-wmf"}};
    registerTwo({"a/a", 100, 0, 0, false}, {"b/b", 0, 0, 0, false});
    for (const auto &c : cases) {
        g_sniffedKind = c.kind;
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory("data", 4, nullptr, nullptr, &s), 0);
        char16_t *found = nullptr;
        const Edr_AgentOps *agent = nullptr;
        ASSERT_EQ(Edr_chooseAgent(ctx, s, &found, &agent), 0) << c.type;
        std::string type;
        for (const char16_t *p = found; p && *p; ++p)
            type += (char)*p;
        EXPECT_EQ(c.type, type) << c.kind;
        Pal_Mem_free(found);
        Edr_Stream_close(s);
    }
}

// The type a document gets when its agent was chosen by the stream's type over a less certain
// sniff: the type that chose it, not the kind the sniff guessed. A LibreOffice presentation's
// compound-file directory lies past the sniffed bytes, Word's sniff claims it as any compound file
// (kind 6), the name's type picks the PowerPoint agent, and the document came out typed a Word
// file, so it was not fitted as a slide.
TEST_F(AgentTest, AnAgentChosenByTheStreamsTypeGivesThatType)
{
    const struct {
        const char *what;
        int sniffed;      /* the first agent's sniffed kind, with confidence 50 */
        const char *mime; /* the stream's type, which the second agent takes at 100 */
        const char *type; /* the document's type */
    } cases[] = {
        {"presentation guessed a Word file", 6, "application/vnd.ms-powerpoint", "application/vnd.ms-powerpoint"},
        {"workbook guessed a Word file", 6, "application/vnd.ms-excel", "application/vnd.ms-excel"},
        {"a type the table does not know keeps the sniffed kind", 6, "b/b", "application/msword"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Edr_AgentRegistry_destroy(ctx, ctx->agents);
        ASSERT_EQ(Edr_AgentRegistry_create(ctx, &ctx->agents), 0);
        registerTwo({"a/a", 50, 0, 0, false}, {c.mime, 0, 0, 0, false});
        g_sniffedKind = c.sniffed;
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory("data", 4, c.mime, nullptr, &s), 0);
        char16_t *found = nullptr;
        const Edr_AgentOps *agent = nullptr;
        ASSERT_EQ(Edr_chooseAgent(ctx, s, &found, &agent), 0);
        EXPECT_EQ(agent ? specIndex(agent) : -1, 1);
        std::string type;
        for (const char16_t *p = found; p && *p; ++p)
            type += (char)*p;
        EXPECT_EQ(c.type, type);
        Pal_Mem_free(found);
        Edr_Stream_close(s);
    }
    // The sniffing agent kept by the stream's type keeps its own kind.
    Edr_AgentRegistry_destroy(ctx, ctx->agents);
    ASSERT_EQ(Edr_AgentRegistry_create(ctx, &ctx->agents), 0);
    registerTwo({"application/msword", 50, 0, 0, false}, {"b/b", 0, 0, 0, false});
    g_sniffedKind = 6;
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory("data", 4, "application/msword", nullptr, &s), 0);
    char16_t *found = nullptr;
    const Edr_AgentOps *agent = nullptr;
    ASSERT_EQ(Edr_chooseAgent(ctx, s, &found, &agent), 0);
    std::string type;
    for (const char16_t *p = found; p && *p; ++p)
        type += (char)*p;
    EXPECT_EQ(type, "application/msword");
    Pal_Mem_free(found);
    Edr_Stream_close(s);
}

std::atomic<int> g_layoutPasses{0};
int countPass(Edr_Doc *) { return g_layoutPasses++, 0; }

TEST_F(AgentTest, LoadJobOpensLocalFileAndManagerRunsItsPasses)
{
    registerTwo({"a/a", 100, 0, 0, false}, {"b/b", 0, 0, 0, false});
    ctx->layout.layoutDocument = countPass;
    g_layoutPasses = 0;
    std::string path = writeTemp("page.txt", "hello");
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Doc_setRoot(doc, 1);
    ASSERT_EQ(Engine_loadDocument(ctx, doc, root, Edr_Url_fromAscii(path.c_str()), nullptr), 0);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_LOAD_FINISHED, doc) == 1; }));
    EXPECT_TRUE(eventually([&] { return g_layoutPasses.load() >= 1 && countNotes(EDR_NOTE_PASS_ENDED, doc) >= 1; }));
    EXPECT_EQ(countNotes(EDR_NOTE_LOAD_STARTED, doc), 1);
    Edr_Node *page = Edr_Doc_getPage(doc, 0);
    ASSERT_NE(page, nullptr);
    Edr_Node *text = Edr_Obj_getFirstChild(doc, page);
    char16_t *chars = nullptr;
    size_t n = 0;
    ASSERT_EQ(Edr_Obj_getText(doc, text, &chars, &n), 0);
    EXPECT_EQ(std::u16string(chars, n), u"hello");
    Pal_Mem_free(chars);
    Edr_Obj_release(doc, text);
    Edr_Obj_release(doc, page);
    // Translated once: a second load does nothing. Releasing the document waits for its load job
    // (a second one would have replaced the first), and a job posts its start, or its
    // abandonment when cancelled before it ran, before it ends; so once the engine's queue has
    // passed a marker posted after the release, any trace of a second job is in.
    ASSERT_EQ(Edr_Doc_load(ctx, doc, root, Edr_Url_fromAscii(path.c_str()), nullptr), 0);
    Edr_Doc_release(doc);
    ASSERT_TRUE(engineQueuePassed());
    EXPECT_EQ(g_opened.load(), 1);
    EXPECT_EQ(countNotes(EDR_NOTE_LOAD_STARTED, doc), 1);
    EXPECT_EQ(countNotes(EDR_NOTE_LOAD_FINISHED, doc), 1);
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_TRUE(loads.empty());
    }
    ctx->layout.layoutDocument = nullptr;
    unlink(path.c_str());
}

TEST_F(AgentTest, FailingAgentAndMissingFileLeaveCleanErrors)
{
    registerTwo({"a/a", 100, 0, 6000, false}, {"b/b", 0, 0, 0, false});
    std::string path = writeTemp("bad.txt", "x");
    struct Case {
        std::string url;
        int code;
    } cases[] = {{path, 6000}, {path + ".missing", 780}};
    for (const Case &c : cases) {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        {
            std::lock_guard<std::mutex> g(lock);
            loads.clear();
        }
        ASSERT_EQ(Engine_loadDocument(ctx, doc, root, Edr_Url_fromAscii(c.url.c_str()), nullptr), 0);
        EXPECT_TRUE(eventually([&] { std::lock_guard<std::mutex> g(lock); return !loads.empty(); }));
        std::lock_guard<std::mutex> g(lock);
        ASSERT_FALSE(loads.empty());
        EXPECT_EQ(loads[0].statusKind, 2);
        EXPECT_EQ(loads[0].code, c.code);
        EXPECT_EQ(loads[0].message, "Unknown error (%1,%2,%3)");
        lock.unlock();
        Edr_Doc_release(doc);
        lock.lock();
    }
    unlink(path.c_str());
}

TEST_F(AgentTest, StopDuringLoadEndsWith47AndLeavesNothingLocked)
{
    registerTwo({"a/a", 100, 0, 0, true}, {"b/b", 0, 0, 0, false});
    std::string path = writeTemp("slow.txt", "slow");
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Doc *held = nullptr;
    Edr_Doc_hold(&held, doc);
    ASSERT_EQ(Engine_loadDocument(ctx, doc, root, Edr_Url_fromAscii(path.c_str()), nullptr), 0);
    ASSERT_TRUE(eventually([&] { return g_opened.load() == 1; }));
    Edr_Doc_release(doc); /* cancels the job, waits for it */
    EXPECT_TRUE(eventually([&] { std::lock_guard<std::mutex> g(lock); return !loads.empty(); }));
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_FALSE(loads.empty());
        EXPECT_EQ(loads[0].code, EDR_STOPPED);
        EXPECT_EQ(loads[0].statusKind, 4);
    }
    // Neither lock of the reset record is held.
    Edr_writeLockUninterruptible(held);
    Edr_writeUnlock(held);
    Edr_Doc_releaseHold(held);
    unlink(path.c_str());
}

// Load options of the self-destroying kind, counting their destruction.
struct CountedOptions {
    Edr_SelfDestroyFn destroy;
    std::atomic<int> *destroyed;
};
void destroyCountedOptions(void *object)
{
    CountedOptions *o = static_cast<CountedOptions *>(object);
    (*o->destroyed)++;
    delete o;
}

TEST_F(AgentTest, LoadIntoAReleasedDocumentIsRefusedAndFreesWhatItWasGiven)
{
    registerTwo({"a/a", 100, 0, 0, false}, {"b/b", 0, 0, 0, false});
    std::string path = writeTemp("gone.txt", "gone");
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Doc *held = nullptr;
    Edr_Doc_hold(&held, doc); /* the record stays readable, as a pending request's does */
    Edr_Doc_release(doc);
    std::atomic<int> destroyed{0};
    // Through both entry points: the URL and the options are freed once (LeakSanitizer checks the
    // URL), no job starts and no agent opens anything.
    ASSERT_EQ(Edr_Doc_load(ctx, held, nullptr, Edr_Url_fromAscii(path.c_str()),
                           new CountedOptions{destroyCountedOptions, &destroyed}),
              EDR_DESTROYING);
    ASSERT_EQ(Engine_loadDocument(ctx, held, nullptr, Edr_Url_fromAscii(path.c_str()),
                                  new CountedOptions{destroyCountedOptions, &destroyed}),
              EDR_DESTROYING);
    EXPECT_EQ(destroyed.load(), 2);
    // A load records its job on the document before it returns: nothing recorded means no job
    // began. A released record is reset, so it is read here without its (destroyed) job lock;
    // only this thread could have written it. Anything the refused calls posted to the engine is
    // in once the queue has passed a marker.
    EXPECT_EQ(held->translateJob, nullptr);
    EXPECT_EQ(held->translateActive, 0);
    ASSERT_TRUE(engineQueuePassed());
    EXPECT_EQ(g_opened.load(), 0);
    EXPECT_EQ(countNotes(EDR_NOTE_LOAD_STARTED, held), 0);
    Edr_Doc_releaseHold(held);

    // No document at all: freed the same way, and refused as a bad argument rather than reported
    // as a load begun.
    ASSERT_EQ(Edr_Doc_load(ctx, nullptr, nullptr, Edr_Url_fromAscii(path.c_str()),
                           new CountedOptions{destroyCountedOptions, &destroyed}),
              EDR_NULL_ARGUMENT);
    ASSERT_EQ(Engine_loadDocument(ctx, nullptr, nullptr, Edr_Url_fromAscii(path.c_str()),
                                  new CountedOptions{destroyCountedOptions, &destroyed}),
              EDR_NULL_ARGUMENT);
    EXPECT_EQ(destroyed.load(), 4);
    EXPECT_EQ(g_opened.load(), 0);

    // A live document given the same options loads and the job frees them once it ends.
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    ASSERT_EQ(Edr_Doc_load(ctx, doc, root, Edr_Url_fromAscii(path.c_str()),
                           new CountedOptions{destroyCountedOptions, &destroyed}),
              EDR_OK);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_LOAD_FINISHED, doc) == 1; }));
    EXPECT_TRUE(eventually([&] { return destroyed.load() == 5; }));
    EXPECT_EQ(g_opened.load(), 1);
    Edr_Doc_release(doc);
    EXPECT_EQ(destroyed.load(), 5);
    unlink(path.c_str());
}

/* ---- node events ---- */

struct Seen {
    Edr_Node *node;
    int phase;
    int type;
};
std::mutex g_seenLock;
std::vector<Seen> g_seen;
Edr_Node *g_removeOnTarget;

void observe(Edr_Doc *doc, Edr_Node *node, Edr_NodeEvent *ev, Edr_Handler *h, int phase, void *)
{
    if (h)
        return;
    {
        std::lock_guard<std::mutex> g(g_seenLock);
        g_seen.push_back({node, phase, ev->type});
    }
    if (phase == 0 && g_removeOnTarget) {
        // A handler that changes the tree while the dispatch holds the read lock must not
        // deadlock: removal waits for the write lock, so it is queued as a change instead.
        Edr_Node *victim = g_removeOnTarget;
        g_removeOnTarget = nullptr;
        std::thread([doc, victim] { Edr_Obj_remove(doc, victim); }).detach();
    }
}

// A listener that keeps a node event beyond its call gets a copy with its own record and its own
// reference on the target: destroying the copy and the original releases each once.
std::mutex g_keptLock;
Event *g_kept = nullptr;
TEST_F(AgentTest, KeptNodeEventsOwnTheirRecordAndTargetReference)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr, *node = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &node), 0);
    const int refs = Edr_Node_refCount(node);
    auto keep = [](Engine_Context *, Event *e, void *, int *removeMe) {
        std::lock_guard<std::mutex> g(g_keptLock);
        if (!g_kept) {
            EXPECT_EQ(Event_copy(e, &g_kept), 0);
        }
        *removeMe = 1;
    };
    ASSERT_EQ(Event_addHandler(ctx, doc->events, EDR_NODE_EVENT_TYPE, keep, nullptr), 0);
    Edr_NodeEvent ev{};
    ev.kind = EDR_EVENT_KEY;
    ev.type = EDR_DOM_KEYDOWN;
    ASSERT_EQ(Edr_Doc_postEvent(doc, node, &ev), 0);
    ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> g(g_keptLock); return g_kept != nullptr; }));
    // The original is gone once dispatched; the copy still holds the node.
    ASSERT_TRUE(eventually([&] { return Edr_Node_refCount(node) == refs + 1; }));
    auto *copy = static_cast<Edr_NodeEvent *>(g_kept->payload);
    EXPECT_EQ(copy->target, node);
    EXPECT_EQ(copy->type, EDR_DOM_KEYDOWN);
    Event_destroy(g_kept);
    g_kept = nullptr;
    EXPECT_EQ(Edr_Node_refCount(node), refs);
    Edr_Obj_release(doc, node);
    Edr_Obj_release(doc, root);
    Edr_Doc_release(doc);
}

// A node's change that could not be posted (memory ran out) leaves nothing waiting for it: the
// redraw asked once memory is back is posted and dispatched, not taken into the lost one.
TEST_F(AgentTest, AChangeThatCouldNotBePostedHoldsNoLaterOneBack)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr, *node = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &node), 0);
    {
        std::lock_guard<std::mutex> g(g_seenLock);
        g_seen.clear();
    }
    Edr_setHandlerObserver(observe, nullptr);
    // No new chunk, and the free room of the present ones taken by blocks of the event's size.
    std::vector<void *> filler;
    Pal_Mem_setLimit(Pal_Mem_debugHeld());
    for (void *p; (p = Pal_Mem_malloc(sizeof(Edr_NodeEvent))) != nullptr;)
        filler.push_back(p);
    const int failed = Edr_Doc_postChangeEvent(doc, node, 0, 1, 0);
    Pal_Mem_setLimit(0);
    for (void *p : filler)
        Pal_Mem_free(p);
    Pal_Mem_takeFailure();
    EXPECT_NE(failed, 0);
    auto changes = [&] {
        std::lock_guard<std::mutex> g(g_seenLock);
        int c = 0;
        for (auto &s : g_seen)
            c += s.node == node && s.phase == 0 && s.type == EDR_DOM_MODIFICATION;
        return c;
    };
    ASSERT_EQ(Edr_Doc_postChangeEvent(doc, node, 0, 1, 0), 0);
    EXPECT_TRUE(eventually([&] { return changes() == 1; }, 60000));
    Edr_setHandlerObserver(nullptr, nullptr);
    Edr_Obj_release(doc, node);
    Edr_Obj_release(doc, root);
    Edr_Doc_release(doc);
}

// Threads posting to a page while it is released (a picture's frames do) never reach its event
// processor once that is gone: a post that found the page open is in the queue before the
// processor goes, and every later one is refused (the address sanitizer reports a use after free).
TEST_F(AgentTest, PostsFromOtherThreadsDuringAReleaseFinishOrAreRefused)
{
    for (int round = 0; round < 100; round++) {
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
        Edr_Doc_addHold(doc); /* the record outlives the release, as a page does its pictures' callbacks */
        std::atomic<int> posted{0}, refused{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; t++)
            posters.emplace_back([&] {
                Edr_NodeEvent ev{};
                ev.kind = EDR_EVENT_KEY;
                ev.type = EDR_DOM_KEYUP;
                for (;;) {
                    const int rc = Edr_Doc_postEvent(doc, nullptr, &ev);
                    if (rc == EDR_DESTROYING) {
                        refused++;
                        return;
                    }
                    posted++;
                }
            });
        ASSERT_TRUE(eventually([&] { return posted.load() >= 4; }, 60000));
        Edr_Doc_release(doc);
        for (std::thread &t : posters)
            t.join();
        EXPECT_EQ(refused.load(), 4);
        Edr_Doc_releaseHold(doc);
    }
}

TEST_F(AgentTest, NodeEventsRunCaptureTargetBubbleAndSynthesiseClicks)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr, *outer = nullptr, *inner = nullptr, *sibling = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &outer), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, outer, EDR_POS_LAST_CHILD, 2, &inner), 0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, outer, EDR_POS_LAST_CHILD, 3, &sibling), 0);
    {
        std::lock_guard<std::mutex> g(g_seenLock);
        g_seen.clear();
    }
    g_removeOnTarget = sibling;
    Edr_setHandlerObserver(observe, nullptr);
    Edr_NodeEvent ev{};
    ev.kind = EDR_EVENT_KEY;
    ev.type = EDR_DOM_KEYDOWN;
    ASSERT_EQ(Edr_Doc_postEvent(doc, inner, &ev), 0);
    ASSERT_TRUE(eventually([&] { std::lock_guard<std::mutex> g(g_seenLock); return g_seen.size() >= 5; }));
    {
        std::lock_guard<std::mutex> g(g_seenLock);
        std::vector<std::pair<Edr_Node *, int>> order;
        for (auto &s : g_seen)
            order.push_back({s.node, s.phase});
        std::vector<std::pair<Edr_Node *, int>> want = {{root, 1}, {outer, 1}, {inner, 0}, {outer, 2}, {root, 2}};
        EXPECT_EQ(order, want);
    }
    EXPECT_TRUE(eventually([&] { return Edr_Doc_countDetached(doc) == 1; }));

    // Three press/release pairs on one node: three clicks and two double clicks.
    {
        std::lock_guard<std::mutex> g(g_seenLock);
        g_seen.clear();
    }
    for (int i = 0; i < 3; i++) {
        intptr_t down[3] = {32, 5, 6}, up[3] = {33, 5, 6};
        ASSERT_EQ(Edr_Doc_translateInput(doc, inner, down), 0);
        ASSERT_EQ(Edr_Doc_translateInput(doc, inner, up), 0);
    }
    auto count = [&](int type) {
        std::lock_guard<std::mutex> g(g_seenLock);
        int c = 0;
        for (auto &s : g_seen)
            c += s.type == type && s.phase == 0;
        return c;
    };
    EXPECT_TRUE(eventually([&] { return count(EDR_DOM_CLICK) == 3 && count(EDR_DOM_DBLCLICK) == 2; }));
    // A release on another node makes no click.
    intptr_t down[3] = {32, 1, 1}, up[3] = {33, 1, 1};
    Edr_Doc_translateInput(doc, inner, down);
    Edr_Doc_translateInput(doc, outer, up);
    // The document's processor is a queue handled in order; a click is posted while the release
    // is handled, so behind a marker posted with the release. A second marker, posted once the
    // first is seen, comes out after any such click.
    for (int marker = 1; marker <= 2; marker++) {
        Edr_NodeEvent mark{};
        mark.kind = EDR_EVENT_KEY;
        mark.type = EDR_DOM_KEYUP;
        ASSERT_EQ(Edr_Doc_postEvent(doc, inner, &mark), 0);
        ASSERT_TRUE(eventually([&] { return count(EDR_DOM_KEYUP) == marker; }, 60000));
    }
    EXPECT_EQ(count(EDR_DOM_CLICK), 3);
    Edr_setHandlerObserver(nullptr, nullptr);

    char16_t upper[] = u"ONCLICK";
    EXPECT_EQ(Edr_eventIndex(upper, 7), EDR_DOM_CLICK);
    EXPECT_EQ(Edr_eventIndex(upper, 6), EDR_DOM_NONE);
    Edr_Obj_release(doc, sibling);
    Edr_Obj_release(doc, inner);
    Edr_Obj_release(doc, outer);
    Edr_Doc_release(doc);
}

TEST_F(AgentTest, DocumentNotificationsOfOneKindMergeWhileQueued)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, nullptr), 0);
    // Keep the engine's processor busy so that both notes are queued together.
    static Pal_Sem gate;
    Pal_Sem_init(nullptr, &gate, 0, 1);
    auto blocker = [](Engine_Context *, Event *e, void *, int *) {
        if (static_cast<Edr_DocNote *>(e->payload)->kind == 99)
            Pal_Sem_wait(&gate);
    };
    ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, blocker, nullptr), 0);
    Edr_postDocNote(ctx, 99, nullptr, 0);
    Edr_postDocNote(ctx, EDR_NOTE_VIEW_ADDED, doc, 0);
    Edr_postDocNote(ctx, EDR_NOTE_VIEW_ADDED, doc, 0);
    Pal_Sem_post(&gate);
    EXPECT_TRUE(eventually([&] { return countNotes(EDR_NOTE_VIEW_ADDED, doc) >= 1; }));
    // Both notes were posted before the marker: once it is out, so is every copy of them.
    ASSERT_TRUE(engineQueuePassed());
    EXPECT_EQ(countNotes(EDR_NOTE_VIEW_ADDED, doc), 1);
    Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, blocker, nullptr);
    Pal_Sem_destroy(&gate);
    Edr_Doc_release(doc);
}

TEST(EngineLifeTest, StartArgumentsAndTeardown)
{
    EXPECT_EQ(Engine_init(nullptr, nullptr), EDR_NULL_ARGUMENT);
    EXPECT_EQ(Engine_getOptionFlags(nullptr), 0u);
    Engine_teardown(nullptr, 0);
    Engine_Context *ctx = Engine_newContext();
    Engine_HostOptions opts{};
    ASSERT_EQ(Engine_init(ctx, &opts), 0);
    ctx->pal.config = Config_create(ctx, u"ZQKLIFE");
    EXPECT_EQ(Engine_start(ctx, nullptr, u"file:///f", u"/d", nullptr), EDR_NULL_ARGUMENT);
    EXPECT_NE(ctx->pal.config, nullptr); /* untouched */
    Engine_teardown(ctx, 1);                /* does nothing */
    EXPECT_NE(ctx->pal.eventProcessor, nullptr);
    Engine_destroy(ctx);
    EXPECT_EQ(ctx->pal.config, nullptr);
    EXPECT_EQ(ctx->pal.eventProcessor, nullptr);
    Engine_freeContext(ctx);
}

} // namespace

// Random access for agents that read a file out of order: the read position does not move, the
// end gives nothing, and a loader's stream cannot give back what was already consumed.
TEST_F(AgentTest, StreamsAreReadAtAnyOffsetWithoutMovingTheirPosition)
{
    Edr_Stream *mem = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory("0123456789", 10, nullptr, nullptr, &mem), 0);
    std::string path = writeTemp("random.bin", "0123456789");
    Url *u = Edr_Url_fromAscii(path.c_str());
    Edr_Stream *file = nullptr;
    ASSERT_EQ(Edr_Stream_open(ctx, u, 1, &file), 0);
    for (Edr_Stream *s : {mem, file}) {
        char buf[8] = {};
        size_t got = 0;
        EXPECT_EQ(Edr_Stream_readAt(s, 7, buf, sizeof buf, &got), 0);
        EXPECT_EQ(std::string(buf, got), "789");
        EXPECT_EQ(Edr_Stream_readAt(s, 2, buf, 4, &got), 0);
        EXPECT_EQ(std::string(buf, got), "2345");
        EXPECT_EQ(Edr_Stream_readAt(s, 10, buf, 4, &got), 0);
        EXPECT_EQ(got, 0u);
        const uint8_t *data = nullptr;
        size_t n = 0;
        ASSERT_EQ(Edr_Stream_read(s, 3, &data, &n), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), n), "012");
        ASSERT_EQ(Edr_Stream_consume(s, 3), 0);
        EXPECT_EQ(Edr_Stream_readAt(s, 4, buf, 2, &got), 0);
        EXPECT_EQ(std::string(buf, got), "45");
    }
    char buf[4];
    size_t got = 9;
    EXPECT_EQ(Edr_Stream_readAt(mem, 0, buf, 2, &got), 0) << "a memory stream keeps its bytes";
    EXPECT_EQ(Edr_Stream_readAt(file, 0, buf, 2, &got), 769);
    EXPECT_EQ(got, 0u);
    Edr_Stream_close(mem);
    Edr_Stream_close(file);
    Edr_Url_destroy(u);
    unlink(path.c_str());
}
