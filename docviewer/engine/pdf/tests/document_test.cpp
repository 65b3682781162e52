// The file structure: headers, startxref, cross-reference tables and their updates, and
// damaged or hostile files ending in a clear error, never a crash or a hang.
#include "pdf_fixture.h"

#include <QFile>

#include <cstdint>
#include <cstring>
#include <random>

#include "edr_url.h"
#include "pal_mem.h"
#include "pal_url.h"

TEST_F(PdfTest, FileStructuresOpenOrFailWithTheirCode)
{
    struct Case {
        const char *file;
        int expected;
        const char16_t *text; /* the text the file shows when it opens */
    } cases[] = {
        {"hello.pdf", 0, u"Hello, PDF"},
        {"prefixed.pdf", 0, u"Hello, PDF"},      /* offsets count from the header */
        {"psheader.pdf", 0, u"Hello, PDF"},
        {"incremental.pdf", 0, u"Updated"},      /* the newest section wins */
        {"prev_loop.pdf", 0, u"Hello, PDF"},     /* a Prev chain back to itself ends */
        {"contents_array.pdf", 0, u"Three"},
        {"no_header.pdf", PDF_ERR_NO_HEADER, nullptr},
        {"eof_far.pdf", PDF_ERR_NO_STARTXREF, nullptr},
        {"truncated.pdf", PDF_ERR_NO_STARTXREF, nullptr},
        {"xref_stream.pdf", PDF_ERR_SYNTAX, nullptr},
        {"damaged_offset.pdf", PDF_ERR_SYNTAX, nullptr},
        {"bad_xref_type.pdf", PDF_ERR_XREF_TYPE, nullptr},
        {"kids_cycle.pdf", PDF_ERR_SYNTAX, nullptr},
        {"short_kids.pdf", PDF_ERR_NO_DICT, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Edr_Doc *doc = nullptr;
        EXPECT_EQ(openFixture(c.file, &doc), c.expected);
        if (c.text) {
            EXPECT_EQ(allText(doc), c.text);
        }
    }
}

TEST_F(PdfTest, CatalogsHeadersAndReferencesGiveTheirCodes)
{
    // One change of the same length to a plain page, so that every offset holds.
    const std::string plain = PdfTest_pageBytes("BT /F1 12 Tf 72 700 Td (Seen) Tj ET");
    const struct {
        const char *from, *to;
        int expected;
        const char16_t *text;
    } cases[] = {
        {"%PDF-1.4", "%PDF-1.4", 0, u"Seen"},
        {"/Type /Catalog", "/Type /Catalos", PDF_ERR_NOT_CATALOG, nullptr},
        {"/Type /Catalog", "              ", PDF_ERR_NO_NAME, nullptr},
        {"%PDF-1.4", "%PDF-14 ", PDF_ERR_SYNTAX, nullptr},     // a version that is no real number
        {"/Contents 4 0 R", "/Contents 9 0 R", 0, u""},       // an object no section has is Null
        {"/Contents 4 0 R", "/Contents 4 1 R", 0, u""},       // so is one of another generation
    };
    for (const auto &c : cases) {
        std::string bytes = plain;
        const size_t at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        bytes.replace(at, strlen(c.from), c.to);
        ASSERT_EQ(bytes.size(), plain.size()) << c.to;
        Edr_Doc *doc = nullptr;
        EXPECT_EQ(open(bytes, &doc), c.expected) << c.to;
        if (c.text) {
            EXPECT_EQ(allText(doc), c.text) << c.to;
        }
    }
    // A trailer without Root opens its file and fails when the pages are counted.
    std::string bytes = plain;
    const size_t at = bytes.rfind("/Root 1 0 R");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 11, "           ");
    Edr_Doc *doc = nullptr;
    const int rootless = open(bytes, &doc);
    EXPECT_NE(rootless, 0);
    EXPECT_NE(rootless, PDF_ERR_NO_HEADER);
    EXPECT_NE(rootless, PDF_ERR_NO_STARTXREF);
}

TEST_F(PdfTest, EveryFilterOfTheTableDecodesTheContent)
{
    for (const char *file : {"hello_flate.pdf", "filter_hex.pdf", "filter_a85.pdf", "filter_lzw.pdf", "filter_chain.pdf"}) {
        SCOPED_TRACE(file);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(openFixture(file, &doc), 0);
        EXPECT_EQ(allText(doc), u"Hello, PDF");
    }
    // A filter outside the table leaves the page empty; the document still opens.
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("filter_unknown.pdf", &doc), 0);
    EXPECT_EQ(allText(doc), u"");
}

