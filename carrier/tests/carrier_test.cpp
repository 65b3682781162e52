// The carrier programs on the offscreen platform: their screens (pictures and texts), what they
// ask of the phone (calls, diverts, browser pages, application starts), the settings file, feature
// bit 307 and the stock application found in the registry.
#include "am_launcherinterface.h"
#include "atomicfile.h"
#include "setupsetmanager.h"

#include <QPlainTextEdit>
#include <unistd.h>
#include "am_registrymanager.h"
#include "am_servicelog.h"
#include "programdriver.h"
#include "programrun.h"
#include "sandbox.h"
#include "wait.h"
#include "screenshot.h"
#include "selvan_ui.h"
#include "selvan_ui_global.h"
#include "service_ui_global.h"
#include "setup_utility.h"
#include "tapi_callservices.h"
#include "telephonyscript.h"
#include "testfiles.h"
#include "uiscript.h"
#include "utilcst.h"
#include "utillistbox.h"
#include "zconfig.h"
#include "zpushbutton.h"
#include "ztextlookup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QSet>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

namespace {
// Fixture of the tests below. Most build SERVICE_UI_Global or SELVAN_UI_Global inside the test
// process and drive them through the topmost view of the MSGCTR_UI_ViewMngr singleton. The effects
// are then read back from static recorders: AM_ServiceLog for started applications and pages,
// CallServicesScript for calls and diverts, UiScript for messages shown. Since views and recorders
// outlive a single test, SetUp empties the recorders and TearDown the view stack.
class CarrierTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ZTextLookup::install(qApp);
        // The value ends with "/", for which legacySettingsPath() is empty, so by default no old
        // settings file plays a part. Tests that need another form set the variable again before
        // they build the object, and the next SetUp puts this one back.
        qputenv("KELVO_APP_WRITE_PATH", (sandbox.root() + "/write/").toLocal8Bit());
        QDir().mkpath(sandbox.root() + "/write");
        // These recorders are static. Without the clearing, checks such as opened().isEmpty() or a
        // comparison with the whole request list would also see what an earlier test left behind.
        AM_ServiceLog::clear();
        CallServicesScript::clear();
        UiScript::clear();
    }
    void TearDown() override
    {
        // The object a test declared locally is already destroyed when this runs, but its views
        // are held by the singleton and would otherwise be the top view of the next test.
        MSGCTR_UI_ViewMngr::obj()->clear();
        QApplication::processEvents();
    }

    // The cast is unchecked and callers use the result without a null test, so a screen has to be
    // up before top(), title(), list() or edit() is called.
    static SELVAN_UI_CommonView *top() { return static_cast<SELVAN_UI_CommonView *>(MSGCTR_UI_ViewMngr::obj()->top()); }
    static QString title() { return top()->viewData()->title(); }
    // Finds the n-th list of the top screen, counting from 0 and counting lists alone: seen++ runs
    // only after the type test has passed. With the items text, list, line, list, n = 1 gives the
    // last item. Null when the screen has fewer lists.
    static SELVAN_UI_Item_List *list(int n = 0)
    {
        int seen = 0;
        for (SELVAN_UI_Item *i : top()->viewData()->items())
            if (i->type() == SELVAN_UI_Item::List && seen++ == n)
                return static_cast<SELVAN_UI_Item_List *>(i);
        return nullptr;
    }
    // Clicks a row of the screen's list through its list box, as a tap does.
    static void click(int row, int n = 0)
    {
        // A failed ASSERT in here leaves only this helper; the calling test is marked as failed
        // but goes on with its next line.
        SELVAN_UI_Item_List *l = list(n);
        ASSERT_TRUE(l);
        auto *box = qobject_cast<UTIL_ListBox *>(l->widget());
        ASSERT_TRUE(box);
        ASSERT_LT(row, box->count());
        // The list box's signal is raised directly, with no mouse event or position involved, so a
        // row that is scrolled out of view can be clicked too.
        emit box->itemClicked(box->item(row));
    }
    // Counts in the same way as list(): on the manager page edit(0) is the name and edit(1) the
    // phone number.
    static SELVAN_UI_Item_Edit *edit(int n = 0)
    {
        int seen = 0;
        for (SELVAN_UI_Item *i : top()->viewData()->items())
            if (i->type() == SELVAN_UI_Item::Edit && seen++ == n)
                return static_cast<SELVAN_UI_Item_Edit *>(i);
        return nullptr;
    }
    // The screen's picture is not blank and every expected text is on a widget of the screen.
    static void checkScreen(const QString &name, const QStringList &texts)
    {
        QWidget *w = top()->getMyWidget();
        ASSERT_TRUE(w);
        // Handles pending events first, so that layout and text changes still waiting in the queue
        // are in the picture.
        QApplication::processEvents();
        const QImage img = w->grab().toImage();
        ASSERT_EQ(img.size(), QSize(240, 320));
        QSet<QRgb> colours;
        // Every third pixel in both directions is enough to tell a drawn screen from a blank one:
        // 80 columns by 107 rows, 8560 samples in place of 76800. At least five different colours
        // must turn up among them.
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                colours.insert(img.pixel(x, y));
        EXPECT_GT(colours.size(), 4) << name.toStdString();
        EXPECT_FALSE(saveScreenshot(w, name).isEmpty());
        // Gathers the texts from the four kinds of widget a screen may use: labels, plain text
        // edits, list rows and buttons. The search goes through all levels of children and does
        // not ask whether a widget is visible.
        QStringList shown;
        for (QLabel *l : w->findChildren<QLabel *>())
            shown << l->text();
        for (QPlainTextEdit *e : w->findChildren<QPlainTextEdit *>())
            shown << e->toPlainText();
        for (UTIL_ListBox *b : w->findChildren<UTIL_ListBox *>())
            for (int r = 0; r < b->count(); ++r)
                shown << b->item(r)->text();
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            shown << b->text();
        // Joined with line breaks, so that an expected text without a break cannot match across
        // the end of one widget's text and the start of the next.
        const QString all = shown.join('\n');
        for (const QString &t : texts)
            EXPECT_TRUE(all.contains(t)) << name.toStdString() << ": missing " << t.toStdString();
    }
    // Copies the service log into a QStringList, oldest entry first. last() must not be called on
    // an empty list, so a test that cannot be sure of an entry asserts that there is one first.
    static QStringList opened()
    {
        QStringList out;
        for (const QString &l : AM_ServiceLog::entries())
            out << l;
        return out;
    }
    // The path is worked out at each call from KELVO_APP_WRITE_PATH, so this follows a test that
    // changes the variable.
    QByteArray settingsFile() const { return readFileBytes(SERVICE_UI_Global::settingsPath(), "<none>"); }
};

