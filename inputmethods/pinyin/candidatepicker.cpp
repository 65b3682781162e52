#include "candidatepicker.h"

#include "im_pinyin_widget.h"
#include "im_softkeyboard.h"
#include "pinyintables.h"
#include "pyfreq.h"
#include "util_graph.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace {
// The pen-down point kept between press, move and release.
QPoint g_lastDown(-1, -1);

// Keyboard neighbours of each letter key ('a'..'z'): which letters lie next to it.
const char *const kNeighbours[26] = {
    "qswz", "ghjnv", "dfgvx", "cefrswxz", "dfrsw", "cdegrtx", "bcfhtvy", "bgjnuvy", "jklou", "bhikmnuy",
    "ijlmnou", "kmop", "jkln", "bjkm", "iklp", "lo", "asw", "defgt", "adeqwxz", "fghry", "hijky",
    "bcfgh", "aeqs", "cdfsz", "ghjtu", "adsx"};

bool isNeighbour(QChar of, QChar cand)
{
    const int r = of.toLower().unicode() - 'a';
    const char c = char(cand.toLower().unicode());
    return r >= 0 && r < 26 && std::strchr(kNeighbours[r], c) && c;
}

bool startsWith(const IM_PinyinEntry &e, const QByteArray &s)
{
    return std::strncmp(e.spelling, s.constData(), size_t(s.size())) == 0;
}
}  // namespace

CandidatePicker::CandidatePicker(IM_Pinyin_Widget *owner) : m_owner(owner) {}

int CandidatePicker::followCharCount() const
{
    int n = 0;
    for (const QString &g : neighborGroups)
        n += g.length();
    return n;
}

int CandidatePicker::nextFirst(int entry, int first)
{
    for (int i = entry + 1; i < IM_PINYIN_COUNT; ++i)
        if (pinyinTable[i].first > first)
            return pinyinTable[i].first;
    return IM_HANZI_COUNT;
}

void CandidatePicker::FindIndex_Pinyin(const QString &sp, int *first, int *last, char *follow, int &count)
{
    *first = -1;
    *last = IM_HANZI_COUNT;
    count = 0;
    const QByteArray s = sp.toLatin1();
    const int len = s.size();
    if (len == 0)
        return;
    int i = 0;
    while (i < IM_PINYIN_COUNT && !startsWith(pinyinTable[i], s))
        ++i;
    if (i >= IM_PINYIN_COUNT)
        return;
    *first = pinyinTable[i].first;
    freqIndex = i;
    *last = nextFirst(i, *first);
    for (int k = i + 1; k < IM_PINYIN_COUNT && startsWith(pinyinTable[k], s); ++k) {
        const char c = len < int(sizeof(pinyinTable[k].spelling)) ? pinyinTable[k].spelling[len] : 0;
        if (c && !std::strchr(follow, c) && count < FOLLOW_MAX)
            follow[count++] = c;
    }
}

int CandidatePicker::adjustPinyinPos(QString &sp, int *first, int *last)
{
    const QByteArray s = sp.toLatin1();
    for (int i = 0; i < IM_PINYIN_COUNT; ++i) {
        if (s != QByteArray(pinyinTable[i].spelling))
            continue;
        if (i == IM_PINYIN_COUNT - 1 || pinyinTable[i].first != pinyinTable[i + 1].first)
            return -1;
        break;
    }
    // A beginning of several syllables: the one the user picks most, when there is one.
    for (const PYFreqUse &r : g_freq_list) {
        if (r.count == 0)
            break;
        if (r.syllable >= IM_PINYIN_COUNT || !startsWith(pinyinTable[r.syllable], s))
            continue;
        *first = pinyinTable[r.syllable].first;
        freqIndex = r.syllable;
        *last = nextFirst(r.syllable, *first);
        return 1;
    }
    return -1;
}

void CandidatePicker::GetNeighbor_set(const QString &f)
{
    neighborGroups.clear();
    QString done;
    int total = 0;
    for (int i = 0; i < f.length(); ++i) {
        if (done.contains(f.at(i)))
            continue;
        QString g(f.at(i));
        bool added = true;
        while (added) {
            added = false;
            for (int k = i + 1; k < f.length(); ++k) {
                if (g.contains(f.at(k)))
                    continue;
                for (QChar x : g)
                    if (isNeighbour(x, f.at(k))) {
                        g.append(f.at(k));
                        added = true;
                        break;
                    }
            }
        }
        neighborGroups.append(g);
        done = g;
        total += g.length();
        if (total == f.length())
            break;
    }
}

