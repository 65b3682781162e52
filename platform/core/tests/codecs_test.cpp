// The shared hex digit, UTF-16, base64, quoted-printable and encoded-word routines, one table per routine with each reader's rules
// beside the others, so that a difference between readers is visible and kept on purpose.
#include "base64.h"
#include "encodedword.h"
#include "hexdigit.h"
#include "quotedprintable.h"
#include "trim.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlatformCodecs, HexDigitByReader)
{
    struct {
        int64_t c;
        int any, upper, mail;
    } cases[] = {
        {'0', 0, 0, 0},     {'9', 9, 9, 9},      {'A', 10, 10, 10}, {'F', 15, 15, 15},
        {'a', 10, -1, 10},  {'f', 15, -1, 15},   {'g', -1, -1, 127}, {'G', -1, -1, 127},
        {'/', -1, -1, 127}, {':', -1, -1, 127},  {-1, -1, -1, 127}, {char16_t(0xFF10), -1, -1, 127},
        {int64_t(0x100000030), -1, -1, 127},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.any, Plat_hexDigit(c.c)) << c.c;
        EXPECT_EQ(c.upper, Plat_hexDigit(c.c, PLAT_HEX_UPPER)) << c.c;
        EXPECT_EQ(c.mail, Plat_hexDigit(c.c, PLAT_HEX_ANY_CASE, 127)) << c.c;
    }
    // Writing: upper case unless asked, and only the low four bits count.
    EXPECT_EQ('A', Plat_hexChar(10));
    EXPECT_EQ('f', Plat_hexChar(15, true));
    EXPECT_EQ('3', Plat_hexChar(0x53));
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(int(v), Plat_hexDigit(Plat_hexChar(v), PLAT_HEX_UPPER)) << v;
        EXPECT_EQ(int(v), Plat_hexDigit(Plat_hexChar(v, true))) << v;
    }
}

std::string utf8Of(const std::u16string &s, int lone)
{
    std::string o;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        const int used = Plat_utf16Read(s[i], i + 1 < s.size() ? int32_t(s[i + 1]) : -1, lone, &cp);
        if (!used) {
            o += "<wait>";
            break;
        }
        uint8_t b[4];
        o.append(reinterpret_cast<const char *>(b), size_t(Plat_utf8Write(cp, b)));
        i += size_t(used);
    }
    return o;
}

TEST(PlatformCodecs, Utf16ToUtf8ByLoneSurrogateRule)
{
    struct {
        std::u16string in;
        const char *replace, *wait, *keep;
    } cases[] = {
        {u"A\u00e9\u20ac", "A\xc3\xa9\xe2\x82\xac", "A\xc3\xa9\xe2\x82\xac", "A\xc3\xa9\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xef\xbf\xbdx", "\xef\xbf\xbdx", "\xed\xa0\xbdx"},
        {std::u16string(1, char16_t(0xDE00)) + u"x", "\xef\xbf\xbdx", "\xef\xbf\xbdx", "\xed\xb8\x80x"},
        {u"x" + std::u16string(1, char16_t(0xD83D)), "x\xef\xbf\xbd", "x<wait>", "x\xed\xa0\xbd"},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd<wait>",
         "\xed\xb8\x80\xed\xa0\xbd"},
        {std::u16string(1, char16_t(0xFFFF)), "\xef\xbf\xbf", "\xef\xbf\xbf", "\xef\xbf\xbf"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.replace, utf8Of(c.in, PLAT_SURROGATE_REPLACE));
        EXPECT_EQ(c.wait, utf8Of(c.in, PLAT_SURROGATE_WAIT));
        EXPECT_EQ(c.keep, utf8Of(c.in, PLAT_SURROGATE_KEEP));
    }
}

