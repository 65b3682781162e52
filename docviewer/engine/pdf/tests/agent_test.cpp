// The agent's table: content sniffing, MIME types and registration.
#include "pdf_fixture.h"

#include <cstring>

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
