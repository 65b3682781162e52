// The controller: commands walking the state machine (events 8000/8001 announcing each change),
// one level of undo and redo in private temporary files, and the user's file touched only by an
// explicit save.
#include "adapter.h"
#include "controller.h"
#include "editortest.h"
#include "editorutil.h"
#include "qcustomevent.h"
#include "sandbox.h"
#include "sessionengine.h"
#include "zdirectpixmap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs an editor controller against a 64 x 48 JPEG of four coloured quarters in the sandbox: red
// top left, green top right, blue bottom left, white bottom right. The tests send commands or call
// the engine through its adapter, let queued state events run with settle(), and then decode the
// file that shownFile() names. Apply in an editing mode keeps the edit in a temporary file, and
// Apply in state 0 writes it into the user's file. The bytes kept in original tell whether that
// file has been touched.
class ControllerTest : public SandboxedTest {
protected:
    // Declared before the controller, so it is destroyed after it: the engine's draw target still
    // exists while the controller shuts down.
    ZDirectPixmap display{240, 180};
    std::unique_ptr<BZ_ImageEditor_Controller> c{new BZ_ImageEditor_Controller};
    QString file;
    QByteArray original;

    // The display target is set before the picture is opened, so the engine has somewhere to draw
    // from the start. The original bytes are read before the controller sees the file. A failed
    // assertion here makes googletest skip the test body.
    void SetUp() override
    {
        c->adapter()->setDisplayTarget(&display, false);
        file = makeQuadrants(sandbox.path("/photo.jpg"), 64, 48);
        ASSERT_FALSE(file.isEmpty());
        original = bytes(file);
        ASSERT_EQ(c->setCurrentFile(file, true), 0);
        ASSERT_EQ(c->state(), 0);
    }
    // A file that cannot be opened reads as an empty array, so a missing user's file shows up as a
    // mismatch with the bytes taken in SetUp.
    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Names without their folder. A private folder that does not exist lists as empty too, so an
    // empty answer means no files, not that the folder is there.
    QStringList temporaries() const { return QDir(sandbox.path("/tmp/brunzel")).entryList(QDir::Files); }
    // State changes are announced by posted events. A command changes state() at once, but the
    // signals and the engine's session switch are to be checked after this has run.
    void settle() { QCoreApplication::processEvents(); }
};

// Follows the two file slots through two edits. A holds the newest result and B the one before it:
// after the first edit B is the user's file, after the second it is the first edit's temporary.
// Undo and redo swap which slot is shown without making new files.
TEST_F(ControllerTest, TwoEditsKeepUndoAndRedoInTemporaries)
{
    QSignalSpy unredo(c.get(), &BZ_ImageEditor_Controller::sigUnRedo);
    // The engine call is the argument, so the turn runs first and its result code goes into
    // finishImmediateEdit, which then keeps the picture. The turn swaps the sides: 64 x 48 becomes
    // 48 x 64.
    ASSERT_EQ(c->finishImmediateEdit(c->engine()->rotate(90), true), 0);
    const QString a1 = c->temporaryA();
    EXPECT_TRUE(a1.startsWith(sandbox.path("/tmp/brunzel/photo_tmp"))) << a1.toStdString();
    EXPECT_EQ(c->temporaryB(), file);
    EXPECT_EQ(c->shownFile(), a1);
    EXPECT_TRUE(c->isModified());
    EXPECT_EQ(decodePicture(a1).w, 48);
    // The signal carries 1 while the newest edit is shown and 2 after it has been undone; the
    // toggles below go from 1 to 2 and back to 1.
    EXPECT_EQ(unredo.last()[0].toInt(), 1);

    ASSERT_EQ(c->finishImmediateEdit(c->engine()->flipHorizontal(), false), 0);
    EXPECT_NE(c->temporaryB(), file) << "the first edit moved to B";
    EXPECT_EQ(c->temporaryB(), a1);
    EXPECT_EQ(temporaries().size(), 2);
    EXPECT_EQ(bytes(file), original) << "the user's file is untouched until saved";

    ASSERT_EQ(c->toggleUndoRedo(), 0);
    EXPECT_EQ(c->shownFile(), a1);
    EXPECT_EQ(unredo.last()[0].toInt(), 2);
    EXPECT_TRUE(c->isModified());
    ASSERT_EQ(c->toggleUndoRedo(), 0);
    EXPECT_EQ(c->shownFile(), c->temporaryA());
    EXPECT_EQ(unredo.last()[0].toInt(), 1);

    // Apply in the viewing state writes the shown picture into the user's file; the temporaries go.
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    EXPECT_FALSE(c->isModified());
    EXPECT_TRUE(temporaries().isEmpty());
    const Rgb saved = decodePicture(file);
    ASSERT_EQ(saved.w, 48);
    // The right turn takes (x, y) to (47 - y, x), so the blue quarter lands top left, and the
    // mirror moves it top right. Traced back, (36, 16) was (11, 16) before the mirror and (16, 36)
    // in the source, which is blue. Without the mirror the pixel would be red, and with a left
    // turn it would be green.
    EXPECT_TRUE(near(saved.at(36, 16), Qt::blue)) << "turned right, then mirrored";
}

// With a single edit, slot B is still the user's file, so undo shows that file itself. Nothing is
// then left to save, and the controller must report itself unmodified and switch Apply off.
TEST_F(ControllerTest, UndoAfterOneEditShowsTheUsersFile)
{
    ASSERT_EQ(c->finishImmediateEdit(c->engine()->rotate(90), true), 0);
    // Created after the edit, so what it records comes from the undo and not from the edit that
    // enabled Apply.
    QSignalSpy apply(c.get(), &BZ_ImageEditor_Controller::sigEnableApply);
    ASSERT_EQ(c->toggleUndoRedo(), 0);
    EXPECT_EQ(c->shownFile(), file);
    EXPECT_FALSE(c->isModified());
    ASSERT_FALSE(apply.isEmpty());
    EXPECT_FALSE(apply.last()[0].toBool());
    int w, h;
    // Asks the engine as well as the controller: the path alone could change while the engine
    // still held the turned picture, 48 wide.
    c->engine()->getImageSize(&w, &h);
    EXPECT_EQ(w, 64);
}

