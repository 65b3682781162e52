// The archive container and agent: a page part found and its images served by Content-Location
// and Content-ID from an archive Python's email package wrote; sniffing by the archive's words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "edr_url.h"
#include "mhtml.h"
#include "multipart.h"
#include "pal_mem.h"
#include "url.h"
#include "web_peer.h"

namespace {

// The plain text part stands before the page, so taking the first child as the page would fail.
// The picture holds every byte value three times, which shows up a transfer decoding that loses or
// changes a byte, and the logo has a Content-ID but no Content-Location.
const char kArchive[] = R"PY(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
root = MIMEMultipart('related')
page = MIMEText('<html><body><img src="pic.png"><img src="cid:logo@x"></body></html>', 'html', 'utf-8')
page['Content-Location'] = 'http://example.com/dir/index.html'
root.attach(MIMEText('not the page', 'plain'))
root.attach(page)
pic = MIMEImage(bytes(range(256)) * 3, 'png')
pic['Content-Location'] = 'http://example.com/dir/pic.png'
root.attach(pic)
logo = MIMEImage(b'GIF89a' + bytes(40), 'gif')
logo['Content-ID'] = '<logo@x>'
root.attach(logo)
sys.stdout.buffer.write(root.as_bytes())
)PY";

// Opens the part a URL names through the container attached to that URL and returns "type body",
// or "(error n)" when the open fails, so a single string comparison covers both outcomes.
std::string partBytes(const Url *url)
{
    UrlContainer *c = nullptr;
    Url_getContainer(url, &c);
    EXPECT_NE(c, nullptr);
    if (!c)
        return "(no container)";
    UrlPartContainer *pc = (UrlPartContainer *)c;
    UrlPartData d = {nullptr, 0, 0, nullptr, nullptr};
    int rc = pc->openPart(pc, url, &d, nullptr);
    if (rc)
        return "(error " + std::to_string(rc) + ")";
    // The bytes are copied with their length, since a body may hold zeros, and the copy is made
    // before an owned buffer is freed below.
    std::string s((const char *)d.data, d.length);
    std::string type = utf8Free(d.mimeType);
    Pal_Mem_free(d.charset);
    // The buffer is freed here just when the container marked it as handed over; otherwise the
    // bytes are not this function's to free.
    if (d.owned)
        Pal_Mem_free(const_cast<uint8_t *>(d.data));
    return type + " " + s;
}

// Goes the way a page load does: build the container, get the page's URL, resolve the page's
// references against it and open each result. No reference is looked up in the container directly,
// so resolving has to pass the container on.
TEST(MhtmlContainer, ThePagePartAndItsImagesComeFromTheArchive)
{
    std::string archive = runPython(kArchive, "");
    ASSERT_FALSE(archive.empty());
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(archive.data(), archive.size(), nullptr, "saved.mht", &s), 0);
    Url *source = Url_fromString(u"file://localhost/saved.mht");
    MultipartContainer *c = nullptr;
    ASSERT_EQ(MultipartContainer_create(nullptr, s, source, &c), 0);
    Edr_Stream_close(s);
    Url *page = nullptr;
    ASSERT_EQ(MultipartContainer_findRootUrl(c, &page), 0);
    MultipartContainer_release(c); /* the URLs keep the container */
    EXPECT_EQ(utf8Free(Url_toString(page, URL_ALL)), "http://example.com/dir/index.html");
    EXPECT_EQ(partBytes(page), "text/html <html><body><img src=\"pic.png\"><img src=\"cid:logo@x\"></body></html>");
    // Relative and cid: references resolved against the page keep the container.
    Url *rel = Url_fromString(u"pic.png");
    Url *pic = Url_resolve(page, rel);
    std::string pixels;
    // Rebuilds the 768 bytes the script gave the picture: 0 to 255 in order, three times.
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 256; i++)
            pixels += (char)i;
    EXPECT_EQ(partBytes(pic), "image/png " + pixels);
    Url *cidRel = Url_fromString(u"cid:logo@x");
    Url *cid = Url_resolve(page, cidRel);
    // The 40 zero bytes need a counted string, because a plain literal would end at the first of
    // them.
    EXPECT_EQ(partBytes(cid), "image/gif GIF89a" + std::string(40, '\0'));
    Url *missingRel = Url_fromString(u"none.png");
    Url *missing = Url_resolve(page, missingRel);
    // A name the archive lacks still resolves to a URL with the container attached; it is the
    // opening of the part that fails, with 780.
    EXPECT_EQ(partBytes(missing), "(error 780)");
    // The container remembers the archive it came from.
    UrlContainer *uc = nullptr;
    Url_getContainer(page, &uc);
    Url *from = nullptr;
    ASSERT_EQ(((UrlPartContainer *)uc)->sourceUrl((UrlPartContainer *)uc, &from), 0);
    EXPECT_EQ(utf8Free(Url_toString(from, URL_ALL)), "file://localhost/saved.mht");
    for (Url *u : {from, page, rel, pic, cidRel, cid, missingRel, missing, source})
        Url_destroy(u);
}

