// The composer's form: rows at fixed places in the content's scroll view (4 pixels in, 6 apart,
// the address button over the start of its entry), recipient entries that grow with their lines
// and push the rows below, Cc and Bcc rows opening and closing a gap below the row above, and the
// attachment buttons stacked under the text, the gap closing where one is taken out.
#include "emailattbtn.h"
#include "emailcomposer.h"
#include "emailfolder.h"
#include "emailmimemsg.h"
#include "mmscomptowidget.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "screenshot.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "zglobal.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

class ComposerFormTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_pop = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
    }
    EMAIL_Composer *open(EMAIL_MIME *message)
    {
        auto *view = new EMAIL_ComposerView();
        view->setMessage(m_pop, folderOf(m_pop, EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, message);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        auto *c = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
        if (c) {
            c->resize(ZGlobal::ScreenWidth, ZGlobal::ScreenHeight);
            c->show();
            QCoreApplication::processEvents();
        }
        return c;
    }
    static void pick(EMAIL_Composer *c, int id)
    {
        UiScript::push(id);
        c->menu()->exec(QPoint());
    }
    template <class T> static T *child(EMAIL_Composer *c, const char *name) { return c->findChild<T *>(name); }
    static int bottom(QWidget *w) { return w->y() + w->height(); }
    u32 m_pop = 0;
};