int CandidatePicker::IndexToPinyinI(int index)
{
    for (int i = 0; i < IM_PINYIN_COUNT; ++i)
        if (pinyinTable[i].first > index)
            return i - 1;
    return IM_PINYIN_COUNT - 1;
}

void CandidatePicker::pinyinAdd(const QString &s)
{
    if (s.isNull()) {
        if (!spelling.isEmpty())
            spelling.chop(1);
    } else {
        spelling.append(s.toLower());
    }
    if (spelling.length() > IM_SPELLING_MAX)
        return;
    if (spelling.isEmpty()) {
        candidates = QString();
        neighborGroups.clear();
        canScrollLeft = canScrollRight = false;
        drawPicksBar(DRAW_CANDIDATES);
        return;
    }
    int first = -1, last = IM_HANZI_COUNT, count = 0;
    char follow[FOLLOW_MAX + 1] = {0};
    FindIndex_Pinyin(spelling, &first, &last, follow, count);
    if (first >= 0)
        adjustPinyinPos(spelling, &first, &last);
    GetNeighbor_set(QString::fromLatin1(follow));
    if (first < 0) {
        spelling.chop(1);
        return;
    }
    freqFirstPos = first;
    freqLastPos = last;
    const int n = freqUpper = last - first;
    candidates = QString();
    const PYFreqItem *learned = freqIndex >= 0 ? freqListEntry[freqIndex] : nullptr;
    const int nl = PYFreq_count(learned);
    for (int i = 0; i < nl; ++i)
        if (learned[i].offset < n)
            candidates.append(QChar(hanziTable[first + learned[i].offset]));
    for (int off = 0; off < n; ++off)
        if (freqFind(learned, off) < 0)
            candidates.append(QChar(hanziTable[first + off]));
    syllable = QString::fromLatin1(pinyinTable[IndexToPinyinI(first)].spelling);
    canScrollLeft = false;
    page = 0;
    canScrollRight = n > PAGE_SIZE;
    drawPicksBar(DRAW_CANDIDATES);
}

QString CandidatePicker::getDispString() const { return candidates.mid(page * PAGE_SIZE, PAGE_SIZE); }

bool CandidatePicker::moveList(bool forward)
{
    if (!IM_Paging_move(candidates.length(), PAGE_SIZE, forward, page, canScrollLeft, canScrollRight))
        return false;
    drawPicksBar(DRAW_CANDIDATES);
    return true;
}

QRect CandidatePicker::boundRect() const { return IM_Pinyin_Widget::candidateRect(); }

void CandidatePicker::drawPicksBar(int type)
{
    checkScrollButtonStatus();
    QImage *canvas = m_owner ? m_owner->canvas() : nullptr;
    if (!canvas)
        return;
    const QString disp = getDispString();
    if (type == DRAW_HIGHLIGHT) {
        if (selected >= 0 && selected < disp.length()) {
            QPainter p(canvas);
            const QRect cell(QPoint(CELL_X + CELL_W * selected, BAR_TOP), QPoint(CELL_X + CELL_W * selected + 19, BAR_BOTTOM));
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(cell, QColor(200, 200, 0));
            m_owner->update(cell);
        }
        return;
    }
    m_owner->eraseRect(IM_Pinyin_Widget::candidateRect());
    {
        QPainter p(canvas);
        QFont f = m_owner->font();
        f.setPixelSize(16);  // the phone's font sizes are pixels
        p.setFont(f);
        p.setPen(Qt::black);
        p.setClipRect(IM_Pinyin_Widget::barRect());
        const QFontMetrics fm(f);
        for (int k = 0; k < disp.length() && k < PAGE_SIZE && !disp.at(k).isNull(); ++k) {
            const int w = fm.horizontalAdvance(disp.at(k));
            p.drawText(CELL_X + CELL_W * k + qMax(1, (CELL_W - w) / 2 + 1), fm.ascent() + 4 + 1, QString(disp.at(k)));
        }
        if (type == DRAW_FLASH_LEFT || type == DRAW_FLASH_RIGHT) {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(type == DRAW_FLASH_LEFT ? IM_Pinyin_Widget::leftButtonRect() : IM_Pinyin_Widget::rightButtonRect(),
                       QColor(Qt::gray));
        }
    }
    m_owner->update(IM_Pinyin_Widget::barRect().adjusted(-1, 0, 1, 0));
}

