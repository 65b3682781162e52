// The push daemon in the running launcher: SMS made by the SMS-DELIVER generator enter through the
// telephony library's feed, are acknowledged, pass the push box and reach the messaging centre (SI)
// or the stand-in browser (CO).
#include "testfiles.h"
#include "am_global.h"
#include "kannelgateway.h"
#include "kelvolink.h"
#include "phonepath.h"
#include "shellcommand.h"
#include "pushdaemon.h"
#include "qcopchannel.h"
#include "rondeltestclient.h"
#include "smsdeliver.h"
#include "tapi_sms.h"
#include "wait.h"
#include "wmlpushapp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <string.h>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

// The launcher links the rondel library with the WAP server's stack adapter: its own push settings
// adapter must be another class, or the two definitions of one name break the one-definition rule.
// Both headers in one file show it (one class name twice does not compile).
static_assert(!std::is_same<KelvoPushSettingsAdapter, KelvoWapStackAdapter>::value &&
                  !std::is_base_of<WapStackProductAdapter, KelvoWapStackAdapter>::value,
              "the push daemon's adapter and the stack adapter are two classes");

namespace {

class PushDaemonTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        bin = sandbox.path("/opt/pushlauncher");
        QDir().mkpath(bin);
        ASSERT_TRUE(QFile::link(TAMSA_BIN, bin + "/tamsa"));
        record = sandbox.path("/tamsa-record.txt");
        log = sandbox.path("/launcher.log");
        qputenv("TAMSA_RECORD_FILE", QFile::encodeName(record));
        pushBox = qEnvironmentVariable("KELVO_APP_WRITE_PATH") + "/pushbox";
    }
    void TearDown() override
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.terminate();
            launcher.waitForFinished(SUITE_WAIT_MS);
        }
        qunsetenv("TAMSA_RECORD_FILE");
    }
    void start(const char *program = LAUNCHER_BIN)
    {
        ASSERT_TRUE(QFile::link(program, bin + "/browserlauncher"));
        launcher.setStandardOutputFile(log);
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.start(bin + "/browserlauncher", QStringList());
        ASSERT_TRUE(launcher.waitForStarted(SUITE_WAIT_MS));
        ASSERT_TRUE(waitUntil([&] { return readFileBytes(log).contains("Launcher entering message loop"); }))
            << readFileBytes(log).toStdString();
        // The daemon listens for push SMS once it registered the WAP push port and keyword.
        ASSERT_TRUE(waitUntil([&] { return tapiLog().contains("RegisterKeyWord //SCK 5 0"); }))
            << readFileBytes(log).toStdString();
        EXPECT_TRUE(tapiLog().contains("RegisterPortNumber 2948 0"));
    }
    QByteArray tapiLog() const { return readFileBytes(TapiSms_logPath()); }
    // The PDU as SMS of at most `size` user-data bytes each, fed with sequence numbers from `seq`.
    void feed(const QByteArray &pdu, int size, int reference, uint32_t seq)
    {
        const QList<SmsDeliver> parts = smsParts(pdu, size, reference);
        for (int i = 0; i < parts.size(); ++i) {
            int s = 0;
            const QByteArray bytes = parts[i].bytes(s);
            ASSERT_TRUE(TapiSms_send(seq + uint32_t(i), bytes, s));
            // Each part is acknowledged as kept before the next comes, as a network would wait.
            ASSERT_TRUE(waitUntil([&] { return tapiLog().contains("AckRecvSmStoreInMe " + QByteArray::number(seq + i) + " 1"); }))
                << readFileBytes(log).toStdString();
        }
    }
    QStringList boxFiles() const { return QDir(pushBox).entryList(QDir::Files | QDir::System); }

    QString bin, record, log, pushBox;
    QProcess launcher;
};

