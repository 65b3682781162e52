// The cookie jar against curl's cookie engine on a loopback server, across restarts, over broken
// files, at its limits and when its files cannot be written.
#include "peerskip.h"
#include "shellcommand.h"
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cookiedata.h"
#include "cookiejar.h"
#include "engine.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "ustring.h"
#include "testfiles.h"

namespace {

// Runs the cookie jar against files in a sandbox and checks what it stores, sends back, evicts and
// refuses. The fixture points HOLLO_DIRECTORY at the sandbox, opens a jar, and gives the tests
// short helpers to set and get cookies by URL and to read or plant the jar's files. One test
// replays the same requests through curl and a small Python server and compares the Cookie
// headers. Others build index and data files byte by byte, sound and broken. g_now is the time
// shown to the jar once a test installs fakeClock.
int64_t g_now = 1700000000;
int64_t fakeClock(void) { return g_now; }

// Each test gets its own directory and context, so no cookies pass from one test to the next.
class CookieJarTest : public SandboxedTest {
protected:
    Engine_Context *ctx = nullptr;
    std::string data, oldDir;
    bool hadDir = false;

    void SetUp() override
    {
        data = sandbox.path("/data").toStdString();
        mkdir(data.c_str(), 0755);
        // Copied into a string before setenv replaces the variable, as the pointer need not stay
        // valid after that. hadDir tells an unset variable from an empty one, so TearDown can
        // restore either.
        const char *v = getenv("HOLLO_DIRECTORY");
        hadDir = v != nullptr;
        oldDir = v ? v : "";
        // Must come before the jar is opened, because the jar's files are expected below this
        // directory.
        setenv("HOLLO_DIRECTORY", data.c_str(), 1);
        ctx = Engine_newContext();
        ASSERT_EQ(CookieJar_init(ctx), 0);
    }
    void TearDown() override
    {
        // The jar is closed while its context still exists.
        CookieJar_final(ctx);
        Engine_freeContext(ctx);
        if (hadDir)
            setenv("HOLLO_DIRECTORY", oldDir.c_str(), 1);
        else
            unsetenv("HOLLO_DIRECTORY");
    }
    // Keeps the context but closes and reopens the jar, so the checks that follow see what came
    // back from the files.
    void restart()
    {
        CookieJar_final(ctx);
        ASSERT_EQ(CookieJar_init(ctx), 0);
    }
    std::string file(const char *name) { return data + "/hollo_dir/" + name; }
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the caller opens the jar.
    void put(const char *name, const std::string &bytes)
    {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    std::string slurp(const char *name) { return readFileString(file(name)); }
    // Returns the jar's own code, so callers can check refusals as well as successes.
    int set(const std::string &url, const std::string &header)
    {
        Url *u = Url_fromAscii(url.c_str());
        int rc = CookieJar_setCookie(ctx, u, header.c_str(), 0, 0);
        Url_destroy(u);
        return rc;
    }
    // No cookies and an empty text both come back as "". The jar's text is copied first, because
    // it is freed here.
    std::string get(const std::string &url, int secure = 0)
    {
        Url *u = Url_fromAscii(url.c_str());
        char *t = CookieJar_getCookies(ctx, u, secure, 0, 0);
        Url_destroy(u);
        std::string r = t ? t : "";
        Pal_Mem_free(t);
        return r;
    }
};

// Splits "a=1; b=2" at "; ": the first piece ends at 3 and the next starts at 5. A set is used so
// that the order in which curl and the jar list their cookies does not matter.
std::set<std::string> cookieSet(const std::string &header)
{
    std::set<std::string> out;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find("; ", pos);
        if (end == std::string::npos)
            end = header.size();
        out.insert(header.substr(pos, end - pos));
        // For the last piece this lands past the end of the header, which ends the loop.
        pos = end + 2;
    }
    return out;
}

// Gives one sorted line, so a failed comparison prints both sets readably.
std::string join(const std::set<std::string> &s)
{
    std::string r;
    for (auto &x : s)
        r += x + " | ";
    return r;
}

// Cookie text holds "=", ";" and spaces, which would break up the query. "a=1; Path=/" becomes
// "a%3D1%3B%20Path%3D%2F", which the server decodes again.
std::string urlEncode(const std::string &s)
{
    std::string r;
    // Room for "%", two hex digits and the terminator.
    char buf[4];
    // Unsigned, since isalnum must not be given a negative value and a byte has to print as
    // exactly two digits.
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_')
            r += (char)c;
        else
            snprintf(buf, sizeof buf, "%%%02X", c), r += buf;
    }
    return r;
}

