// The canvas view over a real picture: the crop frame's handle rules, keeping frames inside the
// picture, the press beside the frame, arrow keys; the drawing mode's selection and its edit
// menu; the time stamp and border counter; typing text on the picture (cursor, items, entries,
// Apply). The picture is shown fitted in a 240 x 180 view.
#include "adapter.h"
#include "canvasitems.h"
#include "controller.h"
#include "editortest.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "screenshot.h"
#include "sessionengine.h"
#include "uiscript.h"
#include "viewer.h"
#include "zdirectpixmap.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using C = BZ_ImageEditor_Controller;

class CanvasViewTest : public SandboxedTest {
protected:
    std::unique_ptr<C> c{new C};
    std::unique_ptr<BZ_ImageEditor_Viewer> v;
    QString file;

    void open(int w, int h)
    {
        v.reset(new BZ_ImageEditor_Viewer(c.get()));
        QObject::connect(c.get(), &C::sigEnterState, v.get(), &BZ_ImageEditor_Viewer::slotEnterState);
        QObject::connect(c.get(), &C::sigExitState, v.get(), &BZ_ImageEditor_Viewer::slotExitState);
        v->resize(240, 180);
        v->show();
        settle();
        file = makeQuadrants(sandbox.path("/photo.jpg"), w, h);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_EQ(c->setCurrentFile(file, true), 0);
        settle();
    }
    void TearDown() override
    {
        v.reset();
        UiScript::clear();
    }
    void enter(int command, int state)
    {
        c->dispatchCommand(command);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c->state() == state; }, 5000));
        settle();
    }
    void settle() { QCoreApplication::processEvents(); }
    QWidget *port() const { return v->viewport(); }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(port(), b, Qt::NoModifier, p); }
    // A move with the left button held, delivered straight to the view (QTest moves the cursor).
    void moveTo(QPoint p)
    {
        QMouseEvent e(QEvent::MouseMove, p, port()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port(), &e);
    }
    void release(QPoint p) { QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, p); }
    void dragBand(QPoint a, QPoint b)
    {
        press(a);
        moveTo(b);
        release(b);
    }
    QRect frame() const { return v->currentFrame() ? v->currentFrame()->rect() : QRect(); }
};

TEST_F(CanvasViewTest, CropFrameFollowsTheHandleRulesAndStaysInsideThePicture)
{
    open(240, 180);  // shown at 100 %: canvas and picture pixels agree
    enter(C::CmdCrop, 1);
    QSignalSpy sizes(c.get(), &C::sigCropRectChanged), apply(c.get(), &C::sigEnableApply);
    dragBand(QPoint(50, 50), QPoint(149, 119));
    ASSERT_EQ(frame(), QRect(50, 50, 100, 70));
    EXPECT_EQ(v->currentFrame()->handles().size(), 8);
    EXPECT_EQ(c->cropRect, QRect(50, 50, 100, 70));
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last()[0].toInt(), 100);
    EXPECT_TRUE(apply.last()[0].toBool());
    EXPECT_EQ(v->rubberBand(), nullptr) << "the band goes once the frame stands";

    // The left handle (index 3) pulled past the right edge: never narrower than 41.
    const QPoint left(52, 82);
    ASSERT_EQ(v->currentFrame()->handleAt(left), v->currentFrame()->handles()[3]);
    press(left);
    moveTo(QPoint(140, 82));
    EXPECT_EQ(frame(), QRect(QPoint(109, 50), QPoint(149, 119)));
    // Coming back: nothing within 30 of the right edge ...
    moveTo(QPoint(125, 82));
    EXPECT_EQ(frame().left(), 109);
    // ... and the edge jumps to the pointer once it is more than 40 away.
    moveTo(QPoint(105, 82));
    EXPECT_EQ(frame().left(), 105);
    release(QPoint(105, 82));
    EXPECT_EQ(c->cropRect, QRect(QPoint(105, 50), QPoint(149, 119)));

    // The body dragged far past the top-left corner stops there with its size kept.
    const QSize size = frame().size();
    press(QPoint(127, 100));
    moveTo(QPoint(-100, -100));
    release(QPoint(-100, -100));
    EXPECT_EQ(frame(), QRect(QPoint(0, 0), size));
    EXPECT_EQ(c->cropRect.topLeft(), QPoint(0, 0));

    // Arrow keys move the frame a pixel while it stays inside.
    QTest::keyClick(v.get(), Qt::Key_Left);
    EXPECT_EQ(frame().topLeft(), QPoint(0, 0));
    QTest::keyClick(v.get(), Qt::Key_Right);
    QTest::keyClick(v.get(), Qt::Key_Down);
    EXPECT_EQ(frame().topLeft(), QPoint(1, 1));
    EXPECT_EQ(c->cropRect.topLeft(), QPoint(1, 1));
    saveScreenshot(v.get(), QStringLiteral("editor-canvas-crop"));

    // A press beside the frame only removes it and reports nothing to crop.
    press(QPoint(200, 150));
    release(QPoint(200, 150));
    EXPECT_EQ(v->currentFrame(), nullptr);
    EXPECT_EQ(c->cropRect, QRect(QPoint(0, 0), QPoint(-2, -2)));
    EXPECT_EQ(sizes.last()[0].toInt(), 0);
    EXPECT_FALSE(apply.last()[0].toBool());
    // The next press starts a band again; one too small for a frame makes none.
    dragBand(QPoint(10, 10), QPoint(48, 100));
    EXPECT_EQ(v->currentFrame(), nullptr);
    EXPECT_EQ(v->rubberBand(), nullptr);
}