TEST_F(PushDaemonTest, ConcatenatedSiSmsReachesTheMessagingCentre)
{
    start();
    const QByteArray pdu = siPdu(sandbox, "http://www.example.com/news");
    ASSERT_GT(pdu.size(), 40);
    feed(pdu, 40, 23, 41);

    QByteArray rec;
    ASSERT_TRUE(waitUntil([&] {
        const QList<QByteArray> all = AM_Global::sharedWapPushRecords();
        rec = all.isEmpty() ? QByteArray() : all.last();
        return !rec.isEmpty();
    })) << readFileBytes(log).toStdString();
    ASSERT_EQ(rec.size(), WAP_PUSH_RECORD_SIZE);
    WapPushRecord r;
    memcpy(&r, rec.constData(), sizeof r);
    EXPECT_STREQ(r.origAddr, "+4915112345");
    EXPECT_EQ(r.kind, WAP_PUSH_KIND_SI);
    EXPECT_STREQ(r.si.siId, "n1");
    EXPECT_STREQ(r.si.href, "http://www.example.com/news");
    EXPECT_STREQ(r.si.indication, "News");

    // Taken, so nothing is left in the push box, which stays closed to other users.
    EXPECT_TRUE(waitUntil([&] { return boxFiles().isEmpty(); })) << boxFiles().join(' ').toStdString();
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(pushBox).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    launcher.terminate();
    ASSERT_TRUE(launcher.waitForFinished(SUITE_WAIT_MS));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0) << readFileBytes(log).toStdString();
}

TEST_F(PushDaemonTest, CacheOperationSmsReachesTheBrowser)
{
    start();
    const QByteArray wbxml = coDocument(sandbox, "http://www.example.com/a");
    ASSERT_FALSE(wbxml.isEmpty());
    // WSP push: transaction 0, push PDU, content type application/vnd.wap.coc, application id wml.ua.
    feed(QByteArray("\x01\x06\x03\xB2\xAF\x82", 6) + wbxml, 120, 5, 7);
    const QByteArray expected = "MSG CO_PUSH DATA " +
                                (QByteArray("Content-Type: application/vnd.wap.coc\n") +
                                 "X-Wap-Application-Id: x-wap-application:wml.ua\n\r\n" + wbxml).toHex();
    ASSERT_TRUE(waitUntil([&] { return readFileBytes(record).contains("MSG CO_PUSH"); })) << readFileBytes(log).toStdString();
    EXPECT_TRUE(readFileBytes(record).contains(expected)) << readFileBytes(record).toStdString();
}

TEST_F(PushDaemonTest, BadSmsAreNotKeptAndAFullPushBoxIsEmptied)
{
    start();
    // A service-centre part whose length octet disagrees with it: dropped without acknowledgement.
    int s = 0;
    QByteArray corrupt = SmsDeliver().bytes(s);
    corrupt[0] = char(corrupt[0] + 1);
    ASSERT_TRUE(TapiSms_send(90, corrupt, s));
    ASSERT_TRUE(waitUntil([&] { return readFileBytes(log).contains("Corrupt data - cannot parse SMS"); }))
        << readFileBytes(log).toStdString();
    // A box grown past its limit: the next SMS is refused and the box emptied.
    QFile big(pushBox + "/junk_big.raw");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(70000, 'x'));
    big.close();
    const QByteArray good = SmsDeliver().bytes(s);
    ASSERT_TRUE(TapiSms_send(91, good, s));
    ASSERT_TRUE(waitUntil([&] { return tapiLog().contains("AckRecvSmStoreInMe 91 0"); })) << readFileBytes(log).toStdString();
    // The refusal is acknowledged first, then the box is emptied.
    EXPECT_TRUE(waitUntil([&] { return boxFiles().isEmpty(); })) << boxFiles().join(' ').toStdString();
    EXPECT_FALSE(tapiLog().contains("AckRecvSmStoreInMe 90"));

    // The daemon goes on: a good SMS after them is kept and acknowledged.
    ASSERT_TRUE(TapiSms_send(92, good, s));
    EXPECT_TRUE(waitUntil([&] { return tapiLog().contains("AckRecvSmStoreInMe 92 1"); })) << readFileBytes(log).toStdString();
}

