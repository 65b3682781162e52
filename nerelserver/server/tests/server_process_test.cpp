// nerelserver as the browser meets it: a real process, its control socket, the test client, and
// the fetch-agent double behind it answering by URL.
#include "fetchagent.h"
#include "qcopchannel.h"
#include "rondeltestclient.h"
#include "serverprocess.h"
#include "programrun.h"
#include "testfiles.h"
#include "wait.h"

#include "sandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {
// The method travels as this number; the double's echo of a POST shows it again as method=0x60.
const uint8_t GET = 0x40, POST = 0x60;
// Tests search the log for this exact text to learn that a request was held back because three
// were already in the stack, so it must match the server's wording.
const char kMustWait[] = "Already too many ongoing requests - must wait.";

// Runs the real server inside a sandbox and observes it from two sides: the events a test client
// receives over the control socket, and the log file the server writes. The environment variables
// that steer the server and the double have to be set before start(), because a process inherits
// its environment when it is created.
class NerelServer : public SandboxedTest {
protected:
    void SetUp() override
    {
        logPath = sandbox.path("/nerel.log").toStdString();
        setenv("RONDEL_LOG_FILE", logPath.c_str(), 1);
        socketName = sandbox.path("/tmp/rondel-nerel").toStdString();
    }
    // The NEREL_DOUBLE_ variables are set by single tests but cleared here, since TearDown also
    // runs after a failed ASSERT has left the test body early. Otherwise the next test in this
    // process would hand them to its own server.
    void TearDown() override
    {
        unsetenv("RONDEL_LOG_FILE");
        unsetenv("NEREL_DOUBLE_FAIL_START");
        unsetenv("NEREL_DOUBLE_WTLS_CERTS");
        unsetenv("NEREL_DOUBLE_REGISTER_AFTER_FILE");
    }
    // Waits for the ready line, so a test can connect as soon as this returns true. A test that
    // needs a special environment sets it first.
    bool start()
    {
        return server.startUntilLine(NERELSERVER_BIN, {}, "NERELSERVER_RUNNING");
    }
    // Reads the file afresh on each call, which is what lets a waitUntil condition see lines
    // written since its last look. A string kept from an earlier call does not grow.
    std::string log() { return readFileString(logPath); }
    // Exit status of the server within ms, or -999 while it still runs.
    int waitExit(int ms)
    {
        // The preset lies outside what an exit can produce: statuses are 0 to 255, and a death by
        // signal gives a small negative number.
        int result = -999;
        waitUntil([&] {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs. Once it returns the pid the
            // child is reaped, and a later call finds no child and reports -999 again, so the
            // status can be fetched only once.
            if (waitpid(server.pid(), &status, WNOHANG) != server.pid())
                return false;
            // A signal is returned negated to keep it apart from an exit status: a server killed
            // by signal 11 gives -11, one that calls exit(11) gives 11.
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return true;
        }, ms, 20);
        return result;
    }
    // A failed connection is recorded as a test failure, but the client is still returned, so the
    // caller runs on until its own first ASSERT.
    std::unique_ptr<RondelTestClient> client()
    {
        auto c = std::make_unique<RondelTestClient>();
        EXPECT_TRUE(c->Connect(socketName));
        return c;
    }
    // Each byte depends on its absolute offset, so a slice taken from the middle of an entity can
    // be checked as well. pattern(100, 100) starts with 'w', because 100 % 26 is 22. Lost, doubled
    // or reordered pieces show up as a mismatch unless the shift is a multiple of 26.
    std::string pattern(size_t from, size_t n)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = (char)('a' + (from + i) % 26);
        return s;
    }
    // Counts matches that do not overlap, as the search moves on by the length of what: "aa" is
    // found once in "aaa". That step also means what must not be empty, or the loop would never
    // advance.
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size())
            ++n;
        return n;
    }
    // Waits for the answer to one CreateRequest, picked by tag. Result 0 says that the request
    // exists, not that it has reached the stack; a request waiting for a slot gets 0 too.
    RondelEvent created(RondelTestClient &c, uint32_t tag)
    {
        // An earlier request's reply may come first; it waits for Collect.
        RondelEvent e = c.Await(RONDEL_CREATE_RESULT, tag);
        EXPECT_EQ(RONDEL_CREATE_RESULT, e.type);
        EXPECT_EQ(tag, e.tag);
        return e;
    }

    ServerProcess server;
    std::string logPath, socketName;
};

