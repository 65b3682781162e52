// The push daemon's byte values and WSP push decoding, with the push handler's choice of
// application.
#include "pushbytes.h"
#include "atomicfile.h"
#include "usbstorage.h"
#include "sandbox.h"
#include "wsppush.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Taking ints lets a test write bytes above 0x7F plainly, where a brace list of char would reject
// 0xAE as narrowing. The loop appends one byte at a time, so a zero in the list is kept as
// content.
ByteBuffer bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b += char(v);
    return ByteBuffer(b);
}

TEST(PushBytes, BufferKeepsLeadingNulAndSharesUntilChanged)
{
    // A PDU starts with transaction id 0: the zero byte is content.
    const uint8_t pdu[] = {0x00, 0x06, 0x01, 0xAE};
    // The length is passed because the first byte is zero: code that took the array as a C string
    // would see an empty value.
    ByteBuffer b(pdu, 4);
    ASSERT_EQ(b.Length(), 4);
    EXPECT_EQ(b.HexDump(), QByteArray("00 06 01 ae"));
    ByteBuffer c;
    c.Append(uint8_t(0));
    c.Append(pdu + 1, 3);
    EXPECT_EQ(c, b);

    ByteBuffer copy = b;
    // Equal addresses prove the sharing, which equal contents would not. The append to the copy
    // must then give it storage of its own, or the length of b would change too.
    EXPECT_EQ(copy.Bytes(), b.Bytes());  // shared
    copy.Append(uint8_t(0xFF));
    EXPECT_EQ(b.Length(), 4);
    EXPECT_EQ(copy.Length(), 5);
    EXPECT_EQ(b.Mid(0, 100).Bytes(), b.Bytes());  // the whole value is shared, not copied

    // Negative positions count from the end.
    EXPECT_EQ(b.At(-1), 0xAE);
    // In a value of four bytes position -2 means 2, so the result is the last two bytes. Likewise
    // Remove(-3, 2) starts at 1 and takes out 06 01, leaving 00 AE.
    EXPECT_EQ(b.Mid(-2, 2), bytes({0x01, 0xAE}));
    ByteBuffer r = b;
    r.Remove(-3, 2);
    EXPECT_EQ(r, bytes({0x00, 0xAE}));
    // A failed search answers the length, here 4, and not -1, so a caller has to compare the
    // result with Length().
    EXPECT_EQ(b.Find(bytes({0x07})), 4);
    EXPECT_TRUE(ByteBuffer().HexDump().isEmpty());
}

// Counts how often the content changes its address during 200000 single appends. Growth by half
// each time needs about 30 moves and doubling about 18, so the limit of 100 leaves the growth
// factor open but rules out growth by a fixed small step.
TEST(PushBytes, ByteWiseBuildingGrowsGeometrically)
{
    ByteBuffer b;
    int moves = 0;
    const uint8_t *last = nullptr;
    for (int i = 0; i < 200000; ++i) {
        b.Append(uint8_t(i));
        if (b.Bytes() != last) {
            ++moves;
            last = b.Bytes();
        }
    }
    EXPECT_EQ(b.Length(), 200000);
    EXPECT_LT(moves, 100);  // exact growth would move the content at every append
}

