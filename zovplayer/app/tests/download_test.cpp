// The download's HTTP text helpers as tables, and the download session driven event by event
// through a scripted socket: what it writes, what it does with each answer, and what the package
// holds afterwards.
#include "peerskip.h"
#include "fixtures.h"
#include "sandbox.h"
#include "zovhost.h"
#include "zovhttp.h"
#include "zovport.h"
#include "zovsession.h"

#include <QCryptographicHash>
#include <algorithm>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Turns a string handed out by the HTTP helpers into a std::string and releases the original
// through ZovPortFree, so the tables below can compare values without leaking. A null pointer
// becomes the text "(null)", which lets a row expect "no value" and still tell it from an empty
// value, as the "Empty:" row of HeaderValues does.
std::string take(char *owned)
{
    std::string s = owned ? owned : "(null)";
    ZovPortFree(owned);
    return s;
}

// The rows fix three kinds of answer besides a real status: -2 when the text does not begin as
// HTTP (the empty string included), 0 when the status line is HTTP but gives no usable number, and
// -1 for a null pointer. "HTTP/1.0\r\n200\r\n" is 0 because the number has to stand on the first
// line, and eleven digits are 0 too rather than an overflowed value.
TEST(ZovHttp, StatusOfHeaders)
{
    const struct {
        const char *header;
        int status;
    } cases[] = {
        {"HTTP/1.0 302 Found\r\nLocation: http://x/\r\n\r\n", 302},
        {"http/1.1 200 OK\r\n\r\n", 200},
        {"HTTP/1.0   404 Not Found\r\n\r\n", 404},
        {"HTTP/1.0 206\r\n\r\n", 206},
        {"ICY 200 OK\r\n\r\n", -2},
        {"HTTP/1.0\r\n200\r\n", 0},
        {"HTTP/1.0 99999999999 big\r\n", 0},
        {"", -2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZovHttpStatus(c.header), c.status) << c.header;
    EXPECT_EQ(ZovHttpStatus(nullptr), -1);
}

// The expected value is the field's first element: it stops at ';' or ',', and folded lines are
// joined without the white space between them, so "first\r\n\tsecond " gives "firstsecond" and
// "a\n b, c" gives "ab". Field names match in either case, while the value keeps its own case,
// which redirects depend on. A missing field is -3 and a header that is not HTTP is -2.
TEST(ZovHttp, HeaderValues)
{
    const struct {
        const char *header, *name;
        int result;
        const char *value;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length:  1200\r\n\r\n", "content-length", 0, "1200"},
        {"HTTP/1.0 200 OK\r\ncontent-type: application/quibrel-zov; charset=x\r\n\r\n", "Content-Type", 0,
         "application/quibrel-zov"},
        {"HTTP/1.0 200 OK\r\nX-Long: first\r\n\tsecond \r\n\r\n", "x-long", 0, "firstsecond"},
        {"HTTP/1.0 200 OK\nX-Long: a\n b, c\n\n", "x-long", 0, "ab"},
        {"HTTP/1.0 302 Found\r\nLocation: http://Host/Path/File.ZOV\r\n\r\n", "location", 0,
         "http://Host/Path/File.ZOV"},
        // A field name inside another field's value or name is no field.
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 5\r\nX: content-length: 7\r\n\r\n", "content-length", -3, "(null)"},
        {"HTTP/1.0 200 OK\r\nContent-Lengthy: 5\r\n\r\n", "content-length", -3, "(null)"},
        {"HTTP/1.0 200 OK\r\nEmpty:\r\n\r\n", "empty", 0, ""},
        {"SIP/2.0 200 OK\r\nContent-Length: 5\r\n\r\n", "content-length", -2, "(null)"},
    };
    for (const auto &c : cases) {
        // Both outputs start with values that no successful row expects, so a call that reports
        // success without filling them in fails the comparison.
        char *value = nullptr;
        int length = -1;
        EXPECT_EQ(ZovHttpHeaderValue(&value, &length, c.name, c.header), c.result) << c.header;
        const std::string v = take(value);
        EXPECT_EQ(v, c.value) << c.header;
        // The length is compared on success alone; for a failing row the test lays down the result
        // and the null value but nothing about the length.
        if (c.result == 0) {
            EXPECT_EQ(length, int(v.size()));
        }
    }
}

TEST(ZovHttp, Addresses)
{
    const struct {
        const char *url;
        int result;
        const char *host;
        int mode, port;
    } cases[] = {
        {"http://10.0.0.172:8080/a/b.zov", 0, "10.0.0.172", 1, 8080},
        {"http://10.0.0.172/a", 0, "10.0.0.172", 1, 80},
        {"http://example.com", 0, "example.com", 2, 80},
        {"http://example.com:81", 0, "example.com:81", -1, 0},
        {"http://www.abc.com/x", 0, "www.abc.com", 2, 80},
        {"http://127.0.0.1:80/", 0, "127.0.0.1", 1, 80},
        {"http://1.2.3.255/", 0, "1.2.3.255", 2, 80},
        {"http://host:99999/", -1, nullptr, 0, 0},
        {"http://host:/", -1, nullptr, 0, 0},
        {"http:///path", -1, nullptr, 0, 0},
        {"ftp://host/", -1, nullptr, 0, 0},
        {"http://bad host/", -1, nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        char *host = nullptr;
        int mode = 0, port = 0;
        const int r = ZovHttpParseUrl(&host, &mode, &port, c.url);
        // The host is taken before the row is judged, so a host handed out by a call that then
        // fails is released as well.
        const std::string h = take(host);
        // A mode of -1 is a mark used by this table and not something the parser returns. For such
        // a row the result column is passed over and the call must return -1.
        if (c.mode < 0) {
            // "host:81" without a path: the colon is part of what is no host name.
            EXPECT_EQ(r, -1) << c.url;
            continue;
        }
        EXPECT_EQ(r, c.result) << c.url;
        if (c.result == 0) {
            EXPECT_EQ(h, c.host) << c.url;
            EXPECT_EQ(mode, c.mode) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        }
    }
}

// The request is built up in place: the request line ends with a blank line, a further header goes
// in before that blank line, and the body goes after it. The functions return the new total
// length, or -1 when the result does not fit. The order of calls therefore matters, since a header
// can no longer find its place once a body follows.
TEST(ZovHttp, RequestsInAFixedBuffer)
{
    char buffer[128];
    ASSERT_GT(ZovHttpRequestLine(buffer, sizeof buffer, "POST", "http://h/a.zov", "1.0"), 0);
    ASSERT_GT(ZovHttpAddHeader(buffer, sizeof buffer, "Range", "bytes=5000-"), 0);
    ASSERT_GT(ZovHttpAddHeader(buffer, sizeof buffer, "Content-Length", "3"), 0);
    // The body holds a zero byte, so its length is passed along and the expected text is built
    // with an explicit count of 3. The headers take 71 bytes (30 + 20 + 19 + 2), which makes the
    // total 74; a string function stopping at the zero would come out two short.
    const int n = ZovHttpAppendBody(buffer, sizeof buffer, reinterpret_cast<const uint8_t *>("a\0c"), 3);
    const std::string expected =
        std::string("POST http://h/a.zov HTTP/1.0\r\nRange: bytes=5000-\r\nContent-Length: 3\r\n\r\n") +
        std::string("a\0c", 3);
    ASSERT_EQ(n, int(expected.size()));
    EXPECT_EQ(std::string(buffer, n), expected);

    // What does not fit is refused, never written past the buffer.
    char small[40];
    EXPECT_EQ(ZovHttpRequestLine(small, sizeof small, "POST", std::string(64, 'u').c_str(), "1.0"), -1);
    // This request line with its blank line takes 27 of the 40 bytes. The Range header below would
    // add 25 (52 in all) and the body 16 (43 in all), so both must be refused although some room
    // is left.
    ASSERT_GT(ZovHttpRequestLine(small, sizeof small, "POST", "http://h/", "1.0"), 0);
    EXPECT_EQ(ZovHttpAddHeader(small, sizeof small, "Range", "bytes=123456789-"), -1);
    EXPECT_EQ(ZovHttpAppendBody(small, sizeof small, reinterpret_cast<const uint8_t *>("0123456789abcdef"), 16), -1);
    // A header is inserted before the closing blank line, so text without one has no place for it
    // and the call fails even though four bytes would still fit after "abc".
    char none[8] = "abc";
    EXPECT_EQ(ZovHttpAddHeader(none, sizeof none, "A", "b"), -1) << "no blank line";

    // The builder returns the length of the document, and the comparison uses that length, so a
    // wrong count shows up even when the text itself is right.
    char doc[256];
    const int d = ZovNotificationBuild(doc, sizeof doc, 900, "abc");
    EXPECT_EQ(std::string(doc, d),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><notification><statuscode>900</statuscode>"
              "<serverstring>abc</serverstring></notification>");
    EXPECT_EQ(ZovNotificationBuild(doc, 20, 900, "abc"), -1);

    // The length decides as well as the text: a bare "HTTP" of four bytes is not enough to call
    // the answer HTTP, and a null pointer with length 0 is answered with 0 instead of being read.
    EXPECT_EQ(ZovHttpStartsWithHttp(reinterpret_cast<const uint8_t *>("HTTP/1.0"), 8), 1);
    EXPECT_EQ(ZovHttpStartsWithHttp(reinterpret_cast<const uint8_t *>("HTTP"), 4), 0);
    EXPECT_EQ(ZovHttpStartsWithHttp(nullptr, 0), 0);
}

// ---------------------------------------------------------------------------------------------

// A socket the test answers by hand.
struct ScriptSocket {
    // The function table handed to the session. Its self pointer leads the plain functions back to
    // this object.
    ZovSessionSocket table;
    std::vector<std::string> connects;  // "host:port"
    std::vector<std::string> writes;
    std::vector<std::vector<long>> notes; // code, p1, p2
    // Where the session wants its next bytes and their count. The memory belongs to the caller of
    // read; the script only remembers the addresses until answer() fills them, and null means that
    // no read is waiting.
    uint8_t *pendingBuffer = nullptr;
    int *pendingCount = nullptr;
    int wanted = 0;
    int resets = 0;
    bool refuseConnect = false;

    // Fills the table with lambdas that capture nothing and reach their object through self. They
    // record what the session asks for and return at once; the outcome of a connect, write or read
    // comes later, when the test passes the matching event to ZovSessionHandleEvent. This makes
    // the order of events entirely the test's choice.
    ScriptSocket()
    {
        table.self = this;
        table.connect = [](void *self, ZovWChar *host, int room, int port) {
            auto *s = static_cast<ScriptSocket *>(self);
            std::string h;
            // The host comes as wide characters in an array of room elements, so the copy ends at
            // a zero or at the end of the array, whichever is first. Each character is cut to one
            // byte, which is enough for the plain ASCII hosts used here.
            for (int i = 0; i < room && host[i]; ++i)
                h.push_back(char(host[i]));
            s->connects.push_back(h + ":" + std::to_string(port));
            return s->refuseConnect ? -1 : 0;
        };
        table.write = [](void *self, const uint8_t *data, int length) {
            static_cast<ScriptSocket *>(self)->writes.emplace_back(reinterpret_cast<const char *>(data), length);
            return 0;
        };
        // On entry the count says how many bytes are wanted. It is saved and then set to 0, as for
        // a read that has started but delivered nothing; answer() later writes the real number to
        // the same address before it raises the read event.
        table.read = [](void *self, uint8_t *buffer, int *count) {
            auto *s = static_cast<ScriptSocket *>(self);
            s->pendingBuffer = buffer;
            s->pendingCount = count;
            s->wanted = *count;
            *count = 0;
            return 0;
        };
        table.notify = [](void *self, int code, long p1, long p2) {
            static_cast<ScriptSocket *>(self)->notes.push_back({code, p1, p2});
        };
        table.reset = [](void *self) { ++static_cast<ScriptSocket *>(self)->resets; };
    }
    // A copy's table.self would still point at the original object, so calls through the copy
    // would be recorded in the wrong place.
    ScriptSocket(const ScriptSocket &) = delete;
    ScriptSocket &operator=(const ScriptSocket &) = delete;
    // Forgets the records between two downloads in one test, the waiting read included, so that a
    // new session cannot be answered through a buffer of the one before it.
    void clear()
    {
        connects.clear();
        writes.clear();
        notes.clear();
        pendingBuffer = nullptr;
        pendingCount = nullptr;
        wanted = resets = 0;
    }
    // Returns 0 when nothing has been announced yet, so a loop can ask before the first
    // notification.
    long lastCode() const { return notes.empty() ? 0 : notes.back()[0]; }
};

// The session's other partner: it supplies the current socket and hears how a start ended when no
// session comes of it. Setting socket to null makes currentSocket return null, the "no socket" row
// of StartChecks.
struct ScriptTransport {
    ZovSessionTransport table;
    ScriptSocket *socket = nullptr;
    std::vector<int> finishes;
    ScriptTransport()
    {
        table.self = this;
        table.currentSocket = [](void *self) -> ZovSessionSocket * {
            auto *t = static_cast<ScriptTransport *>(self);
            return t->socket ? &t->socket->table : nullptr;
        };
        table.finish = [](void *self, int result) { static_cast<ScriptTransport *>(self)->finishes.push_back(result); };
    }
};

// Byte i is the letter 'A' + 7i mod 26, so the text runs A, H, O, V, C and so on, and goes through
// the whole alphabet before it repeats. The content depends only on the position, so
// payloadBytes(1200) begins with payloadBytes(1000), and a part stored at the wrong offset differs
// unless it is off by a multiple of 26.
QByteArray payloadBytes(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char('A' + (i * 7) % 26));
    return b;
}

// Drives one download session without a network. A test makes a package, creates the session,
// sends the request out and then supplies the answer. The session works on pkg and calls into
// transport and socket, so those must outlive it; ended() followed by a new makePackage() starts
// another round in the same test.
class ZovSession : public SandboxedTest {
protected:
    void SetUp() override
    {
        ZovStorageReset();
        // Reports 1 GiB of free space whatever the machine has, because creating a session depends
        // on the room left. The hook is global and is taken back in TearDown.
        ZovStorageSetStatfs([](const char *) -> int64_t { return int64_t(1) << 30; });
        transport.socket = &socket;
    }
    void TearDown() override
    {
        // The session goes before the package: destroying it can still store the bytes that have
        // arrived in the package, which would be freed memory the other way round.
        ZovSessionDestroy(session);
        ZovPackageFree(pkg);
        ZovStorageSetStatfs(nullptr);
    }
    // A descriptor-made package: no payload yet unless held is given.
    void makePackage(int size, const QString &more = QString(), const QByteArray &held = QByteArray())
    {
        // The metadata a download descriptor would give: the address, the access point, the code
        // that becomes the request's body, and the size. more adds further elements, for instance
        // a gateway, a report address or a digest.
        const QString meta = QStringLiteral("<animation><title>t</title><zovurl>http://origin.example/a.zov</zovurl>"
                                            "<apn>wap</apn><code>abcd</code><size>%1</size>%2</animation>")
                                 .arg(size)
                                 .arg(more);
        pkg = ZovPackageOpen(nullptr, 0);
        ASSERT_TRUE(pkg);
        const QByteArray utf8 = meta.toUtf8();
        ASSERT_TRUE(ZovPackageSetMetadataText(pkg, reinterpret_cast<const uint8_t *>(utf8.constData()), utf8.size()));
        if (!held.isEmpty()) {
            ASSERT_EQ(ZovPackageSetPayload(pkg, reinterpret_cast<const uint8_t *>(held.constData()), held.size(), 0), 1);
        }
    }
    void create()
    {
        // Creating the session already asks the socket to connect, so transport and socket must be
        // set up before this. The result is null when the start checks end the download at once;
        // the outcome is then found in transport.finishes.
        session = ZovSessionCreate(pkg, &transport.table);
    }
    // Connected and the request written: the session reads the answer.
    void requestGoesOut()
    {
        // The two events have to come in this order. Connected makes the session write its
        // request, and Written makes it ask for the first read; without the second one no buffer
        // is waiting and answer() would deliver nothing.
        ASSERT_TRUE(session);
        ZovSessionHandleEvent(session, ZovEvConnected, 0, 0);
        ZovSessionHandleEvent(session, ZovEvWritten, 0, 0);
    }
    // The server's bytes, delivered in reads of at most the wanted count.
    void answer(const QByteArray &bytes)
    {
        int at = 0;
        // Delivery stops when the bytes run out, when the session has ended (state 6), or when it
        // has not asked for another read. Bytes left over are dropped, as on a connection that the
        // session has given up, for example after it has decided to start over.
        while (at < bytes.size() && session && session->state != 6 && socket.pendingBuffer) {
            const int n = qMin(socket.wanted, int(bytes.size()) - at);
            memcpy(socket.pendingBuffer, bytes.constData() + at, size_t(n));
            *socket.pendingCount = n;
            // Cleared before the event, because handling the event usually asks for the next read
            // and sets the pointer again. Clearing it afterwards would throw that new request away
            // and end the loop after one piece.
            socket.pendingBuffer = nullptr;
            at += n;
            // The event carries no byte count. The session finds it at the address it gave to
            // read, so that must be written first.
            ZovSessionHandleEvent(session, ZovEvRead, 0, 0);
        }
    }
    // Builds a whole answer. A null type leaves out Content-Type. A length of -1 states the body's
    // real size, -2 leaves Content-Length out, and another value is stated as it is, even when the
    // body is shorter, which is how the tests make a server disagree about the size.
    static QByteArray response(const char *status, const QByteArray &body, const char *type = "application/quibrel-zov",
                               long length = -1)
    {
        QByteArray h = QByteArray("HTTP/1.0 ") + status + "\r\n";
        if (type)
            h += QByteArray("Content-Type: ") + type + "\r\n";
        if (length != -2)
            h += "Content-Length: " + QByteArray::number(qlonglong(length < 0 ? body.size() : length)) + "\r\n";
        return h + "\r\n" + body;
    }
    // Copies the bytes out, so the result stays valid after the package has been changed or freed.
    QByteArray payload() const
    {
        const uint8_t *bytes = nullptr;
        int length = 0;
        ZovPackageGetPayload(pkg, &bytes, &length);
        return QByteArray(reinterpret_cast<const char *>(bytes), length);
    }
    // Reads a number from the metadata. 0xffffffff stands for "not there", and the tables use it
    // to say that a key must not have been set.
    uint32_t field(const char *key) const
    {
        const std::u16string k = w(key);
        uint32_t v = 0;
        return ZovPackageGetInt(pkg, wc(k), &v) == 1 ? v : 0xffffffffu;
    }
    // A missing key and an empty value both give an empty string.
    QString text(const char *key) const
    {
        const std::u16string k = w(key);
        const ZovWChar *t = nullptr;
        return ZovPackageGetString(pkg, wc(k), &t) == 1 ? qs(t) : QString();
    }
    // The session ended with code: the transport destroys it then.
    void ended()
    {
        ZovSessionDestroy(session);
        // The null keeps TearDown from destroying the same session a second time.
        session = nullptr;
    }

    ScriptSocket socket;
    ScriptTransport transport;
    ZovPackage *pkg = nullptr;
    ZovDownloadSession *session = nullptr;
};

// The plain course from start to end. The connection is asked for as soon as the session exists;
// the request starts its Range at the 0 bytes held and carries the four-letter code as its body.
// The parameter after the content type must not matter, and the last progress note, 30000 of
// 30000, comes just before the completion.
TEST_F(ZovSession, AFreshDownloadStoresThePayloadAndItsDigest)
{
    const QByteArray body = payloadBytes(30000);
    makePackage(body.size());
    create();
    ASSERT_TRUE(session);
    EXPECT_EQ(socket.connects, std::vector<std::string>({"origin.example:80"}));
    requestGoesOut();
    ASSERT_EQ(socket.writes.size(), 1u);
    EXPECT_EQ(socket.writes[0], "POST http://origin.example/a.zov HTTP/1.0\r\nRange: bytes=0-\r\n"
                                "Content-Length: 4\r\n\r\nabcd");
    answer(response("200 OK", body, "application/quibrel-zov; charset=binary"));
    EXPECT_EQ(socket.lastCode(), ZovNtComplete);
    // Progress along the way: held bytes against the size.
    ASSERT_GE(socket.notes.size(), 2u);
    EXPECT_EQ(socket.notes[0][0], ZovNtProgress);
    EXPECT_EQ(socket.notes[socket.notes.size() - 2], std::vector<long>({ZovNtProgress, 30000, 30000}));
    EXPECT_EQ(payload(), body);
    EXPECT_EQ(field("curlen"), 30000u);
    EXPECT_EQ(field("validate"), 1u);
    // The metadata announced no digest, so the session stores the one it worked out: the SHA-1 of
    // the body in lower-case hexadecimal.
    EXPECT_EQ(text("reference"), QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(ZovSessionHandleEvent(session, ZovEvRead, 0, 0), -1) << "ended";
}

// The rule behind the three parts: Content-Length must equal the size minus the bytes already
// held. If it does not, the session corrects what it holds and connects again instead of storing
// bytes at a doubtful offset.
TEST_F(ZovSession, LengthsThatDisagreeStartOver)
{
    // curlen 0, size 1000, the server says 1200: the size follows and the request goes again.
    makePackage(1000);
    create();
    requestGoesOut();
    // With nothing held, 1200 is believed over the recorded 1000. The 100 bytes sent along must
    // not survive, because the whole body arrives again on the second connection.
    answer(response("200 OK", payloadBytes(1200).left(100), "application/quibrel-zov", 1200));
    EXPECT_EQ(field("size"), 1200u);
    EXPECT_EQ(socket.connects.size(), 2u) << "connected again";
    requestGoesOut();
    EXPECT_NE(socket.writes.back().find("Range: bytes=0-"), std::string::npos);
    answer(response("200 OK", payloadBytes(1200)));
    EXPECT_EQ(socket.lastCode(), ZovNtComplete);
    EXPECT_EQ(payload(), payloadBytes(1200));
    ended();
    ZovPackageFree(pkg);

    // curlen 400 of 1000: 600 more are appended.
    const QByteArray whole = payloadBytes(1000);
    makePackage(1000, QString(), whole.left(400));
    socket.clear();
    create();
    requestGoesOut();
    EXPECT_NE(socket.writes.back().find("Range: bytes=400-"), std::string::npos);
    // The package holds 400 of 1000 bytes, so an answer of 600 fits exactly and is appended.
    answer(response("200 OK", whole.mid(400)));
    EXPECT_EQ(socket.lastCode(), ZovNtComplete);
    EXPECT_EQ(payload(), whole);
    ended();
    ZovPackageFree(pkg);

    // The whole payload again for a package holding 400 bytes: dropped and fetched from 0.
    makePackage(1000, QString(), whole.left(400));
    socket.clear();
    create();
    requestGoesOut();
    // The request asked from byte 400 on, but 1000 bytes are announced instead of 600. Appending
    // them would give 1400, so the held bytes are dropped and the next request starts at 0.
    answer(response("200 OK", whole));
    EXPECT_EQ(field("curlen"), 0u);
    requestGoesOut();
    EXPECT_NE(socket.writes.back().find("Range: bytes=0-"), std::string::npos);
    answer(response("200 OK", whole));
    EXPECT_EQ(payload(), whole);
}

// The announced length grows by one with each answer. The session takes over 2000, is told 2001
// next, and so on, so the two never match and only the limit on restarts can end it. The bound of
// 20 keeps the test itself finite should that limit not work.
TEST_F(ZovSession, ServersThatNeverAgreeAreLeft)
{
    makePackage(1000);
    create();
    for (int i = 0; session && i < 20 && socket.lastCode() != ZovNtFailed; ++i) {
        requestGoesOut();
        answer(response("200 OK", QByteArray(), "application/quibrel-zov", 2000 + i));
    }
    EXPECT_EQ(socket.lastCode(), ZovNtFailed);
    // One connection for the start and at most ZovSessionMaxRestarts more.
    EXPECT_LE(socket.connects.size(), size_t(ZovSessionMaxRestarts + 1));
}

// Both the host and the path must come through as the server wrote them. Paths can differ by case
// alone, so a Location folded to lower case would ask for another file.
TEST_F(ZovSession, RedirectKeepsTheLocationsCase)
{
    makePackage(10);
    create();
    requestGoesOut();
    answer("HTTP/1.0 302 Found\r\nLocation: http://Other.example/Files/A.ZOV\r\n\r\n");
    ASSERT_EQ(socket.connects.size(), 2u);
    EXPECT_EQ(socket.connects[1], "Other.example:80");
    requestGoesOut();
    // rfind with position 0 looks only at the start of the text, so this compares the beginning of
    // the request and leaves the headers open.
    EXPECT_EQ(socket.writes.back().rfind("POST http://Other.example/Files/A.ZOV HTTP/1.0\r\n", 0), 0u);
}

// One answer per row, with the last notification, its first parameter and the validate mark it
// leaves. The parameter is the HTTP status when that is the reason, and -9 when a needed header is
// missing. A 206 ends the download even though the request had a Range. In the row without
// Content-Length validate is already 1, so the content type is accepted before the length is
// looked for.
TEST_F(ZovSession, AnswersThatEndTheDownload)
{
    const struct {
        QByteArray answer;
        long code, p1;
        uint32_t validate;
    } cases[] = {
        {response("206 Partial Content", payloadBytes(10)), ZovNtFailedDetail, 206, 0xffffffffu},
        {response("404 Not Found", QByteArray()), ZovNtFailedDetail, 404, 0xffffffffu},
        {response("200 OK", payloadBytes(10), "application/quibrel-wfd"), ZovNtSecondType, 0, 2},
        {response("200 OK", payloadBytes(10), "text/html"), ZovNtFailed, 0, 0xffffffffu},
        {response("200 OK", payloadBytes(10), nullptr), ZovNtFailedDetail, -9, 0xffffffffu},
        {response("200 OK", payloadBytes(10), "application/quibrel-zov", -2), ZovNtFailedDetail, -9, 1},
        {"SOMETHING ELSE\r\n\r\n", ZovNtNotHttp, 0, 0xffffffffu},
        {"HTTP/1.0 302 Found\r\n\r\n", ZovNtFailedDetail, -9, 0xffffffffu},
        {"HTTP/1.0 200 OK\r\nX: " + QByteArray(1100, 'x') + "\r\n\r\n", ZovNtFailed, 0, 0xffffffffu},
    };
    for (const auto &c : cases) {
        makePackage(10);
        socket.clear();
        create();
        requestGoesOut();
        answer(c.answer);
        ASSERT_FALSE(socket.notes.empty()) << c.answer.left(40).toStdString();
        EXPECT_EQ(socket.lastCode(), c.code) << c.answer.left(40).toStdString();
        EXPECT_EQ(socket.notes.back()[1], c.p1) << c.answer.left(40).toStdString();
        EXPECT_EQ(field("validate"), c.validate) << c.answer.left(40).toStdString();
        // State 6 is the end state. The session still exists here, because ending does not destroy
        // it; that is left to the transport, whose part ended() plays.
        EXPECT_EQ(session->state, 6);
        ended();
        ZovPackageFree(pkg);
        // Without the null, TearDown would free the last row's package again.
        pkg = nullptr;
    }
}

// What is checked before there is a session. Each refusal gives null and one result to the
// transport: 0 when the payload is complete already, -3 when there is no room, -1 for the other
// refusals. validate 2 is the mark that the quibrel-wfd answer leaves in
// AnswersThatEndTheDownload, so a package marked that way is not asked for again.
TEST_F(ZovSession, StartChecks)
{
    // Complete already: no session, the transport hears success.
    makePackage(5, QString(), "12345");
    create();
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(transport.finishes, std::vector<int>({0}));
    ZovPackageFree(pkg);

    // A finish of 99 is this table's mark for "the session starts": nothing is reported and one
    // connection is made. The gateway row needs both address and port; with the port missing the
    // start is refused instead of falling back on port 80.
    const struct {
        QString more;
        int size;
        bool noStorage, noSocket;
        int finish;
        size_t connects;
    } cases[] = {
        {"<validate>2</validate>", 10, false, false, -1, 0},
        {"", 10, true, false, -3, 0},
        {"", 10, false, true, -1, 0},
        {"<wapgw>10.0.0.172</wapgw><wapgwport>8080</wapgwport>", 10, false, false, 99, 1},
        {"<wapgw>10.0.0.172</wapgw>", 10, false, false, -1, 0},
        {"", 0x7fffffff, false, false, -1, 0},
    };
    for (const auto &c : cases) {
        transport.finishes.clear();
        socket.clear();
        transport.socket = c.noSocket ? nullptr : &socket;
        // The unary plus turns each lambda into a plain function pointer, which gives both sides
        // of the choice the same type. The hook is set before create(), where the room is looked
        // at.
        ZovStorageSetStatfs(c.noStorage ? +[](const char *) -> int64_t { return 0; }
                                        : +[](const char *) -> int64_t { return int64_t(1) << 30; });
        makePackage(c.size, c.more);
        create();
        EXPECT_EQ(socket.connects.size(), c.connects) << c.more.toStdString();
        if (c.finish == 99) {
            ASSERT_TRUE(session);
            // The package's address names origin.example, yet the connection goes to the gateway
            // from the metadata.
            EXPECT_EQ(socket.connects[0], "10.0.0.172:8080") << "the gateway serves every request";
            ended();
        } else {
            EXPECT_EQ(session, nullptr) << c.more.toStdString();
            EXPECT_EQ(transport.finishes, std::vector<int>({c.finish})) << c.more.toStdString();
        }
        ZovPackageFree(pkg);
        pkg = nullptr;
    }
}

// With a report address the download has a second exchange. After the last byte the session
// connects again and posts a small document with status 900 and the package's code; completion is
// announced once that has been written, without waiting for an answer to it.
TEST_F(ZovSession, TheCompletionReportGoesToTheReportAddress)
{
    const QByteArray body = payloadBytes(20480);
    makePackage(body.size(), "<reporturl>http://origin.example/report</reporturl>");
    create();
    requestGoesOut();
    answer(response("200 OK", body));
    EXPECT_NE(socket.lastCode(), ZovNtComplete) << "not before the report";
    ASSERT_EQ(socket.connects.size(), 2u);
    ZovSessionHandleEvent(session, ZovEvConnected, 0, 0);
    const std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><notification><statuscode>900</statuscode>"
                            "<serverstring>abcd</serverstring></notification>";
    // The report goes out in one write, and its Content-Length must count the document alone, not
    // the headers. It has no Range header, unlike a download request.
    EXPECT_EQ(socket.writes.back(), "POST http://origin.example/report HTTP/1.0\r\nContent-Length: " +
                                        std::to_string(doc.size()) + "\r\n\r\n" + doc);
    ZovSessionHandleEvent(session, ZovEvWritten, 0, 0);
    EXPECT_EQ(socket.lastCode(), ZovNtComplete);
    EXPECT_EQ(payload(), body);
}

// A digest already in the metadata is compared with the body's SHA-1 instead of being replaced by
// it. On a mismatch the download fails and the stored bytes are dropped, so a later attempt starts
// from 0.
TEST_F(ZovSession, AnAnnouncedDigestMustMatch)
{
    const QByteArray body = payloadBytes(100);
    makePackage(body.size(), "<reference>" + QString(40, QChar('0')) + "</reference>");
    create();
    requestGoesOut();
    answer(response("200 OK", body));
    EXPECT_EQ(socket.lastCode(), ZovNtFailed);
    EXPECT_EQ(field("curlen"), 0u) << "the payload is not kept";
    ended();
    ZovPackageFree(pkg);

    // Given in upper case on purpose: the session writes digests in lower case itself, so the
    // comparison must not depend on the letters' case.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().toUpper());
    makePackage(body.size(), "<reference>" + digest + "</reference>");
    socket.clear();
    create();
    requestGoesOut();
    answer(response("200 OK", body));
    EXPECT_EQ(socket.lastCode(), ZovNtComplete);
}

// The first table raises its events right after the start, before a connection is reported, and
// checks that the socket's trouble is passed on under a code of its own. An event number the
// session does not know ends the download as a plain failure.
TEST_F(ZovSession, TransportEventsAndPartialBodiesKeptForResume)
{
    const struct {
        int event;
        long code;
    } events[] = {{ZovEvStop, ZovNtFailed},           {ZovEvRefused, ZovNtRefused},
                  {ZovEvWriteTimeout, ZovNtWriteTimeout}, {ZovEvHostNotFound, ZovNtHostNotFound},
                  {ZovEvReadError, ZovNtReadFailed},  {999, ZovNtFailed}};
    for (const auto &e : events) {
        makePackage(10);
        socket.clear();
        create();
        ZovSessionHandleEvent(session, e.event, 0, 0);
        EXPECT_EQ(socket.lastCode(), e.code) << e.event;
        ended();
        ZovPackageFree(pkg);
        pkg = nullptr;
    }

    // A read error after the status line: the status is the detail.
    makePackage(10);
    socket.clear();
    create();
    requestGoesOut();
    // The status line is complete but the header is not, so the read error finds a status of 500
    // already known and reports it as the detail instead of the general read failure.
    answer("HTTP/1.0 500 Oops\r\n");
    ZovSessionHandleEvent(session, ZovEvReadError, 0, 0);
    EXPECT_EQ(socket.notes.back(), std::vector<long>({ZovNtFailedDetail, 500, 0}));
    ended();
    ZovPackageFree(pkg);

    // Half the body, then the connection fails: destroying the session keeps what arrived.
    const QByteArray body = payloadBytes(3000);
    makePackage(body.size());
    socket.clear();
    create();
    requestGoesOut();
    // The cut counts the header too. That takes 80 bytes here, so of the 1524 bytes at most 1444
    // belong to the body.
    answer(response("200 OK", body).left(1024 + 500));
    ZovSessionHandleEvent(session, ZovEvReadError, 0, 0);
    ended();
    // How much is kept is left open; it has to be more than nothing and an exact beginning of the
    // body, which is what a later Range request builds on. A missing curlen would come back as
    // 0xffffffff, which is -1 as an int and fails the check as well.
    const int held = int(field("curlen"));
    EXPECT_GT(held, 0);
    EXPECT_EQ(payload(), body.left(held));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Whole downloads: the download screen, MTDownloads over the data-link stand-in, tinyproxy as the
// carrier's gateway and a python3 origin server, both started by the test.

#include "napi.h"
#include "programdriver.h"
#include "screenshot.h"
#include "serverprocess.h"
#include "testfiles.h"
#include "uiscript.h"
#include "wait.h"
#include "zovdownloads.h"
#include "zovdownloadscreen.h"
#include "zovlistscreen.h"
#include "zovnavigation.h"
#include "zovplaymainwidget.h"
#include "zovplaywidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <qsocket.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <atomic>
#include <cstring>
#include <QElapsedTimer>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the real download screen against two local servers. The requests go from the player to
// tinyproxy and from there to the python3 origin, which logs what it was asked. Tests write a
// package with writePartial, run it with download and read the result back from the file with
// held, so they judge what was saved and not what is in memory.
class ZovDownloadRun : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!ServerProcess::available("tinyproxy") || !ServerProcess::available("python3"))
            SUITE_SKIP_MISSING_PEER("tinyproxy or python3");
        // The navigation, storage, scripted answers and data link are global to the process, so
        // what an earlier test left has to be cleared before this one starts.
        ZovResetState();
        ZovStorageReset();
        ZovStorageSetStatfs([](const char *) -> int64_t { return int64_t(1) << 30; });
        UiScript::clear();
        NAPI_Reset();
        // Tells the data link that the profile for this access point comes up. The fault tests
        // overwrite the same file with other results and then reset the link.
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\napn=qrtnwap\nresult=up\n");

        // A playing movie that also carries a picture of noise, so the body arrives in many reads
        // and several write-buffer steps.
        zovw::Movie movie(240, 266, 12 << 8);
        movie.add(zovw::setBackground(40, 90, 200));
        std::vector<uint32_t> noise(160 * 160);
        // A fixed seed gives the same picture on each run, so a failure can be repeated. The noise
        // hardly compresses, and setting the top byte to 0xff makes the pixels opaque.
        uint32_t rng = 7;
        for (uint32_t &px : noise) {
            rng = rng * 1664525u + 1013904223u;
            px = rng | 0xff000000u;
        }
        movie.add(zovw::defineBitsLossless(9, 160, 160, noise, 5));
        movie.frame();
        const zovw::Bytes image = movie.image();
        payload = QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size()));
        // The tests of partial and repeated writes rest on a body larger than several write
        // buffers. If the movie ever became smaller they would pass without testing that, so the
        // size is checked here.
        ASSERT_GT(payload.size(), 3 * ZovSessionWriteBufferSize);
        payloadFile = sandbox.writeFile("/srv/payload.bin", payload);
        log = sandbox.path("/srv/requests.log");
        const int originPort = ServerProcess::freeLoopbackPort();
        ASSERT_TRUE(origin.start("python3", {std::string(ZOVPLAYER_TESTS_DIR) + "/origin_server.py", "{port}",
                                             payloadFile.toStdString(), log.toStdString()},
                                 originPort))
            << "origin server";
        base = QStringLiteral("http://127.0.0.1:%1").arg(originPort);

        // The port is chosen before the proxy starts because two files need it: the proxy's own
        // configuration and the player's, which names the proxy as its gateway.
        proxyPort = ServerProcess::freeLoopbackPort();
        const QString conf = sandbox.writeFile(
            "/srv/tinyproxy.conf", QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                                                  "LogLevel Critical\nLogFile \"%2\"\nAllow 127.0.0.1\n")
                                       .arg(proxyPort)
                                       .arg(sandbox.path("/srv/tinyproxy.log"))
                                       .toUtf8());
        // With -d tinyproxy stays in the foreground, so the process started here is the proxy
        // itself and can be stopped in TearDown.
        ASSERT_TRUE(proxy.start("tinyproxy", {"-d", "-c", conf.toStdString()}, proxyPort)) << "tinyproxy";
        sandbox.writeFile("/kelvo/appwrite/setup/zovplayer.cfg",
                          QStringLiteral("[Download]\nGateway = 127.0.0.1\nGatewayPort = %1\n").arg(proxyPort).toUtf8());
        QDir().mkpath(sandbox.path("/kelvolocal/download/qarnel/MyTavro"));
    }
    void TearDown() override
    {
        // The screens are single instances that would otherwise live on into the next test.
        // Deleting a null pointer does nothing, so a test that never reached one of them is no
        // special case.
        delete ZovDownLWidget::existingInstance();
        delete ZovListMainWidget::existingInstance();
        delete ZovPlayMainWidget::existingInstance();
        QApplication::processEvents();
        // Outside a running event loop processEvents leaves deleteLater requests waiting, so they
        // are delivered explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZovStorageSetStatfs(nullptr);
        UiScript::clear();
        // Neither server has anything to finish.
        proxy.stop(300);
        origin.stop(300);
    }
    // A package as a descriptor leaves it: metadata, no payload yet (or the first held bytes).
    QString writePartial(const QString &name, const QString &url, const QString &more = QString(), int held = 0)
    {
        // name and url are put in together in one pass; the later calls then replace the lowest
        // marker that is left, first %3, then %4, then %5.
        const QString meta = QStringLiteral("<animation><title>%1</title><zovurl>%2</zovurl><apn>wap</apn>"
                                            "<code>c0de</code><size>%3</size><curlen>%4</curlen>%5</animation>")
                                 .arg(name, url)
                                 .arg(payload.size())
                                 .arg(held)
                                 .arg(more);
        // The stored bytes and the curlen above come from the same number. They must agree, since
        // the download goes on from there.
        const QByteArray part = payload.left(held);
        return sandbox.writeFile("/kelvolocal/download/qarnel/MyTavro/" + name + ".zov",
                                 packageFile(meta, zovw::Bytes(part.begin(), part.end())));
    }
    // Starts the download and waits for its end on the list (or the play screen).
    void download(const QString &path, int answer)
    {
        // The answer is queued before the start, because the message box comes up while the wait
        // below is running events and nobody could supply it then.
        UiScript::push(answer);
        ZovStartDownload(path);
        // Lets the start reach the screen, which has to exist for the check and the screenshot
        // that follow.
        QApplication::processEvents();
        ASSERT_TRUE(ZovDownLWidget::existingInstance());
        if (!shotTaken) {
            shotTaken = true;
            saveScreenshot(ZovDownLWidget::existingInstance(), "zovplayer_download");
        }
        // The end is recognised by the player leaving the download screen, whether it succeeded or
        // not. The callers tell the cases apart by the messages shown and the saved file.
        ASSERT_TRUE(waitUntil([&] {
            QApplication::processEvents();
            return ZovState().currentScreen != ZovScreenDownload;
        })) << requests().toStdString();
        QApplication::processEvents();
    }
    QByteArray held(const QString &path, int *state = nullptr) const
    {
        // Loads the file anew each time. A file that cannot be loaded gives "(no package)", so it
        // is not mistaken for a package with an empty payload.
        ZovPackage *pkg = ZovLoadPackageFile(path);
        if (!pkg)
            return "(no package)";
        if (state)
            *state = ZovPackageDownloadState(pkg);
        const uint8_t *bytes = nullptr;
        int length = 0;
        ZovPackageGetPayload(pkg, &bytes, &length);
        // The bytes belong to the package, so they are copied before it is freed.
        const QByteArray out(reinterpret_cast<const char *>(bytes), length);
        ZovPackageFree(pkg);
        return out;
    }
    QString requests() const { return QString::fromLatin1(readFileBytes(log)); }
    static bool shownContains(const QString &text)
    {
        // Looks through the messages shown since the last clear, which is why tests that download
        // more than once clear the script in between.
        for (const QString &line : UiScript::shown())
            if (line.contains(text))
                return true;
        return false;
    }

    ServerProcess origin, proxy;
    QByteArray payload;
    QString payloadFile, log, base;
    int proxyPort = 0;
    bool shotTaken = false;
};

