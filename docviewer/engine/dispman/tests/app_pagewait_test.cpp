// A page waits for nothing but its own loads: with the loading pace's wake delay made longer
// than the test's deadline, a page whose pictures cannot be shown (an SVG logo, which the engine
// does not decode, and a missing file) beside a linked style sheet still shows at once. Each
// picture's end reached the document through its change queue, so the busy count it ended fell
// only in the pass the loading pace's timer started: the page came a second late (1,000-1,100 ms
// against 70-110 ms after, in the Release program on Xvfb).
#include "app_screen_fixture.h"
#include "edr_internal.h"

namespace {

struct PageWait : AppScreenTest {
    void SetUp() override
    {
        // Two minutes: well past the minute the fixture waits for a page.
        Edr_Manager_setLoadingDelayFloor(120000);
        AppScreenTest::SetUp();
    }
    void TearDown() override
    {
        AppScreenTest::TearDown();
        Edr_Manager_setLoadingDelayFloor(0);
    }
};

const uint16_t kGreen = 0x07E0;

TEST_F(PageWait, APageWithPicturesThatCannotBeShownShowsWithoutThePacesTimer)
{
    file("style.css", "body { background: #00ff00; margin: 0 } p { color: black }");
    file("logo.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                     "<rect width='40' height='20' fill='red'/></svg>");
    const struct {
        const char *name;
        const char *pictures;
    } table[] = {
        {"svg.html", "<img src='logo.svg'>"},
        {"missing.html", "<img src='missing.png'>"},
        {"both.html", "<img src='logo.svg'><img src='missing.png' width=30 height=30>"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const std::string page = file(row.name, std::string("<html><head><link rel='stylesheet' href='style.css'>"
                                                            "</head><body>") +
                                                    row.pictures + "<p>The page's text.</p></body></html>");
        ASSERT_NO_FATAL_FAILURE(show(page));
        PixelBox green{};
        EXPECT_TRUE(runUntil([&] {
            green = pixelBoxIn([](uint16_t p) { return p == kGreen; }, 0, 0, -1, -1);
            return green.count > app->screen->width * app->screen->height / 4;
        })) << "the style sheet's background never showed: " << green.count << " green pixels";
        saveFrame(row.name);
    }
}

} // namespace
