// The agent end to end: files open into page groups with their text, paths and links.
#include "pdf_fixture.h"

TEST_F(PdfTest, HelloOpensIntoOnePageWithItsText)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(openFixture("hello.pdf", &doc), 0);
    std::cout << dump(doc);
    EXPECT_EQ(allText(doc), u"Hello, PDF");
}