// State 1 is a complete package; the interrupted test below shows 2 for a partial one. Besides the
// file, the list must be told to read its folder again, because the package it knew has changed.
TEST_F(ZovDownloadRun, FreshDownloadThroughTheGatewayThenPlays)
{
    const QString path = writePartial("dance", base + "/pkg.zov");
    download(path, 0);   // "Download finished, are your sure to play?" -> Yes
    EXPECT_TRUE(shownContains("Download finished, are your sure to play?")) << requests().toStdString();
    int state = 0;
    EXPECT_EQ(held(path, &state), payload);
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(requests().contains("POST /pkg.zov bytes=0- c0de")) << requests().toStdString();
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenPlay));
    QApplication::processEvents();
    ASSERT_TRUE(ZovPlayMainWidget::existingInstance());
    EXPECT_TRUE(ZovPlayMainWidget::existingInstance()->playWidget()->instance()) << "the digest checks out";
    ASSERT_TRUE(ZovListMainWidget::existingInstance());
    EXPECT_TRUE(ZovListMainWidget::existingInstance()->needsReload());
}

// /redirect.zov leads to /Pkg.zov with a capital P, so a path folded to lower case would show in
// the origin's log.
TEST_F(ZovDownloadRun, RedirectAndReport)
{
    const QString path = writePartial("moved", base + "/redirect.zov", "<reporturl>" + base + "/report</reporturl>");
    download(path, 1);   // No: back to the list
    EXPECT_EQ(held(path), payload) << requests().toStdString();
    EXPECT_TRUE(requests().contains("POST /Pkg.zov bytes=0-")) << "the Location's case kept: " << requests().toStdString();
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    // The completion notification is a well-formed document.
    const QString report = log + ".report";
    // The player announces completion when the report has been written to its socket. The origin
    // is another process and may store it a little later, so the file is waited for.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(report).size() > 0; }));
    QProcess lint;
    // An outside XML reader judges the document: a malformed one gives an exit code other than 0,
    // and the path expression returns the status code's text.
    lint.start("xmllint", {"--xpath", "string(/notification/statuscode)", report});
    ASSERT_TRUE(lint.waitForFinished(SUITE_WAIT_MS));
    EXPECT_EQ(lint.exitCode(), 0);
    EXPECT_EQ(lint.readAllStandardOutput().trimmed(), "900");
}