// ---- servicedesk ----

TEST_F(CarrierTest, ServiceDeskScreensShowTheirTexts)
{
    SERVICE_UI_Global g;
    g.showMainMenu();
    checkScreen("servicedesk-main", {"Customer Services", "Service Guide", "Selvan Club", "Mobile Secretary", "Settings", "Exit"});
    click(0);
    checkScreen("servicedesk-guide", {"Service Guide", "The after-sales hotline is " + SERVICE_UI_Global::builtinAfterSales()});
    // click() works on the topmost screen, so the main menu has to be back on top before its next
    // row can be clicked by number.
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
    click(1);
    checkScreen("servicedesk-club", {"Selvan Club", "No content fee", "Enter Selvan Club", "Back"});
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
    click(4);
    checkScreen("servicedesk-secretary", {"Send SMS For You", "Call To Message", "Travel Agent"});
    click(2);
    checkScreen("servicedesk-travel", {"Travel Agent", "Flights, hotels enquiry", "Call Mobile Secretary"});
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
    // Two steps back: Travel Agent lies on top of the Mobile Secretary screen, which lies on top
    // of the main menu.
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
    click(5);
    checkScreen("servicedesk-myportal", {"My Quaderlin", "To enquiry or cancel", "SMS", "MMS"});
    click(1);
    checkScreen("servicedesk-sms", {"1. To enquiry", "2. To cancel all SMS"});
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
    click(6);
    checkScreen("servicedesk-setup", {"Customer Services Setup", "Area Code", "Mobile Secretary Number"});
    click(1);
    checkScreen("servicedesk-manager", {"Name:", "Phone Number:", "Save"});
}

TEST_F(CarrierTest, ServiceDeskDialsAndOpensPages)
{
    // The marker the browser's Java check leaves is removed before every page.
    const QString marker = sandbox.writeFile("/tmp/.javacheckupdate.dat", "x");
    SERVICE_UI_Global g;
    g.showMainMenu();
    click(2);  // hotline
    click(3);  // no manager number yet: its page opens instead of a call
    EXPECT_EQ(title(), "Customer Manager Number");
    // Comparing the whole list shows two things at once: the hotline was dialled, and the click on
    // the manager row added no call. With no settings file and no system entry, the number is the
    // built-in one.
    EXPECT_EQ(CallServicesScript::requests(), QStringList{"Call " + SERVICE_UI_Global::builtinHotline()});
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
    click(1);
    click(0);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // Guards the calls of last() below, which need at least one entry.
    ASSERT_FALSE(opened().isEmpty());
    EXPECT_TRUE(opened().last().contains("http://wap.arvelcom.com?selvan=club")) << opened().last().toStdString();
    EXPECT_TRUE(opened().last().contains("95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40"));
}

