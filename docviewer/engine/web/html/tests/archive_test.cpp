// A web archive (written by Python's email package) opened through the engine as the program
// opens a file: the archive agent asks for its page part, and the page loads from the archive
// with its style sheet, whatever the addresses its parts name. A local file beside it keeps the
// type its name gives.
#include "html_fixture.h"

#include <mutex>

#include "edr_navigate.h"
#include "linktarget.h"
#include "mhtml.h"
#include "sandbox.h"
#include "wait.h"

namespace {

const char kArchive[] = R"PY(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
root = MIMEMultipart('related', type='text/html')
page = MIMEText('<html><head><title>Archived</title><link rel="stylesheet" href="look/site.css"></head>'
                '<body><p id="done">saved</p></body></html>', 'html', 'utf-8')
# The page's address (the folder it was saved from, then its name) may be given.
folder = sys.argv[2] if len(sys.argv) > 2 else 'http://archive.invalid/saved/'
page['Content-Location'] = folder + (sys.argv[3] if len(sys.argv) > 3 else 'index.html')
root.attach(page)
css = MIMEText('p { color: #00ff00 }', 'css', 'utf-8')
css['Content-Location'] = folder + 'look/site.css'
# "nosheet" leaves the style sheet out: the page's link then finds nothing.
if len(sys.argv) <= 4 or sys.argv[4] != 'nosheet':
    root.attach(css)
sys.stdout.buffer.write(root.as_bytes())
)PY";

class HtmlArchive : public ::testing::Test, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.install = {EngineSetup_installs(Html_installAgent), EngineSetup_installs(Mhtml_installAgent)};
        setup.config = u"ZQKHTMLTEST";
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        Web_installUrlServices();
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_LOAD, onLoad, this), 0);
    }
    // A load that ends in failure reports its code here.
    static void onLoad(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<HtmlArchive *>(user);
        auto *n = static_cast<Edr_LoadNote *>(e->payload);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (n && n->code)
            self->failures.push_back(n->code);
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        Engine_removeEventHandler(ctx, EVENT_TYPE_LOAD, onLoad, this);
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        stopEngine();
        Web_removeUrlServices();
    }
    // As the program does with a document's own request: the page loads into a new document.
    static void onNavigate(Engine_Context *ctx, Event *e, void *user, int *)
    {
        auto *self = static_cast<HtmlArchive *>(user);
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        if (!r || !r->url || Html_childLoadOf(r))
            return;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->asked.push_back(utf8Free(Url_toString(r->url, URL_ALL)));
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        if (Edr_Doc_create(ctx, &doc, &root) != 0)
            return;
        self->docs.push_back(doc);
        Url *url = r->url;
        r->url = nullptr;
        self->loaded = Engine_loadDocument(ctx, doc, Edr_Doc_getRoot(doc), url, nullptr);
        self->page = doc;
    }

    std::mutex mutex;
    std::vector<Edr_Doc *> docs;
    std::vector<std::string> asked;
    std::vector<int> failures;
    Edr_Doc *page = nullptr;
    int loaded = -1;

    // Before another archive is opened in the same test.
    void forgetPage()
    {
        std::lock_guard<std::mutex> lock(mutex);
        page = nullptr;
        asked.clear();
    }
    // Returns the number of style sheets the page got (its own link's among them).
    int openArchive(const std::string &args, const std::string &pageAddress);
    void openArchiveInto(const std::string &args, const std::string &pageAddress, int *sheets);
    // Opens archive bytes saved under a file name; its page must load from the address given.
    void openBytesInto(const std::string &archive, const char *fileName, const std::string &pageAddress, int *sheets);
    static int sheetCount(Edr_Doc *doc)
    {
        int count = 0;
        Edr_StyleSheet *s = nullptr;
        for (;;) {
            Edr_StyleSheet *n = nullptr;
            if (Edr_Doc_nextStyleSheet(doc, s, &n) || !n)
                break;
            if (s)
                Edr_StyleSheet_release(s);
            s = n;
            count++;
        }
        if (s)
            Edr_StyleSheet_release(s);
        return count;
    }
};

} // namespace