// Pushes posted to Kannel's push proxy gateway leave it over SMS for Kannel's fake service centre
// (fakesmsc). The SMS it prints, user data header and data as Kannel made them, go into the
// telephony feed as SMS-DELIVER from Kannel's sender and on through WDP and WSP to the messaging
// centre (SI compiled by Kannel, SL tokenised here) and to the stand-in browser (CO).
TEST_F(PushDaemonTest, KannelPushesOverSmsReachTheirApplications)
{
    KannelGateway kannel;
    if (!kannel.startSmsPush())
        GTEST_SKIP() << kannel.skip();
    start();

    const QByteArray longText = "Kannel news, long enough that the gateway has to cut it into several short messages "
                                "and the phone has to join them again before it can read the indication at all";
    const QByteArray si = "<?xml version=\"1.0\"?>\n<!DOCTYPE si PUBLIC \"-//WAPFORUM//DTD SI 1.0//EN\" "
                          "\"http://www.wapforum.org/DTD/si.dtd\">\n<si><indication href=\"http://ppg.example/si\" "
                          "si-id=\"k1\" created=\"2026-12-15T10:20:30Z\" action=\"signal-high\">" + longText +
                          "</indication></si>";
    const QByteArray sl = Wbxml_convert(
        sandbox, "xml2wbxml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE sl PUBLIC \"-//WAPFORUM//DTD SL 1.0//EN\" "
        "\"http://www.wapforum.org/DTD/sl.dtd\">\n<sl href=\"http://ppg.example/sl\" action=\"execute-high\"/>",
        "/sl.xml", "/sl.wbxml");
    const QByteArray co = coDocument(sandbox, "http://ppg.example/co");
    ASSERT_FALSE(sl.isEmpty());
    ASSERT_FALSE(co.isEmpty());

    struct Case {
        const char *name, *type;
        QByteArray content;
        bool severalSms;
    } cases[] = {
        {"si", "text/vnd.wap.si", si, true},
        {"sl", "application/vnd.wap.slc", sl, false},
        {"co", "application/vnd.wap.coc", co, false},
    };
    size_t seen = 0;
    uint32_t seq = 700;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString doc = sandbox.writeFile(QString("/pap/") + c.name, c.content);
        const ProgramAnswer pap =
            programResult("/usr/bin/python3", {KANNEL_PAP_PUSH_PY, "--sms", "--content", c.type, doc,
                                               QString::number(kannel.ppgPort()), "+4915112345", "-", QString("push-") + c.name},
                          60000);
        ASSERT_TRUE(pap.finished);
        const QByteArray answer = pap.out;
        ASSERT_TRUE(answer.contains("code =\"1001\"") || answer.contains("code=\"1001\""))
            << answer.toStdString() << pap.err.toStdString();

        // Kannel's SMS to the phone: WAP push port 2948, concatenated when the push needs more than one.
        std::vector<KannelGateway::Sms> sms;
        ASSERT_TRUE(waitUntil([&] {
            sms = kannel.smsReceived();
            if (sms.size() <= seen)
                return false;
            const std::string &udh = sms.back().udh;
            const size_t concat = udh.find(std::string("\x00\x03", 2));
            return concat == std::string::npos || concat + 4 >= udh.size() || udh[concat + 3] == udh[concat + 4];
        }, 60000)) << "fakesmsc got " << sms.size();
        const size_t count = sms.size() - seen;
        EXPECT_EQ(c.severalSms, count > 1) << count;
        for (size_t i = seen; i < sms.size(); ++i) {
            EXPECT_EQ("+4915112345", sms[i].to);
            EXPECT_NE(std::string::npos, sms[i].udh.find("\x05\x04\x0B\x84")) << QByteArray::fromStdString(sms[i].udh).toHex().toStdString();
            SmsDeliver d;
            d.originator = QByteArray::fromStdString(sms[i].from);
            d.rawHeader = QByteArray::fromStdString(sms[i].udh);
            d.userData = QByteArray::fromStdString(sms[i].data);
            int s = 0;
            const QByteArray bytes = d.bytes(s);
            ASSERT_TRUE(TapiSms_send(seq, bytes, s));
            ASSERT_TRUE(waitUntil([&] { return tapiLog().contains("AckRecvSmStoreInMe " + QByteArray::number(seq) + " 1"); }))
                << readFileBytes(log).toStdString();
            ++seq;
        }
        const QByteArray sender = QByteArray::fromStdString(sms[seen].from);
        seen = sms.size();

        if (QByteArray(c.name) == "co") {
            const QByteArray hex = co.toHex();
            ASSERT_TRUE(waitUntil([&] { return readFileBytes(record).contains("MSG CO_PUSH DATA"); })) << readFileBytes(log).toStdString();
            QByteArray line;
            for (const QByteArray &l : readFileBytes(record).split('\n'))
                if (l.startsWith("MSG CO_PUSH"))
                    line = l;
            EXPECT_TRUE(line.endsWith(hex)) << line.toStdString();
            EXPECT_TRUE(line.contains(QByteArray("Content-Type: application/vnd.wap.coc\n").toHex())) << line.toStdString();
            continue;
        }
        WapPushRecord r;
        ASSERT_TRUE(waitUntil([&] {
            for (const QByteArray &rec : AM_Global::sharedWapPushRecords()) {
                if (rec.size() == WAP_PUSH_RECORD_SIZE && rec.indexOf(QByteArray("http://ppg.example/") + c.name) >= 0) {
                    memcpy(&r, rec.constData(), sizeof r);
                    return true;
                }
            }
            return false;
        }, 60000)) << readFileBytes(log).toStdString();
        EXPECT_EQ(QByteArray(r.origAddr), sender);
        if (QByteArray(c.name) == "si") {
            EXPECT_EQ(r.kind, WAP_PUSH_KIND_SI);
            EXPECT_STREQ(r.si.siId, "k1");
            EXPECT_STREQ(r.si.href, "http://ppg.example/si");
            EXPECT_EQ(QByteArray(r.si.indication), longText);
            EXPECT_EQ(r.si.created.year, 2026);
            EXPECT_EQ(r.si.created.month, 12);
            EXPECT_EQ(r.si.created.day, 15);
            EXPECT_EQ(r.si.created.hour, 10);
            EXPECT_EQ(r.si.created.minute, 20);
            EXPECT_EQ(r.si.created.second, 30);
            EXPECT_EQ(r.si.action, 8);  // signal-high
        } else {
            EXPECT_EQ(r.kind, WAP_PUSH_KIND_SL);
            EXPECT_STREQ(r.sl.href, "http://ppg.example/sl");
            EXPECT_EQ(r.sl.action, 6);  // execute-high
        }
    }
    // Everything was taken, so the push box is empty again.
    EXPECT_TRUE(waitUntil([&] { return boxFiles().isEmpty(); })) << boxFiles().join(' ').toStdString();
}

