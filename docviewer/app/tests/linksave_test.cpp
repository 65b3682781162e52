// Saving a link's target: the names a page may suggest, the new file that never replaces another,
// the question before anything is written, and the cleanup of a failed copy.
#include "app_helpers.h"
#include "app_internal.h"
#include "host_texts.h"
#include "linksave.h"

#include "pal_mem.h"
#include "sandbox.h"
#include "url.h"
#include "ustring.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "engine.h"

namespace {
std::string take(char *p)
{
    std::string s = p ? p : "<null>";
    Pal_Mem_free(p);
    return s;
}

struct Asked {
    int answer = 1;
    int calls = 0;
    uint64_t size = 0;
    std::u16string name, source;
    std::vector<std::pair<int, uint64_t>> progress; /* the reports heard */
    int stopAfter = -1;                             /* stop at this report (0 the first) */
    int filesAtStop = -1;
    QString folder;
};

int progress(void *arg, int phase, uint64_t copied)
{
    Asked *a = (Asked *)arg;
    a->progress.push_back({phase, copied});
    if ((int)a->progress.size() - 1 != a->stopAfter)
        return 0;
    a->filesAtStop = (int)QDir(a->folder).entryList(QDir::Files).size();
    return 1;
}

int ask(void *arg, const char16_t *name, uint64_t size, const char16_t *source)
{
    Asked *a = (Asked *)arg;
    a->calls++;
    a->size = size;
    a->name = name ? name : u"";
    a->source = source ? source : u"";
    return a->answer;
}

class LinkSave : public SandboxedTest {
protected:
    void SetUp() override
    {
        folder = sandbox.root() + "/home";
        QDir().mkpath(folder);
    }
    // Saves the file at rel (below the sandbox) and returns the result code.
    int save(const QString &rel, Asked &a, std::string *saved = nullptr)
    {
        const QString text = "file://root" + sandbox.root() + "/" + rel;
        Url *u = Url_fromString(reinterpret_cast<const char16_t *>(text.utf16()));
        char *path = nullptr;
        int rc = LinkSave_run(nullptr, u, folder.toLocal8Bit().constData(), ask, &a, progress, &path);
        if (saved)
            *saved = path ? QFileInfo(path).fileName().toStdString() : "";
        Pal_Mem_free(path);
        Url_destroy(u);
        return rc;
    }
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QString folder;
};
} // namespace

TEST(LinkSaveNames, SuggestedNamesTable)
{
    const std::string longName = std::string(300, 'n');
    std::u16string longWide(longName.begin(), longName.end());
    longWide += u".pdf";
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"report.pdf", "report.pdf"},
        {u"na%20me.txt", "na me.txt"},
        {u"..%2Fx", "download"},
        {u"%2Fetc%2Fpasswd", "download"},
        {u"a%5Cb", "download"},
        {u"..", "download"},
        {u".", "download"},
        {u".profile", "download"},
        {u"a%00b", "download"},
        {u"a%0Ab", "download"},
        {u"", "download"},
        {longWide, std::string(LINKSAVE_NAME_MAX - 4, 'n') + ".pdf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(LinkSave_safeName(c.in.c_str())), c.out) << std::string(c.in.begin(), c.in.end()).substr(0, 20);
    for (const char *own : {"choices.txt", "ZQK", "bm-store", "hist-temp", "thresholds.txt"})
        EXPECT_TRUE(LinkSave_isReserved(own)) << own;
    EXPECT_FALSE(LinkSave_isReserved("notes.txt"));
}

TEST_F(LinkSave, SavedUnderAFreeNameAfterTheQuestion)
{
    QByteArray body(5000, 'x');
    body[4999] = 'y';
    sandbox.writeFile("src/page.html", body);
    sandbox.writeFile("src/choices.txt", "[default]\nbookmark=/x\n");
    sandbox.writeFile("home/page.html", "mine");
    Asked a;
    std::string saved;
    ASSERT_EQ(save("src/page.html", a, &saved), 0);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.size, 5000u);
    EXPECT_EQ(a.name, u"page.html");
    EXPECT_NE(a.source.find(u"src/page.html"), std::u16string::npos);
    // The file already there stays as it was; the save takes the next free name.
    EXPECT_EQ(saved, "page-1.html");
    QFile mine(folder + "/page.html"), copy(folder + "/page-1.html");
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("mine"));
    EXPECT_EQ(copy.readAll(), body);
    // A name of the program's own files is never written, even where none exists yet.
    ASSERT_EQ(save("src/choices.txt", a, &saved), 0);
    EXPECT_EQ(saved, "choices-1.txt");
    EXPECT_FALSE(QFile::exists(folder + "/choices.txt"));
}