TEST(PushBytes, FilesAndStringsAndSplit)
{
    TestSandbox sandbox;
    const QByteArray path = QFile::encodeName(sandbox.path("/b.bin"));
    ByteBuffer b = bytes({0, 1, 2});
    ASSERT_TRUE(b.SaveFile(path));
    // The buffer starts with other content, so the comparison after loading shows that LoadFile
    // replaces the old value instead of adding to it.
    ByteBuffer back = bytes({9});
    ASSERT_TRUE(back.LoadFile(path));
    EXPECT_EQ(back, b);
    EXPECT_FALSE(back.LoadFile(path + ".missing"));
    EXPECT_EQ(back, b);  // kept

    // A writer killed before its new contents are in place leaves the old ones whole.
    const pid_t child = fork();
    // After fork the child has its own copy of memory, so the hook it sets does not touch the
    // parent's later file writes.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Status 9 proves that the hook was reached. Had the save finished without calling it, the
        // child would leave with 0 and the parent's check would fail. _exit also keeps the child
        // from running the destructors and exit handlers it inherited from the test process.
        Plat_setAtomicWriteHook([](const char *) { _exit(9); });
        ByteBuffer(QByteArray(100000, 'n')).SaveFile(path);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    // The path must still give the three bytes saved first, not a part of the child's 100000.
    ASSERT_TRUE(back.LoadFile(path));
    EXPECT_EQ(back, b);

    EXPECT_EQ(ByteString("abc").Find('B', 0, false), 1);
    EXPECT_EQ(ByteString("abc").Find('x'), 3);
    // An empty string still gives a terminated C string, not a null pointer.
    EXPECT_STREQ(ByteString().CStr(), "");

    // A maxSplits of -1 sets no limit, while 1 cuts once: "a b c" becomes "a" and "b c". Empty
    // text gives one empty part rather than an empty list, and a separator at the end gives an
    // empty last part unless skipEmpty is set.
    struct Case {
        const char *text;
        int maxSplits;
        bool skipEmpty;
        QList<QByteArray> want;
    } cases[] = {
        {"", -1, false, {""}},
        {"a  b", -1, false, {"a", "", "b"}},
        {"a  b", -1, true, {"a", "b"}},
        {"a b ", -1, false, {"a", "b", ""}},
        {"a b c", 1, false, {"a", "b c"}},
    };
    for (const Case &c : cases) {
        ByteStringList parts = ByteStringList::Split(ByteString(c.text), ByteString(" "), c.maxSplits, c.skipEmpty);
        QList<QByteArray> got;
        for (const ByteString &p : parts)
            got.append(p.Data());
        EXPECT_EQ(got, c.want) << c.text;
    }
    ByteStringList l = ByteStringList::Split(ByteString("a,b"), ByteString(","), -1, false);
    EXPECT_EQ(l.Join(ByteString("+")).Data(), QByteArray("a+b"));
    // An index past the end reads as an empty string, and -1 names the last element.
    EXPECT_TRUE(l.At(5).IsEmpty());
    EXPECT_EQ(l.At(-1).Data(), QByteArray("b"));
}