void CandidatePicker::checkScrollButtonStatus()
{
    if (!m_owner || m_owner->backgroundPixmap().isNull() || !m_owner->canvas())
        return;
    const struct {
        QRect r;
        bool enabled;
    } buttons[2] = {{IM_Pinyin_Widget::leftButtonRect(), canScrollLeft}, {IM_Pinyin_Widget::rightButtonRect(), canScrollRight}};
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

int CandidatePicker::pickedItem(const QPoint &p) const
{
    const QString disp = getDispString();
    if (p.y() < BAR_TOP || p.y() > BAR_BOTTOM || disp.isEmpty())
        return -1;
    for (int k = 0; k < disp.length(); ++k)
        if (p.x() >= CELL_X + CELL_W * k && p.x() < CELL_X + CELL_W * k + CELL_W)
            return k;
    return -1;
}

int CandidatePicker::processMouseEvent(QMouseEvent *e, bool down)
{
    const QPoint p = e->pos();
    const QRect left = IM_Pinyin_Widget::leftButtonRect(), right = IM_Pinyin_Widget::rightButtonRect();
    const bool qOnButton = left.contains(g_lastDown) || right.contains(g_lastDown);
    if (down) {
        if (left.contains(p) || right.contains(p)) {
            const bool isLeft = left.contains(p);
            if (selected >= 0)
                drawPicksBar(DRAW_HIGHLIGHT);
            selected = -1;
            // One page step per touch: moving on the button does not page again.
            if (!(isLeft ? left : right).contains(g_lastDown) && moveList(!isLeft))
                drawPicksBar(isLeft ? DRAW_FLASH_LEFT : DRAW_FLASH_RIGHT);
        } else {
            if (qOnButton)
                checkScrollButtonStatus();
            const int k = pickedItem(p);
            if (k != selected) {
                if (selected >= 0)
                    drawPicksBar(DRAW_HIGHLIGHT);
                selected = k;
                drawPicksBar(DRAW_HIGHLIGHT);
            }
        }
        if (IM_Pinyin_Widget::barRect().contains(p))
            g_lastDown = p;
        return -1;
    }
    int result = -1;
    const QString disp = getDispString();
    if (qOnButton) {
        checkScrollButtonStatus();
    } else if (selected >= 0 && selected < disp.length()) {
        if (pickedItem(p) < 0) {
            selected = -1;
        } else {
            const QChar c = disp.at(selected);
            if (freqIndex >= 0) {
                freqListUpdate(c);
                updateFreqList(uint16_t(freqIndex));
                freqIndex = -1;
            }
            spelling = QString();
            editPos = 0;
            candidates = QString();
            syllable = QString();
            selected = -1;
            page = 0;
            canScrollLeft = canScrollRight = false;
            neighborGroups.clear();
            result = c.unicode();
        }
        drawPicksBar(DRAW_CANDIDATES);
    }
    g_lastDown = QPoint(-1, -1);
    return result;
}

void CandidatePicker::setPickingWords(const QString &text)
{
    candidates = QString();
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5)
            candidates.append(c);
    selected = -1;
    page = 0;
    canScrollLeft = false;
    freqIndex = -1;
    canScrollRight = candidates.length() >= PAGE_SIZE + 1;
    drawPicksBar(DRAW_CANDIDATES);
}

void CandidatePicker::resetState()
{
    if (spelling.isNull() && candidates.isNull() && neighborGroups.isEmpty())
        return;
    candidates = QString();
    page = 0;
    spelling = QString();
    editPos = -1;
    neighborGroups.clear();
    canScrollLeft = canScrollRight = false;
    drawPicksBar(DRAW_CANDIDATES);
}