TEST_F(NerelServer, GetReachesTheBrowserAsHeadersDataAndCompletion)
{
    ASSERT_TRUE(start());
    auto c = client();
    ASSERT_TRUE(c->CreateRequest(1, "http://host/size/5000", GET, "Accept: */*\r\n"));
    EXPECT_EQ(0, created(*c, 1).result);
    RondelTestClient::Reply r = c->Collect(1);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    // The body may arrive in several data events, but the headers must be announced exactly once.
    EXPECT_EQ(1, r.responses);
    EXPECT_NE(std::string::npos, r.headers.find("Content-Type:text/plain"));
    EXPECT_EQ(pattern(0, 5000), r.body);
    EXPECT_EQ(0, r.error);
}

TEST_F(NerelServer, AdmitsThreeRequestsAtATimeAndCancelsFreeASlot)
{
    ASSERT_TRUE(start());
    auto c = client();
    // The /hold requests do not finish by themselves, so these three keep their slots until one is
    // cancelled.
    for (uint32_t tag = 1; tag <= 3; ++tag) {
        ASSERT_TRUE(c->CreateRequest(tag, "http://host/hold", GET, ""));
        EXPECT_EQ(0, created(*c, tag).result);
    }
    ASSERT_TRUE(c->CreateRequest(4, "http://host/size/10", GET, ""));
    EXPECT_EQ(0, created(*c, 4).result); // created, waiting for admission
    // Turned away at once, or (when the stack answers the registration late) as soon as the
    // three are in the stack.
    ASSERT_TRUE(waitUntil([&] { return log().find(kMustWait) != std::string::npos; }));
    // Collect gives up after 1500 ms with complete still false, which shows that request 4 is
    // waiting. The same tag is collected again once a slot is free.
    RondelTestClient::Reply r = c->Collect(4, 1500);
    EXPECT_FALSE(r.complete);
    // Cancelling is the only thing that changes between the two Collect calls, so it must be what
    // lets request 4 in.
    ASSERT_TRUE(c->Cancel(2));
    r = c->Collect(4);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(10u, r.body.size());
    // The cancelled request hears nothing more: no completion, no error.
    RondelTestClient::Reply cancelled = c->Collect(2, 300);
    EXPECT_FALSE(cancelled.complete);
    EXPECT_EQ(0, cancelled.error);
}

// Requests held back before they reach the stack still go to it no more than three at a time:
// the fourth waits until one of the three is cancelled, then completes.
TEST_F(NerelServer, RequestsCreatedBeforeTheRegistrationReachTheStackThreeAtATime)
{
    // The double holds back its answer to the registration until this file exists. The test can
    // therefore create all four requests first and release them at a moment of its choosing.
    setenv("NEREL_DOUBLE_REGISTER_AFTER_FILE", sandbox.path("/answer-registration").toStdString().c_str(), 1);
    ASSERT_TRUE(start());
    auto c = client();
    for (uint32_t tag = 1; tag <= 3; ++tag) {
        ASSERT_TRUE(c->CreateRequest(tag, "http://host/hold", GET, ""));
        created(*c, tag);
    }
    ASSERT_TRUE(c->CreateRequest(4, "http://host/size/10", GET, ""));
    created(*c, 4);
    // The server has already answered all four creations here, so the missing issue line means
    // that it held the requests back, not that it had yet to read them.
    EXPECT_EQ(std::string::npos, log().find("fa_issue_urlRequest()")); // all four wait
    EXPECT_NE(std::string::npos, log().find("Not registered with the Fetch Agent yet -- request waits"));
    // Creating the file lets the registration through, and all four waiting requests become ready
    // together. This is the moment when the limit of three could be passed over.
    sandbox.writeFile("/answer-registration", QByteArray());
    ASSERT_TRUE(waitUntil([&] { return log().find(kMustWait) != std::string::npos; }));
    EXPECT_FALSE(c->Collect(4, 1500).complete);
    ASSERT_TRUE(c->Cancel(2));
    RondelTestClient::Reply r = c->Collect(4);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(10u, r.body.size());
}