// Walks the modes in one run, so each step starts from the state the step before it left. A
// command that the current state does not know leaves the state alone.
TEST_F(ControllerTest, StatesFollowTheCommandTables)
{
    QSignalSpy enter(c.get(), &BZ_ImageEditor_Controller::sigEnterState);
    QSignalSpy exit(c.get(), &BZ_ImageEditor_Controller::sigExitState);
    struct Step {
        int command, argument, state;
        uint32_t sessionClass;
    } steps[] = {
        {BZ_ImageEditor_Controller::CmdRotateMirror, 0, 2, (uint32_t)IMG_CLASS_TRANSFORM},
        {BZ_ImageEditor_Controller::CmdRotate, 90, 2, (uint32_t)IMG_CLASS_TRANSFORM},
        {BZ_ImageEditor_Controller::CmdMirror, 1, 2, (uint32_t)IMG_CLASS_TRANSFORM},
        {BZ_ImageEditor_Controller::CmdApply, 0, 0, (uint32_t)IMG_CLASS_VIEW},
        {BZ_ImageEditor_Controller::CmdCrop, 0, 1, (uint32_t)IMG_CLASS_TRANSFORM},
        {BZ_ImageEditor_Controller::CmdCancel, 0, 0, (uint32_t)IMG_CLASS_VIEW},
        {BZ_ImageEditor_Controller::CmdRotate, 90, 0, (uint32_t)IMG_CLASS_VIEW},   // not a command of state 0
        {BZ_ImageEditor_Controller::CmdDraw, 0, 3, (uint32_t)IMG_CLASS_DRAW},
        {BZ_ImageEditor_Controller::CmdCancel, 0, 0, (uint32_t)IMG_CLASS_VIEW},
    };
    // The state is compared before the events run and the session class after them, because the
    // state changes inside dispatchCommand while the session follows with the posted events. The
    // argument is copied to a local because the command takes a pointer to it.
    for (const Step &s : steps) {
        int arg = s.argument;
        c->dispatchCommand(s.command, &arg);
        EXPECT_EQ(c->state(), s.state) << s.command;
        settle();
        EXPECT_EQ(c->engine()->currentClass(), s.sessionClass) << s.command;
    }
    // Six of the nine steps change the state: 0 to 2, 2 to 0, 0 to 1, 1 to 0, 0 to 3 and 3 to 0.
    // Rotate and mirror stay inside state 2, and the rotate sent in state 0 is ignored, so those
    // three announce nothing. An exit carries the state left and an enter the state reached, hence
    // 0 and 2 for the first change.
    EXPECT_EQ(enter.size(), 6);
    EXPECT_EQ(exit.size(), 6);
    EXPECT_EQ(exit[0][0].toInt(), 0);
    EXPECT_EQ(enter[0][0].toInt(), 2);
    // The turned and mirrored picture is the shown one; the user's file is as it was.
    EXPECT_EQ(decodePicture(c->shownFile()).w, 48);
    EXPECT_EQ(bytes(file), original);
}

// An edit made inside a mode lives in the engine's session until Apply. Cancel must bring back the
// 64 pixel wide picture and leave no temporary file.
TEST_F(ControllerTest, CancelDropsTheEdit)
{
    int deg = 90;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotateMirror);
    // Lets the mode's state events run before the turn is asked for, so that the turn meets the
    // transform session.
    settle();
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotate, &deg);
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
    settle();
    EXPECT_EQ(c->state(), 0);
    int w, h;
    c->engine()->getImageSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_TRUE(temporaries().isEmpty());
    EXPECT_EQ(bytes(file), original);
}

TEST_F(ControllerTest, NoTemporaryNameKeepsTheEditOutOfTheUsersFile)
{
    // The private folder cannot be had (a link planted in its place).
    QDir().mkpath(sandbox.path("/elsewhere"));
    ASSERT_TRUE(QFile::link(sandbox.path("/elsewhere"), sandbox.path("/tmp/brunzel")));
    int deg = 90;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotateMirror);
    settle();
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotate, &deg);
    // Keeping the edit needs a temporary file name, and none can be had here. Apply has to report
    // that and stay in state 2 so that the edit is not lost. Neither the user's file nor the
    // folder behind the link may be written instead.
    EXPECT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), BZ_ERR_FILE_STEP);
    settle();
    EXPECT_EQ(c->state(), 2) << "the edit stays open";
    EXPECT_EQ(bytes(file), original);
    EXPECT_TRUE(QDir(sandbox.path("/elsewhere")).entryList(QDir::Files).isEmpty());
}

// Two edits are needed to fill both slots with temporaries, since after one edit slot B still
// names the user's file. Destroying the controller must delete the two temporaries and spare that
// file.
TEST_F(ControllerTest, TemporariesGoWithTheController)
{
    ASSERT_EQ(c->finishImmediateEdit(c->engine()->rotate(90), true), 0);
    ASSERT_EQ(c->finishImmediateEdit(c->engine()->rotate(90), true), 0);
    EXPECT_EQ(temporaries().size(), 2);
    c.reset();
    EXPECT_TRUE(temporaries().isEmpty());
    EXPECT_EQ(bytes(file), original);
}

// The name comes from the private folder and the file is made at once, so a new picture is a real
// file before any save. The controller remembers the name in untitledName as well as in
// currentFile(), and the file is deleted with the controller if it has not been saved elsewhere.
TEST_F(ControllerTest, ANewPictureIsSavedUnderItsUntitledName)
{
    const QString name = uniqueTempName("untitled.jpg", QString());
    ASSERT_EQ(c->newPictureFile(name, 240, 320, Qt::white), 0);
    EXPECT_EQ(c->currentFile(), name);
    EXPECT_EQ(c->untitledName, name);
    EXPECT_EQ(decodePicture(name).w, 240);
    // Pins the exact value, 0x10000 | 0x1000 = 0x11000, for the new picture. A file that does not
    // exist answers 0.
    EXPECT_EQ(c->fileAttributes(name), 0x10000 | (1 << 12));
    EXPECT_EQ(c->fileAttributes(sandbox.path("/none.jpg")), 0);
    c.reset();
    EXPECT_FALSE(QFile::exists(name)) << "the untitled picture goes with the editor";
}