TEST_F(CanvasViewTest, CropRectangleIsInPicturePixelsWhenShownSmaller)
{
    open(480, 360);  // fitted at 50 %
    enter(C::CmdCrop, 1);
    QSignalSpy sizes(c.get(), &C::sigCropRectChanged);
    dragBand(QPoint(20, 30), QPoint(119, 89));
    ASSERT_EQ(frame(), QRect(20, 30, 100, 60));
    EXPECT_EQ(c->cropRect, QRect(40, 60, 200, 120));
    EXPECT_EQ(sizes.last()[0].toInt(), 200);
    EXPECT_EQ(v->viewToImage(20, 30), QPoint(40, 60));
    EXPECT_EQ(v->imageRectToView(QRect(40, 60, 200, 120)), QRect(20, 30, 100, 60));
    // Leaving the mode takes the frame and its items away.
    enter(C::CmdCancel, 0);
    EXPECT_EQ(v->currentFrame(), nullptr);
    EXPECT_TRUE(v->canvas()->allItems().isEmpty());
}

TEST_F(CanvasViewTest, DrawingSelectionAndItsEditMenu)
{
    open(240, 180);
    enter(C::CmdDraw, 3);
    v->setDrawTool(0);
    // Without a selection Cut and Copy are off; Select All is on for the selection tool.
    UiScript::push(BZ_ImageEditor_CanvasView::MenuCut);
    press(QPoint(100, 100), Qt::RightButton);
    EXPECT_FALSE(v->editMenu()->isItemEnabled(BZ_ImageEditor_CanvasView::MenuCut));
    EXPECT_FALSE(v->editMenu()->isItemEnabled(BZ_ImageEditor_CanvasView::MenuPaste)) << "empty clipboard";
    EXPECT_TRUE(v->editMenu()->isItemEnabled(BZ_ImageEditor_CanvasView::MenuSelectAll));
    EXPECT_EQ(v->currentFrame(), nullptr);

    // A band becomes the selection, stored in picture pixels.
    dragBand(QPoint(30, 40), QPoint(99, 119));
    ASSERT_EQ(frame(), QRect(QPoint(30, 40), QPoint(99, 119)));
    EXPECT_EQ(v->selectionRect(), QRect(QPoint(30, 40), QPoint(99, 119)));
    // A press beside it drops it and asks for the drawing tool again.
    QSignalSpy tool(v.get(), &BZ_ImageEditor_CanvasView::sigSetDrawTool);
    press(QPoint(200, 20));
    release(QPoint(200, 20));
    EXPECT_EQ(v->currentFrame(), nullptr);
    EXPECT_EQ(tool.count(), 1);

    // Select All from the menu takes the whole picture.
    UiScript::push(BZ_ImageEditor_CanvasView::MenuSelectAll);
    press(QPoint(100, 100), Qt::RightButton);
    EXPECT_EQ(frame(), QRect(0, 0, 240, 180));
    EXPECT_EQ(v->selectionRect(), QRect(0, 0, 240, 180));
    // With a selection Cut is on; cutting removes the frame.
    UiScript::push(BZ_ImageEditor_CanvasView::MenuCut);
    press(QPoint(100, 100), Qt::RightButton);
    EXPECT_TRUE(v->editMenu()->isItemEnabled(BZ_ImageEditor_CanvasView::MenuCut));
    EXPECT_EQ(v->currentFrame(), nullptr);

    // A right press during a band finishes the band first, so Copy is on.
    UiScript::push(BZ_ImageEditor_CanvasView::MenuCopy);
    press(QPoint(20, 20));
    moveTo(QPoint(90, 90));
    press(QPoint(90, 90), Qt::RightButton);
    EXPECT_TRUE(v->editMenu()->isItemEnabled(BZ_ImageEditor_CanvasView::MenuCopy));
    EXPECT_EQ(v->currentFrame(), nullptr) << "copied";
    EXPECT_EQ(v->rubberBand(), nullptr);
}

