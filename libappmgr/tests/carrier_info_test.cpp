// The network-name line for each telephony state, from the scripted telephony source.
#include "am_carrier_info.h"
#include "qcopchannel.h"
#include "sandbox.h"
#include "tapi.h"
#include "telephonyscript.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

// Scripts a telephony state, then checks the text an AM_Carrier_Info gives for it. The first test
// builds a new object after each state is set, so it sees what construction picks up; the second
// keeps one object alive and changes the state by channel messages, counting signalStrUpdate.
class CarrierInfoTest : public SandboxedTest {};

TEST_F(CarrierInfoTest, TextForEachState)
{
    TelephonyScript::setServiceName("Service \xc3\xa9t\xc3\xa9");
    TelephonyScript::setOrgSpnName("Original");
    // The first row pairs mode 1 with status 3, which has a name to show, so the mode must win
    // over the status. The two rows with mode 0 and status 3 differ only in spn, which picks
    // between the two names set above.
    struct Case {
        int rf, status;
        bool spn;
        QString text;
    } cases[] = {
        {1, 3, true, "Antenna Off"},
        {0, 1, true, "Searching..."},
        {0, 2, true, "Registering..."},
        {0, 3, true, QString::fromUtf8("Service \xc3\xa9t\xc3\xa9")},
        {0, 3, false, "Original"},
        {0, 4, true, "No Service"},
        {0, 5, true, "NetworkBusy"},
        {0, 6, true, "Emergency Only"},
        {0, 7, true, " "},
    };
    for (const Case &c : cases) {
        TelephonyScript::setRFMode(c.rf);
        TelephonyScript::setNetworkStatus(c.status);
        TelephonyScript::setSpnDisplayed(c.spn);
        AM_Carrier_Info info;
        EXPECT_EQ(info.getInfoString(), c.text) << c.rf << "/" << c.status;
        EXPECT_TRUE(info.setIcons());
    }
}

TEST_F(CarrierInfoTest, UnknownStatusKeepsTheTextAndEachSignalRecomputesOnce)
{
    TelephonyScript::setRFMode(0);
    TelephonyScript::setNetworkStatus(0);
    AM_Carrier_Info info;
    EXPECT_TRUE(info.getInfoString().isNull());
    // A second listener on the telephony channel: a message reaches every listener of the process
    // in one delivery, so once it has heard one the carrier line has too.
    QCopChannel witness(TelephonyScript::channel());
    int statusHeard = 0, spnHeard = 0;
    QObject::connect(&witness, &QCopChannel::received, [&](const QCString &msg, const QByteArray &) {
        if (msg.startsWith("signalNetworkStatus"))
            ++statusHeard;
        else if (msg.startsWith("signalSpnNameExtend"))
            ++spnHeard;
    });
    QSignalSpy updates(&info, &AM_Carrier_Info::signalStrUpdate);
    TelephonyScript::setNetworkStatus(4);  // announced as a network-status change
    ASSERT_TRUE(updates.wait(SUITE_WAIT_MS));
    EXPECT_EQ(updates.last().at(0).toString(), "No Service");
    ASSERT_TRUE(waitUntil([&] { return statusHeard == 1; }));
    // Status 8 is not in the table of the first test. The wait is on the witness, because the text
    // is expected to stay as it was.
    TelephonyScript::setNetworkStatus(8);
    ASSERT_TRUE(waitUntil([&] { return statusHeard == 2; }));
    EXPECT_EQ(info.getInfoString(), "No Service");
    // Taken after status 8 has been handled, so nothing it emitted is counted below.
    const int before = updates.count();
    TelephonyScript::setNetworkStatus(3);
    TelephonyScript::announceSpnName();
    ASSERT_TRUE(waitUntil([&] { return statusHeard == 3 && spnHeard == 1; }));
    EXPECT_EQ(updates.count(), before + 2);  // one recomputation per signal
    // Equal text is not filtered out: two calls add two emissions, on top of the two from the
    // signals.
    info.updateInfoString("same");
    info.updateInfoString("same");
    EXPECT_EQ(updates.count(), before + 4);
}