// Blur, oil painting and sharpness chosen in the filter and adjust modes, set by the slider, applied
// and saved: the user's file holds what the image library's numpy reference computes for the level
// the slider step stands for, and oil painting and sharpness at step 0 leave the picture as it was.
TEST_F(ControllerTest, StrengthEffectsSavedLikeTheReference)
{
    // A row of 41 pixels takes 123 bytes, which is not a multiple of four, so a slip in row
    // padding shifts the pixels and fails the exact comparison.
    const int W = 41, H = 75;   // taller than one band of the streamed save
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(W) + ' ' + QByteArray::number(H) + "\n255\n";
    QByteArray bgr;
    // A fixed seed gives the same noise on every run, so the reference files and the edits start
    // from identical pixels. The unsigned arithmetic wraps at 32 bits by definition, and the byte
    // is taken from bits 16 to 23 because the low bits of such a generator repeat after few steps.
    uint32_t seed = 37;
    for (int i = 0; i < W * H; ++i) {
        unsigned char rgb[3];
        for (unsigned char &v : rgb) {
            seed = seed * 1103515245u + 12345u;
            v = (unsigned char)(seed >> 16);
        }
        ppm.append((const char *)rgb, 3);
        // The same pixel is written twice, as red, green, blue for the PPM and as blue, green, red
        // for the reference script's raw input.
        bgr.append((char)rgb[2]).append((char)rgb[1]).append((char)rgb[0]);
    }
    const QString dir = sandbox.path("/ref");
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile f(dir + "/src.ppm"), raw(dir + "/in");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(ppm) == ppm.size());
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly) && raw.write(bgr) == bgr.size());
    // Both files are closed before the tools run, because buffered bytes may not have reached the
    // disk until then.
    f.close();
    raw.close();
    const QString src = dir + "/src.png";
    // PNG keeps the pixels exactly. With JPEG the byte for byte comparison at the end could not
    // hold.
    ASSERT_TRUE(runTool("convert", {dir + "/src.ppm", src}));
    // One run writes the results for the whole table into the folder. The cases below pick theirs
    // by name, as raw pixels without a header.
    ASSERT_TRUE(runTool("/usr/bin/python3", {EFFECTS_REFERENCE, QString::number(W), QString::number(H), "24", dir + "/in", dir}));
    const Rgb source = decodePicture(src);
    ASSERT_EQ(source.w, W);

    // The slider step is turned into an effect level from the bottom of the effect's range: blur
    // step 4 gives 3 + 4 = 7, step 20 would give 23 and is held at 15, and sharpness step 4 gives
    // 4 x 10 = 40. The reference file's name ends in that level.
    struct Case {
        int command, kind, step;
        const char *reference;   // none: the picture as it was
    } cases[] = {
        {BZ_ImageEditor_Controller::CmdFilter, 6, 4, "blur_7"},       // 3 + 4 steps of 1
        {BZ_ImageEditor_Controller::CmdFilter, 6, 20, "blur_15"},     // held at the top of the range
        {BZ_ImageEditor_Controller::CmdFilter, 7, 3, "oil_3"},
        {BZ_ImageEditor_Controller::CmdFilter, 7, 0, nullptr},
        {BZ_ImageEditor_Controller::CmdAdjust, 2, 4, "sharpen_40"},   // steps of 10
        {BZ_ImageEditor_Controller::CmdAdjust, 2, 0, nullptr},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE("kind " + std::to_string(k.kind) + " step " + std::to_string(k.step));
        // The second Apply overwrites the file being edited, so each case works on its own copy
        // and src.png stays as the common source.
        const QString name = dir + QStringLiteral("/edit%1.png").arg(n++);
        ASSERT_TRUE(QFile::copy(src, name));
        // A controller of its own per case, so no undo slot, slider position or mode carries over
        // from the case before.
        BZ_ImageEditor_Controller ed;
        ed.adapter()->setDisplayTarget(&display, false);
        ASSERT_EQ(ed.setCurrentFile(name, true), 0);
        int kind = k.kind, step = k.step;
        ed.dispatchCommand(k.command, &kind);
        settle();
        ASSERT_EQ(ed.state(), k.command == BZ_ImageEditor_Controller::CmdFilter ? 4 : 5);
        // A first move of the slider, then the step wanted: the last one counts.
        int other = 1;
        ASSERT_EQ(ed.dispatchCommand(BZ_ImageEditor_Controller::CmdSlider, &other), 0);
        ASSERT_EQ(ed.dispatchCommand(BZ_ImageEditor_Controller::CmdSlider, &step), 0);
        // After the move to step 1, step 0 of oil painting or sharpness must count as no change
        // again. The session therefore judges the final step, not whether the slider was ever
        // moved.
        EXPECT_EQ(ed.engine()->isModified(), k.reference != nullptr);
        // Two Applies are needed: the first leaves the filter or adjust mode and keeps the result,
        // the second, now in state 0, writes the user's file. Both must answer 0 for an unchanged
        // picture too.
        ASSERT_EQ(ed.dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);   // the edit
        settle();
        ASSERT_EQ(ed.state(), 0);
        ASSERT_EQ(ed.dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);   // the save
        settle();
        const Rgb saved = decodePicture(name);
        ASSERT_EQ(saved.w, W);
        ASSERT_EQ(saved.h, H);
        // Starts as the source pixels, which is already the expected result for the cases without
        // a reference file.
        std::vector<unsigned char> want = source.px;
        if (k.reference) {
            QFile r(dir + "/" + k.reference);
            ASSERT_TRUE(r.open(QIODevice::ReadOnly));
            const QByteArray ref = r.readAll();
            ASSERT_EQ((size_t)ref.size(), want.size());
            // The reference holds blue, green, red and the decoded picture red, green, blue, so
            // the first and third byte of each pixel trade places. The size check above keeps the
            // indices inside the reference.
            for (size_t i = 0; i < want.size(); i += 3) {
                want[i] = (unsigned char)ref[(int)i + 2];
                want[i + 1] = (unsigned char)ref[(int)i + 1];
                want[i + 2] = (unsigned char)ref[(int)i];
            }
            // Without this, a reference equal to the source would let an effect that does nothing
            // pass.
            EXPECT_NE(want, source.px) << "the reference changes the picture";
        }
        // Counts the differing bytes instead of asserting on each, so a failure gives one number.
        // The sizes were matched above, so both arrays have W x H x 3 bytes. No tolerance is
        // allowed.
        int wrong = 0;
        for (size_t i = 0; i < want.size(); ++i)
            wrong += want[i] != saved.px[i];
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ControllerTest, FiltersWithoutAnEngineEffect)
{
    // Inflate, whirl and pinch have no engine effect; a kind outside the table has no operation.
    for (int kind : {0, 3, 5, 4}) {
        // The filter mode is entered whatever the kind; the refusal comes when the slider asks for
        // the effect. A kind in the table without an effect and a kind outside the table answer
        // with different codes.
        int k = kind, step = 5;
        c->dispatchCommand(BZ_ImageEditor_Controller::CmdFilter, &k);
        settle();
        ASSERT_EQ(c->state(), 4);
        EXPECT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdSlider, &step),
                  kind == 4 ? BZ_ERR_NO_SESSION : BZ_ERR_NOT_AVAILABLE) << kind;
        // Back to state 0, so that the next kind is again chosen from the viewing state.
        c->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
        settle();
    }
}

} // namespace