// The origin breaks off the first answer. What has arrived must be saved as an exact beginning of
// the payload, and the second run must ask from just that length on, so the log has to show a
// Range that starts at first.size().
TEST_F(ZovDownloadRun, ACutDownloadResumesWhereItStopped)
{
    const QString path = writePartial("flaky", base + "/flaky.zov");
    download(path, 0);   // "Download failed!" -> Ok
    EXPECT_TRUE(shownContains("Download failed!")) << requests().toStdString();
    int state = 0;
    const QByteArray first = held(path, &state);
    EXPECT_EQ(state, 2) << "kept as a partial package";
    ASSERT_GT(first.size(), 0);
    EXPECT_EQ(first, payload.left(first.size()));

    UiScript::clear();
    download(path, 1);
    EXPECT_TRUE(shownContains("Download finished, are your sure to play?")) << requests().toStdString();
    EXPECT_EQ(held(path, &state), payload);
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(requests().contains(QStringLiteral("POST /flaky.zov bytes=%1-").arg(first.size())))
        << requests().toStdString();
}

// A 404 must neither add to nor remove what the package held, and the two rows try it with nothing
// and with 100 bytes.
TEST_F(ZovDownloadRun, FailuresLeaveThePackageAsItWas)
{
    const struct {
        const char *name, *url;
        int held;
    } cases[] = {{"missing", "/nothing.zov", 0}, {"missing2", "/nothing.zov", 100}};
    for (const auto &c : cases) {
        UiScript::clear();
        const QString path = writePartial(c.name, base + c.url, QString(), c.held);
        download(path, 0);
        EXPECT_TRUE(shownContains("Download failed!")) << c.name;
        EXPECT_EQ(held(path), payload.left(c.held)) << c.name;
        EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList)) << c.name;
    }

    // No link comes up: the download ends with the link time-out's message, not a hang. The data
    // link refuses at once here, so the transport does not start.
    sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\napn=qrtnwap\nresult=refuse\n");
    // The link is reset so that it goes by the file just written and not by the profile from
    // SetUp.
    NAPI_Reset();
    UiScript::clear();
    const QString path = writePartial("nolink", base + "/pkg.zov");
    ZovStartDownload(path);
    QApplication::processEvents();
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    EXPECT_EQ(held(path), QByteArray());
}

