#include <gtest/gtest.h>

#include "pal_mem.h"
#include "url.h"
#include "ustring.h"
#include <cstring>
#include "web_peer.h"

namespace {

struct UrlHolder {
    Url *u;
    explicit UrlHolder(Url *url) : u(url) {}
    ~UrlHolder() { Url_destroy(u); }
    Url *operator->() const { return u; }
    operator Url *() const { return u; }
};

std::string text(const Url *u, int mask = URL_ALL) { return utf8Free(Url_toString(u, mask)); }
std::string comp(const char16_t *s) { return s ? utf8(s) : "(null)"; }

} // namespace

TEST(UrlParse, Components)
{
    struct Case {
        const char16_t *in;
        int scheme;
        const char *host, *path, *query, *fragment;
    } cases[] = {
        {u"http://www.example.com/a/b?x=1#top", URL_SCHEME_HTTP, "www.example.com", "/a/b", "x=1", "top"},
        {u"HTTP://h/p", URL_SCHEME_HTTP, "h", "/p", "(null)", "(null)"},
        {u"http://h", URL_SCHEME_HTTP, "h", "", "(null)", "(null)"},
        {u"file:///x", URL_SCHEME_FILE, "", "/x", "(null)", "(null)"},
        {u"javascript:go('a?b#c')", URL_SCHEME_JAVASCRIPT, "(null)", "go('a?b#c')", "(null)", "(null)"},
        {u"foo:bar?q", URL_SCHEME_OTHER, "(null)", "bar?q", "(null)", "(null)"},
        {u"C:\\docs\\a.txt", URL_SCHEME_FILE, "root", "/C:\\docs\\a.txt", "(null)", "(null)"},
        {u"C:\\", URL_SCHEME_OTHER, "(null)", "\\", "(null)", "(null)"},
        {u"rel/path?q", URL_SCHEME_NONE, "(null)", "rel/path", "q", "(null)"},
        {u"#frag", URL_SCHEME_NONE, "(null)", "", "(null)", "frag"},
        {nullptr, URL_SCHEME_NONE, "(null)", "", "(null)", "(null)"},
    };
    for (const Case &c : cases) {
        UrlHolder u(Url_fromString(c.in));
        ASSERT_NE(u.u, nullptr);
        SCOPED_TRACE(c.in ? utf8(c.in) : "null");
        EXPECT_EQ(u->scheme, c.scheme);
        EXPECT_EQ(comp(u->host), c.host);
        EXPECT_EQ(comp(u->path), c.path);
        EXPECT_EQ(comp(u->query), c.query);
        EXPECT_EQ(comp(u->fragment), c.fragment);
    }
    UrlHolder upper(Url_fromString(u"HTTP://h/p"));
    EXPECT_EQ(text(upper), "http://h/p");
    UrlHolder other(Url_fromString(u"Foo:bar"));
    EXPECT_EQ(text(other), "Foo:bar");
}

TEST(UrlParse, UserInput)
{
    struct Case {
        const char16_t *in;
        const char *out;
    } cases[] = {
        {u"example.com", "http://example.com/"},
        {u"example.com:8080/x/y", "http://example.com:8080/x/y"},
        {u"ftp.example.com/pub", "ftp://ftp.example.com/pub"},
        {u"mailto:a@b.c", "mailto:a@b.c"},
        {u"http://h", "http://h/"},
        {u"javascript:go('a?b#c')", "javascript:go('a?b#c')"},
        {u"\\\\server\\share\\f.txt", "http://server/share/f.txt"},
        {u"www.ftp.com", "http://www.ftp.com/"},
    };
    for (const Case &c : cases) {
        UrlHolder u(Url_fromUserInput(c.in));
        ASSERT_NE(u.u, nullptr);
        EXPECT_EQ(text(u), c.out) << utf8(c.in);
    }
    UrlHolder js(Url_fromUserInput(u"javascript:go('a?b#c')"));
    EXPECT_EQ(comp(js->query), "b");
    EXPECT_EQ(comp(js->fragment), "c')");
}