// Admission is checked twice for a POST: at creation, and again when enough of its body has come
// to issue it. Here the slots are free the first time and taken the second time, so request 1 has
// to queue although it was created first.
TEST_F(NerelServer, APostWhoseBodyComesAfterThreeOthersWaitsItsTurn)
{
    ASSERT_TRUE(start());
    auto c = client();
    ASSERT_TRUE(c->CreateRequest(1, "http://host/echo", POST, "", "text/plain", 5));
    created(*c, 1);
    for (uint32_t tag = 2; tag <= 4; ++tag) {
        ASSERT_TRUE(c->CreateRequest(tag, "http://host/hold", GET, ""));
        created(*c, tag);
    }
    // Waits until the three GETs are really in the stack. If the body were sent sooner, the POST
    // could take one of the slots and the rest of the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return count(log(), "fa_issue_urlRequest(): success") == 3; }));
    EXPECT_EQ(std::string::npos, log().find(kMustWait)); // the POST was let in, only its body is short
    ASSERT_TRUE(c->PostBody(1, "hello"));
    ASSERT_TRUE(waitUntil([&] { return log().find(kMustWait) != std::string::npos; }));
    EXPECT_FALSE(c->Collect(1, 1500).complete);
    // Still three issues, so the POST has not been passed to the stack beside the others.
    EXPECT_EQ(3u, count(log(), "fa_issue_urlRequest(): success"));
    ASSERT_TRUE(c->Cancel(3));
    RondelTestClient::Reply r = c->Collect(1);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(0, r.error);
    // The echoed text ends with a blank line and then the body: two line feeds and five letters
    // make the seven characters compared.
    EXPECT_EQ("\n\nhello", r.body.substr(r.body.size() - 7));
}

// The body arrives in pieces that do not line up with the upload chunks. 3000 bytes are too few to
// issue the request, 7000 allow a first chunk of 5120 and leave 1880 waiting, and the last piece
// brings the total to 12008 against 12000 announced.
TEST_F(NerelServer, PostBodiesLargerThanOneChunkAreUploadedInFull)
{
    ASSERT_TRUE(start());
    auto c = client();
    std::string body = pattern(3, 12000);
    ASSERT_TRUE(c->CreateRequest(1, "http://host/echo", POST,
                                 "Authorization: Basic dXNlcjpwdw==\r\nX-Test: 1\r\n", "text/plain", 12000));
    EXPECT_EQ(0, created(*c, 1).result);
    ASSERT_TRUE(c->PostBody(1, body.substr(0, 3000)));   // not enough to issue yet
    ASSERT_TRUE(c->PostBody(1, body.substr(3000, 4000))); // 7000 buffered: issued with 5120
    // The remaining 5000 bytes complete the announced length, and the eight letters of "overflow"
    // are the excess that the log line checked below has to report.
    ASSERT_TRUE(c->PostBody(1, body.substr(7000) + "overflow"));
    RondelTestClient::Reply r = c->Collect(1);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(12000u, r.sentBytes);
    size_t split = r.body.rfind('\n'); // the pattern has no line feeds
    ASSERT_NE(std::string::npos, split);
    EXPECT_EQ(body, r.body.substr(split + 1)); // the excess was dropped
    EXPECT_NE(std::string::npos, r.body.find("method=0x60"));
    // The stack is given the credentials in decoded form, so the log must be free of both
    // spellings: the base64 text from the browser and the decoded pair.
    EXPECT_NE(std::string::npos, r.body.find("Authorization: Basic user:pw"));
    EXPECT_NE(std::string::npos, r.body.find("Content-Length:12000"));
    EXPECT_NE(std::string::npos, log().find("Ignore excessive 8 bytes"));
    // Credentials never reach the log.
    EXPECT_EQ(std::string::npos, log().find("user:pw"));
    EXPECT_EQ(std::string::npos, log().find("dXNlcjpwdw"));
}

// A post names its body's type, or the stack refuses it and the browser hears so; an empty body
// with a type still goes.
TEST_F(NerelServer, APostWithoutAContentTypeIsRefusedAndAnEmptyOneGoes)
{
    ASSERT_TRUE(start());
    auto c = client();
    // An expected error of 0 means that the request succeeds and its reply must end with endsWith;
    // for a refused request only the code is compared.
    const struct {
        const char *what;
        const char *type;
        std::string body;
        uint16_t error;
        std::string endsWith;
    } cases[] = {
        {"no content type", "", "hello", 127, ""},
        {"an empty body", "text/plain", "", 0, "\n\n"},
        {"a typed body", "text/plain", "hello", 0, "\n\nhello"},
    };
    uint32_t tag = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(c->CreateRequest(++tag, "http://host/echo", POST, "", k.type, (uint32_t)k.body.size()));
        EXPECT_EQ(0, created(*c, tag).result);
        ASSERT_TRUE(c->PostBody(tag, k.body));
        RondelTestClient::Reply r = c->Collect(tag);
        // A refusal completes the request as well, so the browser is not left waiting after the
        // error.
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(k.error, r.error);
        if (!k.error) {
            // Guards the subtraction below: with a shorter reply the unsigned difference would
            // wrap round and substr would throw.
            ASSERT_GE(r.body.size(), k.endsWith.size());
            EXPECT_EQ(k.endsWith, r.body.substr(r.body.size() - k.endsWith.size()));
        }
    }
}

