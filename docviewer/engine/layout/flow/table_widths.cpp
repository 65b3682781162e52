// Column width lists and the sharing of a table's width among its columns: integer arithmetic
// whose remainders run to the last column of each pass.
#include <cstring>

#include "pal_mem.h"
#include "table.h"

namespace {

// Keeps a width, a percentage and a chain of spanning contributions for each column, and turns
// them into final widths. Cells enter through ColumnWidths_addCell, which grows the arrays through
// ColumnWidths_reserve; the spreading functions then empty the chains into widths and percentages.
// Table_distributeWidth reads only widths and percentages, so spans count there only if they were
// spread before. It starts from the minimum widths and raises them in passes that draw on one
// remaining amount, without narrowing a column.
LayoutUnit maxU(LayoutUnit a, LayoutUnit b) { return a > b ? a : b; }
LayoutUnit minU(LayoutUnit a, LayoutUnit b) { return a < b ? a : b; }
// g x x / total with a wide product; total 0 gives 0.
LayoutUnit share(LayoutUnit g, int64_t x, int64_t total) { return total ? Layout_mulDiv(g, x, total) : 0; }

} // namespace

// All zeros is a valid empty list. The result is null when memory runs out.
ColumnWidths *ColumnWidths_create(void)
{
    return static_cast<ColumnWidths *>(Pal_Mem_calloc(1, sizeof(ColumnWidths)));
}

void ColumnWidths_destroy(ColumnWidths *list)
{
    if (!list)
        return;
    // The chains hang on the spans array, so they have to go before it.
    ColumnWidths_dropSpans(list);
    Pal_Mem_free(list->widths);
    Pal_Mem_free(list->percents);
    Pal_Mem_free(list->spans);
    Pal_Mem_free(list);
}

// Growth at least doubles the capacity: from 4 entries, index 4 makes 8 and index 20 makes 21.
// count only rises, so asking for a lower index changes nothing.
int ColumnWidths_reserve(ColumnWidths *list, int32_t index)
{
    if (!list || index < 0 || index >= TABLE_MAX_ROWSPAN * 2)
        return 1;
    int32_t c = list->capacity;
    if (index >= c) {
        // Sizes come from the clamped index: at most a few hundred kilobytes per list.
        int32_t n = index + 1 > c * 2 ? index + 1 : c * 2;
        LayoutUnit *w = static_cast<LayoutUnit *>(Pal_Mem_calloc((size_t)n, sizeof(LayoutUnit)));
        int32_t *p = static_cast<int32_t *>(Pal_Mem_calloc((size_t)n, sizeof(int32_t)));
        ColumnSpan **s = static_cast<ColumnSpan **>(Pal_Mem_calloc((size_t)n, sizeof(ColumnSpan *)));
        // The list has not been touched yet, so a failure leaves it as it was.
        if (!w || !p || !s) {
            Pal_Mem_free(w);
            Pal_Mem_free(p);
            Pal_Mem_free(s);
            return 1;
        }
        // An empty list has null arrays, which memcpy must not be given. Only the chain heads are
        // copied; the records stay where they are.
        if (c) {
            memcpy(w, list->widths, sizeof(LayoutUnit) * (size_t)c);
            memcpy(p, list->percents, sizeof(int32_t) * (size_t)c);
            memcpy(s, list->spans, sizeof(ColumnSpan *) * (size_t)c);
        }
        Pal_Mem_free(list->widths);
        Pal_Mem_free(list->percents);
        Pal_Mem_free(list->spans);
        list->widths = w;
        list->percents = p;
        list->spans = s;
        list->capacity = n;
    }
    if (index >= list->count)
        list->count = index + 1;
    return 0;
}

