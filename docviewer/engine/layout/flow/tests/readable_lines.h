#pragma once
// Whether a page laid out for a narrow screen reads: the room of each line of wrapped text, and
// text runs drawn over each other. A line is the text items of one block on one baseline (a block
// with one line only did not wrap and is not counted); its room runs from where its block's text
// starts (the leftmost item of all its lines: right-aligned and indented lines start further in) to
// the screen's right edge or to the nearest text of another line beside it on the same band (a
// float's text, or the block beside a float), whichever comes first.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "edr_view.h"
#include "layout.h"
#include "layout_fixture.h"
#include "layout_item.h"
#include "layout_view.h"

struct TextRun {
    Edr_Node *node;
    Edr_Node *block;
    double x0, y0, x1, y1; /* pixels, y growing downwards */
    double inkX0, inkX1;   /* without the spaces at its ends */
    int32_t baseline;
    std::string text;
    bool blank; /* white space only: it counts for where its line starts, never as an overlap */
};

struct ReadableReport {
    std::vector<std::string> narrow;   /* lines with less room than asked, with their text */
    std::vector<std::string> overlaps; /* pairs of runs drawn over each other */
    size_t lines = 0;
    double narrowest = 1e9;       /* of the lines with no other text beside them */
    double narrowestBeside = 1e9; /* of the lines beside a float (or beside the block by a float) */
};

// Every text run of the document's views (a clipped item's inner item in its place), with its block.
inline std::vector<TextRun> textRuns(Edr_Doc *d)
{
    std::vector<TextRun> runs;
    for (int index = 0;; index++) {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_findByIndex(&e, d, index, 0) || !e)
            break;
        auto *v = (LayoutView *)Edr_View_getObject(e);
        for (; v; v = v->next)
            for (DisplayItem *i = v->items; i; i = i->next) {
                DisplayItem *in = i;
                Rect clip;
                while (DisplayItem *inner = Layout_clippedInner(in, &clip))
                    in = inner;
                if (Layout_itemKind(in) != ITEM_KIND_TEXT || !in->node)
                    continue;
                int32_t n = 0;
                const char16_t *c = Layout_itemText(in, &n);
                std::string s;
                bool visible = false;
                for (int32_t k = 0; k < n; k++) {
                    s += c[k] < 128 ? (char)c[k] : '?';
                    visible = visible || (c[k] != ' ' && c[k] != '\t' && c[k] != 0xA0);
                }
                const Rect box = Layout_itemBounds(in);
                Rect b = box;
                // The ink of the run: its spaces at either end (the fixture's fixed-pitch font gives
                // every character the same advance) are room, not text; a right-aligned cell's
                // trailing space hangs past the cell's edge.
                if (visible && n > 0) {
                    int32_t lead = 0, trail = 0;
                    while (lead < n && c[lead] == ' ')
                        lead++;
                    while (trail < n && c[n - 1 - trail] == ' ')
                        trail++;
                    const int64_t step = ((int64_t)b.x1 - b.x0) / n;
                    b.x0 = (LayoutUnit)(b.x0 + step * lead);
                    b.x1 = (LayoutUnit)(b.x1 - step * trail);
                }
                Edr_Node *block = nullptr;
                Layout_findBlockAncestor(d, in->node, &block);
                runs.push_back(TextRun{in->node, block, Layout_toPx(box.x0), -Layout_toPx(b.y1), Layout_toPx(box.x1),
                                       -Layout_toPx(b.y0), Layout_toPx(b.x0), Layout_toPx(b.x1), in->originY, s,
                                       !visible});
            }
        Edr_View_release(e, d, 0);
    }
    return runs;
}