TEST_F(NerelServer, UnannouncedBodyIsStreamedUntilTheBrowserEndsIt)
{
    ASSERT_TRUE(start());
    auto c = client();
    std::string body = pattern(0, 11000);
    // The announced length of 0 leaves the size of the body open, so the server cannot tell by
    // counting when it has everything.
    ASSERT_TRUE(c->CreateRequest(1, "http://host/echo", POST, "", "application/octet-stream", 0));
    EXPECT_EQ(0, created(*c, 1).result);
    ASSERT_TRUE(c->PostBody(1, body.substr(0, 6000)));
    ASSERT_TRUE(c->PostBody(1, body.substr(6000, 3000)));
    // The pause separates the first 9000 bytes from the last 2000, so the upload has to survive a
    // gap in which the browser sends nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(c->PostBody(1, body.substr(9000)));
    // A piece without bytes marks the end of the body. It is needed because no length was
    // announced.
    ASSERT_TRUE(c->PostBody(1, ""));
    RondelTestClient::Reply r = c->Collect(1);
    ASSERT_TRUE(r.complete);
    size_t split = r.body.rfind('\n');
    ASSERT_NE(std::string::npos, split);
    EXPECT_EQ(body, r.body.substr(split + 1));
}

TEST_F(NerelServer, ListedSitesGetTheBuiltInAcceptAndPostsAreNeverRetried)
{
    ASSERT_TRUE(start());
    auto c = client();
    // The upper-case scheme and the lower-case "accept" check that neither the site match nor the
    // removal of the browser's own Accept lines depends on letter case.
    ASSERT_TRUE(c->CreateRequest(1, "HTTP://wap.kelvo.com/echo", GET, "Accept: text/html\r\naccept: x/y\r\n"));
    created(*c, 1);
    RondelTestClient::Reply r = c->Collect(1);
    ASSERT_TRUE(r.complete);
    size_t first = r.body.find("Accept: application/xhtml+xml, application/vnd.wap.xhtml+xml");
    EXPECT_NE(std::string::npos, first);
    // Searching from one past the first hit proves that there is a single Accept line: the
    // built-in one replaces the browser's two and is not added to them.
    EXPECT_EQ(std::string::npos, r.body.find("Accept: ", first + 1));
    EXPECT_EQ(std::string::npos, r.body.find("text/html\n"));

    // A successful fetch comes first so that the failure of the POST falls into a session known to
    // work, and is not taken for the trouble of setting one up.
    ASSERT_TRUE(c->CreateRequest(2, "http://host/size/10", GET, ""));
    created(*c, 2);
    EXPECT_TRUE(c->Collect(2).complete); // the session has worked
    ASSERT_TRUE(c->CreateRequest(3, "http://host/flaky/1/10", POST, "", "text/plain", 0));
    created(*c, 3);
    ASSERT_TRUE(c->PostBody(3, ""));
    r = c->Collect(3);
    EXPECT_EQ(127, r.error);
    EXPECT_TRUE(r.complete);
    // A retry would announce itself with this line. Sending a POST a second time could carry out
    // its action twice.
    EXPECT_EQ(std::string::npos, log().find("Retry in 5 seconds"));
}

TEST_F(NerelServer, SuspendAndResumeReachTheStack)
{
    // The request comes before the stack answered the registration: it must wait for the user id
    // the flow control later names, or the stack never finds the request it is told to resume.
    setenv("NEREL_DOUBLE_REGISTER_AFTER_FILE", sandbox.path("/answer-registration").toStdString().c_str(), 1);
    ASSERT_TRUE(start());
    auto c = client();
    ASSERT_TRUE(c->CreateRequest(1, "http://host/paused/4000", GET, ""));
    created(*c, 1);
    sandbox.writeFile("/answer-registration", QByteArray());
    // Events are taken one at a time here, because Collect would swallow the pause that the test
    // wants to look at.
    RondelEvent e = c->Next();
    ASSERT_EQ(RONDEL_RESPONSE, e.type);
    e = c->Next();
    ASSERT_EQ(RONDEL_DATA, e.type);
    EXPECT_EQ(1000u, e.data.size());
    // Type 0 means that nothing arrived within the 500 ms, so the flow has really stopped after
    // the first 1000 bytes.
    EXPECT_EQ(0, c->Next(500).type); // the rest waits for the flow to move
    ASSERT_TRUE(c->Suspend(1));
    // A browser resumes a flow it saw stop: the server has taken the suspension first.
    ASSERT_TRUE(waitUntil([&] { return log().find("Request suspended") != std::string::npos; }));
    ASSERT_TRUE(c->Resume(1));
    RondelTestClient::Reply r = c->Collect(1);
    EXPECT_TRUE(r.complete);
    // The first 1000 of the 4000 bytes were already taken by Next, which leaves 3000 for Collect.
    EXPECT_EQ(3000u, r.body.size());
    EXPECT_NE(std::string::npos, log().find("Not registered with the Fetch Agent yet -- request waits"));
    EXPECT_NE(std::string::npos, log().find("Request suspended"));
    EXPECT_NE(std::string::npos, log().find("Request resumed"));
}

