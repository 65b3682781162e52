// A page waits for nothing but its own loads: with the loading pace's wake delay made longer
// than the test's deadline, a page whose pictures cannot be shown (an SVG logo, which the engine
// does not decode, and a missing file) beside a linked style sheet still shows at once. Each
// picture's end reached the document through its change queue, so the busy count it ended fell
// only in the pass the loading pace's timer started: the page came a second late (1,000-1,100 ms
// against 70-110 ms after, in the Release program on Xvfb).
#include "app_screen_fixture.h"
#include "edr_internal.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Eight busy loops of ordinary priority on the one core the engine runs on, as other programs
// on the phone: the page still comes. At the lowest priority the workers had 15/(8 x 1024 + 15)
// of the core and the page came after minutes or not at all (this one: never within the minute,
// where it takes 0.3 s alone and 5-10 s beside the loops).
struct BusyCore : AppScreenTest {
    std::vector<pid_t> loops;
    void SetUp() override
    {
        const int cpu = sched_getcpu();
        ASSERT_GE(cpu, 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
        // Set before the engine starts: its threads take this thread's core with them.
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        for (int i = 0; i < 8; i++) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (volatile unsigned n = 0;; n++) {
                }
            }
            loops.push_back(pid);
        }
        AppScreenTest::SetUp();
    }
    void TearDown() override
    {
        for (pid_t pid : loops) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        AppScreenTest::TearDown();
        sched_setaffinity(0, sizeof saved, &saved);
    }
    cpu_set_t saved;
};

TEST_F(BusyCore, TheFirstPageComesBesideBusyLoopsOnItsCore)
{
    file("style.css", "body { background: #00ff00; margin: 0 }");
    // A long page: its layout takes the workers a few hundred milliseconds of processor time.
    std::string body;
    for (int i = 0; i < 1000; i++)
        body += "<p>Paragraph " + std::to_string(i) + " of the page, with words enough to fill some lines of "
                "the screen and to be broken into lines by the layout.</p>";
    const std::string page = file("page.html", "<html><head><link rel='stylesheet' href='style.css'></head><body>" +
                                                   body + "</body></html>");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(show(page));
    PixelBox green{};
    EXPECT_TRUE(runUntil([&] {
        green = pixelBoxIn([](uint16_t p) { return p == kGreen; }, 0, 0, -1, -1);
        return green.count > app->screen->width * app->screen->height / 4;
    })) << "the page never showed: " << green.count << " green pixels";
    std::cerr << "first page beside 8 busy loops after "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
}

} // namespace