namespace {

// Opens an archive the script writes with the given arguments, as the program opens a file, and
// checks that its page (asked for by the address given) loads with its style sheet.
int HtmlArchive::openArchive(const std::string &args, const std::string &pageAddress)
{
    int sheets = -1;
    openArchiveInto(args, pageAddress, &sheets);
    return sheets;
}

void HtmlArchive::openArchiveInto(const std::string &args, const std::string &pageAddress, int *sheets)
{
    std::string archive = runPython(kArchive, "", args);
    ASSERT_NE(archive.find("multipart/related"), std::string::npos);
    openBytesInto(archive, "saved.mht", pageAddress, sheets);
}

void HtmlArchive::openBytesInto(const std::string &archive, const char *fileName, const std::string &pageAddress,
                                int *sheets)
{
    TestSandbox box;
    QString file = box.writeFile(fileName, QByteArray(archive.data(), (int)archive.size()));
    Edr_Doc *d = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &d, &root), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        docs.push_back(d);
    }
    Url *url = Url_fromString(widen("file://root" + file.toStdString()).c_str());
    ASSERT_EQ(Engine_loadDocument(ctx, d, Edr_Doc_getRoot(d), url, nullptr), 0);
    Edr_Doc *shown = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        if (!page)
            return false;
        Edr_Node *done = nullptr;
        if (Doc_findNamedElement(page, &done, 0, u"done", 0) != 0 || !done)
            return false;
        Edr_Obj_release(page, done);
        shown = page;
        return true;
    })) << "the archive's page never loaded";
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(failures.empty()) << "a load failed with " << failures[0];
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], pageAddress);
    EXPECT_EQ(loaded, 0);
    ASSERT_NE(shown, nullptr);
    char16_t *title = nullptr;
    ASSERT_EQ(Edr_Doc_getTitle(shown, &title), 0);
    EXPECT_EQ(utf8Free(title), "Archived");
    *sheets = sheetCount(shown);
}

} // namespace

// The page part's stream has the type the part declares: HTML sniffs only 90, so without it the
// page would fail to open with 20480 and the archive would show nothing.
TEST_F(HtmlArchive, ThePagePartLoadsFromTheArchiveWithItsStyleSheet)
{
    const int withSheet = openArchive("", "http://archive.invalid/saved/index.html");
    forgetPage();
    // The other archive tests compare their sheet count with this one's: it must count the sheet.
    EXPECT_GT(withSheet, openArchive("http://archive.invalid/saved/ index.html nosheet",
                                     "http://archive.invalid/saved/index.html"))
        << "the page's style sheet did not load from the archive";
}

// Saved pages may name their parts by file addresses: the page part's Content-Type still gives its
// type, though its name has no extension that tells one.
TEST_F(HtmlArchive, APagePartNamedByAFileAddressLoadsByItsContentType)
{
    const int named = openArchive("", "http://archive.invalid/saved/index.html");
    forgetPage();
    // Its style sheet, named by a file address too, is a part of the archive, not a local file.
    EXPECT_EQ(openArchive("file://root/saved/ index", "file://root/saved/index"), named);
}

// Word and Internet Explorer name the parts of the pages they save by Windows paths: the page and
// its style sheet still come from the archive.
TEST_F(HtmlArchive, PartsNamedByWindowsPathsLoadFromTheArchive)
{
    const int named = openArchive("", "http://archive.invalid/saved/index.html");
    forgetPage();
    EXPECT_EQ(openArchive("file:///C:/Documents%20and%20Settings/user/Desktop/ saved.htm",
                          "file:///C:/Documents%20and%20Settings/user/Desktop/saved.htm"),
              named)
        << "the style sheet was not taken from the archive";
}

// A page named by a file address reaches only the parts its archive holds: a style sheet the
// archive lacks is not read from the local file of that address, though one is there.
TEST_F(HtmlArchive, APartTheArchiveLacksIsNotReadFromTheLocalFileOfItsAddress)
{
    TestSandbox box;
    box.writeFile("saved/look/site.css", QByteArray("p { color: #ff0000 }"));
    const std::string folder = "file://root" + box.root().toStdString() + "/saved/";
    const int withSheet = openArchive(folder + " index.html", folder + "index.html");
    forgetPage();
    EXPECT_LT(openArchive(folder + " index.html nosheet", folder + "index.html"), withSheet)
        << "the local file beside the archive's page address was read";
}

// A local file's type stays its name's: the file loader's guess for a name it does not know is not
// taken as the type, so a page in a file of an unknown name still fails for want of a type.
TEST_F(HtmlArchive, ALocalFileOfAnUnknownNameStillHasNoType)
{
    TestSandbox box;
    QString file = box.writeFile("notes.xyz", QByteArray("<html><body><p id=\"done\">x</p></body></html>"));
    Edr_Doc *d = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &d, &root), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        docs.push_back(d);
    }
    Url *url = Url_fromString(widen("file://root" + file.toStdString()).c_str());
    ASSERT_EQ(Engine_loadDocument(ctx, d, Edr_Doc_getRoot(d), url, nullptr), 0);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !failures.empty();
    })) << "the load never failed";
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0], 20480);
}

