// The message list rows and their paged list box: the height rule, where the icons, the text and
// the dotted separator are painted (checked on the pixels), a list with rows of every kind as
// the user sees it, and how many rows one page asks for.
#include "emaillisthelpers.h"
#include "emailmsglistitem.h"
#include "screenshot.h"
#include "zglobal.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QPixmap solid(int w, int h, QColor c)
{
    QPixmap pm(w, h);
    pm.fill(c);
    return pm;
}

const QColor kStatus(200, 0, 0), kPriority(0, 160, 0), kAttach(0, 0, 220);

// A list box painting black on white, so ink and icons are told apart on the pixels.
struct Box {
    VPEMAIL_UI_WIDGET_ListBoxClipper list{QStringLiteral("%I40%A10%B10%T")};
    Box()
    {
        QPalette pal = list.palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        pal.setColor(QPalette::Highlight, QColor(255, 255, 0));
        pal.setColor(QPalette::HighlightedText, Qt::black);
        list.setPalette(pal);
    }
    // A row painted alone into an image as wide as width.
    QImage paint(EMAIL_MsgListItem *it, int width = 240)
    {
        QImage img(width, it->height(&list), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        it->paint(&p, width);
        return img;
    }
};

// The bounding box of the pixels of colour c (or, for an invalid c, of dark ink) inside r.
QRect find(const QImage &img, const QRect &area, QColor c = QColor())
{
    const QRect r = area.intersected(img.rect());
    QRect found;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor px = img.pixelColor(x, y);
            const bool hit = c.isValid() ? px == c : qGray(px.rgb()) < 110;
            if (hit)
                found |= QRect(x, y, 1, 1);
        }
    return found;
}

TEST(MsgListItem, HeightRule)
{
    Box box;
    const int line = ZGlobal::getLineHeight();
    const struct {
        const char *format;
        bool multiLine;
        const char *text;
        int iconHeight;
        int height;
    } cases[] = {
        {"%I40%A10%B10%T", true, "Ann  12/03\nHello", 0, 2 * line},
        {"%I40%A10%B10%T", true, "one\ntwo\nthree", 0, 3 * line},
        {"%I40%A10%B10%T", false, "one\ntwo\nthree", 0, line},        // a one-line row ignores breaks
        {"%I40%A10%B10%T", true, "", 0, line},                          // no text yet
        {"%I40%A10%B10%T", false, "x", 3 * line + 1, 3 * line + 1},     // a tall status icon
        {"%I40%A10%B10%T", true, "a\nb", 2 * line + 7, 2 * line + 7},
        {"%I40%A10%B10%T", true, "a\nb", line / 2, 2 * line},
    };
    for (const auto &c : cases) {
        EMAIL_MsgListItem it(nullptr, c.format, c.multiLine);
        it.setColumnText(3, c.text);
        if (c.iconHeight)
            it.setColumnPixmap(0, solid(20, c.iconHeight, kStatus));
        EXPECT_EQ(it.height(&box.list), c.height) << c.format << " " << c.text << " " << c.iconHeight;
    }
}

TEST(MsgListItem, FormatsOfTheMessageLists)
{
    QList<EMAIL_MsgListItem::Column> cols;
    ASSERT_TRUE(EMAIL_MsgListItem::parseFormat("%I40%A10%B10%T", cols));
    ASSERT_EQ(cols.size(), 4);
    EXPECT_EQ(cols[1].type, QLatin1Char('A'));
    EXPECT_EQ(cols[2].width, 10);
    EXPECT_EQ(cols[3].width, 0);
    EXPECT_FALSE(cols[3].fixedWidth);
    ASSERT_TRUE(EMAIL_MsgListItem::parseFormat("", cols)) << "an empty format gets the lists' layout";
    EXPECT_EQ(cols.size(), 4);
    for (const char *bad : {"%X10", "I40", "%I40%", "%T123456"}) {
        EXPECT_FALSE(EMAIL_MsgListItem::parseFormat(bad, cols)) << bad;
        EXPECT_TRUE(cols.isEmpty()) << bad;
    }
    EMAIL_MsgListItem it(nullptr, "%Q5", true);
    EXPECT_TRUE(it.mailColumns().isEmpty()) << "a malformed format leaves the row without columns";
}