TEST_F(CanvasViewTest, TimeStampAndBorderCounter)
{
    // Without a date the time-stamp mode is left at once and shows nothing.
    open(240, 180);
    enter(C::CmdTimeStamp, 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->state() == 0; }, 5000));
    EXPECT_EQ(v->currentFrame(), nullptr);
    EXPECT_TRUE(c->textOverlays.isEmpty());

    ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2026:12:05 09:30:41", file}));
    ASSERT_EQ(c->setCurrentFile(file, true), 0);
    settle();
    QSignalSpy apply(c.get(), &C::sigEnableApply);
    enter(C::CmdTimeStamp, 8);
    ASSERT_NE(v->currentFrame(), nullptr);
    QCanvasText *stamp = v->currentFrame()->timeStampText();
    ASSERT_NE(stamp, nullptr);
    EXPECT_TRUE(v->currentFrame()->handles().isEmpty());
    ASSERT_EQ(c->textOverlays.size(), 1);
    EXPECT_EQ(c->textOverlays[0].text.toStdString(), "26 Dec 05  09:30");
    EXPECT_EQ(c->textOverlays[0].size, 36);
    EXPECT_EQ(c->textOverlays[0].colour, QColor(Qt::red));
    EXPECT_TRUE(apply.last()[0].toBool());
    // Dragged, the text follows and its place is kept in picture pixels.
    const QPoint at(int(stamp->x()) + 3, int(stamp->y()) + 3);
    EXPECT_GE(v->currentFrame()->rect().right(), 200) << "placed at the bottom right";
    press(at);
    moveTo(at - QPoint(40, 30));
    release(at - QPoint(40, 30));
    EXPECT_EQ(QPoint(int(stamp->x()), int(stamp->y())), v->currentFrame()->rect().topLeft());
    const QRect f = v->currentFrame()->rect(), d = v->displayRect();
    // A frame at or past the right or bottom edge is stored one pixel in on that axis.
    const QPoint kept(f.right() >= d.right() ? f.left() - 1 : f.left(), f.bottom() >= d.bottom() ? f.top() - 1 : f.top());
    EXPECT_EQ(c->textOverlays[0].position, v->viewToImage(kept.x(), kept.y()));
    saveScreenshot(v.get(), QStringLiteral("editor-canvas-timestamp"));
    enter(C::CmdCancel, 0);
    EXPECT_EQ(v->currentFrame(), nullptr);

    v->showPageCounter(1, 5);
    ASSERT_NE(v->pageCounter(), nullptr);
    EXPECT_EQ(v->pageCounter()->text().toStdString(), "1/5");
    EXPECT_EQ(QPoint(int(v->pageCounter()->x()), int(v->pageCounter()->y())), QPoint(205, 40));
    v->exitState(6);
    EXPECT_EQ(v->pageCounter(), nullptr);
}