TEST_F(NerelServer, StackErrorsMapToBrowserCodes)
{
    ASSERT_TRUE(start());
    auto c = client();
    // A gateway that never lets a session work: every header level is tried, then error 15.
    ASSERT_TRUE(c->CreateRequest(1, "http://host/error/2/0", GET, "User-Agent: Test/1.0\r\n"));
    created(*c, 1);
    RondelTestClient::Reply r = c->Collect(1);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(15, r.error);
    std::string l = log();
    // Each step to simpler headers logs its own number, so a level that was left out is noticed,
    // and not just a wrong final result.
    for (int level = 1; level <= 5; ++level)
        EXPECT_NE(std::string::npos, l.find("Try simpler session headers - state: " + std::to_string(level)));
    EXPECT_NE(std::string::npos, l.find("Establishing the WSP session failed! Broken WAP gateway?"));

    ASSERT_TRUE(c->CreateRequest(2, "http://host/size/10", GET, ""));
    created(*c, 2);
    EXPECT_TRUE(c->Collect(2).complete); // the session works from now on
    // The numbers in the URL choose the error that the double reports. Within kind 3 the second
    // number decides the outcome: 3/8 becomes 4, while 3/5 becomes 127.
    struct {
        const char *url;
        uint16_t code;
    } cases[] = {
        {"http://host/error/1/0", 4},   {"http://host/error/3/225", 4}, {"http://host/error/3/233", 4},
        {"http://host/error/3/8", 4},   {"http://host/error/3/5", 127}, {"http://host/error/2/0", 15},
        {"http://host/error/4/7", 127}, {"http://host/error/9/0", 127},
    };
    // Starts well above tags 1 and 2, which this connection has already used, so no reply can be
    // mistaken for one of theirs.
    uint32_t tag = 10;
    for (const auto &k : cases) {
        ASSERT_TRUE(c->CreateRequest(tag, k.url, GET, ""));
        created(*c, tag);
        RondelTestClient::Reply e = c->Collect(tag);
        EXPECT_EQ(k.code, e.error) << k.url;
        EXPECT_TRUE(e.complete) << k.url;
        ++tag;
    }
}

// A gateway that never answered reported nothing: every header level is tried as for a gateway
// error, then the browser hears error 4 (the network failed), as for a method that got no
// response, and not 15 (the gateway reported an error); the same once a session has worked.
TEST_F(NerelServer, AGatewayThatNeverAnsweredIsNotReportedAsTheGatewaysError)
{
    ASSERT_TRUE(start());
    auto c = client();
    // The same kind of error as the /error/2/0 that yields 15; only the second number differs, so
    // that number alone must turn the result into a link error.
    const std::string silent = "http://host/error/2/" + std::to_string(FA_GW_NO_ANSWER);
    ASSERT_TRUE(c->CreateRequest(1, silent, GET, "User-Agent: Test/1.0\r\n"));
    created(*c, 1);
    RondelTestClient::Reply r = c->Collect(1);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(RONDEL_ERR_LINK, r.error);
    const std::string l = log();
    for (int level = 1; level <= 5; ++level)
        EXPECT_NE(std::string::npos, l.find("Try simpler session headers - state: " + std::to_string(level)));
    EXPECT_NE(std::string::npos, l.find("The WAP gateway did not answer"));

    ASSERT_TRUE(c->CreateRequest(2, "http://host/size/10", GET, ""));
    created(*c, 2);
    EXPECT_TRUE(c->Collect(2).complete);
    // Request 2 has proved the session by now, so this covers the path without the header levels,
    // which must end in the same code.
    ASSERT_TRUE(c->CreateRequest(3, silent, GET, ""));
    created(*c, 3);
    EXPECT_EQ(RONDEL_ERR_LINK, c->Collect(3).error);
}