// What the messaging centre got with this link, as SI records.
bool centreHas(const QByteArray &href)
{
    for (const QByteArray &rec : AM_Global::sharedWapPushRecords()) {
        if (rec.size() == WAP_PUSH_RECORD_SIZE && QByteArray(rec.constData() + 121) == href)
            return true;
    }
    return false;
}

TEST_F(PushDaemonTest, SimulationMessagesExistOnlyInTestBuilds)
{
    struct Case {
        const char *program;
        bool answers;
    } cases[] = {{SIMULATION_LAUNCHER_BIN, true}, {LAUNCHER_BIN, false}};
    uint32_t seq = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        start(c.program);
        const QByteArray tag = QByteArray::number(seq);
        SmsDeliver sms;
        sms.userData = siPdu(sandbox, "http://sms.example/" + tag);
        int s = 0;
        const QByteArray bytes = sms.bytes(s);
        ASSERT_TRUE(QCopChannel::send("tamsa/pushdaemon", "SIMULATE_PUSHSMS", char(s) + bytes));
        // Text form, the body after the first blank line; it bypasses the SMS whitelist.
        ASSERT_TRUE(QCopChannel::send("tamsa/pushdaemon", "SIMULATE_PUSH",
                                      "Content-Type: text/vnd.wap.si\r\n\r\n<si><indication href=\"http://text.example/" + tag +
                                          "\">T</indication></si>"));
        // A real SMS after them marks the point by which they were handled.
        const QByteArray marker = SmsDeliver().bytes(s);
        ASSERT_TRUE(TapiSms_send(seq, marker, s));
        ASSERT_TRUE(waitUntil([&] { return tapiLog().contains("AckRecvSmStoreInMe " + tag + " 1"); }));
        if (c.answers) {
            EXPECT_TRUE(waitUntil([&] { return centreHas("http://sms.example/" + tag); })) << readFileBytes(log).toStdString();
            EXPECT_TRUE(waitUntil([&] { return centreHas("http://text.example/" + tag); })) << readFileBytes(log).toStdString();
        } else {
            EXPECT_FALSE(centreHas("http://sms.example/" + tag));
            EXPECT_FALSE(centreHas("http://text.example/" + tag));
            EXPECT_FALSE(readFileBytes(log).contains("Simulate"));
        }
        launcher.terminate();
        ASSERT_TRUE(launcher.waitForFinished(SUITE_WAIT_MS));
        QFile::remove(bin + "/browserlauncher");
        ++seq;
    }
}