TEST_F(CanvasViewTest, TypingTextOnThePicture)
{
    open(480, 360);  // fitted at 50 %
    enter(C::CmdText, 9);
    QSignalSpy apply(c.get(), &C::sigEnableApply);
    v->setTextStyle(13, 0x0000ff);
    EXPECT_EQ(v->lineHeight(), 7) << "below 100 % the line height rounds up";
    v->setTextStyle(40, 0x000000);
    EXPECT_EQ(v->lineHeight(), 20);

    press(QPoint(30, 40));
    ASSERT_NE(v->textCursor(), nullptr);
    ASSERT_EQ(v->textItems().size(), 1);
    ASSERT_EQ(c->textOverlays.size(), 1);
    EXPECT_EQ(c->textOverlays[0].colour, QColor(Qt::black));
    EXPECT_EQ(c->textOverlays[0].size, 40);
    // A second tap before typing moves the same empty item.
    press(QPoint(40, 50));
    ASSERT_EQ(v->textItems().size(), 1);
    EXPECT_EQ(c->textOverlays.size(), 1);
    const QPoint top(40, 50 + 20 - 20 - 4);
    EXPECT_EQ(QPoint(int(v->textItems()[0]->x()), int(v->textItems()[0]->y())), top);
    EXPECT_EQ(c->textOverlays[0].position, top * 2);

    // The first character enables Apply, removing it disables it again.
    QTest::keyClicks(v.get(), QStringLiteral("Hi"));
    EXPECT_EQ(c->textOverlays[0].text.toStdString(), "Hi");
    ASSERT_FALSE(apply.isEmpty());
    EXPECT_TRUE(apply.last()[0].toBool());
    const int afterTyping = v->textCursor()->startPoint().x();
    EXPECT_GT(afterTyping, 40) << "the cursor moved right of the text";
    QTest::keyClick(v.get(), Qt::Key_Backspace);
    QTest::keyClick(v.get(), Qt::Key_Backspace);
    EXPECT_TRUE(c->textOverlays[0].text.isEmpty());
    EXPECT_FALSE(apply.last()[0].toBool());
    QTest::keyClicks(v.get(), QStringLiteral("AB"));
    // Return starts a new line: the cursor goes back to the text's left edge.
    QTest::keyClick(v.get(), Qt::Key_Return);
    EXPECT_EQ(c->textOverlays[0].text.toStdString(), "AB\n");
    EXPECT_EQ(v->textCursor()->startPoint().x(), 40);
    QTest::keyClicks(v.get(), QStringLiteral("C"));

    // A tap after typing starts a second text; a tap beside the picture does nothing.
    press(QPoint(100, 120));
    EXPECT_EQ(v->textItems().size(), 2);
    EXPECT_EQ(c->textOverlays.size(), 2);
    QTest::keyClicks(v.get(), QStringLiteral("ok"));
    EXPECT_EQ(c->textOverlays[1].text.toStdString(), "ok");
    EXPECT_EQ(c->textOverlays[0].text.toStdString(), "AB\nC");
    saveScreenshot(v.get(), QStringLiteral("editor-canvas-text"));
    const QRect d = v->displayRect();
    if (d.bottom() + 5 < v->viewport()->height()) {
        press(QPoint(100, d.bottom() + 4));
        EXPECT_EQ(v->textItems().size(), 2);
    }

    // A zoom change places the texts by their picture positions at the new size.
    v->textItems()[0]->move(0, 0);
    emit c->sigZoomChanged(50);
    EXPECT_EQ(QPoint(int(v->textItems()[0]->x()), int(v->textItems()[0]->y())), top);
    EXPECT_EQ(v->textItems()[1]->font().pixelSize(), 20);

    // Leaving the mode takes the items away; the entries stay with the controller.
    enter(C::CmdCancel, 0);
    EXPECT_TRUE(v->textItems().isEmpty());
    EXPECT_EQ(v->textCursor(), nullptr);
}

} // namespace