TEST(PlatformCodecs, Base64Encode)
{
    struct {
        const char *in, *out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
    for (const auto &c : cases) {
        const std::string in = c.in;
        std::string out(Plat_base64EncodedLength(in.size()), '?');
        EXPECT_EQ(out.size(), Plat_base64Encode(reinterpret_cast<const uint8_t *>(in.data()), in.size(), &out[0]));
        EXPECT_EQ(c.out, out);
    }
    EXPECT_EQ(62, Plat_base64Value('+'));
    EXPECT_EQ(-1, Plat_base64Value('-'));
    EXPECT_EQ(-1, Plat_base64Value(0xC3));
}

// Decodes the whole text with one decoder: "bytes|whole" with "!" when damaged, "." when the data
// ended at padding, "^" when the decode stopped early.
std::string decode(const std::string &in, int rules)
{
    Plat_Base64Decoder d;
    Plat_base64Begin(&d, rules);
    std::string out(in.size() + 8, '\0');
    size_t whole = 0;
    size_t n = Plat_base64Step(&d, reinterpret_cast<const uint8_t *>(in.data()), in.size(),
                               reinterpret_cast<uint8_t *>(&out[0]), out.size(), &whole);
    n += Plat_base64Finish(&d, reinterpret_cast<uint8_t *>(&out[n]));
    out.resize(n);
    return out + "|" + std::to_string(whole) + (d.damaged ? "!" : "") + (d.ended ? "." : "") +
           (d.stopped ? "^" : "");
}

enum {
    MAIL = PLAT_B64_PAD_ENDS | PLAT_B64_SHORT_TAIL,
    MHTML_BLOCK = PLAT_B64_PAD_IN_GROUP,
    MHTML_WHOLE = PLAT_B64_PAD_IN_GROUP | PLAT_B64_LINES_ONLY | PLAT_B64_STOP_DAMAGED,
    CREDENTIALS = PLAT_B64_PAD_CLOSES | PLAT_B64_LINES_ONLY,
};

TEST(PlatformCodecs, Base64DecodeByReader)
{
    struct {
        const char *in;
        const char *mail, *mhtmlBlock, *mhtmlWhole, *credentials;
    } cases[] = {
        {"aGVsbG8=", "hello|4.", "hello|8.", "hello|8.", "hello|8"},
        {"aGVs\r\nbG8=", "hello|6.", "hello|10.", "hello|10.", "hello|10"},
        {"aGVs bG8=", "hello|5.", "hello|9.", "hel|4!^", "hello|9!"},
        // No padding: a short last group is mail's alone; the others leave it for more data.
        {"aGVsbG8", "hello|4", "hel|4", "hel|4!^", "hel|4"},
        {"aGVsb", "hel|4!", "hel|4", "hel|4!^", "hel|4"},
        // "=" after two symbols: mail ends there, the viewer takes it as padding that a symbol
        // wrongly follows, credentials close the group and read on.
        {"aG=sbG8=", "h|0.", "|0!^", "|0!^", "h\xb1\xb1\xbc|7!"},
        // A symbol after padding began.
        {"aGVsbG=x", "hell|4.", "hel|4!^", "hel|4!^", "hell|7"},
        // After padding: mail and the viewer stop, credentials read on.
        {"YQ==YWI=", "a|0.", "a|4.", "a|4.", "aab|8"},
        {"Y===", "|0!.", "|4!", "|0!^", "|0!"},
        {"Y*WJj", "abc|5", "abc|5", "|0!^", "abc|5!"},
        {"", "|0", "|0", "|0", "|0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.mail, decode(c.in, MAIL)) << c.in;
        EXPECT_EQ(c.mhtmlBlock, decode(c.in, MHTML_BLOCK)) << c.in;
        EXPECT_EQ(c.mhtmlWhole, decode(c.in, MHTML_WHOLE)) << c.in;
        EXPECT_EQ(c.credentials, decode(c.in, CREDENTIALS)) << c.in;
    }
}

// A group split across steps waits in the decoder; a full destination stops before a group, never
// inside one, and says where to start again.
TEST(PlatformCodecs, Base64DecodeInPiecesAndIntoSmallRoom)
{
    const std::string text = "aGVsbG8gd29ybGQ=";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        Plat_Base64Decoder d;
        Plat_base64Begin(&d, MAIL);
        uint8_t out[32];
        size_t n = Plat_base64Step(&d, reinterpret_cast<const uint8_t *>(text.data()), cut, out, sizeof out, nullptr);
        n += Plat_base64Step(&d, reinterpret_cast<const uint8_t *>(text.data()) + cut, text.size() - cut, out + n,
                             sizeof out - n, nullptr);
        n += Plat_base64Finish(&d, out + n);
        EXPECT_EQ("hello world", std::string(reinterpret_cast<char *>(out), n)) << cut;
        EXPECT_FALSE(d.damaged) << cut;
    }
    for (size_t room = 0; room < 11; ++room) {
        Plat_Base64Decoder d;
        Plat_base64Begin(&d, MHTML_BLOCK);
        uint8_t out[16];
        size_t whole = 99;
        const size_t n = Plat_base64Step(&d, reinterpret_cast<const uint8_t *>(text.data()), text.size(), out, room,
                                         &whole);
        const size_t groups = room / 3;
        EXPECT_EQ(groups * 3, n) << room;
        EXPECT_EQ(groups * 4, whole) << room;
    }
}

TEST(PlatformCodecs, TrimByBlankSet)
{
    struct {
        const char *in;
        const char *lws, *line, *html;
    } cases[] = {
        {"  a b \t", "a b", "a b", "a b"},
        {"\r\n a \r\n", "\r\n a \r\n", "a", "a"},
        {"\f a\f", "\f a\f", "\f a\f", "a"},
        {"\v a", "\v a", "\v a", "\v a"},
        {" \t ", "", "", ""},
        {"", "", "", ""},
        {"\xa0" "a\xa0", "\xa0" "a\xa0", "\xa0" "a\xa0", "\xa0" "a\xa0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.lws, Plat_trimmed(std::string(c.in), PLAT_BLANKS_LWS)) << c.in;
        EXPECT_EQ(c.line, Plat_trimmed(std::string(c.in), PLAT_BLANKS_LINE)) << c.in;
        EXPECT_EQ(c.html, Plat_trimmed(std::string(c.in), PLAT_BLANKS_HTML)) << c.in;
    }
    // Wide text: U+3000 and U+00A0 are no ASCII blanks, and a NUL is never one.
    const std::u16string wide = u"\u3000 x\u00a0 ";
    EXPECT_EQ(u"\u3000 x\u00a0", Plat_trimmed(wide, PLAT_BLANKS_HTML));
    const std::string nul("\0a\0", 3);
    EXPECT_EQ(nul, Plat_trimmed(nul, PLAT_BLANKS_LINE));
}

enum {
    QP_MAIL = PLAT_QP_ANY_FOLLOWERS,
    QP_MHTML_BODY = PLAT_QP_UPPER_DIGITS | PLAT_QP_DROP_BLANKS | PLAT_QP_CR_BREAK | PLAT_QP_END_IS_BREAK,
    QP_MHTML_WORD = PLAT_QP_UPPER_DIGITS | PLAT_QP_DROP_BLANKS | PLAT_QP_CR_BREAK,
};

// "bytes|used".
std::string qp(const std::string &in, int rules, bool final = true, size_t cap = 64)
{
    std::string out(cap, '?');
    size_t used = 99;
    const size_t n = Plat_qpDecode(reinterpret_cast<const uint8_t *>(in.data()), in.size(),
                                   reinterpret_cast<uint8_t *>(&out[0]), cap, rules, final, &used);
    return out.substr(0, n) + "|" + std::to_string(used);
}

TEST(PlatformCodecs, QuotedPrintableByReader)
{
    struct {
        const char *in;
        const char *mail, *mhtmlBody, *mhtmlWord;
    } cases[] = {
        {"a=3Db=\r\nc=\nd", "a=bcd", "a=bcd", "a=bcd"},
        {"=C3=A9", "\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},
        // Lower-case digits and damaged escapes: mail makes a byte of any two followers.
        {"=3d", "=", "=3d", "=3d"},
        {"=ZZ", "\xff", "=ZZ", "=ZZ"},
        {"==41", "\xf4" "1", "=A", "=A"},
        // Short escapes at the end: mail drops them, a body's end is a line end, a word's is not.
        {"ab=", "ab", "ab", "ab="},
        {"ab=4", "ab", "ab=4", "ab=4"},
        {"ab=\r", "ab", "ab", "ab"},
        // "=" before a lone CR.
        {"x=\ry", "x\xff", "xy", "xy"},
        // Blanks before a line end, and at the end.
        {"a \t\r\nb", "a \t\r\nb", "a\r\nb", "a\r\nb"},
        {"t \t", "t \t", "t", "t \t"},
        {"a \tb", "a \tb", "a \tb", "a \tb"},
        {"a =\r\nb", "a b", "a b", "a b"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        const std::string in = c.in;
        EXPECT_EQ(c.mail + ("|" + std::to_string(in.size())), qp(in, QP_MAIL)) << c.in;
        EXPECT_EQ(c.mhtmlBody + ("|" + std::to_string(in.size())), qp(in, QP_MHTML_BODY)) << c.in;
        EXPECT_EQ(c.mhtmlWord + ("|" + std::to_string(in.size())), qp(in, QP_MHTML_WORD)) << c.in;
    }
}

// Text that more text follows stops before what it cannot judge yet; a full destination splits
// neither an escape nor a run of blanks.
TEST(PlatformCodecs, QuotedPrintableInPiecesAndIntoSmallRoom)
{
    struct {
        const char *in;
        const char *mail, *mhtml;
    } open[] = {
        {"ab=", "ab|2", "ab|2"},     {"ab=4", "ab|2", "ab|2"},   {"ab=\r", "ab|2", "ab|2"},
        {"ab=\n", "ab|4", "ab|4"},   {"ab  ", "ab  |4", "ab|2"}, {"a=41", "aA|4", "aA|4"},
    };
    for (const auto &c : open) {
        EXPECT_EQ(c.mail, qp(c.in, QP_MAIL, false)) << c.in;
        EXPECT_EQ(c.mhtml, qp(c.in, QP_MHTML_BODY, false)) << c.in;
    }
    const std::string text = "x=C3=A9 \t=\r\ny  \r\nz=3D=\r==41 e";
    for (int rules : {int(QP_MAIL), int(QP_MHTML_BODY), int(QP_MHTML_WORD)}) {
        const std::string whole = qp(text, rules);
        const std::string bytes = whole.substr(0, whole.rfind('|'));
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            const std::string first = qp(text.substr(0, cut), rules, false);
            const size_t used = std::stoul(first.substr(first.rfind('|') + 1));
            const std::string rest = qp(text.substr(used), rules);
            EXPECT_EQ(bytes, first.substr(0, first.rfind('|')) + rest.substr(0, rest.rfind('|')))
                << rules << " " << cut;
        }
    }
    struct {
        size_t cap;
        const char *body;
    } room[] = {{0, "|0"}, {1, "a|1"}, {2, "a=|4"}, {3, "a=|4"}, {4, "a=  |6"}, {5, "a=  b|7"}};
    for (const auto &c : room)
        EXPECT_EQ(c.body, qp("a=3D  b", QP_MHTML_BODY, true, c.cap)) << c.cap;
    // Decoding where the text stands, as the encoded words do.
    std::string inPlace = "=41=42c=\r\n=3D";
    const size_t n = Plat_qpDecode(reinterpret_cast<const uint8_t *>(inPlace.data()), inPlace.size(),
                                   reinterpret_cast<uint8_t *>(&inPlace[0]), inPlace.size(), QP_MAIL, true, nullptr);
    EXPECT_EQ("ABc=", inPlace.substr(0, n));
}

const Plat_WordRules kViewerWords = {PLAT_EW_TOKENS | PLAT_EW_LEADING | PLAT_EW_SKIP_FOLD | PLAT_EW_OTHER_AS_IS,
                                     PLAT_B64_PAD_IN_GROUP, QP_MHTML_WORD};
const Plat_WordRules kMailWords = {PLAT_EW_DROP_LINE_ENDS | PLAT_EW_UNDERSCORE_ESCAPE,
                                   PLAT_B64_PAD_ENDS | PLAT_B64_SHORT_TAIL, QP_MAIL};

// Plain text as it stands, a word as "<charset:bytes>".
std::string headerText(const std::string &value, const Plat_WordRules &rules)
{
    Plat_HeaderReader r;
    Plat_headerBegin(&r, value.data(), value.size(), rules.words);
    Plat_HeaderPiece p;
    std::string out;
    while (Plat_headerNext(&r, &p)) {
        if (!p.charset) {
            out.append(p.text, p.length);
            continue;
        }
        std::string bytes(Plat_encodedWordRoom(p.length), '\0');
        bytes.resize(Plat_encodedWordDecode(&p, &rules, reinterpret_cast<uint8_t *>(&bytes[0])));
        out += "<" + std::string(p.charset, p.charsetLength) + ":" + bytes + ">";
    }
    return out;
}

TEST(PlatformCodecs, EncodedWordsByReader)
{
    struct {
        const char *in;
        const char *viewer, *mail;
    } cases[] = {
        {"=?UTF-8?B?Y2Fmw6k=?=", "<UTF-8:caf\xc3\xa9>", "<UTF-8:caf\xc3\xa9>"},
        {"=?x?b?YWJj?==?x?b?ZA==?=", "<x:abc><x:d>", "<x:abc><x:d>"},
        {"=?x?q?a?= =?x?q?b?=", "<x:a><x:b>", "<x:a><x:b>"},
        {"=?x?q?a?= tail", "<x:a> tail", "<x:a> tail"},
        // The viewer reads words at the start alone.
        {"plain =?x?q?a?=", "plain =?x?q?a?=", "plain <x:a>"},
        {"a=?x?q?b?=", "a=?x?q?b?=", "a<x:b>"},
        // Line ends: the viewer passes over a folded start, mail drops every CR and LF.
        {"\r\n =?x?q?a?=", "<x:a>", " <x:a>"},
        {"a\r\nb", "a\r\nb", "ab"},
        {"=?x?q?a?=\r\n\tc", "<x:a>\r\n\tc", "<x:a>\tc"},
        // The word's shape: tokens and a closed text without blanks, or anything between the "?".
        {"=?a b?q?c?=", "=?a b?q?c?=", "<a b:c>"},
        {"=?x?q?a b?=", "=?x?q?a b?=", "<x:a b>"},
        {"=?x?q?open", "=?x?q?open", "<x:open>"},
        {"=?broken", "=?broken", "=?broken"},
        {"=?x?q?a?= =?broken", "<x:a> =?broken", "<x:a>=?broken"},
        // Q text: "_" is a space to the viewer and "=20" to mail, then each one's quoted-printable.
        {"=?x?q?a_b?=", "<x:a b>", "<x:a b>"},
        {"=?x?q?x__?=", "<x:x  >", "<x:x  >"},
        {"=?x?q?=_4?=", "<x:= 4>", "<x:\xf2" "04>"},
        {"=?x?q?50=?=", "<x:50=>", "<x:50>"},
        {"=?x?Q?=e9=E9?=", "<x:=e9\xe9>", "<x:\xe9\xe9>"},
        // B text: a short last group is mail's alone; another letter is kept only by the viewer.
        {"=?x?b?YWI?=", "<x:>", "<x:ab>"},
        {"=?x?X?raw?=", "<x:raw>", "<x:>"},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.viewer, headerText(c.in, kViewerWords)) << c.in;
        EXPECT_EQ(c.mail, headerText(c.in, kMailWords)) << c.in;
    }
}

} // namespace
