// The signature policy against a test authority made here: a signed program passes, a changed
// one fails, a program outside its directory or behind a link is refused, and what the
// certificate manager is given.
#include "am_global.h"
#include "am_securitymanager.h"
#include "cm_testca.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>

// Checks the install-time signature policy against small application directories built in a
// sandbox. The suite makes one root authority and one signer, held in static members and used by
// several tests. makeApp writes a program together with a desktop file that carries the program's
// signature and the signer's certificate. A test that expects Verified has to install the root as
// trusted before it asks. The tests then vary one thing, such as the program's bytes, the Exec
// value or the number of desktop files, and look at the result code, the message or the last
// request the certificate manager received.
class SecurityTest : public SandboxedTest {
protected:
    static void SetUpTestSuite()
    {
        // The authority comes first because it issues the signer. release() hands the signer over
        // to a raw static pointer, so TearDownTestSuite has to delete it.
        ca = new CM_TestCA("Kelvo Apps Root");
        signer = ca->issue("Good Vendor").release();
    }
    static void TearDownTestSuite()
    {
        delete signer;
        delete ca;
    }
    // An application directory with its program and desktop file.
    QString makeApp(const QString &dir, const QByteArray &program, const QByteArray &extraKeys = QByteArray(),
                    const QByteArray &exec = "run")
    {
        const QString path = sandbox.path(dir);
        sandbox.writeFile(dir + "/run", program);
        QByteArray desktop = "[Desktop Entry]\nName = Chess\nVendor = Good Vendor\nSize = 99\n";
        // A null exec leaves the Exec line out altogether, while an empty but non-null one would
        // still write "Exec = ". The "missing Exec" case below depends on this difference.
        if (!exec.isNull())
            desktop += "Exec = " + exec + "\n";
        // The signature covers the bytes passed in, not the file on disk, so a test can overwrite
        // "run" afterwards and leave the signature stale.
        desktop += "KelvoApp-Exec-RSA-SHA1 = " + signer->sign(program) + "\n";
        desktop += "KelvoApp-Certificate-1 = " + signer->certificateBase64() + "\n";
        // Extra keys are appended as they are, so each one has to bring its own line end.
        desktop += extraKeys;
        sandbox.writeFile(dir + "/chess.desktop", desktop);
        return path;
    }
    static CM_TestCA *ca;
    static CM_TestSigner *signer;
};
CM_TestCA *SecurityTest::ca = nullptr;
CM_TestSigner *SecurityTest::signer = nullptr;

TEST_F(SecurityTest, SignedProgramPassesChangedOneFails)
{
    ASSERT_TRUE(ca->installAsTrusted("apps.pem"));
    const QString dir = makeApp("/inst/chess", "#!/bin/sh\necho chess\n");
    AM_SecurityManager sm;
    QString text;
    EXPECT_EQ(sm.verifySecurityByInstall(dir, text), AM_SecurityManager::Verified);
    EXPECT_TRUE(text.contains("Good Vendor"));
    EXPECT_EQ(sm.name(), "Chess");
    EXPECT_EQ(sm.size(), AM_Global::getDirSize(dir));  // measured, not the file's "Size"
    EXPECT_EQ(sm.execPath(), QDir(dir).absolutePath() + "/run");

    // Only the program is replaced. The desktop file keeps the signature of the first script, so
    // the two no longer match.
    sandbox.writeFile("/inst/chess/run", "#!/bin/sh\nrm -rf ~\n");
    // A fresh manager takes the second check, so nothing kept from the verified run can influence
    // it.
    AM_SecurityManager again;
    EXPECT_EQ(again.verifySecurityByInstall(dir, text), AM_SecurityManager::Rejected);
    EXPECT_FALSE(text.isEmpty());  // the certificate manager's reason reaches the caller
}

TEST_F(SecurityTest, UntrustedSignerIsRejected)
{
    const QString dir = makeApp("/inst/chess", "prog");  // no trusted root installed
    AM_SecurityManager sm;
    QString text;
    EXPECT_EQ(sm.verifySecurityByInstall(dir, text), AM_SecurityManager::Rejected);
    // Rejected also covers other failures, so the start of the message is what shows that the
    // missing trust was the reason.
    EXPECT_TRUE(text.startsWith("Untrusted"));
}