namespace {

// Checks the path of typed text: entries collected in textOverlays are drawn into the picture by
// Apply, which also empties the list. The result is a kept edit, so the user's file is still as it
// was.
TEST_F(ControllerTest, TypedTextsAreDrawnIntoThePictureOnApply)
{
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdText);
    settle();
    ASSERT_EQ(c->state(), 9);
    // One text in black on the white quarter, one empty entry that is skipped.
    c->beginTextEntry();
    // beginTextEntry() appends an entry, so the settings are made on the last one straight after
    // it. Setting them before the call would reach another entry, or none.
    c->textOverlays.last().colour = Qt::black;
    c->textOverlays.last().size = 12;
    c->textOverlays.last().position = QPoint(34, 26);
    // The text goes to the last entry, so it has to be set before the second beginTextEntry() call
    // below.
    c->setLastEntryText(QStringLiteral("Ab"));
    c->beginTextEntry();
    ASSERT_EQ(c->textOverlays.size(), 2);
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_TRUE(c->textOverlays.isEmpty());
    EXPECT_TRUE(c->isModified());
    EXPECT_EQ(bytes(file), original) << "the user's file waits for Save";
    const Rgb shown = decodePicture(c->shownFile()), before = decodePicture(file);
    ASSERT_EQ(shown.w, 64);
    // Dark text pixels appear in the white quarter near the text's place, nowhere in the others.
    int dark = 0, elsewhere = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // The pictures have been through JPEG coding, which shifts colours a little, so a
            // pixel counts as changed when it is outside a tolerance of 60.
            const bool changed = !near(shown.at(x, y), before.at(x, y), 60);
            // The text starts at (34, 26), and the first zone covers x 33 to 59 and y 25 to 43
            // inside the white quarter. The second zone is the rest of the picture up to x 29 or y
            // 21. The strip between them and the outer rim belong to neither, because coding noise
            // gathers at the colour edges.
            if (x >= 33 && y >= 25 && x < 60 && y < 44)
                dark += changed && shown.at(x, y).lightness() < 128;
            else if (x < 30 || y < 22)
                elsewhere += changed;
        }
    EXPECT_GT(dark, 10);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(ControllerTest, BorderModeFramesThePictureOnApply)
{
    // The adapter looks for borders in this shared folder, so the files must be in place before
    // the list is first loaded.
    const QString dir = sandbox.path("/usr/data_resource/brunzel/border");
    ASSERT_FALSE(makeBorder(dir + "/frame.png", 64, 48).isEmpty());
    // Only PNG files are borders: a GIF and a text file beside it are not listed.
    QImage(8, 8, QImage::Format_RGB32).save(dir + "/other.gif", "GIF");
    QFile note(dir + "/notes.txt");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    QStringList *borders = nullptr;
    ASSERT_EQ(c->adapter()->listBorders(&borders, true), 1);
    ASSERT_NE(borders, nullptr);
    EXPECT_EQ(*borders, QStringList{QFileInfo(dir + "/frame.png").absoluteFilePath()});
    // The list is kept until a reload asks for the folder again.
    ASSERT_FALSE(makeBorder(dir + "/second.PNG", 64, 48).isEmpty());
    // Without the reload flag the kept list answers, still 1 although the folder now holds two PNG
    // files. The reload finds the second, whose suffix is in capitals, so the suffix is matched
    // without regard to case.
    EXPECT_EQ(c->adapter()->listBorders(), 1);
    EXPECT_EQ(c->adapter()->listBorders(&borders, true), 2);

    int index = 0;
    // From state 0 the same command both enters the border mode and chooses the first border.
    // Inside the mode it just changes the choice.
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdBorder, &index), 0);
    settle();
    ASSERT_EQ(c->state(), 6);
    EXPECT_EQ(c->engine()->currentClass(), 0x90840305u);
    EXPECT_TRUE(c->borderFile().isEmpty()) << "a border as wide as the picture is used as it is";
    ImgBorderInfo info{};
    ASSERT_EQ(c->engine()->currentSession()->ops->getInfo(c->engine()->currentSession(), &info), 0);
    EXPECT_EQ(info.borderSet, 1);
    EXPECT_EQ(info.borderWidth, 64);

    // An index beyond the list changes nothing.
    index = 5;
    // The command still answers 0, so the return value does not tell whether the choice was taken.
    // currentBorder, left at 0, does.
    EXPECT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdBorder, &index), 0);
    EXPECT_EQ(c->currentBorder, 0);

    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_EQ(bytes(file), original) << "the user's file waits for Save";
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    ASSERT_EQ(shown.h, 48);
    // The band is black; the middle shows the picture's quadrants through the border's hole.
    EXPECT_TRUE(near(shown.at(3, 3), Qt::black)) << shown.at(3, 3).name().toStdString();
    EXPECT_TRUE(near(shown.at(60, 44), Qt::black));
    // (24, 18) and (40, 30) lie on either side of the picture's centre (32, 24), in the red and
    // the white quarter. Getting both right shows that the picture under the border was neither
    // moved nor scaled.
    EXPECT_TRUE(near(shown.at(24, 18), Qt::red)) << shown.at(24, 18).name().toStdString();
    EXPECT_TRUE(near(shown.at(40, 30), Qt::white)) << shown.at(40, 30).name().toStdString();
}

// A border wider than the picture is scaled into a new file of the editor's private folder (a
// link laid at the shared folder's old name leads nowhere), replaced when another border is
// chosen, and gone once the border mode ends, by Cancel or by Apply.
TEST_F(ControllerTest, AWiderBorderIsScaledToThePictureAndGoesWithTheMode)
{
    // Both borders have the picture's 4:3 shape and come out at 64 x 48, one at half and one at a
    // quarter of its size. The checks therefore hold whichever of the two is listed first.
    const QString dir = sandbox.path("/usr/data_resource/brunzel/border");
    ASSERT_FALSE(makeBorder(dir + "/wide.png", 128, 96).isEmpty());
    ASSERT_FALSE(makeBorder(dir + "/wider.png", 256, 192).isEmpty());
    const QString victim = sandbox.writeFile("/victim.png", "not yours");
    ASSERT_FALSE(victim.isEmpty());
    // The link below can be made once its folder exists.
    ASSERT_TRUE(QDir().mkpath(sandbox.path("/tmp")));
    ASSERT_TRUE(QFile::link(victim, sandbox.path("/tmp/border.png")));
    struct Case {
        const char *what;
        int command;
        bool modified;
    } cases[] = {{"cancel", BZ_ImageEditor_Controller::CmdCancel, false},
                 {"apply", BZ_ImageEditor_Controller::CmdApply, true}};
    // Cancel runs first, while the picture is still unmodified. The Apply pass leaves a kept edit
    // behind and would spoil the other pass's check if the order were turned round.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        int index = 0;
        ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdBorder, &index), 0);
        settle();
        ASSERT_EQ(c->state(), 6);
        const QString scaled = c->borderFile();
        EXPECT_TRUE(scaled.startsWith(sandbox.path("/tmp/brunzel/border"))) << scaled.toStdString();
        EXPECT_EQ(QImage(scaled).size(), QSize(64, 48));
        ImgBorderInfo info{};
        ASSERT_EQ(c->engine()->currentSession()->ops->getInfo(c->engine()->currentSession(), &info), 0);
        EXPECT_EQ(info.borderWidth, 64);
        // Another border takes the place of the first.
        index = 1;
        ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdBorder, &index), 0);
        // Read while the mode is still open: borderFile() is empty after Cancel or Apply, and the
        // name is needed then to see that the file is gone.
        const QString second = c->borderFile();
        // The folder may also hold the picture's own temporaries, so the list is narrowed to names
        // starting with border. Comparing it with one name shows both that the new file is there
        // and that the replaced one is gone.
        EXPECT_EQ(temporaries().filter(QRegularExpression("^border")), QStringList{QFileInfo(second).fileName()})
            << "the first border's file stays";
        EXPECT_EQ(QImage(second).size(), QSize(64, 48));

        ASSERT_EQ(c->dispatchCommand(k.command), 0);
        settle();
        EXPECT_EQ(c->state(), 0);
        EXPECT_FALSE(QFile::exists(second));
        EXPECT_TRUE(c->borderFile().isEmpty());
        EXPECT_EQ(c->isModified(), k.modified);
        EXPECT_EQ(bytes(victim), QByteArray("not yours"));
        for (const QString &t : temporaries())
            EXPECT_FALSE(t.startsWith("border")) << t.toStdString();
    }
}