TEST_F(NerelServer, ByteRangeModeDeliversTheWholeEntity)
{
    ASSERT_TRUE(start());
    auto c = client();
    // 413 on a GET: fetched again in 1024-byte ranges, handed to the browser as one 200 response.
    ASSERT_TRUE(c->CreateRequest(1, "http://host/big/5000", GET, ""));
    created(*c, 1);
    RondelTestClient::Reply r = c->Collect(1);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    // Several partial replies stand behind this single response. A browser that saw each of them
    // would take the first 1024 bytes for the entity.
    EXPECT_EQ(1, r.responses);
    // The length has to be that of the whole entity, not of the first range that was fetched.
    EXPECT_NE(std::string::npos, r.headers.find("content-length: 5000"));
    EXPECT_EQ(pattern(0, 5000), r.body);

    // A server that refuses ranges: the 413 is passed through.
    ASSERT_TRUE(c->CreateRequest(2, "http://host/norange/5000", GET, ""));
    created(*c, 2);
    r = c->Collect(2);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(413, r.status);
}

TEST_F(NerelServer, ConnectionlessWspUsesRangesAndRepairsContentRange)
{
    ASSERT_TRUE(start());
    auto c = client();
    // The proxy is set before any request is created, so both requests below go out in this mode.
    ASSERT_TRUE(c->SetProxy("127.0.0.1", 9200, false));
    ASSERT_TRUE(c->CreateRequest(1, "http://host/ranged/5000", GET, "Range: bytes=100-199\r\n"));
    created(*c, 1);
    RondelTestClient::Reply r = c->Collect(1);
    EXPECT_TRUE(r.complete);
    // The browser asked for a range itself, so it gets the 206. In the second request the ranges
    // are the server's own doing, and the browser sees a plain 200.
    EXPECT_EQ(206, r.status);
    EXPECT_NE(std::string::npos, r.headers.find("content-range: 100-199/5000"));
    // Both ends of a range count: 100-199 is 199 - 100 + 1 = 100 bytes, the same slice that the
    // pattern check takes.
    EXPECT_NE(std::string::npos, r.headers.find("content-length: 100"));
    EXPECT_EQ(pattern(100, 100), r.body);

    ASSERT_TRUE(c->CreateRequest(2, "http://host/badrange/3000", GET, ""));
    created(*c, 2);
    r = c->Collect(2);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ(pattern(0, 3000), r.body);
    // The first range of the 3000 bytes ends at offset 1023. Without a usable content range the
    // server could not tell how much is left to fetch.
    EXPECT_NE(std::string::npos, log().find("Reconstructed content range 0-1023/3000"));
}

TEST_F(NerelServer, FoldedCookiesAndSpacedRealmsAreRepaired)
{
    ASSERT_TRUE(start());
    auto c = client();
    ASSERT_TRUE(c->CreateRequest(1, "http://host/cookies", GET, ""));
    created(*c, 1);
    RondelTestClient::Reply r = c->Collect(1);
    ASSERT_TRUE(r.complete);
    EXPECT_NE(std::string::npos, r.headers.find("Set-Cookie: a=1\n"));
    // The comma inside the date must survive. Splitting the folded header at every comma would cut
    // this cookie off after "Thu".
    EXPECT_NE(std::string::npos, r.headers.find("Set-Cookie: b=2; expires=Thu, 01 Jan 2030 00:00:00 GMT\n"));
    EXPECT_NE(std::string::npos, r.headers.find("realm=\"x\""));
    EXPECT_EQ(std::string::npos, log().find("a=1,b=2")); // cookie values stay out of the log
}

