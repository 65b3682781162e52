// The file structure: headers, startxref, cross-reference tables and their updates, and
// damaged or hostile files ending in a clear error, never a crash or a hang.
#include "pdf_fixture.h"

#include <cstring>
#include <random>

#include "pal_mem.h"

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
