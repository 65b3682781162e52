#include "emailutil.h"

#include <gtest/gtest.h>

TEST(TypeTables, TextToNumber)
{
    EXPECT_EQ(2, EMAIL_Util::typeStrToEnum("MultiPart"));
    EXPECT_EQ(0, EMAIL_Util::typeStrToEnum("text/plain"));
    EXPECT_EQ(0, EMAIL_Util::typeStrToEnum(""));
    struct { const char *in; int out; } subs[] = {{"X-VCARD", 10}, {"HTML", 3}, {"GSM-EFR", 0}, {"gsm_efr", 83},
                                                  {"wml+xml", 62}, {"enriched", 2}, {"", 0}};
    for (auto &s : subs)
        EXPECT_EQ(s.out, EMAIL_Util::subTypeStrToEnum(s.in)) << s.in;
    struct { const char *in; int out; } cs[] = {{"ISO-8859-11", 9}, {"iso-8859-1", 2}, {"UTF-8", 4},
                                                {"windows-1252", 1}, {"", 1}, {"GB18030", 6}};
    for (auto &c : cs)
        EXPECT_EQ(c.out, EMAIL_Util::charsetStrToEnum(c.in)) << c.in;
    EXPECT_EQ(5, EMAIL_Util::cteStrToEnum("Base64"));
    EXPECT_EQ(0, EMAIL_Util::cteStrToEnum("x-uuencode"));
}

TEST(TypeTables, NumberToText)
{
    QCString t = "keep";
    for (int n : {5, 31, 32, 34, 96})
        EXPECT_FALSE(EMAIL_Util::subTypeEnumToStr(n, t)) << n;
    EXPECT_EQ("keep", t);
    EXPECT_TRUE(EMAIL_Util::subTypeEnumToStr(26, t));
    EXPECT_EQ("byterantes", t);
    EXPECT_EQ("7bit", EMAIL_Util::cteEnumToStr(0));
    EMAIL_Util::charsetEnumToStr(0, t);
    EXPECT_EQ("us-ascii", t);
}

TEST(TypeTables, Extensions)
{
    int type = -1;
    EXPECT_EQ(73, EMAIL_Util::getSubtypeByExtion("photo.JPG", type));
    EXPECT_EQ(5, type);
    EXPECT_EQ(0, EMAIL_Util::getSubtypeByExtion("voice.amr", type));
    EXPECT_EQ(6, type);
    type = -1;
    EXPECT_EQ(0, EMAIL_Util::getSubtypeByExtion("README", type));
    EXPECT_EQ(-1, type);
    QString ext = "keep";
    EXPECT_EQ(0, EMAIL_Util::getExtionBySubType(92, ext));
    EXPECT_EQ("keep", ext);
    EXPECT_EQ(7, EMAIL_Util::getExtionBySubType(91, ext));
    EXPECT_EQ("mpg", ext);
}
