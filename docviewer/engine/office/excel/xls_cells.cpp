// The text a cell shows: numbers through their cell format's number format, booleans and
// errors by name, text through the format's text section.
#include "numfmt.h"
#include "xls_reader.h"

const char16_t *Xls_formatCode(const XlsWorkbook *book, uint16_t index)
{
    // The workbook's own formats replace built-in ones of the same index.
    for (auto it = book->formats.rbegin(); it != book->formats.rend(); ++it)
        if (it->first == index)
            return it->second.c_str();
    return NumFmt_builtinCode(index);
}

std::u16string Xls_cellText(const XlsWorkbook *book, const XlsCell &cell)
{
    const uint16_t format = cell.xf < book->xfs.size() ? book->xfs[cell.xf].format : 0;
    const char16_t *code = Xls_formatCode(book, format);
    switch (cell.kind) {
    case XLS_CELL_NUMBER:
        return NumFmt_formatNumber(cell.number, code, book->date1904, nullptr);
    case XLS_CELL_TEXT:
        return NumFmt_formatText(cell.text, code);
    case XLS_CELL_BOOL:
        return cell.code ? u"TRUE" : u"FALSE";
    case XLS_CELL_ERROR:
        switch (cell.code) {
        case 0x00: return u"#NULL!";
        case 0x07: return u"#DIV/0!";
        case 0x0F: return u"#VALUE!";
        case 0x17: return u"#REF!";
        case 0x1D: return u"#NAME?";
        case 0x24: return u"#NUM!";
        case 0x2A: return u"#N/A";
        default: return u"#ERR!";
        }
    default:
        return std::u16string();
    }
}
