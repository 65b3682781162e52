#include "pickbar.h"

#include "im_softkeyboard.h"
#include "im_zhuyin_widget.h"
#include "util_graph.h"
#include "zhuyintables.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The last pen position seen inside the bar.
QPoint g_remembered(-1, -1);

QRect pickArea(int k) { return QRect(QPoint(PickBar::CELL_X + PickBar::CELL_W * k, 6), QPoint(PickBar::CELL_X + PickBar::CELL_W * k + 17, 26)); }
QRect highlightRect(int k) { return QRect(QPoint(PickBar::CELL_X + PickBar::CELL_W * k, 4), QPoint(PickBar::CELL_X + PickBar::CELL_W * k + 18, 24)); }
bool onButton(const QPoint &p) { return PickBar::leftButtonRect().contains(p) || PickBar::rightButtonRect().contains(p); }
}  // namespace

PickBar::PickBar(IM_Zhuyin_Widget *owner) : m_owner(owner) {}

void PickBar::Add_BoPoMoFo(const QString &letter, bool noLookup)
{
    if (letter.isNull()) {
        if (!spelling.isEmpty())
            spelling.chop(1);
        else
            candidates = QString();
        mode = MODE_SPELLING;
        return;
    }
    if (mode == MODE_CANDIDATES || spelling.length() >= SPELLING_MAX)
        return;
    if (mode == MODE_COMPLETION)
        mode = MODE_SPELLING;
    spelling.append(letter);
    candidates = QString();
    char key[IM_ZHUYIN_KEY_BYTES + 1] = {0};
    for (int i = 0; i < spelling.length() && 2 * i + 1 < IM_ZHUYIN_KEY_BYTES; ++i) {
        const int b = Big5(spelling.at(i).unicode());
        key[2 * i] = char(b / 256);
        key[2 * i + 1] = char(b % 256);
    }
    if (!EndChar(Big5(spelling.at(spelling.length() - 1).unicode())) || noLookup)
        return;
    int first = -1, end = IM_ZHUYIN_HANZI_COUNT;
    FindIndex_Zhuyin(key, &first, &end);
    if (first < 0) {
        spelling.chop(1);  // an unknown syllable: the tone goes again
        return;
    }
    mode = MODE_CANDIDATES;
    for (int i = first; i < end && i < IM_ZHUYIN_HANZI_COUNT; ++i)
        if (zhuyinHanziTable[i] >= 0x4E00 && zhuyinHanziTable[i] <= 0x9FA5)
            candidates.append(QChar(zhuyinHanziTable[i]));
    canScrollLeft = false;
    page = 0;
    canScrollRight = candidates.length() > PAGE_SIZE;
}

void PickBar::setCompletionWords(const QString &words)
{
    if (words.isEmpty())
        return;
    mode = MODE_COMPLETION;
    candidates = words;
    page = 0;
    spelling = QString();
    canScrollLeft = false;
    canScrollRight = words.length() > PAGE_SIZE;
    drawPicksBar(DRAW_BAR);
}

void PickBar::resetState()
{
    selected = -1;
    mode = MODE_SPELLING;
    spelling = QString();
    candidates = QString();
    page = 0;
    editPos = 0;
    canScrollLeft = canScrollRight = false;
}

QString PickBar::getDispString() const { return candidates.mid(PAGE_SIZE * page, PAGE_SIZE); }

bool PickBar::moveList(bool forward)
{
    return IM_Paging_move(candidates.length(), PAGE_SIZE, forward, page, canScrollLeft, canScrollRight);
}

int PickBar::pickedItem(const QPoint &p) const
{
    if (!candidateRect().contains(p))
        return -1;
    for (int k = 0; k < PAGE_SIZE; ++k)
        if (pickArea(k).contains(p))
            return k < getDispString().length() ? k : -1;
    return -1;
}