// No loader here has a connection: a local page and the page inside a web archive (even one the
// archive names by an https address) are each reported insecure once, with no security details
// (the archive's own document only passes its page on and is reported nothing); the file, memory,
// about and archive-part loaders answer neither security question.
TEST_F(HtmlArchive, LocalFilesAndArchivePartsAreReportedInsecureWithoutDetails)
{
    struct Notes {
        std::mutex lock;
        std::vector<std::pair<Edr_Doc *, int>> seen;
        static void on(Engine_Context *, Event *e, void *user, int *)
        {
            auto *self = static_cast<Notes *>(user);
            auto *n = static_cast<Edr_DocNote *>(e->payload);
            if (n && n->kind >= EDR_NOTE_SECURE && n->kind <= EDR_NOTE_INSECURE) {
                std::lock_guard<std::mutex> hold(self->lock);
                self->seen.emplace_back(n->doc, n->kind);
            }
        }
        int count(Edr_Doc *doc, int kind)
        {
            std::lock_guard<std::mutex> hold(lock);
            int c = 0;
            for (const auto &s : seen)
                c += s.first == doc && s.second == kind;
            return c;
        }
    } notes;
    ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, Notes::on, &notes), 0);
    openArchive("https://archive.invalid/saved/ index.html", "https://archive.invalid/saved/index.html");
    Edr_Doc *archive = nullptr, *inner = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(docs.size(), 2u);
        archive = docs[0];
        inner = page;
    }
    ASSERT_NE(inner, nullptr);
    // A plain local page too.
    TestSandbox box;
    QString file = box.writeFile("plain.html", QByteArray("<html><body><p id=\"done\">x</p></body></html>"));
    Edr_Doc *plain = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &plain, &root), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        docs.push_back(plain);
    }
    Url *url = Url_fromString(widen("file://root" + file.toStdString()).c_str());
    ASSERT_EQ(Engine_loadDocument(ctx, plain, Edr_Doc_getRoot(plain), url, nullptr), 0);
    static const struct {
        const char *what;
        int which, insecure;
    } shown[] = {{"the archived page", 1, 1}, {"a local page", 2, 1}, {"the archive", 0, 0}};
    for (const auto &s : shown) {
        Edr_Doc *d = s.which == 0 ? archive : s.which == 1 ? inner : plain;
        EXPECT_TRUE(waitUntil([&] { return notes.count(d, EDR_NOTE_INSECURE) == s.insecure; })) << s.what;
        EXPECT_EQ(notes.count(d, EDR_NOTE_SECURE), 0) << s.what;
        EXPECT_EQ(notes.count(d, EDR_NOTE_MIXED), 0) << s.what;
        Edr_SecurityInfo *info = reinterpret_cast<Edr_SecurityInfo *>(1);
        ASSERT_EQ(Edr_Doc_getSecurityInfo(d, &info), 0);
        EXPECT_EQ(info, nullptr) << s.what;
    }
    Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, Notes::on, &notes);

    // Each loader, asked directly.
    UrlStream *s = nullptr;
    uint32_t flags = 0;
    std::vector<std::pair<const char *, UrlStream *>> streams;
    Url *fileUrl = Url_fromString(widen("file://root" + file.toStdString()).c_str());
    ASSERT_EQ(Url_openStream(fileUrl, URLSTREAM_READ, &s, &flags, ctx), 0);
    streams.emplace_back("file", s);
    ASSERT_EQ(UrlStream_openMemory("abc", 3, 0, URLSTREAM_READ, &s, &flags, ctx), 0);
    streams.emplace_back("memory", s);
    Url *blank = Url_fromString(u"about:blank");
    ASSERT_EQ(Url_openStream(blank, URLSTREAM_READ, &s, &flags, ctx), 0);
    streams.emplace_back("about", s);
    for (const auto &entry : streams) {
        for (int code : {8, 9}) {
            void *out = nullptr;
            EXPECT_EQ(UrlStream_query(entry.second, code, &out), URLSTREAM_ERR_QUERY) << entry.first << " " << code;
            EXPECT_EQ(out, nullptr);
        }
        UrlStream_close(entry.second);
    }
    // An https address has no loader that could make its load secure.
    Url *secure = Url_fromString(u"https://archive.invalid/saved/index.html");
    EXPECT_EQ(Url_isSecureLoad(ctx, secure), 0);
    Url_destroy(secure);
    Url_destroy(blank);
    Url_destroy(fileUrl);
}