TEST_F(CarrierTest, SettingsFileRoundTripsAndFallsBack)
{
    {
        // No file: the system settings give hotline and secretary.
        QDir().mkpath(QFileInfo(SETUP_SET_Manager::pathForApp(77)).path());
        ZConfig sys(SETUP_SET_Manager::pathForApp(77), true);
        sys.writeEntry("SYS_SYSTEM_SET", "QRTNHotline", "1860");
        // Brings the entry to disk before the object is built, because the constructor is where
        // the settings are read.
        sys.flush();
        SERVICE_UI_Global g;
        // Shows the order of the sources: with no settings file, 1860 comes from the system
        // settings. No secretary entry was written there, so that value falls through to the
        // built-in number.
        EXPECT_EQ(g.hotline(), "1860");
        EXPECT_EQ(g.secretary(), SERVICE_UI_Global::builtinSecretary());
        EXPECT_TRUE(g.areaCode().isEmpty());
    }
    {
        // Three lines: the secretary falls back to the built-in number, the area code stays empty.
        QFile f(SERVICE_UI_Global::settingsPath());
        // The file has to be complete and closed before SERVICE_UI_Global is built; a later change
        // would not reach the object.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("111\nZhāng Wěi\n222\n");
        f.close();
        SERVICE_UI_Global g;
        EXPECT_EQ(g.managerName(), QString::fromUtf8("Zhāng Wěi"));
        EXPECT_EQ(g.secretary(), SERVICE_UI_Global::builtinSecretary());
        g.showMainMenu();
        click(6);
        click(1);
        // The file keeps one value per line, so a line break inside the name would push every
        // later value down by one. It is stored as a space: "Li\nNa" becomes "Li Na".
        edit(0)->setEditText("Li\nNa");
        edit(1)->setEditText("139");
        top()->viewData()->midItem()->slotClicked();
        EXPECT_EQ(title(), "Customer Services Setup");
        // Five lines in fixed order: hotline, manager name, manager number, secretary, area code.
        // The file had three, so the save also writes out the built-in secretary 12590 that had
        // been filled in at loading, and ends with an empty line for the area code.
        EXPECT_EQ(settingsFile(), QString::fromUtf8("111\nLi Na\n139\n12590\n\n").toUtf8());
    }
    // A second object has nothing but the file to go by, so this checks what was stored and not
    // what the first object still held in memory.
    SERVICE_UI_Global again;
    EXPECT_EQ(again.managerName(), "Li Na");
    EXPECT_EQ(again.managerNumber(), "139");
}

