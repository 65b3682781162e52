// The main-menu request, the OK/Cancel dialog frame and the folder chooser.
#include "am_mainmenu.h"
#include "qcopchannel.h"
#include "registry_fixture.h"
#include "screenshot.h"
#include "setup_utility.h"
#include "zglobal.h"
#include "zpushbutton.h"
#include "wait.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

// Drives the user-interface classes without a user: the main-menu request, the OK/Cancel dialog
// and the folder chooser. Clicks are made in code, and results are read back through the widgets'
// own getters and geometry. The chooser test fills a registry through the fixture first, since its
// folders come from there.
class UiTest : public RegistryTest {};

TEST_F(UiTest, MainMenuIsAskedOnlyWhenItListens)
{
    AM_MainMenuInterface mm;
    // Nobody listens on the channel yet, so the request reports failure. Creating the QCopChannel
    // below is all that changes before the second call.
    EXPECT_FALSE(mm.ShowMainMenu());
    QCopChannel menu(QCString("AM_MainMenuChannel"));
    // The spy is attached before the request goes out, so the message cannot arrive unseen.
    QSignalSpy got(&menu, &QCopChannel::received);
    EXPECT_TRUE(mm.ShowMainMenu());
    ASSERT_TRUE(got.wait(SUITE_WAIT_MS));
    EXPECT_EQ(got.at(0).at(0).toByteArray(), QByteArray("SHOWMAINMENU"));
}

TEST_F(UiTest, StandardDialogRecordsTheButtonAndKeepsContentAboveIt)
{
    for (bool ok : {true, false}) {
        AM_StandardDlg dlg;
        // The order matters: preInit builds the frame and its main layout, the content goes into
        // that layout, and postInit completes the dialog. The last part of this test shows that
        // postInit alone builds no buttons.
        dlg.preInit();
        auto *label = new QLabel("content", &dlg);
        dlg.getMainLayout()->addWidget(label);
        dlg.postInit();
        EXPECT_EQ(dlg.width(), ZGlobal::getDesktopRect().width());
        EXPECT_EQ(dlg.y(), ZGlobal::getStatusBarR().height() + 2);
        EXPECT_EQ(dlg.okButton()->text(), "OK");
        EXPECT_EQ(dlg.cancelButton()->text(), "Cancel");
        // exec() blocks until the dialog closes, so the click is queued beforehand and runs once
        // the dialog's event loop starts.
        QTimer::singleShot(0, [&] { (ok ? dlg.okButton() : dlg.cancelButton())->click(); });
        // exec() gives 0 for both buttons. The choice has to be read from getSelect(), which is 1
        // for OK and 0 for Cancel.
        EXPECT_EQ(dlg.exec(), 0);
        EXPECT_EQ(dlg.getSelect(), ok ? 1 : 0);
        if (ok) {
            // The dialog closed with exec(), so it is shown again before the positions of its
            // parts are compared.
            dlg.show();
            EXPECT_LT(label->geometry().bottom(), dlg.okButton()->geometry().top());
            saveScreenshot(&dlg, "am_standard_dialog");
        }
    }
    AM_StandardDlg bare;
    bare.postInit();  // without preInit: nothing is built
    EXPECT_FALSE(bare.okButton());
}

TEST_F(UiTest, FolderChooserShowsFoldersInOrderWithOneChosen)
{
    writeFactory();
    AM_RegistryManager m;
    // The cast is unchecked, so the helper may only be given identifiers of folders.
    auto folder = [&](const QString &u) { return static_cast<AM_Folder *>(m.getAppObject(u)); };
    Q3PtrList<AM_Folder> folders;
    folders.append(folder(Fx::GAMES));
    folders.append(folder(Fx::OFFICE));
    folders.append(folder(Fx::ALL));
    {
        AM_GroupListScrollView view(folders, Fx::OFFICE);
        QStringList shown;
        QList<bool> on;
        for (Q3ListViewItem *i = view.firstChild(); i; i = i->nextSibling()) {
            shown << i->text(0);
            on << static_cast<Q3CheckListItem *>(i)->isOn();
        }
        EXPECT_EQ(shown, QStringList({"Games", "Office", "All"}));
        EXPECT_EQ(on, QList<bool>({false, true, false}));
        EXPECT_EQ(view.getSelectedGroup(), Fx::OFFICE);
        view.clickItem(view.firstChild());
        EXPECT_EQ(view.getSelectedGroup(), Fx::GAMES);
        // A click that hits no item passes null and must leave the earlier choice, Games, in
        // place.
        view.clickItem(nullptr);
        EXPECT_EQ(view.getSelectedGroup(), Fx::GAMES);
        view.resize(240, 200);
        view.show();
        saveScreenshot(&view, "am_folder_chooser");
    }
    {
        // An identifier that matches no folder leaves nothing chosen, and the getter then returns
        // a null string.
        AM_GroupListScrollView none(folders, "no-such-folder");
        EXPECT_TRUE(none.getSelectedGroup().isNull());
    }
    {
        // The same folder listed twice gives two rows, both on, because a row is matched by its
        // folder and not by its position.
        Q3PtrList<AM_Folder> twice;
        twice.append(folder(Fx::OFFICE));
        twice.append(folder(Fx::OFFICE));
        AM_GroupListScrollView view(twice, Fx::OFFICE);
        int onCount = 0;
        for (Q3ListViewItem *i = view.firstChild(); i; i = i->nextSibling())
            onCount += static_cast<Q3CheckListItem *>(i)->isOn();
        EXPECT_EQ(onCount, 2);
        EXPECT_EQ(view.getSelectedGroup(), Fx::OFFICE);
    }
    // The bit is set before the view is built. The view then stays empty and reports no choice,
    // although the folders and a valid identifier are passed.
    SETUP_Utility::configureFlexBit(174, true);
    AM_GroupListScrollView hidden(folders, Fx::OFFICE);
    EXPECT_EQ(hidden.childCount(), 0);
    EXPECT_TRUE(hidden.getSelectedGroup().isNull());
}