// Every start of the download screen connects the transport's back(int) to it, and the screen
// lives until the list is shown again, so several starts can reach one screen: the connection
// stays single (a second one would run the end of a download, its save and its package's
// release, twice). Here each start fails at the data link, before any list event runs.
TEST(ZovDownloadScreen, BackIsConnectedOnceHoweverOftenItStarts)
{
    TestSandbox sandbox;
    ZovResetState();
    ZovStorageReset();
    ZovStorageSetStatfs([](const char *) -> int64_t { return int64_t(1) << 30; });
    UiScript::clear();
    sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\napn=qrtnwap\nresult=refuse\n");
    NAPI_Reset();
    const QString path = sandbox.writeFile(
        "/kelvolocal/download/qarnel/MyTavro/a.zov",
        packageFile("<animation><title>a</title><zovurl>http://127.0.0.1:9/a.zov</zovurl><apn>wap</apn>"
                    "<size>100</size><curlen>0</curlen></animation>",
                    zovw::Bytes()));
    // QObject::receivers is protected; a pointer to it taken through a subclass may be used.
    struct Peek : QObject {
        using QObject::receivers;
    };
    // Although it is named through Peek, the pointer's type is that of a QObject member, because
    // the using declaration only makes the base's function accessible. That is why it can be
    // applied to a transport that is no Peek.
    const auto receivers = &Peek::receivers;
    ZovDownLWidget *screen = ZovDownLWidget::instance(nullptr);
    for (int i = 0; i < 3; ++i) {
        UiScript::push(0);   // "Download failed!"
        ZovPathEvent start(ZovEventDownload, path);
        // sendEvent handles the event before it returns and does not take it over, so it can live
        // on the stack and its effects can be checked right away.
        QCoreApplication::sendEvent(screen, &start);
        // The same screen must have served the start. If a new one were made each time, a count of
        // one connection would prove nothing.
        ASSERT_EQ(screen, ZovDownLWidget::existingInstance());
        ASSERT_TRUE(screen->transport());
        EXPECT_EQ(1, (screen->transport()->*receivers)(SIGNAL(back(int)))) << "start " << i + 1;
    }
    // This test has no fixture to tidy up, so the screens, the storage hook and the script are put
    // back by hand while the sandbox still exists.
    delete screen;
    delete ZovListMainWidget::existingInstance();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ZovStorageSetStatfs(nullptr);
    UiScript::clear();
}

