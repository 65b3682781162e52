// The scripted telephony source: defaults, scripted values through the TAPI and UTIL calls,
// buffer limits, and the client's signals following the script.
#include "phonemsgclient.h"
#include "sandbox.h"
#include "tapi.h"
#include "telephonyscript.h"
#include "wait.h"

#include <QSignalSpy>
#include <cstring>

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