int ColumnWidths_addCell(ColumnWidths *list, LayoutUnit width, int32_t percent, int32_t first, int32_t span)
{
    if (span < 1)
        span = 1;
    // Added in 64 bits, so that a large first and span cannot overflow before the range check.
    // first 2 with span 3 ends at column 4.
    int64_t end = (int64_t)first + span - 1;
    if (first < 0 || end > INT32_MAX || ColumnWidths_reserve(list, (int32_t)end))
        return 1;
    int32_t last = (int32_t)end;
    if (span == 1) {
        if (list->widths[first] != -1)
            list->widths[first] = maxU(list->widths[first], width);
        list->percents[first] = percent;
        return 0;
    }
    // The chain rises by span and has one record for each span, so cells over the same columns
    // share a record with the largest width and percentage, and shorter spans are spread first.
    ColumnSpan **at = &list->spans[last];
    while (*at && (*at)->span < span)
        at = &(*at)->next;
    if (*at && (*at)->span == span) {
        (*at)->width = maxU((*at)->width, width);
        (*at)->percent = percent > (*at)->percent ? percent : (*at)->percent;
        return 0;
    }
    ColumnSpan *r = static_cast<ColumnSpan *>(Pal_Mem_calloc(1, sizeof(ColumnSpan)));
    if (!r)
        return 1;
    r->width = width;
    r->percent = percent;
    r->span = span;
    r->next = *at;
    *at = r;
    return 0;
}

int32_t ColumnWidths_spreadSpans(ColumnWidths *L, ColumnWidths *A, ColumnWidths *B)
{
    return ColumnWidths_spreadSpansSpaced(L, A, B, 0);
}

// Spans ending further left are spread first, and the widths they raise count as present for the
// later ones. A weight list may be null or shorter than the others; its absent columns weigh 0.
int32_t ColumnWidths_spreadSpansSpaced(ColumnWidths *L, ColumnWidths *A, ColumnWidths *B, LayoutUnit spacing)
{
    // Weights are what the columns' cells claim, without the spacing between cells.
    auto at = [](const ColumnWidths *l, int32_t c) -> LayoutUnit { return l && c < l->count ? l->widths[c] : 0; };
    auto weight = [&](int32_t c) -> LayoutUnit {
        LayoutUnit w = maxU(at(B, c), at(A, c));
        // With spacing 4, a width of 10 weighs 6, one of 3 still weighs 1 and one of 0 weighs 0.
        return w > spacing ? w - spacing : w > 0 ? 1 : 0;
    };
    for (int32_t i = 0; i < L->count; i++) {
        while (ColumnSpan *r = L->spans[i]) {
            // Unlinked here and freed at the end of the round, so no contribution is applied
            // twice.
            L->spans[i] = r->next;
            int32_t first = i - r->span + 1;
            if (first < 0)
                first = 0;
            int32_t n = i - first + 1;
            // sw and sfree add up weights, of all the spanned columns and of those without a
            // percentage; s adds the widths held now and psum the percentages already claimed.
            int64_t sw = 0, s = 0, sfree = 0, psum = 0;
            int32_t nfree = 0;
            for (int32_t c = first; c <= i; c++) {
                LayoutUnit wab = weight(c);
                sw += wab;
                s += maxU(at(B, c), L->widths[c]);
                if (L->percents[c] <= 0) {
                    sfree += wab;
                    nfree++;
                } else {
                    psum += L->percents[c];
                }
            }
            // Only what the columns lack is shared, by weight. Columns of 10 and 30 with those
            // same weights under a cell of 60 lack 20 and become 15 and 45.
            if (r->width > s) {
                int64_t left = r->width;
                for (int32_t c = first; c <= i; c++) {
                    LayoutUnit nw;
                    // With nothing to weigh by, each column gets the equal part plus one unit, so
                    // rounding cannot leave the span short: 10 over three empty columns gives 4
                    // each.
                    if (s < 1 || sw < 1)
                        nw = (LayoutUnit)((r->width - s) / n + 1);
                    else
                        nw = Layout_saturate(maxU(at(B, c), L->widths[c]) +
                                             (int64_t)weight(c) * (r->width - s) / sw);
                    L->widths[c] = nw;
                    // A separate list A is kept at least as wide as the result, unless B is the
                    // result itself.
                    if (A && A != L && B != L && c < A->count && A->widths[c] < nw)
                        A->widths[c] = nw;
                    left -= nw;
                }
                // What division dropped goes to the first column of the span: three columns of 1
                // under a cell of 5 stay at 1 each, and the first then becomes 3.
                if (left > 0)
                    L->widths[first] = Layout_saturate((int64_t)L->widths[first] + left);
            }
            // Only columns without a percentage share the rest. With 50 asked, 20 already claimed
            // and two free columns weighing 10 and 20, they get 10 and 20.
            if (r->percent > psum && nfree > 0) {
                for (int32_t c = first; c <= i; c++)
                    if (L->percents[c] <= 0)
                        L->percents[c] = sfree > 0 ? (int32_t)((int64_t)weight(c) * (r->percent - psum) / sfree)
                                                   : (int32_t)((r->percent - psum) / nfree);
            }
            Pal_Mem_free(r);
        }
    }
    return L->count;
}