// A gateway set by name is looked up (once, without waiting on the GUI thread) and serves as
// the address does.
TEST_F(ZovDownloadRun, AGatewayGivenByNameServesAsItsAddress)
{
    sandbox.writeFile("/kelvo/appwrite/setup/zovplayer.cfg",
                      QStringLiteral("[Download]\nGateway = localhost\nGatewayPort = %1\n").arg(proxyPort).toUtf8());
    const QString path = writePartial("named", base + "/pkg.zov");
    download(path, 1);   // No: back to the list
    EXPECT_EQ(held(path), payload) << requests().toStdString();
}

// A gateway name the resolver answers "try again" for is asked again, three seconds apart and at
// most six times, on the event loop: an answer on the third attempt downloads, a resolver that
// never answers or knows no such name ends the download with its message.
namespace {
// Both counters are atomic because a look-up runs away from the GUI thread, while the test sets
// and reads them there.
std::atomic<int> g_lookups{0};
std::atomic<int> g_busyAnswers{0};
// Takes the system resolver's place and answers with its error codes. The call is counted before
// the name is looked at, so look-ups of unknown names count too.
int busyResolver(const char *name, in_addr *address)
{
    ++g_lookups;
    if (std::strcmp(name, "gateway.test") != 0)
        return EAI_NONAME;
    // The old value is compared and then lowered. With 2 busy answers the first two calls see 2
    // and 1 and say "try again", and the third sees 0 and gets the address. With 100 the attempts
    // run out long before the answers do.
    if (g_busyAnswers-- > 0)
        return EAI_AGAIN;
    return inet_pton(AF_INET, "127.0.0.1", address) == 1 ? 0 : EAI_FAIL;
}
} // namespace

