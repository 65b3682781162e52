// The SIM toolkit's "Launch Browser" command sent to a real launcher, with the stand-in browser
// beside it and the user's answers given through the frame's driver.
#include "browserprofile.h"
#include "kelvobpmanager.h"
#include "phonepath.h"
#include "programdriver.h"
#include "qcopchannel.h"
#include "sandbox.h"
#include "testfiles.h"
#include "wait.h"
#include "zapplication.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

struct Reply {
    qint8 kind, value;
    bool operator==(const Reply &o) const { return kind == o.kind && value == o.value; }
};

QByteArray launchCommand(qint8 sub, const QString &url, const QString *alpha, const QString &bearers = QString(),
                         const QString &gateway = QString())
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << qint8(1) << sub << url << qint8(alpha ? 1 : 0) << (alpha ? *alpha : QString()) << bearers << gateway
        << qint8(1) << QByteArray("unused") << qint8(0) << qint8(0) << qint8(0);
    return data;
}

class StkTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        bin = sandbox.path("/opt/launcher");
        QDir().mkpath(bin);
        ASSERT_TRUE(QFile::link(LAUNCHER_BIN, bin + "/browserlauncher"));
        ASSERT_TRUE(QFile::link(TAMSA_BIN, bin + "/tamsa"));
        QDir().mkpath(sandbox.path("/run"));
        record = sandbox.path("/tamsa-record.txt");
        driver.reset(new ProgramDriver("browserlauncher", bin + "/browserlauncher", sandbox.path("/run")));
        driver->environment().insert("TAMSA_RECORD_FILE", record);
        toolkit.reset(new QCopChannel("/STK/Browser"));
        QObject::connect(toolkit.get(), &QCopChannel::received, [this](const QCString &, const QByteArray &data) {
            QDataStream in(data);
            Reply r{0, 0};
            in >> r.kind >> r.value;
            replies.push_back(r);
        });
    }
    void TearDown() override
    {
        if (driver->running()) {
            driver->process().terminate();
            driver->process().waitForFinished(SUITE_WAIT_MS);
        }
    }
    void send(const QByteArray &data, const char *name = "STK_BROWSER")
    {
        QCopChannel::send(ZApplication::bridgeChannelNameFor("browserlauncher"), name, data);
    }
    // The next reply of the toolkit's channel.
    bool nextReply(Reply expected)
    {
        size_t at = seen++;
        if (!waitUntil([&] { return replies.size() > at; }))
            return false;
        return replies[at] == expected;
    }
    QByteArray recorded() { return readFileBytes(record); }
    bool recordHas(const QByteArray &text, int times = 1)
    {
        return waitUntil([&] { return recorded().count(text) >= times; });
    }

    QString bin, record;
    std::unique_ptr<ProgramDriver> driver;
    std::unique_ptr<QCopChannel> toolkit;
    std::vector<Reply> replies;
    size_t seen = 0;
};

