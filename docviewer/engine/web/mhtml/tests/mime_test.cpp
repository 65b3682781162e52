// The MIME multipart parser against Python's email package: archives written by email's
// generator (base64 and quoted-printable parts, nested multiparts, Content-Location and Content-ID,
// RFC 2047 words) fed in blocks of random sizes give the part tree, header values and decoded
// bytes that email's parser gives; hostile messages end in an error or a bounded tree.
#include "testfiles.h"
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mime.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "web_peer.h"

namespace {

// Writes the archives and prints what Python reads back from them: an "A" line with the path, one
// "P" line of six tab-separated fields for each part in pre-order, then an "H" line with the raw
// and the decoded subject. Odd archives have bare line feeds and a generated boundary, even ones
// have CRLF and a fixed boundary, and each third one nests a multipart/alternative. The random
// seed is fixed, so each run tests the same archives.
const char kArchivePeer[] = R"PY(
import sys, random, os
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
from email.mime.application import MIMEApplication
from email.header import Header, decode_header, make_header
from email import policy, message_from_bytes
import email.charset as cs
out_dir, count = sys.argv[2], int(sys.argv[3])
rng = random.Random(146)
cs.add_charset('utf-8', cs.QP, cs.QP, 'utf-8')  # page text as quoted-printable
words = ['caf\u00e9', '\u4e2d\u6587', 'plain', '\u043f\u0440\u0438\u0432\u0435\u0442', 'a&amp;b', 'x=y']
for n in range(count):
    root = MIMEMultipart('related', boundary=None if n % 2 else '----=_Part_%d' % n)
    root['Subject'] = Header(' '.join(rng.choice(words) for _ in range(3)), 'utf-8').encode()
    root['Content-Location'] = 'http://example.com/page%d.html' % n
    html = '<html><body>' + ' '.join(rng.choice(words) for _ in range(rng.randint(1, 400))) + \
           ''.join('<img src="img%d.png">' % i for i in range(3)) + '</body></html>'
    h = MIMEText(html, 'html', 'utf-8')
    h['Content-Location'] = 'http://example.com/page%d.html' % n
    root.attach(h)
    if n % 3 == 0:
        alt = MIMEMultipart('alternative')
        alt.attach(MIMEText('plain body %d\n' % n, 'plain', 'us-ascii'))
        alt.attach(MIMEText('<p>alt %d</p>' % n, 'html', 'us-ascii'))
        root.attach(alt)
    for i in range(rng.randint(1, 4)):
        data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 5000)))
        img = MIMEImage(data, 'png')
        img['Content-Location'] = 'http://example.com/img%d.png' % i
        img['Content-ID'] = '<img%d.%d@example.com>' % (i, n)
        root.attach(img)
    app = MIMEApplication(b'\x00\x01binary\xff', 'octet-stream')
    app.add_header('Content-Disposition', 'attachment', filename='data.bin')
    root.attach(app)
    pol = policy.compat32 if n % 2 else policy.compat32.clone(linesep='\r\n')
    raw = root.as_bytes(policy=pol)
    path = os.path.join(out_dir, 'a%d.mht' % n)
    open(path, 'wb').write(raw)
    parsed = message_from_bytes(raw)
    print('A', path)
    for part in parsed.walk():
        payload = b'' if part.is_multipart() else part.get_payload(decode=True)
        print('P', '\t'.join([part.get_content_maintype(), part.get_content_subtype(),
              part.get('Content-Location', ''), part.get('Content-ID', ''),
              (part.get('Content-Transfer-Encoding') or '').lower(), payload.hex()]))
    subj = parsed.get('Subject')
    print('H', ' '.join(str(subj).split()), '\t', str(make_header(decode_header(subj))).encode().hex())
)PY";

// The order of the names has to follow the numeric type codes, since the code is the index. A code
// outside 0 to 7 gives an empty name, which matches no type Python prints.
const char *typeName(int t)
{
    static const char *const names[] = {"message", "multipart", "text", "hlif", "image", "application", "", "other"};
    return t >= 0 && t <= 7 ? names[t] : "";
}