TEST_F(CarrierTest, FailedSaveIsShownAndKeepsTheOldFile)
{
    QFile f(SERVICE_UI_Global::settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1\n2\n3\n4\n5\n");
    f.close();
    SERVICE_UI_Global g;
    g.showMainMenu();
    click(6);
    click(3);
    EXPECT_EQ(title(), "Area Code");
    // The writer is stopped at the worst moment: its new file vanishes before it replaces the old.
    Plat_setAtomicWriteHook([](const char *tmp) { ::unlink(tmp); });
    edit(0)->setEditText("021");
    top()->viewData()->midItem()->slotClicked();
    // The hook is global to the process. It is taken out before the checks, since any later atomic
    // write, in this test or another, would lose its new file as well.
    Plat_setAtomicWriteHook(nullptr);
    EXPECT_EQ(title(), "Area Code");  // stays on the page
    // The new content goes to a separate file that replaces the old one only at the end, so losing
    // that file leaves all five old lines in place.
    EXPECT_EQ(settingsFile(), QByteArray("1\n2\n3\n4\n5\n"));
    EXPECT_TRUE(UiScript::shown().join('\n').contains("Settings could not be saved.")) << UiScript::shown().join('|').toStdString();
}

TEST_F(CarrierTest, SaveKeyFollowsTheNumberAndDialFilter)
{
    SERVICE_UI_Global g;
    g.showMainMenu();
    click(6);
    click(0);
    // The item is fetched before the next line declares a local named edit, which hides the helper
    // edit() for the rest of the test.
    auto *number = edit(0);
    auto *edit = qobject_cast<QPlainTextEdit *>(number->widget());
    ASSERT_TRUE(edit);
    QWidget *save = top()->viewData()->midItem()->widget();
    ASSERT_TRUE(save);
    // The page opens with the hotline in use, here the built-in one, so the field is not empty and
    // Save is enabled from the start.
    EXPECT_TRUE(save->isEnabled());
    edit->setPlainText("");
    EXPECT_FALSE(save->isEnabled());
    edit->setPlainText("12ab+p#w");
    // The filter drops single characters and keeps the rest in order: of "12ab+p#w" the a and b
    // go, while digits, +, p, # and w stay. What is left is not empty, so Save comes back.
    EXPECT_EQ(number->editText(), "12+p#w");
    EXPECT_TRUE(save->isEnabled());
}

// ---- call divert ----

struct DivertCase {
    // Row clicked on the Call Divert Setup screen. Rows and divert reasons are numbered
    // differently: row 1 is decided by reason 3, row 3 by reason 2.
    int row;
    QByteArray allNumber;  // unconditional divert, empty = off
    // -1 when no further divert is scripted; number then goes unused.
    int reason;            // further reason scripted active
    QByteArray number;
    // False when the click must leave the user on the setup screen with a message. selection is
    // compared only when this is true.
    bool pageOpens;
    // Row expected to be chosen when the page opens: 0 is Enabled, 1 is Disabled.
    int selection;
};

TEST_F(CarrierTest, DivertPagesFollowTheNetwork)
{
    // The settings written below give area code 021 and secretary 12590, so a divert counts as
    // Enabled only when its target is 02112590. In the third case a divert is active but leads to
    // 5550000, which the page shows as Disabled.
    const DivertCase cases[] = {
        {0, "02112590", -1, "", true, 0},       // all calls to the secretary: Enabled
        {2, "02112590", -1, "", false, 0},      // unconditional active: no other condition
        {3, "", 2, "5550000", true, 1},         // diverted elsewhere: Disabled
        {1, "", 3, "02112590", true, 0},        // unavailable decided by the unreachable divert
    };
    for (const DivertCase &c : cases) {
        // The script keeps its state between passes, so all four reasons are switched off before
        // this case sets its own.
        for (int r : {0, 1, 2, 3})
            CallServicesScript::setDivertStatus(r, false, "");
        if (!c.allNumber.isEmpty())
            CallServicesScript::setDivertStatus(0, true, c.allNumber);
        if (c.reason >= 0)
            CallServicesScript::setDivertStatus(c.reason, true, c.number);
        QFile f(SERVICE_UI_Global::settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n\n\n12590\n021\n");
        f.close();
        SERVICE_UI_Global g;
        g.showMainMenu();
        click(4);
        click(1);
        click(0);
        EXPECT_EQ(title(), "Call Divert Setup");
        // Forgets messages from the way here, so that the refusal found below can only come from
        // the click on the row.
        UiScript::clear();
        click(c.row);
        if (c.pageOpens) {
            // The list's format tells the Enabled/Disabled page from the menus. It is asserted
            // first, because on another screen the selection would mean nothing.
            ASSERT_TRUE(list()->format() == "%R%T") << c.row;
            EXPECT_EQ(list()->selection(), c.selection) << c.row;
            if (c.row == 0)
                checkScreen("servicedesk-divert", {"All Voice Calls", "Enabled", "Disabled", "OK"});
        } else {
            EXPECT_EQ(title(), "Call Divert Setup");
            // The answer comes over the view once the request has been handled.
            EXPECT_TRUE(waitUntil([] {
                QApplication::processEvents();
                return UiScript::shown().join('\n').contains("Operation not allowed.");
            }));
        }
        MSGCTR_UI_ViewMngr::obj()->clear();
    }
}

TEST_F(CarrierTest, DivertRequestsAreSentAndAnswered)
{
    // Result codes the scripted network returns for a divert request, with the message each must
    // lead to: 0 is success, 0x8084 has a text of its own, and 1 stands for a code that gets the
    // general failure text.
    struct { int result; const char *text; } answers[] = {
        {0, "Divert successfully"}, {0x8084, "No network service."}, {1, "Operation failed."}};
    for (const auto &a : answers) {
        CallServicesScript::clear();
        CallServicesScript::setDivertStatus(0, false, "");
        // No-answer calls go to a foreign number, so the page opens on Disabled and choosing
        // Enabled is a real change that must send a request.
        CallServicesScript::setDivertStatus(2, true, "5550000");
        CallServicesScript::setDivertResult(a.result);
        QFile f(SERVICE_UI_Global::settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The secretary number is 37 characters long and the area code 5, together 42. Cutting at
        // 40 takes off exactly the closing XY, so the expected request shows both the joining
        // order and the place of the cut.
        f.write("1\n\n\n12590123456789012345678901234567890XY\n02199\n");
        f.close();
        SERVICE_UI_Global g;
        g.showMainMenu();
        click(4);
        click(1);
        click(0);
        click(3);  // no answer
        EXPECT_EQ(list()->selection(), 1);
        UiScript::clear();
        // Choosing a row only moves the selection. The request goes out with the middle soft key
        // on the next line.
        click(0);  // Enabled
        top()->viewData()->midItem()->slotClicked();
        // Area code and secretary number together are cut to 40 characters.
        EXPECT_EQ(CallServicesScript::requests(),
                  QStringList{"Divert 1 1 2 0219912590123456789012345678901234567890"})
            << CallServicesScript::requests().join('|').toStdString();
        EXPECT_TRUE(waitUntil([&] {
            QApplication::processEvents();
            return UiScript::shown().join('\n').contains(a.text);
        })) << a.text;
        // The user is already back on the setup screen; the answer stands over that screen and not
        // over the page with OK.
        EXPECT_EQ(title(), "Call Divert Setup");
        MSGCTR_UI_ViewMngr::obj()->clear();
    }
    // The row already chosen sends nothing.
    CallServicesScript::clear();
    SERVICE_UI_Global g;
    g.showMainMenu();
    click(4);
    click(1);
    click(0);
    click(3);
    // OK is pressed without choosing another row, so the selection still matches the state the
    // page opened with and there is nothing to ask of the network.
    top()->viewData()->midItem()->slotClicked();
    EXPECT_TRUE(CallServicesScript::requests().isEmpty());
}

// The settings file lies inside the application folder whether or not the variable ends with
// "/"; the file earlier versions wrote beside the folder is read when the new one is missing, and
// gone after the next save, its values kept in the new file.
TEST_F(CarrierTest, SettingsLiveInsideTheFolderAndTheOldPlaceIsReadOnce)
{
    // Without a final "/", the case in which the two places differ: the new file is app/ plus the
    // file name, the old one is the name glued to "app" in the folder above.
    const QString dir = sandbox.root() + "/app";
    QDir().mkpath(dir);
    qputenv("KELVO_APP_WRITE_PATH", dir.toLocal8Bit());
    EXPECT_EQ(SERVICE_UI_Global::settingsPath(), dir + "/~!@@QRTNservice.conf");
    EXPECT_EQ(SERVICE_UI_Global::legacySettingsPath(), dir + "~!@@QRTNservice.conf");
    qputenv("KELVO_APP_WRITE_PATH", (dir + "/").toLocal8Bit());
    EXPECT_EQ(SERVICE_UI_Global::settingsPath(), dir + "/~!@@QRTNservice.conf");
    // With the "/" in the variable, gluing the name to it gives the new path itself. There is no
    // separate old place then, and the empty string says so.
    EXPECT_EQ(SERVICE_UI_Global::legacySettingsPath(), QString());

    // Back to the form without "/", as otherwise there would be no old place to read from.
    qputenv("KELVO_APP_WRITE_PATH", dir.toLocal8Bit());
    const QString old = sandbox.writeFile("/app~!@@QRTNservice.conf", "1860\nLi Na\n139\n12591\n021\n");
    {
        SERVICE_UI_Global g;
        EXPECT_EQ(g.hotline(), "1860");
        EXPECT_EQ(g.managerName(), "Li Na");
        EXPECT_EQ(g.areaCode(), "021");
        // Reading from the old place is a normal start, not a problem to report to the user.
        EXPECT_EQ(g.settingsProblem(), QString());
        // The save writes the new file and then has to remove the old one. Were the old file left,
        // its outdated values would return whenever the new file went missing.
        ASSERT_TRUE(g.saveSettings());
    }
    EXPECT_FALSE(QFile::exists(old)) << "read once";
    EXPECT_EQ(settingsFile(), QByteArray("1860\nLi Na\n139\n12591\n021\n"));
    SERVICE_UI_Global again;
    EXPECT_EQ(again.secretary(), "12591");
}

// A settings file that is there but cannot be read is reported and never written over; random
// bytes or a value no edit page could have stored is refused, with the default in its place and a
// message, while the sound values of the file are kept.
TEST_F(CarrierTest, UnreadableOrDamagedSettingsAreReportedNotReplaced)
{
    const QString path = SERVICE_UI_Global::settingsPath();
    // One way of making the file unreadable. make sets it up before the object is built; undo runs
    // after the refused save, first checks that what was there is still there, and then removes it
    // for the next case.
    struct Unreadable {
        const char *what;
        bool needsNonRoot;
        std::function<void()> make, undo;
    } unreadable[] = {
        {"a folder in its place", false, [&] { QDir().mkpath(path); }, [&] {
             EXPECT_TRUE(QFileInfo(path).isDir());
             QDir(path).removeRecursively();
         }},
        {"no read permission", true,
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("1860\nLi Na\n139\n12591\n021\n");
             f.close();
             // Only reading is taken away. The owner may still write, so it is the program itself
             // that must refuse the save and not the file system.
             QFile::setPermissions(path, QFileDevice::WriteOwner);
         },
         [&] {
             // Read permission has to come back before the content can be compared.
             QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             EXPECT_EQ(settingsFile(), QByteArray("1860\nLi Na\n139\n12591\n021\n"));
             QFile::remove(path);
         }},
    };
    for (const Unreadable &c : unreadable) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && geteuid() == 0) {
            std::printf("skipped \"%s\": root reads a file whatever its mode\n", c.what);
            continue;
        }
        c.make();
        SERVICE_UI_Global g;
        EXPECT_TRUE(g.settingsProblem().contains("cannot be read")) << g.settingsProblem().toStdString();
        // Nothing could be read, so the object starts with its defaults. Saving those would
        // replace the user's values, which is why the save below must return false.
        EXPECT_EQ(g.hotline(), SERVICE_UI_Global::builtinHotline());
        UiScript::clear();
        EXPECT_FALSE(g.saveSettings());
        EXPECT_TRUE(UiScript::shown().join('\n').contains("cannot be read"));
        c.undo();
    }

    // Pseudo-random bytes from a fixed start value, so each run tests the same 200. The 32-bit
    // product wraps around by design and the top byte is taken; the first step gives 3779851977,
    // whose top byte is 0xE1.
    QByteArray noise;
    quint32 rng = 4242;
    for (int i = 0; i < 200; ++i) {
        rng = rng * 1664525u + 1013904223u;
        noise.append(char(rng >> 24));
    }
    // File content and the values expected after loading it. Refusal is per value: 60 sevens cost
    // only the hotline, while name, secretary and area code of the same file are kept. In the
    // control character case the literal is split after \x01, because a hex escape would otherwise
    // take in the digits 86.
    struct Damaged {
        const char *what;
        QByteArray bytes;
        QString hotline, name, secretary, area;
        // Whether settingsProblem() must speak of damage. False for CR LF line ends: the CR is
        // dropped, all values are kept and the user is told nothing.
        bool reported;
    } damaged[] = {
        {"random bytes", noise, SERVICE_UI_Global::builtinHotline(), QString(), SERVICE_UI_Global::builtinSecretary(),
         QString(), true},
        {"a control character in the hotline", QByteArray("10\x01" "86\nLi Na\n139\n12591\n021\n"),
         SERVICE_UI_Global::builtinHotline(), "Li Na", "12591", "021", true},
        {"a hotline longer than any dial text", QByteArray(60, '7') + "\nLi\n\n12591\n021\n",
         SERVICE_UI_Global::builtinHotline(), "Li", "12591", "021", true},
        {"a name that is not UTF-8", QByteArray("1860\n\xff\xfeZ\n139\n12591\n021\n"), "1860", QString(), "12591",
         "021", true},
        {"lines ended by CR LF", QByteArray("1860\r\nLi Na\r\n139\r\n12591\r\n021\r\n"), "1860", "Li Na", "12591",
         "021", false},
    };
    for (const Damaged &c : damaged) {
        SCOPED_TRACE(c.what);
        QFile f(path);
        // All cases share one path, so the file is emptied first. Otherwise the end of the 200
        // random bytes would follow the shorter content after them.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        SERVICE_UI_Global g;
        EXPECT_EQ(g.hotline(), c.hotline);
        EXPECT_EQ(g.managerName(), c.name);
        EXPECT_EQ(g.secretary(), c.secretary);
        EXPECT_EQ(g.areaCode(), c.area);
        // Compares in both directions: a damaged file must be reported, and a sound one must not
        // be.
        EXPECT_EQ(g.settingsProblem().contains("damaged"), c.reported) << g.settingsProblem().toStdString();
    }
}

