// A missing peer skips with its name for an ordinary run, and fails the test where CI asks for
// every peer its package list installs.
#include "peerskip.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A skip or fatal failure in gtest leaves the function it stands in, so this one keeps the loop
// below running.
void needsDjpeg()
{
    SUITE_SKIP_MISSING_PEER("djpeg") << ": the pixels were not compared";
}

TEST(PeerSkip, SkipsOrFailsByTheSwitch)
{
    const char *had = std::getenv("SUITE_REQUIRE_PEERS");
    // Copied because setenv and unsetenv may invalidate the pointer getenv gave; had serves later
    // only as a null test.
    const std::string old = had ? had : "";
    struct {
        const char *value; // nullptr: unset
        ::testing::TestPartResult::Type type;
    } cases[] = {
        {nullptr, ::testing::TestPartResult::kSkip},
        {"0", ::testing::TestPartResult::kSkip},
        {"", ::testing::TestPartResult::kSkip},
        {"1", ::testing::TestPartResult::kFatalFailure},
    };
    for (const auto &c : cases) {
        if (c.value)
            setenv("SUITE_REQUIRE_PEERS", c.value, 1);
        else
            unsetenv("SUITE_REQUIRE_PEERS");
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // The reporter collects the skip or failure in results instead of letting it end this
            // test, and its scope closes before the checks, which report as usual.
            needsDjpeg();
        }
        // Fatal, because asking for result 0 of an empty array aborts the program.
        ASSERT_EQ(1, results.size()) << (c.value ? c.value : "unset");
        const ::testing::TestPartResult &r = results.GetTestPartResult(0);
        EXPECT_EQ(c.type, r.type()) << (c.value ? c.value : "unset");
        const std::string text = r.message();
        EXPECT_EQ(0u, text.find("djpeg is not installed")) << text;
        EXPECT_NE(std::string::npos, text.find(": the pixels were not compared")) << text;
    }
    // An unset variable is unset again, not left empty.
    if (had)
        setenv("SUITE_REQUIRE_PEERS", old.c_str(), 1);
    else
        unsetenv("SUITE_REQUIRE_PEERS");
}

} // namespace