TEST(PushBytes, SearchEditAndCompare)
{
    const ByteString abc("abc");
    // The last three columns are the results of Find, FindRev and Count. A miss is the length of
    // hay, so "abc" without "x" gives 3. From position 1 in "abab", Find goes forward to 2 and
    // FindRev back to 0.
    struct FindCase {
        const char *hay, *needle;
        int from;
        bool cs;
        int find, findRev, count;
    } finds[] = {
        {"abc", "B", 0, false, 1, 1, 1},   {"abc", "B", 0, true, 3, 3, 0},  {"abc", "x", 0, true, 3, 3, 0},
        {"abab", "ab", 1, true, 2, 0, 2},  {"abab", "ab", -1, true, 4, 2, 2}, {"aaaa", "aa", 0, true, 0, 2, 2},
        {"ab", "abc", 0, true, 2, 2, 0},   {"abc", "", 0, true, 0, 3, 0},
    };
    for (const FindCase &c : finds) {
        SCOPED_TRACE(std::string(c.hay) + " / " + c.needle);
        const ByteString h(c.hay), n(c.needle);
        EXPECT_EQ(h.Find(n, c.from, c.cs), c.find);
        // A start of 0 in the table becomes -1 here, so that the backward search begins at the
        // end; other starts are used for both directions.
        EXPECT_EQ(h.FindRev(n, c.from == 0 ? -1 : c.from, c.cs), c.findRev);
        // Matches do not overlap: "aaaa" holds "aa" twice, at 0 and 2, and not three times.
        EXPECT_EQ(h.Count(n, c.cs), c.count);
        // An empty needle counts 0 times but is still contained, so Contains cannot be taken as a
        // count above zero.
        EXPECT_EQ(h.Contains(n, c.cs), c.count > 0 || n.IsEmpty());
    }
    EXPECT_TRUE(abc.StartsWith(ByteString()));
    EXPECT_TRUE(abc.EndsWith(ByteString("BC"), false));
    EXPECT_FALSE(abc.EndsWith(ByteString("BC")));
    // An empty string has no last byte to compare, so the answer is false.
    EXPECT_FALSE(ByteString().EndsWith('/'));
    EXPECT_TRUE(ByteString("a/").EndsWith('/'));

    // Each edit runs on a string made from before and must give after. In "aaa" each "a" becomes
    // "ba", and the search goes on behind the inserted text; if it looked at the new "a" again it
    // would never finish. Fill with a length also sets the size, so three bytes become four.
    struct EditCase {
        const char *name, *before, *after;
        std::function<void(ByteString &)> edit;
    } edits[] = {
        {"replace inside", "abcdef", "aXYef", [](ByteString &s) { s.Replace(1, 3, ByteString("XY")); }},
        {"replace past the end appends", "ab", "abZ", [](ByteString &s) { s.Replace(5, 1, ByteString("Z")); }},
        {"replace clamped to the end", "abcd", "abZ", [](ByteString &s) { s.Replace(2, 99, ByteString("Z")); }},
        {"replace n 0 inserts", "ad", "abcd", [](ByteString &s) { s.Replace(1, 0, ByteString("bc")); }},
        {"replace all, scan after the replacement", "aaa", "bababa",
         [](ByteString &s) { s.ReplaceAll(ByteString("a"), ByteString("ba")); }},
        {"remove from the end", "abcd", "ad", [](ByteString &s) { s.Remove(-3, 2); }},
        {"replace all without case", "xAxa", "x-x-", [](ByteString &s) { s.ReplaceAll(ByteString("a"), ByteString("-"), false); }},
        {"remove all", "a, b, c", "abc", [](ByteString &s) { s.RemoveAll(ByteString(", ")); }},
        {"empty needle changes nothing", "abc", "abc", [](ByteString &s) { s.ReplaceAll(ByteString(), ByteString("x")); }},
        {"insert and prepend", "bd", "abcd", [](ByteString &s) { s.Insert(1, ByteString("c")); s.Prepend(ByteString("a")); }},
        {"fill", "abc", "zzzz", [](ByteString &s) { s.Fill('z', 4); }},
        {"truncate", "abcdef", "abc", [](ByteString &s) { s.Truncate(3); }},
        {"case", "MiXed", "MIXED", [](ByteString &s) { s.ToLower(); s.ToUpper(); }},
    };
    for (const EditCase &c : edits) {
        SCOPED_TRACE(c.name);
        ByteString s(c.before);
        // This second holder of the same storage forces each edit to detach first. An edit that
        // wrote in place would show up in the check of shared.
        const ByteString shared = s;
        c.edit(s);
        EXPECT_EQ(s.Data(), QByteArray(c.after));
        EXPECT_EQ(shared.Data(), QByteArray(c.before));  // the copy it shared storage with is unchanged
    }

    EXPECT_EQ(ByteString("ab").LeftJustify(4, '.').Data(), QByteArray("ab.."));
    EXPECT_EQ(ByteString("ab").RightJustify(4, '.').Data(), QByteArray("..ab"));
    // Only the third argument allows shortening. LeftJustify then keeps the start and RightJustify
    // the end; without it, a value longer than the width comes back whole.
    EXPECT_EQ(ByteString("abcdef").LeftJustify(4, '.', true).Data(), QByteArray("abcd"));
    EXPECT_EQ(ByteString("abcdef").RightJustify(4, '.', true).Data(), QByteArray("cdef"));
    EXPECT_EQ(ByteString("abcdef").RightJustify(4, '.').Data(), QByteArray("abcdef"));

    EXPECT_LT(ByteString::Compare(ByteString("a"), ByteString("b")), 0);
    EXPECT_EQ(ByteString::Compare(ByteString("ABC"), ByteString("abc"), false), 0);
    EXPECT_GT(ByteString::Compare(ByteString("a"), ByteString()), 0);
    // Buffers compare bytewise, a NUL included; the shorter equal range is less.
    EXPECT_LT(ByteBuffer::Compare(bytes({0x00, 0x01}), bytes({0x00, 0x02})), 0);
    EXPECT_LT(ByteBuffer::Compare(bytes({0x00}), bytes({0x00, 0x00})), 0);
    EXPECT_EQ(ByteBuffer::Compare(ByteBuffer(), ByteBuffer()), 0);

    ByteBuffer b = bytes({0x00, 0x01, 0x00, 0x01});
    EXPECT_EQ(b.FindRev(bytes({0x00, 0x01})), 2);
    EXPECT_EQ(b.Count(bytes({0x00})), 2);
    EXPECT_TRUE(b.EndsWith(bytes({0x01})));
    // Each one-byte match becomes two bytes, so the buffer grows from four to six and the
    // positions after the first match shift.
    b.ReplaceAll(bytes({0x00}), bytes({0xFF, 0xFE}));
    EXPECT_EQ(b, bytes({0xFF, 0xFE, 0x01, 0xFF, 0xFE, 0x01}));
    b.RemoveAll(bytes({0xFE}));
    // RemoveAll has left FF 01 FF 01, and this changes the first byte to 07. The sum in the next
    // check is a new value: b itself stays four bytes long.
    b.Replace(0, 1, bytes({0x07}));
    EXPECT_EQ(b + bytes({0x09}), bytes({0x07, 0x01, 0xFF, 0x01, 0x09}));
    *b.WritableAt(-1) = 0x02;
    EXPECT_EQ(b.At(-1), 0x02);
    ByteBuffer empty;
    *empty.WritableAt(0) = 1;  // a dummy byte: the value stays empty
    EXPECT_EQ(empty.Length(), 0);
    // Fill sets the length as well as the content: four bytes shrink to two.
    b.Fill(0xAA, 2);
    EXPECT_EQ(b, bytes({0xAA, 0xAA}));
}

