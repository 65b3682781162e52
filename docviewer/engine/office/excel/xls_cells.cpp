// The text a cell shows: numbers through their cell format's number format, booleans and
// errors by name, text through the format's text section; and the texts of sheet headers and
// footers.
#include "numfmt.h"
#include "xls_reader.h"

#include "pal_std.h"
#include "ustring.h"

#include <new>
#include <string>

const char16_t *Xls_formatCode(const XlsWorkbook *book, uint16_t index)
{
    // The workbook's own formats replace built-in ones of the same index.
    for (auto it = book->formats.rbegin(); it != book->formats.rend(); ++it)
        if (it->first == index)
            return it->second.c_str();
    return NumFmt_builtinCode(index);
}

std::u16string Xls_numberText(const XlsWorkbook *book, double value, uint16_t format, int32_t width)
{
    const char16_t *code = Xls_formatCode(book, format);
    // A format string that is "General" is the general format, fitted to the width as index 0 is.
    // The phone's language picks the local variants of dates and currencies.
    const bool general = !code || Ustring_stricmpAscii(code, "General") == 0;
    const NumFmtRequest request{general ? (uint16_t)0 : format, general ? nullptr : code, NUMFMT_DOUBLE, &value,
                                (uint32_t)NUMFMT_SHOW_ZERO | (book->date1904 ? (uint32_t)NUMFMT_DATE1904 : 0u), width,
                                Pal_getSystemLanguage()};
    NumFmtResult result;
    if (NumFmt_format(&request, &result) == NUMFMT_NO_MEMORY)
        throw std::bad_alloc();
    std::u16string text(result.text ? result.text : u"", result.length);
    NumFmt_freeResult(&result);
    return text;
}

std::u16string Xls_cellText(const XlsWorkbook *book, const XlsCell &cell)
{
    const uint16_t format = cell.xf < book->xfs.size() ? book->xfs[cell.xf].format : 0;
    const char16_t *code = Xls_formatCode(book, format);
    switch (cell.kind) {
    case XLS_CELL_NUMBER:
        return Xls_numberText(book, cell.number, format, 0);
    case XLS_CELL_TEXT:
        return NumFmt_formatText(cell.text, code, Pal_getSystemLanguage());
    case XLS_CELL_BOOL:
        return cell.code ? u"TRUE" : u"FALSE";
    case XLS_CELL_ERROR:
        // A code no writer defines shows as the first error.
        switch (cell.code) {
        default:
        case 0x00: return u"#NULL!";
        case 0x07: return u"#DIV/0!";
        case 0x0F: return u"#VALUE!";
        case 0x17: return u"#REF!";
        case 0x1D: return u"#NAME?";
        case 0x24: return u"#NUM!";
        case 0x2A: return u"#N/A";
        }
    default:
        return std::u16string();
    }
}

void Xls_headerFooterRuns(const std::u16string &code, const std::u16string &sheetName, int sheetNumber,
                          std::vector<XlsPageRun> out[3])
{
    for (int i = 0; i < 3; i++)
        out[i].clear();
    int section = -1; // text before the first section code is not shown
    XlsPageRun style{};
    // Text goes to the section's last run when that run has the current formatting, else to a
    // new run.
    auto put = [&](const std::u16string &text) {
        if (section < 0 || text.empty())
            return;
        std::vector<XlsPageRun> &runs = out[section];
        if (runs.empty() || runs.back().bold != style.bold || runs.back().italic != style.italic ||
            runs.back().underline != style.underline || runs.back().strike != style.strike ||
            runs.back().points != style.points || runs.back().family != style.family) {
            XlsPageRun r = style;
            r.text.clear();
            runs.push_back(r);
        }
        runs.back().text += text;
    };
    const size_t n = code.size();
    for (size_t i = 0; i < n && code[i]; i++) {
        const char16_t c = code[i];
        if (c != u'&') {
            put(std::u16string(1, c));
            continue;
        }
        if (++i >= n)
            break;
        const char16_t k = code[i];
        switch (k) {
        case u'L': case u'C': case u'R':
            // Each section starts in the sheet's own font.
            section = k == u'L' ? 0 : k == u'C' ? 1 : 2;
            style = XlsPageRun{};
            break;
        case u'&':
            put(u"&");
            break;
        case u'A':
            put(sheetName);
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
            const std::string digits = std::to_string(value);
            put(std::u16string(digits.begin(), digits.end()));
            break;
        }
        case u'"': {
            // A font: its name, a comma and its style, up to the closing quote. "-" names the
            // font in use; a style with "ld" is bold, with "li" italic.
            const size_t start = i + 1;
            size_t end = start;
            while (end < n && code[end] != u'"')
                end++;
            const std::u16string spec = code.substr(start, end - start);
            const size_t comma = spec.find(u',');
            if (comma != std::u16string::npos && comma > 0) {
                const std::u16string name = spec.substr(0, comma), kind = spec.substr(comma + 1);
                if (name != u"-")
                    style.family = name;
                style.bold = kind.find(u"ld") != std::u16string::npos;
                style.italic = kind.find(u"li") != std::u16string::npos;
            }
            i = end < n ? end : n;
            break;
        }
        case u'B': style.bold ^= 1; break;
        case u'I': style.italic ^= 1; break;
        case u'U': style.underline ^= 1; break;
        case u'S': style.strike ^= 1; break;
        case u'D': case u'T': case u'F': case u'N': case u'E': case u'X': case u'Y':
            break;
        default:
            if (k >= u'0' && k <= u'9') {
                // A size in points.
                unsigned points = k - u'0';
                while (i + 1 < n && code[i + 1] >= u'0' && code[i + 1] <= u'9') {
                    if (points < 10000)
                        points = points * 10 + (code[i + 1] - u'0');
                    i++;
                }
                style.points = (uint16_t)(points > 409 ? 409 : points);
            } else {
                put(std::u16string(1, k)); // the ampersand is dropped, the character kept
            }
            break;
        }
    }
}

void Xls_headerFooterTexts(const std::u16string &code, const std::u16string &sheetName, int sheetNumber, std::u16string out[3])
{
    std::vector<XlsPageRun> runs[3];
    Xls_headerFooterRuns(code, sheetName, sheetNumber, runs);
    for (int i = 0; i < 3; i++) {
        out[i].clear();
        for (const XlsPageRun &r : runs[i])
            out[i] += r.text;
    }
}