// Two lowercase digits for each byte, high half first, as Python's hex() prints them: byte 10
// gives "0a". Bytes can then be compared, and shown in a failure, as text.
std::string hexOf(const uint8_t *d, size_t n)
{
    static const char h[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += h[d[i] >> 4], s += h[d[i] & 15];
    return s;
}

// A missing header gives an empty string, the same default the script prints, so the two sides
// compare without a special case.
std::string value(const MimePart *p, int code)
{
    char *v = MimePart_headerValue(p, code);
    std::string s = v ? v : "";
    Pal_Mem_free(v);
    return s;
}

// Feeds the message in blocks of the sizes the generator picks, re-passing what was not consumed.
int feedAll(const std::string &msg, MimePart **root, int decode, uint32_t seed, size_t maxBlock = 4096)
{
    MimeParser *p = MimeParser_create(root, decode);
    if (!p)
        return 1;
    size_t off = 0;
    // Holds the bytes that were passed but not consumed. Their count is added to the next block's
    // size, so each round offers at least one new byte and the loop ends even if the parser
    // consumes nothing.
    std::string pending;
    int rc = 0;
    uint32_t rng = seed;
    while (!rc) {
        // A small generator whose unsigned overflow simply wraps, so a seed gives the same block
        // sizes on each platform. The low 8 bits are dropped because they repeat quickly.
        rng = rng * 1103515245u + 12345u;
        size_t take = 1 + (rng >> 8) % maxBlock;
        // With off at 10, 5 bytes pending and take at 8, the block covers bytes 10 to 22: the 5
        // seen before and 8 new ones. The end is cut to the message's length.
        size_t end = std::min(msg.size(), off + pending.size() + take);
        std::string block = msg.substr(off, end - off);
        // An empty message is final in the first round, so the parser gets one block of no bytes
        // and the chance to finish.
        bool final = end == msg.size();
        size_t used = 0;
        rc = MimeParser_feed((const uint8_t *)block.data(), block.size(), &used, off, final, p, nullptr);
        if (rc || final)
            break;
        off += used;
        pending = msg.substr(off, end - off);
    }
    // The tree is not freed with the parser: the caller owns the root, also after an error.
    MimeParser_destroy(p);
    return rc;
}

// Lists the parts in pre-order, each one before its children, which is the order of Python's
// walk(); the test pairs the two lists by index.
void walk(const MimePart *p, std::vector<const MimePart *> &out)
{
    for (; p; p = p->next) {
        out.push_back(p);
        walk(p->firstChild, out);
    }
}

// A new fixture is made for each test. The archive test uses the sandbox as the directory its
// script writes to.
class MimeParserTest : public ::testing::Test {
protected:
    TestSandbox sandbox;
};

TEST_F(MimeParserTest, ArchivesWrittenByPythonParseAsPythonReadsThem)
{
    std::string dir = sandbox.path("/archives").toStdString();
    // The script opens files in this directory without creating it, so the directory has to exist
    // before the script runs.
    sandbox.writeFile("/archives/.keep", "");
    std::vector<std::string> lines = splitLines(runPython(kArchivePeer, "", dir + " 12"));
    ASSERT_FALSE(lines.empty());
    size_t li = 0;
    int archives = 0;
    // One round for each archive: read its expected parts and subject from the script's output,
    // then parse the file and compare.
    while (li < lines.size()) {
        ASSERT_EQ(lines[li].substr(0, 2), "A ");
        std::string path = lines[li++].substr(2);
        std::vector<std::vector<std::string>> want;
        while (li < lines.size() && lines[li].rfind("P ", 0) == 0) {
            std::vector<std::string> f;
            std::string rest = lines[li++].substr(2);
            // Splits at tabs and keeps empty fields. The loop runs one step past the last
            // character to close the last field, so a part without headers or payload still gives
            // six fields.
            for (size_t s = 0, i = 0; i <= rest.size(); i++)
                if (i == rest.size() || rest[i] == '\t')
                    f.push_back(rest.substr(s, i - s)), s = i + 1;
            want.push_back(f);
        }
        ASSERT_LT(li, lines.size());
        std::string h = lines[li++];
        std::string msg = readFileString(path);
        // Each archive is parsed twice with different block sizes. Adding the archive's number
        // varies the cuts from one archive to the next, and the result must not depend on them.
        for (uint32_t seed : {1u, 7u}) {
            MimePart *root = nullptr;
            ASSERT_EQ(feedAll(msg, &root, 1, seed + archives), 0) << path;
            std::vector<const MimePart *> parts;
            walk(root, parts);
            ASSERT_EQ(parts.size(), want.size()) << path;
            for (size_t i = 0; i < parts.size(); i++) {
                const MimePart *p = parts[i];
                const auto &w = want[i];
                ASSERT_EQ(w.size(), 6u);
                EXPECT_EQ(typeName(p->type), w[0]) << path << " part " << i;
                EXPECT_EQ(Mime_subtypeName(p->subtype), w[1]) << path << " part " << i;
                EXPECT_EQ(value(p, MIME_HDR_LOCATION), w[2]) << path << " part " << i;
                EXPECT_EQ(value(p, MIME_HDR_ID), w[3]) << path << " part " << i;
                // The line end before a delimiter belongs to the delimiter, not to the content.
                std::string got = p->data ? std::string((const char *)p->data, p->dataLength) : "";
                EXPECT_EQ(hexOf((const uint8_t *)got.data(), got.size()), w[5]) << path << " part " << i;
                EXPECT_TRUE(p->hasLength);
                EXPECT_LE(p->bodyStart + p->bodyLength, msg.size());
            }
            // The file name parameter is found by its own name only.
            const MimePart *app = parts.back();
            char *name = MimePart_headerParam(app, MIME_HDR_DISPOSITION, MIME_PARAM_NAME);
            char *file = MimePart_headerParam(app, MIME_HDR_DISPOSITION, MIME_PARAM_FILENAME);
            EXPECT_EQ(name, nullptr);
            ASSERT_NE(file, nullptr);
            EXPECT_STREQ(file, "data.bin");
            Pal_Mem_free(name);
            Pal_Mem_free(file);
            MimePart_destroy(root);
        }
        // The subject's encoded words.
        size_t tab = h.find('\t');
        ASSERT_NE(tab, std::string::npos);
        // Python's print puts a blank around the tab: the raw subject starts at 2 and ends one
        // before the blank, which makes its length tab - 3, and the hex digits start at tab + 2.
        std::string raw = h.substr(2, tab - 3);
        std::string decodedHex = h.substr(tab + 2);
        char16_t *text = nullptr;
        ASSERT_EQ(Mime_decodeHeaderText(raw.c_str(), &text, nullptr), 0);
        std::string got = utf8Free(text);
        EXPECT_EQ(hexOf((const uint8_t *)got.data(), got.size()), decodedHex) << raw;
        archives++;
    }
    // Guards against a script that stopped early: the loop above would pass on whatever archives
    // were printed.
    EXPECT_EQ(archives, 12);
}

TEST_F(MimeParserTest, HeaderRulesAndLineEnds)
{
    // The same message has to give the same tree with each of the three line ends; the expected
    // offsets below are worked out from the length of the one in use.
    for (const char *eol : {"\r\n", "\n", "\r"}) {
        std::string e = eol;
        std::string msg = "Content-Type: multipart/related; boundary=\"b1\"" + e + e + "preamble" + e + "--b1" + e +
                          "Content-Type: text/html; charset=&quot;x&amp;y&quot;" + e +
                          "Content-ID: <a&amp;b>" + e + "Content-Location: http://h/a&amp;b" + e +
                          "Content-Transfer-Encoding: BASE64" + e + e + "aGVs" + e + "bG8=" + e + "--b1" + e +
                          "X-Other: 1" + e + e + "body" + e + "--b1--" + e + "epilogue" + e;
        MimePart *root = nullptr;
        // Blocks grow by at most 7 new bytes, so header names, character references, delimiters
        // and CRLF pairs get cut across blocks.
        ASSERT_EQ(feedAll(msg, &root, 1, 3, 7), 0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->type, MIME_TYPE_MULTIPART);
        EXPECT_EQ(root->subtype, MIME_SUB_RELATED);
        ASSERT_NE(root->firstChild, nullptr);
        const MimePart *a = root->firstChild, *b = a->next;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->next, nullptr);
        EXPECT_EQ(a->encoding, MIME_ENC_BASE64);
        // The base64 text runs over two lines: "aGVs" gives "hel" and "bG8=" gives "lo", with the
        // line end between them skipped.
        EXPECT_EQ(std::string((const char *)a->data, a->dataLength), "hello");
        EXPECT_EQ(value(a, MIME_HDR_ID), "<a&b>");              /* references decoded */
        EXPECT_EQ(value(a, MIME_HDR_LOCATION), "http://h/a&amp;b"); /* kept as received */
        // Inside a multipart, a part without a Content-Type keeps the type "other" and no subtype.
        // The text/plain default checked at the end of this test is for a message that is a single
        // part.
        EXPECT_EQ(b->type, MIME_TYPE_OTHER);
        EXPECT_EQ(b->subtype, MIME_SUB_NONE);
        // The line end before the delimiter is the delimiter's, in the body's extent and its bytes.
        EXPECT_EQ(msg.substr((size_t)b->bodyStart, (size_t)b->bodyLength), "body");
        EXPECT_EQ(std::string((const char *)b->data, b->dataLength), "body");
        // The closing delimiter sets the root's length to the end of its line.
        size_t close = msg.find("--b1--");
        // The closing delimiter is 6 characters long and its line end counts as well, while the
        // epilogue after it stays outside the root's extent.
        EXPECT_EQ(root->bodyStart + root->bodyLength, close + 6 + e.size());
        MimePart_destroy(root);
    }
    // A single part without a type becomes text/plain.
    MimePart *root = nullptr;
    ASSERT_EQ(feedAll("Subject: x\n\nhello\nworld\n", &root, 1, 5), 0);
    EXPECT_EQ(root->type, MIME_TYPE_TEXT);
    EXPECT_EQ(root->subtype, MIME_SUB_PLAIN);
    // The last line end stays in the body, since no delimiter follows to claim it.
    EXPECT_EQ(std::string((const char *)root->data, root->dataLength), "hello\nworld\n");
    MimePart_destroy(root);
}