// The two archives fail at different stages. The first names no boundary, so the container cannot
// be created; the second parses well but holds just an image, so the search for a page fails.
TEST(MhtmlContainer, ArchivesWithoutAPageOrBoundaryFail)
{
    struct {
        const char *bytes;
        int rc;
    } cases[] = {
        {"Content-Type: multipart/related\r\n\r\nx\r\n", MIME_ERR_NO_BOUNDARY},
        {"Content-Type: multipart/related; boundary=q\r\n\r\n--q\r\nContent-Type: image/png\r\n\r\nxx\r\n--q--\r\n",
         URLSTREAM_ERR_NO_PART},
    };
    for (const auto &c : cases) {
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(c.bytes, strlen(c.bytes), nullptr, nullptr, &s), 0);
        MultipartContainer *mc = nullptr;
        // One rc carries the result of whichever stage failed first. The container is searched and
        // released just when it was created.
        int rc = MultipartContainer_create(nullptr, s, nullptr, &mc);
        Edr_Stream_close(s);
        if (!rc) {
            Url *page = nullptr;
            rc = MultipartContainer_findRootUrl(mc, &page);
            Url_destroy(page);
            MultipartContainer_release(mc);
        }
        EXPECT_EQ(rc, c.rc) << c.bytes;
    }
}

// Each case gives the first bytes of a file and the confidence expected from them: 100 for
// multipart/related in any letter case, less for another multipart type, less again for mail
// headers alone, and 0 for a page.
TEST(MhtmlAgent, SniffsByTheArchivesWordsAndLeavesTheStreamAtItsStart)
{
    struct {
        std::string bytes;
        int confidence;
    } cases[] = {
        {"MIME-Version: 1.0\r\nCONTENT-TYPE: Multipart/Related; boundary=x\r\n", 100},
        {"Content-Type: multipart/mixed; boundary=x\r\n", 80},
        {"MIME-Version: 1.0\r\n", 40},
        {"From: a@b\r\nSubject: hi\r\n", 25},
        {">>>>>>From: a@b\r\n", 0},
        {"<html><body>plain page</body></html>", 0},
        {std::string(300, ' ') + "multipart", 0}, /* beyond the first 256 bytes */
    };
    // The expected kind is looked up from the type's name, so the test does not depend on the
    // number behind it.
    int multipartKind = Mime_kindOfType(u"multipart/related");
    for (const auto &c : cases) {
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(c.bytes.data(), c.bytes.size(), nullptr, nullptr, &s), 0);
        // The start values are ones the sniffer is not expected to give, so the checks below can
        // tell a written result from an untouched one. With confidence 0 the kind has to stay at
        // -7.
        int confidence = -1, kind = -7;
        // Finding no archive is not an error: the call returns 0 for all the cases, and the
        // confidence alone tells them apart.
        EXPECT_EQ(MhtmlAgent_sniff(nullptr, nullptr, s, &confidence, &kind), 0);
        EXPECT_EQ(confidence, c.confidence) << c.bytes;
        EXPECT_EQ(kind, c.confidence ? multipartKind : -7) << c.bytes;
        const uint8_t *data = nullptr;
        size_t n = 0;
        // Sniffing reads ahead, so the stream has to be put back: the next read must begin with
        // the first byte of the input, or the real parse would miss the start of the message.
        ASSERT_EQ(Edr_Stream_read(s, 4, &data, &n), 0);
        ASSERT_GE(n, 1u);
        EXPECT_EQ(data[0], (uint8_t)c.bytes[0]);
        Edr_Stream_close(s);
    }
    int conf = -1;
    // The type is matched as a whole and without regard to letter case. A parameter after it, as
    // in the second call, gives 0, so a caller has to pass the bare type.
    MhtmlAgent_mimeConfidence(nullptr, nullptr, u"MULTIPART/RELATED", &conf);
    EXPECT_EQ(conf, 100);
    MhtmlAgent_mimeConfidence(nullptr, nullptr, u"multipart/related; x", &conf);
    EXPECT_EQ(conf, 0);
}