TEST_F(PdfTest, ObjectsLoadOnceAndPinnedOnesSurviveTheCacheRelease)
{
    std::string bytes = PdfFixtures_read("hello.pdf");
    PdfDocument *pdf = nullptr;
    auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
    memcpy(data, bytes.data(), bytes.size());
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    ASSERT_EQ(Pdf_createDocumentFromMemory(&pdf, ctx, data, bytes.size(), doc, root), 0);
    ASSERT_NE(pdf->catalog, nullptr);
    PdfObject *pages = nullptr;
    ASSERT_EQ(Pdf_dictGet(pdf, pdf->catalog, "Pages", &pages), 0);
    PdfObject *again = nullptr;
    ASSERT_EQ(Pdf_dictGet(pdf, pdf->catalog, "Pages", &again), 0);
    EXPECT_EQ(pages, again);
    const int32_t cached = pdf->cachedCount;
    Pdf_flushPageState(pdf, 1);
    EXPECT_LT(pdf->cachedCount, cached);
    EXPECT_EQ(pdf->cachedCount, 1) << "only the pinned catalog stays";
    // References no table covers, or of another generation, are Null.
    PdfXrefEntry *missing = Pdf_findEntry(pdf, 99, 0);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(Pdf_findEntry(pdf, 1, 3), nullptr);
    Pdf_closeDocument(pdf);
}

TEST_F(PdfTest, DamagedBytesNeverCrashOrHang)
{
    // Deterministic damage to every fixture: flipped bytes, cut tails and spliced garbage.
    std::mt19937 rng(17);
    const char *files[] = {"hello.pdf", "hello_flate.pdf", "filter_lzw.pdf", "filter_a85.pdf", "links.pdf",
                           "inline_image.pdf", "drawing.pdf", "strings.pdf", "two_pages.pdf"};
    int opened = 0, runs = 0;
    for (const char *file : files) {
        const std::string base = PdfFixtures_read(file);
        for (int i = 0; i < 40; i++) {
            std::string b = base;
            const int kind = i % 3;
            if (kind == 0) {
                for (int k = 0; k < 4; k++)
                    b[rng() % b.size()] = char(rng());
            } else if (kind == 1) {
                b.resize(rng() % b.size());
                b += "\nstartxref\n" + std::to_string(rng() % 600) + "\n%%EOF\n";
            } else {
                const size_t at = rng() % b.size();
                b.insert(at, std::string(size_t(rng() % 40), char('0' + rng() % 40)));
            }
            Edr_Doc *doc = nullptr;
            opened += open(b, &doc) == 0;
            runs++;
        }
    }
    EXPECT_EQ(runs, 360);
    EXPECT_GT(opened, 0);
}

namespace {

// A file read through the document's random access: its bytes are a head, a run of filler and a
// tail (the filler made on demand, so a large file costs no memory), served at most perCall
// bytes a call, failing with failCode whenever a read touches byte failFrom. It counts what was
// read.
struct ReaderFile {
    std::string head, tail;
    uint64_t filler = 0;
    size_t perCall = SIZE_MAX;
    uint64_t failFrom = UINT64_MAX; /* reads that touch this byte fail */
    int failCode = 0;
    uint64_t bytesRead = 0;
    size_t largestRead = 0;

    uint64_t size() const { return head.size() + filler + tail.size(); }

    static int readAt(void *handle, uint64_t offset, uint8_t *dest, size_t count, size_t *got)
    {
        auto *f = static_cast<ReaderFile *>(handle);
        *got = 0;
        if (offset <= f->failFrom && offset + count > f->failFrom)
            return f->failCode;
        size_t n = count < f->perCall ? count : f->perCall;
        if (offset >= f->size())
            return 0;
        if (n > f->size() - offset)
            n = size_t(f->size() - offset);
        for (size_t i = 0; i < n; i++) {
            const uint64_t at = offset + i;
            if (at < f->head.size())
                dest[i] = uint8_t(f->head[at]);
            else if (at < f->head.size() + f->filler)
                dest[i] = 'x';
            else
                dest[i] = uint8_t(f->tail[at - f->head.size() - f->filler]);
        }
        *got = n;
        f->bytesRead += n;
        f->largestRead = n > f->largestRead ? n : f->largestRead;
        return 0;
    }
};

// A page whose content is many times the size of one block of the file.
std::string longContent(int lines)
{
    std::string content = "BT /F1 10 Tf 72 760 Td 12 TL\n";
    for (int i = 0; i < lines; i++)
        content += "(Line " + std::to_string(i) + " of the long page, padded to cross block edges) '\n";
    return content + "ET";
}

} // namespace