TEST_F(StkTest, LaunchReuseRestartAndRefusals)
{
    ASSERT_TRUE(driver->start()) << driver->log().toStdString();
    const QString question = "Open the operator's page?";

    // Bearers asked for and no profile offers them: no launch.
    send(launchCommand(0, "http://sim.test/none", nullptr, "gc"));
    ASSERT_TRUE(nextReply({0, 1})) << driver->log().toStdString();

    // A launch the user confirms: the browser starts and loads the page.
    ASSERT_EQ(driver->answer(0), "ok");
    send(launchCommand(0, "http://sim.test/one", &question));
    ASSERT_TRUE(nextReply({0, 6})) << driver->log().toStdString();
    ASSERT_TRUE(recordHas("MSG LOAD http://sim.test/one")) << driver->log().toStdString();

    // Launch-if-none while one runs fails; an unknown subcommand fails.
    send(launchCommand(0, "http://sim.test/two", nullptr));
    ASSERT_TRUE(nextReply({0, 0}));
    send(launchCommand(9, "http://sim.test/nine", nullptr));
    ASSERT_TRUE(nextReply({0, 0}));
    // A command cut short fails whole.
    send(launchCommand(2, "http://sim.test/cut", nullptr, "g", "10.1.1.1").left(12));
    ASSERT_TRUE(nextReply({0, 0}));

    // The user refuses: the browser is told nothing.
    ASSERT_EQ(driver->answer(1), "ok");
    send(launchCommand(2, "http://sim.test/refused", &question));
    ASSERT_TRUE(nextReply({0, 5}));

    // No question of the SIM's own: the user is still asked before the page opens.
    ASSERT_EQ(driver->answer(0), "ok");
    send(launchCommand(2, "http://sim.test/asked", nullptr));
    ASSERT_TRUE(nextReply({0, 6}));
    ASSERT_TRUE(recordHas("MSG LOAD http://sim.test/asked"));
    EXPECT_FALSE(recorded().contains("refused"));

    // A message of another name on the launcher's channel is not a SIM command.
    send(launchCommand(2, "http://sim.test/forged", nullptr), "LaunchBrowser");

    // Restart: the browser quits, the toolkit hears it ended, and a new one loads the page.
    ASSERT_EQ(driver->answer(0), "ok");
    send(launchCommand(3, "http://sim.test/restart", &question));
    ASSERT_TRUE(nextReply({0, 6})) << driver->log().toStdString();
    ASSERT_TRUE(nextReply({1, 0})) << driver->log().toStdString();
    ASSERT_TRUE(recordHas("MSG LOAD http://sim.test/restart")) << driver->log().toStdString();
    EXPECT_TRUE(recordHas("PID ", 2));
    EXPECT_FALSE(recorded().contains("forged"));

    // The questions the user saw: the SIM's own, and ours where the SIM asked none.
    driver->shot("questions");
    const QString shown = driver->shown("questions");
    EXPECT_EQ(shown.count("ZMessageBox: " + question), 3) << shown.toStdString();
    EXPECT_TRUE(shown.contains("The SIM card asks to open the browser at\nhttp://sim.test/asked")) << shown.toStdString();
}

// Two browser profiles, each on a connection profile of its own name: the default one on CSD, the
// other on GPRS.
TEST_F(StkTest, ProfileChosenByBearerAndTemporaryProfileForAGateway)
{
    QDir().mkpath(Plat_fixedPath("/usr/setup"));
    {
        QFile ini(Plat_fixedPath("/usr/setup/napi_links.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[home]\nbearer=2\ngateway=10.0.0.1\nport=9201\n[fast]\nbearer=1\ngateway=10.0.0.2\nport=9201\n");
    }
    KelvoBpManager profiles;
    for (const char *name : {"home", "fast"}) {
        TamsaBrowserProfile p;
        ASSERT_EQ(p.SetName(name), TAMSA_PROFILE_OK);
        ASSERT_EQ(p.SetNetworkLinkNames({name}), TAMSA_PROFILE_OK);
        ASSERT_EQ(profiles.SaveProfile(p, true), KBP_OK);
    }
    ASSERT_EQ(profiles.SetDefaultProfile("home"), KBP_OK);
    ASSERT_TRUE(driver->start()) << driver->log().toStdString();

    // GPRS before CSD: the listed GPRS profile wins over the default CSD one. An empty page and no
    // gateway need no question.
    send(launchCommand(0, QString(), nullptr, "gc"));
    ASSERT_TRUE(nextReply({0, 6})) << driver->log().toStdString();
    ASSERT_TRUE(recordHas("MSG LOAD \n")) << recorded().toStdString();
    const QByteArray seen = recorded();
    EXPECT_TRUE(seen.contains("MSG SESSION_PROFILE fast\n")) << seen.toStdString();
    EXPECT_LT(seen.indexOf("SESSION_PROFILE"), seen.indexOf("MSG LOAD")) << seen.toStdString();

    // A gateway the default profile lacks: a temporary profile is made from it (same connection,
    // same port), and goes when the browser ends.
    ASSERT_EQ(driver->answer(0), "ok");
    send(launchCommand(2, "http://sim.test/gw", nullptr, QString(), "10.9.9.9"));
    ASSERT_TRUE(nextReply({0, 6})) << driver->log().toStdString();
    TamsaBrowserProfile temporary;
    ASSERT_TRUE(waitUntil([&] { return profiles.GetProfile("tamsa_stk_temporary", temporary) == KBP_OK; }))
        << driver->log().toStdString();
    QList<QByteArray> links;
    temporary.GetNetworkLinkNames(links);
    EXPECT_EQ(links, QList<QByteArray>{"home"});
    QCopChannel::send("tamsa/browser", "QUIT");
    ASSERT_TRUE(nextReply({1, 0})) << driver->log().toStdString();
    EXPECT_NE(profiles.GetProfile("tamsa_stk_temporary", temporary), KBP_OK);
}

} // namespace