int PickBar::mouseEventProcess(QMouseEvent *e, bool pressOrMove)
{
    if (mode == MODE_SPELLING)
        return -1;
    const QPoint p = e->pos();
    if (pressOrMove) {
        if (leftButtonRect().contains(p) || rightButtonRect().contains(p)) {
            const bool left = leftButtonRect().contains(p);
            if (selected >= 0)
                drawPicksBar(DRAW_HIGHLIGHT);
            selected = -1;
            // One page per visit of the button.
            if (!(left ? leftButtonRect() : rightButtonRect()).contains(g_remembered) && moveList(!left))
                drawPicksBar(left ? DRAW_FLASH_LEFT : DRAW_FLASH_RIGHT);
        } else {
            if (onButton(g_remembered))
                checkScrollButtonStatus();
            const int k = pickedItem(p);
            if (k != selected) {
                if (selected >= 0)
                    drawPicksBar(DRAW_HIGHLIGHT);
                selected = k;
                drawPicksBar(DRAW_HIGHLIGHT);
            }
        }
        if (barRect().contains(p))
            g_remembered = p;
        return -1;
    }
    int result = -1;
    const QString page = getDispString();
    if (onButton(g_remembered)) {
        checkScrollButtonStatus();
    } else if (selected < 0 || selected >= page.length()) {
        result = -1;
    } else if (pickedItem(p) < 0) {
        selected = -1;
        drawPicksBar(DRAW_BAR);
        result = 0;
    } else {
        result = page.at(selected).unicode();
        spelling = QString();
        editPos = 0;
        candidates = QString();
        selected = -1;
        canScrollLeft = false;
        mode = MODE_SPELLING;
        canScrollRight = false;
        drawPicksBar(DRAW_BAR);
    }
    g_remembered = QPoint(-1, -1);
    return result;
}

void PickBar::drawPage(QPainter &p)
{
    const QFontMetrics fm(p.font());
    const QString disp = getDispString();
    for (int k = 0; k < disp.length() && k < PAGE_SIZE && !disp.at(k).isNull(); ++k) {
        const int w = fm.horizontalAdvance(disp.at(k));
        p.drawText(24 + CELL_W * k + qMax(1, (CELL_W - w) / 2 + 1), fm.ascent() + 4 + 1, QString(disp.at(k)));
    }
}

void PickBar::drawPicksBar(int type)
{
    checkScrollButtonStatus();
    if (!m_owner)
        return;
    if (type != DRAW_HIGHLIGHT)
        m_owner->eraseRect(candidateRect());
    QPainter p(m_owner->canvas());
    QFont f = m_owner->font();
    f.setPixelSize(16);  // the phone's font sizes are pixels
    p.setFont(f);
    p.setPen(Qt::black);
    p.setClipRect(barRect());
    const QFontMetrics fm(f);
    switch (type) {
    case DRAW_BAR:
        selected = -1;
        if (mode == MODE_COMPLETION || (mode == MODE_CANDIDATES && !candidates.isEmpty())) {
            drawPage(p);
        } else {
            for (int i = 0; i < spelling.length(); ++i) {
                const int x = CELL_X + ((PAGE_SIZE - spelling.length()) / 2) * CELL_W + CELL_W * i;
                p.drawText(x, fm.ascent() + 4 + 1, QString(spelling.at(i)));
            }
        }
        break;
    case DRAW_HIGHLIGHT:
        if (selected >= 0) {
            p.setClipRect(highlightRect(selected));
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(highlightRect(selected), QColor(200, 200, 0));
        }
        break;
    case DRAW_FLASH_LEFT:
    case DRAW_FLASH_RIGHT: {
        drawPage(p);
        const QRect b = type == DRAW_FLASH_LEFT ? leftButtonRect() : rightButtonRect();
        p.setClipRect(b);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(b, QColor(Qt::gray));
        break;
    }
    default:
        break;
    }
    m_owner->update(barRect().adjusted(-1, 0, 0, 2));
}

void PickBar::checkScrollButtonStatus()
{
    if (!m_owner || m_owner->backgroundPixmap().isNull())
        return;
    const bool idle = mode == MODE_SPELLING || (mode == MODE_CANDIDATES && candidates.isEmpty());
    const struct {
        QRect r;
        bool enabled;
    } buttons[2] = {{leftButtonRect(), idle || canScrollLeft}, {rightButtonRect(), idle || canScrollRight}};
    for (const auto &b : buttons) {
        if (b.enabled) {
            m_owner->eraseRect(b.r);
            continue;
        }
        QPixmap pm = m_owner->backgroundPixmap().copy(b.r);
        UTIL_Graph::createDisabledPixmap(pm);
        QPainter p(m_owner->canvas());
        p.drawPixmap(b.r.topLeft(), pm);
        m_owner->update(b.r);
    }
}