// Every list icon the two programs name is drawn at build time, and is more than a blank.
TEST_F(CarrierTest, EveryListIconIsMadeAtBuildTime)
{
    // With the bit on, the portal menu has its Music Channel row, so that row's icon is checked
    // too.
    SETUP_Utility::configureFlexBit(307, true);
    QStringList names;
    {
        SERVICE_UI_Global desk;
        desk.showMainMenu();
        names << list()->icons();
        for (int row : {4, 5}) {  // Mobile Secretary, My Quaderlin
            click(row);
            names << list()->icons();
            // Starts again from a fresh main menu, because the next row number is meant for that
            // menu and not for the screen just opened.
            MSGCTR_UI_ViewMngr::obj()->clear();
            desk.showMainMenu();
        }
        MSGCTR_UI_ViewMngr::obj()->clear();
        SELVAN_UI_Global portal;
        portal.showMainMenu();
        names << list()->icons();
        MSGCTR_UI_ViewMngr::obj()->clear();
    }
    // A row without an icon gives an empty name, which would point at the icon folder itself and
    // fail to load.
    names.removeAll(QString());
    names.removeDuplicates();
    // Keeps the loop below from passing with nothing to check, should the screens stop naming
    // icons.
    EXPECT_GE(names.size(), 20);
    for (const QString &name : names) {
        const QImage icon(QString::fromUtf8(CARRIER_ICON_DIR) + '/' + name);
        // QImage is null both when the file is missing and when it cannot be decoded.
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        QSet<QRgb> colours;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                colours.insert(icon.pixel(x, y));
        EXPECT_GE(colours.size(), 3) << name.toStdString();
    }
}