// Lines of the runs (skip: runs left out, such as text in table cells) that pass the screen's
// right edge or have less room than minRoom pixels on a screen screenWidth wide, or than minBeside when other text stands beside
// them on their band (a float and the text flowing round it share the line), and runs
// overlapping by more than a pixel each way.
inline ReadableReport checkReadable(const std::vector<TextRun> &all, double screenWidth, double minRoom,
                                    double minBeside,
                                    const std::function<bool(const TextRun &)> &skip = nullptr)
{
    ReadableReport r;
    // The runs by their tops, so that those on one band are found without comparing every pair.
    std::vector<const TextRun *> byTop;
    for (const TextRun &t : all)
        if (!t.blank)
            byTop.push_back(&t);
    std::sort(byTop.begin(), byTop.end(), [](const TextRun *a, const TextRun *b) { return a->y0 < b->y0; });
    double tallest = 0;
    for (const TextRun *t : byTop)
        tallest = std::max(tallest, t->y1 - t->y0);
    // Each run meeting the band from top to bottom: callback(run).
    auto onBand = [&](double top, double bottom, const std::function<void(const TextRun &)> &f) {
        auto from = std::lower_bound(byTop.begin(), byTop.end(), top - tallest,
                                     [](const TextRun *a, double y) { return a->y0 < y; });
        for (auto it = from; it != byTop.end() && (*it)->y0 < bottom; ++it)
            if ((*it)->y1 > top)
                f(**it);
    };
    std::map<std::pair<Edr_Node *, int32_t>, std::vector<const TextRun *>> lines;
    std::map<Edr_Node *, int> linesOf;
    for (const TextRun &t : all)
        lines[{t.block, t.baseline}].push_back(&t);
    std::map<Edr_Node *, double> blockLeft; /* where the block's text starts: its lines' room starts there */
    for (auto &entry : lines)
        linesOf[entry.first.first]++;
    for (const TextRun &t : all) {
        auto at = blockLeft.find(t.block);
        if (at == blockLeft.end() || t.x0 < at->second)
            blockLeft[t.block] = t.x0;
    }
    for (auto &[key, runs] : lines) {
        // Text that did not wrap (a link floated aside, a short heading) reads at any width.
        if ((skip && skip(*runs.front())) || linesOf[key.first] < 2)
            continue;
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        std::string text;
        bool blank = true;
        for (const TextRun *t : runs)
            blank = blank && t->blank;
        if (blank)
            continue;
        for (const TextRun *t : runs) {
            left = std::min(left, t->x0);
            right = std::max(right, t->inkX1);
            top = std::min(top, t->y0);
            bottom = std::max(bottom, t->y1);
            text += t->text;
        }
        double room = screenWidth;
        bool beside = false;
        onBand(top + 1, bottom - 1, [&](const TextRun &o) {
            if (o.block == key.first)
                return;
            beside = true;
            if (o.inkX0 >= right - 1)
                room = std::min(room, o.inkX0);
        });
        room -= std::min(left, blockLeft[key.first]);
        if (right > screenWidth + 2 && r.narrow.size() < 30) /* the ink estimate is a pixel or two wide */
            r.narrow.push_back("text past the screen's edge, to x " + std::to_string((int)right) + ": \"" +
                               text.substr(0, 50) + "\"");
        r.lines++;
        if (!beside)
            r.narrowest = std::min(r.narrowest, room);
        else
            r.narrowestBeside = std::min(r.narrowestBeside, room);
        if (room < (beside ? minBeside : minRoom) && r.narrow.size() < 30)
            r.narrow.push_back(std::to_string((int)std::lround(room)) + " px at x " + std::to_string((int)left) +
                               ", y " + std::to_string((int)top) + ": \"" + text.substr(0, 50) + "\"");
    }
    for (const TextRun *pp : byTop) {
        const TextRun &p = *pp;
        onBand(p.y0 + 1, p.y1 - 1, [&](const TextRun &q) {
            if (&q < &p && p.inkX0 < q.inkX1 - 1 && q.inkX0 < p.inkX1 - 1 && r.overlaps.size() < 30)
                r.overlaps.push_back("\"" + p.text.substr(0, 30) + "\" and \"" + q.text.substr(0, 30) + "\" at " +
                                     std::to_string((int)p.inkX0) + "," + std::to_string((int)p.y0));
        });
    }
    return r;
}