// The daemon in this process: the hold that follows USB mass storage, and whitelists set as the
// browser sets them.
TEST_F(PushDaemonTest, HoldRefusesSmsAndItsEndDeliversTheBoxAgain)
{
    ASSERT_EQ(StartPushDaemon(0, nullptr), 0);
    const QByteArray tapi = "AckRecvSmStoreInMe ";
    auto sendSi = [&](uint32_t seq, const QByteArray &href) {
        SmsDeliver sms;
        sms.userData = siPdu(sandbox, href);
        int s = 0;
        const QByteArray bytes = sms.bytes(s);
        return TapiSms_send(seq, bytes, s);
    };

    HoldPushDaemon(true);
    ASSERT_TRUE(sendSi(500, "http://held.example/"));
    EXPECT_TRUE(waitUntil([&] { return tapiLog().contains(tapi + "500 0"); }));
    EXPECT_TRUE(boxFiles().isEmpty());
    HoldPushDaemon(false);

    // A sender the list does not name: kept, not delivered; the list is stored for the next start.
    SetPushWhitelist(0, "+1*  +2*");
    EXPECT_EQ(readFileBytes(QFile::decodeName(KelvoPushSettingsAdapter::WhitelistPath())), QByteArray("+1* +2*"));
    ASSERT_TRUE(sendSi(501, "http://kept.example/"));
    ASSERT_TRUE(waitUntil([&] { return tapiLog().contains(tapi + "501 1"); })) << boxFiles().join(' ').toStdString();
    EXPECT_EQ(boxFiles().filter(".wsp").size(), 2) << boxFiles().join(' ').toStdString();

    // Type 1 is no longer supported and changes nothing; the end of a hold offers the box again.
    SetPushWhitelist(1, "*");
    HoldPushDaemon(true);
    HoldPushDaemon(false);
    EXPECT_EQ(boxFiles().filter(".wsp").size(), 2);
    SetPushWhitelist(2, "*");
    HoldPushDaemon(true);
    HoldPushDaemon(false);
    EXPECT_TRUE(boxFiles().isEmpty()) << boxFiles().join(' ').toStdString();
    EXPECT_STREQ(AM_Global::lastWapPushRecord().constData() + 121, "http://kept.example/");
    StopPushDaemon();
    EXPECT_EQ(PushDaemon_swpHandler(), nullptr);
}

