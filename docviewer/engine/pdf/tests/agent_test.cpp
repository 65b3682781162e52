// The agent's table: content sniffing, MIME types and registration.
#include "pdf_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

#include "edr_url.h"

TEST(PdfAgent, SniffingFindsAHeaderInTheFirstKilobyte)
{
    struct Case {
        std::string bytes;
        int pdf;
    } cases[] = {
        {"%PDF-1.4\n", 1},
        {std::string(500, ' ') + "%PDF-1.7", 1},
        {"%!PS-Adobe-3.0 PDF-1.4", 1},
        {"%!PS-Adobe-3.0 PDF-1.", 0},
        {"%PDF-x.4", 0},
        {"%PDF-1.", 0},
        {std::string(1020, ' ') + "%PDF-1.4", 0}, /* the version lies beyond the window */
        {"PDF-1.4", 0},
    };
    for (const Case &c : cases) {
        const size_t n = std::min<size_t>(c.bytes.size(), PDF_SNIFF_BYTES);
        EXPECT_EQ(Pdf_looksLikePdf(reinterpret_cast<const uint8_t *>(c.bytes.data()), n), c.pdf) << c.bytes;
    }
}

TEST_F(PdfTest, TheRegisteredAgentSniffsAndRatesItsType)
{
    const Edr_AgentOps *ops = agent();
    ASSERT_NE(ops, nullptr);
    int confidence = -1, kind = 0;
    EXPECT_EQ(ops->mimeConfidence(ctx, ops, u"APPLICATION/PDF", &confidence), 0);
    EXPECT_EQ(confidence, PDF_MIME_CONFIDENCE);
    EXPECT_EQ(ops->mimeConfidence(ctx, ops, u"text/plain", &confidence), 0);
    EXPECT_EQ(confidence, 0);
    const std::string bytes = PdfFixtures_read("hello.pdf");
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, "x.bin", &s), 0);
    EXPECT_EQ(ops->sniff(ctx, ops, s, &confidence, &kind), 0);
    EXPECT_EQ(confidence, PDF_SNIFF_CONFIDENCE);
    EXPECT_EQ(kind, PDF_CONTENT_KIND);
    // Sniffing consumes nothing: the document still opens from the same stream.
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    EXPECT_EQ(ops->open(ctx, ops, nullptr, s, doc, root), 0);
    EXPECT_EQ(allText(doc), u"Hello, PDF");
}

// The agent's progress lines ("Page 1", "PDF Conversion complete", "Error deferred!") go to the
// engine's diagnostic log, which the phone does not show: nothing reaches the console.
TEST_F(PdfTest, ProgressLinesStayOffTheConsole)
{
    // A page whose second font is of a subtype used directly: a deferred error.
    const std::string bytes = PdfTest_pageBytesWith(
        "BT /F1 12 Tf 72 700 Td (one) Tj /F2 12 Tf (two) Tj ET", "<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
        {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Missing >>"});
    const std::string console = sandbox.path("console.txt").toStdString();
    fflush(stdout);
    fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    const int file = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    dup2(file, 2);
    Edr_Doc *doc = nullptr;
    const int rc = open(bytes, &doc);
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(file);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(utf8(allText(doc)).find("one"), 0u) << "the page was translated";
    std::ifstream in(console);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(printed, "") << "nothing on standard output or error";
}
