// The request's own text parsers: byte ranges in both forms and the base64 of Basic credentials.
#include "nerelurlrequest.h"

#include <gtest/gtest.h>

namespace {
// Every output is preset to 7 and compared only where the row expects success, so the table leaves
// open what a refused text does to the outputs.
TEST(NerelRequestParsing, ByteRanges)
{
    // For a suffix range, last carries the length: "bytes=-500" gives first 0, last 500. An open
    // end gives last -1, and a total of "*" gives -1.
    struct {
        const char *text;
        bool contentRange;
        bool ok;
        long first, last, total;
    } cases[] = {
        {"bytes=100-", false, true, 100, -1, 0},
        {"bytes=-500", false, true, 0, 500, 0},
        {"Bytes = 5-9", false, true, 5, 9, 0},
        {"bytes=a-9", false, false, 0, -1, 0},
        {"items=1-2", false, false, 0, -1, 0},
        {"bytes 0-1023/5000", true, true, 0, 1023, 5000},
        {"bytes 0-1023/*", true, true, 0, 1023, -1},
        {"bytes 0- /5000", true, false, 0, -1, 0},
        {"bytes 0-10", true, false, 0, 10, 0},
        {"bytes", true, false, 0, -1, 0},
    };
    for (const auto &c : cases) {
        long f = 7, l = 7, t = 7;
        // The total pointer picks the grammar: null for the request form with "=", non-null for
        // the response form, which must also carry "/total".
        bool ok = NerelUrlRequest::ParseByteRange(c.text, &f, &l, c.contentRange ? &t : nullptr);
        EXPECT_EQ(c.ok, ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.first, f) << c.text;
            EXPECT_EQ(c.last, l) << c.text;
            if (c.contentRange) {
                EXPECT_EQ(c.total, t) << c.text;
            }
        }
    }
}

TEST(NerelRequestParsing, Base64)
{
    struct {
        const char *in;
        const char *out;
        bool error;
    } cases[] = {
        {"dXNlcjpwdw==", "user:pw", false},
        {"dXNl\r\ncjpwdw==", "user:pw", false},
        {"YWJj", "abc", false},
        {"YQ==", "a", false},
        {"YWI=", "ab", false},
        {"Y*WJj", "abc", true},
        {"Y===", "", true},
    };
    for (const auto &c : cases) {
        std::string out;
        int consumed = 0;
        bool err = false;
        // A bad character sets the error flag but does not discard the output: "Y*WJj" still
        // decodes to "abc" and returns 3.
        int n = NerelUrlRequest::DecodeBase64(c.in, (int)strlen(c.in), &consumed, &out, &err);
        EXPECT_EQ(c.out, out) << c.in;
        EXPECT_EQ((int)out.size(), n) << c.in;
        EXPECT_EQ(c.error, err) << c.in;
    }
}
} // namespace