// ---- carrierportal ----

TEST_F(CarrierTest, PortalMenuFollowsFlexBit307)
{
    // writeFile() takes a path below the sandbox root while the variable holds a full one, so the
    // root is cut off: "<root>/write/" becomes "/write/", and the file lands at
    // /write/setup/kelvo_tunewell.cfg.
    sandbox.writeFile(QString(qgetenv("KELVO_APP_WRITE_PATH")).mid(sandbox.root().size()) + "setup/kelvo_tunewell.cfg",
                      "[MediaControlItem]\nMusicShopURL = http://music.example/shop\n");
    for (bool on : {false, true}) {
        SETUP_Utility::configureFlexBit(307, on);
        // Empties the log in each pass, so that exactly one entry after the first click means one
        // page opened by that click.
        AM_ServiceLog::clear();
        SELVAN_UI_Global g;
        g.showMainMenu();
        ASSERT_EQ(list()->texts().size(), on ? 12 : 11);
        // The music row is put in at the top and moves the others down by one: What's New goes
        // from row 0 to 1, and STK Applications from 8 to 9.
        EXPECT_EQ(list()->texts()[0], on ? "Music Channel" : "What's New");
        checkScreen(on ? "portal-main-music" : "portal-main", {"Arvelcom In", "What's New", "STK Applications"});
        click(0);
        ASSERT_EQ(opened().size(), 1);
        EXPECT_TRUE(opened()[0].contains(on ? "http://music.example/shop" : "http://wap.arvelcom.com/?cp20=jptj"))
            << opened()[0].toStdString();
        // Every other row keeps its action: STK Applications starts the SIM toolkit.
        click(on ? 9 : 8);
        EXPECT_TRUE(opened().last().contains("bacc9585-ae26-4cf9-8e72-fb520709b4b0")) << opened().last().toStdString();
        // The bit is read again at the click.
        SETUP_Utility::configureFlexBit(307, !on);
        click(0);
        EXPECT_TRUE(opened().last().contains(on ? "/?cp20=jptj" : "http://music.example/shop")) << opened().last().toStdString();
        MSGCTR_UI_ViewMngr::obj()->clear();
    }
}

