// The refresh of a workbook's charts from its sheets: each chart node that uses the workbook's
// format store collects the cells its series name, takes the text each sheet's grid shows at
// those places and is drawn again, so that what the charts show follows the grids.
#include "xls_chart.h"
#include "xls_format_store.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "pal_mem.h"

#include <string>
#include <vector>

enum { REFRESH_CANNOT_LIST = 19 };

namespace {

// The chart nodes below node that use the store, each with a reference the caller gives back.
// The caller holds the document's read lock.
int collectCharts(Edr_Doc *doc, Edr_Node *node, const Edr_GridFormat *store, std::vector<Edr_Node *> *out)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(node); c; c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        Edr_DatumDestroyFn destroy = nullptr;
        Edr_Doc_getNodeUserDataDestructor(doc, c, &destroy);
        if (destroy == Edr_Chart_release) {
            void *datum = nullptr;
            Edr_Doc_getNodeUserData(doc, c, &datum);
            if (datum && ((const Chart *)datum)->formatStore == store) {
                try {
                    out->push_back(c);
                } catch (...) {
                    return REFRESH_CANNOT_LIST;
                }
                Edr_Doc_nodeAddRef(doc, c);
            }
            continue; // a chart's own nodes hold no chart
        }
        if (int rc = collectCharts(doc, c, store, out))
            return rc;
    }
    return 0;
}

// Gives every cell of the set the text the grid of its sheet shows at its place; cells of places
// the grids do not show keep their value.
int fillFromGrids(const Edr_GridFormat *store, Edr_Doc *doc, ChartCellSet *set)
{
    int rc = 0;
    std::u16string shown;
    Edr_readLock(doc);
    for (ChartCell *c = ChartCellSet_first(set); c && !rc; c = ChartCellSet_next(set)) {
        rc = Edr_GridFormat_shownText(store, ChartCell_getSheetName(c), c->pos.row, c->pos.column, &shown);
        if (rc || shown.empty())
            continue;
        rc = ChartCell_convert(c, CHART_CELL_TEXT);
        if (!rc)
            rc = ChartCell_setText(c, shown.c_str());
    }
    Edr_readUnlock(doc);
    return rc;
}

} // namespace

int Edr_GridFormat_chartCells(const Edr_GridFormat *store, Edr_Doc *doc, const Chart *chart, ChartCellSet **out)
{
    if (!out)
        return CHART_NULL;
    *out = nullptr;
    if (!store || !doc || !chart)
        return CHART_NULL;
    ChartCellSet *cells = nullptr;
    int rc = Chart_collectCells(nullptr, chart, &cells);
    if (!rc && (rc = fillFromGrids(store, doc, cells)) != 0)
        ChartCellSet_destroy(cells);
    if (!rc)
        *out = cells;
    return rc;
}

void Edr_Chart_release(void *datum)
{
    Chart *c = (Chart *)datum;
    Edr_GridFormat_releaseChart(c);
    Chart_release(c);
}

int Edr_Doc_resolveChartLinks(Edr_GridFormat *store, Edr_Doc *doc)
{
    if (!store || !doc)
        return CHART_NULL;
    std::vector<Edr_Node *> nodes;
    Edr_readLock(doc);
    int rc = collectCharts(doc, Edr_Doc_getRoot(doc), store, &nodes);
    Edr_readUnlock(doc);
    for (size_t i = 0; !rc && i < nodes.size(); i++) {
        void *datum = nullptr;
        Edr_Doc_getNodeUserData(doc, nodes[i], &datum);
        const Chart *chart = (const Chart *)datum;
        if (!chart)
            continue; // the node's chart went while the list was made
        ChartCellSet *cells = nullptr;
        rc = Edr_GridFormat_chartCells(store, doc, chart, &cells);
        if (!rc)
            rc = Chart_redraw(chart, cells, doc, nodes[i]);
        ChartCellSet_destroy(cells);
    }
    for (Edr_Node *n : nodes)
        Edr_Obj_release(doc, n);
    return rc;
}

int Edr_GridFormat_attach(Edr_GridFormat *store, Edr_Doc *doc)
{
    return Edr_Doc_resolveChartLinks(store, doc);
}