TEST_F(ZovDownloadRun, AGatewayLookUpThatAsksToTryAgainIsRetried)
{
    sandbox.writeFile("/kelvo/appwrite/setup/zovplayer.cfg",
                      QStringLiteral("[Download]\nGateway = gateway.test\nGatewayPort = %1\n").arg(proxyPort).toUtf8());
    // The resolver is shared by the whole process, so it is set back to the default at the end of
    // the test.
    ZovLinkSocket::setResolver(busyResolver);
    const struct {
        const char *name;
        int busy;          // "try again" answers before the address
        bool downloads;
        int lookups;
    } cases[] = {
        {"third", 2, true, 3},
        {"never", 100, false, ZovLinkSocket::ResolveAttempts},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UiScript::clear();
        g_lookups = 0;
        g_busyAnswers = c.busy;
        const QString path = writePartial(c.name, base + "/pkg.zov");
        // Started before the download, so that it covers the pauses as well. Three look-ups have
        // two pauses between them and six have five, which gives the least time that must have
        // passed.
        QElapsedTimer clock;
        clock.start();
        download(path, 1);
        EXPECT_EQ(g_lookups, c.lookups);
        // The attempts were spaced, not run back to back.
        EXPECT_GE(clock.elapsed(), qint64(c.lookups - 1) * ZovLinkSocket::ResolveRetryMs);
        EXPECT_EQ(held(path), c.downloads ? payload : QByteArray()) << requests().toStdString();
        // The failure message must appear in the failing row and must not appear in the other.
        EXPECT_EQ(shownContains("Download failed!"), !c.downloads);
    }
    // A name the resolver does not know: one look-up, no waiting.
    sandbox.writeFile("/kelvo/appwrite/setup/zovplayer.cfg",
                      QStringLiteral("[Download]\nGateway = nowhere.test\nGatewayPort = %1\n").arg(proxyPort).toUtf8());
    UiScript::clear();
    g_lookups = 0;
    const QString path = writePartial("unknown", base + "/pkg.zov");
    download(path, 1);
    // "No such name" is a final answer. Asking again would only keep the user waiting, so a single
    // look-up must be made.
    EXPECT_EQ(g_lookups, 1);
    EXPECT_TRUE(shownContains("Download failed!"));
    ZovLinkSocket::setResolver(nullptr);
}

// What can go wrong around the transfer itself: the data link, the profile, the package file and
// the final save. Each ends on the list with the package file as it was before the download.
TEST_F(ZovDownloadRun, LinkProfileFileAndSaveFaultsKeepThePackage)
{
    const QString journal = sandbox.path("/srv/napi.log");
    // Makes the data link write its calls to a file, from which the rows see how far the download
    // got. The variable holds for the whole process and is removed at the end.
    qputenv("NAPI_JOURNAL", QFile::encodeName(journal));
    QString elevenProfiles;
    for (int i = 0; i < 10; ++i)
        elevenProfiles += QStringLiteral("[p%1]\napn=internet\nresult=up\n").arg(i);
    // The fitting profile comes after ten that do not fit, so a search that stops at ten entries
    // would miss it.
    elevenProfiles += "[wap]\napn=qrtnwap\nresult=up\n";
    // A plain file in the place of a folder. Creating something beneath it fails for every user,
    // root included, which taking away permissions would not guarantee.
    const QString blocker = sandbox.writeFile("/srv/blocker", "not a folder");
    // The journal columns say how far a row must and must not get. Without a fitting profile the
    // link is opened with an empty name, hence the two spaces before the arrow, and never with the
    // "other" one. With the package missing the link is not even initialised. The row with the
    // failing save still shows the success question, because the transfer itself was complete.
    const struct {
        const char *what;
        QString links;
        bool packageMissing, saveBlocked;
        const char *message;             // shown to the user, or null
        const char *journalHas, *journalLacks;
        bool whole;                      // the package ends holding the whole payload
    } cases[] = {
        {"the link fails", "[wap]\napn=qrtnwap\nresult=fail\n", false, false, "Download failed!",
         "NAPI_Fini", nullptr, false},
        {"no profile names the gateway's access point", "[other]\napn=internet\nresult=up\n", false, false,
         nullptr, "NAPI_OpenLink  -> ", "NAPI_OpenLink other", false},
        {"the gateway's profile is the eleventh", elevenProfiles, false, false,
         "Download finished, are your sure to play?", "NAPI_OpenLink wap -> up", nullptr, true},
        {"the package file is missing", "[wap]\napn=qrtnwap\nresult=up\n", true, false, nullptr, nullptr,
         "NAPI_Init", false},
        {"the save at the end fails", "[wap]\napn=qrtnwap\nresult=up\n", false, true,
         "Download finished, are your sure to play?", "NAPI_CloseLink", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UiScript::clear();
        sandbox.writeFile("/usr/setup/napi_links.ini", c.links.toUtf8());
        NAPI_Reset();
        // The journal is started afresh for each row, or a call made in an earlier row would
        // satisfy this one.
        QFile::remove(journal);
        ZovResetState();
        ZovStorageReset();
        const QString path = writePartial("fault", base + "/pkg.zov");
        // The package's bytes and state are noted before the run. They are the measure for "as it
        // was" in the rows that fail.
        int stateBefore = 0;
        const QByteArray before = held(path, &stateBefore);
        if (c.packageMissing)
            QFile::remove(path);
        if (c.saveBlocked) {
            // A store on the card whose folder cannot be made: the package would move there.
            ZovStorageSetChoice(ZovStorageCard);
            ZovState().askSaveLocation = false;   // the run's first download would reset the folder
            ZovState().saveFolder = blocker + "/";
        }
        download(path, c.whole || c.saveBlocked ? 1 : 0);   // "No" to playing; "Ok" to a failure
        EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
        if (c.message)
            EXPECT_TRUE(shownContains(c.message));
        else
            EXPECT_TRUE(UiScript::shown().isEmpty()) << UiScript::shown().join('|').toStdString();
        const QString calls = QString::fromUtf8(readFileBytes(journal));
        if (c.journalHas) {
            EXPECT_TRUE(calls.contains(c.journalHas)) << calls.toStdString();
        }
        if (c.journalLacks) {
            EXPECT_FALSE(calls.contains(c.journalLacks)) << calls.toStdString();
        }
        if (c.packageMissing) {
            EXPECT_FALSE(QFileInfo::exists(path));
        } else if (c.whole) {
            EXPECT_EQ(held(path), payload);
        } else {
            int state = 0;
            EXPECT_EQ(held(path, &state), before);
            EXPECT_EQ(state, stateBefore);
        }
        // The row with the failing save had switched the store to the card. After the run the
        // choice must be the phone again, so that one failed save does not redirect later ones.
        EXPECT_EQ(ZovStorageGetChoice(), int(ZovStoragePhone));
        QFile::remove(path);
    }
    qunsetenv("NAPI_JOURNAL");
}

// The whole program as a user meets a download: the player shows its list, a browser hands it a
// download descriptor (the program started with the descriptor's path passes it to the running
// player), the package comes through the gateway, the user answers Yes to play, and the animation
// shows on the screen; the saved package holds the whole payload.
TEST_F(ZovDownloadRun, TheProgramDownloadsAHandedOverDescriptorAndPlaysIt)
{
    const QString program = QCoreApplication::applicationDirPath() + "/zovplayer";
    ProgramDriver drv("zovplayer", program, sandbox.root());
    ASSERT_TRUE(drv.start()) << drv.log().toStdString();
    ASSERT_TRUE(drv.waitForText("list", "Mobile Animation")) << drv.log().toStdString();
    // The answer is handed over in advance, since the question comes up in the other process
    // whenever the download ends.
    EXPECT_EQ(drv.answer(0), "ok");   // "Download finished, are your sure to play?" -> Yes

    const QString descriptor = sandbox.writeFile(
        "/tmp/dance.dd", QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><animation><title>dance</title>"
                                        "<zovurl>%1/pkg.zov</zovurl><apn>wap</apn><code>c0de</code><size>%2</size>"
                                        "</animation>")
                             .arg(base)
                             .arg(payload.size())
                             .toUtf8());
    QProcess browser;
    // The second process only passes the path on. It has to end by itself with code 0 while the
    // first goes on running.
    browser.start(program, {descriptor});
    ASSERT_TRUE(browser.waitForFinished(SUITE_WAIT_MS));
    EXPECT_EQ(browser.exitCode(), 0) << browser.readAllStandardError().toStdString();

    const QString path = sandbox.path("/kelvolocal/download/qarnel/MyTavro/dance.zov");
    int state = 0;
    // held sets state while it reads the file, and && makes sure that this happens before state is
    // compared. A file not yet saved or only partly filled just means another try.
    ASSERT_TRUE(waitUntil([&] { return held(path, &state) == payload && state == 1; }))
        << requests().toStdString() << drv.log().toStdString();
    EXPECT_TRUE(requests().contains("POST /pkg.zov bytes=0- c0de")) << requests().toStdString();
    // The movie's blue background fills the play screen.
    auto blue = [](const QImage &shot) {
        int n = 0;
        const QImage rgb = shot.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const QColor c = rgb.pixelColor(x, y);
                // A pixel counts when its three colours are each less than 12 away from the
                // movie's background (40, 90, 200); the comparison adds 1 or 0.
                n += std::abs(c.red() - 40) < 12 && std::abs(c.green() - 90) < 12 && std::abs(c.blue() - 200) < 12;
            }
        return n;
    };
    // The movie is 240 by 266, or 63840 pixels. Asking for more than 40000 blue ones proves that
    // it fills the screen and leaves room for the picture and for other things drawn on top.
    EXPECT_TRUE(waitUntil([&] {
        drv.shot("play");
        return !drv.lastShot().isNull() && blue(drv.lastShot()) > 200 * 200;
    }, SUITE_WAIT_MS, 200)) << "the movie is not on the screen\n" << drv.log().toStdString();
    EXPECT_TRUE(drv.shown("play").contains("Download finished, are your sure to play?")) << drv.shown("play").toStdString();
    EXPECT_TRUE(drv.running());
    // The session's letting go of its socket leaves its debug line.
    EXPECT_TRUE(drv.log().contains("socket close.......")) << drv.log().toStdString();
}