// The browser's push socket, served by the daemon in this process: push applications by
// application id, pushes the WAP stack hands over, the whitelist, and the hold.
class PushSocketTest : public PushDaemonTest {
protected:
    // The next frame for the client, running this process's event loop meanwhile; type 0 when none
    // came within ms.
    RondelEvent next(RondelTestClient &c, int ms = SUITE_WAIT_MS)
    {
        RondelEvent e;
        return waitUntil([&] { return (e = c.Next(5)).type != 0; }, ms) ? e : RondelEvent();
    }
    void spin(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const std::string socketName = Plat_fixedPath(std::string("/tmp/rondel-push"));
};

// A connectionless Push PDU with a text application id and a plain-text body.
std::string textPush(const std::string &appId, const std::string &body)
{
    const std::string heads = "\x83\xAF" + appId + std::string(1, '\0');
    return std::string("\x01\x06", 2) + char(heads.size()) + heads + body;
}

TEST_F(PushSocketTest, BrowserApplicationsGetTheirPushesAndStackPushesPassThePushBox)
{
    ASSERT_EQ(StartPushDaemon(0, nullptr), 0);
    RondelTestClient browser, other, stack;
    ASSERT_TRUE(browser.Connect(socketName));
    ASSERT_TRUE(other.Connect(socketName));
    ASSERT_TRUE(stack.Connect(socketName));

    ASSERT_TRUE(browser.RegisterPushApp(1, "x-wap-application:test.ua"));
    RondelEvent e = next(browser);
    ASSERT_EQ(RONDEL_PUSH_APP_STATUS, e.type);
    EXPECT_EQ(1u, e.tag);
    EXPECT_EQ(0, e.result);
    // The same id again, from another connection: refused with 10, the first stays in force.
    ASSERT_TRUE(other.RegisterPushApp(7, "x-wap-application:test.ua"));
    e = next(other);
    ASSERT_EQ(RONDEL_PUSH_APP_STATUS, e.type);
    EXPECT_EQ(7u, e.tag);
    EXPECT_EQ(10, e.result);

    ASSERT_TRUE(stack.DeliverPush(textPush("x-wap-application:test.ua", "hello"), "127.0.0.1:9200"));
    e = next(browser);
    ASSERT_EQ(RONDEL_PUSH_RECEIVED, e.type);
    EXPECT_EQ(1u, e.tag);
    EXPECT_EQ("hello", e.data);
    EXPECT_NE(std::string::npos, e.headers.find("X-Wap-Application-Id: x-wap-application:test.ua\n")) << e.headers;
    EXPECT_EQ("", e.serviceCentre);
    EXPECT_EQ("", e.originator);
    // An SI goes to the daemon's own application, and to the messaging centre.
    ASSERT_TRUE(stack.DeliverPush(siPdu(sandbox, "http://stack.example/").toStdString(), "127.0.0.1:9200"));
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return AM_Global::lastWapPushRecord().mid(121).startsWith("http://stack.example/");
    }));
    EXPECT_TRUE(boxFiles().isEmpty()) << boxFiles().join(' ').toStdString();

    // Once released, a push for that id finds no application and stays in the box; what is not a
    // push is dropped.
    ASSERT_TRUE(browser.ReleasePushApp(1));
    ASSERT_TRUE(stack.DeliverPush("\x01\x04\x00", "127.0.0.1:9200"));
    ASSERT_TRUE(stack.DeliverPush(textPush("x-wap-application:test.ua", "later"), "127.0.0.1:9200"));
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return boxFiles().filter(".wsp").size() == 1;
    })) << boxFiles().join(' ').toStdString();
    // A box grown past its limit refuses the next push and is emptied.
    QFile big(pushBox + "/junk_big.raw");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(70000, 'x'));
    big.close();
    ASSERT_TRUE(stack.DeliverPush(textPush("x-wap-application:test.ua", "full"), "127.0.0.1:9200"));
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return boxFiles().isEmpty();
    })) << boxFiles().join(' ').toStdString();
    // Releasing it again is refused as an unknown number.
    ASSERT_TRUE(browser.ReleasePushApp(1));
    e = next(browser);
    EXPECT_EQ(RONDEL_REFUSED, e.type);
    EXPECT_EQ(RONDEL_REFUSE_UNKNOWN_TAG, e.reason);

    // The whitelist as the browser sets it, stored for the next start.
    ASSERT_TRUE(browser.SetPushWhitelist(0, "+44* 123"));
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return readFileBytes(QFile::decodeName(KelvoPushSettingsAdapter::WhitelistPath())) == "+44* 123";
    }));

    // Held: a new browser is not served; released, it is.
    HoldPushDaemon(true);
    RondelTestClient late;
    ASSERT_TRUE(late.Connect(socketName));
    ASSERT_TRUE(late.RegisterPushApp(2, "x-wap-application:late.ua"));
    EXPECT_EQ(0, next(late, 300).type);
    HoldPushDaemon(false);
    e = next(late);
    EXPECT_EQ(RONDEL_PUSH_APP_STATUS, e.type);
    EXPECT_EQ(0, e.result);
    StopPushDaemon();
}

}  // namespace