namespace {

// A picture zoomed beyond the view gets scroll bars: the canvas takes the zoomed size, the
// display pixmap the visible part's, and the bars, keys and drags move the engine's view with
// the contents.
TEST_F(CanvasViewTest, ZoomedPictureScrollsWithItsBars)
{
    open(320, 240);
    BZ_ImageEditor_EngineAdapter *a = c->adapter();
    QScrollBar *hb = v->horizontalScrollBar(), *vb = v->verticalScrollBar();
    EXPECT_FALSE(hb->isVisible());
    EXPECT_FALSE(vb->isVisible());
    ASSERT_EQ(a->setZoom(200, true), 0);
    settle();
    ASSERT_TRUE(hb->isVisible());
    ASSERT_TRUE(vb->isVisible());
    EXPECT_EQ(v->contentsWidth(), 640);
    EXPECT_EQ(v->contentsHeight(), 480);
    ASSERT_TRUE(v->pixmap());
    EXPECT_EQ(v->pixmap()->image().size(), QSize(v->visibleWidth(), v->visibleHeight()));
    // the contents stand where the engine's view is (the zoom kept the picture's middle)
    const QPoint start = a->getViewRect(false).topLeft();
    EXPECT_GT(start.x(), 0);
    EXPECT_EQ(QPoint(hb->value(), vb->value()), start * 2);

    // keys move the bars a line (20 pixels, 10 picture pixels) and stop at both ends
    QTest::keyClick(v.get(), Qt::Key_Right);
    QTest::keyClick(v.get(), Qt::Key_Down);
    EXPECT_EQ(QPoint(hb->value(), vb->value()), start * 2 + QPoint(20, 20));
    EXPECT_EQ(a->getViewRect(false).topLeft(), start + QPoint(10, 10));
    hb->setValue(10);
    EXPECT_EQ(a->getViewRect(false).left(), 5);
    QTest::keyClick(v.get(), Qt::Key_Left);
    EXPECT_EQ(hb->value(), 0);
    EXPECT_EQ(a->getViewRect(false).left(), 0);
    hb->setValue(hb->maximum());
    EXPECT_EQ(a->getViewRect(false).left(), hb->maximum() / 2);
    QTest::keyClick(v.get(), Qt::Key_Right);
    EXPECT_EQ(hb->value(), hb->maximum());
    // the engine's view ends with the picture: its visible part ends at the picture's right edge
    EXPECT_NEAR(a->getViewRect(false).right(), 319, 1);

    // a drag keeps the picture point under the finger
    hb->setValue(100);
    vb->setValue(60);
    press(QPoint(120, 90));
    moveTo(QPoint(80, 70));
    release(QPoint(80, 70));
    EXPECT_EQ(hb->value(), 140);
    EXPECT_EQ(vb->value(), 80);
    EXPECT_EQ(a->getViewRect(false).topLeft(), QPoint(70, 40));
    settle();
    saveScreenshot(v.get(), QStringLiteral("viewer-scrolled"));
    // the shown pixmap holds the picture at the engine's view: the quadrants' red top-left
    const QImage shown = v->QWidget::grab().toImage();
    EXPECT_GT(qRed(shown.pixel(10, 10)), 200);
    EXPECT_LT(qBlue(shown.pixel(10, 10)), 60);

    // fitted again: no bars, the canvas the view's size
    ASSERT_EQ(a->setZoom(0, true), 0);
    settle();
    EXPECT_FALSE(hb->isVisible());
    EXPECT_FALSE(vb->isVisible());
    EXPECT_EQ(v->contentsWidth(), v->visibleWidth());
}

// A picture that overflows only in width gets only the horizontal bar, unless the room it takes
// makes the height overflow too.
TEST_F(CanvasViewTest, ScrollBarsOnlyWhereThePictureOverflows)
{
    struct Case {
        int w, h, zoom;
        bool horizontal, vertical;
    } cases[] = {
        {640, 120, 50, true, false},    // 320 x 60 in 240 x 180
        {640, 340, 50, true, true},     // 320 x 170: the bar's 20 pixels leave 160
        {160, 480, 50, false, true},    // 80 x 240
        {200, 150, 100, false, false},  // 200 x 150 fits
    };
    for (const Case &k : cases) {
        open(k.w, k.h);
        ASSERT_EQ(c->adapter()->setZoom(k.zoom, true), 0);
        settle();
        EXPECT_EQ(v->horizontalScrollBar()->isVisible(), k.horizontal) << k.w << "x" << k.h;
        EXPECT_EQ(v->verticalScrollBar()->isVisible(), k.vertical) << k.w << "x" << k.h;
        EXPECT_EQ(v->contentsWidth(), qMax(v->visibleWidth(), k.w * k.zoom / 100)) << k.w << "x" << k.h;
        EXPECT_EQ(v->contentsHeight(), qMax(v->visibleHeight(), k.h * k.zoom / 100)) << k.w << "x" << k.h;
        EXPECT_EQ(v->pixmap()->image().size(), QSize(v->visibleWidth(), v->visibleHeight())) << k.w << "x" << k.h;
    }
}

// The view's display buffer follows its size, and relayout hands the engine the view's own buffer
// back after something else held it (the full-screen label, a window made before its picture).
TEST_F(CanvasViewTest, TheDisplayBufferFollowsTheViewAndRelayoutRestoresIt)
{
    open(320, 240);
    const QSize sizes[] = {{200, 150}, {160, 200}, {240, 180}};
    for (const QSize &s : sizes) {
        v->resize(s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return v->pixmap() && v->pixmap()->image().size() == port()->size(); }, 5000))
            << s.width() << "x" << s.height();
        EXPECT_EQ(c->adapter()->displayTarget(), v->pixmap());
        EXPECT_EQ(c->adapter()->getZoom(false), 0) << "a fitted picture stays fitted";
    }
    // Fitted 320x240 in 240x180: the quadrants fill the view.
    EXPECT_TRUE(near(v->pixmap()->image().pixelColor(60, 45), Qt::red));
    EXPECT_TRUE(near(v->pixmap()->image().pixelColor(180, 135), Qt::white));

    UTIL_DirectPixmap other(100, 80, 16, 0);
    ASSERT_EQ(c->adapter()->setDisplayTarget(&other, true), 0);
    v->relayout();
    EXPECT_EQ(c->adapter()->displayTarget(), v->pixmap());
    EXPECT_EQ(v->pixmap()->image().size(), port()->size());
    c->adapter()->setZoom(0, false);
    EXPECT_TRUE(near(v->pixmap()->image().pixelColor(60, 45), Qt::red)) << "the engine draws into the view again";

    // While text is typed the view's size follows the keyboard and the buffer stays until the
    // zoom is laid out again; outside the text mode a resize makes a new one at once.
    enter(C::CmdText, 9);
    const UTIL_DirectPixmap *typing = v->pixmap();
    v->resize(240, 120);
    settle();
    EXPECT_EQ(v->pixmap(), typing);
    EXPECT_EQ(v->pixmap()->image().size(), QSize(240, 180)) << "the text mode keeps the display buffer";
    c->adapter()->setZoom(c->adapter()->getZoom(false), true);
    EXPECT_EQ(v->pixmap()->image().size(), port()->size()) << "the zoom laid out again follows the view";
    EXPECT_EQ(c->adapter()->displayTarget(), v->pixmap());
    c->dispatchCommand(C::CmdCancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->state() == 0; }, 5000));
    v->resize(240, 180);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->pixmap()->image().size() == port()->size(); }, 5000));
}

} // namespace