TEST_F(ComposerFormTest, RowsStandAtTheirPlaces)
{
    EMAIL_Composer *c = open(nullptr);
    ASSERT_NE(c, nullptr);
    auto *scroll = qobject_cast<ZScrollView *>(c->getContentWidget());
    ASSERT_NE(scroll, nullptr);
    auto *to = child<MMS_COMP_ToWidget>(c, "to");
    auto *toBtn = child<QPushButton>(c, "toBtn");
    auto *subject = child<ZMultiLineEdit>(c, "subject");
    auto *subjectLabel = child<QLabel>(c, "subjectLabel");
    auto *line = child<QFrame>(c, "separator");
    auto *body = child<ZMultiLineEdit>(c, "body");
    ASSERT_TRUE(to && toBtn && subject && subjectLabel && line && body);
    for (QWidget *w : std::initializer_list<QWidget *>{to, toBtn, subject, subjectLabel, line, body})
        EXPECT_EQ(w->parentWidget(), scroll->clipper()) << w->objectName().toStdString();

    const QFontMetrics fm(QApplication::font());
    const int w = ZGlobal::ScreenWidth - 13;   // the rows' width in a screen-wide view
    const int h = to->getLineHeight();
    // To: the entry across the row, the button over its start, the text after the button.
    EXPECT_EQ(QRect(4, 4, w, h), to->geometry());
    EXPECT_EQ(QRect(4, 4, fm.horizontalAdvance("To:") + 5, h), toBtn->geometry());
    EXPECT_EQ(to->indent(), fm.horizontalAdvance("To:") + 10);
    // Cc and Bcc are not placed for a new message; Subject follows To.
    EXPECT_TRUE(child<QWidget>(c, "cc")->isHidden());
    EXPECT_TRUE(child<QWidget>(c, "bcc")->isHidden());
    EXPECT_EQ(QRect(4, bottom(to) + 6, w, h), subject->geometry());
    EXPECT_EQ(QRect(4, subject->y(), fm.horizontalAdvance("Subject:"), h), subjectLabel->geometry());
    EXPECT_EQ(subject->indent(), fm.horizontalAdvance("Subject:") + 5);
    EXPECT_EQ(QRect(4, bottom(subject) + 6, w, 3), line->geometry());
    // The text: below the line, as many lines as the content area holds less three.
    EXPECT_EQ(body->x(), 4);
    EXPECT_EQ(body->y(), bottom(line) + 6);
    EXPECT_EQ(body->width(), w);
    const int lines = ZGlobal::getContentR().height() / ZGlobal::getLineHeight() - 3;
    EXPECT_EQ(body->height(), h + (lines - 1) * body->fontMetrics().lineSpacing());
    EXPECT_FALSE(saveScreenshot(c, "composer-form").isEmpty());

    // Up and Down reaching the form itself are taken and do nothing; other keys go on as before.
    for (int key : {int(Qt::Key_Up), int(Qt::Key_Down)}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        e.ignore();
        QApplication::sendEvent(c, &e);
        EXPECT_TRUE(e.isAccepted()) << key;
    }
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(c, &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_EQ(to->geometry(), QRect(4, 4, w, h));
}

TEST_F(ComposerFormTest, RecipientEntryGrowsWithItsLinesAndMovesTheRowsBelow)
{
    EMAIL_Composer *c = open(nullptr);
    ASSERT_NE(c, nullptr);
    auto *to = child<MMS_COMP_ToWidget>(c, "to");
    auto *subject = child<ZMultiLineEdit>(c, "subject");
    auto *body = child<ZMultiLineEdit>(c, "body");
    const int oneLine = to->height(), subjectY = subject->y(), bodyY = body->y();
    const int step = to->fontMetrics().lineSpacing();

    to->setPlainText("ann@example.org,bob@example.org,carol@example.org,dave@example.org");
    QCoreApplication::processEvents();
    const int lines = to->textLineCount();
    ASSERT_GE(lines, 2);
    EXPECT_EQ(to->height(), oneLine + (qMin(lines, int(MMS_COMP_ToWidget::MaxLines)) - 1) * step);
    EXPECT_EQ(subject->y(), subjectY + to->height() - oneLine);
    EXPECT_EQ(body->y(), bodyY + to->height() - oneLine);
    EXPECT_EQ(to->getEntryList().size(), 4);
    EXPECT_FALSE(saveScreenshot(c, "composer-long-to").isEmpty());
    // Only the first line starts after the button; the lines it wraps onto use the whole width.
    {
        QTextLayout *layout = to->document()->firstBlock().layout();
        ASSERT_GE(layout->lineCount(), 2);
        const int margin = qRound(to->document()->documentMargin());
        QTextCursor first(to->document());
        EXPECT_EQ(to->cursorRect(first).left(), margin + to->indent());
        QTextCursor second(to->document());
        second.setPosition(layout->lineAt(1).textStart());
        EXPECT_EQ(to->cursorRect(second).left(), margin);
        EXPECT_EQ(layout->lineCount(), lines);
        EXPECT_LT(layout->lineAt(0).width(), layout->lineAt(1).width());
        // The second line's start is left of the button's right edge: under it, not past it.
        EXPECT_LT(to->cursorRect(second).left(), child<QPushButton>(c, "toBtn")->width());
    }

    // Very many entries: the entry stops growing and scrolls.
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("person%1@example.org").arg(i);
    to->setPlainText(many.join(","));
    EXPECT_EQ(to->height(), oneLine + (MMS_COMP_ToWidget::MaxLines - 1) * step);
    EXPECT_EQ(subject->y(), subjectY + to->height() - oneLine);

    // A line break typed or pasted is taken out: the entries stay on the header's one line.
    to->setPlainText("ann@example.org,\nbob@example.org");
    EXPECT_EQ(to->toPlainText(), "ann@example.org,bob@example.org");

    // Emptied, it is one line again and the rows are back in their places.
    to->clear();
    EXPECT_EQ(to->height(), oneLine);
    EXPECT_EQ(subject->y(), subjectY);
    EXPECT_EQ(body->y(), bodyY);
}

TEST_F(ComposerFormTest, CcAndBccOpenAGapBelowTheRowAbove)
{
    EMAIL_Composer *c = open(nullptr);
    ASSERT_NE(c, nullptr);
    auto *to = child<MMS_COMP_ToWidget>(c, "to");
    auto *cc = child<MMS_COMP_ToWidget>(c, "cc");
    auto *bcc = child<MMS_COMP_ToWidget>(c, "bcc");
    auto *subject = child<ZMultiLineEdit>(c, "subject");
    const int subjectY = subject->y();
    const int g = cc->height() + 6;

    // With both hidden, Bcc comes below To.
    pick(c, EMAIL_Composer::MenuShowBcc);
    ASSERT_FALSE(bcc->isHidden());
    EXPECT_EQ(bcc->pos(), QPoint(4, bottom(to) + 6));
    EXPECT_EQ(child<QPushButton>(c, "bccBtn")->pos(), bcc->pos());
    // Its button covers the entry's indent, as To's does.
    const QFontMetrics fm(QApplication::font());
    EXPECT_EQ(child<QPushButton>(c, "bccBtn")->size(), QSize(fm.horizontalAdvance("Bcc:") + 5, bcc->getLineHeight()));
    EXPECT_EQ(bcc->indent(), fm.horizontalAdvance("Bcc:") + 10);
    EXPECT_EQ(subject->y(), subjectY + g);

    // Cc also comes below To, pushing Bcc and Subject down.
    pick(c, EMAIL_Composer::MenuShowCc);
    ASSERT_FALSE(cc->isHidden());
    EXPECT_EQ(cc->pos(), QPoint(4, bottom(to) + 6));
    EXPECT_EQ(bcc->y(), bottom(cc) + 6);
    EXPECT_EQ(subject->y(), subjectY + 2 * g);
    EXPECT_FALSE(saveScreenshot(c, "composer-cc-bcc-rows").isEmpty());

    // Hiding Cc closes its gap: Bcc below To again.
    pick(c, EMAIL_Composer::MenuShowCc);
    EXPECT_TRUE(cc->isHidden());
    EXPECT_EQ(bcc->y(), bottom(to) + 6);
    EXPECT_EQ(subject->y(), subjectY + g);
    pick(c, EMAIL_Composer::MenuShowBcc);
    EXPECT_EQ(subject->y(), subjectY);

    // A message with Cc shows its row; Show Bcc then puts Bcc below Cc.
    auto *m = new EMAIL_MIME(QByteArray("From: a@example.org\r\nTo: me@example.org\r\nCc: c@example.org\r\nSubject: s\r\n\r\nx\r\n"));
    EMAIL_Composer *d = open(m);
    ASSERT_NE(d, nullptr);
    auto *dcc = child<MMS_COMP_ToWidget>(d, "cc");
    auto *dbcc = child<MMS_COMP_ToWidget>(d, "bcc");
    ASSERT_FALSE(dcc->isHidden());
    EXPECT_EQ(dcc->y(), bottom(child<QWidget>(d, "to")) + 6);
    pick(d, EMAIL_Composer::MenuShowBcc);
    EXPECT_EQ(dbcc->y(), bottom(dcc) + 6);
    EXPECT_EQ(child<QWidget>(d, "subject")->y(), bottom(dbcc) + 6);
}

TEST_F(ComposerFormTest, AttachmentButtonsStackUnderTheTextAndCloseUp)
{
    EMAIL_Composer *c = open(nullptr);
    ASSERT_NE(c, nullptr);
    auto *body = child<ZMultiLineEdit>(c, "body");
    const int d = child<MMS_COMP_ToWidget>(c, "to")->getLineHeight();
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        ASSERT_TRUE(c->addAttachment(sandbox.writeFile(QStringLiteral("/tmp/") + name, "words")));
    const auto buttons = [c] {
        QList<EMAIL_AttBtn *> out;
        for (int i = 0; i < c->attachmentCount(); ++i)
            out << c->findChild<EMAIL_AttBtn *>(QStringLiteral("att%1").arg(i));
        return out;
    };
    QList<EMAIL_AttBtn *> b = buttons();
    ASSERT_EQ(b.size(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(b[i], nullptr);
        EXPECT_EQ(b[i]->pos(), QPoint(body->x(), bottom(body) + i * (d + 6))) << i;
        EXPECT_EQ(b[i]->height(), d);
    }
    EXPECT_EQ(b[2]->attachmentName(), "c.txt");
    EXPECT_FALSE(saveScreenshot(c, "composer-attachments").isEmpty());

    // The middle one goes: the last takes its place.
    emit b[1]->sigAttOperation(EMAIL_AttBtn::OpDelete, QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    b = buttons();
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[1]->attachmentName(), "c.txt");
    EXPECT_EQ(b[1]->y(), bottom(body) + d + 6);
    // A new one goes below the last.
    ASSERT_TRUE(c->addAttachment(sandbox.writeFile("/tmp/d.txt", "words")));
    b = buttons();
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[2]->y(), bottom(body) + 2 * (d + 6));
    // The last goes; then the others, and nothing is left below the text.
    emit b[2]->sigAttOperation(EMAIL_AttBtn::OpDelete, QString());
    emit b[0]->sigAttOperation(EMAIL_AttBtn::OpDelete, QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    b = buttons();
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b[0]->attachmentName(), "c.txt");
    EXPECT_EQ(b[0]->y(), bottom(body));
    emit b[0]->sigAttOperation(EMAIL_AttBtn::OpDelete, QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c->attachmentCount(), 0);
    auto *scroll = qobject_cast<ZScrollView *>(c->getContentWidget());
    EXPECT_EQ(scroll->contentsHeight(), bottom(body));
}

// A Cc row loaded with the message stands as wide as To; shown again from the menu after the
// scroll bar came, it keeps that width (it was narrower by the bar, so its addresses wrapped onto
// one more line than before), and the rows below stay where they belong.
TEST_F(ComposerFormTest, CcShownAgainKeepsTheFormsRowWidth)
{
    const int wide = ZGlobal::ScreenWidth - 13;
    const int narrow = wide - 8;   // less the phone's scroll bar
    // An address that just fits the loaded row's first line but not the narrower one's.
    QString address;
    {
        EMAIL_Composer *probe = open(nullptr);
        ASSERT_NE(probe, nullptr);
        pick(probe, EMAIL_Composer::MenuShowCc);
        auto *cc = child<MMS_COMP_ToWidget>(probe, "cc");
        const auto linesAt = [cc](int width) {
            cc->setFixedWidth(width);
            QCoreApplication::processEvents();
            return cc->textLineCount();
        };
        // Narrow letters make fine steps whatever the font's widths.
        for (int n = 1; n < 80 && address.isEmpty(); ++n)
            for (int i = 0; i < 4 && address.isEmpty(); ++i) {
                const QString a = QString(n, QLatin1Char('c')) + QString(i, QLatin1Char('i')) + QStringLiteral("@example.org");
                cc->setPlainText(a);
                if (linesAt(wide) == 1 && linesAt(narrow) == 2)
                    address = a;
            }
        ASSERT_FALSE(address.isEmpty());
        MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto *m = new EMAIL_MIME(QByteArray("From: a@example.org\r\nTo: me@example.org\r\nCc: " + address.toLatin1() +
                                        "\r\nSubject: s\r\n\r\nx\r\n"));
    EMAIL_Composer *c = open(m);
    ASSERT_NE(c, nullptr);
    auto *scroll = qobject_cast<ZScrollView *>(c->getContentWidget());
    auto *cc = child<MMS_COMP_ToWidget>(c, "cc");
    auto *subject = child<ZMultiLineEdit>(c, "subject");
    ASSERT_FALSE(cc->isHidden());
    ASSERT_EQ(cc->width(), wide);
    const int oneLine = cc->height();
    EXPECT_EQ(subject->y(), bottom(cc) + 6);

    pick(c, EMAIL_Composer::MenuShowCc);
    ASSERT_TRUE(cc->isHidden());
    pick(c, EMAIL_Composer::MenuShowCc);
    QCoreApplication::processEvents();
    ASSERT_FALSE(cc->isHidden());
    // The form is taller than the screen: the scroll bar shows, and the row is still as wide.
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(cc->width(), wide);
    EXPECT_EQ(cc->height(), oneLine);
    EXPECT_EQ(subject->y(), bottom(cc) + 6);
    EXPECT_EQ(child<QWidget>(c, "body")->y(), bottom(child<QWidget>(c, "separator")) + 6);
    // If the row still wraps (a narrower font), the rows below make room for the line it gained.
    cc->setFixedWidth(narrow);
    QCoreApplication::processEvents();
    EXPECT_EQ(cc->height(), oneLine + cc->fontMetrics().lineSpacing());
    EXPECT_EQ(subject->y(), bottom(cc) + 6);
}

// Rows placed after the composer shows (Bcc from the menu, attachment buttons) are as wide as the
// rows laid out with the form, scroll bar or not.
TEST_F(ComposerFormTest, RowsPlacedLaterAreAsWideAsTheForm)
{
    EMAIL_Composer *c = open(nullptr);
    ASSERT_NE(c, nullptr);
    auto *scroll = qobject_cast<ZScrollView *>(c->getContentWidget());
    const int w = child<QWidget>(c, "to")->width();
    EXPECT_EQ(w, ZGlobal::ScreenWidth - 13);
    ASSERT_TRUE(c->addAttachment(sandbox.writeFile("/tmp/first.txt", "words")));
    pick(c, EMAIL_Composer::MenuShowBcc);
    for (const char *name : {"b.txt", "c.txt", "d.txt"})
        ASSERT_TRUE(c->addAttachment(sandbox.writeFile(QStringLiteral("/tmp/") + name, "words")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(child<QWidget>(c, "bcc")->width(), w);
    EXPECT_EQ(child<QWidget>(c, "body")->width(), w);
    for (int i = 0; i < c->attachmentCount(); ++i)
        EXPECT_EQ(c->findChild<EMAIL_AttBtn *>(QStringLiteral("att%1").arg(i))->width(), w) << i;
    EXPECT_FALSE(saveScreenshot(c, "composer-late-rows").isEmpty());
}

// The soft keys are the composer's own buttons, each in its slot of the key bar: Menu on the
// left, Send in the middle (off until some entry holds an address), Back on the right.
TEST_F(ComposerFormTest, SoftKeysStandInTheirSlotsOfTheBar)
{
    EMAIL_Composer *c = open(nullptr);
    ASSERT_NE(c, nullptr);
    QWidget *bar = c->getCSTWidget();
    ASSERT_NE(bar, nullptr);
    const QRect cst = ZGlobal::getCstR();
    const struct {
        UTIL_PushButton *key;
        QRect slot;
        int kind;
        QString text;
    } keys[] = {{c->leftKey(), ZGlobal::getCst3_1R(), 2, "Menu"},
                {c->middleKey(), ZGlobal::getCst3_2R(), 3, "Send"},
                {c->rightKey(), ZGlobal::getCst3_3R(), 1, "Back"}};
    for (const auto &k : keys) {
        ASSERT_NE(k.key, nullptr);
        EXPECT_EQ(k.key->parentWidget(), bar);
        EXPECT_EQ(k.key->geometry(), QRect(k.slot.topLeft() - cst.topLeft(), k.slot.size()));
        EXPECT_EQ(k.key->kind(), k.kind);
        EXPECT_EQ(k.key->text(), k.text);
        EXPECT_EQ(k.key->flags(), 4);
        EXPECT_EQ(k.key->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(k.key->isVisible());
    }
    EXPECT_EQ(c->leftKey()->iconName(), "CST_Menu");
    EXPECT_EQ(c->rightKey()->iconName(), "CST_Back");
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_FALSE(c->middleKey()->isEnabled());
    child<MMS_COMP_ToWidget>(c, "to")->setText("bob@example.org");
    EXPECT_TRUE(c->middleKey()->isEnabled());
    EXPECT_FALSE(saveScreenshot(c, "composer-soft-keys").isEmpty());

    // Menu opens the menu with its items set for the form: "Save to draft" now that To holds text.
    UiScript::push(-1);
    c->leftKey()->click();
    EXPECT_TRUE(c->menu()->isItemEnabled(EMAIL_Composer::MenuSaveDraft));
    EXPECT_TRUE(UiScript::shown().join('|').contains("Save to draft"));
    // Show Cc chosen through the key.
    UiScript::push(EMAIL_Composer::MenuShowCc);
    c->leftKey()->click();
    EXPECT_FALSE(child<QWidget>(c, "cc")->isHidden());
    // Back with changes asks first; Cancel keeps the composer.
    UiScript::push(1);
    c->rightKey()->click();
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top()->getMyWidget(), c);
}

} // namespace
