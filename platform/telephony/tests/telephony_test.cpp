// The scripted telephony source: defaults, scripted values through the TAPI and UTIL calls,
// buffer limits, and the client's signals following the script.
#include "phonemsgclient.h"
#include "sandbox.h"
#include "tapi.h"
#include "tapi_sms.h"
#include "telephonyscript.h"
#include "wait.h"

#include <QSignalSpy>
#include <cstring>

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TelephonyTest : public SandboxedTest {};

TEST_F(TelephonyTest, DefaultsDescribeARegisteredPhoneWithASim)
{
    EXPECT_EQ(UTIL_GetRFMode(), TAPI_RF_MODE_ON);
    EXPECT_EQ(UTIL_GetNetworkStatus(), TAPI_NETWORK_STATUS_REGISTERED);
    TAPI_IMSI_EXT_S imsi;
    ASSERT_EQ(TAPI_SIM_GetImsiExt(&imsi), TAPI_OK);
    EXPECT_STREQ(imsi.mcc, "001");
    EXPECT_STREQ(imsi.mnc, "01");
    char imei[TAPI_IMEI_SIZE];
    ASSERT_EQ(TAPI_ACCE_GetImei(imei), TAPI_OK);
    EXPECT_EQ(std::strlen(imei), 15u);
}

TEST_F(TelephonyTest, ScriptedValuesReachTheCalls)
{
    TelephonyScript::setRFMode(1);
    TelephonyScript::setNetworkStatus(6);
    TelephonyScript::setSpnDisplayed(false);
    TelephonyScript::setServiceName("Netz \xc3\xa4");
    TelephonyScript::setImsi("460", "001", "987");
    TelephonyScript::setImei("123456789012345678");  // too long: cut to the 15 digits and NUL
    EXPECT_EQ(UTIL_GetRFMode(), 1);
    EXPECT_EQ(UTIL_GetNetworkStatus(), 6);
    EXPECT_FALSE(UTIL_GetSpnDisplayedStatus());
    char buf[64];
    ASSERT_EQ(UTIL_GetServiceName(buf), 0);
    EXPECT_EQ(QString::fromUtf8(buf), QString::fromUtf8("Netz \xc3\xa4"));
    TAPI_IMSI_EXT_S imsi;
    ASSERT_EQ(TAPI_SIM_GetImsiExt(&imsi), TAPI_OK);
    EXPECT_STREQ(imsi.mcc, "460");
    EXPECT_STREQ(imsi.mnc, "001");
    EXPECT_STREQ(imsi.msin, "987");
    char imei[TAPI_IMEI_SIZE];
    TAPI_ACCE_GetImei(imei);
    EXPECT_STREQ(imei, "123456789012345");

    TelephonyScript::setImsi("", "", "");
    EXPECT_EQ(TAPI_SIM_GetImsiExt(&imsi), TAPI_ERR_NO_SIM);
    EXPECT_STREQ(imsi.mcc, "");
}

TEST_F(TelephonyTest, NamesAreCutOnACharacterBoundary)
{
    TelephonyScript::setOrgSpnName("ab\xc3\xa4\xc3\xa4");
    char small[4];
    ASSERT_EQ(UTIL_GetOrgSpnName(small, sizeof small), 0);
    EXPECT_STREQ(small, "ab");  // the two-byte letter would not fit with the NUL
    EXPECT_NE(UTIL_GetOrgSpnName(nullptr, 4), 0);
}

TEST_F(TelephonyTest, ClientCallsAreRecorded)
{
    TelephonyScript::clearClientCalls();
    const int types[] = {778};
    // A client of push SMS gets the SMS feed's descriptor.
    EXPECT_GT(TAPI_CLIENT_Init(types, 1), 1);
    TelephonyScript::setClientInitResult(-1);
    EXPECT_EQ(TAPI_CLIENT_Init(nullptr, 0), -1);
    TAPI_CLIENT_Fini();
    EXPECT_EQ(TelephonyScript::clientCalls(), QStringList({"Init 1 778", "Init 0", "Fini"}));
}

