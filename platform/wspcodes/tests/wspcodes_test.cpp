/*
 * Checks the code tables in both directions: from code to name and back over whole ranges, then
 * single rows, unknown codes and names, and a null name. Header names may repeat, but the content
 * types and application ids in the tested ranges may not.
 */
#include "wspcodes.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(WspCodes, EveryNameAndTypeRoundTripsToItsFirstCode)
{
    for (uint32_t c = 0; c < WSPCODES_HEADER_NAMES; ++c) {
        const int back = WspCodes_headerCode(WspCodes_headerName(c));
        // A repeated name is found at its first row, so the code may come back lower than c but
        // not higher.
        ASSERT_LE(back, (int)c);
        EXPECT_STRCASEEQ(WspCodes_headerName(c), WspCodes_headerName((uint32_t)back));
        EXPECT_STRCASEEQ(WspCodes_headerName(c), WspCodes_headerNameLower(c));
        for (const char *p = WspCodes_headerNameLower(c); *p; ++p)
            EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << WspCodes_headerNameLower(c);
    }
    // Exact equality here: a second content type with the same name in this range would fail.
    for (uint32_t c = 0; c <= 0x4B; ++c)
        EXPECT_EQ((int)c, WspCodes_contentTypeCode(WspCodes_contentType(c))) << c;
    for (uint32_t c = 0; c <= 0x0A; ++c)
        EXPECT_EQ((int)c, WspCodes_applicationIdCode(WspCodes_applicationId(c)));
}

TEST(WspCodes, KnownRowsAndUnknownCodes)
{
    struct {
        const char *got;
        const char *want;
    } rows[] = {
        {WspCodes_headerName(0x11), "Content-Type"},
        {WspCodes_headerName(0x2F), "X-Wap-Application-Id"},
        {WspCodes_headerName(0x46), "X-WAP-Security"},
        {WspCodes_headerNameLower(0x47), "cache-control"},
        {WspCodes_contentType(0x2E), "application/vnd.wap.sic"},
        {WspCodes_contentType(0x4B), "application/vnd.oma.drm.rights+wbxml"},
        {WspCodes_contentType(0x30A), "application/vnd.wap.emn+wbxml"},
        {WspCodes_applicationId(2), "x-wap-application:wml.ua"},
    };
    // EXPECT_STREQ minds case, so each row's spelling is fixed too, such as "WAP" against "Wap".
    for (const auto &r : rows)
        EXPECT_STREQ(r.want, r.got);
    // Unknown codes must give a null pointer; an empty string would fail here.
    EXPECT_EQ(nullptr, WspCodes_headerName(0x48));
    EXPECT_EQ(nullptr, WspCodes_headerNameLower(0x48));
    EXPECT_EQ(nullptr, WspCodes_contentType(0x4C));
    EXPECT_EQ(nullptr, WspCodes_contentType(0x53));
    EXPECT_EQ(nullptr, WspCodes_applicationId(0x0B));
    // The look-up by name ignores case.
    EXPECT_EQ(0x02, WspCodes_contentTypeCode("TEXT/HTML"));
    EXPECT_EQ(-1, WspCodes_contentTypeCode("text/x-unknown"));
    EXPECT_EQ(-1, WspCodes_headerCode(nullptr));
    EXPECT_EQ(0x01, WspCodes_headerCode("accept-charset")); // the first of a repeated name
}