TEST_F(LinkSave, DecliningOrAFailedSourceWritesNothing)
{
    sandbox.writeFile("src/a.txt", "text");
    Asked no;
    no.answer = 0;
    EXPECT_EQ(save("src/a.txt", no), LINKSAVE_ERR_DECLINED);
    EXPECT_EQ(no.calls, 1);
    EXPECT_TRUE(files().isEmpty()) << files().join(',').toStdString();
    Asked yes;
    EXPECT_NE(save("src/missing.txt", yes), 0);
    EXPECT_EQ(yes.calls, 0);
    EXPECT_TRUE(files().isEmpty());
    // A folder cannot be read as a file: the copy fails and leaves nothing.
    QDir().mkpath(sandbox.root() + "/src/dir.txt");
    EXPECT_NE(save("src/dir.txt", yes), 0);
    EXPECT_TRUE(files().isEmpty()) << files().join(',').toStdString();
}

// The copy reports its start, each piece of at most 4096 bytes with the bytes so far, and its end;
// a copy stopped halfway (the program closing) removes what it had written.
TEST_F(LinkSave, ProgressIsReportedAndAStopHalfwayLeavesNothing)
{
    QByteArray data(10000, 'x');
    sandbox.writeFile("big.bin", data);
    Asked a;
    a.folder = folder;
    ASSERT_EQ(save("big.bin", a), 0);
    const std::vector<std::pair<int, uint64_t>> want = {
        {LINKSAVE_STARTING, 0}, {LINKSAVE_COPYING, 4096}, {LINKSAVE_COPYING, 8192}, {LINKSAVE_COPYING, 10000},
        {LINKSAVE_FINISHED, 10000}};
    EXPECT_EQ(a.progress, want);
    QFile::remove(folder + "/big.bin");

    Asked b;
    b.folder = folder;
    b.stopAfter = 2; /* after the second piece */
    EXPECT_EQ(save("big.bin", b), LINKSAVE_STOPPED);
    EXPECT_EQ(b.filesAtStop, 1) << "the copy was not under way when stopped";
    EXPECT_EQ(b.progress.size(), 3u);
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();

    // A declined save reports nothing.
    Asked c;
    c.folder = folder;
    c.answer = 0;
    EXPECT_EQ(save("big.bin", c), LINKSAVE_ERR_DECLINED);
    EXPECT_TRUE(c.progress.empty());
}

// The save thread as the application runs it: it asks through the host, reports its progress
// (host callback 37) and ends with a message; a declined save says so and reports nothing. The
// thread never takes the application's lock, which stays free for the application thread.
namespace {
struct HostLog {
    std::mutex lock;
    int answer = 0;
    std::vector<std::pair<int, std::u16string>> messages; /* kind, text */
    std::vector<std::pair<intptr_t, int64_t>> progress;    /* phase, bytes */
    intptr_t endCode = -1;
    std::u16string target, source;
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return messages.size();
    }
};
HostLog *g_host = nullptr;

void hostCallback(int code, void *data)
{
    std::lock_guard<std::mutex> g(g_host->lock);
    if (code == APP_HOST_MESSAGE) {
        PromptRequest *m = (PromptRequest *)data;
        g_host->messages.push_back({(int)m->kind, m->text ? m->text : u""});
        if (m->kind == 1)
            m->answer = g_host->answer;
    } else if (code == APP_HOST_SAVE_PROGRESS) {
        App_SaveProgress *p = (App_SaveProgress *)data;
        g_host->progress.push_back({p->phase, p->copied});
        if (p->phase == 4)
            g_host->endCode = p->extra;
        g_host->target = p->target ? p->target : u"";
        g_host->source = p->source ? p->source : u"";
    }
}

const App_HostServices kTexts = {numberedText, nullptr, nullptr, nullptr};
} // namespace

