// The name a link's target is saved under: the last segment of the target's path, trailing
// separators ignored, "index.html" for a folder's or a site's own address, and always a name that
// stays in the save folder (the unsafe ones become "download").
#include "linksave.h"

#include <gtest/gtest.h>

#include <string>

#include "pal_mem.h"
#include "url.h"
#include "ustring.h"

TEST(SaveTarget, TheLastSegmentOfThePathNamesTheFile)
{
    struct Case {
        const char *url;
        const char *name;
    } cases[] = {
        {"http://example.com/docs/report.pdf", "report.pdf"},
        {"http://example.com/docs/report.pdf?page=2#top", "report.pdf"}, /* neither query nor place */
        {"http://example.com/docs/", "docs"},
        {"http://example.com/docs//", "docs"},
        {"http://example.com/docs/a%20b.txt", "a b.txt"},
        {"http://example.com/", "index.html"},
        {"http://example.com", "index.html"},
        {"file://home/notes.txt", "notes.txt"},
        // Names that would leave the folder or hide the file.
        {"http://example.com/x/..%2Fchoices.txt", "download"},
        {"http://example.com/x/%2E%2E", "download"},
        {"http://example.com/x/.profile", "download"},
        {"http://example.com/x/a%5Cb", "download"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        char16_t *text = Ustring_fromAscii(c.url);
        Url *u = Url_fromString(text);
        Pal_Mem_free(text);
        ASSERT_NE(u, nullptr);
        char *name = App_saveTarget(u);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), c.name);
        Pal_Mem_free(name);
        Url_destroy(u);
    }
    char *none = App_saveTarget(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(std::string(none), "index.html");
    Pal_Mem_free(none);
}