TEST_F(PdfTest, TheFileIsReadAtRandomInBlocksWhateverEachReadGives)
{
    const std::string bytes = PdfTest_pageBytes(longContent(500));
    ASSERT_GT(bytes.size(), size_t(6 * PDF_FILE_BLOCK));
    Edr_Doc *reference = nullptr;
    ASSERT_EQ(open(bytes, &reference), 0);
    const std::u16string expected = allText(reference);
    ASSERT_NE(expected.find(u"Line 399 of"), std::u16string::npos);
    // Short reads of every size around the block, and a single byte at a time.
    for (size_t perCall : {size_t(1), size_t(7), size_t(PDF_FILE_BLOCK - 1), size_t(PDF_FILE_BLOCK),
                           size_t(PDF_FILE_BLOCK + 1), SIZE_MAX}) {
        SCOPED_TRACE(perCall);
        ReaderFile file;
        file.head = bytes;
        file.perCall = perCall;
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        PdfDocument *pdf = nullptr;
        ASSERT_EQ(Pdf_createDocumentFromReader(&pdf, ctx, ReaderFile::readAt, &file, file.size(), doc, root), 0);
        EXPECT_EQ(Pdf_convertPages(pdf), 0);
        Pdf_closeDocument(pdf);
        EXPECT_EQ(allText(doc), expected);
        EXPECT_LE(file.largestRead, size_t(PDF_HEADER_WINDOW > PDF_FILE_BLOCK ? PDF_HEADER_WINDOW : PDF_FILE_BLOCK));
    }
}

TEST_F(PdfTest, AReadErrorOfTheFileEndsWithItsCode)
{
    const std::string bytes = PdfTest_pageBytes(longContent(200));
    const size_t content = bytes.find("stream\n");
    const size_t xref = bytes.find("\nxref\n");
    ASSERT_NE(content, std::string::npos);
    ASSERT_NE(xref, std::string::npos);
    enum { READ_FAILED = 4242 };
    const struct {
        uint64_t failFrom;
        int openCode; /* then the page's code when the open succeeds */
        int pageCode;
    } cases[] = {
        {bytes.size() - 10, READ_FAILED, 0},    // the end, where startxref is looked for
        {xref + 30, READ_FAILED, 0},            // inside the cross-reference table
        {0, READ_FAILED, 0},                    // the header
        {content + 5000, 0, READ_FAILED},       // the middle of the page's content
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failFrom);
        ReaderFile file;
        file.head = bytes;
        file.failFrom = c.failFrom;
        file.failCode = READ_FAILED;
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        PdfDocument *pdf = nullptr;
        const int opened = Pdf_createDocumentFromReader(&pdf, ctx, ReaderFile::readAt, &file, file.size(), doc, root);
        EXPECT_EQ(opened, c.openCode);
        if (opened)
            continue;
        const int page = Pdf_convertPages(pdf);
        const int shown = page ? page : pdf->warning ? pdf->warning : pdf->deferredError;
        EXPECT_EQ(shown, c.pageCode);
        Pdf_closeDocument(pdf);
    }
}