// The socket's events over a real loopback connection: a read completes as soon as the bytes the
// progress says remain have come (well before the read time-out), a peer that closes delivers
// what it sent, a refused connection and the progress bar's percent.
TEST(ZovSocketEvents, ReadsCompleteOnTheExpectedBytesOrThePeersClose)
{
    const struct {
        const char *what;
        int remaining;    // the bytes the progress says are left (-1: no progress yet)
        int sent;
        bool closes;
    } cases[] = {
        {"exactly the remaining bytes, the connection kept open", 100, 100, false},
        {"the peer closes after part of a read", -1, 50, true},
        {"a whole read of 1024 bytes", -1, 1024, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        ZovSocket socket;
        std::vector<long> events;
        QObject::connect(&socket, &ZovSocket::scnotify, [&](long e, long, long) { events.push_back(e); });
        bool timedOut = false;
        QObject::connect(&socket, &ZovSocket::timeout, [&](int) { timedOut = true; });
        // The array is both input and output: it gives the host with its closing zero and receives
        // the peer's numeric address once connected, so it must stay valid until the connected
        // event.
        ZovWChar host[32] = {'1', '2', '7', '.', '0', '.', '0', '.', '1', 0};
        ASSERT_EQ(0, socket.connectTo(host, 32, server.serverPort()));
        // The two ends notice the connection at different times, so both are waited for before the
        // peer is fetched.
        ASSERT_TRUE(waitUntil([&] {
            QApplication::processEvents();
            return !events.empty() && server.hasPendingConnections();
        }));
        EXPECT_EQ(events.front(), long(ZovEvConnected));
        EXPECT_EQ(QString::fromUtf16(host), "127.0.0.1") << "the peer's numeric address";
        QTcpSocket *peer = server.nextPendingConnection();
        events.clear();
        // With 100 bytes remaining the progress is given as 3996 of 4096. The read must then end
        // after 100 bytes although its buffer has room for 1024. Without a progress note it ends
        // on a full buffer or on the peer's close.
        if (c.remaining >= 0)
            socket.notify(ZovNtProgress, 4096 - c.remaining, 4096);
        uint8_t buffer[1024];
        // Going in, the count is the room in the buffer; when the read event comes it is the
        // number of bytes delivered. The socket keeps both addresses in between, so the variables
        // must outlive the read.
        int count = int(sizeof buffer);
        ASSERT_EQ(0, socket.read(buffer, &count));
        const QByteArray bytes(c.sent, 'x');
        peer->write(bytes);
        peer->flush();
        if (c.closes)
            peer->disconnectFromHost();
        // Well inside the 30 s read time-out, which would also deliver what arrived.
        ASSERT_TRUE(waitUntil([&] {
            QApplication::processEvents();
            return !events.empty();
        }, 20000));
        // Exactly one event is expected, so the peer's close must not be reported on top of the
        // read that it completes.
        EXPECT_EQ(events, std::vector<long>{ZovEvRead});
        EXPECT_EQ(count, c.sent);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer), count), bytes);
        EXPECT_FALSE(timedOut);
    }

    ClosedPort closed;
    ZovSocket socket;
    std::vector<long> events;
    QObject::connect(&socket, &ZovSocket::scnotify, [&](long e, long, long) { events.push_back(e); });
    ZovWChar host[32] = {'1', '2', '7', '.', '0', '.', '0', '.', '1', 0};
    ASSERT_EQ(0, socket.connectTo(host, 32, closed.port()));
    ASSERT_TRUE(waitUntil([&] {
        QApplication::processEvents();
        return !events.empty();
    }));
    EXPECT_EQ(events, std::vector<long>{ZovEvRefused});

    QWidget parent;
    // The parent widget owns the object and deletes it at the end of the test.
    auto *downloads = new ZovDownloads(&parent);
    // The slot is called by its name, and a wrong name or argument type makes the call return
    // false. 512 of 2048 bytes must show as 25 percent.
    ASSERT_TRUE(QMetaObject::invokeMethod(downloads, "bar", Q_ARG(int, 512), Q_ARG(int, 2048)));
    EXPECT_EQ(downloads->value(), 25);
}

// The socket's errors as the session's events, in every phase: refused 515, host not found 521,
// a failed read 519, anything else 513. (The peer's own close is no error: see the QSocket tests.)
TEST(ZovSocketEvents, SocketErrorsByPhase)
{
    enum Step { Connect, Write, Read };
    const struct {
        Step step;
        int error;
        std::vector<long> events;
    } cases[] = {
        {Read, QSocket::ErrSocketRead, {ZovEvReadError}},
        {Read, QSocket::ErrConnectionRefused, {ZovEvRefused}},
        {Read, QSocket::ErrHostNotFound, {ZovEvHostNotFound}},
        {Read, 7, {ZovEvStop}},
        {Write, QSocket::ErrSocketRead, {ZovEvReadError}},
        {Write, 7, {ZovEvStop}},
        {Connect, 7, {ZovEvStop}},
        {Connect, QSocket::ErrHostNotFound, {ZovEvHostNotFound}},
        {Connect, QSocket::ErrConnectionRefused, {ZovEvRefused}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.step)) + " error " + std::to_string(int(c.error)));
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        ZovSocket socket;
        std::vector<long> events;
        QObject::connect(&socket, &ZovSocket::scnotify, [&](long e, long, long) { events.push_back(e); });
        ZovWChar host[32] = {'1', '2', '7', '.', '0', '.', '0', '.', '1', 0};
        ASSERT_EQ(0, socket.connectTo(host, 32, server.serverPort()));
        uint8_t buffer[64];
        int count = int(sizeof buffer);
        // For the connect phase nothing is waited for, so the error strikes while the connection
        // is still being made. The other phases first let the connected event arrive, because a
        // write needs an open connection.
        if (c.step != Connect) {
            ASSERT_TRUE(waitUntil([&] {
                QApplication::processEvents();
                return !events.empty();
            }));
            ASSERT_EQ(events, std::vector<long>{ZovEvConnected});
            const uint8_t request[] = "GET / HTTP/1.0\r\n\r\n";
            // The closing zero of the literal is not part of the request.
            ASSERT_EQ(0, socket.write(request, int(sizeof request) - 1));
            if (c.step == Read) {
                ASSERT_TRUE(waitUntil([&] {
                    QApplication::processEvents();
                    // Connected and written have both been reported. Only then is the read
                    // started, in the order the session uses.
                    return events.size() == 2;
                }));
                ASSERT_EQ(0, socket.read(buffer, &count));
            }
            events.clear();
        }
        ASSERT_TRUE(QMetaObject::invokeMethod(&socket, "error", Q_ARG(int, c.error)));
        // The event goes through the event loop; a few rounds deliver it.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // The real socket goes on meanwhile: its connect and write may still report.
        for (long normal : {long(ZovEvConnected), long(ZovEvWritten)})
            events.erase(std::remove(events.begin(), events.end(), normal), events.end());
        EXPECT_EQ(c.events, events);
    }
}

// ---------------------------------------------------------------------------------------------
// QSocket, Qt 2's socket over Qt 5's, against a real HTTP/1.0 server (python3's) started here.

namespace {

// Counts the socket's signals, so that a test can check both that something was reported and that
// nothing else was. The handlers keep the addresses of the log and the socket, so neither may move
// after attach.
struct SocketLog {
    int connected = 0, closed = 0, delayedClosed = 0, readyRead = 0;
    long written = 0;
    std::vector<int> errors;
    QByteArray received;
    void attach(QSocket &s, bool readAsItComes)
    {
        QObject::connect(&s, &QSocket::connected, [this] { ++connected; });
        QObject::connect(&s, &QSocket::connectionClosed, [this] { ++closed; });
        QObject::connect(&s, &QSocket::delayedCloseFinished, [this] { ++delayedClosed; });
        QObject::connect(&s, &QSocket::bytesWritten, [this](int n) { written += n; });
        QObject::connect(&s, &QSocket::error, [this](int e) { errors.push_back(e); });
        // With readAsItComes off the bytes stay in the socket. The tests use this to show that
        // they can still be read after the peer has closed.
        QObject::connect(&s, &QSocket::readyRead, [this, &s, readAsItComes] {
            ++readyRead;
            if (readAsItComes)
                drain(s);
        });
    }
    void drain(QSocket &s)
    {
        char buf[3000];
        while (s.bytesAvailable() > 0) {
            const int n = s.readBlock(buf, sizeof buf);
            // Leaves the loop when a read yields nothing, which would otherwise run forever if
            // bytes were still announced.
            if (n <= 0)
                break;
            received.append(buf, n);
        }
    }
};

// Runs the event loop's work before each look at the condition, because the sockets report through
// it. On a timeout it returns false, which the callers turn into a failure.
bool pump(const std::function<bool()> &done, int ms = SUITE_WAIT_MS)
{
    return waitUntil([&] {
        QApplication::processEvents();
        return done();
    }, ms);
}

class Qt2Socket : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!ServerProcess::available("python3"))
            SUITE_SKIP_MISSING_PEER("python3");
        // Enough bytes for many arrivals; no byte value left out.
        page.resize(300000);
        // The second term shifts the pattern by one every 251 bytes. With the first alone it would
        // repeat every 256 bytes, and a block exchanged for another one would go unnoticed.
        for (int i = 0; i < page.size(); ++i)
            page[i] = char((uint32_t(i) * 7919u + uint32_t(i) / 251u) & 0xffu);
        sandbox.writeFile("/www/page.bin", page);
        port = ServerProcess::freeLoopbackPort();
        ASSERT_TRUE(server.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                             sandbox.path("/www").toStdString(), "{port}"},
                                 port))
            << "http.server";
    }
    // An HTTP/1.0 request without keep-alive, so the server closes the connection after its
    // answer. That close is what the tests wait for.
    static QByteArray request() { return "GET /page.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"; }
    // The body after the response header.
    static QByteArray body(const QByteArray &response)
    {
        // The header ends at the first blank line, four bytes long. An answer without one gives an
        // empty body, which then fails the comparison with the page.
        const int end = response.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : response.mid(end + 4);
    }

    ServerProcess server;
    QByteArray page;
    int port = 0;
};

} // namespace