TEST_F(ControllerTest, ALineDrawnWithThePenIsKeptOnApply)
{
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdDraw);
    settle();
    ASSERT_EQ(c->state(), 3);
    // A refused tool leaves none chosen. The pen press after it therefore draws nothing, yet still
    // answers 0.
    EXPECT_EQ(c->adapter()->setDrawingTool(7, 3, Qt::black), BZ_ERR_ARGUMENT) << "no such tool";
    QPoint p(36, 36);
    EXPECT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdPenDown, &p), 0) << "no tool: nothing drawn";
    // A blue line 5 pixels wide across the white quarter; blue tells the channel order.
    ASSERT_EQ(c->adapter()->setDrawingTool(2, 5, Qt::blue), 0);
    EXPECT_EQ(c->engine()->currentClass(), 0x9084030Au);
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdPenDown, &p), 0);
    // A press starts a stroke in the engine's session, but the controller does not yet count the
    // picture as modified.
    EXPECT_FALSE(c->isModified());
    p = QPoint(60, 36);
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdPenMove, &p), 0);
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdPenUp, &p), 0);
    EXPECT_TRUE(c->engine()->isModified());
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_EQ(bytes(file), original);
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    // The stroke runs along y = 36 from x 36 to 60 in picture pixels. At 5 pixels wide it covers
    // about y 34 to 38, so the samples at y 30 and 43 must still be white. With red and blue
    // swapped, the middle sample would come out red.
    EXPECT_TRUE(near(shown.at(48, 36), Qt::blue)) << shown.at(48, 36).name().toStdString();
    EXPECT_TRUE(near(shown.at(48, 30), Qt::white)) << shown.at(48, 30).name().toStdString();
    EXPECT_TRUE(near(shown.at(48, 43), Qt::white));
    EXPECT_TRUE(near(shown.at(10, 10), Qt::red));
}

} // namespace

namespace {

// Mean colour of a picture rectangle, to judge a pasted block or a filled cut across JPEG noise.
QColor meanOf(const Rgb &p, const QRect &r)
{
    // The rectangle is read as given, without clipping, so it must lie inside the picture. right()
    // and bottom() of a QRect are its last column and row, hence the <= in the loops. The sums are
    // divided as integers, and an empty rectangle gives an invalid colour instead of a division by
    // zero.
    long s[3] = {0, 0, 0}, n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x, ++n) {
            const QColor c = p.at(x, y);
            s[0] += c.red();
            s[1] += c.green();
            s[2] += c.blue();
        }
    return n ? QColor(int(s[0] / n), int(s[1] / n), int(s[2] / n)) : QColor();
}

TEST_F(ControllerTest, ClipboardCopyPasteAndCutInTheDrawingMode)
{
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdDraw);
    settle();
    ASSERT_EQ(c->state(), 3);
    BZ_ImageEditor_EngineAdapter *a = c->adapter();
    // Starting at -1 shows that getClipboardSize() really writes 0 x 0 for an empty clipboard.
    int w = -1, h = -1;
    a->getClipboardSize(&w, &h);
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
    EXPECT_FALSE(a->hasClipboard());
    EXPECT_EQ(a->pasteInto(QRect(0, 0, 8, 8)), BZ_ERR_NO_SESSION) << "nothing copied yet";
    // The red quarter copied, pasted over the white one and moved into its place.
    ASSERT_EQ(a->copySelection(QRect(0, 0, 32, 24)), 0);
    EXPECT_TRUE(a->hasClipboard());
    a->getClipboardSize(&w, &h);
    EXPECT_EQ(QSize(w, h), QSize(32, 24));
    ASSERT_EQ(a->pasteInto(QRect(30, 20, 32, 24)), 0);
    // The pasted piece is still loose after pasteInto(), so it can be moved from (30, 20) to cover
    // the white quarter exactly. Apply makes it part of the picture.
    ASSERT_EQ(a->movePiece(QRect(32, 24, 32, 24)), 0);
    EXPECT_EQ(a->getPieceRect(), QRect(32, 24, 32, 24));
    // A cut of the green quarter leaves white behind.
    ASSERT_EQ(a->cutSelection(QRect(32, 0, 32, 24)), 0);
    EXPECT_TRUE(c->engine()->isModified());
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_EQ(bytes(file), original);
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    // The sampled rectangles keep 4 pixels away from the quarters' edges, where JPEG coding mixes
    // neighbouring colours: the white quarter spans x 32 to 63 and y 24 to 47, the sample x 36 to
    // 59 and y 28 to 43.
    EXPECT_TRUE(near(meanOf(shown, QRect(36, 28, 24, 16)), Qt::red)) << "pasted";
    EXPECT_TRUE(near(meanOf(shown, QRect(36, 4, 24, 16)), Qt::white)) << "cut";
    EXPECT_TRUE(near(meanOf(shown, QRect(4, 4, 24, 16)), Qt::red)) << "the copy's source stays";
    EXPECT_TRUE(near(meanOf(shown, QRect(4, 28, 24, 16)), Qt::blue));
}

TEST_F(ControllerTest, APictureLaidOverThePictureIsKeptOnApply)
{
    QString over = sandbox.path("/over.png");
    ASSERT_TRUE(runTool("convert", {"-size", "16x12", "xc:#00ff00", over}));
    QString missing = sandbox.path("/none.png");
    // A picture that cannot be read is refused, and the refusal does not get in the way of the
    // overlay that follows.
    EXPECT_NE(c->adapter()->overlayImage(missing), 0);
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdImageOverlay, &over), 0);
    settle();
    ASSERT_EQ(c->state(), 7);
    // Centred at its own size; then moved into the blue quarter.
    EXPECT_EQ(c->adapter()->getOverlayRect(), QRect(24, 18, 16, 12));
    // The overlay started centred at ((64 - 16) / 2, (48 - 12) / 2) = (24, 18). It now covers x 8
    // to 23 and y 30 to 41, so the sample beside it, x 2 to 5, must have stayed blue.
    ASSERT_EQ(c->adapter()->setOverlayRect(QRect(8, 30, 16, 12)), 0);
    EXPECT_EQ(c->adapter()->getOverlayRect(), QRect(8, 30, 16, 12));
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_EQ(bytes(file), original);
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    EXPECT_TRUE(near(meanOf(shown, QRect(10, 32, 12, 8)), Qt::green)) << "the overlay";
    EXPECT_TRUE(near(meanOf(shown, QRect(2, 40, 4, 6)), Qt::blue)) << "beside it";
    EXPECT_TRUE(near(meanOf(shown, QRect(36, 28, 24, 16)), Qt::white));
}