TEST_F(PdfTest, APageReadsLittleOfALargeFile)
{
    // Object 6, which no page uses, is a 64 MB stream: the file is opened and its page built
    // reading only the structure and the page's own objects.
    const uint64_t filler = uint64_t(64) << 20;
    const std::string whole = PdfTest_pageBytes("BT /F1 12 Tf 72 700 Td (Small page) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                                "<< /Length " + std::to_string(filler) + " >>\nstream\nFILL\nendstream");
    const size_t fill = whole.find("FILL");
    ASSERT_NE(fill, std::string::npos);
    ReaderFile file;
    file.head = whole.substr(0, fill);
    file.filler = filler;
    file.tail = whole.substr(fill + 4);
    // The offsets after the filler move by its length.
    const size_t xrefAt = file.tail.find("\nxref\n") + 1;
    const size_t startAt = file.tail.rfind("startxref");
    ASSERT_NE(startAt, std::string::npos);
    file.tail.replace(startAt + 10, file.tail.find('\n', startAt + 10) - (startAt + 10),
                      std::to_string(fill + filler + xrefAt));
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    PdfDocument *pdf = nullptr;
    ASSERT_EQ(Pdf_createDocumentFromReader(&pdf, ctx, ReaderFile::readAt, &file, file.size(), doc, root), 0);
    EXPECT_EQ(Pdf_convertPages(pdf), 0);
    Pdf_closeDocument(pdf);
    EXPECT_EQ(allText(doc), u"Small page");
    EXPECT_LT(file.bytesRead, uint64_t(256 * 1024));
}

namespace {

// Web content's URL services with their positional reads counted, and failing over one range of
// the file; their in-order reads are counted too (the agent is to make none).
struct WatchedWebReads {
    static Pal_UrlServices web;
    static uint64_t bytes, orderedReads, failFrom, failTo;
    static int readAt(UrlStream *s, uint64_t offset, void *dest, size_t count, size_t *got)
    {
        if (offset < failTo && offset + count > failFrom) {
            *got = 0;
            return 4242;
        }
        const int rc = web.readAt(s, offset, dest, count, got);
        bytes += *got;
        return rc;
    }
    static int read(UrlStream *s, size_t max, const uint8_t **data, size_t *length)
    {
        orderedReads++;
        return web.read(s, max, data, length);
    }
};
Pal_UrlServices WatchedWebReads::web;
uint64_t WatchedWebReads::bytes, WatchedWebReads::orderedReads, WatchedWebReads::failFrom, WatchedWebReads::failTo;

} // namespace

TEST_F(PdfTest, AFileOpenedThroughWebContentIsReadAtRandom)
{
    // A small page beside a 64 MB stream object no page uses (a hole in the file on disk), and a
    // long page whose content cannot be read past its first 5000 bytes.
    const uint64_t filler = uint64_t(64) << 20;
    std::string big = PdfTest_pageBytes("BT /F1 12 Tf 72 700 Td (Small page) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                        "<< /Length " + std::to_string(filler) + " >>\nstream\nFILL\nendstream");
    const size_t fill = big.find("FILL");
    ASSERT_NE(fill, std::string::npos);
    std::string tail = big.substr(fill + 4);
    const size_t startAt = tail.rfind("startxref");
    ASSERT_NE(startAt, std::string::npos);
    tail.replace(startAt + 10, tail.find('\n', startAt + 10) - (startAt + 10),
                 std::to_string(fill + filler + tail.find("\nxref\n") + 1));
    const std::string longPage = PdfTest_pageBytes(longContent(200));
    const size_t content = longPage.find("stream\n");
    ASSERT_NE(content, std::string::npos);
    enum { READ_FAILED = 4242 };
    const struct {
        std::string head, tail;
        uint64_t hole, failFrom;
        const char16_t *text;
        int pageCode;
    } cases[] = {
        {big.substr(0, fill), tail, filler, UINT64_MAX, u"Small page", 0},
        {longPage, "", 0, content + 5000, nullptr, READ_FAILED},
    };
    ASSERT_NE(Pal_urlServices()->readAt, nullptr);
    WatchedWebReads::web = *Pal_urlServices();
    Pal_UrlServices watched = WatchedWebReads::web;
    watched.readAt = WatchedWebReads::readAt;
    watched.read = WatchedWebReads::read;
    Pal_setUrlServices(&watched);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        const QString path = sandbox.root() + "/file" + QString::number(n++) + ".pdf";
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.head.data(), qint64(c.head.size())), qint64(c.head.size()));
            ASSERT_TRUE(f.seek(qint64(c.head.size() + c.hole)));
            ASSERT_EQ(f.write(c.tail.data(), qint64(c.tail.size())), qint64(c.tail.size()));
        }
        WatchedWebReads::bytes = WatchedWebReads::orderedReads = 0;
        WatchedWebReads::failFrom = c.failFrom;
        WatchedWebReads::failTo = c.failFrom == UINT64_MAX ? UINT64_MAX : c.failFrom + 1;
        const std::string address = "file://root" + path.toStdString();
        const std::u16string wide(address.begin(), address.end());
        Url *url = Edr_Url_fromString(wide.c_str());
        ASSERT_NE(url, nullptr);
        Edr_Stream *stream = nullptr;
        const int opened = Edr_Stream_open(ctx, url, 1, &stream);
        Edr_Url_destroy(url);
        ASSERT_EQ(opened, 0);
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        PdfDocument *pdf = nullptr;
        EXPECT_EQ(Pdf_createDocument(&pdf, ctx, stream, doc, root), 0);
        if (pdf) {
            const int page = Pdf_convertPages(pdf);
            EXPECT_EQ(page ? page : pdf->warning ? pdf->warning : pdf->deferredError, c.pageCode);
            Pdf_closeDocument(pdf);
        }
        Edr_Stream_close(stream);
        if (c.text) {
            EXPECT_EQ(allText(doc), c.text);
        }
        EXPECT_EQ(WatchedWebReads::orderedReads, 0u);
        EXPECT_GT(WatchedWebReads::bytes, 0u);
        EXPECT_LT(WatchedWebReads::bytes, uint64_t(256 * 1024));
    }
    Pal_setUrlServices(&WatchedWebReads::web);
}
