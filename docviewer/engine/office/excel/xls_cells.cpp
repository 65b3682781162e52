// The text a cell shows: numbers through their cell format's number format, booleans and
// errors by name, text through the format's text section; and the texts of sheet headers and
// footers.
#include "numfmt.h"
#include "xls_reader.h"

#include <string>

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

void Xls_headerFooterTexts(const std::u16string &code, const std::u16string &sheetName, int sheetNumber, std::u16string out[3])
{
    for (int i = 0; i < 3; i++)
        out[i].clear();
    int section = -1; // text before the first section code is not shown
    const size_t n = code.size();
    for (size_t i = 0; i < n && code[i]; i++) {
        const char16_t c = code[i];
        if (c != u'&') {
            if (section >= 0)
                out[section] += c;
            continue;
        }
        if (++i >= n)
            break;
        const char16_t k = code[i];
        switch (k) {
        case u'L': section = 0; break;
        case u'C': section = 1; break;
        case u'R': section = 2; break;
        case u'&':
            if (section >= 0)
                out[section] += u'&';
            break;
        case u'A':
            if (section >= 0)
                out[section] += sheetName;
            break;
        case u'P': {
            // The whole number, however many digits it has.
            long value = sheetNumber;
            if (i + 2 < n && (code[i + 1] == u'+' || code[i + 1] == u'-') && code[i + 2] >= u'0' && code[i + 2] <= u'9') {
                const bool minus = code[i + 1] == u'-';
                long v = 0;
                i += 2;
                while (i < n && code[i] >= u'0' && code[i] <= u'9' && v < 100000000) {
                    v = v * 10 + (code[i] - u'0');
                    i++;
                }
                i--;
                value += minus ? -v : v;
            }
            if (section >= 0) {
                const std::string digits = std::to_string(value);
                out[section].append(digits.begin(), digits.end());
            }
            break;
        }
        case u'"':
            // A font name and style, up to the closing quote.
            while (i + 1 < n && code[i + 1] != u'"')
                i++;
            i++;
            break;
        case u'B': case u'I': case u'S': case u'U': case u'D': case u'T': case u'F': case u'N': case u'E': case u'X': case u'Y':
            break;
        default:
            if (k >= u'0' && k <= u'9') {
                // A font size.
                while (i + 1 < n && code[i + 1] >= u'0' && code[i + 1] <= u'9')
                    i++;
            } else if (section >= 0) {
                out[section] += k; // the ampersand is dropped, the character kept
            }
            break;
        }
    }
}