TEST_F(TelephonyTest, ClientSignalsFollowTheScript)
{
    PHONE_MsgClient client;
    QSignalSpy status(&client, &PHONE_MsgClient::signalNetworkStatus);
    QSignalSpy name(&client, &PHONE_MsgClient::signalServiceName);
    QSignalSpy spn(&client, &PHONE_MsgClient::signalSpnNameExtend);
    QSignalSpy rf(&client, &PHONE_MsgClient::signalSetRFModResult);
    TelephonyScript::setNetworkStatus(1);
    TelephonyScript::setServiceName("Op");
    TelephonyScript::announceSpnName();
    TelephonyScript::setRFMode(1);
    ASSERT_TRUE(waitUntil([&] { return rf.count() == 1; }));
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).value<TAPI_NETWORK_STATUS_E>(), TAPI_NETWORK_STATUS_SEARCHING);
    ASSERT_EQ(name.count(), 1);
    EXPECT_EQ(name.at(0).at(0).toString(), "Op");
    EXPECT_EQ(spn.count(), 1);
}

// Push SMS from the feed: the message's length first, then the message itself with a record that
// carries the sequence number and the SMS; records that do not add up are dropped.
TEST_F(TelephonyTest, PushSmsComeFromTheFeedAndAcknowledgementsAreLogged)
{
    const int types[] = {TAPI_MSG_PUSH_SMS};
    const int fd = TAPI_CLIENT_Init(types, 1);
    ASSERT_GT(fd, 1);
    // A datagram whose lengths do not add up is no SMS: the one after it is read.
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, QFile::encodeName(TapiSms_feedPath()).constData(), sizeof addr.sun_path - 1);
    const int bad = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::sendto(bad, "\x01\0\0\0\x09\x09", 6, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 6);
    ::close(bad);
    const QByteArray sms("\x01\x81\x40\x00", 4);
    ASSERT_TRUE(TapiSms_send(7, sms, 2));
    EXPECT_FALSE(TapiSms_send(8, QByteArray(300, 'x'), 0));
    EXPECT_FALSE(TapiSms_send(8, sms, 5));

    unsigned char buf[208];
    uint16_t size = sizeof buf;
    const int length = int(4 + sizeof(void *));
    ASSERT_TRUE(waitUntil([&] { size = sizeof buf; return TAPI_CLIENT_ReadMessage(fd, buf, &size) == length; }));
    size = uint16_t(length);
    ASSERT_EQ(TAPI_CLIENT_ReadMessage(fd, buf, &size), length);
    EXPECT_EQ(buf[0] | buf[1] << 8, TAPI_MSG_PUSH_SMS);
    const unsigned char *record = nullptr;
    memcpy(&record, buf + 4, sizeof record);
    ASSERT_NE(record, nullptr);
    uint32_t seq = 0;
    memcpy(&seq, record, 4);
    EXPECT_EQ(seq, 7u);
    EXPECT_EQ(record[4], 2);  // TPDU length
    EXPECT_EQ(record[5], 4);  // whole SMS
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(record + 6), 4), sms);
    // Taken: nothing else waits.
    EXPECT_EQ(TAPI_CLIENT_ReadMessage(fd, buf, &size), -1);

    EXPECT_EQ(TAPI_SMS_RegisterPortNumber(2948, 0), 0);
    EXPECT_EQ(TAPI_SMS_RegisterKeyWord("//SCK", 5, 0), 0);
    EXPECT_EQ(TAPI_SMS_AckRecvSmStoreInMe(7, 1), 0);
    TAPI_CLIENT_Fini();
    QFile log(TapiSms_logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("RegisterPortNumber 2948 0\nRegisterKeyWord //SCK 5 0\nAckRecvSmStoreInMe 7 1\n"));
    EXPECT_FALSE(QFile::exists(TapiSms_feedPath()));
}