TEST_F(NerelServer, MalformedFramesAndFiftyClientsAtOnce)
{
    ASSERT_TRUE(start());
    auto bad = client();
    // Three kinds of bad frame follow on one connection: an unknown message number, a known
    // message that stops after its first fields, and raw bytes whose length prefix does not fit
    // what follows.
    ASSERT_TRUE(bad->SendRaw(RondelWriter(99).frame()));
    EXPECT_EQ(RONDEL_REFUSED, bad->Next().type);
    ASSERT_TRUE(bad->SendRaw(RondelWriter(RONDEL_CREATE_REQUEST).u32(1).u8(3).frame()));
    EXPECT_EQ(RONDEL_REFUSED, bad->Next().type);
    // The explicit size is needed because the text begins with zero bytes; built from the pointer
    // alone, the string would be empty.
    ASSERT_TRUE(bad->SendRaw(std::string("\x00\x00\x00\x10\x05", 5)));
    EXPECT_EQ(RONDEL_REFUSED, bad->Next().type);
    // After the last refusal the connection yields -1, not the 0 of a quiet wait: there is nothing
    // more to read from it.
    EXPECT_EQ(-1, bad->Next().type);

    std::vector<std::unique_ptr<RondelTestClient>> clients;
    for (int i = 0; i < 50; ++i)
        clients.push_back(client());
    // All fifty clients use tag 7, so the server has to keep tags apart by connection. Each asks
    // for a different size, 100 to 149 bytes, which exposes a reply sent to the wrong client.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(clients[i]->CreateRequest(7, "http://host/size/" + std::to_string(100 + i), GET, ""));
    for (int i = 0; i < 50; ++i) {
        // All requests are sent before the first reply is collected, so most of them queue for the
        // three slots; the longer limit allows for that.
        RondelTestClient::Reply r = clients[i]->Collect(7, 20000);
        EXPECT_TRUE(r.complete) << i;
        EXPECT_EQ((size_t)(100 + i), r.body.size()) << i;
    }
}

TEST_F(NerelServer, WtlsCertificateListComesFromTheStack)
{
    setenv("NEREL_DOUBLE_WTLS_CERTS", "2", 1);
    ASSERT_TRUE(start());
    auto c = client();
    ASSERT_TRUE(c->GetWtlsCerts());
    RondelEvent e = c->Next();
    ASSERT_EQ(RONDEL_WTLS_CERTS, e.type);
    EXPECT_EQ(0, e.result);
    // Each certificate contributes three texts, so two give six, and index 3 is the first text of
    // the second certificate.
    ASSERT_EQ(6u, e.certTexts.size());
    EXPECT_EQ("CN=Root 2", e.certTexts[3]);
}

TEST_F(NerelServer, QuitMessageEndsTheProcessCleanly)
{
    ASSERT_TRUE(start());
    EXPECT_TRUE(QCopChannel::isRegistered("tamsa/nerelserver"));
    // Connected first: a browser keeps the idle shutdown away while the second instance runs.
    auto c = client();
    // A second instance sees the first and leaves with status 0.
    ServerProcess second;
    ASSERT_TRUE(second.startUntilLine(NERELSERVER_BIN, {}, "never-printed", 1)
                || true); // it exits before any ready line
    EXPECT_TRUE(waitUntil([&] { return !second.running(); }));
    // Both instances inherit the same RONDEL_LOG_FILE, so the line of the second one turns up in
    // this log.
    EXPECT_NE(std::string::npos, log().find("nerelserver already running - exiting"));

    // A message the server does not know must leave it running; the checks that follow depend on
    // it still being there.
    ASSERT_TRUE(QCopChannel::send("tamsa/nerelserver", "SOMETHING"));
    // The frame's own quit request is not the server's: only the launcher's "QUIT" ends it.
    const QCString appChannel = "QPE/Application/" + QFileInfo(NERELSERVER_BIN).fileName().toLocal8Bit();
    ASSERT_TRUE(QCopChannel::isRegistered(appChannel));
    ASSERT_TRUE(QCopChannel::send(appChannel, "quit()"));
    // -999 is the wanted result here: half a second after "quit()" the process must still be
    // alive.
    EXPECT_EQ(-999, waitExit(500));
    ASSERT_TRUE(QCopChannel::send("tamsa/nerelserver", "QUIT"));
    EXPECT_EQ(0, waitExit(SUITE_WAIT_MS));
    std::string l = log();
    EXPECT_NE(std::string::npos, l.find("instructed to quit (via QCop)"));
    EXPECT_NE(std::string::npos, l.find("WAP stack threads have exited"));
}