// Archives and pages spell one address with and without escapes (a saved page's markup says
// "my pic.png" or "\u00e9t\u00e9.png" where its Content-Location says "my%20pic.png" or
// "%C3%A9t%C3%A9.png"): a part is found whichever spelling each side uses, while a different path, a different query, an escaped
// "/" against a real one and a path in other letter case still miss. File parts are named by
// scheme and path; a fragment points inside a part.
TEST(MhtmlContainer, PartsAreFoundWhicheverWayTheirAddressIsEscaped)
{
    // Each part's body is a single letter, so the letter that comes back names the part that was
    // matched. The locations mix needed escapes, needless ones such as %7E, an escaped slash, a
    // host in capitals and a bare percent sign that starts no escape.
    const char script[] = R"PY(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
root = MIMEMultipart('related')
page = MIMEText('<p>page</p>', 'html', 'utf-8')
page['Content-Location'] = 'http://example.com/dir/index.html'
root.attach(page)
for body, location in [('A', 'http://example.com/dir/my%20pic.png'),
                       ('B', 'http://example.com/dir/%C3%A9t%C3%A9.png'),
                       ('C', 'http://example.com/dir/%7Euser.png'),
                       ('D', 'http://example.com/dir/a%2Fb.png'),
                       ('E', 'http://EXAMPLE.com/dir/q.png?x=1'),
                       ('F', 'file:///C:/saved/pic.png'),
                       ('G', 'http://example.com/dir/100%25.png'),
                       ('H', 'http://example.com/dir/50%off.png')]:
    part = MIMEApplication(body.encode(), 'octet-stream')
    part['Content-Location'] = location
    root.attach(part)
sys.stdout.buffer.write(root.as_bytes())
)PY";
    std::string archive = runPython(script, "");
    ASSERT_FALSE(archive.empty());
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(archive.data(), archive.size(), nullptr, "saved.mht", &s), 0);
    MultipartContainer *c = nullptr;
    ASSERT_EQ(MultipartContainer_create(nullptr, s, nullptr, &c), 0);
    Edr_Stream_close(s);
    Url *page = nullptr;
    ASSERT_EQ(MultipartContainer_findRootUrl(c, &page), 0);
    // From here the page's URL keeps the container alive, and each reference resolved against it
    // below shares that container, so the page is destroyed last.
    MultipartContainer_release(c);
    // Both sides are compared in one spelling. "my pic.png" and "my%20pic.png" both reach A, while
    // "%E9t%E9.png" misses B, whose escapes are the UTF-8 bytes C3 A9 and not the single byte E9.
    // The query takes part in the match, but the letter case of its name does not: "?X=1" finds E
    // and "?x=2" misses. In "100%2.png" the characters after the percent sign form no escape, so
    // the name differs from G's "100%.png".
    struct {
        const char16_t *reference;
        const char *found; /* the part's body, or the error */
    } cases[] = {
        {u"my pic.png", "A"},
        {u"my%20pic.png", "A"},
        {u"\u00e9t\u00e9.png", "B"},
        {u"%c3%a9t%c3%a9.png", "B"},
        {u"%E9t%E9.png", "(error 780)"},
        {u"~user.png", "C"},
        {u"%7euser.png", "C"},
        {u"a%2fb.png", "D"},
        {u"a/b.png", "(error 780)"},
        {u"My%20pic.png", "(error 780)"},
        {u"my pic.png#top", "A"},
        {u"q.png?x=1", "E"},
        {u"q.png?X=1", "E"},
        {u"q.png?x=2", "(error 780)"},
        {u"q.png", "(error 780)"},
        {u"http://example.com/other/my%20pic.png", "(error 780)"},
        {u"http://example.org/dir/my%20pic.png", "(error 780)"},
        {u"file://localhost/C:/saved/pic.png", "F"},
        {u"file:///C:/saved/Pic.png", "(error 780)"},
        // A "%" that starts no escape is a percent sign, spelled "%25" by the other side.
        {u"100%.png", "G"},
        {u"100%25.png", "G"},
        {u"50%25off.png", "H"},
        {u"50%off.png", "H"},
        {u"100%2.png", "(error 780)"},
    };
    for (const auto &k : cases) {
        Url *rel = Url_fromString(k.reference);
        Url *abs = Url_resolve(page, rel);
        std::string got = partBytes(abs);
        // Strips the type from a found part, leaving its letter. An error text does not start with
        // the type and passes through unchanged.
        if (got.rfind("application/octet-stream ", 0) == 0)
            got = got.substr(strlen("application/octet-stream "));
        EXPECT_EQ(got, k.found) << utf8Free(Url_toString(abs, URL_ALL));
        Url_destroy(rel);
        Url_destroy(abs);
    }
    Url_destroy(page);
}