// A picture laid at a rectangle fills exactly that rectangle: its last column and row included.
TEST_F(ControllerTest, AnOverlayAtARectangleKeepsItsSize)
{
    QString over = sandbox.path("/over.png");
    ASSERT_TRUE(runTool("convert", {"-size", "16x12", "xc:#00ff00", over}));
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdImageOverlay, &over), 0);
    settle();
    ASSERT_EQ(c->state(), 7);
    // Neither rectangle has the overlay's 4:3 shape, so the picture has to be stretched to fit.
    // The second call lays down another overlay and keeps the first in the picture;
    // getOverlayRect() answers for the latest.
    for (const QRect &r : {QRect(4, 28, 10, 6), QRect(40, 30, 17, 13)}) {
        ASSERT_EQ(c->adapter()->overlayImage(over, r), 0);
        EXPECT_EQ(c->adapter()->getOverlayRect(), r);
    }
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    // The samples sit one pixel inside the rectangles: x 5 to 12 of 4 to 13, and x 41 to 55 of 40
    // to 56.
    EXPECT_TRUE(near(meanOf(shown, QRect(5, 29, 8, 4)), Qt::green)) << "stretched to 10 x 6";
    EXPECT_TRUE(near(meanOf(shown, QRect(41, 31, 15, 11)), Qt::green)) << "stretched to 17 x 13";
    EXPECT_TRUE(near(meanOf(shown, QRect(16, 29, 6, 4)), Qt::blue)) << "beside the first";
}

} // namespace

namespace {

TEST_F(ControllerTest, ColourAdjustingGainsKeptOnApply)
{
    // Slider steps of the engine's ranges: blur 3-15 by 1, contrast fixed, colour -100-100 by 10.
    struct { int index, steps, start; } ranges[] = {{6, 12, 0}, {9, 100, 50}, {12, 20, 10}, {7, 15, 0}};
    // The step count is the range divided by the step size: blur (15 - 3) / 1 = 12, colour (100 +
    // 100) / 10 = 20. The start is the step of the default value, so colour begins at step 10, a
    // gain of 0.
    for (const auto &r : ranges) {
        int steps = -1, zero = -1, start = -1;
        ASSERT_EQ(c->adapter()->getEffectSteps(r.index, &steps, &zero, &start), 0) << r.index;
        EXPECT_EQ(QList<int>({steps, zero, start}), QList<int>({r.steps, 0, r.start})) << r.index;
    }
    // An index past the table is refused before the result pointers are used, so null pointers do
    // no harm here.
    EXPECT_EQ(c->adapter()->getEffectSteps(13, nullptr, nullptr, nullptr), BZ_ERR_NO_SESSION);

    int colour = 0;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdColour, &colour);
    settle();
    ASSERT_EQ(c->state(), 11);
    // Red +50, green unchanged, blue -30; back at the defaults the picture is unchanged again.
    int plain[3] = {10, 10, 10}, gains[3] = {15, 10, 7};
    // In the colour mode the slider command takes three steps, for red, green and blue. Step s
    // stands for a gain of -100 + 10 x s, so 15 gives +50, 10 gives 0 and 7 gives -30.
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdSlider, gains), 0);
    EXPECT_TRUE(c->engine()->isModified());
    // New steps replace the earlier ones instead of adding to them. That is why the defaults bring
    // the picture back to unmodified and the same gains can then be set again.
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdSlider, plain), 0);
    EXPECT_FALSE(c->engine()->isModified());
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdSlider, gains), 0);
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_EQ(bytes(file), original);
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    // The gains are percentages of the channel's own value: blue 255 x 0.7 is about 178, red is
    // held at 255, and a channel at 0 stays 0. That is why red +50 leaves the blue and green
    // quarters without red.
    EXPECT_TRUE(near(meanOf(shown, QRect(36, 28, 24, 16)), QColor(255, 255, 178), 12)) << "white";
    EXPECT_TRUE(near(meanOf(shown, QRect(4, 28, 24, 16)), QColor(0, 0, 178), 12)) << "blue";
    EXPECT_TRUE(near(meanOf(shown, QRect(36, 4, 24, 16)), QColor(0, 255, 0), 12)) << "green";
}

} // namespace

namespace {

TEST_F(ControllerTest, PasteAtPutsTheCopiedPictureAtItsOwnSizeFromAPoint)
{
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdDraw);
    settle();
    ASSERT_EQ(c->state(), 3);
    BZ_ImageEditor_EngineAdapter *a = c->adapter();
    // Goes in as a picture position and comes back as a display position, so it must be set again
    // before another paste. A refused paste leaves it alone.
    QPoint at(32, 24);
    EXPECT_EQ(a->pasteAt(&at), BZ_ERR_NO_SESSION) << "nothing copied yet";
    EXPECT_EQ(at, QPoint(32, 24)) << "the point is left alone";
    EXPECT_FALSE(c->engine()->isModified());
    // The red quarter pasted with its top-left on the white quarter's.
    ASSERT_EQ(a->copySelection(QRect(0, 0, 32, 24)), 0);
    const QPoint shownAt = a->imageToDisplay(QPoint(32, 24));
    ASSERT_NE(shownAt, QPoint(32, 24)) << "display and picture units must differ for this test";
    ASSERT_EQ(a->pasteAt(&at), 0);
    EXPECT_EQ(at, shownAt) << "the point comes back in display units";
    EXPECT_TRUE(c->engine()->isModified());
    // The piece is reported in picture pixels, unlike the point handed back above, so its corner
    // is still (32, 24).
    const QRect piece = a->getPieceRect();
    EXPECT_EQ(piece.topLeft(), QPoint(32, 24));
    EXPECT_EQ(piece.size(), QSize(32, 24)) << "not stretched";
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
    settle();
    EXPECT_EQ(bytes(file), original);
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    EXPECT_TRUE(near(meanOf(shown, QRect(36, 28, 24, 16)), Qt::red)) << "pasted";
    EXPECT_TRUE(near(meanOf(shown, QRect(4, 4, 24, 16)), Qt::red)) << "the copy's source stays";
    EXPECT_TRUE(near(meanOf(shown, QRect(36, 4, 24, 16)), Qt::green));
    EXPECT_TRUE(near(meanOf(shown, QRect(4, 28, 24, 16)), Qt::blue));
}