// "%I40%A10%B10%T0": the priority and attachment icons share the 10-pixel column after the
// status icon, the priority icon above; a one-line text starts 10 pixels into its column.
TEST(MsgListItem, StackedIconsTextIndentAndSeparator)
{
    Box box;
    auto *it = box.list.newMailItem("%I40%A10%B10%T0", true);
    it->setColumnPixmap(0, solid(32, 32, kStatus));
    it->setColumnPixmap(1, solid(8, 8, kPriority));
    it->setColumnPixmap(2, solid(8, 8, kAttach));
    it->setColumnText(3, QStringLiteral("IIII"));
    const QImage img = box.paint(it);
    const int H = img.height();
    ASSERT_EQ(H, qMax(32, ZGlobal::getLineHeight()));
    saveScreenshot(img, "mail-row-stacked-icons");

    const QRect status = find(img, img.rect(), kStatus);
    EXPECT_EQ(status, QRect(4, (H - 32) / 2, 32, 32)) << "centred in its 40 pixels";
    EXPECT_EQ(it->iconY(), (H - 32) / 2);

    const QRect prio = find(img, img.rect(), kPriority);
    const QRect att = find(img, img.rect(), kAttach);
    ASSERT_FALSE(prio.isNull());
    ASSERT_FALSE(att.isNull());
    EXPECT_EQ(prio.left(), 41);
    EXPECT_EQ(att.left(), 41) << "the attachment icon goes under the priority icon";
    EXPECT_LT(prio.bottom(), att.top()) << "priority above attachment";
    EXPECT_EQ(att.top(), it->iconY() + 32 - 5);
    EXPECT_EQ(it->aColumnX(), 40);
    EXPECT_EQ(it->textIndent(), 10);

    const QRect ink = find(img, QRect(50, 0, 190, H - 2));
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 60 + 10);
    EXPECT_LE(ink.left(), 60 + 10 + 2);

    // The dotted line along the bottom: ink and gaps alternate.
    int on = 0, off = 0;
    for (int x = 0; x < 240; ++x)
        (qGray(img.pixel(x, H - 1)) < 128 ? on : off)++;
    EXPECT_GT(on, 40);
    EXPECT_GT(off, 40);
}

TEST(MsgListItem, ThreeLinesOnePerLineBoxAndTheHighlight)
{
    Box box;
    auto *it = box.list.newMailItem("%I40%A10%B10%T", true);
    it->setColumnText(3, QStringLiteral("III\nIII\nIII"));
    const QImage img = box.paint(it);
    const int H = img.height();
    ASSERT_EQ(H, 3 * ZGlobal::getLineHeight());
    const QFontMetrics fm(it->font());
    const int S = EMAIL_MsgListItem::lineSpace();
    const int baseY = fm.ascent() - fm.lineSpacing() + fm.leading() / 2 + 5;
    const int lineBox = H / 3 - S;
    for (int i = 0; i < 3; ++i) {
        const QRect band(60, baseY + S + i * lineBox, 180, lineBox);
        const QRect ink = find(img, band.intersected(QRect(0, 0, 240, H - 1)));
        EXPECT_FALSE(ink.isNull()) << "line " << i;
        if (!ink.isNull()) {
            EXPECT_LE(ink.left(), 62) << "a multi-line text starts at its column";
        }
    }
    EXPECT_TRUE(find(img, QRect(0, 0, 60, H - 1)).isNull()) << "no text over the icon columns";

    box.list.setCurrentItem(it);
    const QImage hi = box.paint(it);
    EXPECT_EQ(hi.pixelColor(239, 1), QColor(255, 255, 0)) << "the current row is filled with the highlight";
    EXPECT_EQ(img.pixelColor(239, 1), QColor(Qt::white));
}