TEST_F(CarrierTest, MusicSettingsPathWithAndWithoutSlash)
{
    qputenv("KELVO_APP_WRITE_PATH", "/data/app/");
    EXPECT_EQ(SELVAN_UI_Global::musicSettingsPath(), "/data/app/setup/kelvo_tunewell.cfg");
    qputenv("KELVO_APP_WRITE_PATH", "/data/app");
    EXPECT_EQ(SELVAN_UI_Global::musicSettingsPath(), "/data/app/setup/kelvo_tunewell.cfg");
    // An empty value lacks the final "/" like "/data/app" does, so the same rule adds one and the
    // path starts at the root folder.
    qputenv("KELVO_APP_WRITE_PATH", "");
    EXPECT_EQ(SELVAN_UI_Global::musicSettingsPath(), "/setup/kelvo_tunewell.cfg");
}

TEST_F(CarrierTest, PortalSubScreensAndApplications)
{
    // CarrierTest::SetUp leaves this bit alone, so portal tests set it themselves. Off gives the
    // row numbers used here: 5 for Finance Online and 7 for Phonebook Manager.
    SETUP_Utility::configureFlexBit(307, false);
    SELVAN_UI_Global g;
    g.showMainMenu();
    click(5);
    checkScreen("portal-finance", {"Finance Online", "Mobile Stock", "More"});
    click(0);  // no stock application registered: nothing happens
    EXPECT_TRUE(opened().isEmpty());
    click(1);
    EXPECT_TRUE(opened().last().contains("/?cp20=zxlc"));
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(nullptr);
    click(7);
    checkScreen("portal-phonebook-info", {"Phonebook Manager is a service provided by Arvelcom:", "(1)Phonebook update",
                                          "Expense", "Enter"});
    // Row 0 opens a page and leaves the screen where it is, so the next click still meets the same
    // list; its row 1 leads on to the phonebook menu.
    click(0, 0);
    EXPECT_TRUE(opened().last().contains("pim.arvelcom.com/zf.wml"));
    click(1, 0);
    checkScreen("portal-phonebook-menu", {"Subscribe/Cancel Services", "Phonebook Update", "Online Inquiry"});
    click(1);
    EXPECT_TRUE(opened().last().contains("067a149d-00b4-4ba3-b839-11ab2dbd88c0"));
    click(2);
    EXPECT_TRUE(opened().last().contains("0a92f2c5-584d-440a-954c-1a155079d71a"));
    click(3);
    EXPECT_TRUE(opened().last().contains("pim.arvelcom.com/cx.wml"));
}

// The portal's menu is longer than its screen: it shows whole rows, none cut by the soft keys.
TEST_F(CarrierTest, PortalMenuShowsWholeRowsAboveTheSoftKeys)
{
    SETUP_Utility::configureFlexBit(307, false);
    SELVAN_UI_Global g;
    g.showMainMenu();
    QWidget *w = top()->getMyWidget();
    ASSERT_TRUE(w);
    // Shows the widget and handles the events so that the layout is carried out; the heights
    // measured below depend on it.
    w->show();
    QApplication::processEvents();
    auto *box = qobject_cast<UTIL_ListBox *>(list()->widget());
    ASSERT_TRUE(box);
    const int row = box->item(0)->sizeHint().height();
    // The check only has a point while the rows do not all fit. If the menu gets shorter, this
    // stops the test with its reason.
    ASSERT_GT(box->count() * row, box->viewport()->height()) << "the menu no longer fills its screen";
    // The visible height must be a whole number of rows. With rows of 24, a height of 240 shows
    // ten, while 250 would show 10 pixels of an eleventh. The first row's height stands for all.
    EXPECT_EQ(box->viewport()->height() % row, 0) << box->viewport()->height() << " for rows of " << row;
    const QRect softKeys = w->findChild<UTIL_CST *>()->geometry();
    // QPoint(0, height) is the first line below the box, so it may equal the top of the soft keys
    // but not pass it. geometry() is relative to the parent widget, so both values are comparable
    // as long as the soft keys are a direct child of w.
    EXPECT_LE(box->mapTo(w, QPoint(0, box->height())).y(), softKeys.top());
}