TEST_F(MimeParserTest, DecodersAndEncodedWords)
{
    // Quoted-printable decoding does not fail on bad escapes but keeps them as text: "=ZZ" and the
    // cut "=4" come through unchanged, and so does "=4a", because hex digits count in capitals
    // only. Blanks before a line end or the end of the text are dropped, and "=" at the end of a
    // line joins it to the next.
    struct {
        const char *in;
        const char *out;
        int rc;
    } qp[] = {{"a=3Db=\r\nc  \r\nd", "a=bc\r\nd", 0}, {"x=4", "x=4", 0}, {"=ZZ=4A=4a", "=ZZJ=4a", 0}, {"t \t", "t", 0}, {"soft=", "soft", 0}};
    for (const auto &c : qp) {
        uint8_t *out = nullptr;
        size_t n = 0;
        EXPECT_EQ(Mime_decodeQuotedPrintable((const uint8_t *)c.in, strlen(c.in), &out, &n), c.rc) << c.in;
        EXPECT_EQ(std::string((const char *)out, n), c.out) << c.in;
        Pal_Mem_free(out);
    }
    // Base64 is strict by contrast. Line ends between groups are skipped, but a blank, a "="
    // inside a group or a missing last "=" is an error. Empty input is valid and gives no bytes.
    struct {
        const char *in;
        const char *out;
        int rc;
    } b64[] = {{"aGVsbG8=", "hello", 0}, {"aGVs\r\nbG8=", "hello", 0}, {"aGVsbG8", "", MIME_ERR_DECODE},
               {"aG=sbG8=", "", MIME_ERR_DECODE}, {"aGVs bG8=", "", MIME_ERR_DECODE}, {"", "", 0}};
    for (const auto &c : b64) {
        uint8_t *out = nullptr;
        size_t n = 0;
        EXPECT_EQ(Mime_decodeBase64((const uint8_t *)c.in, strlen(c.in), &out, &n), c.rc) << c.in;
        // The output is compared on success alone; after an error its content is not part of what
        // is tested.
        if (!c.rc) {
            EXPECT_EQ(std::string((const char *)out, n), c.out) << c.in;
        }
        Pal_Mem_free(out);
    }
    // The blank between two adjacent encoded words is dropped, so "a" and "b" join, while "_"
    // inside a word is a real blank. Text that starts with something other than an encoded word is
    // kept as received, later words included. Under an unknown charset, or as a bare byte that is
    // not valid UTF-8, E9 is read as the character U+00E9.
    struct {
        const char *in;
        const char *out;
    } words[] = {
        {"=?UTF-8?B?Y2Fmw6k=?=", "caf\xc3\xa9"},
        {"=?iso-8859-1?Q?caf=E9_au_lait?=", "caf\xc3\xa9 au lait"},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
        {"plain =?utf-8?B?Y2Fmw6k=?=", "plain =?utf-8?B?Y2Fmw6k=?="},
        {"=?no-such-set?Q?=E9?=", "\xc3\xa9"},
        {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
        // A word's text has no line ends: its last blanks and a last "=" are its own.
        {"=?utf-8?q?a_?= =?utf-8?q?b?=", "a b"},
        {"=?utf-8?q?x__?=", "x  "},
        {"=?iso-8859-1?Q?50=?=", "50="},
    };
    for (const auto &c : words) {
        char16_t *text = nullptr;
        ASSERT_EQ(Mime_decodeHeaderText(c.in, &text, nullptr), 0) << c.in;
        EXPECT_EQ(utf8Free(text), c.out) << c.in;
    }
}

// A block decoder that meets a damaged group still hands over the groups it decoded before it
// and stops at the damaged one; it used to report nothing made, and those bytes were lost.
TEST_F(MimeParserTest, Base64BlockKeepsWhatComesBeforeADamagedGroup)
{
    // Groups of four characters are decoded whole. In the first case "aGVs" and "bG8g" give "hello
    // " and 8 characters are consumed, then "bG=x" stops the decoder. In the last case "d2" is an
    // unfinished group and stays unconsumed, so a caller can pass it again with the characters
    // that follow.
    struct {
        const char *in;
        const char *out;
        size_t consumed;
    } cases[] = {{"aGVsbG8gbG=x", "hello ", 8}, {"aGVsbG8=", "hello", 8}, {"aGVsbG8gd2", "hello ", 8}};
    for (const auto &c : cases) {
        uint8_t out[32];
        size_t consumed = 0, produced = 0;
        // The result is 0 even for the damaged input, so a caller has to compare consumed with the
        // input's length to see that something was left.
        EXPECT_EQ(0, Mime_decodeBase64Block((const uint8_t *)c.in, strlen(c.in), out, sizeof out, &consumed,
                                            &produced, nullptr, nullptr))
            << c.in;
        EXPECT_EQ(c.out, std::string((const char *)out, produced)) << c.in;
        EXPECT_EQ(c.consumed, consumed) << c.in;
    }
}

TEST_F(MimeParserTest, HostileMessagesEndInAnErrorOrABoundedTree)
{
    MimePart *root = nullptr;
    // A multipart without a boundary cannot be split into parts, so the parse ends in an error.
    // Whatever tree was started is still the caller's to free.
    EXPECT_EQ(feedAll("Content-Type: multipart/mixed\n\nx\n", &root, 1, 1), MIME_ERR_NO_BOUNDARY);
    MimePart_destroy(root);

    // 100,000 parts, then an unterminated boundary and a cut base64 body.
    std::string many = "Content-Type: multipart/mixed; boundary=z\n\n";
    for (int i = 0; i < 100000; i++)
        many += "--z\nContent-Type: text/plain\n\n" + std::to_string(i) + "\n";
    many += "--z\nContent-Transfer-Encoding: base64\n\naGVsbG8gd29y";
    // The time limit is there to catch work that grows with the square of the number of parts,
    // such as walking the sibling list to append each one.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(feedAll(many, &root, 1, 9, 65536), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    int count = 0;
    for (MimePart *c = root->firstChild; c; c = c->next)
        count++;
    // The 100,000 parts of the loop and the base64 part after them.
    EXPECT_EQ(count, 100001);
    // The message ends without a delimiter, so the end of input has to finish the last body: its
    // 12 characters are three whole groups and give 9 bytes.
    EXPECT_EQ(std::string((const char *)root->lastChild->data, root->lastChild->dataLength), "hello wor");
    MimePart_destroy(root);

    // Multiparts nested 10,000 deep: nesting stops at the depth limit; the tree frees iteratively.
    std::string deep;
    // Each level has its own boundary and opens its first part at once, whose headers declare the
    // next level.
    for (int i = 0; i < 10000; i++)
        deep += "Content-Type: multipart/mixed; boundary=d" + std::to_string(i) + "\n\n--d" + std::to_string(i) + "\n";
    deep += "\nend\n";
    start = std::chrono::steady_clock::now();
    // Nesting beyond the limit is no error: the parse succeeds and the tree just stops getting
    // deeper.
    ASSERT_EQ(feedAll(deep, &root, 1, 11, 65536), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    int depth = 0;
    // Counts the steps from the root down the first children, so a root without children has depth
    // 0.
    for (MimePart *c = root; c->firstChild; c = c->firstChild)
        depth++;
    EXPECT_LE(depth, MIME_MAX_DEPTH + 1);
    MimePart_destroy(root);

    // A message that ends inside its headers, and one of nothing.
    ASSERT_EQ(feedAll("Content-Type: text/html\nContent-Loc", &root, 1, 2), 0);
    MimePart_destroy(root);
    // An empty message also succeeds, here with decoding turned off.
    ASSERT_EQ(feedAll("", &root, 0, 2), 0);
    MimePart_destroy(root);
}

} // namespace