// A list as the user sees it: high priority with an attachment (unread, bold), low priority
// (read), an attachment only, a plain read row, and a ticked row of the multi-select dialog.
TEST(MsgListClipper, RowsOfEveryKindHeightsAndPaging)
{
    VPEMAIL_UI_WIDGET_ListBoxClipper list(QStringLiteral("%I40%A10%B10%T"));
    list.setLinesPerRow(2);
    const int line = ZGlobal::getLineHeight();
    list.resize(240, 8 * line + line / 2);
    EXPECT_EQ(list.numItemsPerPage(), EMAIL_rowsPerPage(list.height(), line, 2));

    struct Row {
        int priority;
        bool attachment, read;
    };
    const Row rows[] = {{1, true, false}, {5, false, true}, {3, true, true}, {3, false, true}};
    QList<QPair<int, int>> asked;
    QObject::connect(&list, &UTIL_ListBoxClipper::requestRows, [&](int first, int count) {
        asked.append({first, count});
        for (int r = first; r < first + count; ++r) {
            const Row &k = rows[r % 4];
            list.setRowTexts(r, {QString(), QString(), QString(), QStringLiteral("Sender %1  12/03\nSubject %1").arg(r)},
                             quint32(100 + r), !k.read);
            UTIL_ListBoxItem *it = list.rowAt(r);
            it->setColumnPixmap(0, solid(32, 32, k.read ? QColor(150, 150, 150) : kStatus));
            it->setColumnPixmap(1, k.priority == 1   ? solid(8, 8, kPriority)
                                   : k.priority == 5 ? solid(8, 8, QColor(0, 200, 200))
                                                     : QPixmap());
            it->setColumnPixmap(2, k.attachment ? solid(8, 8, kAttach) : QPixmap());
        }
    });
    list.setRowCount(200);
    list.show();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first().first, 0);
    EXPECT_LE(asked.first().second, list.numItemsPerPage() + 2) << "one page is asked for, not the list";
    for (int i = 0; i < 200 && !list.rowAt(0)->font().bold(); ++i)
        QCoreApplication::processEvents();
    // The rows are laid out again once filled; wait for the row height the rule gives.
    const int rowH = qMax(2 * line, 32);
    for (int i = 0; i < 200 && list.visualItemRect(list.item(1)).height() != rowH; ++i)
        QCoreApplication::processEvents();
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(list.visualItemRect(list.item(r)).height(), rowH) << r;
        EXPECT_EQ(list.rowAt(r)->height(&list), rowH) << r;
    }
    EXPECT_TRUE(list.rowAt(0)->font().bold());
    EXPECT_FALSE(list.rowAt(1)->font().bold());

    list.setCurrentRow(3);
    list.scrollToTop();
    const QImage shot = list.viewport()->grab().toImage();
    saveScreenshot(shot, "mail-list-row-kinds");
    auto rowRect = [&](int r) { return list.visualItemRect(list.item(r)); };
    EXPECT_FALSE(find(shot, rowRect(0), kPriority).isNull());
    EXPECT_FALSE(find(shot, rowRect(0), kAttach).isNull());
    EXPECT_LT(find(shot, rowRect(0), kPriority).bottom(), find(shot, rowRect(0), kAttach).top());
    EXPECT_FALSE(find(shot, rowRect(1), QColor(0, 200, 200)).isNull()) << "low priority";
    EXPECT_TRUE(find(shot, rowRect(1), kAttach).isNull());
    EXPECT_FALSE(find(shot, rowRect(2), kAttach).isNull());
    EXPECT_TRUE(find(shot, rowRect(3), kPriority).isNull());
    EXPECT_EQ(shot.pixelColor(rowRect(3).right() - 1, rowRect(3).top() + 1),
              list.palette().color(QPalette::Highlight));

    // Paging down asks for the rows that come into view, a page at a time.
    asked.clear();
    list.setCurrentRow(150);
    list.scrollToItem(list.item(150));
    for (int i = 0; i < 50 && !list.isRowFilled(150); ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(list.isRowFilled(150));
    ASSERT_FALSE(asked.isEmpty());
    for (const auto &a : asked)
        EXPECT_LE(a.second, list.numItemsPerPage() + 2);
    EXPECT_FALSE(list.isRowFilled(100)) << "rows never in view are not asked for";
}

TEST(MsgListClipper, RowsPerPageFollowTheLinesPerRow)
{
    VPEMAIL_UI_WIDGET_ListBoxClipper list(QStringLiteral("%I40%A10%B10%T"));
    const int line = ZGlobal::getLineHeight();
    EXPECT_EQ(list.linesPerRow(), 1);
    EXPECT_EQ(list.frameShape(), QFrame::NoFrame);
    for (int lines : {1, 2}) {
        list.setLinesPerRow(lines);
        for (int h : {5 * line, 5 * line + line / 3, 7 * line + line - 1}) {
            list.resize(200, h);
            EXPECT_EQ(list.numItemsPerPage(), EMAIL_rowsPerPage(h, line, lines)) << lines << " " << h;
        }
    }
    list.setLinesPerRow(2);
    list.resize(200, 4 * line);
    EXPECT_EQ(list.numItemsPerPage(), 2);
    auto *it = list.newMailItem(QString(), true);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(it->mailColumns().size(), 4);
}

} // namespace