// The whole exchange as the download uses it: connect (by name or by a descriptor handed over),
// writeBlock, readyRead/readBlock, and the server's close as connectionClosed, after which what
// arrived is still there to read; neither way reports an error or a close of its own.
TEST_F(Qt2Socket, AnHttpExchangeEndsWithThePeersClose)
{
    enum How { ByName, ByAddress, ByDescriptor };
    const struct {
        How how;
        bool readAsItComes;
    } cases[] = {{ByAddress, true}, {ByName, false}, {ByDescriptor, true}, {ByDescriptor, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.how)) + (c.readAsItComes ? " reading as it comes" : " reading at the end"));
        QSocket socket;
        SocketLog log;
        log.attach(socket, c.readAsItComes);
        EXPECT_EQ(socket.state(), QSocket::Idle);
        EXPECT_EQ(socket.socket(), -1);
        if (c.how == ByDescriptor) {
            // This descriptor is connected with plain blocking calls, so it is already open when
            // the QSocket receives it. The state must then be Connection at once, with no
            // connected signal to wait for.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(quint16(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
            socket.setSocket(fd);
            EXPECT_EQ(socket.socket(), fd);
            EXPECT_EQ(socket.state(), QSocket::Connection);
        } else {
            socket.connectToHost(c.how == ByName ? "localhost" : "127.0.0.1", quint16(port));
            EXPECT_TRUE(socket.state() == QSocket::HostLookup || socket.state() == QSocket::Connecting);
            // Waiting for an error as well makes a failed connection end the test quickly instead
            // of running into the time limit; the next check tells the two apart.
            ASSERT_TRUE(pump([&] { return log.connected > 0 || !log.errors.empty(); }));
            EXPECT_EQ(log.connected, 1);
            EXPECT_EQ(socket.state(), QSocket::Connection);
            EXPECT_EQ(socket.peerName(), c.how == ByName ? "localhost" : "127.0.0.1");
            EXPECT_GE(socket.socket(), 0);
        }
        EXPECT_TRUE(socket.peerAddress().isLoopback()) << socket.peerAddress().toString().toStdString();
        EXPECT_EQ(socket.peerPort(), port);
        const QByteArray req = request();
        EXPECT_EQ(socket.writeBlock(req.constData(), uint(req.size())), req.size());
        ASSERT_TRUE(pump([&] { return log.closed > 0 || !log.errors.empty(); }));
        EXPECT_EQ(log.written, req.size());
        EXPECT_EQ(socket.bytesToWrite(), 0);
        EXPECT_EQ(log.closed, 1);
        EXPECT_GT(log.readyRead, 0);
        // The socket is idle as soon as the peer has closed, even while received bytes are still
        // waiting in it.
        EXPECT_EQ(socket.state(), QSocket::Idle);
        // What came before the close is all there.
        log.drain(socket);
        EXPECT_TRUE(log.received.startsWith("HTTP/1.0 200")) << log.received.left(40).toStdString();
        // A plain truth check, so that a failure prints the two sizes and not 300000 bytes of
        // page.
        EXPECT_TRUE(body(log.received) == page) << body(log.received).size() << " of " << page.size();
        EXPECT_EQ(socket.writeBlock("x", 1), -1) << "nothing is written to a closed connection";
        socket.close();
        // After close() not even leftover bytes may be read. The array only serves as a valid
        // place to read to.
        EXPECT_EQ(socket.readBlock(log.received.data(), 1), -1);
        EXPECT_EQ(socket.socket(), -1);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_EQ(log.closed, 1) << "closing afterwards announces nothing";
        EXPECT_EQ(log.delayedClosed, 0);
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    }
}

// Qt 2's error numbers: a refused connection is 0, a name that cannot be found 1; closing the
// socket oneself is no connectionClosed (the peer sees the close), and bytes still waiting to go
// out when it is closed are sent before it lets go, which delayedCloseFinished announces.
TEST_F(Qt2Socket, ErrorsOwnCloseAndDelayedClose)
{
    {
        ClosedPort closed;
        QSocket socket;
        SocketLog log;
        log.attach(socket, true);
        socket.connectToHost("127.0.0.1", quint16(closed.port()));
        ASSERT_TRUE(pump([&] { return !log.errors.empty(); }));
        EXPECT_EQ(log.errors, std::vector<int>{QSocket::ErrConnectionRefused});
        // The counts only go up, so a sum of 0 means that neither signal came.
        EXPECT_EQ(log.connected + log.closed, 0);
        EXPECT_EQ(socket.state(), QSocket::Idle);
        EXPECT_EQ(socket.writeBlock("x", 1), -1);
    }
    {
        QSocket socket;
        SocketLog log;
        log.attach(socket, true);
        socket.connectToHost(QString(), quint16(port));
        ASSERT_TRUE(pump([&] { return !log.errors.empty(); }));
        EXPECT_EQ(log.errors, std::vector<int>{QSocket::ErrHostNotFound});
    }

    QTcpServer peerServer;
    ASSERT_TRUE(peerServer.listen(QHostAddress::LocalHost));
    // The first round closes after its 1000 bytes have gone out and the second with most of its 48
    // MiB still waiting. Only the second passes through the Closing state and ends with
    // delayedCloseFinished.
    for (const bool delayed : {false, true}) {
        SCOPED_TRACE(delayed ? "closed with bytes waiting" : "closed with nothing waiting");
        QSocket socket;
        SocketLog log;
        log.attach(socket, true);
        socket.connectToHost("127.0.0.1", peerServer.serverPort());
        ASSERT_TRUE(pump([&] { return log.connected > 0 && peerServer.hasPendingConnections(); }));
        QTcpSocket *peer = peerServer.nextPendingConnection();
        bool peerSawClose = false;
        QObject::connect(peer, &QTcpSocket::disconnected, [&] { peerSawClose = true; });
        // More than the loopback buffers take while the peer does not read.
        const QByteArray big(delayed ? 48 << 20 : 1000, 'b');
        // The whole block is accepted at once, whatever the network can take. The rest waits in
        // the socket and leaves while the event loop runs.
        ASSERT_EQ(socket.writeBlock(big.constData(), uint(big.size())), big.size());
        // Some bytes out (all of them when nothing is to wait).
        ASSERT_TRUE(pump([&] { return delayed ? log.written > 0 : log.written == big.size(); }));
        socket.close();
        if (delayed) {
            EXPECT_GT(socket.bytesToWrite(), 0);
            EXPECT_EQ(socket.state(), QSocket::Closing);
        } else {
            EXPECT_EQ(socket.state(), QSocket::Idle);
        }
        QByteArray got;
        // The peer has to keep reading here: that makes room for the bytes still waiting, without
        // which the delayed close could not finish.
        ASSERT_TRUE(pump([&] {
            got += peer->readAll();
            // The peer's side and the socket's own signal can come in either order, so the delayed
            // round waits for both.
            return peerSawClose && (!delayed || log.delayedClosed > 0);
        }, 60000)) << got.size() << " of " << big.size();
        // Picks up what arrived between the last read and the peer noticing the close.
        got += peer->readAll();
        EXPECT_EQ(got.size(), big.size()) << "every byte written went out";
        EXPECT_EQ(log.delayedClosed, delayed ? 1 : 0);
        EXPECT_EQ(log.closed, 0);
        EXPECT_TRUE(log.errors.empty());
        EXPECT_EQ(socket.state(), QSocket::Idle);
        // The handler on the peer refers to peerSawClose, which ends with this round, so the peer
        // must go first.
        delete peer;
    }

    // Starting a new connection drops the open one without reporting it as closed by the peer.
    {
        QSocket socket;
        SocketLog log;
        log.attach(socket, true);
        for (int round = 1; round <= 2; ++round) {
            socket.connectToHost("127.0.0.1", peerServer.serverPort());
            ASSERT_TRUE(pump([&] { return log.connected == round && peerServer.hasPendingConnections(); }));
            // The server's side is dropped, but no events run before the next connectToHost or the
            // checks below. The socket therefore does not yet know of that close, and replacing
            // the connection must not report it either.
            delete peerServer.nextPendingConnection();
            EXPECT_TRUE(socket.isOpen());
        }
        EXPECT_EQ(log.closed, 0);
        EXPECT_TRUE(log.errors.empty());
    }
}

// delayedCloseFinished says every byte went out: a close whose bytes were dropped (the peer reset
// the connection, or a new connection replaced it) never says so.
TEST_F(Qt2Socket, ADelayedCloseThatLosesItsBytesIsNotReportedFinished)
{
    QTcpServer peerServer;
    ASSERT_TRUE(peerServer.listen(QHostAddress::LocalHost));
    // Both rounds have bytes waiting in the Closing state and then lose them, once through the
    // other side and once through the socket's own new connection.
    for (const bool peerResets : {true, false}) {
        SCOPED_TRACE(peerResets ? "the peer resets" : "a new connection replaces it");
        QSocket socket;
        SocketLog log;
        log.attach(socket, true);
        socket.connectToHost("127.0.0.1", peerServer.serverPort());
        ASSERT_TRUE(pump([&] { return log.connected > 0 && peerServer.hasPendingConnections(); }));
        QTcpSocket *peer = peerServer.nextPendingConnection();
        const QByteArray big(48 << 20, 'b');
        ASSERT_EQ(socket.writeBlock(big.constData(), uint(big.size())), big.size());
        ASSERT_TRUE(pump([&] { return log.written > 0; }));
        socket.close();
        ASSERT_EQ(socket.state(), QSocket::Closing);
        if (peerResets) {
            // Closing with unread bytes makes the peer's side answer with a reset.
            peer->abort();
            // The loss shows only in the state becoming idle; none of the counted signals may
            // announce it as a finished or a peer's close.
            ASSERT_TRUE(pump([&] { return socket.state() == QSocket::Idle; }, 60000));
        } else {
            socket.connectToHost("127.0.0.1", peerServer.serverPort());
            // The second connected signal proves that the new connection has fully taken the place
            // of the one still closing.
            ASSERT_TRUE(pump([&] { return log.connected == 2; }));
        }
        // One more round of events, so that a notice wrongly queued would arrive before the counts
        // are checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(log.delayedClosed, 0);
        EXPECT_EQ(log.closed, 0) << "the socket was closed by its own side first";
        delete peer;
        // The replacing connection is still queued at the server and is cleared away, so that it
        // is not taken for another round's peer.
        while (peerServer.hasPendingConnections())
            delete peerServer.nextPendingConnection();
    }
}

// The number of dots is held between 3 and 10, so 2 becomes 3, 12 becomes 10 and 8 stays. The
// interval is the seconds in milliseconds, with 0 seconds counted as 1, so the label's timer does
// not run without a pause.
TEST(ZovActiveLabel, DotsAndInterval)
{
    const struct {
        int dots, seconds, max, interval;
    } cases[] = {{2, 1, 3, 1000}, {12, 1, 10, 1000}, {8, 0, 8, 1000}, {8, 3, 8, 3000}};
    for (const auto &c : cases) {
        QWidget parent;
        ActiveLabel label(&parent, "downloading", c.dots, c.seconds);
        EXPECT_EQ(label.maxDots(), c.max);
        EXPECT_EQ(label.interval(), c.interval);
    }
}

} // namespace