TEST(PushBytes, NumbersBothWays)
{
    // The width counts digits without the sign, so -5 at width 3 is "-005", four characters.
    // LONG_MIN has no fixed text because its length depends on the size of long.
    struct Formatted {
        long value;
        int base, width;
        const char *text;
    } formats[] = {
        {255, 16, 4, "00ff"}, {-5, 10, 3, "-005"}, {0, 10, 0, "0"}, {5, 2, 0, "101"}, {LONG_MIN, 16, 0, nullptr},
    };
    for (const Formatted &f : formats) {
        const ByteString s = ByteString::Number(f.value, f.base, f.width);
        // With a long of 64 bits the expected text is "-8" and 15 zeros. The magnitude of LONG_MIN
        // does not fit a long, so a plain negation before formatting would overflow.
        if (f.text)
            EXPECT_EQ(s.Data(), QByteArray(f.text));
        else
            EXPECT_EQ(s.Data(), "-8" + QByteArray(int(sizeof(long) * 2 - 1), '0'));
    }
    EXPECT_EQ(ByteString::NumberUnsigned(4294967295ul).Length(), 10);
    EXPECT_EQ(ByteString::NumberUnsigned(4294967295ul, 16).Data(), QByteArray("ffffffff"));
    EXPECT_EQ(ByteString::Number(2.5, 'f', 2).Data(), QByteArray("2.50"));
    // Written in full, the number would take 301 digits, a point and 10 decimals, 312 characters
    // in all; the result stops at 63.
    EXPECT_EQ(ByteString::Number(1e300, 'f', 10).Length(), 63);  // cut, not overflowing
    ByteString n;
    n.SetNum(-12L, 10, 0);
    EXPECT_EQ(n.Data(), QByteArray("-12"));

    // Leading blanks are skipped and text after the number is ignored, so " 42xyz" is 42. A number
    // too large for long gives 0 and a failure, not the nearest limit as strtol does.
    struct Parsed {
        const char *text;
        long value;
        bool ok;
    } parsed[] = {{" 42xyz", 42, true}, {"xyz", 0, false}, {"", 0, false}, {"-7", -7, true},
                  {"99999999999999999999999", 0, false}};
    for (const Parsed &p : parsed) {
        SCOPED_TRACE(p.text);
        // Starts as the opposite of the expected answer, so the check fails if ToLong leaves the
        // flag unset.
        bool ok = !p.ok;
        EXPECT_EQ(ByteString(p.text).ToLong(&ok), p.value);
        EXPECT_EQ(ok, p.ok);
        EXPECT_EQ(ByteString(p.text).ToInt(), int(p.value));
    }
    bool ok = true;
    // 40000 fits an unsigned short but is above 32767, so the signed conversion fails with 0
    // instead of wrapping to a negative number.
    EXPECT_EQ(ByteString("40000").ToShort(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ByteString("65535").ToUShort(&ok), 65535);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ByteString("65536").ToUShort(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ByteString("ff").ToUInt(&ok, 16), 255u);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(ByteString("2.5e1x").ToDouble(&ok), 25.0);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(ByteString("0.5").ToFloat(), 0.5f);
    // Overflow gives 0 and a failure here, where strtod would give infinity.
    EXPECT_EQ(ByteString("1e999").ToDouble(&ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST(PushBytes, ListOperations)
{
    // The list grows from b to a, b, c, then doubles to 6 and to 12 elements by adding itself at
    // each end.
    ByteStringList l(ByteString("b"));
    l.Append(ByteString("c"));
    l.Prepend(ByteString("a"));
    l.Append(l);   // a list appended to itself works on a copy
    l.Prepend(l);
    ASSERT_EQ(l.Count(), 12);
    EXPECT_EQ(l.Join(ByteString("")).Data(), QByteArray("abcabcabcabc"));
    // Position -1 removes the last "c"; position 40 does not exist and is ignored, which leaves
    // 11. Swap ignores a bad index in the same way.
    l.RemoveAt(-1);
    l.RemoveAt(40);
    EXPECT_EQ(l.Count(), 11);
    l.Swap(0, 1);
    l.Swap(0, 99);
    EXPECT_EQ(l.At(0).Data(), QByteArray("b"));
    l.Sort();
    EXPECT_EQ(l.Join(ByteString(",")).Data(), QByteArray("a,a,a,a,b,b,b,b,c,c,c"));
    EXPECT_TRUE(l.Contains(ByteString("C"), false));
    EXPECT_FALSE(l.Contains(ByteString("C")));
    ByteStringList urls = ByteStringList::Split(ByteString("x-wap-application:wml.ua http://a Http://b"), ByteString(" "), -1, true);
    EXPECT_EQ(urls.FindPrefix(ByteString("http:")), 1);
    EXPECT_EQ(urls.FindPrefix(ByteString("http:"), 2), 3);
    EXPECT_EQ(urls.FindPrefix(ByteString("http:"), 2, false), 2);
}

// Builds a push PDU with transaction id 1 and type 6. The headers length is written as one byte,
// which holds only up to 127, since a set high bit would mean that more length bytes follow.
ByteBuffer pdu(const QByteArray &headers, const QByteArray &body = QByteArray())
{
    QByteArray p("\x01\x06", 2);
    p += char(headers.size());
    return ByteBuffer(p + headers + body);
}

TEST(WspPush, HeadersDecodeToLines)
{
    // The sizes are explicit because headers may contain zero bytes, which would end a C string
    // early. In the content length case 02 announces two data bytes, and 01 00 is 256. The Age
    // case shows that a value which cannot be decoded is written as unknown with its byte, while
    // the header line stays.
    struct Case {
        const char *what;
        QByteArray headers;
        QList<QByteArray> lines;
    } cases[] = {
        {"short content type and application id", QByteArray("\xAE\xAF\x82", 3),
         {"Content-Type: application/vnd.wap.sic", "X-Wap-Application-Id: x-wap-application:wml.ua"}},
        {"general content type with charset", QByteArray("\x03\xAE\x81\xEA", 4),
         {"Content-Type: application/vnd.wap.sic; Charset=utf-8"}},
        {"content length as data", QByteArray("\xB0\x8D\x02\x01\x00", 5),
         {"Content-Type: application/vnd.wap.slc", "Content-Length: 256"}},
        {"age with a short value", QByteArray("\xB0\x85\x85", 3),
         {"Content-Type: application/vnd.wap.slc", "Age: Unknown-Value [05]"}},
        // Push-Flag as a long integer is still the integer it carries.
        {"push flag as data", QByteArray("\xB0\xB4\x01\x02", 4),
         {"Content-Type: application/vnd.wap.slc", "Push-Flag: 2"}},
        {"push flag short", QByteArray("\xB0\xB4\x81", 3), {"Content-Type: application/vnd.wap.slc", "Push-Flag: 1"}},
        {"text header", QByteArray("text/vnd.wap.si\0X-Foo\0bar\0", 26),
         {"Content-Type: text/vnd.wap.si", "X-Foo: bar"}},
        // A parameter starting below 32 ends the value instead of being read again forever.
        {"undecodable parameter", QByteArray("\x04\xAE\x05\x81\xEA", 5),
         {"Content-Type: application/vnd.wap.sic; Unknown-param=Unknown-value"}},
        {"unknown content type code", QByteArray("\xFF", 1), {"Content-Type: unknown/unknown"}},
    };
    for (const Case &c : cases) {
        WspPushMessage m(pdu(c.headers, "BODY"));
        // Values that could not be decoded do not make the message invalid; the body after them
        // must still be found, which the check of BODY shows.
        ASSERT_TRUE(m.IsValid()) << c.what;
        QList<QByteArray> got;
        for (const ByteString &l : m.HeaderLines())
            got.append(l.Data());
        EXPECT_EQ(got, c.lines) << c.what;
        EXPECT_EQ(m.Body().Data(), QByteArray("BODY")) << c.what;
        EXPECT_EQ(m.TransactionId(), 1);
    }
}

TEST(WspPush, MalformedPdusAreInvalidWithoutReadingPastTheEnd)
{
    // The headers take four bytes after the three at the start, so they are complete from seven
    // bytes on. The literal is split before "body" because b is a hex digit and would otherwise be
    // read as part of the escape before it.
    const QByteArray full("\x01\x06\x04\x03\xAE\x81\xEA" "body", 11);
    // A cut inside the headers is refused; one inside the body only shortens the body.
    for (int n = 0; n <= full.size(); ++n) {
        WspPushMessage m{ByteBuffer(full.left(n))};
        EXPECT_EQ(m.IsValid(), n >= 7) << n;
    }
    // In the case beyond the data, 8F FF FF FF 7F decodes to 0xFFFFFFFF, so adding it to a
    // position in 32 bits would wrap to a small number and pass a simple end check. In the last
    // case 1F says that a variable-length size follows, here 33554431 bytes.
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"confirmed push type", QByteArray("\x01\x07\x01\xAE", 4)},
        {"zero headers length", QByteArray("\x01\x06\x00\xAE", 4)},
        {"headers length below the content type", QByteArray("\x01\x06\x02\x03\xAE\x81\xEA", 7)},
        {"header overruns its length", QByteArray("\x01\x06\x02\xAE\x8D\x02\x01\x00", 8)},
        {"headers length beyond the data", QByteArray("\x01\x06\x8F\xFF\xFF\xFF\x7F\xAE", 8)},
        {"unterminated uintvar", QByteArray("\x01\x06\x80\x80\x80\x80\x80\x80", 8)},
        {"long data length beyond the data", QByteArray("\x01\x06\x05\x1F\x8F\xFF\xFF\x7F\x00", 9)},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(WspPushMessage(ByteBuffer(c.bytes)).IsValid()) << c.what;
    // A shift ending exactly at the end of the headers is fine.
    EXPECT_TRUE(WspPushMessage(ByteBuffer(QByteArray("\x01\x06\x02\xAE\x01", 5))).IsValid());
    // The type can be read even from a PDU that is not valid, as 7 is here. A type byte such as
    // 0x22 is reported as 255.
    EXPECT_EQ(WspPushMessage(ByteBuffer(QByteArray("\x01\x07", 2))).PduType(), 7);
    EXPECT_EQ(WspPushMessage(ByteBuffer(QByteArray("\x01\x22", 2))).PduType(), 255);
}

TEST(WspPush, TextConstructorRoundTrips)
{
    // The content type comes second, in lower case and after a blank line, so the constructor must
    // accept the headers in any order and skip the empty line.
    WspPushMessage m(ByteString("X-Wap-Application-Id: x-wap-application:wml.ua\n\ncontent-type: text/vnd.wap.si; charset=utf-8\n"),
                     ByteBuffer(QByteArray("<si/>")));
    ASSERT_TRUE(m.IsValid());
    EXPECT_EQ(m.Data().At(0), 0);
    // With true the value ends before its parameters, with false it keeps them. The name is
    // matched without case, as the two spellings show.
    EXPECT_EQ(m.HeaderValue(ByteString("content-type"), true).Data(), QByteArray("text/vnd.wap.si"));
    EXPECT_EQ(m.HeaderValue(ByteString("Content-Type"), false).Data(), QByteArray("text/vnd.wap.si; charset=utf-8"));
    EXPECT_EQ(m.HeaderValue(ByteString("X-Wap-Application-Id"), true).Data(), QByteArray("x-wap-application:wml.ua"));
    EXPECT_EQ(m.HeaderValue(ByteString("Nothing"), true).Data(), QByteArray());
    EXPECT_EQ(m.Body().Data(), QByteArray("<si/>"));
}

// A push application that notes its name when it is tried and then answers as it was told.
// Answering false makes the handler go on to its next candidate.
class Recorder : public PushApp {
public:
    explicit Recorder(const char *n, bool accept = true) : name(n), accept(accept) {}
    bool HandlePush(WspPushMessage &) override
    {
        seen.append(name);
        return accept;
    }
    QByteArray name;
    bool accept;
    // One list for all recorders, so it shows the order in which different applications were
    // tried. It outlives each case and must be cleared before the next.
    static QList<QByteArray> seen;
};
QList<QByteArray> Recorder::seen;

WspPushMessage textPush(const char *headers)
{
    return WspPushMessage(ByteString(headers), ByteBuffer(QByteArray("x")));
}

TEST(WspPush, HandlerTriesSpecificThenWildcardPairs)
{
    TestSandbox sandbox;
    PushHandler handler;
    EXPECT_EQ(PushHandler::Current(), &handler);
    Recorder exact("exact", false), typeWild("text/*"), all("*/*"), byId("wml.ua"), idWild("idwild"), slc("slc");
    ASSERT_TRUE(handler.RegisterPushApp(ByteString("text/vnd.wap.si"), ByteString("x-wap-application:wml.ua"), &exact));
    ASSERT_TRUE(handler.RegisterPushApp(ByteString("text/*"), ByteString("x-wap-application:*"), &typeWild));
    // Empty strings stand for "*" on both sides, which is why registering "*" and "*" further down
    // is refused as a duplicate.
    ASSERT_TRUE(handler.RegisterPushApp(ByteString(""), ByteString(""), &all));
    ASSERT_TRUE(handler.RegisterPushApp(ByteString("*"), ByteString("x-wap-application:wml.ua"), &byId));
    ASSERT_TRUE(handler.RegisterPushApp(ByteString("application/vnd.wap.slc"), ByteString("*"), &slc));
    // The pair is taken already.
    EXPECT_FALSE(handler.RegisterPushApp(ByteString("*"), ByteString("*"), &idWild));

    struct Case {
        const char *headers;
        bool taken;
        QList<QByteArray> tried;
    } cases[] = {
        // The exact pair rejects; the next candidates in order are tried.
        {"Content-Type: text/vnd.wap.si; charset=utf-8\nX-Wap-Application-Id: x-wap-application:wml.ua", true,
         {"exact", "text/*"}},
        {"Content-Type: image/png\nX-Wap-Application-Id: x-wap-application:wml.ua", true, {"wml.ua"}},
        {"X-Wap-Application-Id: plain", true, {"*/*"}},
        {"Content-Type: application/vnd.wap.slc\nX-Wap-Application-Id: anything", true, {"slc"}},
        // The content ticker's SL goes to whoever takes connectivity documents: nobody but "*".
        {"Content-Type: application/vnd.wap.slc\nX-Wap-Application-Id: x-oma-dantrell:vexilo.ua", true, {"*/*"}},
    };
    for (const Case &c : cases) {
        Recorder::seen.clear();
        WspPushMessage m = textPush(c.headers);
        EXPECT_EQ(handler.HandlePush(m), c.taken) << c.headers;
        EXPECT_EQ(Recorder::seen, c.tried) << c.headers;
    }

    // Without the catch-all, an image push with no application id matches none of the remaining
    // pairs, so HandlePush answers false and no recorder runs.
    handler.UnregisterPushApp(&all);
    Recorder::seen.clear();
    WspPushMessage none = textPush("Content-Type: image/png");
    EXPECT_FALSE(handler.HandlePush(none));
    EXPECT_TRUE(Recorder::seen.isEmpty());
    EXPECT_EQ(handler.FindPushAppElm(&all), nullptr);
    ASSERT_NE(handler.FindPushAppElm(&slc), nullptr);

    // Held messages reach the applications once holding ends.
    handler.HoldPushMessages(true);
    // While held, HandlePush answers true although no application has seen the message, so true
    // does not mean delivered.
    WspPushMessage held = textPush("Content-Type: application/vnd.wap.slc");
    EXPECT_TRUE(handler.HandlePush(held));
    EXPECT_TRUE(Recorder::seen.isEmpty());
    // Ending the hold delivers the message before the call returns, so the check can follow at
    // once.
    handler.HoldPushMessages(false);
    EXPECT_EQ(Recorder::seen, QList<QByteArray>{"slc"});
}

}  // namespace

// USB mass storage as the launcher follows it: switching on quits the browser, then the stack
// server, and holds the push daemon; the same state again does nothing; switching off sends no
// message but releases the hold.
TEST(UsbMassStorage, QuitsTheChildrenAndHoldsPushWhileOn)
{
    // Both actions write to one list, so the order between the QUIT messages and the hold can be
    // checked. It is declared before usb because the callbacks refer to it.
    std::vector<std::string> events;
    UsbMassStorageState usb(UsbMassStorageState::Actions{
        [&](const char *channel, const char *message) { events.push_back(std::string(channel) + " " + message); },
        [&](bool hold) { events.push_back(hold ? "hold" : "release"); }});
    struct {
        bool on;
        std::vector<std::string> want;
    } steps[] = {
        {false, {}},
        {true, {"tamsa/browser QUIT", "tamsa/nerelserver QUIT", "hold"}},
        {true, {}},
        {false, {"release"}},
        {false, {}},
    };
    // The steps share one object, so each depends on the state left by the one before. The first
    // step switches off a new object and expects nothing, which shows that it starts as off.
    for (const auto &s : steps) {
        events.clear();
        usb.Change(s.on);
        EXPECT_EQ(s.want, events) << s.on;
        EXPECT_EQ(s.on, usb.Active());
    }
}