TEST_F(CarrierTest, StockApplicationFoundInTheRegistry)
{
    const QString file = AM_Global::getPreloadDir() + "/" +
                         QFileInfo(AM_RegistryManager::getConfigFileName(AM_RegistryManager::SysRegistry)).fileName();
    // A native application and a shortcut of that name are skipped; the first Java link wins.
    sandbox.writeFile(file.mid(sandbox.root().size()),
                      "[10000000-0000-0000-0000-000000000001]\nType = 2\nAttribute = 1\nVisible = 1\n"
                      "AppID = {aaaaaaaa-0000-0000-0000-000000000001}\nDirectory = a\nExec = a\nName = Mobile Stock\n"
                      "[10000000-0000-0000-0000-000000000002]\nType = 4\nAttribute = 7\nVisible = 1\n"
                      "AppID = {aaaaaaaa-0000-0000-0000-000000000002}\nAction = x\nName = Mobile Stock\n"
                      "[10000000-0000-0000-0000-000000000003]\nType = 2\nAttribute = 5\nVisible = 1\n"
                      "AppID = {aaaaaaaa-0000-0000-0000-000000000003}\nDirectory = s\nExec = s\nName = Mobile Stock\n"
                      "[10000000-0000-0000-0000-000000000004]\nType = 2\nAttribute = 3\nVisible = 1\n"
                      "AppID = {aaaaaaaa-0000-0000-0000-000000000004}\nDirectory = t\nExec = t\nName = Mobile Stock\n");
    // The answer is the AppID value of the matching section, not the id in the section heading.
    // The fourth section matches as well but comes later.
    EXPECT_EQ(SELVAN_UI_Global::findJavaApplication("Mobile Stock"), QUuid("{aaaaaaaa-0000-0000-0000-000000000003}"));
    // The name is compared with regard to case. "-1" is not a valid UUID text, so the expected
    // value is the null QUuid, the sign for nothing found.
    EXPECT_EQ(SELVAN_UI_Global::findJavaApplication("mobile stock"), QUuid("-1"));
    SETUP_Utility::configureFlexBit(307, false);
    SELVAN_UI_Global g;
    g.showMainMenu();
    click(5);
    click(0);
    ASSERT_FALSE(opened().isEmpty());
    EXPECT_TRUE(opened().last().contains("aaaaaaaa-0000-0000-0000-000000000003")) << opened().last().toStdString();
}

// ---- the programs ----

TEST_F(CarrierTest, ProgramsAnswerUnknownArgumentsWithUsage)
{
    for (const char *prog : {"servicedesk", "carrierportal"}) {
        const ProgramAnswer a = runProgram(QString(CARRIER_BIN_DIR) + "/" + prog, {"--bogus"}, QByteArray());
        // Asserted first, since the exit status says nothing about a program that is still
        // running.
        ASSERT_TRUE(a.finished) << prog;
        EXPECT_NE(a.status, 0) << prog;
        EXPECT_TRUE(a.err.contains("usage: ")) << prog << a.err.toStdString();
        // A crash can give a status other than 0 too, so the refusal must also be shown to be an
        // orderly exit.
        EXPECT_FALSE(a.crashed) << prog << a.err.toStdString();
    }
}

// Each program as a user starts it: its first screen, then one step into it and back.
TEST_F(CarrierTest, ProgramsShowTheirMenusAndOpenAnEntry)
{
    // first is the text to wait for before clicking, entry the row to click and inside a text
    // found only on the screen behind it. For the portal, first and entry are the same row.
    struct Case {
        const char *program;
        QString first, entry, inside;
    } cases[] = {
        {"servicedesk", "Customer Services", "Service Guide", "after-sales hotline"},
        {"carrierportal", "Finance Online", "Finance Online", "Mobile Stock"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        ProgramDriver drv(c.program, QString(CARRIER_BIN_DIR) + "/" + c.program, sandbox.root());
        ASSERT_TRUE(drv.start()) << drv.log().toStdString();
        ASSERT_TRUE(drv.waitForText("main", c.first)) << drv.log().toStdString();
        EXPECT_TRUE(ProgramDriver::notBlank(drv.lastShot()));
        // Taken before the click, so that a failed click can report what the menu showed at that
        // moment.
        const QString menu = drv.shot("main");
        ASSERT_EQ("ok", drv.click(c.entry).toStdString()) << menu.toStdString();
        EXPECT_TRUE(drv.waitForText("entry", c.inside))
            << drv.shot("entry").toStdString();
        EXPECT_TRUE(ProgramDriver::notBlank(drv.lastShot()));
        // Having shown the entry's screen, the program must still be alive and not have ended on
        // the way.
        EXPECT_TRUE(drv.running());
    }
}
}  // namespace