// Pinch, whirl, inflate and red-eye removal have no session behind them: each answers 7 and
// neither changes the picture nor marks it changed, through the engine, the adapter and the
// controller's modes alike.
TEST_F(ControllerTest, OperationsWithoutASessionAnswerTheirFixedCodes)
{
    // The pointer is captured by the table's calls and stays usable because the controller keeps
    // its engine throughout the test.
    BZ_ImageEditor_SessionEngine *e = c->engine();
    ASSERT_TRUE(e);
    const uint32_t before = e->currentClass();
    struct Case {
        const char *name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"effectPinch", [e] { return e->effectPinch(5); }, BZ_ERR_NOT_AVAILABLE},
        {"effectWhirl", [e] { return e->effectWhirl(5); }, BZ_ERR_NOT_AVAILABLE},
        {"effectInflate", [e] { return e->effectInflate(5); }, BZ_ERR_NOT_AVAILABLE},
        {"removeRedEye", [e] { return e->removeRedEye({QRect(1, 1, 4, 4)}); }, BZ_ERR_NOT_AVAILABLE},
        {"spareOp1", [e] { return e->spareOp1(); }, 0},
        {"spareOp2", [e] { return e->spareOp2(); }, 0},
        {"spareOp3", [e] { return e->spareOp3(); }, 0},
        {"spareOp4", [e] { return e->spareOp4(); }, 0},
        {"spareOp5", [e] { return e->spareOp5(); }, 0},
        {"spareOp6", [e] { return e->spareOp6(); }, 0},
        {"spareOp7", [e] { return e->spareOp7(); }, 0},
        {"spareOp8", [e] { return e->spareOp8(); }, BZ_ERR_NOT_AVAILABLE},
        {"spareOp9", [e] { return e->spareOp9(); }, -1},
        {"adapter effectPinch", [this] { return c->adapter()->effectPinch(5); }, BZ_ERR_NOT_AVAILABLE},
        {"adapter effectWhirl", [this] { return c->adapter()->effectWhirl(5); }, BZ_ERR_NOT_AVAILABLE},
        {"adapter effectInflate", [this] { return c->adapter()->effectInflate(5); }, BZ_ERR_NOT_AVAILABLE},
        {"adapter removeRedEye", [this] { return c->adapter()->removeRedEye({}); }, BZ_ERR_NOT_AVAILABLE},
        {"adapter spareOp1", [this] { return c->adapter()->spareOp1(); }, 0},
        {"adapter spareOp2", [this] { return c->adapter()->spareOp2(); }, 0},
        {"adapter spareOp3", [this] { return c->adapter()->spareOp3(); }, 0},
        {"adapter spareOp4", [this] { return c->adapter()->spareOp4(); }, 0},
        {"adapter spareOp5", [this] { return c->adapter()->spareOp5(); }, 0},
        {"adapter spareOp6", [this] { return c->adapter()->spareOp6(); }, 0},
        {"adapter spareOp7", [this] { return c->adapter()->spareOp7(); }, 0},
        {"adapter spareOp8", [this] { return c->adapter()->spareOp8(); }, BZ_ERR_NOT_AVAILABLE},
    };
    // The calls run one after another on the same engine, and the state is checked after each, so
    // a failure names the call that changed something.
    for (const Case &k : cases) {
        EXPECT_EQ(k.call(), k.expected) << k.name;
        EXPECT_FALSE(e->isModified()) << k.name;
        EXPECT_EQ(e->currentClass(), before) << k.name << ": no session switch";
    }
    // The base's scroll position stays at the origin however the view is moved.
    ASSERT_EQ(c->adapter()->setZoom(400, false), 0);
    ASSERT_EQ(c->adapter()->scrollTo(20, 10), 0);
    // Values no scroll position here would have, so the zeros below must have been written by the
    // call.
    int x = -1, y = -1;
    c->adapter()->getScrollPosition(&x, &y);
    EXPECT_EQ(QPoint(x, y), QPoint(0, 0));

    // The red-eye mode: Apply answers 7, ends the mode, lets the areas go and keeps the picture.
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRedEye);
    settle();
    ASSERT_EQ(c->state(), 10);
    // An area is added first, so that the empty list afterwards shows it was dropped.
    c->redEyeAreas.append(QRect(2, 2, 6, 6));
    // Here a failed Apply still ends the mode, unlike a failed temporary file, which leaves the
    // edit open in its state. Nothing was changed, so the user's own file remains the shown one.
    EXPECT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), BZ_ERR_NOT_AVAILABLE);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_TRUE(c->redEyeAreas.isEmpty());
    EXPECT_FALSE(c->isModified());
    EXPECT_EQ(c->shownFile(), file);
    // Cancel lets them go too.
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRedEye);
    settle();
    c->redEyeAreas.append(QRect(2, 2, 6, 6));
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_TRUE(c->redEyeAreas.isEmpty());
    EXPECT_EQ(bytes(file), original);
}

// A controller holding undo and redo temporaries, a scaled border and a private copy as its
// current file removes them all when it is reset and when it goes; the user's file stays.
TEST_F(ControllerTest, ResetAndTheEndLeaveNoTemporaryFileBehind)
{
    // At 96 pixels this border is wider than the 64 pixel picture, which makes the controller
    // write a scaled file. A border of the picture's width would leave no file to check.
    ASSERT_FALSE(makeBorder(sandbox.path("/usr/data_resource/brunzel/border/wide.png"), 96, 128).isEmpty());
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "destroyed");
        std::unique_ptr<BZ_ImageEditor_Controller> k(new BZ_ImageEditor_Controller);
        k->adapter()->setDisplayTarget(&display, false);
        const QString copy = uniqueTempName(file, "mms");
        ASSERT_TRUE(copyFile(file, copy));
        // The marks of a private copy are set before the file is opened, and the assertion after
        // setCurrentFile() shows that opening the expected copy keeps them.
        k->currentIsCopy = true;
        k->copySource = file;
        k->expectCopy(copy);
        ASSERT_EQ(k->setCurrentFile(copy, true), 0);
        ASSERT_TRUE(k->currentIsCopy);
        ASSERT_EQ(k->finishImmediateEdit(k->engine()->rotate(90), true), 0);
        ASSERT_EQ(k->finishImmediateEdit(k->engine()->rotate(90), true), 0);
        int index = 0;
        ASSERT_EQ(k->dispatchCommand(BZ_ImageEditor_Controller::CmdBorder, &index), 0);
        settle();
        ASSERT_EQ(k->state(), 6);
        ASSERT_FALSE(k->borderFile().isEmpty());
        // The four files are the private copy, the two undo slots and the scaled border. Two edits
        // are made because after one edit slot B would still be the opened copy.
        EXPECT_EQ(temporaries().size(), 4) << temporaries().join(' ').toStdString();
        if (reset) {
            // Called in the middle of the border mode, so the reset also has to end an open mode
            // and delete the border file that goes with it.
            k->resetState();
            EXPECT_EQ(k->state(), BZ_ImageEditor_Controller::NoState);
            EXPECT_TRUE(k->currentFile().isNull() && k->temporaryA().isNull() && k->temporaryB().isNull());
            EXPECT_TRUE(k->borderFile().isEmpty());
            EXPECT_FALSE(k->currentIsCopy);
            EXPECT_TRUE(k->copySource.isNull());
            EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
        }
        // Runs in both passes: once with four files still to remove, and once after a reset has
        // already removed them.
        k.reset();
        EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
        EXPECT_EQ(bytes(file), original);
    }
}

} // namespace

