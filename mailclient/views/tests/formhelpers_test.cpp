// The form rows: widths from the view's width, frame and margin, with and without a visible
// scroll bar; a labelled field is the label over the indented field, added below it.
#include "emailformhelpers.h"
#include "screenshot.h"
#include "zmultilineedit.h"
#include "zscrollview.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

struct Form {
    ZScrollView view;
    explicit Form(bool scrollBar, int frame)
    {
        view.setFrameStyle(frame ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
        view.setLineWidth(frame);
        view.setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        view.resize(240, 200);
        view.show();
        QApplication::processEvents();
    }
    int bar() const { return view.verticalScrollBar()->frameGeometry().width(); }
};

TEST(FormHelpers, RowWidths)
{
    for (bool scrollBar : {false, true}) {
        Form f(scrollBar, 1);
        ASSERT_EQ(f.view.frameWidth(), 1);
        ASSERT_EQ(f.view.verticalScrollBar()->isVisible(), scrollBar);
        const int besideBar = scrollBar ? f.bar() : 0;
        auto *stretched = new QWidget;
        EMAIL_UI_addStretchedChild(&f.view, stretched, 4, 10, 25);
        auto *beside = new QWidget;
        EMAIL_UI_addStretchedChildBesideScrollBar(&f.view, beside, 4, 40);
        auto *wide = new QWidget;
        EMAIL_UI_addWidthStretchedChild(&f.view, wide, 4, 70);
        // x = 4 in a 240-pixel view with a 1-pixel frame: 230 pixels.
        EXPECT_EQ(stretched->size(), QSize(230, 25));
        EXPECT_EQ(stretched->pos(), QPoint(4, 10));
        EXPECT_EQ(beside->width(), 230 - besideBar);
        EXPECT_EQ(wide->width(), 230);
        EXPECT_EQ(beside->pos(), QPoint(4, 40));
        EXPECT_TRUE(f.view.keepsInView(stretched) && f.view.keepsInView(beside) && f.view.keepsInView(wide));
    }
    // A margin wider than the view gives no room, never a negative width.
    Form f(false, 0);
    auto *w = new QWidget;
    EMAIL_UI_addWidthStretchedChild(&f.view, w, 200, 0);
    EXPECT_EQ(w->width(), 0);
}

TEST(FormHelpers, LabelLiesOverItsIndentedField)
{
    for (bool scrollBar : {false, true}) {
        Form f(scrollBar, 0);
        auto *label = new QLabel(QStringLiteral("Server:"));
        auto *edit = new ZMultiLineEdit(nullptr, true, 1);
        edit->setPlainText(QStringLiteral("mail.example.com"));
        EMAIL_UI_addLabelAndEdit(&f.view, label, edit, 5, 10);
        const int textWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_EQ(label->size(), QSize(textWidth, edit->getLineHeight()));
        EXPECT_EQ(label->pos(), QPoint(5, 10));
        EXPECT_EQ(edit->pos(), QPoint(5, 10));
        EXPECT_EQ(edit->indent(), textWidth);
        EXPECT_EQ(edit->width(), 230 - (scrollBar ? f.bar() : 0));
        // The field was added first, so the label is drawn above it.
        const QObjectList kids = f.view.clipper()->children();
        EXPECT_LT(kids.indexOf(edit), kids.indexOf(label));
        if (!scrollBar) {
            edit->setFixedHeight(edit->getLineHeight() * 2);
            saveScreenshot(&f.view, "mail_form_labelled_field");
        }
    }
    // An empty label takes no room: the field covers the whole row.
    Form f(false, 0);
    auto *label = new QLabel;
    auto *edit = new ZMultiLineEdit(nullptr, true, 1);
    EMAIL_UI_addLabelAndEdit(&f.view, label, edit, 5, 10);
    EXPECT_EQ(label->width(), 0);
    EXPECT_EQ(edit->indent(), 0);
    EXPECT_EQ(edit->width(), 230);
}

} // namespace