namespace {

// Relayout on a view with no room keeps the buffer the engine draws into; a view of a single
// pixel gets a single-pixel buffer; a relayout while full screen leaves the full-screen picture
// alone and the view draws again once full screen ends.
TEST_F(CanvasViewTest, RelayoutOnAnEmptyOrTinyViewAndWhileFullScreen)
{
    open(320, 240);
    const UTIL_DirectPixmap *before = v->pixmap();
    ASSERT_TRUE(before);
    for (const QSize s : {QSize(0, 0), QSize(1, 1), QSize(3, 200), QSize(240, 180)}) {
        v->resize(s);
        settle();
        v->relayout();
        settle();
        ASSERT_TRUE(v->pixmap()) << s.width() << "x" << s.height();
        EXPECT_EQ(c->adapter()->displayTarget(), v->pixmap());
        if (!port()->size().isEmpty()) {
            EXPECT_EQ(v->pixmap()->image().size(), port()->size());
        }
        c->adapter()->setZoom(0, false);
    }
    EXPECT_TRUE(near(v->pixmap()->image().pixelColor(60, 45), Qt::red));

    v->slotToolbarEvent(0, 0);
    settle();
    QLabel *label = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fullScreenLabel") && w->isVisible())
            label = qobject_cast<QLabel *>(w);
    ASSERT_TRUE(label);
    v->relayout();
    v->resize(200, 150);
    settle();
    EXPECT_TRUE(label->isVisible());
    QTest::keyClick(label, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->adapter()->displayTarget() == v->pixmap(); }, 5000));
    c->adapter()->setZoom(0, false);
    EXPECT_EQ(v->pixmap()->image().size(), port()->size());
    EXPECT_TRUE(near(v->pixmap()->image().pixelColor(port()->width() / 4, port()->height() / 4), Qt::red));
}

} // namespace

namespace {

// The engine outlives the view (the main frame deletes the viewer before the controller): once
// the view and its display buffer are gone, the engine's drawing must not reach that buffer.
TEST_F(CanvasViewTest, TheEngineNoLongerDrawsIntoAGoneViewsBuffer)
{
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "normal view");
        open(320, 240);
        if (fullScreen) {
            v->slotToolbarEvent(0, 0);
            settle();
        }
        v.reset();
        c->adapter()->setZoom(200, false);
        c->adapter()->scrollTo(10, 10);
        c->adapter()->setZoom(0, false);
        c->engine()->rotate(90);
        settle();
        EXPECT_EQ(c->adapter()->displayTarget(), nullptr);
    }
}

} // namespace
