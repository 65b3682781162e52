// The signature check against a test authority made here: good, changed and untrusted files, an
// intermediate certificate, unreadable inputs, and the list being freed.
#include "cm_sec.h"
#include "cm_testca.h"
#include "sandbox.h"

#include <cstdlib>
#include <cstring>

namespace {
CM_SEC_CERT_PATH_T *makeList(const QList<QByteArray> &certs)
{
    CM_SEC_CERT_PATH_T *head = nullptr, **tail = &head;
    for (const QByteArray &c : certs) {
        auto *node = static_cast<CM_SEC_CERT_PATH_T *>(calloc(1, sizeof(CM_SEC_CERT_PATH_T)));
        node->cert = static_cast<CM_SEC_CERT_T *>(calloc(1, sizeof(CM_SEC_CERT_T)));
        node->cert->data = static_cast<unsigned char *>(malloc(size_t(c.size())));
        std::memcpy(node->cert->data, c.constData(), size_t(c.size()));
        node->cert->length = size_t(c.size());
        node->cert->format = node->cert->type = node->cert->usage = 1;
        *tail = node;
        tail = &node->next;
    }
    return head;
}

struct Outcome {
    int result;
    int allow;
    QByteArray text;
};

Outcome check(const QList<QByteArray> &certs, QByteArray sig, const QString &path)
{
    CM_SEC_CERT_PATH_T *list = makeList(certs);
    CM_SEC_SIGNATURE_T s{reinterpret_cast<unsigned char *>(sig.data()), size_t(sig.size()), 1};
    char text[CM_SEC_TEXT_SIZE] = "";
    int allow = 7, detail = 0;
    const QByteArray p = path.toLocal8Bit();
    const int r = CM_SEC_VerifyFileSignatureByPathGetAllow(list, &s, p.constData(), 0, text, &detail, &allow);
    CM_SEC_FreeCertPathMem(list);
    return {r, allow, QByteArray(text)};
}
}  // namespace

class CertMgrTest : public SandboxedTest {
protected:
    static void SetUpTestSuite()
    {
        ca = new CM_TestCA("Kelvo Test Root");
        signer = ca->issue("Test Vendor").release();
    }
    static void TearDownTestSuite()
    {
        delete signer;
        delete ca;
    }
    static CM_TestCA *ca;
    static CM_TestSigner *signer;
};
CM_TestCA *CertMgrTest::ca = nullptr;
CM_TestSigner *CertMgrTest::signer = nullptr;

TEST_F(CertMgrTest, OutcomesForSignedChangedAndUntrustedFiles)
{
    const QByteArray program = "#!/bin/sh\necho hello\n";
    const QString path = sandbox.writeFile("/apps/run", program);
    const QByteArray sig = signer->sign(program);

    // No trusted root yet: the signature is good but the signer is not allowed.
    Outcome o = check({signer->certificateBase64()}, sig, path);
    EXPECT_EQ(o.result, CM_SEC_OK);
    EXPECT_EQ(o.allow, 0);
    EXPECT_TRUE(o.text.startsWith("Untrusted signer"));

    ASSERT_TRUE(ca->installAsTrusted("root.pem"));
    o = check({signer->certificateBase64()}, sig, path);
    EXPECT_EQ(o.result, CM_SEC_OK);
    EXPECT_EQ(o.allow, 1);
    EXPECT_TRUE(o.text.contains("Test Vendor"));

    sandbox.writeFile("/apps/run", program + "rm -rf /\n");
    o = check({signer->certificateBase64()}, sig, path);
    EXPECT_EQ(o.result, CM_SEC_ERR_SIGNATURE);
    EXPECT_EQ(o.allow, 0);
}

TEST_F(CertMgrTest, IntermediateCertificatesInAnyOrder)
{
    ASSERT_TRUE(ca->installAsTrusted("root.pem"));
    auto sub = ca->issue("Sub CA", true);
    auto leaf = sub->issue("Leaf Vendor");
    const QByteArray program = "binary";
    const QString path = sandbox.writeFile("/apps/bin", program);
    const QByteArray sig = leaf->sign(program);
    EXPECT_EQ(check({leaf->certificateBase64(), sub->certificateBase64()}, sig, path).allow, 1);
    EXPECT_EQ(check({sub->certificateBase64(), leaf->certificateBase64()}, sig, path).allow, 1);
    // Without the intermediate the chain does not reach the root.
    EXPECT_EQ(check({leaf->certificateBase64()}, sig, path).allow, 0);
    // The last request is recorded for callers' tests.
    EXPECT_EQ(CM_SEC_lastRequest().certificates.size(), 1);
    EXPECT_EQ(CM_SEC_lastRequest().path, path);
}

TEST_F(CertMgrTest, BadInputsFail)
{
    const QString path = sandbox.writeFile("/apps/x", "x");
    const QByteArray sig = signer->sign("x");
    struct Case {
        const char *what;
        QList<QByteArray> certs;
        QByteArray sig;
        QString path;
        int expected;
    } cases[] = {
        {"no certificates", {}, sig, path, CM_SEC_ERR_ARGUMENT},
        {"garbage certificate", {"bm90IGEgY2VydA=="}, sig, path, CM_SEC_ERR_CERT},
        {"missing file", {signer->certificateBase64()}, sig, sandbox.path("/apps/none"), CM_SEC_ERR_FILE},
        {"empty path", {signer->certificateBase64()}, sig, QString(), CM_SEC_ERR_ARGUMENT},
        {"garbage signature", {signer->certificateBase64()}, "AAAA", path, CM_SEC_ERR_SIGNATURE},
    };
    for (const Case &c : cases) {
        const Outcome o = check(c.certs, c.sig, c.path);
        EXPECT_EQ(o.result, c.expected) << c.what;
        EXPECT_EQ(o.allow, 0) << c.what;
    }
    CM_SEC_FreeCertPathMem(nullptr);
}
