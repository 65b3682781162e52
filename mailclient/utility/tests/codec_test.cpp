/*
 * Pins down the byte-exact behaviour of the codecs in EMAIL_Util: base64, quoted-printable, UTF-7,
 * the character sets and RFC 2047 header words, along with the split, strip, guess and file
 * mapping helpers. Fixed tables cover the edge cases, while pseudo-random data with constant seeds
 * covers large inputs and repeats alike on each run. The memory and file forms of a codec are held
 * against each other, so a change to one has to keep the other in step.
 */
#include "emailutil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>

namespace {

TEST(Base64, EncodesWithSeventyTwoCharacterLines)
{
    EXPECT_EQ("YWJj", EMAIL_Util::encB64("abc", 3, 0));
    EXPECT_EQ("YWJj\r\n", EMAIL_Util::encB64("abc", 3, 1));
    // The explicit length decides, not the NUL: one zero byte is encoded as data.
    EXPECT_EQ("AA==", EMAIL_Util::encB64("\0", 1, 0));
    // 54 bytes make exactly 72 symbols, and with CR LF that is 74 characters. Byte 55 opens a
    // second line, which therefore starts at offset 74.
    QByteArray in54(54, 'x');
    QByteArray out = EMAIL_Util::encB64(in54.constData(), 54, 1);
    EXPECT_EQ(74, out.size());
    EXPECT_TRUE(out.endsWith("\r\n"));
    QByteArray in55(55, 'x');
    out = EMAIL_Util::encB64(in55.constData(), 55, 1);
    EXPECT_EQ(QByteArray("eA==\r\n"), out.mid(74));
}

TEST(Base64, DecodesLeniently)
{
    // Only the symbols count: line breaks of any kind and their number never shift the groups.
    struct { const char *in; QByteArray out; bool complete; } cases[] = {
        {"YWJj", "abc", true}, {"YW Jj", "abc", true}, {"YQ==garbage", "a", true}, {"YWJjZA", "abcd", true},
        {"YWJj=", "abc", true}, {"", "", true}, {"YWJj\nYWI=", "abcab", true}, {"YWJj\r\nYWI=", "abcab", true},
        {"YWJj\nYWI=\n", "abcab", true}, {"YW\nJj\n\nYW\nI=\n", "abcab", true}, {"YWJj\nYWJj\nYQ==\n", "abcabca", true},
        {"YWJjZ", "abc", false}, {"Y", "", false},
    };
    // A text without padding is still whole when its last group yields bytes: in "YWJjZA" the two
    // symbols left over give "d". A single symbol left over, as in "YWJjZ", carries six bits and
    // no full byte, so the text counts as damaged.
    for (auto &c : cases) {
        // Both results start out wrong, so a decoder that forgets to set them fails the checks
        // below.
        unsigned long n = 99;
        bool complete = !c.complete;
        QByteArray out = EMAIL_Util::decB64(c.in, &n, &complete);
        EXPECT_EQ(c.out, out) << c.in;
        EXPECT_EQ(static_cast<unsigned long>(out.size()), n) << c.in;
        EXPECT_EQ(c.complete, complete) << c.in;
    }
}

TEST(Base64, FileFormDecodesLfOnlyLinesAndReportsDamage)
{
    QTemporaryDir dir;
    struct { QByteArray in; QByteArray out; int rc; } cases[] = {
        {"YWJj\nYWI=", "abcab", 0},
        {"YWJj\nYWI=\n", "abcab", 0},
        {"YWJj\r\nYWJj\r\n", "abcabc", 0},
        {"YWJj\nYWJjZ\n", "abcabc", -1},
    };
    // The last case has nine symbols, two groups and one left over: it must return -1 and still
    // leave the six decoded bytes in the file.
    for (auto &c : cases) {
        QFile f(dir.filePath("d"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(c.rc, EMAIL_Util::decB64(c.in.constData(), c.in.size(), &f)) << c.in.constData();
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(c.out, f.readAll()) << c.in.constData();
    }
    // A large body in LF-only lines of 76 symbols decodes exactly.
    std::mt19937 rng(3);
    // 57 bytes fill one line of 76 symbols exactly, and 58 and 59 carry padding onto a second
    // line. The sizes from 10000 to 10002 leave remainders of 1, 2 and 0 when divided by three, so
    // each kind of padding ends a long text.
    for (int size : {1, 2, 3, 57, 58, 59, 10000, 10001, 10002}) {
        QByteArray data(size, '\0');
        for (auto &ch : data)
            ch = static_cast<char>(rng());
        // Qt's own encoder supplies the reference, so a mistake shared by encB64 and decB64 cannot
        // hide here.
        QByteArray b64 = data.toBase64(), lines;
        for (int i = 0; i < b64.size(); i += 76)
            lines += b64.mid(i, 76) + "\n";
        unsigned long n = 0;
        EXPECT_EQ(data, EMAIL_Util::decB64(lines.constData(), &n)) << size;
        QFile f(dir.filePath("big"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(0, EMAIL_Util::decB64(lines.constData(), lines.size(), &f));
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(data, f.readAll()) << size;
    }
}

TEST(Base64, FileFormsRoundTripLargeBinary)
{
    QTemporaryDir dir;
    std::mt19937 rng(7);
    QByteArray data(200000, '\0');
    for (auto &ch : data)
        ch = static_cast<char>(rng());
    QFile enc(dir.filePath("e"));
    ASSERT_TRUE(enc.open(QIODevice::WriteOnly));
    // Writing through a file must give the same bytes as encoding in memory, line breaks included.
    // 200000 is no multiple of three, so padding at the end is covered too.
    ASSERT_EQ(0, EMAIL_Util::encB64(data.constData(), data.size(), &enc, 1));
    // Closing flushes what QFile still buffers before the file is opened again for reading.
    enc.close();
    ASSERT_TRUE(enc.open(QIODevice::ReadOnly));
    QByteArray text = enc.readAll();
    EXPECT_EQ(text, EMAIL_Util::encB64(data.constData(), data.size(), 1));
    QFile dec(dir.filePath("d"));
    ASSERT_TRUE(dec.open(QIODevice::WriteOnly));
    ASSERT_EQ(0, EMAIL_Util::decB64(text.constData(), text.size(), &dec));
    dec.close();
    ASSERT_TRUE(dec.open(QIODevice::ReadOnly));
    EXPECT_EQ(data, dec.readAll());
}

// The file forms decode a text in pieces of a staging buffer's size: a base64 group, an escape or
// a soft line break split between two pieces must come out as from the whole text. Each shift
// moves the split to another place inside them.
TEST(FileForms, DecodeAlikeWhereverThePiecesSplit)
{
    QTemporaryDir dir;
    // Decodes through a file and returns its contents, with the decoder's result left in rc. The
    // same file serves each call, so it must be truncated or a longer earlier output would show
    // through at the end.
    auto viaFile = [&](const QByteArray &text, int cte, int *rc) {
        QFile f(dir.filePath("out"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        *rc = EMAIL_Util::decFromCTE(text.constData(), text.size(), &f, cte);
        f.close();
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    std::mt19937 rng(11);
    QByteArray data(70000, '\0');
    for (auto &ch : data)
        ch = static_cast<char>(rng());
    // Encoded without line breaks so that the loop can place its own.
    const QByteArray plain = EMAIL_Util::encB64(data.constData(), data.size(), 0);
    for (int shift = 0; shift < 8; ++shift) {
        // Line breaks every seven symbols, and blanks in front, so groups straddle every piece.
        QByteArray text(shift, ' ');
        // Seven symbols and a break of one or two characters never line up with groups of four,
        // and odd shifts use CR LF where even ones use LF.
        for (int i = 0; i < plain.size(); i += 7)
            text += plain.mid(i, 7) + (shift % 2 ? "\r\n" : "\n");
        int rc = -1;
        EXPECT_EQ(data, viaFile(text, EMAIL_CTE_BASE64, &rc)) << shift;
        EXPECT_EQ(0, rc) << shift;
        QByteArray memory;
        EMAIL_Util::decFromCTE(text, memory, EMAIL_CTE_BASE64);
        EXPECT_EQ(data, memory) << shift;
    }
    // The first stage of quoted-printable text ends 32764 bytes in: every shift puts that end at
    // another place of the escapes and soft breaks below, from before the first "=" to after the last.
    // "==41" is a damaged escape ("=" is no digit) followed by a 1: an "=" read as a follower must not
    // be taken for the start of an escape at the stage's end either.
    const QByteArray escapes = "=C3=A9=\r\nb=3D=\nc==41";
    for (int shift = 0; shift <= escapes.size(); ++shift) {
        // With this many letters in front, the stage ends exactly shift bytes into the escapes: at
        // 0 before the first "=", at 20, their whole length, after the last digit.
        QByteArray text(32768 - 4 - shift, 'a');
        text += escapes;
        // The tail carries the text well past the first stage and ends in an escape cut short,
        // which must vanish from the output.
        text += QByteArray(40000, 'd') + "=4";
        QByteArray memory;
        EMAIL_Util::decFromCTE(text, memory, EMAIL_CTE_QP);
        // A follower that is no hex digit counts as 15, so "==4" becomes F4 and the 1 stays a
        // letter. The literals are split because "b" and "1" would otherwise be read as part of
        // the hex escapes before them.
        EXPECT_EQ(QByteArray(32768 - 4 - shift, 'a') + "\xc3\xa9" "b=c" "\xf4" "1" + QByteArray(40000, 'd'), memory)
            << shift;
        int rc = -1;
        EXPECT_EQ(memory, viaFile(text, EMAIL_CTE_QP, &rc)) << shift;
        EXPECT_EQ(0, rc) << shift;
    }
}

TEST(QuotedPrintable, EncodesAndDecodes)
{
    // Blanks are escaped like the equals sign, and a line break in the data is escaped as well, so
    // the output without lines stays in one piece.
    EXPECT_EQ("a=20b=3Dc", EMAIL_Util::encQp("a b=c", 5, 0));
    EXPECT_EQ("=0D=0A", EMAIL_Util::encQp("\r\n", 2, 0));
    QByteArray letters(100, 'q');
    // A line holds 69 letters and the soft break's "=". The last line ends in a plain CR LF, which
    // is not part of the data.
    EXPECT_EQ(letters.left(69) + "=\r\n" + letters.left(31) + "\r\n", EMAIL_Util::encQp(letters.constData(), 100, 1));
    unsigned long n;
    EXPECT_EQ("a=bc", EMAIL_Util::decQp("a=3Db=\r\nc", &n));
    // An "=" at the very end, alone or with one digit, is dropped.
    EXPECT_EQ("ab", EMAIL_Util::decQp("ab=", &n));
    EXPECT_EQ("ab", EMAIL_Util::decQp("ab=4", &n));
    // Neither Z is a hex digit, so both count as 15 and the byte is FF.
    EXPECT_EQ("\xff", EMAIL_Util::decQp("=ZZ", &n));
    EXPECT_EQ("x\ny", EMAIL_Util::decQp("x\ny", &n));
}

TEST(Rfc2047, EncodesWordsWithinTheLimit)
{
    QCString out;
    // Plain ASCII passes through unencoded whatever the charset.
    EMAIL_Util::encode_2047_String("plain subject", EMAIL_CHARSET_GB2312, out);
    EXPECT_EQ("plain subject", out);
    out.clear();
    EMAIL_Util::encode_2047_String(QString::fromUtf8("中文主题"), EMAIL_CHARSET_GB2312, out);
    EXPECT_TRUE(out.startsWith("=?gb2312?b?")) << out.constData();
    QString back;
    EMAIL_Util::decode_2047_String(out, back, 0);
    EXPECT_EQ(QString::fromUtf8("中文主题"), back);

    QString longText = QString::fromUtf8("很长的中文主题需要分成几个编码字").repeated(4);
    out.clear();
    EMAIL_Util::encode_2047_String(longText, EMAIL_CHARSET_GB2312, out);
    // Long text is folded with CR LF and a tab between words, so splitting there gives back the
    // single encoded words.
    const QList<QCString> words = EMAIL_Util::split("\r\n\t", out, false);
    EXPECT_GT(words.size(), 1);
    for (const QCString &w : words)
        EXPECT_LE(w.size() - int(strlen("=?gb2312?b?" "?=")), 59);
    // The frame around the payload takes 13 characters, so 59 more make a word of at most 72,
    // within the 75 that RFC 2047 allows.
    back.clear();
    EMAIL_Util::decode_2047_String(out, back, 0);
    EXPECT_EQ(longText, back);
}

TEST(Rfc2047, EncodesOnlyDisplayNamesOfAddresses)
{
    QCString out;
    // The blank before "<" is encoded with the name: the payload stands for "Jörg " with its
    // blank. Entries without a display name are copied as they are.
    EMAIL_Util::encode_2047_Address(QString::fromUtf8("Jörg <j@x.de>,<a@b.c>,plain@x"), EMAIL_CHARSET_UTF8, out);
    EXPECT_EQ("=?utf-8?b?SsO2cmcg?=<j@x.de>,<a@b.c>,plain@x", out);
}

TEST(Rfc2047, DecodesWords)
{
    struct { const char *in; const char *out; int hint; } cases[] = {
        {"=?UTF-8?B?w6k=?=", "é", 0},
        {"=?utf-8?q?a?=\r\n\t=?utf-8?q?b?=", "ab", 0},
        {"=?iso-8859-1?Q?a_b?=", "a b", 0},
        {"=?utf-8?b?w6k=?= Smith", "é Smith", 0},
        {"\xd6\xd0\xce\xc4", "中文", 0},
        {"=?big5?B?pKSk5Q==?=", "中文", 0},
        {"=?gb2312?B?1tDOxA==?=", "中文", 0},
        {"=?broken", "=?broken", 0},
    };
    // The raw bytes without any word are read as GB text even though the hint is 0, and an
    // unfinished word comes back unchanged. In the q encoding an underscore stands for a blank.
    for (auto &c : cases) {
        QString out;
        EMAIL_Util::decode_2047_String(c.in, out, c.hint);
        EXPECT_EQ(QString::fromUtf8(c.out), out) << c.in;
    }
}

TEST(Rfc2047, KeepsWhiteSpaceBeforeOrdinaryText)
{
    struct { const char *in; const char *out; } cases[] = {
        {"=?utf-8?q?caf=C3=A9?= au lait", "café au lait"},
        {"Re: =?utf-8?q?caf=C3=A9?=  noir", "Re: café  noir"},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
        {"=?utf-8?q?a?=\r\n =?utf-8?q?b?= c", "ab c"},
        {"=?utf-8?q?a?=\r\n\tc", "a\tc"},
        {"=?utf-8?b?w6k=?=", "é"},
    };
    // White space between two encoded words belongs to the folding and disappears; next to
    // ordinary text it is content and stays. A fold before such text loses its CR LF but keeps the
    // tab.
    for (auto &c : cases) {
        QString out;
        EMAIL_Util::decode_2047_String(c.in, out, 0);
        EXPECT_EQ(QString::fromUtf8(c.out), out) << c.in;
    }
}

TEST(Rfc2047, EveryKnownCharsetUsesItsOwnTable)
{
    // Each word holds the bytes of its text in that charset; Latin-1 would read them wrongly.
    struct { const char *in; const char *out; } cases[] = {
        {"=?iso-8859-2?q?=A3=F3d=BC?=", "Łódź"},
        {"=?koi8-r?b?8NLJ18XU?=", "Привет"},
        {"=?windows-1251?q?=CF=F0=E8=E2=E5=F2?=", "Привет"},
        {"=?ISO-8859-15?Q?=A4?=", "€"},
        {"=?iso-8859-7?q?=E1=E2?=", "αβ"},
        {"=?utf-8*en?q?caf=C3=A9?=", "café"},
        {"=?iso-8859-1?q?caf=E9?=", "café"},
        {"=?x-no-such-charset?q?caf=E9?=", "café"},
    };
    // A language tag after "*" is ignored when the charset is looked up. A charset nobody knows
    // falls back to Latin-1, where E9 is é.
    for (auto &c : cases) {
        QString out;
        EMAIL_Util::decode_2047_String(c.in, out, 0);
        EXPECT_EQ(QString::fromUtf8(c.out), out) << c.in;
    }
}

// The same six bytes must give the same word under both Thai charset numbers.
TEST(Charsets, ThaiCodecsAreAvailable)
{
    QString out;
    EMAIL_Util::decFromCharset(QByteArray("\xca\xc7\xd1\xca\xb4\xd5"), out, EMAIL_CHARSET_TIS620);
    EXPECT_EQ(QString::fromUtf8("สวัสดี"), out);
    out.clear();
    EMAIL_Util::decFromCharset(QByteArray("\xca\xc7\xd1\xca\xb4\xd5"), out, EMAIL_CHARSET_WINDOWS874);
    EXPECT_EQ(QString::fromUtf8("สวัสดี"), out);
}

// The GB charsets read with the GB18030 table (the values as Python's gb18030 codec gives them):
// A2E3 is the euro sign, not the GBK table's private U+E76C; four-byte sequences decode; the GBK
// code page's one-byte euro sign 0x80 stays one, also after a two-byte character whose second
// byte is 0x80.
TEST(Charsets, GbTextReadsWithTheGb18030Table)
{
    struct {
        QByteArray in;
        const char *out;
    } cases[] = {
        {"\xa2\xe3", "€"},
        {"\xd6\xd0\xce\xc4", "中文"},
        {"\x81\x30\x81\x30", "\u0080"},
        {"\x95\x32\x82\x36", "\U00020000"},
        {"5\x80", "5€"},
        {"\x81\x80\x80", "\u4E90€"},
    };
    // Both numbers must read alike, since mail labelled gb2312 often holds characters from the
    // larger sets.
    for (int charset : {EMAIL_CHARSET_GB2312, EMAIL_CHARSET_GBK}) {
        for (const auto &c : cases) {
            QString out;
            EMAIL_Util::decFromCharset(c.in, out, charset);
            EXPECT_EQ(QString::fromUtf8(c.out), out) << c.in.toHex().constData() << " as " << charset;
        }
    }
    QString word;
    // The same table has to be reached through a header word: the payload contains A2 E3, the
    // two-byte euro sign.
    EMAIL_Util::decode_2047_String("=?gb18030?b?sai826LjMTI=?=", word, 0);
    EXPECT_EQ(QString::fromUtf8("报价€12"), word);
}

// The output is not cleared between the calls, so each call must replace the text and not append
// to it. "+-" stands for a plain plus sign.
TEST(Utf7, DecodesShiftedRuns)
{
    QString out;
    EXPECT_EQ(0, EMAIL_Util::UTF7ToUCS2("", 0, out));
    EXPECT_EQ(1, EMAIL_Util::UTF7ToUCS2("+-", 2, out));
    EXPECT_EQ("+", out);
    // Eight symbols carry 48 bits, which are three 16-bit units: 0061, 0062 and 0063.
    EMAIL_Util::UTF7ToUCS2("+AGEAYgBj-", 10, out);
    EXPECT_EQ("abc", out);
    // The first "-" after the run closes it and is swallowed; the second is text.
    EMAIL_Util::UTF7ToUCS2("Hi Mom -+Jjo--!", 15, out);
    EXPECT_EQ(QString::fromUtf8("Hi Mom -☺-!"), out);
}

TEST(Helpers, SplitStripGuess)
{
    // Empty pieces are left out and blanks around the others are trimmed.
    EXPECT_EQ((QList<QCString>{"a", "b", "c"}), EMAIL_Util::split(";", "a;;b; c ", true));
    QCString l = "L", r = "R";
    // The cut is at the first separator, so later ones stay in the right half.
    EMAIL_Util::split("=", "key = v=w", l, r, true);
    EXPECT_EQ("key", l);
    EXPECT_EQ("v=w", r);
    QCString out = "keep";
    // Text without the quote leaves out untouched, so a caller must not take out for a copy of the
    // input.
    EMAIL_Util::stripChar('"', "ab", out);
    EXPECT_EQ("keep", out);
    EMAIL_Util::stripChar('"', "\"word\"", out);
    EXPECT_EQ("word", out);
    EMAIL_Util::stripChar('"', "\"a\"", out);
    EXPECT_EQ("a\"", out);
    // Blanks count as bytes to escape, as encQp writes them "=20". Ten in a hundred still go to
    // quoted-printable and eleven tip the choice to base64.
    QByteArray ten = QByteArray(90, 'a') + QByteArray(10, ' ');
    EXPECT_EQ(EMAIL_CTE_QP, EMAIL_Util::guessRightCTE(ten));
    QByteArray eleven = QByteArray(89, 'a') + QByteArray(11, ' ');
    EXPECT_EQ(EMAIL_CTE_BASE64, EMAIL_Util::guessRightCTE(eleven));
}

TEST(Helpers, OpenBufferMapsReadOnly)
{
    QTemporaryDir dir;
    QString path = dir.filePath("m.eml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Subject: x\r\n\r\nbody");
    f.close();
    // A read-only message file still maps: nothing ever writes through the mapping.
    f.setPermissions(QFile::ReadOwner);
    FILE *fp = nullptr;
    char *map = nullptr;
    int len = 0;
    ASSERT_EQ(0, EMAIL_Util::openBuffer(path, fp, map, len));
    // The length must come from len, as a mapping has no NUL to end it. The bytes are compared
    // before closeBuffer gives the mapping up.
    EXPECT_EQ(QByteArray("Subject: x\r\n\r\nbody"), QByteArray(map, len));
    EMAIL_Util::closeBuffer(fp, map, len);
    EXPECT_EQ(-1, EMAIL_Util::openBuffer(dir.filePath("missing"), fp, map, len));
}

} // namespace