// Answers every request with the Set-Cookie headers its "s" parameters carry and a body holding
// the Cookie header it received.
const char kServer[] = R"PY(
import sys, http.server, urllib.parse
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        q = urllib.parse.urlparse(self.path).query
        body = (self.headers.get("Cookie") or "").encode()
        self.send_response(200)
        for v in urllib.parse.parse_qs(q).get("s", []):
            self.send_header("Set-Cookie", v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
)PY";

TEST_F(CookieJarTest, CarriesWhatCurlCarriesForTheSameRequests)
{
    if (!ServerProcess::available("curl") || !ServerProcess::available("python3"))
        SUITE_SKIP_MISSING_PEER("curl or python3");
    std::string script = sandbox.writeFile("/server.py", QByteArray(kServer)).toStdString();
    ServerProcess server;
    int port = ServerProcess::freeLoopbackPort();
    ASSERT_TRUE(server.start("python3", {script, "{port}"}, port));
    const std::string p = std::to_string(port);
    const char *hosts[] = {"www.example.com", "shop.example.com", "www.example.co.uk", "example.co.uk",
                           "sub.www.example.com"};
    // Maps each test host to the loopback address for curl, so real host names go out in the
    // requests without a name lookup.
    std::string resolve;
    for (const char *h : hosts)
        resolve += std::string(" --resolve ") + h + ":" + p + ":127.0.0.1";
    // Each step is a separate curl process, so its cookies pass from step to step through this
    // file, which is both read and written.
    std::string curlJar = sandbox.path("/curl-jar.txt").toStdString();

    // The steps build on one another: cookies set in one are expected in later ones. Several are
    // meant to be refused, such as those for .co.uk, other.com and badexample.com, and both sides
    // must agree on that.
    struct Step {
        const char *host, *path;
        std::vector<const char *> setCookies;
    } steps[] = {
        {"www.example.com", "/docs/a.html",
         {"a=1; Path=/docs", "b=2; Domain=.example.com; Path=/", "c=3; Max-Age=3600; Path=/docs/", "s=4; Secure; Path=/",
          "d=5; Domain=.co.uk; Path=/", "e=6; Domain=other.com", "old=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT",
          "f=7; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Path=/docs/", "g=8; Domain=badexample.com"}},
        {"www.example.com", "/docs/sub/page", {}},
        // No request for "/docs": curl strips the final "/" of a cookie path, which RFC 6265 keeps.
        {"shop.example.com", "/", {}},
        {"www.example.com", "/docsx/", {}},
        {"www.example.com", "/Docs/", {}},
        {"www.example.com", "/docs/", {"a=changed; Path=/docs"}},
        {"www.example.com", "/docs/x", {}},
        {"sub.www.example.com", "/docs/x", {}},
        {"www.example.co.uk", "/", {"h=9; Domain=.example.co.uk; Path=/", "i=10; Domain=.co.uk; Path=/"}},
        {"example.co.uk", "/", {}},
        {"127.0.0.1", "/", {"n=1; Path=/", "m=2; Domain=0.0.1; Path=/"}},
        {"127.0.0.1", "/x/", {}},
    };
    for (const Step &s : steps) {
        std::string query;
        for (const char *c : s.setCookies)
            query += (query.empty() ? "?s=" : "&s=") + urlEncode(c);
        std::string url = std::string("http://") + s.host + ":" + p + s.path;
        // The quotes keep the shell from reading the "&" between query parameters as the end of
        // the command.
        std::string cmd = "curl -s --max-time 30" + resolve + " -b '" + curlJar + "' -c '" + curlJar + "' '" + url +
                          query + "'";
        int status = -1;
        // The server's body repeats the Cookie header it received, so this is what curl sent.
        const std::string carried = shellOutput(cmd, &status);
        ASSERT_EQ(status, 0) << cmd;
        // The jar is asked before it is given this step's cookies, because curl also sent its
        // request before it saw the response.
        EXPECT_EQ(join(cookieSet(get(url))), join(cookieSet(carried))) << url;
        // The result is ignored here, as refused cookies are part of the table.
        for (const char *c : s.setCookies)
            set(url, c);
    }
    // The secure cookie goes over a secure connection only.
    EXPECT_EQ(cookieSet(get("https://www.example.com/", 1)).count("s=4"), 1u);
    EXPECT_EQ(cookieSet(get("http://www.example.com/")).count("s=4"), 0u);
}

