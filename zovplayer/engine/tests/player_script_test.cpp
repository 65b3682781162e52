// The real player program with an animation whose button and frame scripts run: the keypad
// focuses the button, enter presses it, its release goes to frame 2, whose script counts into a
// variable and moves a clip by it. Checked on the program's screenshots.
#include "fixtures.h"
#include "programdriver.h"
#include "sandbox.h"
#include "wait.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace zovw;

namespace {

// The format measures in twentieths of a pixel, hence the factor 20: a side of 60 px becomes 1200
// units. The square's corner is at its own origin, so the matrix in place() alone decides where it
// appears.
Bytes square(int id, uint32_t colour, int sizePx)
{
    Shape s;
    int f = s.addFill(FillStyle::solid(colour));
    s.rectangle(0, 0, sizePx * 20, sizePx * 20, f);
    return tag(TagDefineShape, s.body(id, 1));
}

Bytes place(int depth, int character, int xPx, int yPx, const std::string &name = std::string())
{
    Place p;
    p.depth = depth;
    p.character = character;
    p.hasMatrix = true;
    p.matrix = Matrix::translate(xPx * 20, yPx * 20);
    p.name = name;
    return placeObject2(p);
}

// 240 x 266: a blue button at (20, 150), a red marker clip at (10, 20); frame 2 adds a yellow
// square and its script counts into "count" and moves the marker to count * 150 px.
Bytes scriptedMovie()
{
    Movie m(240, 266, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(square(1, rgba(0, 0, 255), 60));
    m.add(square(2, rgba(0, 200, 0), 60));
    m.add(square(3, rgba(230, 30, 30), 40));
    m.add(square(4, rgba(255, 255, 0), 60));
    m.add(defineSprite(5, 1, {place(1, 3, 0, 0), showFrame()}));
    // The first number of each record is a mask of button states: the green square 2 takes states
    // 2 and 4, the blue square 1 takes states 1 and 8. Neither colour is counted by count(), so a
    // change of state cannot disturb the checks.
    m.add(defineButton2(6, false, {{1, 1, 1, Matrix()}, {2 | 4, 2, 1, Matrix()}, {8, 1, 1, Matrix()}},
                        {{1 << 3, Actions().pushInt(2).gotoFrame2(false)}}));
    m.add(place(1, 5, 10, 20, "marker"));
    m.add(place(2, 6, 20, 150));
    // Holds the movie on frame 1, so that frame 2 can be reached only through the button's action.
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    m.add(place(3, 4, 150, 150));
    // "count" is pushed twice because reading the variable consumes one copy and the other stays
    // below as the name to assign to. The first run makes count 1, so property 0 of "marker"
    // becomes 1 * 150 and the clip spans x 150 to 190. A second run would give 300, outside the
    // 240 px stage.
    m.add(doAction(Actions()
                       .pushStr("count").pushStr("count").op(ActGetVariable).op(ActIncrement).op(ActSetVariable)
                       .pushStr("marker").pushInt(0).pushStr("count").op(ActGetVariable).pushInt(150)
                       .op(ActMultiply).op(ActSetProperty)));
    m.frame();
    return m.image();
}

// Pixel totals of one screenshot; redRight is the part of red that lies right of the middle.
struct Colours { int red = 0, yellow = 0, redRight = 0; };

Colours count(const QImage &shot)
{
    Colours c;
    const QImage img = shot.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            // The limits leave out the white background (blue too high) and pale edge pixels of
            // smoothed text, while the marker's 230, 30, 30 and the field's 230, 0, 0 both pass.
            // Red needs green below 80 and yellow above 200, so no pixel counts as both.
            bool red = p.red() > 200 && p.green() < 80 && p.blue() < 80;
            bool yellow = p.red() > 200 && p.green() > 200 && p.blue() < 80;
            c.red += red;
            c.redRight += red && x > img.width() / 2;
            c.yellow += yellow;
        }
    return c;
}

class PlayerScripts : public SandboxedTest {};

TEST_F(PlayerScripts, KeypadPressRunsTheButtonAndTheFrameScript)
{
    const Bytes movie = scriptedMovie();
    const QString path = sandbox.writeFile("/kelvolocal/download/qarnel/MyTavro/buttons.zov",
                                           packageFile(metadataFor("buttons", movie), movie));
    ProgramDriver drv("zovplayer", QCoreApplication::applicationDirPath() + "/zovplayer", sandbox.root());
    ASSERT_TRUE(drv.start({"-d", path})) << drv.log().toStdString();
    Colours before;
    // The program runs on its own, so screenshots are polled until half of the marker's 1600
    // pixels are red. The last counts stay in "before" for the checks below.
    ASSERT_TRUE(waitUntil([&] {
        drv.shot("before");
        before = count(drv.lastShot());
        return before.red > 40 * 40 / 2;
    }, SUITE_WAIT_MS, 200)) << "the marker is not drawn\n" << drv.log().toStdString();
    // Without these two checks, yellow or a moved marker seen later would not prove that the key
    // press caused it.
    EXPECT_EQ(0, before.yellow);
    EXPECT_EQ(0, before.redRight);
    EXPECT_EQ("ok", drv.key(Qt::Key_Right).toStdString());    // the keypad focuses the button
    EXPECT_EQ("ok", drv.key(Qt::Key_Return).toStdString());   // and presses it
    Colours after;
    EXPECT_TRUE(waitUntil([&] {
        // Both effects must show in the same screenshot: over 1800 of the yellow square's 3600
        // pixels, and over half of the marker beyond the middle.
        drv.shot("after");
        after = count(drv.lastShot());
        return after.yellow > 60 * 60 / 2 && after.redRight > 40 * 40 / 2;
    }, SUITE_WAIT_MS, 200)) << "frame 2 and its script did not show: yellow " << after.yellow
                            << ", red right " << after.redRight << "\n" << drv.log().toStdString();
    EXPECT_TRUE(drv.running());
}

// 240 x 266: a field bound to "t" in red device text at (10, 20), starting as "W"; a blue
// button at (20, 150) whose release appends "WWW" to "t".
Bytes textMovie()
{
    Movie m(240, 266, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(square(1, rgba(0, 0, 255), 60));
    EditText e;
    e.id = 2;
    e.xmin = 0; e.xmax = 220 * 20; e.ymin = 0; e.ymax = 40 * 20;
    e.hasColour = true; e.colour = rgba(230, 0, 0);
    e.flags = 0x08;   // read-only: the keypad goes to the button
    e.variable = "t";
    e.hasText = true; e.text = "W";
    m.add(defineEditText(e));
    // One square serves all four states, so the button looks the same throughout and only the text
    // can change the red count. The release joins "W" and "WWW" into "WWWW".
    m.add(defineButton2(3, false, {{1 | 2 | 4 | 8, 1, 1, Matrix()}},
                        {{1 << 3, Actions().pushStr("t").pushStr("t").op(ActGetVariable).pushStr("WWW")
                                      .op(ActStringAdd).op(ActSetVariable)}}));
    m.add(place(1, 2, 10, 20));
    m.add(place(2, 3, 20, 150));
    m.add(doAction(Actions().op(ActStop)));
    m.frame();
    return m.image();
}

TEST_F(PlayerScripts, AFieldShowsTheVariableAButtonChanges)
{
    const Bytes movie = textMovie();
    const QString path = sandbox.writeFile("/kelvolocal/download/qarnel/MyTavro/text.zov",
                                           packageFile(metadataFor("text", movie), movie));
    ProgramDriver drv("zovplayer", QCoreApplication::applicationDirPath() + "/zovplayer", sandbox.root());
    ASSERT_TRUE(drv.start({"-d", path})) << drv.log().toStdString();
    Colours before;
    // This has to stop the test on failure: with no red pixels before, a single one afterwards
    // would satisfy the comparison below.
    ASSERT_TRUE(waitUntil([&] {
        drv.shot("text-before");
        before = count(drv.lastShot());
        return before.red > 5;
    }, SUITE_WAIT_MS, 200)) << "the field's text is not drawn\n" << drv.log().toStdString();
    EXPECT_EQ("ok", drv.key(Qt::Key_Right).toStdString());
    EXPECT_EQ("ok", drv.key(Qt::Key_Return).toStdString());
    Colours after;
    EXPECT_TRUE(waitUntil([&] {
        drv.shot("text-after");
        after = count(drv.lastShot());
        // Four equal letters should cover about four times the pixels of one, so 20 before would
        // give about 80, and more than 60 is asked for.
        return after.red > 3 * before.red;
    }, SUITE_WAIT_MS, 200)) << "the field did not show the longer text: red " << before.red << " then "
                            << after.red << "\n" << drv.log().toStdString();
    EXPECT_TRUE(drv.running());
}

}  // namespace