TEST_F(LinkSave, TheSaveThreadAsksReportsAndLeavesTheApplicationsLockFree)
{
    QByteArray data(9000, 'y');
    sandbox.writeFile("t.bin", data);
    const QByteArray oldFolder = qgetenv("KELVO_LOCAL_DOWNLOAD_PATH");
    qputenv("KELVO_LOCAL_DOWNLOAD_PATH", folder.toLocal8Bit());
    App_setHostServices(&kTexts);
    AppContext ctx{};
    ctx.engine = Engine_newContext();
    ASSERT_NE(ctx.engine, nullptr);
    ASSERT_EQ(Pal_Mutex_init(ctx.engine, &ctx.mutex), 0);
    ctx.mutexMade = 1;
    ctx.hostCallback = hostCallback;
    const QString target = "file://root" + sandbox.root() + "/t.bin";
    const std::u16string url(reinterpret_cast<const char16_t *>(target.utf16()));
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        HostLog log;
        log.answer = answer;
        g_host = &log;
        ASSERT_EQ(App_saveLink(&ctx, url.c_str()), 0);
        for (int i = 0; i < 3000 && log.count() < 2; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        App_cancelSaves(&ctx); /* joins the finished thread */
        ASSERT_EQ(log.messages.size(), 2u);
        EXPECT_EQ(log.messages[0].first, 1) << "no question first";
        EXPECT_EQ(log.messages[1].first, 0);
        if (!answer) {
            EXPECT_EQ(log.messages[1].second, u"T158") << "a declined save says it saved nothing";
            EXPECT_TRUE(log.progress.empty());
            EXPECT_TRUE(files().isEmpty());
        } else {
            EXPECT_EQ(log.messages[1].second, u"T153");
            const std::vector<std::pair<intptr_t, int64_t>> want = {
                {1, 0}, {2, 4096}, {2, 8192}, {2, 9000}, {3, 9000}, {4, 9000}};
            EXPECT_EQ(log.progress, want);
            EXPECT_EQ(log.endCode, 0);
            EXPECT_EQ(log.target, u"t.bin");
            EXPECT_EQ(log.source, url);
            EXPECT_EQ(files(), QStringList{"t.bin"});
        }
        // The application thread can take its lock at once.
        EXPECT_EQ(pthread_mutex_trylock(&ctx.mutex), 0);
        pthread_mutex_unlock(&ctx.mutex);
    }
    g_host = nullptr;
    Pal_Mutex_destroy(&ctx.mutex);
    Engine_freeContext(ctx.engine);
    App_setHostServices(nullptr);
    if (oldFolder.isNull())
        qunsetenv("KELVO_LOCAL_DOWNLOAD_PATH");
    else
        qputenv("KELVO_LOCAL_DOWNLOAD_PATH", oldFolder);
}

namespace {
// A shell that holds the first save at its question until the test lets it go.
struct HeldShell {
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    int questions = 0;
    std::vector<std::u16string> messages;
};
HeldShell *g_held = nullptr;

void heldCallback(int code, void *data)
{
    if (code != APP_HOST_MESSAGE)
        return;
    PromptRequest *m = (PromptRequest *)data;
    std::unique_lock<std::mutex> g(g_held->lock);
    if (m->kind == 1) {
        g_held->questions++;
        g_held->changed.notify_all();
        g_held->changed.wait_for(g, std::chrono::seconds(60), [] { return g_held->release; });
        m->answer = 0;
        return;
    }
    g_held->messages.push_back(m->text ? m->text : u"");
    g_held->changed.notify_all();
}
} // namespace

// A save asked for while another waits on the user is cancelled with its message, and the flag
// is spent on it: the save after that asks as usual.
TEST_F(LinkSave, ASecondSaveWhileOneRunsIsCancelledOnce)
{
    sandbox.writeFile("t.bin", QByteArray(100, 'y'));
    const QByteArray oldFolder = qgetenv("KELVO_LOCAL_DOWNLOAD_PATH");
    qputenv("KELVO_LOCAL_DOWNLOAD_PATH", folder.toLocal8Bit());
    App_setHostServices(&kTexts);
    AppContext ctx{};
    ctx.engine = Engine_newContext();
    ASSERT_NE(ctx.engine, nullptr);
    ASSERT_EQ(Pal_Mutex_init(ctx.engine, &ctx.mutex), 0);
    ctx.mutexMade = 1;
    ctx.hostCallback = heldCallback;
    HeldShell shell;
    g_held = &shell;
    const QString target = "file://root" + sandbox.root() + "/t.bin";
    const std::u16string url(reinterpret_cast<const char16_t *>(target.utf16()));
    auto waitFor = [&](auto done) {
        std::unique_lock<std::mutex> g(shell.lock);
        return shell.changed.wait_for(g, std::chrono::seconds(60), done);
    };

    ASSERT_EQ(App_saveLink(&ctx, url.c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return shell.questions == 1; }));
    ASSERT_EQ(App_saveLink(&ctx, url.c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return shell.messages.size() == 1; }));
    EXPECT_EQ(shell.messages[0], u"T156");
    {
        std::lock_guard<std::mutex> g(shell.lock);
        shell.release = true;
        shell.changed.notify_all();
    }
    ASSERT_TRUE(waitFor([&] { return shell.messages.size() == 2; }));
    EXPECT_EQ(shell.messages[1], u"T158");
    App_cancelSaves(&ctx);

    App_clearSaveCancel(&ctx);
    ASSERT_EQ(App_saveLink(&ctx, url.c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return shell.messages.size() == 3; }));
    App_cancelSaves(&ctx);
    EXPECT_EQ(shell.questions, 2) << "the third save was not asked about";
    EXPECT_EQ(shell.messages[2], u"T158");
    EXPECT_TRUE(files().isEmpty());

    g_held = nullptr;
    Pal_Mutex_destroy(&ctx.mutex);
    Engine_freeContext(ctx.engine);
    App_setHostServices(nullptr);
    if (oldFolder.isNull())
        qunsetenv("KELVO_LOCAL_DOWNLOAD_PATH");
    else
        qputenv("KELVO_LOCAL_DOWNLOAD_PATH", oldFolder);
}