namespace {

// A new controller is in no state, with no file, no temporaries and no edit under way, and takes
// no command before a picture is opened: nothing is announced and no engine is made.
TEST(ControllerStart, ANewControllerHasNoStateFileOrEditAndTakesNoCommand)
{
    BZ_ImageEditor_Controller c;
    EXPECT_EQ(c.state(), BZ_ImageEditor_Controller::NoState);
    EXPECT_EQ(c.filterKind, 9);
    EXPECT_EQ(c.adjustKind, 4);
    // This equals a default QRect, with no width or height. It differs from the (-2, -2) corner
    // stored after a crop frame has been dropped.
    EXPECT_EQ(c.cropRect, QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_TRUE(c.currentFile().isNull() && c.shownFile().isNull() && c.untitledName.isNull());
    EXPECT_TRUE(c.temporaryA().isNull() && c.temporaryB().isNull() && c.borderFile().isEmpty());
    EXPECT_FALSE(c.isModified());
    EXPECT_EQ(c.currentBorder, 0);
    EXPECT_TRUE(c.textOverlays.isEmpty() && c.redEyeAreas.isEmpty());
    EXPECT_FALSE(c.insertMode || c.currentIsCopy);
    EXPECT_TRUE(c.copySource.isNull());
    ASSERT_TRUE(c.adapter());
    QSignalSpy entered(&c, &BZ_ImageEditor_Controller::sigEnterState);
    // The argument is null throughout, so a command arriving in no state has to be turned away
    // before its argument is read.
    for (int command = 1; command <= 23; ++command) {
        EXPECT_EQ(c.dispatchCommand(command, nullptr), 0) << command;
        EXPECT_EQ(c.state(), BZ_ImageEditor_Controller::NoState) << command;
    }
    // State changes are announced from the event loop, so the spy would be empty here in any case
    // until the queued events have run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(entered.isEmpty());
    EXPECT_FALSE(c.engine());
}

// An adapter without an engine refuses its forwards with one common code, even those that answer 0
// or "not available" once an engine exists. The point passed to pasteAt() stays as it was.
TEST(EngineAdapter, ForwardsBeforeAnyEngineAnswer14)
{
    BZ_ImageEditor_EngineAdapter a(nullptr);
    QPoint at(3, 4);
    EXPECT_EQ(a.pasteAt(&at), BZ_ERR_NO_SESSION);
    EXPECT_EQ(at, QPoint(3, 4));
    EXPECT_EQ(a.effectPinch(1), BZ_ERR_NO_SESSION);
    EXPECT_EQ(a.effectWhirl(1), BZ_ERR_NO_SESSION);
    EXPECT_EQ(a.effectInflate(1), BZ_ERR_NO_SESSION);
    EXPECT_EQ(a.removeRedEye({}), BZ_ERR_NO_SESSION);
    int (BZ_ImageEditor_EngineAdapter::*const spares[])() = {
        &BZ_ImageEditor_EngineAdapter::spareOp1, &BZ_ImageEditor_EngineAdapter::spareOp2,
        &BZ_ImageEditor_EngineAdapter::spareOp3, &BZ_ImageEditor_EngineAdapter::spareOp4,
        &BZ_ImageEditor_EngineAdapter::spareOp5, &BZ_ImageEditor_EngineAdapter::spareOp6,
        &BZ_ImageEditor_EngineAdapter::spareOp7, &BZ_ImageEditor_EngineAdapter::spareOp8};
    for (auto spare : spares)
        EXPECT_EQ((a.*spare)(), BZ_ERR_NO_SESSION);
    int x = -1, y = -1;
    // This one has no result code to refuse with, so it writes the origin even without an engine.
    a.getScrollPosition(&x, &y);
    EXPECT_EQ(QPoint(x, y), QPoint(0, 0));
    EXPECT_FALSE(a.engine()) << "none of these makes an engine";
}

} // namespace

namespace {

// A copy pasted near a picture edge is cut at the edge: nothing lands outside the picture, the
// picture keeps its size, and the part inside is the copy at its own scale, with and without
// keeping the aspect.
TEST_F(ControllerTest, PasteAtNearAnEdgeIsCutAtThePicturesEdge)
{
    for (const bool keepAspect : {false, true}) {
        SCOPED_TRACE(keepAspect ? "keepAspect" : "stretch");
        // Opens the user's file again, because the pass before left its paste as a kept edit and
        // that would be the picture shown.
        ASSERT_EQ(c->setCurrentFile(file, true), 0);
        c->dispatchCommand(BZ_ImageEditor_Controller::CmdDraw);
        settle();
        ASSERT_EQ(c->state(), 3);
        BZ_ImageEditor_EngineAdapter *a = c->adapter();
        // The red quarter with its top-left at (48, 36): a 16 x 12 corner of it stays inside.
        ASSERT_EQ(a->copySelection(QRect(0, 0, 32, 24)), 0);
        // From (48, 36) there are 64 - 48 = 16 columns and 48 - 36 = 12 rows left, so a quarter of
        // the 32 x 24 copy fits. The picture must not grow to take the rest.
        QPoint at(48, 36);
        ASSERT_EQ(a->pasteAt(&at, keepAspect), 0);
        const QRect piece = a->getPieceRect();
        EXPECT_EQ(piece.topLeft(), QPoint(48, 36));
        ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply), 0);
        settle();
        EXPECT_EQ(bytes(file), original);
        const Rgb shown = decodePicture(c->shownFile());
        ASSERT_EQ(shown.w, 64);
        ASSERT_EQ(shown.h, 48);
        EXPECT_TRUE(near(meanOf(shown, QRect(51, 39, 10, 6)), Qt::red)) << "pasted corner";
        EXPECT_TRUE(near(meanOf(shown, QRect(36, 28, 8, 6)), Qt::white)) << "left of the paste untouched";
        EXPECT_TRUE(near(meanOf(shown, QRect(4, 4, 24, 16)), Qt::red)) << "the copy's source stays";
    }
}

} // namespace

namespace {

// Records the state events the controller receives, in order, as (type, state carried).
class StateEventRecorder : public QObject {
public:
    QList<QPair<int, int>> seen;
    // Sees the events before the controller does. Returning false passes them on, so the
    // controller still handles them and emits its signals.
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The type is tested first, since the cast to QCustomEvent and the reading of its data
        // hold for these two event types. The number is copied, so the record does not depend on
        // the event afterwards.
        if (e->type() == QEvent::Type(8000) || e->type() == QEvent::Type(8001))
            seen.append({int(e->type()), *static_cast<int *>(static_cast<QCustomEvent *>(e)->data())});
        return false;
    }
};

} // namespace

// Checks that a command posts its state change instead of announcing it directly. Moving from
// viewing to cropping queues event 8000 with the state left, 0, and then 8001 with the state
// entered, 1.
TEST_F(ControllerTest, StateChangesArePostedAsCustomEventsCarryingTheState)
{
    StateEventRecorder recorder;
    c->installEventFilter(&recorder);
    QSignalSpy enter(c.get(), &BZ_ImageEditor_Controller::sigEnterState);
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdCrop), 0);
    EXPECT_TRUE(recorder.seen.isEmpty()) << "announced later, from the event loop";
    settle();
    const QList<QPair<int, int>> expected{{8000, 0}, {8001, 1}};
    EXPECT_EQ(recorder.seen, expected);
    ASSERT_EQ(enter.size(), 1);
    EXPECT_EQ(enter[0][0].toInt(), 1);

    // Events still queued when the controller goes are dropped with what they carry (the leak
    // checker sees anything left behind).
    c->removeEventFilter(&recorder);
    // Queues two more events, and no settle() follows before the controller is destroyed. The
    // settle() at the end then shows that nothing is delivered to the object that has gone.
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel), 0);
    c.reset();
    settle();
}