// Frees the pending records without applying them. The walk goes by capacity, so that it reaches
// each slot of the array.
int32_t ColumnWidths_dropSpans(ColumnWidths *list)
{
    if (!list)
        return 0;
    for (int32_t i = 0; i < list->capacity && list->spans; i++)
        while (ColumnSpan *r = list->spans[i]) {
            list->spans[i] = r->next;
            Pal_Mem_free(r);
        }
    return list->count;
}

// The widths in result are both the starting minimums and the output. fixed also supplies the
// percentages, and columns beyond the end of fixed or maximum count as 0.
void Table_distributeWidth(ColumnWidths *result, const TableWidthInput *in)
{
    const int32_t n = result->count;
    LayoutUnit *cur = result->widths;
    auto fixedOf = [&](int32_t c) -> LayoutUnit { return c < in->fixed->count ? in->fixed->widths[c] : 0; };
    auto maxOf = [&](int32_t c) -> LayoutUnit { return c < in->maximum->count ? in->maximum->widths[c] : 0; };
    auto pctOf = [&](int32_t c) -> int32_t {
        int32_t p = c < in->fixed->count ? in->fixed->percents[c] : 0;
        return p > 0 ? p : 0;
    };
    // Effective percentages: a later column gets only what the earlier ones left of 100.
    int32_t *eff = static_cast<int32_t *>(Pal_Mem_calloc((size_t)(n > 0 ? n : 1), sizeof(int32_t)));
    if (!eff)
        return; /* the minimums stand */
    int64_t P = 0, E = 0, S = 0, F = 0, T = 0, M = 0;
    for (int32_t c = 0; c < n; c++) {
        int32_t p = pctOf(c);
        if (p > 0) {
            // Percentages of 60, 50 and 10 become 60, 40 and 0. A column left with 0 is treated as
            // a fixed or automatic one from here on.
            int32_t e = p < 100 - P ? p : (int32_t)(100 - P);
            eff[c] = e > 0 ? e : 0;
            P += eff[c];
        }
        if (eff[c] <= 0) {
            // E is the width wanted by the columns without a percentage, and S what the fixed ones
            // still lack. M below is the sum of the minimums.
            if (fixedOf(c) > 0) {
                E += maxU(fixedOf(c), cur[c]);
                S += maxU(0, fixedOf(c) - cur[c]);
                F += fixedOf(c);
            } else {
                E += maxOf(c);
                T += maxOf(c);
            }
        }
        M += cur[c];
    }
    int64_t target;
    // A width that was asked for has to be filled; otherwise basis is only an upper limit, and the
    // table takes less when its content needs less.
    if (in->specifiedWidth) {
        target = (int64_t)in->chosen - in->extent;
    } else {
        target = (int64_t)in->basis - in->extent;
        // At 100 percent the formula would divide by zero, so the whole of basis less extent stays
        // the target.
        if (P < 100) {
            // The width at which E is the share the percentages leave: E = 80 with P = 20 gives
            // 100. A 20 percent column with a minimum of 50 then raises it to 250.
            int64_t N = E + E * P / (100 - P);
            for (int32_t c = 0; c < n; c++)
                if (eff[c] > 0) {
                    int64_t need = (int64_t)cur[c] * 100 / eff[c];
                    if (need > N)
                        N = need;
                }
            if (N < target)
                target = N;
        }
    }
    // Zero or less when the minimums already fill the target; the columns then stay as they are.
    int64_t g = target - M;
    auto add = [&](int32_t c, int64_t m) { cur[c] = Layout_saturate((int64_t)cur[c] + m); };
    if (g > 0) {
        // Percentage columns up to their share of the target.
        int64_t H = 0;
        for (int32_t c = 0; c < n; c++)
            if (eff[c] > 0)
                H += maxU(0, (LayoutUnit)(target * eff[c] / 100) - cur[c]);
        // g and H both run down, so rounding does not build up. With 6 to share and lacks of 4 and
        // 8, the first gets 6 x 4 / 12 = 2 and the second 4 x 8 / 8 = 4. No column gets more than
        // it lacks.
        for (int32_t c = 0; c < n && g > 0 && H > 0; c++) {
            if (eff[c] <= 0)
                continue;
            int64_t l = target * eff[c] / 100 - cur[c];
            if (l <= 0)
                continue;
            int64_t m = minU(share((LayoutUnit)g, l, H), (LayoutUnit)l);
            add(c, m);
            g -= m;
            H -= l;
        }
        // Fixed columns up to their fixed width.
        for (int32_t c = 0; c < n && g > 0 && S > 0; c++) {
            if (eff[c] > 0 || fixedOf(c) <= 0)
                continue;
            int64_t l = maxU(0, fixedOf(c) - cur[c]);
            int64_t m = minU(share((LayoutUnit)g, l, S), (LayoutUnit)l);
            add(c, m);
            g -= m;
            S -= l;
        }
        // Automatic columns up to their maximum, in proportion to what each lacks.
        int64_t Lsum = 0;
        // This test has to match the one in the loop below, or Lsum would not run down to 0 and
        // the shares would be wrong.
        for (int32_t c = 0; c < n; c++)
            if (eff[c] <= 0 && fixedOf(c) <= 0 && maxOf(c) > cur[c])
                Lsum += maxOf(c) - cur[c];
        for (int32_t c = 0; c < n && g > 0 && Lsum > 0; c++) {
            if (eff[c] > 0 || fixedOf(c) > 0 || maxOf(c) <= cur[c])
                continue;
            int64_t l = maxOf(c) - cur[c];
            int64_t m = minU(share((LayoutUnit)g, l, Lsum), (LayoutUnit)l);
            add(c, m);
            g -= m;
            Lsum -= l;
        }
        // What is left goes to automatic columns by their maximum, then fixed, then percentage
        // ones. The spacing between cells is no part of a cell's claim, as browsers share it.
        auto claim = [&](LayoutUnit w) -> int64_t { return w - in->spacing > 0 ? w - in->spacing : 0; };
        // Until now these held whole widths. As divisors they have to be sums of the same claims
        // that the loops subtract.
        T = 0;
        F = 0;
        for (int32_t c = 0; c < n; c++)
            if (eff[c] <= 0)
                (fixedOf(c) > 0 ? F : T) += claim(fixedOf(c) > 0 ? fixedOf(c) : maxOf(c));
        // The last automatic column with a claim takes all that remains, so the later passes get
        // something only when no automatic column claims any.
        for (int32_t c = 0; c < n && g > 0 && T > 0; c++) {
            if (eff[c] > 0 || fixedOf(c) > 0)
                continue;
            int64_t m = share((LayoutUnit)g, claim(maxOf(c)), T);
            add(c, m);
            g -= m;
            T -= claim(maxOf(c));
        }
        // T is also 0 once the loop above has shared everything, but then g is 0 too and nothing
        // is added twice.
        if (T == 0) {
            // Automatic columns that claim nothing share what is left equally.
            int32_t autos = 0;
            for (int32_t c = 0; c < n; c++)
                autos += eff[c] <= 0 && fixedOf(c) <= 0;
            for (int32_t c = 0; c < n && g > 0 && autos > 0; c++)
                if (eff[c] <= 0 && fixedOf(c) <= 0) {
                    // The count falls with each column, so the parts add up: 10 among three gives
                    // 3, then 7 / 2 = 3, then 4.
                    int64_t m = g / autos--;
                    add(c, m);
                    g -= m;
                }
        }
        // Fixed columns grow past their fixed width only in a table without automatic columns.
        for (int32_t c = 0; c < n && g > 0 && F > 0; c++) {
            if (eff[c] > 0 || fixedOf(c) <= 0)
                continue;
            int64_t m = share((LayoutUnit)g, claim(fixedOf(c)), F);
            add(c, m);
            g -= m;
            F -= claim(fixedOf(c));
        }
        // Left for tables in which neither automatic nor fixed columns took the rest. With 100
        // over and percentages of 20 and 30, the columns gain 40 and 60.
        for (int32_t c = 0; c < n && g > 0 && P > 0; c++) {
            if (eff[c] <= 0)
                continue;
            int64_t m = g * eff[c] / P;
            add(c, m);
            g -= m;
            P -= eff[c];
        }
    }
    Pal_Mem_free(eff);
}