TEST_F(NerelServer, WrongArgumentsGetTheUsageText)
{
    // Missing, empty and binary files all get the same answer, so a positional argument is refused
    // for being there, whatever the file holds.
    const QString empty = sandbox.writeFile("/empty.txt", QByteArray());
    const QString random = sandbox.writeFile("/random.bin", QByteArray("\x8f\x00\xff\x13\x7e", 5));
    struct Case { QStringList args; const char *err; } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{sandbox.path("/missing.cfg")}, "unexpected argument"},
        {{empty}, "unexpected argument"},
        {{random}, "unexpected argument"},
    };
    for (const Case &c : cases) {
        const ProgramAnswer a = runProgram(NERELSERVER_BIN, c.args, QByteArray());
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_TRUE(a.finished) << what;
        EXPECT_FALSE(a.crashed) << what << ": " << a.err.toStdString();
        EXPECT_EQ(2, a.status) << what;
        EXPECT_TRUE(a.err.contains(c.err)) << what << ": " << a.err.toStdString();
        EXPECT_TRUE(a.err.contains("usage: nerelserver")) << what;
        EXPECT_FALSE(a.out.contains("NERELSERVER_RUNNING")) << what;
    }
    // Asked-for help goes to standard output with status 0, whereas the usage text after a mistake
    // goes to standard error with status 2.
    const ProgramAnswer help = runProgram(NERELSERVER_BIN, {"--help"}, QByteArray());
    EXPECT_EQ(0, help.status);
    EXPECT_TRUE(help.out.contains("ends 5 seconds after")) << help.out.toStdString();
}

TEST_F(NerelServer, CommandLineClientFetchesThroughTheRunningServer)
{
    ASSERT_TRUE(start());
    // The server ends 5 seconds after its last browser leaves; on a loaded machine the next
    // fetch can take longer than that to start, so a browser stays connected throughout.
    auto browser = client();
    // Status 2 stands for a mistake in the arguments, 1 for a server that cannot be reached. Port
    // 99999 is numeric but above 65535, so it counts as a mistake in the arguments.
    struct Case { QStringList args; int status; const char *out; const char *err; } cases[] = {
        {{"http://host/size/26"}, 0, "Status: 200\n", ""},
        {{"--socket", QString::fromStdString(socketName), "http://host/size/26"}, 0, "Status: 200\n", ""},
        {{"--link", "up", "--gateway", "127.0.0.1:9201", "http://host/size/26"}, 0, "Status: 200\n", ""},
        {{"--gateway", "127.0.0.1:99999", "http://host/size/26"}, 2, "", "port must be a number"},
        {{"--link"}, 2, "", "--link needs a value"},
        {{"--bogus"}, 2, "", "unknown option --bogus"},
        {{}, 2, "", "usage: rondel-fetch"},
        {{"--socket", QString::fromStdString(socketName + "-none"), "http://host/size/26"}, 1, "", "no server listens"},
    };
    for (const Case &c : cases) {
        QProcess fetch;
        fetch.start(RONDEL_FETCH_BIN, c.args);
        ASSERT_TRUE(fetch.waitForFinished(SUITE_WAIT_MS));
        const QByteArray out = fetch.readAllStandardOutput(), err = fetch.readAllStandardError();
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(QProcess::NormalExit, fetch.exitStatus()) << what;
        EXPECT_EQ(c.status, fetch.exitCode()) << what << ": " << err.toStdString();
        EXPECT_TRUE(out.startsWith(c.out)) << what << ": " << out.toStdString();
        EXPECT_TRUE(err.contains(c.err)) << what << ": " << err.toStdString();
        if (c.status == 0) {
            // Size 26 makes the body exactly the alphabet, and it must be the last thing printed,
            // with nothing after it.
            EXPECT_TRUE(out.endsWith(QByteArray::fromStdString(pattern(0, 26)))) << out.toStdString();
        }
    }
}

TEST_F(NerelServer, ShutsDownWhenNoBrowserIsConnected)
{
    ASSERT_TRUE(start());
    {
        // The inner block destroys the client at its end, which closes the connection. The short
        // stay makes sure that the server has had a browser to lose.
        auto c = client();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The limit has to exceed the five seconds that the server waits before it ends.
    EXPECT_EQ(0, waitExit(SUITE_WAIT_MS));
    EXPECT_NE(std::string::npos, log().find("NerelServer will shut down in 5 seconds"));
}

TEST_F(NerelServer, FailingStackStartEndsWithAnError)
{
    setenv("NEREL_DOUBLE_FAIL_START", "1", 1);
    QProcess p;
    // Started directly and not through start(), because no ready line is expected and the exit
    // status is what counts.
    p.start(NERELSERVER_BIN, QStringList());
    ASSERT_TRUE(p.waitForFinished(SUITE_WAIT_MS)); // it must not wait for ever on its stack
    EXPECT_EQ(QProcess::NormalExit, p.exitStatus());
    EXPECT_NE(0, p.exitCode());
    EXPECT_FALSE(p.readAllStandardOutput().contains("NERELSERVER_RUNNING"));
    EXPECT_NE(std::string::npos, log().find("The WAP stack failed to start"));
}
} // namespace