TEST_F(CookieJarTest, RefusalsAndTheRequestText)
{
    // The rows run in order against one jar and lead to the request text checked below. An expired
    // cookie is accepted with 0 and takes away the one of the same name: "gone" disappears this
    // way, and "b" does too before the last row sets it again.
    struct {
        const char *url, *header;
        int rc;
    } cases[] = {
        {"http://www.example.com/", "Set-Cookie2: a=b", COOKIE_REJECTED},
        {"http://www.example.com/", "Set-Cookie: a=b", 0},
        {"http://www.example.com/", "x=1; Domain=.co", COOKIE_REJECTED},
        {"http://www.example.com/", "x=1; Domain=.co.uk", COOKIE_REJECTED},
        {"http://www.example.com/", "x=1; Domain=.www.example.com", 0},
        {"http://www.example.com/", "x=1; Domain=xample.com", COOKIE_REJECTED},
        {"http://10.1.2.3/", "x=1; Domain=.1.2.3", COOKIE_REJECTED},
        {"http://www.example.com/", "; Path=/", COOKIE_REJECTED},
        {"about:blank", "a=b", COOKIE_REJECTED},
        {"http://www.example.com/", "b=c", 0},
        {"http://www.example.com/", "gone=1; Max-Age=60", 0},
        {"http://www.example.com/", "gone=1; Max-Age=0", 0},
        {"http://www.example.com/", "never=1; Max-Age=-1", 0},
        {"http://www.example.com/", "b=c; Expires=Thu, 01 Jan 1970 00:00:10 GMT", 0},
        {"http://www.example.com/", "b=c", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(set(c.url, c.header), c.rc) << c.url << " " << c.header;
    // Only a, x and b are left, listed in the order they were set.
    EXPECT_EQ(get("http://www.example.com/"), "a=b; x=1; b=c");
    EXPECT_EQ(get("http://www.example.org/"), "");
    EXPECT_EQ(CookieJar_setCookie(nullptr, nullptr, "a=b", 0, 0), 0) << "no jar: nothing happens";
    EXPECT_EQ(CookieJar_getPolicy(nullptr, "x"), 1);
    // With a jar but no URL the call reports 16, whereas without a jar it does nothing and returns
    // 0.
    EXPECT_EQ(CookieJar_setCookie(ctx, nullptr, "a=b", 0, 0), 16);
}

// A cookie set without a Domain goes to its own host alone; one with a Domain goes to the hosts
// below that domain too, also after a restart and when set by a host whose name is a number.
TEST_F(CookieJarTest, HostOnlyCookiesStayWithTheirHost)
{
    // Rows with Max-Age are kept across a restart; the others last for the session only.
    struct {
        const char *url, *header;
    } sets[] = {
        {"http://example.com/", "host=1; Max-Age=3600"},
        {"http://example.com/", "hostsession=2"},
        {"http://example.com/", "wide=3; Domain=example.com; Max-Age=3600"},
        {"http://example.com/", "dotted=4; Domain=.example.com"},
        {"http://www.example.com/", "www=5; Max-Age=3600"},
        {"http://10.0.0.1/", "ip=6; Domain=10.0.0.1"},
    };
    for (auto &c : sets)
        ASSERT_EQ(set(c.url, c.header), 0) << c.header;
    struct {
        const char *url, *expected;
    } gets[] = {
        {"http://example.com/", "host=1; hostsession=2; wide=3; dotted=4"},
        {"http://evil.example.com/", "wide=3; dotted=4"},
        {"http://www.example.com/", "wide=3; dotted=4; www=5"},
        {"http://a.www.example.com/", "wide=3; dotted=4"},
        {"http://notexample.com/", ""},
        {"http://10.0.0.1/", "ip=6"},
        {"http://1.10.0.0.1/", ""},
    };
    for (int round = 0; round < 2; round++) {
        for (auto &g : gets) {
            std::string want = g.expected;
            // "dotted=4; " is tried before "dotted=4", because taking out the bare text from the
            // middle would leave a doubled separator. "wide=3; dotted=4; www=5" becomes "wide=3;
            // www=5".
            if (round == 1) /* the session cookies are gone after the restart */
                for (const char *gone : {"hostsession=2; ", "dotted=4; ", "dotted=4", "ip=6"}) {
                    size_t at = want.find(gone);
                    if (at != std::string::npos)
                        want.erase(at, strlen(gone));
                }
            // When the erased cookie was the last one, its separator is left over: "host=1;
            // wide=3; " is cut to "host=1; wide=3".
            if (want.size() >= 2 && want.compare(want.size() - 2, 2, "; ") == 0)
                want.resize(want.size() - 2);
            EXPECT_EQ(get(g.url), want) << g.url << " round " << round;
        }
        // The first restart prepares round 1; the second leaves a freshly loaded jar for the
        // deletion below.
        restart();
    }
    // Deleting by domain takes a domain's cookies whether or not they go below it.
    CookieJar_deleteDomain(ctx, "example.com");
    EXPECT_EQ(get("http://example.com/"), "");
    EXPECT_EQ(get("http://www.example.com/"), "www=5");
}

TEST_F(CookieJarTest, SurvivesARestartWithPrivateFiles)
{
    ASSERT_EQ(set("http://www.example.com/a/", "p=1; Max-Age=86400; Path=/"), 0);
    // A block holds 256 bytes of text, and "long=" with its value already takes 605, more than two
    // blocks' 512.
    std::string longValue(600, 'v'); /* spans three blocks */
    ASSERT_EQ(set("http://www.example.com/a/", "long=" + longValue + "; Max-Age=86400"), 0);
    ASSERT_EQ(set("http://www.example.com/a/", "session=1"), 0);
    ASSERT_EQ(CookieJar_setPolicy(ctx, "tracker.net", COOKIEJAR_BLOCK), 0);
    EXPECT_EQ(CookieJar_setPolicy(ctx, "a.b", COOKIEJAR_BLOCK), COOKIE_BAD_POLICY);
    // A policy for tracker.net also covers ads.tracker.net. A blocked cookie is dropped without an
    // error, so the call returns 0 and the read below finds nothing.
    EXPECT_EQ(set("http://ads.tracker.net/", "t=1; Max-Age=100"), 0);
    EXPECT_EQ(get("http://ads.tracker.net/"), "");
    std::string before = get("http://www.example.com/a/b");
    EXPECT_EQ(before, "p=1; long=" + longValue + "; session=1");
    for (const char *name : {"cdata.dat", "cindex.dat", "cpolicy.dat"}) {
        // Mode 0600 lets only the owner read or write the cookies.
        struct stat st;
        ASSERT_EQ(stat(file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        EXPECT_NE(stat((file(name) + ".new").c_str(), &st), 0) << "no temporary left: " << name;
    }
    // Two lasting cookies at 20 bytes an entry make 40, although the jar holds three.
    EXPECT_EQ(slurp("cindex.dat").size(), 40u) << "session cookies stay out of the index";
    EXPECT_EQ(slurp("cpolicy.dat"), "BLOCK tracker.net\n");
    restart();
    EXPECT_EQ(get("http://www.example.com/a/b"), "p=1; long=" + longValue);
    EXPECT_EQ(CookieJar_getPolicy(ctx, "ads.tracker.net"), COOKIEJAR_BLOCK);
    // Setting the same text again keeps its blocks; a new value rewrites them.
    std::string blocks = slurp("cdata.dat");
    ASSERT_EQ(set("http://www.example.com/a/", "p=1; Max-Age=86400; Path=/"), 0);
    // Comparing all the bytes shows that neither the text nor its place in the file changed.
    EXPECT_EQ(slurp("cdata.dat"), blocks);
    ASSERT_EQ(set("http://www.example.com/a/", "p=2; Max-Age=86400; Path=/"), 0);
    std::string rewritten = slurp("cdata.dat");
    EXPECT_NE(rewritten, blocks);
    ASSERT_EQ(set("http://www.example.com/a/", "p=3; Max-Age=86400; Path=/"), 0);
    EXPECT_EQ(slurp("cdata.dat").size(), rewritten.size()) << "the freed block is reused";
    // The replaced cookie keeps its place ahead of the long one.
    EXPECT_EQ(get("http://www.example.com/a/b"), "p=3; long=" + longValue);
    CookieJar_deleteDomain(ctx, "www.example.com");
    EXPECT_EQ(CookieJar_count(ctx), 0);
    restart();
    EXPECT_EQ(CookieJar_count(ctx), 0);
    // An index without entries holds this word instead of being a file of length zero.
    EXPECT_EQ(slurp("cindex.dat"), "empty");
}

// Lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
std::string le(uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }
// One index record: five 4-byte fields, 20 bytes in all.
std::string entry(uint32_t flags, uint32_t block, uint32_t hash, uint32_t expiry, uint32_t use)
{
    return le(flags) + le(block) + le(hash) + le(expiry) + le(use);
}
// The text is 15 characters and the zero byte makes 16; the first block follows directly.
std::string header() { return std::string("CookVersion 1.0", 15) + '\0'; }
// One data block: three 4-byte numbers and then the text, filled with zeros to 12 + 256 = 268
// bytes. A next or prev of -1 means there is no such block, while used is written as given, so a
// test can make it too large.
std::string block(int32_t used, int32_t next, int32_t prev, const std::string &text)
{
    std::string b = le((uint32_t)used) + le((uint32_t)next) + le((uint32_t)prev) + text;
    b.resize(268, '\0');
    return b;
}

TEST_F(CookieJarTest, BrokenFilesGiveAnEmptyJar)
{
    // The terminator is part of the stored text, so used is 33 + 1 = 34.
    const std::string good = std::string("k=v;Domain=www.example.com;Path=/") + '\0';
    // Falls in 2033. The rows built with entry() share it, so expiry is not what sets them apart.
    const uint32_t far = 2000000000u;
    // The first row is sound, and the rows after it are broken in the way their label says. The
    // garbage index is 40 bytes, a proper multiple of 20, so its length alone does not give it
    // away.
    struct {
        const char *what;
        std::string index, data;
        int count;
    } cases[] = {
        {"valid", entry(0, 0, 0, far, 1), header() + block((int)good.size(), -1, -1, good), 1},
        {"index not a multiple of 20", entry(0, 0, 0, far, 1) + "x", header() + block((int)good.size(), -1, -1, good), 0},
        {"kind bits in the file", entry(4, 0, 0, far, 1), header() + block((int)good.size(), -1, -1, good), 0},
        {"flags past 127", entry(128, 0, 0, far, 1), header() + block((int)good.size(), -1, -1, good), 0},
        {"data header differs", entry(0, 0, 0, far, 1), "Cake" + header().substr(4) + block(10, -1, -1, good), 0},
        {"chain loops", entry(0, 0, 0, far, 1), header() + block(256, 1, -1, good) + block(256, 0, 0, good), 0},
        {"chain links to itself", entry(0, 0, 0, far, 1), header() + block(256, 0, -1, good), 0},
        {"chain leaves the file", entry(0, 0, 0, far, 1), header() + block(256, 7, -1, good), 0},
        {"used past the block", entry(0, 0, 0, far, 1), header() + block(9999, -1, -1, good), 0},
        {"first block past the file", entry(0, 3, 0, far, 1), header() + block((int)good.size(), -1, -1, good), 0},
        {"garbage", std::string(40, '\xff'), std::string(300, '\xff'), 0},
    };
    for (auto &c : cases) {
        // The jar is closed before the files are planted, so closing it cannot write over them.
        CookieJar_final(ctx);
        put("cindex.dat", c.index);
        put("cdata.dat", c.data);
        // Broken files are not an error at start: init still returns 0 and the damage shows only
        // in the count.
        ASSERT_EQ(CookieJar_init(ctx), 0) << c.what;
        EXPECT_EQ(CookieJar_count(ctx), c.count) << c.what;
        // The jar works on afterwards.
        EXPECT_EQ(set("http://www.example.org/", "z=1; Max-Age=99999"), 0) << c.what;
        EXPECT_EQ(get("http://www.example.org/"), "z=1") << c.what;
        // A null domain deletes the cookies of every domain.
        CookieJar_deleteDomain(ctx, nullptr);
    }
}

// The check the jar's start makes of each entry's chain, on its own: only a chain that reads
// whole from its first block is valid.
TEST_F(CookieJarTest, ADataChainIsValidOnlyWhenItReadsWhole)
{
    const std::string text(300, 'a');
    // 300 characters split into a full block of 256 and a rest of 44, which the terminator makes
    // 45.
    const std::string head = text.substr(0, 256), tail = text.substr(256) + '\0';
    // "k=v" is stored with a used count of 4, the fourth byte being the zero that block() fills
    // in. Starting at the second block is valid even though its prev names block 0, since the
    // chain is followed forward from the given block.
    struct {
        const char *what;
        std::string data;
        int32_t first;
        int valid;
    } cases[] = {
        {"one block", header() + block(4, -1, -1, "k=v"), 0, 1},
        {"two blocks", header() + block(256, 1, -1, head) + block((int)tail.size(), -1, 0, tail), 0, 1},
        {"from the second block", header() + block(256, 1, -1, head) + block((int)tail.size(), -1, 0, tail), 1, 1},
        {"no block", header() + block(4, -1, -1, "k=v"), -1, 0},
        {"first block past the file", header() + block(4, -1, -1, "k=v"), 1, 0},
        {"chain loops", header() + block(256, 1, -1, head) + block(256, 0, 0, head), 0, 0},
        {"chain links to itself", header() + block(256, 0, -1, head), 0, 0},
        {"chain leaves the file", header() + block(256, 7, -1, head), 0, 0},
        {"used past the block", header() + block(9999, -1, -1, head), 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        put("chain.dat", c.data);
        CookieData *d = nullptr;
        ASSERT_EQ(CookieData_open(ctx, Ustring_fromAscii(file("chain.dat").c_str()), &d), 0);
        EXPECT_EQ(CookieData_isValid(ctx, d, c.first), c.valid);
        // Loading goes over the same chain as the check, so the two must agree on each row.
        char *loaded = CookieData_load(ctx, d, c.first);
        EXPECT_EQ(loaded != nullptr, c.valid == 1) << "the text loads exactly when the chain is valid";
        Pal_Mem_free(loaded);
        CookieData_close(d);
    }
    EXPECT_EQ(CookieData_isValid(ctx, nullptr, 0), 0);
}

TEST_F(CookieJarTest, TheTwentyFirstAndThreeHundredFirstCookieEvict)
{
    // Eviction depends on when each cookie was last used, so the test moves the time itself
    // instead of waiting.
    CookieJar_setClock(ctx, fakeClock);
    g_now = 1700000000;
    for (int i = 0; i < 20; i++) {
        g_now += 10;
        // c0 has a path of its own, so a request for /only/ counts as a use of c0 and leaves the
        // rest untouched.
        std::string path = i == 0 ? "/only/" : "/other/";
        ASSERT_EQ(set("http://www.server.com/", "c" + std::to_string(i) + "=1; Max-Age=999999; Path=" + path), 0);
    }
    // A use more than a day later makes c0 recent; c1 is then the least recently used.
    g_now += 2 * 86400;
    EXPECT_EQ(get("http://www.server.com/only/"), "c0=1");
    g_now += 10;
    // The 21st cookie for this server; the count staying at 20 shows that one had to go.
    ASSERT_EQ(set("http://www.server.com/", "c20=1; Max-Age=999999; Path=/other/"), 0);
    EXPECT_EQ(CookieJar_count(ctx), 20);
    std::set<std::string> held = cookieSet(get("http://www.server.com/other/"));
    EXPECT_EQ(held.count("c20=1"), 1u);
    EXPECT_EQ(held.count("c1=1"), 0u) << "the server's least recently used cookie went";
    EXPECT_EQ(held.count("c2=1"), 1u);
    EXPECT_EQ(get("http://www.server.com/only/"), "c0=1");
    // Another server is not limited by this one.
    ASSERT_EQ(set("http://www.other.com/", "o=1; Max-Age=999999"), 0);
    // 20 for the first server and 1 for the other.
    EXPECT_EQ(CookieJar_count(ctx), 21);

    // Starts again from an empty jar, so that the loop below reaches exactly 300.
    CookieJar_deleteDomain(ctx, nullptr);
    // Each cookie has a server of its own, which keeps the limit of 20 per server out of play. The
    // one-second steps make site0 the least recently used.
    for (int i = 0; i < 300; i++) {
        g_now += 1;
        std::string host = "http://www.site" + std::to_string(i) + ".com/";
        ASSERT_EQ(set(host, "k=1; Max-Age=999999"), 0) << i;
    }
    EXPECT_EQ(CookieJar_count(ctx), 300);
    g_now += 1;
    ASSERT_EQ(set("http://www.newcomer.com/", "k=1; Max-Age=999999"), 0);
    EXPECT_EQ(CookieJar_count(ctx), 300);
    EXPECT_EQ(get("http://www.site0.com/"), "") << "the least recently used cookie went";
    EXPECT_EQ(get("http://www.site1.com/"), "k=1");
    EXPECT_EQ(get("http://www.newcomer.com/"), "k=1") << CookieJar_count(ctx);
    restart();
    // Installed again after the reopening, so that the checks below run on the time from which
    // Max-Age was counted.
    CookieJar_setClock(ctx, fakeClock);
    EXPECT_EQ(CookieJar_count(ctx), 300);
    EXPECT_EQ(get("http://www.newcomer.com/"), "k=1");
}

TEST_F(CookieJarTest, AFailedWriteReturnsNoRoomAndKeepsTheIndex)
{
    ASSERT_EQ(set("http://www.example.com/", "a=1; Max-Age=9999"), 0);
    std::string index = slurp("cindex.dat");
    // The data file's name now holds a folder that a rename cannot replace, even for root.
    ASSERT_EQ(unlink(file("cdata.dat").c_str()), 0);
    ASSERT_EQ(mkdir(file("cdata.dat").c_str(), 0700), 0);
    // A file inside keeps the folder from being empty.
    put("cdata.dat/keep", "x");
    EXPECT_EQ(set("http://www.example.com/", "b=2; Max-Age=9999"), COOKIE_NO_ROOM);
    // The index is untouched by the failed data write, so it still describes only the first
    // cookie.
    EXPECT_EQ(slurp("cindex.dat"), index);
    // The cookie that could not be written is not kept in memory either.
    EXPECT_EQ(CookieJar_count(ctx), 1);
    EXPECT_EQ(set("http://www.example.com/", "s=session"), 0) << "session cookies need no file";
}

} // namespace