TEST_F(SecurityTest, ProgramsOutsideTheDirectoryAreRefused)
{
    ASSERT_TRUE(ca->installAsTrusted("apps.pem"));
    // makeApp signs these same bytes, so the signature fits the outside program. A rejection in
    // the path and link cases therefore comes from where the program lies and not from a bad
    // signature. From /inst/evil, "../../outside/tool" leads to /outside/tool.
    const QByteArray program = "signed elsewhere";
    sandbox.writeFile("/outside/tool", program);
    struct Case {
        const char *what;
        QByteArray exec;
    } cases[] = {
        {"parent path", "../../outside/tool"},
        {"absolute path", sandbox.path("/outside/tool").toUtf8()},
        {"link to outside", "link"},
        {"missing Exec", QByteArray()},
        {"directory as Exec", "sub"},
    };
    for (const Case &c : cases) {
        // Every round starts from an empty tree, because QFile::link does not replace the link
        // left by the round before.
        QDir(sandbox.path("/inst")).removeRecursively();
        const QString dir = makeApp("/inst/evil", program, QByteArray(), c.exec);
        // The link and the subdirectory exist in every round, but only the case whose Exec names
        // one of them makes use of it. They come after makeApp, which creates the directory they
        // go in.
        QFile::link(sandbox.path("/outside/tool"), dir + "/link");
        QDir().mkpath(dir + "/sub");
        AM_SecurityManager sm;
        QString text;
        EXPECT_EQ(sm.verifySecurityByInstall(dir, text), AM_SecurityManager::Rejected) << c.what;
    }
}

TEST_F(SecurityTest, DesktopFilesThatSignNothing)
{
    AM_SecurityManager sm;
    QString text = "x";
    // A directory that does not exist counts as unsigned, not as rejected.
    EXPECT_EQ(sm.verifySecurityByInstall(sandbox.path("/none"), text), AM_SecurityManager::NotSigned);

    const QString two = makeApp("/inst/two", "p");
    // The first desktop file is properly signed, yet a second one beside it is enough to make the
    // directory count as unsigned.
    sandbox.writeFile("/inst/two/other.desktop", "[Desktop Entry]\n");
    // The call count is compared with its value just before the check, since earlier checks may
    // already have raised it.
    const int callsBefore = CM_SEC_lastRequest().calls;
    EXPECT_EQ(sm.verifySecurityByInstall(two, text), AM_SecurityManager::NotSigned);
    EXPECT_EQ(CM_SEC_lastRequest().calls, callsBefore);  // the certificate manager is not asked

    sandbox.writeFile("/inst/plain/app.desktop", "[Desktop Entry]\nExec = run\n");
    QDir().mkpath(sandbox.path("/inst/plain/dir.desktop"));  // a directory does not count
    EXPECT_EQ(sm.verifySecurityByInstall(sandbox.path("/inst/plain"), text), AM_SecurityManager::NotSigned);
    // parseSignedFile is called directly with a file path here. The keys sit in a group other than
    // [Desktop Entry], so the file signs nothing.
    sandbox.writeFile("/inst/nogroup/app.desktop", "[Other]\nExec = run\n");
    EXPECT_EQ(sm.parseSignedFile(sandbox.path("/inst/nogroup/app.desktop")), AM_SecurityManager::NotSigned);
}

TEST_F(SecurityTest, CertificatesArePassedInKeyOrder)
{
    ASSERT_TRUE(ca->installAsTrusted("apps.pem"));
    // The flag makes an authority that can issue certificates itself, which the next line uses to
    // build the chain root, Sub, Leaf Vendor.
    auto sub = ca->issue("Sub", true);
    auto leaf = sub->issue("Leaf Vendor");
    const QByteArray program = "leaf program";
    sandbox.writeFile("/inst/leaf/run", program);
    const QByteArray sig = leaf->sign(program);
    // The file lists the certificates as 2, 1, 10, which is neither number order (1, 2, 10) nor
    // text order (1, 10, 2). The checks below can thus tell all three apart.
    sandbox.writeFile("/inst/leaf/a.desktop",
                      "[Desktop Entry]\nExec = run\nKelvoApp-Exec-RSA-SHA1 = " + sig +
                          "\nKelvoApp-Certificate-2 = " + sub->certificateBase64() +
                          "\nKelvoApp-Certificate-1 = " + leaf->certificateBase64() +
                          "\nKelvoApp-Certificate-10 = " + ca->certificateBase64() + "\n");
    AM_SecurityManager sm;
    QString text;
    EXPECT_EQ(sm.verifySecurityByInstall(sandbox.path("/inst/leaf"), text), AM_SecurityManager::Verified);
    const CM_SEC_Request r = CM_SEC_lastRequest();
    // An ASSERT rather than an EXPECT: a shorter list ends the test here, before the lines below
    // index into it.
    ASSERT_EQ(r.certificates.size(), 3);
    EXPECT_EQ(r.certificates[0], leaf->certificateBase64());  // 1, 10, 2: the keys' text order
    EXPECT_EQ(r.certificates[1], ca->certificateBase64());
    EXPECT_EQ(r.certificates[2], sub->certificateBase64());
    EXPECT_EQ(r.signature.size(), sig.size());
    EXPECT_EQ(sm.signatureKey(), "KelvoApp-Exec-RSA-SHA1");
}