// A page part named by neither Content-Location nor Content-ID is still found and opened: it
// answers to the address its number gives.
TEST(MhtmlContainer, APagePartWithoutANameOpens)
{
    // The page is the second part, so its number has to be its own and not just that of the first
    // part.
    const char bytes[] = "Content-Type: multipart/related; boundary=q\r\n\r\n"
                         "--q\r\nContent-Type: text/plain\r\n\r\nnot it\r\n"
                         "--q\r\nContent-Type: text/html\r\n\r\n<p>the page</p>\r\n--q--\r\n";
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(bytes, strlen(bytes), nullptr, nullptr, &s), 0);
    MultipartContainer *c = nullptr;
    ASSERT_EQ(MultipartContainer_create(nullptr, s, nullptr, &c), 0);
    Edr_Stream_close(s);
    Url *page = nullptr;
    ASSERT_EQ(MultipartContainer_findRootUrl(c, &page), 0);
    MultipartContainer_release(c);
    // This is a prefix check. The rest of the made-up address is left open, so the numbering may
    // change without breaking the test.
    EXPECT_EQ(utf8Free(Url_toString(page, URL_ALL)).rfind("cid:Hollo", 0), 0u);
    // Opening the page by that address shows that the lookup accepts the same name that the search
    // for the page gave out.
    EXPECT_EQ(partBytes(page), "text/html <p>the page</p>");
    Url_destroy(page);

    // A quoted-printable page whose last line ends in a soft line break before the delimiter.
    const char qp[] = "Content-Type: multipart/related; boundary=q\r\n\r\n"
                      "--q\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                      "<p>a=3Db=\r\nc</p>=\r\n--q--\r\n";
    // The variables are used again: the first stream, container and page have been closed,
    // released and destroyed above.
    ASSERT_EQ(Edr_Stream_createMemory(qp, strlen(qp), nullptr, nullptr, &s), 0);
    ASSERT_EQ(MultipartContainer_create(nullptr, s, nullptr, &c), 0);
    Edr_Stream_close(s);
    ASSERT_EQ(MultipartContainer_findRootUrl(c, &page), 0);
    MultipartContainer_release(c);
    // "=3D" becomes "=", the "=" at the line end joins "b" and "c", and the last "=" goes too,
    // although the line end after it belongs to the delimiter and is not part of the body.
    EXPECT_EQ(partBytes(page), "text/html <p>a=bc</p>");
    Url_destroy(page);
}

} // namespace
