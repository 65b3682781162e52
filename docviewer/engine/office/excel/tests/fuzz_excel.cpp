// Fuzz target of the Excel reader: a workbook stream read whole, and every cell's shown text.
#include <cstdint>

#include "xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    XlsWorkbook book;
    book.ctx = nullptr;
    book.version = 0;
    book.date1904 = 0;
    book.codepage = 0;
    if (Xls_readWorkbook(data, size, &book))
        return 0;
    for (const XlsSheet &s : book.sheets) {
        for (const XlsCell &c : s.cells)
            (void)Xls_cellText(&book, c);
        for (const XlsSheetChart &sc : s.charts) {
            ChartScale scale;
            Chart_valueScale(sc.chart.get(), &scale);
            int32_t box[4];
            Xls_anchorRect(&book, &s, sc.anchor, box);
        }
    }
    return 0;
}