// Resolution against RFC 3986's examples and some of our own, checked against Python's urljoin.
// An empty query or fragment is kept by the engine as present-but-empty; Python drops it.
TEST(UrlResolve, AgreesWithPythonUrljoin)
{
    struct Case {
        const char *base, *rel, *expected;
        bool deviates;
    } cases[] = {
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g", false},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g", false},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/", false},
        {"http://a/b/c/d;p?q", "/g", "http://a/g", false},
        {"http://a/b/c/d;p?q", "//g", "http://g", false},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y", false},
        {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y", false},
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s", false},
        {"http://a/b/c/d;p?q", "g#s", "http://a/b/c/g#s", false},
        {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x", false},
        {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q", false},
        {"http://a/b/c/d;p?q", ".", "http://a/b/c/", false},
        {"http://a/b/c/d;p?q", "./", "http://a/b/c/", false},
        {"http://a/b/c/d;p?q", "..", "http://a/b/", false},
        {"http://a/b/c/d;p?q", "../", "http://a/b/", false},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g", false},
        {"http://a/b/c/d;p?q", "../..", "http://a/", false},
        {"http://a/b/c/d;p?q", "../../g", "http://a/g", false},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g", false},
        {"http://a/b/c/d;p?q", "/./g", "http://a/g", false},
        {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g.", false},
        {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g", false},
        {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/", false},
        {"http://a/b/c/d;p?q", "g/./h", "http://a/b/c/g/h", false},
        {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h", false},
        {"http://a/b/c/d;p?q", "g?y/./x", "http://a/b/c/g?y/./x", false},
        {"http://a/b/c/d;p?q", "g#s/../x", "http://a/b/c/g#s/../x", false},
        {"http://a/b/c/d;p?q", "g:h", "g:h", false},
        {"http://a/b/c/d;p?q", "http:g", "http://a/b/c/g", false},
        {"http://a/b/c/d;p?q", "mailto:x@y", "mailto:x@y", false},
        {"http://a", "g", "http://a/g", false},
        {"http://a/b/c/d#f", "", "http://a/b/c/d#f", false},
        {"http://a/b/c/d;p?q", "//g/./x", "http://g/./x", false},
        {"http://a/b/c/d;p?q", "?", "http://a/b/c/d;p?", true},
        {"http://a/b/c/d;p?q", "#", "http://a/b/c/d;p?q#", true},
        // A reference's own empty host stays (Python takes the base's host for an empty one):
        // saved pages name their parts "file:///C:/...", and their archive lives elsewhere.
        {"file://root/tmp/saved.mht", "file:///C:/Saved/page.htm", "file:///C:/Saved/page.htm", true},
        {"file:///C:/Saved/page.htm", "page_files/image001.png", "file:///C:/Saved/page_files/image001.png", false},
        {"file:///C:/Saved/page.htm", "/other.htm", "file:///other.htm", false},
    };
    std::string input;
    for (const Case &c : cases)
        input += std::string(c.base) + "\t" + c.rel + "\n";
    std::vector<std::string> python = splitLines(runPython(
        "import sys, urllib.parse\n"
        "for line in open(sys.argv[1]):\n"
        "    base, rel = line.rstrip('\\n').split('\\t')\n"
        "    print(urllib.parse.urljoin(base, rel))\n",
        input));
    ASSERT_EQ(python.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < python.size(); i++) {
        const Case &c = cases[i];
        UrlHolder base(Url_fromAscii(c.base)), rel(Url_fromAscii(c.rel));
        UrlHolder r(Url_resolve(base, rel));
        ASSERT_NE(r.u, nullptr);
        std::string got = text(r);
        EXPECT_EQ(got, c.expected) << c.base << " + " << c.rel;
        if (c.deviates)
            EXPECT_NE(got, python[i]) << "no longer a deviation: " << c.rel;
        else
            EXPECT_EQ(got, python[i]) << c.base << " + " << c.rel;
    }
}

TEST(UrlResolve, CarriesBaseStateAndContainer)
{
    static int refs = 0;
    struct Fake {
        UrlContainer c;
    } fake = {{[](UrlContainer *) { refs++; }, [](UrlContainer *) { refs--; }, 3}};
    UrlHolder base(Url_fromString(u"http://a/b/c"));
    Url_setLoadMode(base, 7);
    Url_attachContainer(base, &fake.c);
    EXPECT_EQ(refs, 1);
    {
        UrlHolder r(Url_fromStringWithBase(nullptr, u"d?x", base));
        EXPECT_EQ(text(r), "http://a/b/d?x");
        EXPECT_EQ(Url_getLoadMode(r), 7);
        EXPECT_EQ(r->container, &fake.c);
        UrlHolder other(Url_fromStringWithBase(nullptr, u"mailto:q", base));
        EXPECT_EQ(other->container, &fake.c);
        EXPECT_EQ(refs, 3);
    }
    Url_attachContainer(base, nullptr);
    EXPECT_EQ(refs, 0);
}

TEST(UrlCompare, MasksAndEquality)
{
    UrlHolder a(Url_fromString(u"http://Host.COM/Path?Q#f1"));
    UrlHolder b(Url_fromString(u"http://host.com/Path?q#f2"));
    UrlHolder c(Url_fromString(u"http://host.com/path?q"));
    EXPECT_EQ(Url_compare(a, b, URL_HOST), 0);
    EXPECT_EQ(Url_compare(a, b, URL_QUERY), 0);
    EXPECT_NE(Url_compare(a, c, URL_PATH), 0);
    EXPECT_NE(Url_compare(a, b, URL_FRAGMENT), 0);
    UrlHolder d(Url_fromString(u"http://host.com/Path?q#other"));
    EXPECT_EQ(Url_equals(b, d), 1);
    UrlHolder x(Url_fromString(u"aaa:1")), y(Url_fromString(u"http:1")), z(Url_fromString(u"AAA:1"));
    EXPECT_LT(Url_compare(x, y, URL_SCHEME), 0);
    EXPECT_GT(Url_compare(y, x, URL_SCHEME), 0);
    EXPECT_EQ(Url_compare(x, z, URL_SCHEME), 0);
    UrlHolder noQuery(Url_fromString(u"http://h/p"));
    EXPECT_EQ(Url_compare(noQuery, c, URL_QUERY), -1);
    EXPECT_EQ(Url_compare(c, noQuery, URL_QUERY), 1);
}

TEST(UrlComponents, MaskGetSetAndText)
{
    UrlHolder f(Url_fromString(u"file:///x")), h(Url_fromString(u"http:///x"));
    EXPECT_TRUE(Url_componentMask(f) & URL_HOST);
    EXPECT_FALSE(Url_componentMask(h) & URL_HOST);
    UrlHolder file(Url_fromString(u"file://localhost/a%20b.txt"));
    char16_t *path = nullptr;
    ASSERT_EQ(Url_getComponent(file, URL_PATH, &path), 1);
    EXPECT_EQ(utf8Free(path), "/a b.txt");
    EXPECT_EQ(Url_getComponent(file, 128, &path), 0);
    ASSERT_EQ(Url_setComponent(file, URL_SCHEME, u"WeIrD"), 1);
    EXPECT_EQ(file->scheme, URL_SCHEME_OTHER);
    EXPECT_EQ(text(file), "WeIrD://localhost/a%20b.txt");
    ASSERT_EQ(Url_setComponent(file, URL_QUERY, u"k=v"), 1);
    uint32_t before = file->hash;
    ASSERT_EQ(Url_setComponent(file, URL_QUERY, nullptr), 1);
    EXPECT_NE(file->hash, before);
    EXPECT_EQ(text(file, URL_HOST | URL_PATH | URL_EXTRA_SLASHES), "//localhost///a%20b.txt");
    char *ascii = Url_toAscii(file, URL_PATH);
    EXPECT_STREQ(ascii, "/a%20b.txt");
    Pal_Mem_free(ascii);
}

TEST(UrlComponents, FilePathsEscapeTheirSpecialCharacters)
{
    Url *u = nullptr;
    ASSERT_EQ(Url_fromFilePath("/tmp/a#b?c%d.txt", &u, 0), 0);
    EXPECT_EQ(text(u), "file://localhost//tmp/a%23b%3Fc%25d.txt");
    Url_destroy(u);
    ASSERT_EQ(Url_fromFilePath("http://h/x?y#z", &u, 1), 0);
    EXPECT_EQ(text(u), "http://h/x?y#z");
    Url_destroy(u);
    ASSERT_EQ(Url_fromFilePathUtf16(u"file://home/\u00e9#", &u, 1), 0);
    EXPECT_EQ(text(u), "file://home/\xc3\xa9%23");
    Url_destroy(u);
}

TEST(UrlAuthority, PartsAndPorts)
{
    struct Case {
        const char16_t *host;
        int rc;
        const char *user, *password, *name;
        int port;
    } cases[] = {
        {u"u:p@h.com:8080", 0, "u", "p", "h.com", 8080},
        {u"u@h.com", 0, "u", "(null)", "h.com", 0},
        {u"h.com:", 0, "(null)", "(null)", "h.com", 0},
        {u"h.com:0", URL_ERR_BAD_PORT, "", "", "", 0},
        {u"h.com:8a", URL_ERR_BAD_PORT, "", "", "", 0},
        {u"h.com:65536", URL_ERR_BAD_PORT, "", "", "", 0},
        {u"h.com:65535", 0, "(null)", "(null)", "h.com", 65535},
    };
    for (const Case &c : cases) {
        UrlHolder u(Url_fromString(u"http://x/"));
        Url_setComponent(u, URL_HOST, c.host);
        char16_t *user, *pw, *name;
        uint16_t port = 1;
        ASSERT_EQ(Url_getAuthorityParts(u, &user, &pw, &name, &port), c.rc) << utf8(c.host);
        if (c.rc)
            continue;
        EXPECT_EQ(utf8Free(user), c.user);
        EXPECT_EQ(utf8Free(pw), c.password);
        EXPECT_EQ(utf8Free(name), c.name);
        EXPECT_EQ(port, c.port);
    }
    UrlHolder u(Url_fromString(u"http://h.com:81/p"));
    ASSERT_EQ(Url_setAuthorityParts(u, u"me", u"secret", nullptr, nullptr), 0);
    EXPECT_EQ(text(u), "http://me:secret@h.com:81/p");
    ASSERT_EQ(Url_setAuthorityParts(u, nullptr, nullptr, u"other", u"9"), 0);
    EXPECT_EQ(text(u), "http://me:secret@other:9/p");
}

TEST(UrlRecord, CopyKeepsEverythingAndPostDataRules)
{
    UrlHolder u(Url_fromStringMarked(u"http://h/p?q#f"));
    char *type = Pal_strdup("text/plain");
    uint8_t *body = (uint8_t *)Pal_Mem_malloc(3);
    memcpy(body, "abc", 3);
    Url_setPostData(u, URL_POSTDATA, type, body, 3);
    Url_setReferrerText(u, Pal_strdup("http://ref/"));
    UrlFilePart *part = (UrlFilePart *)Pal_Mem_calloc(1, sizeof(UrlFilePart));
    part->path = (char16_t *)Pal_Mem_malloc(4 * sizeof(char16_t));
    memcpy(part->path, u"a.x", 8);
    part->offset = 2;
    Url_setFileParts(u, part);
    Url_setLoadMode(u, 3);
    UrlHolder c(Url_copy(u));
    ASSERT_NE(c.u, nullptr);
    EXPECT_EQ(text(c), "http://h/p?q#f");
    EXPECT_EQ(Url_isMarked(c), 1);
    EXPECT_EQ(Url_getLoadMode(c), 3);
    EXPECT_EQ(Url_componentMask(c) & URL_POSTDATA, URL_POSTDATA);
    EXPECT_STREQ(Url_getReferrer(c), "http://ref/");
    ASSERT_NE(Url_getFileParts(c), nullptr);
    EXPECT_EQ(utf8(Url_getFileParts(c)->path), "a.x");
    EXPECT_EQ(Url_getFileParts(c)->offset, 2u);
    EXPECT_EQ(Url_getLoadMode(nullptr), 1);

    UrlHolder empty(Url_fromString(u"http://h/"));
    Url_setPostData(empty, URL_POSTDATA, nullptr, (uint8_t *)Pal_Mem_malloc(4), 0);
    EXPECT_EQ(empty->postData, nullptr);
    EXPECT_EQ(empty->postLength, 0u);

    UrlHolder latin(Url_fromString(u"http://h/\u00e9"));
    Url_setReferrerFrom(empty, latin, nullptr);
    EXPECT_STREQ(Url_getReferrer(empty), "http://h/\xe9");
}

TEST(UrlRecord, FormatterRendersLatin1)
{
    ASSERT_EQ(Url_registerFormatter(), 1);
    UrlHolder u(Url_fromString(u"http://h/\u00e9"));
    char buf[64];
    Pal_snprintf(buf, sizeof buf, "<%U>", (const void *)u.u);
    EXPECT_STREQ(buf, "<http://h/\xe9>");
    Url_unregisterFormatter();
}