namespace {

// An archive as Chromium saves a page: its first header is "From: <Saved by Blink>", then the
// page's address, a long subject and the date come before the Content-Type, which starts well
// past the first 256 bytes.
std::string blinkArchive()
{
    const std::string b = "----MultipartBoundary--Qx7bS0aLk1pWn3Vd2cHj9Rt4----";
    std::string subject = "Subject: =?utf-8?Q?The_Saved_Page_=E2=80=94_a_long_title_that_Chromium_writes_as_it_stands_";
    subject += "in_the_page_and_wraps?=\r\n =?utf-8?Q?_over_more_than_one_line_of_the_header_block?=\r\n";
    std::string a = "From: <Saved by Blink>\r\n"
                    "Snapshot-Content-Location: http://archive.invalid/saved/index.html?from=a-long-query-string"
                    "&that=keeps&going=on\r\n" +
                    subject + "Date: Tue, 14 Mar 2023 10:00:00 -0000\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + b + "\"\r\n\r\n\r\n";
    a += "--" + b + "\r\nContent-Type: text/html\r\nContent-ID: <frame-1@mhtml.blink>\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\nContent-Location: http://archive.invalid/saved/index.html\r\n\r\n"
         "<!DOCTYPE html><html><head><meta http-equiv=3D\"Content-Type\" content=3D\"text/html; charset=3DUTF-8\">"
         "<title>Archived</title><link rel=3D\"stylesheet\" href=3D\"look/site.css\"></head>"
         "<body><p id=3D\"done\">saved</p></body></html>\r\n";
    a += "--" + b + "\r\nContent-Type: text/css\r\nContent-Transfer-Encoding: quoted-printable\r\n"
         "Content-Location: http://archive.invalid/saved/look/site.css\r\n\r\np { color: #00ff00 }\r\n";
    a += "--" + b + "--\r\n";
    return a;
}

} // namespace

// Chromium's archives open under either name, with their style sheet, though the type comes late.
TEST_F(HtmlArchive, ChromiumsArchivesOpenWhateverTheirHeaderOrder)
{
    const std::string archive = blinkArchive();
    ASSERT_GT(archive.find("Content-Type: multipart/related"), 256u);
    const int withSheet = openArchive("", "http://archive.invalid/saved/index.html");
    for (const char *name : {"saved.mht", "saved.mhtml", "SAVED.MHT"}) {
        forgetPage();
        int sheets = -1;
        openBytesInto(archive, name, "http://archive.invalid/saved/index.html", &sheets);
        EXPECT_EQ(sheets, withSheet) << name;
    }
}

// The sniff: a stream named or typed as an archive is read to the end of its header block; one
// with neither keeps to the first 256 bytes, where the Blink archive's type is not.
TEST_F(HtmlArchive, TheSniffReadsTheHeaderBlockOfAStreamNamedAsAnArchive)
{
    const std::string blink = blinkArchive();
    const std::string early = "Content-Type: multipart/related; boundary=x\r\n\r\n--x--\r\n";
    struct {
        const std::string *bytes;
        const char *mime, *name;
        int confidence;
    } cases[] = {
        {&blink, "multipart/related", "saved.mhtml", 100},
        {&blink, nullptr, "saved.mht", 100},
        {&blink, "multipart/related", nullptr, 100},
        {&blink, nullptr, nullptr, 25},         /* only "From:" at the start within the window */
        {&blink, "text/plain", "notes.txt", 25},
        {&early, nullptr, nullptr, 100},
    };
    Edr_AgentOps ops{};
    ASSERT_EQ(Mhtml_registerAgent(ctx, &ops), 0);
    for (const auto &c : cases) {
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(c.bytes->data(), c.bytes->size(), c.mime, c.name, &s), 0);
        int confidence = -1, kind = 0;
        EXPECT_EQ(ops.sniff(ctx, &ops, s, &confidence, &kind), 0);
        EXPECT_EQ(confidence, c.confidence) << (c.mime ? c.mime : "-") << " " << (c.name ? c.name : "-");
        // The open still reads from the first byte.
        const uint8_t *data = nullptr;
        size_t n = 0;
        ASSERT_EQ(Edr_Stream_read(s, 4, &data, &n), 0);
        ASSERT_GE(n, 4u);
        EXPECT_EQ(std::string((const char *)data, 4), c.bytes->substr(0, 4));
        Edr_Stream_close(s);
    }
    ops.finalise(ctx, &ops);
}
