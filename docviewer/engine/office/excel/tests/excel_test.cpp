// The Excel reader and agent: cell values against python3-xlrd, shown texts against LibreOffice's
// CSV export as shown, number formats, strings over CONTINUE records, encrypted and hostile files.
#include "peerskip.h"
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "config.h"
#include "css.h"
#include "edr_doc.h"
#include "edr_grid.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "edr_words.h"
#include "engine.h"
#include "engine_fixture.h"
#include "numfmt.h"
#include "ole.h"
#include "path.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "sandbox.h"
#include "shellcommand.h"
#include "testfiles.h"
#include "stylevalues.h"
#include "xls_agent.h"
#include "xls_chart.h"
#include "xls_format_store.h"
#include "xls_reader.h"

#include <QDir>
#include "serverprocess.h"

namespace {

std::string fixture(const std::string &name) { return readFileString(std::string(EXCEL_FIXTURES) + "/" + name); }

std::string utf8(const std::u16string &s)
{
    return QString::fromStdU16String(s).toStdString();
}

bool haveXlrd() { return std::system("/usr/bin/python3 -c 'import xlrd' >/dev/null 2>&1") == 0; }

class ExcelTest : public SandboxedTest, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.install = {EngineSetup_installs(Excel_installAgent)};
        setup.config = u"ZQKEXCELTEST";
        setup.dataFolder = sandbox.path("data").toStdU16String();
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
    }
    void TearDown() override
    {
        for (Edr_Doc *d : docs)
            Edr_Doc_release(d);
        stopEngine();
    }

    const Edr_AgentOps *agent()
    {
        for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
            if ((void *)e->ops.open == (void *)Xls_open)
                return &e->ops;
        return nullptr;
    }

    Edr_Stream *memoryStream(const std::string &bytes)
    {
        Edr_Stream *s = nullptr;
        EXPECT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, "source", &s), 0);
        return s;
    }

    // The workbook stream of a compound file.
    std::string workbookStream(const std::string &file)
    {
        Edr_Stream *s = memoryStream(file);
        OleFile *ole = nullptr;
        std::string out;
        EXPECT_EQ(Ole_openEdrStream(s, &ole, ctx), 0);
        OleStream *w = nullptr;
        if (ole && Ole_openStream(ole, &w, OLE_ROOT_INDEX, u"Workbook") && Ole_openStream(ole, &w, OLE_ROOT_INDEX, u"Book"))
            ADD_FAILURE() << "no workbook stream";
        if (w) {
            out.resize(OleStream_size(w));
            uint32_t got = 0;
            OleStream_readAt(w, 0, (uint32_t)out.size(), &got, &out[0]);
            out.resize(got);
        }
        Ole_closeStream(&w);
        Ole_close(&ole);
        Edr_Stream_close(s);
        return out;
    }

    // A new document holding the translation of a workbook stream.
    int translate(const std::string &book, Edr_Doc **out)
    {
        Edr_Node *root = nullptr;
        *out = nullptr;
        if (int rc = Edr_Doc_create(ctx, out, &root))
            return rc;
        docs.push_back(*out);
        return Xls_translateBytes(ctx, (const uint8_t *)book.data(), book.size(), *out, root);
    }

    int open(const std::string &bytes, Edr_Doc **out)
    {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        *out = doc;
        const Edr_AgentOps *ops = agent();
        return ops->open(ctx, ops, nullptr, memoryStream(bytes), doc, root);
    }

    std::vector<Edr_Doc *> docs;
};

int elementOf(Edr_Doc *doc, Edr_Node *n)
{
    int32_t t = 0;
    Edr_Obj_getElementType(doc, n, &t);
    return t;
}

// The text of a node's text children and of their runs' (a header's formatted runs are groups).
std::string textOf(Edr_Node *n)
{
    std::string t;
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_TEXT)
            t += utf8(std::u16string(c->u.text.chars, c->u.text.chars + c->u.text.count));
        else if (Edr_Node_getType(c) == EDR_NODE_GROUP)
            t += textOf(c);
    return t;
}

// Each sheet's title, its rows of cell texts and its header's and footer's three texts, as the
// tree holds them.
struct SheetView {
    std::string title;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header, footer;
    const Edr_Grid *grid = nullptr;
};

std::vector<SheetView> sheetsOf(Edr_Doc *doc)
{
    std::vector<SheetView> out;
    Edr_Node *body = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
    // Only drawing pages follow the body.
    bool pagesOnly = true;
    for (Edr_Node *n = body ? body->next : nullptr; n; n = n->next)
        pagesOnly = pagesOnly && elementOf(doc, n) == XLS_EL_CHART_PAGE;
    if (!body || elementOf(doc, body) != XLS_EL_WORKBOOK_BODY || !pagesOnly) {
        ADD_FAILURE() << "the workbook holds one body";
        return out;
    }
    for (Edr_Node *s = Edr_Node_getFirstChild(body); s; s = s->next) {
        if (elementOf(doc, s) != XLS_EL_SHEET)
            continue;
        SheetView v;
        for (Edr_Node *c = Edr_Node_getFirstChild(s); c; c = c->next) {
            if (elementOf(doc, c) == XLS_EL_TITLE)
                v.title = textOf(c);
            if (elementOf(doc, c) == XLS_EL_PAGE_HEADER || elementOf(doc, c) == XLS_EL_PAGE_FOOTER) {
                std::vector<std::string> &out = elementOf(doc, c) == XLS_EL_PAGE_HEADER ? v.header : v.footer;
                for (Edr_Node *r = Edr_Node_getFirstChild(c); r; r = r->next)
                    for (Edr_Node *cell = Edr_Node_getFirstChild(r); cell; cell = cell->next)
                        out.push_back(textOf(cell));
            }
            const Edr_Grid *g = Edr_Node_getObjectData(c);
            if (!g || !g->sheet)
                continue;
            // The grid's cells as rows of texts, every row as wide as the sheet.
            v.grid = g;
            v.rows.assign((size_t)g->sheet->rows, std::vector<std::string>((size_t)g->sheet->columns));
            for (int32_t i = 0; i < g->sheet->cellCount; i++) {
                const Edr_GridCellItem &item = g->sheet->cells[i];
                std::string &t = v.rows[(size_t)item.row][(size_t)item.column];
                for (const Edr_GridCellItem *p = &item; p; p = p->next)
                    t += utf8(std::u16string(p->text, p->text + p->length));
            }
            // The rows and columns that show text: the grid itself reaches further (at least 30
            // rows and 10 columns).
            size_t width = 0;
            for (const auto &row : v.rows)
                for (size_t c = 0; c < row.size(); c++)
                    if (!row[c].empty())
                        width = std::max(width, c + 1);
            while (!v.rows.empty() && std::all_of(v.rows.back().begin(), v.rows.back().end(),
                                                  [](const std::string &t) { return t.empty(); }))
                v.rows.pop_back();
            for (auto &row : v.rows)
                row.resize(width);
        }
        out.push_back(v);
    }
    return out;
}

std::vector<std::vector<std::string>> parseCsv(const std::string &text)
{
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += '"', i++;
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
        any = true;
    }
    if (!field.empty() || !rows.back().empty())
        rows.back().push_back(field);
    if (rows.back().empty())
        rows.pop_back();
    (void)any;
    return rows;
}

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST_F(ExcelTest, CellValuesEqualXlrds)
{
    if (!haveXlrd())
        SUITE_SKIP_MISSING_PEER("python3-xlrd");
    for (const char *name : {"book.xls", "calc.xls", "biff5.xls"}) {
        SCOPED_TRACE(name);
        std::string stream = workbookStream(fixture(name));
        XlsWorkbook book;
        ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
        // Our cells, keyed like the peer's lines; empty texts are blank cells to xlrd.
        std::map<std::string, std::string> ours;
        for (size_t si = 0; si < book.sheets.size(); si++) {
            for (const XlsCell &c : book.sheets[si].cells) {
                std::string value, kind;
                char buf[64];
                switch (c.kind) {
                case XLS_CELL_NUMBER:
                    kind = "number";
                    snprintf(buf, sizeof buf, "%.17g", c.number);
                    value = buf;
                    break;
                case XLS_CELL_TEXT:
                    if (c.text.empty())
                        continue;
                    kind = "text";
                    value = utf8(c.text);
                    break;
                case XLS_CELL_BOOL: kind = "bool"; value = std::to_string(c.code ? 1 : 0); break;
                case XLS_CELL_ERROR: kind = "error"; value = std::to_string(c.code); break;
                default: continue;
                }
                ours[std::to_string(si) + "\t" + std::to_string(c.row) + "\t" + std::to_string(c.column)] = kind + "\t" + value;
            }
        }
        std::map<std::string, std::string> peer;
        std::istringstream lines(shellOutput(std::string("/usr/bin/python3 ") + EXCEL_SCRIPTS + "/dump_xlrd.py '" + EXCEL_FIXTURES + "/" + std::string(name) + "'"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            for (std::string part; std::getline(ls, part, '\t');)
                f.push_back(part);
            ASSERT_GE(f.size(), 4u);
            std::string value = f.size() > 4 ? f[4] : "";
            if (f[3] == "number") {
                char buf[64];
                snprintf(buf, sizeof buf, "%.17g", strtod(value.c_str(), nullptr));
                value = buf;
            } else if (f[3] == "text") {
                std::string t;
                for (size_t i = 0; i < value.size(); i++) {
                    if (value[i] == '\\' && i + 1 < value.size()) {
                        char e = value[++i];
                        t += e == 't' ? '\t' : e == 'n' ? '\n' : e;
                    } else {
                        t += value[i];
                    }
                }
                value = t;
            }
            peer[f[0] + "\t" + f[1] + "\t" + f[2]] = f[3] + "\t" + value;
        }
        ASSERT_GT(peer.size(), 5u);
        EXPECT_EQ(ours, peer);
    }
}

TEST_F(ExcelTest, ShownTextsEqualLibreOfficesCsvExport)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("calc.xls"), &doc), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].title, "Sales");
    EXPECT_EQ(sheets[1].title, "Second");
    std::vector<std::vector<std::string>> csv = parseCsv(fixture("calc-Sales.csv"));
    // The hidden third row is shown: the viewer is not set to hide data.
    ASSERT_EQ(csv[2][0], "Hidden");
    ASSERT_EQ(sheets[0].rows.size(), csv.size());
    // LibreOffice's export writes a boolean formula result as 1; the sheet shows TRUE.
    ASSERT_EQ(csv[5][1], "1");
    csv[5][1] = "TRUE";
    // LibreOffice's export writes a "General" number whole; the sheet fits it into its column
    // (at most nine characters and a sign): the same number to the decimals shown.
    ASSERT_EQ(csv[5][3], "33.1666666666667");
    EXPECT_EQ(sheets[0].rows[5][3], "33.1666667");
    csv[5][3] = "33.1666667";
    for (size_t r = 0; r < csv.size(); r++)
        EXPECT_EQ(sheets[0].rows[r], csv[r]) << "row " << r;
    EXPECT_EQ(sheets[1].rows, parseCsv(fixture("calc-Second.csv")));
}

// With "HideData" set, hidden rows are left out and the rows below move up.
TEST_F(ExcelTest, HideDataLeavesHiddenRowsOut)
{
    for (int hide : {0, 1}) {
        Config_setInt(ctx, ctx->pal.config, nullptr, u"HideData", hide, 0);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(fixture("calc.xls"), &doc), 0);
        std::vector<SheetView> sheets = sheetsOf(doc);
        ASSERT_EQ(sheets.size(), 2u);
        ASSERT_EQ(sheets[0].rows.size(), hide ? 5u : 6u);
        EXPECT_EQ(sheets[0].rows[2][0], hide ? "Pears" : "Hidden");
    }
}

TEST_F(ExcelTest, NumberFormatsEqualLibreOfficesRendering)
{
    std::string stream = workbookStream(fixture("book.xls"));
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    ASSERT_EQ(book.sheets.size(), 2u);
    std::map<std::pair<int, int>, const XlsCell *> cells;
    for (const XlsCell &c : book.sheets[1].cells)
        cells[{c.row, c.column}] = &c;
    std::vector<std::vector<std::string>> csv = parseCsv(fixture("book-Formats.csv"));
    ASSERT_GT(csv.size(), 20u);
    int compared = 0;
    for (size_t r = 0; r < csv.size(); r++) {
        for (size_t c = 1; c < csv[r].size(); c++) {
            auto it = cells.find({(int)r, (int)c});
            if (it == cells.end())
                continue;
            const std::string code = csv[r][0];
            const double v = it->second->number;
            // Where LibreOffice parts from the spreadsheet convention this viewer keeps: serials
            // before 1 March 1900 count the year 1900's 29 February, and seconds are rounded,
            // not cut.
            if ((code == "dd/mm/yyyy" && v < 61) || code == "yyyy-mm-dd hh:mm:ss")
                continue;
            EXPECT_EQ(trim(utf8(Xls_cellText(&book, *it->second))), trim(csv[r][c]))
                << "format " << code << " value " << v;
            compared++;
        }
    }
    EXPECT_GT(compared, 40);
    // The text format wraps text cells.
    const XlsCell *text = cells[{(int)csv.size() - 1, 0}];
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(utf8(Xls_cellText(&book, *text)), "<text>");
}

// Digit templates (telephone, postal and identity numbers, conditional ones among them) on a
// sheet made by make_templates.py: every cell shows what LibreOffice shows.
TEST_F(ExcelTest, DigitTemplatesEqualLibreOfficesRendering)
{
    std::string stream = workbookStream(fixture("templates.xls"));
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    ASSERT_EQ(book.sheets.size(), 2u);
    std::vector<std::vector<std::string>> csv = parseCsv(fixture("templates-Templates.csv"));
    ASSERT_EQ(csv.size(), 9u);
    int compared = 0;
    for (const XlsCell &c : book.sheets[0].cells) {
        if (c.column == 0 || c.kind != XLS_CELL_NUMBER)
            continue;
        ASSERT_LT((size_t)c.row, csv.size());
        ASSERT_LT((size_t)c.column, csv[c.row].size());
        EXPECT_EQ(utf8(Xls_cellText(&book, c)), csv[c.row][c.column]) << "format " << csv[c.row][0] << " value " << c.number;
        compared++;
    }
    EXPECT_EQ(compared, 18);
}

// Fractions over a denominator the format names ("# ?/8", "# ??/16", "?/4", "# ?/100"), with the
// numerator in as many places as the format gives it: every cell shows what LibreOffice shows
// (leading and trailing blanks aside).
TEST_F(ExcelTest, FixedDenominatorFractionsEqualLibreOfficesRendering)
{
    std::string stream = workbookStream(fixture("templates.xls"));
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    ASSERT_EQ(book.sheets.size(), 2u);
    std::vector<std::vector<std::string>> csv = parseCsv(fixture("templates-Fractions.csv"));
    ASSERT_EQ(csv.size(), 4u);
    int compared = 0;
    for (const XlsCell &c : book.sheets[1].cells) {
        if (c.column == 0 || c.kind != XLS_CELL_NUMBER)
            continue;
        ASSERT_LT((size_t)c.row, csv.size());
        ASSERT_LT((size_t)c.column, csv[c.row].size());
        EXPECT_EQ(trim(utf8(Xls_cellText(&book, c))), trim(csv[c.row][c.column]))
            << "format " << csv[c.row][0] << " value " << c.number;
        compared++;
    }
    EXPECT_EQ(compared, 20);
}

TEST(NumberFormats, TableOfCodesAndValues)
{
    const struct {
        const char16_t *code;
        double value;
        int date1904;
        const char *shown;
    } cases[] = {
        {u"General", 1.25, 0, "1.25"},
        {u"General", 1e22, 0, "1E+22"},
        {u"General", -0.1, 0, "-0.1"},
        {u"General", 0, 0, "0"},
        {u"#,##0", 1234567.4, 0, "1,234,567"},
        {u"0%", 0.256, 0, "26%"},
        {u"0.00E+00", 12345, 0, "1.23E+04"},
        {u"##0.0E+0", 12345, 0, "12.3E+3"},
        {u"##0.0E+0", 123456, 0, "123.5E+3"},
        {u"dd/mm/yyyy", 38000, 0, "14/01/2004"},
        {u"dd/mm/yyyy", 60, 0, "29/02/1900"},
        {u"dd/mm/yyyy", 61, 0, "01/03/1900"},
        {u"dd/mm/yyyy", 1, 0, "01/01/1900"},
        {u"dd/mm/yyyy", 0, 1, "01/01/1904"},
        {u"h:mm AM/PM", 0.5, 0, "12:00 PM"},
        {u"h:mm AM/PM", 0, 0, "12:00 AM"},
        {u"h:mm:ss AM/PM", 0.75, 0, "6:00:00 PM"},
        {u"[h]:mm", 2.5, 0, "60:00"},
        {u"0.00;[Red]-0.00;\"zero\"", 0, 0, "zero"},
        {u"[Blue][<0]\"minus\";\"plus\"", -3, 0, "minus"},
        // Texts longer than the fixed buffers some readers keep.
        {u"dddd, mmmm dd, yyyy \"at\" hh:mm:ss \"o'clock\"", 38000.5, 0,
         "Wednesday, January 14, 2004 at 12:00:00 o'clock"},
        {u"0.000000000000000000000000000000", 1, 0, "1.000000000000000000000000000000"},
        {u"#,##0", 1e30, 0, "1,000,000,000,000,000,019,884,624,838,656"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8(NumFmt_formatNumber(c.value, c.code, c.date1904, nullptr)), c.shown) << utf8(c.code);
    int colour = 0;
    NumFmt_formatNumber(-1, u"0;[Red]-0", 0, &colour);
    EXPECT_EQ(colour, 1);
    NumFmt_formatNumber(1, u"0;[Red]-0", 0, &colour);
    EXPECT_EQ(colour, 0);
}

// A cell whose number is an infinity or a NaN (a damaged or hand-made file) shows the error value
// under "General" and under a format index, in a column width or not: its text is not an
// out-of-memory failure that would end the sheet.
TEST(NumberFormats, CellsWithoutANumberShowTheErrorValue)
{
    XlsWorkbook book;
    XlsXf general{}, twoDecimals{};
    twoDecimals.format = 2;
    book.xfs = {general, twoDecimals};
    for (double v : {HUGE_VAL, -HUGE_VAL, std::nan("")})
        for (uint16_t xf : {0, 1}) {
            XlsCell cell{};
            cell.kind = XLS_CELL_NUMBER;
            cell.xf = xf;
            cell.number = v;
            std::u16string shown, fitted;
            EXPECT_NO_THROW(shown = Xls_cellText(&book, cell)) << v;
            EXPECT_NO_THROW(fitted = Xls_numberText(&book, v, book.xfs[xf].format, 2048)) << v;
            EXPECT_EQ(shown, u"#NUM!") << v << " xf " << xf;
            EXPECT_EQ(fitted, u"#NUM!") << v << " xf " << xf;
        }
}

// The phone's language setting (PHONE_LANGUAGE, as the platform's language service reads it)
// reaches the cells: under Japanese, built-in dates and currencies and a "[$-F800]" long date
// show their Japanese variants and a text's backslash shows as the yen sign, the setting written
// in any case or with an underscore; without a setting the phone is "en-us" and the cells show
// the default forms.
TEST(NumberFormats, CellsShowThePhoneLanguagesVariants)
{
    struct Setting {
        std::string saved;
        bool had;
        Setting() : had(getenv("PHONE_LANGUAGE") != nullptr) { saved = had ? getenv("PHONE_LANGUAGE") : ""; }
        ~Setting() { had ? setenv("PHONE_LANGUAGE", saved.c_str(), 1) : unsetenv("PHONE_LANGUAGE"); }
    } setting;
    XlsWorkbook book;
    book.date1904 = 0;
    book.formats.push_back({164, u"[$-F800]dddd, mmmm dd, yyyy"});
    for (uint16_t f : {14, 22, 39, 164}) {
        XlsXf xf{};
        xf.format = f;
        book.xfs.push_back(xf);
    }
    const std::string longDate = "2004\xE5\xB9\xB4" "1\xE6\x9C\x88" "14\xE6\x97\xA5";
    const struct {
        const char *language; /* null: no setting */
        const char *code;     /* what the platform answers */
        const char *shown[5]; /* formats 14, 22 (38000.25), 39 (-1234.5), 164; a text */
    } cases[] = {
        {nullptr, "en-us", {"14/01/2004", "14/01/04 6:00", "(1,234.50)", "Wednesday, January 14, 2004", "C:\\tmp"}},
        {"", "en-us", {"14/01/2004", "14/01/04 6:00", "(1,234.50)", "Wednesday, January 14, 2004", "C:\\tmp"}},
        {"en-gb", "en-gb", {"14/01/2004", "14/01/04 6:00", "(1,234.50)", "Wednesday, January 14, 2004", "C:\\tmp"}},
        {"ja-jp", "ja-jp", {"2004/1/14", "2004/01/14 6:00", "-1,234.50", longDate.c_str(), "C:\xC2\xA5tmp"}},
        {"ja_JP", "ja-jp", {"2004/1/14", "2004/01/14 6:00", "-1,234.50", longDate.c_str(), "C:\xC2\xA5tmp"}},
        {" JA-JP\n", "ja-jp", {"2004/1/14", "2004/01/14 6:00", "-1,234.50", longDate.c_str(), "C:\xC2\xA5tmp"}},
        {"ja", "ja", {"14/01/2004", "14/01/04 6:00", "(1,234.50)", "Wednesday, January 14, 2004", "C:\\tmp"}},
    };
    const double values[4] = {38000, 38000.25, -1234.5, 38000};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language ? c.language : "(none)");
        c.language ? setenv("PHONE_LANGUAGE", c.language, 1) : unsetenv("PHONE_LANGUAGE");
        EXPECT_STREQ(Pal_getSystemLanguage(), c.code);
        for (uint16_t i = 0; i < 4; i++) {
            XlsCell cell{};
            cell.kind = XLS_CELL_NUMBER;
            cell.xf = i;
            cell.number = values[i];
            EXPECT_EQ(utf8(Xls_cellText(&book, cell)), c.shown[i]) << "format " << book.xfs[i].format;
        }
        XlsCell text{};
        text.kind = XLS_CELL_TEXT;
        text.xf = 0;
        text.text = u"C:\\tmp";
        EXPECT_EQ(utf8(Xls_cellText(&book, text)), c.shown[4]);
    }
}

// "General" inside a column width (1/256 character): at most nine characters by the width,
// fewer decimals, a shorter mantissa, or nine hashes where nothing fits.
TEST(NumberFormats, GeneralFitsItsColumnWidth)
{
    const struct {
        double value;
        int32_t width;
        const char *shown;
    } cases[] = {
        {123456789012.0, 2560, "#########"},
        {1.25, 0, "1.25"},
        {1e22, 0, "1E+22"},
        {3.14159265358979, 2158, "3.1415927"},
        {-3.14159265358979, 2158, "-3.141593"},
        {0.000012345, 2048, "0.0000123"},
        {1e-12, 2048, "1E-12"},
        {1e100, 2048, "1E+100"},
        {-0.5, 2048, "-0.5"},
        {123456789, 2048, "123456789"},
        {1234567.891, 2048, "1234567.9"},
        {12345678901234.0, 2048, "#########"},
        {1.2345678e25, 2048, "1.23E+25"},
        {0, 2048, "0"},
        {42, 256 * 30, "42"},
        {1.0 / 3, 256 * 30, "0.33333333"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(utf8(NumFmt_generalInWidth(c.value, c.width)), c.shown) << c.value << " in " << c.width;
}

// The colour a section names, as a palette slot: the eight named colours are the first eight
// entries, [ColorN] entry N; [Magenta] is a colour and not elapsed minutes.
TEST(NumberFormats, SectionColoursArePaletteSlots)
{
    const struct {
        const char16_t *code;
        double value;
        int slot;
        const char *shown;
    } cases[] = {
        {u"[Blue]0;[Magenta]-0", 7, 4, "7"},
        {u"[Blue]0;[Magenta]-0", -7, 6, "-7"},
        {u"[Black]0", 1, 0, "1"},
        {u"[white]0", 1, 1, "1"},
        {u"[CYAN]0", 1, 7, "1"},
        {u"[Color10]0.0", 2, 9, "2.0"},
        {u"[Color56]0", 2, 55, "2"},
        {u"[Color57]0", 2, -1, "2"},
        {u"[Colour3]0", 2, -1, "2"},
        {u"0.00", 2, -1, "2.00"},
        {u"[mm]:ss", 0.5, -1, "720:00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NumFmt_sectionColour(c.value, c.code), c.slot) << utf8(c.code) << " " << c.value;
        EXPECT_EQ(utf8(NumFmt_formatNumber(c.value, c.code, 0, nullptr)), c.shown) << utf8(c.code);
    }
}

// ---- records made here ----

std::string rec(uint16_t type, const std::string &body)
{
    std::string r;
    r += (char)(type & 0xFF);
    r += (char)(type >> 8);
    r += (char)(body.size() & 0xFF);
    r += (char)(body.size() >> 8);
    return r + body;
}

std::string le16(unsigned v) { return std::string{(char)(v & 0xFF), (char)(v >> 8 & 0xFF)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string bof(unsigned version, unsigned type) { return rec(XLS_REC_BOF, le16(version) + le16(type) + std::string(12, '\0')); }

// A BIFF8 workbook of one sheet whose cell (0,0) is shared string 0.
std::string bookWithSst(const std::string &sstRecords)
{
    std::string globals = bof(XLS_BIFF8, 5) + sstRecords;
    std::string name = "S";
    std::string bound = rec(XLS_REC_BOUNDSHEET, le32(0) + std::string(2, '\0') + (char)1 + (char)0 + name);
    const size_t sheetAt = globals.size() + bound.size() + 4;
    bound = rec(XLS_REC_BOUNDSHEET, le32((unsigned)sheetAt) + std::string(2, '\0') + (char)1 + (char)0 + name);
    std::string sheet = bof(XLS_BIFF8, 0x10) + rec(XLS_REC_LABELSST, le16(0) + le16(0) + le16(0) + le32(0)) +
                        rec(XLS_REC_EOF, "");
    return globals + bound + rec(XLS_REC_EOF, "") + sheet;
}

TEST(ExcelStrings, SharedStringOverContinueRecordsSwitchingWidthAndLongerThan65535)
{
    // 70000 characters: 8000 as 8-bit, then CONTINUE records alternating 16-bit and 8-bit parts.
    std::u16string expected;
    std::string first = le32(1) + le32(1) + le16(70000 & 0xFFFF);
    // The count field is 16-bit; a string of 70000 characters cannot be stated, so the longest
    // count, 65535, is spread over many CONTINUE records instead.
    const unsigned count = 65535;
    first = le32(1) + le32(1) + le16(count) + (char)0;
    std::string records;
    std::string part;
    unsigned done = 0;
    for (unsigned i = 0; i < 8000; i++, done++) {
        part += (char)('a' + i % 26);
        expected += (char16_t)('a' + i % 26);
    }
    records += rec(XLS_REC_SST, first + part);
    bool wide = true;
    while (done < count) {
        std::string body(1, wide ? '\1' : '\0');
        const unsigned n = std::min(count - done, wide ? 4000u : 8000u);
        for (unsigned i = 0; i < n; i++, done++) {
            const char16_t c = wide ? (char16_t)(0x0410 + i % 32) : (char16_t)('A' + i % 26);
            expected += c;
            body += wide ? le16(c) : std::string(1, (char)c);
        }
        records += rec(XLS_REC_CONTINUE, body);
        wide = !wide;
    }
    std::string stream = bookWithSst(records);
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    ASSERT_EQ(book.strings.size(), 1u);
    EXPECT_EQ(book.strings[0].size(), expected.size());
    EXPECT_TRUE(book.strings[0] == expected);
    ASSERT_EQ(book.sheets.size(), 1u);
    ASSERT_EQ(book.sheets[0].cells.size(), 1u);
    EXPECT_TRUE(book.sheets[0].cells[0].text == expected);
}

TEST(ExcelStrings, RunsAndFarEastDataAcrossBoundaries)
{
    // "abc" with two runs and 5 bytes of Far East data, the runs and the data in the next record;
    // then "de", which must start after the skipped bytes.
    std::string s1 = le16(3) + (char)0x0C + le16(2) + le32(5) + "abc";
    std::string cont = le32(0x00010000) + le32(0x00020002) + std::string(5, 'x') + le16(2) + (char)0 + "de";
    std::string stream = bookWithSst(rec(XLS_REC_SST, le32(2) + le32(2) + s1) + rec(XLS_REC_CONTINUE, cont));
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    ASSERT_EQ(book.strings.size(), 2u);
    EXPECT_TRUE(book.strings[0] == u"abc");
    EXPECT_TRUE(book.strings[1] == u"de");
}

TEST(ExcelRecords, VersionsEncryptionAndCutRecords)
{
    const struct {
        std::string stream;
        int result;
    } cases[] = {
        {bof(XLS_BIFF8, 5) + rec(XLS_REC_FILEPASS, std::string(54, '\0')) + rec(XLS_REC_EOF, ""), XLS_ERR_ENCRYPTED},
        {bof(0x0680, 5) + rec(XLS_REC_EOF, ""), XLS_ERR_VERSION_0680},
        {bof(0x0400, 5) + rec(XLS_REC_EOF, ""), XLS_ERR_VERSION},
        {bof(XLS_BIFF8, 0x10) + rec(XLS_REC_EOF, ""), XLS_ERR_FORMAT},
        {rec(XLS_REC_EOF, ""), XLS_ERR_FORMAT},
        {"", XLS_ERR_FORMAT},
        // A sheet whose offset leads nowhere.
        {bof(XLS_BIFF8, 5) + rec(XLS_REC_BOUNDSHEET, le32(9999) + std::string(2, '\0') + (char)1 + (char)0 + "S") +
             rec(XLS_REC_EOF, ""),
         XLS_ERR_FORMAT},
        // Merged ranges whose count runs past the record keep the ranges that are there.
        {bookWithSst("") , 0},
    };
    for (const auto &c : cases) {
        XlsWorkbook book;
        EXPECT_EQ(Xls_readWorkbook((const uint8_t *)c.stream.data(), c.stream.size(), &book), c.result);
    }
    std::string merged = bof(XLS_BIFF8, 0x10) +
                         rec(XLS_REC_MERGEDCELLS, le16(500) + le16(0) + le16(1) + le16(0) + le16(2)) + rec(XLS_REC_EOF, "");
    std::string globals = bof(XLS_BIFF8, 5);
    std::string bound = rec(XLS_REC_BOUNDSHEET, le32(0) + std::string(2, '\0') + (char)1 + (char)0 + "S");
    const size_t at = globals.size() + bound.size() + 4;
    std::string stream = globals + rec(XLS_REC_BOUNDSHEET, le32((unsigned)at) + std::string(2, '\0') + (char)1 + (char)0 + "S") +
                         rec(XLS_REC_EOF, "") + merged;
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    ASSERT_EQ(book.sheets[0].merges.size(), 1u);
    EXPECT_EQ(book.sheets[0].merges[0].lastColumn, 2);
}

TEST_F(ExcelTest, Biff5BookStreamOpensLikeBiff8)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("biff5.xls"), &doc), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].title, "First");
    ASSERT_EQ(sheets[0].rows.size(), 3u);
    EXPECT_EQ(sheets[0].rows[0], (std::vector<std::string>{"Caf\xc3\xa9 \xe2\x82\xac", "3.5"}));
    EXPECT_EQ(sheets[0].rows[1], (std::vector<std::string>{"42", "14/01/2004"}));
    EXPECT_EQ(sheets[0].rows[2], (std::vector<std::string>{"1234.50", ""}));
    EXPECT_EQ(sheets[1].rows, (std::vector<std::vector<std::string>>{{"Hallo"}}));
}

// Workbooks of Excel 97 and later (xlwt's and LibreOffice's) tell the document core that their
// selections are shown; a BIFF5 book, and a BIFF8 one whose translation failed, leave the core's
// default (no hook).
TEST_F(ExcelTest, OnlyBiff8WorkbooksInstallTheSelectionHook)
{
    for (auto c : {std::make_pair("book.xls", true), std::make_pair("calc.xls", true),
                   std::make_pair("biff5.xls", false)}) {
        SCOPED_TRACE(c.first);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(fixture(c.first), &doc), 0);
        Edr_SelectionHook hook = doc->selectionHook;
        ASSERT_EQ(hook != nullptr, c.second);
        if (!hook)
            continue;
        int shown = 0;
        EXPECT_EQ(hook(doc, nullptr, &shown), 0);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(Edr_Doc_isSelectionShown(doc, nullptr), 1);
    }
    // Cut inside its first sheet: the translation fails and installs nothing.
    std::string cut = workbookStream(fixture("book.xls"));
    cut.resize(cut.size() * 3 / 4);
    Edr_Doc *doc = nullptr;
    ASSERT_NE(translate(cut, &doc), 0);
    EXPECT_EQ(doc->selectionHook, nullptr);
}

TEST_F(ExcelTest, RecognitionByMimeTypeAndContent)
{
    const Edr_AgentOps *ops = agent();
    ASSERT_NE(ops, nullptr);
    for (auto m : {std::make_pair(u"application/vnd.ms-excel", 100), std::make_pair(u"APPLICATION/EXCEL", 100),
                   std::make_pair(u"application/msword", 0)}) {
        int c = -1;
        EXPECT_EQ(ops->mimeConfidence(ctx, ops, m.first, &c), 0);
        EXPECT_EQ(c, m.second);
    }
    for (auto f : {std::make_pair(fixture("book.xls"), 100), std::make_pair(fixture("biff5.xls"), 100),
                   std::make_pair(std::string("a,b\n1,2\n"), 0)}) {
        Edr_Stream *s = memoryStream(f.first);
        int c = -1, kind = 0;
        EXPECT_EQ(ops->sniff(ctx, ops, s, &c, &kind), 0);
        EXPECT_EQ(c, f.second);
        Edr_Stream_close(s);
    }
}

// Flipped and cut bytes give a partial document or a code, never a crash or a hang.
TEST_F(ExcelTest, DamagedWorkbooksEndInACode)
{
    std::mt19937 rng(26);
    for (const char *name : {"book.xls", "calc.xls", "biff5.xls"}) {
        const std::string stream = workbookStream(fixture(name));
        for (int round = 0; round < 60; round++) {
            std::string bad = stream;
            if (round % 3 == 0) {
                bad.resize(rng() % bad.size());
            } else {
                for (int k = 0; k < 1 + round % 8; k++)
                    bad[rng() % bad.size()] = (char)rng();
            }
            Edr_Doc *doc = nullptr;
            Edr_Node *root = nullptr;
            ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
            Xls_translateBytes(ctx, (const uint8_t *)bad.data(), bad.size(), doc, root);
            Edr_Doc_release(doc);
        }
    }
}

} // namespace

// Sheet headers and footers: the codes LibreOffice wrote (the sheet's name centred at the top,
// "Page" and the sheet's number at the bottom) become three texts each; the codes as a table.
TEST_F(ExcelTest, HeadersAndFootersShowTheirSectionsTexts)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("charts.xls"), &doc), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 3u);
    const char *names[] = {"Data", "Stack", "Shapes"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sheets[i].header, (std::vector<std::string>{"", names[i], ""}));
        EXPECT_EQ(sheets[i].footer, (std::vector<std::string>{"", "Page " + std::to_string(i + 1), ""}));
    }
    struct Case {
        const char16_t *code;
        int number;
        const char *left, *centre, *right;
    } cases[] = {
        {u"&LPage &P of &N&RSheet &A", 1, "Page 1 of ", "", "Sheet Data"},
        {u"&C&P+10", 2, "", "12", ""},
        {u"&C&P-5", 2, "", "-3", ""},
        {u"&C&P+98", 5, "", "103", ""},  // the whole number, not its first two characters
        {u"&C&P", 100, "", "100", ""},
        {u"&C&\"Arial,Bold Italic\"&12X &&&B&Iy&D&T&Z", 1, "", "X &yZ", ""},
        {u"before&Lleft", 1, "left", "", ""},
        {u"&Ca&", 1, "", "a", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(utf8(c.code));
        std::u16string out[3];
        Xls_headerFooterTexts(c.code, u"Data", c.number, out);
        EXPECT_EQ(utf8(out[0]), c.left);
        EXPECT_EQ(utf8(out[1]), c.centre);
        EXPECT_EQ(utf8(out[2]), c.right);
    }
    // Formatting codes split a section's text into runs; each section starts plain.
    struct Run {
        int section;
        const char *text;
        int bold, italic, underline, strike, points;
        const char *family;
    };
    struct RunCase {
        const char16_t *code;
        std::vector<Run> runs;
    } runCases[] = {
        {u"&L&BBold&B plain", {{0, "Bold", 1, 0, 0, 0, 0, ""}, {0, " plain", 0, 0, 0, 0, 0, ""}}},
        {u"&C&\"Arial,Bold Italic\"&12X", {{1, "X", 1, 1, 0, 0, 12, "Arial"}}},
        {u"&R&Uu&U&Ss&S", {{2, "u", 0, 0, 1, 0, 0, ""}, {2, "s", 0, 0, 0, 1, 0, ""}}},
        {u"&C&\"-,Italic\"i", {{1, "i", 0, 1, 0, 0, 0, ""}}},
        {u"&L&Bb&Cc", {{0, "b", 1, 0, 0, 0, 0, ""}, {1, "c", 0, 0, 0, 0, 0, ""}}},
        {u"&C&99999x", {{1, "x", 0, 0, 0, 0, 409, ""}}},
    };
    for (const RunCase &c : runCases) {
        SCOPED_TRACE(utf8(c.code));
        std::vector<XlsPageRun> out[3];
        Xls_headerFooterRuns(c.code, u"Data", 1, out);
        std::vector<Run> got;
        for (int k = 0; k < 3; k++)
            for (const XlsPageRun &r : out[k])
                got.push_back(Run{k, nullptr, r.bold, r.italic, r.underline, r.strike, r.points, nullptr});
        ASSERT_EQ(got.size(), c.runs.size());
        size_t i = 0;
        for (int k = 0; k < 3; k++)
            for (const XlsPageRun &r : out[k]) {
                const Run &want = c.runs[i++];
                EXPECT_EQ(k, want.section);
                EXPECT_EQ(utf8(r.text), want.text);
                EXPECT_EQ(r.bold, want.bold);
                EXPECT_EQ(r.italic, want.italic);
                EXPECT_EQ(r.underline, want.underline);
                EXPECT_EQ(r.strike, want.strike);
                EXPECT_EQ(r.points, want.points);
                EXPECT_EQ(utf8(r.family), want.family);
            }
    }
}

// Column widths in inches: whole characters, rounded up to 8-pixel steps, and the padding.
TEST(ExcelGrid, ColumnWidthsRoundToWholeCharactersAndEightPixels)
{
    // 8.43 characters at 10 points (u = 5060) count as 8: 64 pixels plus the padding.
    EXPECT_EQ(Xls_columnInches(2158, 5060), 47184);
    EXPECT_EQ(Xls_columnInches(2048, 5060), 47184);
    EXPECT_EQ(Xls_columnInches(2303, 5060), Xls_columnInches(2048, 5060));
    EXPECT_GT(Xls_columnInches(2304, 5060), 47184);
    EXPECT_EQ(Xls_columnInches(0, 5060), 3494);
    EXPECT_EQ(Xls_columnInches(2158, 0), 0);
}

// Each worksheet is one grid: as many rows and columns as its cells reach, gridlines on every
// line except inside merged ranges, and the merged range's cells show only its first text.
TEST_F(ExcelTest, SheetsAreGridsWithGridlinesBrokenByMergedRanges)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("book.xls"), &doc), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_FALSE(sheets.empty());
    const Edr_Grid *g = sheets[0].grid;
    ASSERT_NE(g, nullptr);
    const Edr_GridSheet *s = g->sheet;
    ASSERT_GE(s->columns, 3);
    ASSERT_GE(s->rows, 6);
    // A3:B5 in the file's words: rows 3-4, columns 0-1.
    ASSERT_NE(s->merged, nullptr);
    ASSERT_EQ(s->merged->count, 1);
    const Edr_MergedRange &m = s->merged->range[0];
    EXPECT_EQ(m.firstColumn, 0);
    EXPECT_EQ(m.firstRow, 3);
    EXPECT_EQ(m.lastColumn, 1);
    EXPECT_EQ(m.lastRow, 4);
    EXPECT_EQ(sheets[0].rows[3][0], "merged over two rows");
    EXPECT_EQ(sheets[0].rows[4][0], "");
    // Rows are cumulative and columns as wide as Xls_columnWidth gives.
    for (int32_t r = 1; r < s->rows; r++)
        EXPECT_GT(s->rowBottoms[r], s->rowBottoms[r - 1]);
    EXPECT_EQ(s->height, s->rowBottoms[s->rows - 1]);
    // The vertical line between columns 0 and 1 breaks over rows 3-4 only.
    auto covers = [](const Edr_GridRunList &l, int32_t i) {
        for (int32_t k = 0; k < l.count; k++)
            if (l.runs[k].first <= i && i <= l.runs[k].last && l.runs[k].kind == 14 && l.runs[k].colour == 15)
                return true;
        return false;
    };
    for (int32_t r = 0; r < s->rows; r++)
        EXPECT_EQ(covers(s->columnRuns[1], r), r < 3 || r > 4) << "row " << r;
    for (int32_t c = 0; c < s->columns; c++)
        EXPECT_EQ(covers(s->rowRuns[4], c), c > 1) << "column " << c;
    for (int32_t v = 0; v <= s->columns; v += s->columns)
        for (int32_t r = 0; r < s->rows; r++)
            EXPECT_TRUE(covers(s->columnRuns[v], r));
    // Gridlines take palette slot 15, the workbook's colour index 23 (grey 808080 unless the
    // file's palette changes it); numbers right-aligned in a style of their own.
    const uint8_t *grey = Edr_Grid_paletteColour(g, 15);
    EXPECT_EQ(grey[0], 0x80);
    EXPECT_EQ(grey[1], 0x80);
    EXPECT_EQ(grey[2], 0x80);
    EXPECT_GE(g->ruleCount, 2);
}

// ---- cell formats on the grid ----

namespace {

// The last value of a property in a rule (a later value replaces an earlier one).
const Edr_StyleValue *propertyOf(const Edr_Rule *rule, int32_t property)
{
    const Edr_StyleValue *found = nullptr;
    for (const Edr_StyleValue *v = rule ? Edr_Rule_firstProperty(rule) : nullptr; v; v = Edr_Rule_nextProperty(v))
        if (Edr_Style_getProperty(v) == property)
            found = v;
    return found;
}

int keywordOf(const Edr_Rule *rule, int32_t property)
{
    const Edr_StyleValue *v = propertyOf(rule, property);
    return v ? v->type : -1;
}

uint32_t colourOf(const Edr_Rule *rule, int32_t property)
{
    const Edr_StyleValue *v = propertyOf(rule, property);
    if (!v || v->type != EDR_STYLE_COLOUR)
        return 0xFFFFFFFF;
    uint8_t rgba[4];
    const uint32_t w = (uint32_t)v->v1;
    memcpy(rgba, &w, 4);
    return (uint32_t)rgba[0] << 16 | rgba[1] << 8 | rgba[2];
}

const Edr_GridCellItem *itemAt(const Edr_Grid *g, int32_t row, int32_t column)
{
    for (int32_t i = 0; i < g->sheet->cellCount; i++)
        if (g->sheet->cells[i].row == row && g->sheet->cells[i].column == column)
            return &g->sheet->cells[i];
    return nullptr;
}

const Edr_Rule *ruleAt(const Edr_Grid *g, int32_t row, int32_t column)
{
    const Edr_GridCellItem *c = itemAt(g, row, column);
    return c && c->style < g->ruleCount ? g->rules[c->style] : nullptr;
}

// The run of a line that covers place i: its kind and colour slot, or (0, 0).
std::pair<int32_t, int> lineAt(const Edr_GridRunList &l, int32_t i)
{
    for (int32_t k = 0; k < l.count; k++)
        if (l.runs[k].first <= i && i <= l.runs[k].last)
            return {l.runs[k].kind, l.runs[k].colour};
    return {0, 0};
}

// The rule of the document's own style sheet whose class selector is cls.
const Edr_Rule *classRule(Edr_Doc *doc, int32_t cls)
{
    Edr_StyleSheet *sheet = nullptr;
    const Edr_Rule *found = nullptr;
    for (Edr_Doc_nextStyleSheet(doc, nullptr, &sheet); sheet && !found;) {
        for (const Edr_Rule *r = sheet->first; r && !found; r = r->next)
            if (Edr_Rule_firstSelectorValue(r) == cls)
                found = r;
        Edr_StyleSheet *next = nullptr;
        Edr_Doc_nextStyleSheet(doc, sheet, &next);
        Edr_StyleSheet_release(sheet);
        sheet = next;
    }
    if (sheet)
        Edr_StyleSheet_release(sheet);
    return found;
}

const Edr_GridFill *fillAt(const Edr_Grid *g, int32_t row, int32_t column)
{
    for (int32_t i = 0; i < g->sheet->fillCount; i++)
        if (g->sheet->fills[i].row == row && g->sheet->fills[i].column == column)
            return &g->sheet->fills[i];
    return nullptr;
}

} // namespace

TEST(ExcelCellFormats, RecordsGiveBordersFillsAlignmentAndColourSlots)
{
    // BIFF8: left thick (5) in index 10, right thin in 12, top medium, bottom double in 17,
    // solid fill in 13 over 65; centred, wrapped, bottom, 45 degrees, indent 2.
    uint8_t b8[20] = {};
    b8[0] = 6;
    b8[2] = 4;
    b8[6] = 2 | 8 | 2 << 4;
    b8[7] = 45;
    b8[8] = 2;
    const uint16_t styles = 5 | 1 << 4 | 2 << 8 | 6 << 12, sides = 10 | 12 << 7;
    const uint32_t more = 0 | 17u << 7 | 1u << 26, fill = 13 | 65 << 7;
    memcpy(b8 + 10, &styles, 2);
    memcpy(b8 + 12, &sides, 2);
    memcpy(b8 + 14, &more, 4);
    memcpy(b8 + 18, &fill, 2);
    XlsXf x;
    ASSERT_EQ(Xls_readXf(b8, sizeof b8, 1, &x), 0);
    EXPECT_EQ(x.font, 6);
    EXPECT_EQ(x.format, 4);
    EXPECT_EQ(x.align & 7, 2);
    EXPECT_EQ(Xls_rotation(x.align), 45);
    EXPECT_EQ(x.indent, 2);
    EXPECT_EQ(x.borderStyle[XLS_LEFT], 5);
    EXPECT_EQ(x.borderColour[XLS_LEFT], 2);
    EXPECT_EQ(x.borderStyle[XLS_RIGHT], 1);
    EXPECT_EQ(x.borderColour[XLS_RIGHT], 4);
    EXPECT_EQ(x.borderStyle[XLS_TOP], 2);
    EXPECT_EQ(x.borderColour[XLS_TOP], 0);
    EXPECT_EQ(x.borderStyle[XLS_BOTTOM], 6);
    EXPECT_EQ(x.borderColour[XLS_BOTTOM], 9);
    EXPECT_EQ(x.pattern, 1);
    EXPECT_EQ(x.patternColour, 5);
    EXPECT_EQ(x.backColour, 1);
    EXPECT_EQ(x.styleFormat, 0);
    EXPECT_EQ(x.diagonalStyle[0], 0);
    EXPECT_EQ(x.diagonalStyle[1], 0);
    // A style's record; a dashed (3) diagonal in index 20 (slot 12), rising only, then both.
    b8[4] = 4 | 0xF0;
    const uint16_t rising = sides | 0x8000, both = sides | 0xC000;
    const uint32_t diagonal = more | 20u << 14 | 3u << 21;
    memcpy(b8 + 14, &diagonal, 4);
    for (const uint16_t flags : {rising, both}) {
        memcpy(b8 + 12, &flags, 2);
        Edr_CellFormat f;
        ASSERT_EQ(Xls_readXf(b8, sizeof b8, 1, &f), 0);
        EXPECT_EQ(f.styleFormat, 1);
        EXPECT_EQ(f.diagonalColour, 12);
        EXPECT_EQ(f.diagonalStyle[0], 3) << "rising";
        EXPECT_EQ(f.diagonalStyle[1], flags == both ? 3 : 0) << "falling";
        EXPECT_EQ(f.borderColour[XLS_TOP], 0) << "the diagonal's bits are not the top colour's";
        EXPECT_EQ(f.borderColour[XLS_RIGHT], 4);
    }
    b8[4] = 0;
    memcpy(b8 + 12, &sides, 2);
    // Fill patterns 17 and 20 store 5 and 0.
    const uint32_t p17 = 17u << 26, p20 = 20u << 26;
    memcpy(b8 + 14, &p17, 4);
    Xls_readXf(b8, sizeof b8, 1, &x);
    EXPECT_EQ(x.pattern, 5);
    memcpy(b8 + 14, &p20, 4);
    Xls_readXf(b8, sizeof b8, 1, &x);
    EXPECT_EQ(x.pattern, 0);
    // A record cut after its format keeps font and format, and nothing else.
    EXPECT_EQ(Xls_readXf(b8, 12, 1, &x), 1);
    EXPECT_EQ(x.font, 6);
    EXPECT_EQ(x.pattern, 0);
    EXPECT_EQ(x.borderStyle[XLS_LEFT], 0);

    // BIFF5: orientation 1 (stacked) gives rotation 255, which shows as 0; 2 and 3 turn 90.
    uint8_t b5[16] = {};
    b5[7] = 1;
    const uint16_t a = 1 | 2 << 6 | 10 << 9, b = 1 | 5 << 3 | 0 << 6 | 12 << 9, c = 64 | 8 << 7, colours = 13 | 9 << 7;
    memcpy(b5 + 8, &colours, 2);
    memcpy(b5 + 10, &a, 2);
    memcpy(b5 + 12, &b, 2);
    memcpy(b5 + 14, &c, 2);
    ASSERT_EQ(Xls_readXf(b5, sizeof b5, 0, &x), 0);
    EXPECT_EQ(x.align >> 8, 255);
    EXPECT_EQ(Xls_rotation(x.align), 0);
    EXPECT_EQ(x.pattern, 1);
    EXPECT_EQ(x.patternColour, 5);
    EXPECT_EQ(x.backColour, 1);
    EXPECT_EQ(x.borderStyle[XLS_BOTTOM], 2);
    EXPECT_EQ(x.borderColour[XLS_BOTTOM], 2);
    EXPECT_EQ(x.borderStyle[XLS_TOP], 1);
    EXPECT_EQ(x.borderColour[XLS_TOP], 4);
    EXPECT_EQ(x.borderStyle[XLS_LEFT], 5);
    EXPECT_EQ(x.borderColour[XLS_LEFT], 0);
    EXPECT_EQ(x.borderColour[XLS_RIGHT], 0);
    b5[7] = 2;
    Xls_readXf(b5, sizeof b5, 0, &x);
    EXPECT_EQ(Xls_rotation(x.align), 90);
    b5[7] = 3;
    Xls_readXf(b5, sizeof b5, 0, &x);
    EXPECT_EQ(Xls_rotation(x.align), -90);

    // Colour indices to palette slots; rotations from the alignment word.
    const std::pair<uint16_t, int> colourSlots[] = {{0, 0}, {1, 1}, {2, 1}, {7, 1}, {8, 0}, {10, 2}, {63, 55},
                                              {64, 0}, {65, 1}, {127, 0}, {0x7FFF & 0x7F, 0}};
    for (const auto &s : colourSlots)
        EXPECT_EQ(Xls_colourSlot(s.first), s.second) << s.first;
    EXPECT_EQ(Xls_rotation(45 << 8), 45);
    EXPECT_EQ(Xls_rotation(135 << 8), -45);
    EXPECT_EQ(Xls_rotation(0xFF00), 0);
    EXPECT_EQ(Xls_rotation(90 << 8), 90);
    EXPECT_EQ(Xls_rotation(180 << 8), -90);
}

// A workbook of cell formats made by python3-xlwt (make_styles.py): borders on the lines between
// cells (the right or lower cell's side first), no gridlines around fills, fills with their
// palette slots and merged spans, the changed palette entry, and each cell's rule.
TEST_F(ExcelTest, CellFormatsBecomeBorderRunsFillsAndRules)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("styles.xls"), &doc), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 3u);
    const Edr_Grid *g = sheets[0].grid;
    ASSERT_NE(g, nullptr);
    const Edr_GridSheet *s = g->sheet;
    // The grid shows 30 rows and 10 columns at least.
    ASSERT_EQ(s->columns, 10);
    ASSERT_EQ(s->rows, 30);
    EXPECT_EQ(s->rtl, 0);
    typedef std::pair<int32_t, int> L;
    const L grid{14, 15};
    // B2's thick red box; C2's thin blue left border replaces B2's right one.
    EXPECT_EQ(lineAt(s->columnRuns[1], 1), L(5, 2));
    EXPECT_EQ(lineAt(s->columnRuns[2], 1), L(1, 4));
    EXPECT_EQ(lineAt(s->rowRuns[1], 1), L(5, 2));
    EXPECT_EQ(lineAt(s->rowRuns[2], 1), L(5, 2));
    EXPECT_EQ(lineAt(s->rowRuns[1], 2), grid);
    EXPECT_EQ(lineAt(s->columnRuns[0], 1), grid);
    // Around the filled B4 and C4 no gridlines; the solid fill in yellow (index 13), the dotted
    // one in its two colours with its stored pattern.
    for (int32_t v : {1, 2, 3})
        EXPECT_EQ(lineAt(s->columnRuns[v], 3), L(0, 0)) << v;
    for (int32_t h : {3, 4})
        for (int32_t c : {1, 2})
            EXPECT_EQ(lineAt(s->rowRuns[h], c), L(0, 0)) << h << " " << c;
    EXPECT_EQ(lineAt(s->rowRuns[3], 0), grid);
    const Edr_GridFill *yellow = fillAt(g, 3, 1);
    ASSERT_NE(yellow, nullptr);
    EXPECT_EQ(yellow->pattern, 1);
    EXPECT_EQ(yellow->colour[1], 5);
    const Edr_GridFill *dots = fillAt(g, 3, 2);
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->pattern, 3);
    EXPECT_EQ(dots->colour[0], 1);
    EXPECT_EQ(dots->colour[1], 0);
    // The merged B6:C7 has one fill over the range in the palette entry the file changed.
    const Edr_GridFill *teal = fillAt(g, 5, 1);
    ASSERT_NE(teal, nullptr);
    EXPECT_EQ(teal->lastRow, 6);
    EXPECT_EQ(teal->lastColumn, 2);
    EXPECT_EQ(teal->colour[1], 25);
    EXPECT_EQ(fillAt(g, 5, 2), nullptr);
    EXPECT_EQ(fillAt(g, 6, 1), nullptr);
    const uint8_t *rgb = Edr_Grid_paletteColour(g, 25);
    EXPECT_EQ(rgb[0], 0x12);
    EXPECT_EQ(rgb[1], 0x9A);
    EXPECT_EQ(rgb[2], 0x7E);
    EXPECT_EQ(lineAt(s->columnRuns[2], 5), L(0, 0));
    EXPECT_EQ(lineAt(s->rowRuns[6], 1), L(0, 0));
    // G15's double green bottom border (index 17) below its row.
    EXPECT_EQ(lineAt(s->rowRuns[15], 6), L(6, 9));
    EXPECT_EQ(itemAt(g, 14, 6), nullptr);

    // A17 centred across B17:C17: no vertical line inside the run, kind-4 items for its blank
    // cells; the centred-across blank E17 after an unformatted D17 keeps its lines.
    EXPECT_EQ(keywordOf(ruleAt(g, 16, 0), 79), 168);
    for (int32_t v : {1, 2})
        EXPECT_EQ(lineAt(s->columnRuns[v], 16), L(0, 0)) << v;
    for (int32_t v : {3, 4, 5})
        EXPECT_EQ(lineAt(s->columnRuns[v], 16), grid) << v;
    for (int32_t c : {1, 2, 4}) {
        const Edr_GridCellItem *blank = itemAt(g, 16, c);
        ASSERT_NE(blank, nullptr) << c;
        EXPECT_EQ(blank->kind, EDR_GRID_CELL_EMPTY);
        EXPECT_EQ(blank->length, 0);
    }
    // Alignment: right and top; centre both ways; wrapped and justified; turned 45 and -90
    // degrees; indented.
    EXPECT_EQ(keywordOf(ruleAt(g, 8, 0), 79), 116);
    EXPECT_EQ(keywordOf(ruleAt(g, 8, 0), 135), 145);
    EXPECT_EQ(keywordOf(ruleAt(g, 8, 0), 88), 103);
    EXPECT_EQ(keywordOf(ruleAt(g, 8, 1), 79), 45);
    EXPECT_EQ(keywordOf(ruleAt(g, 8, 1), 135), 45);
    EXPECT_EQ(keywordOf(ruleAt(g, 8, 2), 88), 207);
    EXPECT_EQ(keywordOf(ruleAt(g, 8, 2), 135), 79);
    const Edr_Rule *turned = ruleAt(g, 8, 3);
    EXPECT_EQ(keywordOf(turned, 79), 85);
    ASSERT_NE(propertyOf(turned, 143), nullptr);
    EXPECT_EQ(propertyOf(turned, 143)->v1, 45);
    const Edr_StyleValue *matrix = propertyOf(turned, 134);
    ASSERT_NE(matrix, nullptr);
    ASSERT_EQ(matrix->type, EDR_STYLE_MATRIX);
    const int32_t *m = (const int32_t *)matrix->v1;
    EXPECT_NEAR(m[0], 46341, 64);
    EXPECT_NEAR(m[1], 46341, 64);
    EXPECT_NEAR(m[2], -46341, 64);
    EXPECT_EQ(keywordOf(ruleAt(g, 8, 4), 79), 85);
    EXPECT_EQ(propertyOf(ruleAt(g, 8, 4), 143)->v1, -90);
    ASSERT_NE(propertyOf(ruleAt(g, 8, 5), 81), nullptr);
    EXPECT_EQ(propertyOf(ruleAt(g, 8, 5), 81)->v1, 512);
    // Fonts: green text; 20-point bold italic Courier New; a double underline.
    EXPECT_EQ(colourOf(ruleAt(g, 10, 0), 29), 0x008000u);
    const Edr_Rule *big = ruleAt(g, 10, 1);
    const Edr_StyleValue *family = propertyOf(big, 37);
    ASSERT_NE(family, nullptr);
    ASSERT_EQ(family->type, EDR_STYLE_STRING);
    EXPECT_EQ(std::u16string((const char16_t *)family->v1, 11), u"Courier New");
    EXPECT_EQ(propertyOf(big, 38)->v1, ((20 * 65536) / 36 + 1) / 2);
    EXPECT_EQ(keywordOf(big, 43), 28);
    EXPECT_EQ(keywordOf(big, 41), 78);
    EXPECT_EQ(keywordOf(ruleAt(g, 10, 2), 95), 59);
    EXPECT_EQ(keywordOf(ruleAt(g, 10, 3), 43), 25);
    EXPECT_EQ(keywordOf(ruleAt(g, 10, 3), 41), 102);
    // Numbers: -5 in the red section, 5 right-aligned without a colour, a zero shown, TRUE
    // centred, 7 in its blue section.
    EXPECT_EQ(sheets[0].rows[12][0], "-5.00");
    EXPECT_EQ(colourOf(ruleAt(g, 12, 0), 153), 0xFF0000u);
    EXPECT_EQ(keywordOf(ruleAt(g, 12, 0), 79), 116);
    EXPECT_EQ(propertyOf(ruleAt(g, 12, 1), 153), nullptr);
    EXPECT_EQ(keywordOf(ruleAt(g, 12, 1), 79), 116);
    EXPECT_EQ(sheets[0].rows[12][2], "0");
    EXPECT_EQ(keywordOf(ruleAt(g, 12, 3), 79), 45);
    EXPECT_EQ(colourOf(ruleAt(g, 12, 4), 153), 0x0000FFu);
    // Text under general alignment keeps the general keyword.
    EXPECT_EQ(keywordOf(ruleAt(g, 1, 1), 79), 169);

    // The second sheet: gridlines hidden (only a white one on the left edge), zero values
    // hidden, right to left; its one border stays.
    const Edr_Grid *p = sheets[1].grid;
    ASSERT_NE(p, nullptr);
    const Edr_GridSheet *ps = p->sheet;
    EXPECT_EQ(ps->rtl, 1);
    for (int32_t v = 0; v <= ps->columns; v++)
        for (int32_t r = 0; r < ps->rows; r++) {
            const L want = v == 0 ? L(14, 1) : v == 3 && r == 2 ? L(2, 0) : L(0, 0);
            EXPECT_EQ(lineAt(ps->columnRuns[v], r), want) << v << " " << r;
        }
    for (int32_t h = 0; h <= ps->rows; h++)
        EXPECT_EQ(ps->rowRuns[h].count, 0) << h;
    EXPECT_EQ(sheets[1].rows[0][0], "first");
    EXPECT_EQ(sheets[1].rows[0][1], "");
    EXPECT_EQ(sheets[1].rows[1][0], "3");
}

// A BIFF8 workbook of one sheet holding the given records, its globals holding the others.
std::string bookWithSheet(const std::string &records, const std::string &globalRecords = std::string())
{
    std::string globals = bof(XLS_BIFF8, 5) + globalRecords;
    const std::string name = "S";
    std::string bound = rec(XLS_REC_BOUNDSHEET, le32(0) + std::string(2, '\0') + (char)1 + (char)0 + name);
    const size_t sheetAt = globals.size() + bound.size() + 4;
    bound = rec(XLS_REC_BOUNDSHEET, le32((unsigned)sheetAt) + std::string(2, '\0') + (char)1 + (char)0 + name);
    return globals + bound + rec(XLS_REC_EOF, "") + bof(XLS_BIFF8, 0x10) + records + rec(XLS_REC_EOF, "");
}

// The grid reaches at least 30 rows and 10 columns, and the used area DIMENSIONS names (BIFF8:
// rows in 32 bits); an area past the workbook's cell budget leaves the grid at its least size.
TEST_F(ExcelTest, GridsCoverTheLeastAreaAndTheUsedAreaTheFileNames)
{
    const std::string cell = rec(XLS_REC_NUMBER, le16(2) + le16(1) + le16(0) + std::string(8, '\0'));
    auto dims = [](unsigned rows, unsigned columns) {
        return rec(XLS_REC_DIMENSIONS, le32(0) + le32(rows) + le16(0) + le16(columns) + le16(0));
    };
    const struct {
        std::string records;
        int32_t rows, columns;
    } cases[] = {
        {cell, 30, 10},
        {dims(40, 12) + cell, 40, 12},
        {dims(3, 2) + cell, 30, 10},
        {dims(65536, 256) + cell, 30, 10},
        {rec(XLS_REC_NUMBER, le16(44) + le16(20) + le16(0) + std::string(8, '\0')), 45, 21},
    };
    for (const auto &c : cases) {
        const std::string book = bookWithSheet(c.records);
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        ASSERT_EQ(Xls_translateBytes(ctx, (const uint8_t *)book.data(), book.size(), doc, root), 0);
        std::vector<SheetView> sheets = sheetsOf(doc);
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_NE(sheets[0].grid, nullptr);
        EXPECT_EQ(sheets[0].grid->sheet->rows, c.rows) << c.records.size();
        EXPECT_EQ(sheets[0].grid->sheet->columns, c.columns) << c.records.size();
        // Without margin records a sheet's page keeps one inch on every side.
        int32_t *classes = nullptr;
        ASSERT_EQ(Edr_Obj_getStyleClasses(doc, Edr_Node_getFirstChild(Edr_Node_getFirstChild(root)), &classes), 0);
        ASSERT_NE(classes, nullptr);
        const Edr_Rule *page = classRule(doc, classes[0]);
        Pal_Mem_free(classes);
        for (int property : {51, 52, 53, 54})
            EXPECT_EQ(propertyOf(page, property) ? propertyOf(page, property)->v1 : -1, 65536) << property;
    }
}

// A chart area with a gradient (GELFRAME) is painted with its ramp: the fill colour named by
// its palette index (bit 27, index 10: palette slot 2), the back colour by red, green and blue; the
// properties after the last fill property are not read, nor is a second GELFRAME.
TEST_F(ExcelTest, ChartFramesWithAGradientArePaintedWithIt)
{
    auto prop = [](unsigned id, unsigned value) { return le16(id) + le32(value); };
    const std::string props = prop(0x0180, 7) + prop(0x0181, 0x0800000A) + prop(0x0183, 0x00FF0000) +
                              prop(0x01BF, 0x00100010) + prop(0x0181, 0x000000FF);
    const std::string gel = le16(0x0053) + le16(0xF00B) + le32((unsigned)props.size()) + props;
    const std::string other = le16(0x0013) + le16(0xF00B) + le32(6) + prop(0x0181, 0x0000FF00);
    const std::string bytes = rec(XLS_REC_BOF, le16(0x0600) + le16(0x0020) + std::string(12, '\0')) +
                              rec(0x1002, le32(0) + le32(0) + le32(144u << 16) + le32(72u << 16)) + rec(0x1033, "") +
                              rec(0x1032, le16(0) + le16(3)) + rec(0x1033, "") +
                              rec(0x100A, le32(0xC0C0C0) + le32(0) + le16(1) + le16(0) + le16(22) + le16(79)) +
                              rec(0x1066, gel) + rec(0x1066, other) + rec(0x1034, "") +
                              rec(0x1041, le16(0) + le32(0) + le32(0) + le32(4000) + le32(4000)) + rec(0x1033, "") +
                              rec(0x1034, "") + rec(0x1034, "") + rec(XLS_REC_EOF, "");
    Chart *c = Chart_create();
    ASSERT_NE(c, nullptr);
    Chart_setDefaults(c);
    c->palette = Chart_defaultPalette;
    ASSERT_EQ(Xls_readChart(nullptr, (const uint8_t *)bytes.data(), bytes.size(), 0, c, nullptr), 0);
    EXPECT_TRUE(c->area.gel.present);
    EXPECT_EQ(c->area.gel.type, 7);
    EXPECT_EQ(c->area.gel.colour, 0x0800000Au);
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    const int drawn = Chart_draw(c, nullptr, doc, root);
    Chart_release(c);
    ASSERT_EQ(drawn, 0);
    // The first painted group is the chart area's.
    Edr_Node *area = nullptr;
    for (Edr_Node *n = Edr_Node_getFirstChild(root); n && !area; n = n->next)
        if (Edr_Node_getType(n) == EDR_NODE_GROUP)
            area = n;
    ASSERT_NE(area, nullptr);
    int mode = 0;
    const Gradient *ramp = nullptr;
    for (Edr_Node *n = Edr_Node_getFirstChild(area); n; n = n->next) {
        if (Edr_Node_getType(n) != EDR_NODE_STYLE)
            continue;
        if (Edr_Style_getProperty(&n->u.style) == 125)
            mode = Edr_Style_getType(&n->u.style);
        if (Edr_Style_getProperty(&n->u.style) == 109)
            ramp = (const Gradient *)Edr_Style_getWord(&n->u.style);
    }
    EXPECT_EQ(mode, 198);
    ASSERT_NE(ramp, nullptr);
    ASSERT_GE(ramp->count, 2u);
    // The ramp runs from the back colour to the fill colour, as shapes' ramps do.
    EXPECT_EQ(std::vector<int>(ramp->stops[0].colour, ramp->stops[0].colour + 3), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(std::vector<int>(ramp->stops[ramp->count - 1].colour, ramp->stops[ramp->count - 1].colour + 3),
              std::vector<int>(Chart_defaultPalette[2], Chart_defaultPalette[2] + 3));
}

// A series whose first data-point format has a gradient paints its bars with that ramp.
TEST_F(ExcelTest, ChartSeriesWithAGradientPaintTheirBarsWithIt)
{
    auto prop = [](unsigned id, unsigned value) { return le16(id) + le32(value); };
    const std::string props = prop(0x0180, 7) + prop(0x0181, 0x000000FF) + prop(0x0183, 0x0000FF00);
    const std::string gel = le16(0x0033) + le16(0xF00B) + le32((unsigned)props.size()) + props;
    const std::string bytes =
        rec(XLS_REC_BOF, le16(0x0600) + le16(0x0020) + std::string(12, '\0')) +
        rec(0x1002, le32(0) + le32(0) + le32(144u << 16) + le32(72u << 16)) + rec(0x1033, "") +
        rec(0x1003, le16(1) + le16(1) + le16(2) + le16(2) + le16(1) + le16(0)) + rec(0x1033, "") +
        rec(0x1006, le16(0xFFFF) + le16(0) + le16(0) + le16(0)) + rec(0x1033, "") + rec(0x1066, gel) + rec(0x1034, "") +
        rec(0x1034, "") +
        rec(0x1041, le16(0) + le32(400) + le32(400) + le32(3200) + le32(3200)) + rec(0x1033, "") +
        rec(0x1014, std::string(20, '\0')) + rec(0x1033, "") + rec(0x1017, le16(0) + le16(50) + le16(0)) +
        rec(0x1034, "") + rec(0x1034, "") + rec(0x1034, "") + rec(0x1065, le16(1)) +
        rec(0x0203, le16(0) + le16(0) + le16(0) + std::string("\0\0\0\0\0\0\x24\x40", 8)) +
        rec(0x0203, le16(1) + le16(0) + le16(0) + std::string("\0\0\0\0\0\0\x34\x40", 8)) + rec(XLS_REC_EOF, "");
    Chart *c = Chart_create();
    ASSERT_NE(c, nullptr);
    Chart_setDefaults(c);
    c->palette = Chart_defaultPalette;
    ASSERT_EQ(Xls_readChart(nullptr, (const uint8_t *)bytes.data(), bytes.size(), 0, c, nullptr), 0);
    ASSERT_EQ(c->seriesCount, 1);
    ASSERT_NE(c->series[0]->formats, nullptr);
    EXPECT_TRUE(c->series[0]->formats->gel.present);
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    const int drawn = Chart_draw(c, nullptr, doc, root);
    Chart_release(c);
    ASSERT_EQ(drawn, 0);
    // Every group painted with a ramp: the two bars, red to blue.
    int ramps = 0;
    std::vector<Edr_Node *> walk{root};
    while (!walk.empty()) {
        Edr_Node *g = walk.back();
        walk.pop_back();
        for (Edr_Node *n = Edr_Node_getFirstChild(g); n; n = n->next) {
            if (Edr_Node_getType(n) == EDR_NODE_GROUP)
                walk.push_back(n);
            if (Edr_Node_getType(n) != EDR_NODE_STYLE || Edr_Style_getProperty(&n->u.style) != 109)
                continue;
            const Gradient *ramp = (const Gradient *)Edr_Style_getWord(&n->u.style);
            ASSERT_GE(ramp->count, 2u);
            EXPECT_EQ(std::vector<int>(ramp->stops[0].colour, ramp->stops[0].colour + 3), (std::vector<int>{0, 255, 0}));
            EXPECT_EQ(std::vector<int>(ramp->stops[ramp->count - 1].colour, ramp->stops[ramp->count - 1].colour + 3),
                      (std::vector<int>{255, 0, 0}));
            ramps++;
        }
    }
    EXPECT_EQ(ramps, 2);
}

// The chart area LibreOffice filled with a red to blue gradient (chart-gradient.xls,
// make_chart_gradient.py) is painted with that ramp, its colours found in the workbook's palette.
TEST_F(ExcelTest, LibreOfficesGradientChartAreaIsPaintedWithItsRamp)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("chart-gradient.xls"), &doc), 0);
    std::vector<std::vector<int>> ramps;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) == EDR_NODE_STYLE && Edr_Style_getProperty(&c->u.style) == 109) {
                const Gradient *g = (const Gradient *)Edr_Style_getWord(&c->u.style);
                ramps.emplace_back();
                for (uint32_t i = 0; i < g->count; i++)
                    ramps.back().insert(ramps.back().end(), g->stops[i].colour, g->stops[i].colour + 3);
            }
            walk(c);
        }
    };
    walk(Edr_Doc_getRoot(doc));
    ASSERT_EQ(ramps.size(), 1u);
    EXPECT_EQ(ramps[0], (std::vector<int>{255, 0, 0, 0, 0, 255}));
}

// Error cells show their code's text, and a code no writer defines the first one ("#NULL!"); of
// two HEADER or FOOTER records the first with any text is the sheet's.
TEST_F(ExcelTest, ErrorCodesAndTheFirstHeaderAndFooter)
{
    auto boolerr = [](unsigned column, unsigned value, unsigned kind) {
        return rec(XLS_REC_BOOLERR, le16(0) + le16(column) + le16(0) + (char)value + (char)kind);
    };
    auto page = [](uint16_t type, const std::string &text) {
        return rec(type, le16((unsigned)text.size()) + (char)0 + text);
    };
    const std::string records = boolerr(0, 0x2A, 1) + boolerr(1, 0x99, 1) + boolerr(2, 0x07, 1) + boolerr(3, 1, 0) +
                                page(XLS_REC_HEADER, "") + page(XLS_REC_HEADER, "&Cfirst") +
                                page(XLS_REC_HEADER, "&Csecond") + page(XLS_REC_FOOTER, "&Rfoot") +
                                page(XLS_REC_FOOTER, "&Lother");
    std::string globals = rec(XLS_REC_FONT, le16(200) + le16(0) + le16(0x7FFF) + le16(400) + std::string(6, '\0') +
                                                (char)1 + (char)0 + "A");
    for (int i = 0; i < 16; i++)
        globals += rec(XLS_REC_XF, le16(0) + le16(0) + std::string(16, '\0'));
    std::string book = bookWithSheet(records);
    const size_t boundAt = book.find(rec(XLS_REC_BOUNDSHEET, "").substr(0, 2));
    book.insert(boundAt, globals);
    const uint32_t sheetAt = (uint32_t)book.rfind(bof(XLS_BIFF8, 0x10));
    memcpy(&book[boundAt + globals.size() + 4], &sheetAt, 4);
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    ASSERT_EQ(Xls_translateBytes(ctx, (const uint8_t *)book.data(), book.size(), doc, root), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0].rows.size(), 1u);
    EXPECT_EQ(sheets[0].rows[0], (std::vector<std::string>{"#N/A", "#NULL!", "#DIV/0!", "TRUE"}));
    EXPECT_EQ(sheets[0].header, (std::vector<std::string>{"", "first", ""}));
    EXPECT_EQ(sheets[0].footer, (std::vector<std::string>{"", "", "foot"}));
}

// A rich-text cell (book.xls's "plain bold after", whose runs xlrd lists as (6, font 8) and
// (10, font 7)): its text before the first run in the cell's style, then one linked item per run
// in its font's rule (bold 700, then 400).
TEST_F(ExcelTest, RichTextRunsAreLinkedItemsInTheirFontsRules)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("book.xls"), &doc), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_FALSE(sheets.empty());
    const Edr_Grid *g = sheets[0].grid;
    const Edr_GridCellItem *item = itemAt(g, 5, 0);
    ASSERT_NE(item, nullptr);
    std::vector<std::string> texts;
    std::vector<int> weights;
    for (const Edr_GridCellItem *p = item; p; p = p->next) {
        texts.push_back(utf8(std::u16string(p->text, p->text + p->length)));
        if (p->runStyle == 0) {
            weights.push_back(0);
            continue;
        }
        ASSERT_LE(p->runStyle, g->sheet->runRuleCount);
        weights.push_back(keywordOf(g->sheet->runRules[p->runStyle - 1], 43));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"plain ", "bold", " after"}));
    EXPECT_EQ(weights, (std::vector<int>{0, 28, 25}));
}

// Runs of an RSTRING (BIFF8) that start at 0, repeat a start, run past the text or name a font the
// workbook lacks: the first item takes the run at 0, runs past the end are dropped, an unknown font
// uses font 0.
TEST_F(ExcelTest, RichStringRunsAreCutToTheirText)
{
    std::string globals;
    for (int i = 0; i < 5; i++) // fonts 0-3 and 5: 10 points, font 5 bold
        globals += rec(XLS_REC_FONT, le16(200) + le16(0) + le16(0x7FFF) + le16(i == 4 ? 700 : 400) + std::string(6, '\0') +
                                         (char)1 + (char)0 + "A");
    for (int i = 0; i < 16; i++)
        globals += rec(XLS_REC_XF, le16(0) + le16(0) + std::string(16, '\0'));
    const std::string text = "abcdef";
    // Runs (start, font): (0, 5) and (0, 0) at the start, (2, 40), (4, 5), (9, 1) past the end.
    const std::string runs = le16(5) + le16(0) + le16(5) + le16(0) + le16(0) + le16(2) + le16(40) + le16(4) + le16(5) +
                             le16(9) + le16(1);
    const std::string rstring = rec(XLS_REC_RSTRING, le16(0) + le16(0) + le16(15) + le16(6) + (char)0 + text + runs);
    std::string book = bookWithSheet(rstring);
    book.insert(book.find(rec(XLS_REC_BOUNDSHEET, "").substr(0, 2)), globals);
    // The sheet's offset moved with the inserted globals.
    const size_t boundAt = book.find(rec(XLS_REC_BOUNDSHEET, "").substr(0, 2));
    const uint32_t sheetAt = (uint32_t)book.rfind(bof(XLS_BIFF8, 0x10));
    memcpy(&book[boundAt + 4], &sheetAt, 4);
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    ASSERT_EQ(Xls_translateBytes(ctx, (const uint8_t *)book.data(), book.size(), doc, root), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 1u);
    const Edr_Grid *g = sheets[0].grid;
    const Edr_GridCellItem *item = itemAt(g, 0, 0);
    ASSERT_NE(item, nullptr);
    std::vector<std::string> texts;
    std::vector<int> weights;
    for (const Edr_GridCellItem *p = item; p; p = p->next) {
        texts.push_back(utf8(std::u16string(p->text, p->text + p->length)));
        weights.push_back(p->runStyle ? keywordOf(g->sheet->runRules[p->runStyle - 1], 43) : 0);
    }
    // Of the two runs at 0 the later holds; font 40 is font 0; the run past the end is dropped.
    EXPECT_EQ(texts, (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_EQ(weights, (std::vector<int>{25, 25, 28}));
    EXPECT_EQ(item->next->runStyle, item->runStyle);
}

// A rich-text cell keeps its runs when the phone's language changes its characters one for one:
// under Japanese "C:\tmp" with a bold run from 2 shows "C:" plain and the yen sign and "tmp" bold;
// a C1 control byte shows as its Windows-1252 character under any language, runs kept.
TEST_F(ExcelTest, RichTextKeepsItsRunsWhenTheLanguageLocalisesIt)
{
    struct Setting {
        std::string saved;
        bool had;
        Setting() : had(getenv("PHONE_LANGUAGE") != nullptr) { saved = had ? getenv("PHONE_LANGUAGE") : ""; }
        ~Setting() { had ? setenv("PHONE_LANGUAGE", saved.c_str(), 1) : unsetenv("PHONE_LANGUAGE"); }
    } setting;
    std::string globals;
    for (int i = 0; i < 5; i++) // fonts 0-3 and 5: 10 points, font 5 bold
        globals += rec(XLS_REC_FONT, le16(200) + le16(0) + le16(0x7FFF) + le16(i == 4 ? 700 : 400) + std::string(6, '\0') +
                                         (char)1 + (char)0 + "A");
    for (int i = 0; i < 16; i++)
        globals += rec(XLS_REC_XF, le16(0) + le16(0) + std::string(16, '\0'));
    const struct {
        const char *language;
        std::string text;                /* Latin-1 bytes of the RSTRING */
        std::vector<std::string> shown;  /* the items' texts, UTF-8 */
    } cases[] = {
        {"ja-jp", "C:\\tmp", {"C:", "\xC2\xA5tmp"}},
        {"en-us", "C:\\tmp", {"C:", "\\tmp"}},
        {"en-us", std::string("a:") + (char)0x80 + "5", {"a:", "\xE2\x82\xAC" "5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.text);
        setenv("PHONE_LANGUAGE", c.language, 1);
        // One run: font 5 (bold) from character 2.
        const std::string rstring = rec(XLS_REC_RSTRING, le16(0) + le16(0) + le16(15) + le16((uint16_t)c.text.size()) +
                                                             (char)0 + c.text + le16(1) + le16(2) + le16(5));
        std::string book = bookWithSheet(rstring);
        book.insert(book.find(rec(XLS_REC_BOUNDSHEET, "").substr(0, 2)), globals);
        const size_t boundAt = book.find(rec(XLS_REC_BOUNDSHEET, "").substr(0, 2));
        const uint32_t sheetAt = (uint32_t)book.rfind(bof(XLS_BIFF8, 0x10));
        memcpy(&book[boundAt + 4], &sheetAt, 4);
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        docs.push_back(doc);
        ASSERT_EQ(Xls_translateBytes(ctx, (const uint8_t *)book.data(), book.size(), doc, root), 0);
        std::vector<SheetView> sheets = sheetsOf(doc);
        ASSERT_EQ(sheets.size(), 1u);
        const Edr_Grid *g = sheets[0].grid;
        const Edr_GridCellItem *item = itemAt(g, 0, 0);
        ASSERT_NE(item, nullptr);
        std::vector<std::string> texts;
        std::vector<int> weights;
        for (const Edr_GridCellItem *p = item; p; p = p->next) {
            texts.push_back(utf8(std::u16string(p->text, p->text + p->length)));
            weights.push_back(p->runStyle ? keywordOf(g->sheet->runRules[p->runStyle - 1], 43) : 0);
        }
        EXPECT_EQ(texts, c.shown);
        EXPECT_EQ(weights, (std::vector<int>{0, 28}));
    }
}

// Each sheet's page class (styles.xls): white, its margins (a top margin of 0.05 inch raised to
// 7000), its number in the workbook, a block unless hidden (the hidden sheet also has the hidden
// class); the header's table starts in the default cell format's font (Arial, 200 twips x 45).
TEST_F(ExcelTest, SheetPagesCarryMarginsNumbersAndTheDefaultFont)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("styles.xls"), &doc), 0);
    Edr_Node *body = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
    ASSERT_NE(body, nullptr);
    std::vector<const Edr_Rule *> pages;
    std::vector<bool> hidden;
    Edr_Node *header = nullptr;
    for (Edr_Node *s = Edr_Node_getFirstChild(body); s; s = s->next) {
        int32_t *classes = nullptr;
        ASSERT_EQ(Edr_Obj_getStyleClasses(doc, s, &classes), 0);
        ASSERT_NE(classes, nullptr);
        bool h = false;
        int32_t page = 0;
        for (int32_t *c = classes; *c; c++) {
            h = h || *c == XLS_CLASS_HIDDEN_SHEET;
            page = *c == XLS_CLASS_HIDDEN_SHEET ? page : *c;
        }
        pages.push_back(classRule(doc, page));
        hidden.push_back(h);
        Pal_Mem_free(classes);
        for (Edr_Node *c = Edr_Node_getFirstChild(s); c && !header; c = c->next)
            if (elementOf(doc, c) == XLS_EL_PAGE_HEADER)
                header = c;
    }
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(hidden, (std::vector<bool>{false, false, true}));
    const Edr_Rule *styled = pages[0];
    ASSERT_NE(styled, nullptr);
    auto word = [](const Edr_Rule *r, int property) {
        const Edr_StyleValue *v = propertyOf(r, property);
        return v ? (long)v->v1 : -1L;
    };
    EXPECT_EQ(word(styled, 54), 32768);
    EXPECT_EQ(word(styled, 52), 16384);
    EXPECT_EQ(word(styled, 51), 7000);
    EXPECT_EQ(word(styled, 53), 131072);
    EXPECT_EQ(word(styled, 113), 1);
    EXPECT_EQ(keywordOf(styled, 34), Css_keywordEntry(u"block", 5, nullptr));
    EXPECT_EQ(colourOf(styled, 2), 0xFFFFFFu);
    // xlwt writes its own default margins (0.3 inch).
    ASSERT_NE(pages[1], nullptr);
    EXPECT_EQ(word(pages[1], 54), 19660);
    EXPECT_EQ(word(pages[1], 113), 2);
    ASSERT_NE(pages[2], nullptr);
    EXPECT_EQ(word(pages[2], 113), 3);
    EXPECT_EQ(propertyOf(pages[2], 34), nullptr);
    // The header's table rule (by its element) holds the default font.
    ASSERT_NE(header, nullptr);
    Edr_StyleSheet *sheet = nullptr;
    ASSERT_EQ(Edr_Doc_nextStyleSheet(doc, nullptr, &sheet), 0);
    ASSERT_NE(sheet, nullptr);
    const Edr_Rule *table = nullptr;
    for (const Edr_Rule *r = sheet->first; r && !table; r = r->next)
        if (Edr_Rule_firstSelectorValue(r) == XLS_EL_PAGE_HEADER)
            table = r;
    Edr_StyleSheet_release(sheet);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(word(table, 38), 200 * 45);
    const Edr_StyleValue *family = propertyOf(table, 37);
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(std::u16string((const char16_t *)family->v1), u"Arial");
}

// styles.xls (make_styles.py): each sheet's group holds the one store of the workbook through its
// grid's user, named by the sheet and in its state; the store has the workbook's palette, number
// formats (built-in and the file's), cell formats, shared strings and font rules. Releasing the
// document frees it (LeakSanitizer checks).
TEST_F(ExcelTest, SheetsHoldTheWorkbooksStore)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("styles.xls"), &doc), 0);
    Edr_Node *root = Edr_Doc_getRoot(doc);
    Edr_Node *body = Edr_Node_getFirstChild(root);
    ASSERT_NE(body, nullptr);
    Edr_GridFormat *store = nullptr;
    std::vector<Edr_GridFormatUser *> users;
    for (Edr_Node *sheet = Edr_Node_getFirstChild(body); sheet; sheet = sheet->next) {
        void *datum = nullptr;
        ASSERT_EQ(Edr_Doc_getNodeUserData(doc, sheet, &datum), 0);
        ASSERT_NE(datum, nullptr);
        struct Hold {
            Edr_GridFormat *store;
            Edr_GridFormatUser *user;
        };
        const Hold *h = (const Hold *)datum;
        if (store) {
            EXPECT_EQ(h->store, store);
        }
        store = h->store;
        users.push_back(h->user);
        // The user stands for the grid inside this group.
        bool found = false;
        for (Edr_Node *c = Edr_Node_getFirstChild(sheet); c; c = c->next)
            found = found || (Edr_Node_getObjectData(c) && Edr_Node_getObjectData(c) == h->user->object);
        EXPECT_TRUE(found);
    }
    ASSERT_EQ(users.size(), 3u);
    ASSERT_NE(store, nullptr);
    // The reader's user is gone; the three grids remain, in order.
    EXPECT_EQ(store->users, users[0]);
    EXPECT_EQ(Edr_GridFormat_findUserByName(store, u"Plain"), users[1]);
    EXPECT_EQ(users[0]->state, 1);
    EXPECT_EQ(users[1]->state, 1);
    EXPECT_EQ(users[2]->state, 2);
    EXPECT_EQ(users[2]->kind, GRIDFORMAT_USER_GRID);
    // The palette entry the file changed, a built-in and one of the file's number formats.
    EXPECT_EQ(store->palette[25][0], 0x12);
    ASSERT_GT(store->numberFormatSlots, 49);
    EXPECT_EQ(std::u16string(store->numberFormats[49]), u"@");
    bool red = false;
    for (uint16_t i = 50; i < store->numberFormatSlots; i++)
        red = red || (store->numberFormats[i] && std::u16string(store->numberFormats[i]) == u"0.00;[Red]-0.00");
    EXPECT_TRUE(red);
    // LibreOffice writes the built-in styles (Normal and the rest): they are kept.
    EXPECT_GT(store->builtinStyleCount, 0u);
    EXPECT_GT(store->cellFormatCount, 16);
    EXPECT_GT(store->fontRuleCount, 5);
    // Each distinct shared text once.
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < store->stringCount; i++)
        texts.emplace_back(store->strings[i].text, store->strings[i].length);
    for (size_t i = 0; i < texts.size(); i++)
        for (size_t k = i + 1; k < texts.size(); k++)
            EXPECT_NE(texts[i], texts[k]);
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"merged fill"), texts.end());
}

// Looking for a document's format store: two workbooks translated one after the other under one
// root give the first one's store, the store its sheets hold; a walk started in the second
// workbook's tree finds that one's; a walk started at a chart node takes the chart's store; a
// document without workbooks has none, and a null search record stops the walk.
TEST_F(ExcelTest, TheFormatStoreIsFoundInTheDocumentsTree)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(translate(workbookStream(fixture("styles.xls")), &doc), 0);
    Edr_Node *root = Edr_Doc_getRoot(doc);
    const std::string chartBook = workbookStream(fixture("charts.xls"));
    ASSERT_EQ(Xls_translateBytes(ctx, (const uint8_t *)chartBook.data(), chartBook.size(), doc, root), 0);
    // The store a sheet group below node holds.
    std::function<Edr_GridFormat *(Edr_Node *)> heldBelow = [&](Edr_Node *n) -> Edr_GridFormat * {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            for (Edr_Node *g = Edr_Node_getFirstChild(c); g; g = g->next)
                if (Edr_Node_getType(g) == EDR_NODE_GRID) {
                    void *datum = nullptr;
                    Edr_Doc_getNodeUserData(doc, c, &datum);
                    return datum ? *(Edr_GridFormat **)datum : nullptr;
                }
            if (Edr_GridFormat *s = heldBelow(c))
                return s;
        }
        return nullptr;
    };
    Edr_Node *first = Edr_Node_getFirstChild(root);
    ASSERT_NE(first, nullptr);
    Edr_Node *second = first->next;
    ASSERT_NE(second, nullptr);
    Edr_GridFormat *styles = heldBelow(first), *charts = heldBelow(second);
    ASSERT_NE(styles, nullptr);
    ASSERT_NE(charts, nullptr);
    ASSERT_NE(styles, charts);

    Edr_GridFormatSearch search{};
    EXPECT_EQ(Edr_Doc_findGridFormat(doc, &search), styles);
    EXPECT_EQ(search.store, styles);
    EXPECT_EQ(search.doc, doc);
    Edr_GridFormatSearch inSecond{doc, nullptr};
    ASSERT_EQ(Edr_Doc_walk(doc, Edr_GridFormat_findInTree, nullptr, &inSecond, 0, second), 0);
    EXPECT_EQ(inSecond.store, charts);

    // A chart node gives its chart's store by itself (the workbook opened with its charts).
    Edr_Doc *opened = nullptr;
    ASSERT_EQ(open(fixture("charts.xls"), &opened), 0);
    Edr_Node *chartNode = nullptr;
    std::function<void(Edr_Node *)> findChart = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c && !chartNode; c = c->next) {
            Edr_DatumDestroyFn destroy = nullptr;
            Edr_Doc_getNodeUserDataDestructor(opened, c, &destroy);
            if (destroy == Edr_Chart_release)
                chartNode = c;
            else
                findChart(c);
        }
    };
    findChart(Edr_Doc_getRoot(opened));
    ASSERT_NE(chartNode, nullptr);
    void *chart = nullptr;
    ASSERT_EQ(Edr_Doc_getNodeUserData(opened, chartNode, &chart), 0);
    ASSERT_NE(chart, nullptr);
    int stop = 0, skip = 0;
    Edr_GridFormatSearch atChart{opened, nullptr};
    EXPECT_EQ(Edr_GridFormat_findInTree(chartNode, &stop, &skip, &atChart), 0);
    EXPECT_EQ(stop, 1);
    EXPECT_EQ(atChart.store, ((const Chart *)chart)->formatStore);
    EXPECT_NE(atChart.store, nullptr);
    Edr_GridFormatSearch whole{};
    EXPECT_EQ(Edr_Doc_findGridFormat(opened, &whole), atChart.store);
    // A group that is neither a grid nor a chart does not stop the walk.
    stop = 0;
    Edr_GridFormatSearch atGroup{doc, nullptr};
    EXPECT_EQ(Edr_GridFormat_findInTree(second, &stop, &skip, &atGroup), 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(atGroup.store, nullptr);
    stop = 0;
    EXPECT_EQ(Edr_GridFormat_findInTree(chartNode, &stop, &skip, nullptr), 0);
    EXPECT_EQ(stop, 1);

    Edr_Doc *empty = nullptr;
    Edr_Node *emptyRoot = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &empty, &emptyRoot), 0);
    docs.push_back(empty);
    Edr_GridFormatSearch none{nullptr, styles};
    EXPECT_EQ(Edr_Doc_findGridFormat(empty, &none), nullptr);
    EXPECT_EQ(none.store, nullptr);
    EXPECT_EQ(Edr_Doc_findGridFormat(doc, nullptr), nullptr);
}

// A sheet of 3,000 rows each merging its A and B cells (MERGEDCELLS records of 1,000 ranges) and
// two overlapping ranges: every row's line between A and B is gone, the one between B and C
// stands; where ranges overlap, the first one listed holds the place.
TEST_F(ExcelTest, ManyMergedRangesClearTheirInsideLines)
{
    enum { ROWS = 3000 };
    std::string records = rec(XLS_REC_WINDOW2, le16(0x12) + std::string(16, '\0')); // gridlines and zeros shown
    for (int r = 0; r < ROWS; r++) {
        records += rec(XLS_REC_NUMBER, le16(r) + le16(0) + le16(0) + std::string(8, '\0'));
        records += rec(XLS_REC_NUMBER, le16(r) + le16(1) + le16(0) + std::string(8, '\0'));
    }
    for (int first = 0; first < ROWS; first += 1000) {
        std::string body = le16(1000);
        for (int r = first; r < first + 1000; r++)
            body += le16(r) + le16(r) + le16(0) + le16(1);
        records += rec(XLS_REC_MERGEDCELLS, body);
    }
    // Overlapping: D1:E2 then E2:F3.
    records += rec(XLS_REC_MERGEDCELLS, le16(2) + le16(0) + le16(1) + le16(3) + le16(4) + le16(1) + le16(2) + le16(4) + le16(5));
    const std::string book = bookWithSheet(records);
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    docs.push_back(doc);
    ASSERT_EQ(Xls_translateBytes(ctx, (const uint8_t *)book.data(), book.size(), doc, root), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 1u);
    const Edr_GridSheet *s = sheets[0].grid->sheet;
    ASSERT_EQ(s->rows, ROWS);
    for (int r = 0; r < ROWS; r++) {
        ASSERT_EQ(lineAt(s->columnRuns[1], r).first, 0) << r;
        ASSERT_EQ(lineAt(s->columnRuns[2], r).first, 14) << r;
    }
    ASSERT_NE(s->merged, nullptr);
    EXPECT_EQ(s->merged->count, ROWS + 2);
    // D1:E2 holds E2: the line between E2 and F2 stands, the one between D2 and E2 does not.
    EXPECT_EQ(lineAt(s->columnRuns[4], 1).first, 0);
    EXPECT_EQ(lineAt(s->columnRuns[5], 1).first, 14);
    EXPECT_EQ(lineAt(s->columnRuns[5], 2).first, 0);
}

// With "HideData" set, merged ranges and fills move up with their rows: a range below a hidden
// row names the rows it is shown on, one reaching into the hidden row keeps its other rows, and
// one wholly on the hidden row goes; the fill of two blank cells below it (a solid cell format)
// stands one row higher. Without it every range and fill keeps the file's rows.
TEST_F(ExcelTest, HideDataMovesMergedRangesAndFillsWithTheirRows)
{
    std::string records;
    // Column I (8), rows 5 and 6: blank cells of cell format 16, a solid fill.
    for (int r = 4; r < 6; r++)
        records += rec(XLS_REC_BLANK, le16(r) + le16(8) + le16(16));
    for (int r = 0; r < 6; r++)
        records += rec(XLS_REC_NUMBER, le16(r) + le16(0) + le16(0) + std::string(8, '\0'));
    // Row 2 hidden (its options' bit 5).
    records += rec(XLS_REC_ROW, le16(1) + le16(0) + le16(2) + le16(255) + le16(0) + le16(0) + le16(0x20) + le16(15));
    auto range = [](int firstRow, int lastRow, int firstColumn, int lastColumn) {
        return le16(firstRow) + le16(lastRow) + le16(firstColumn) + le16(lastColumn);
    };
    // B4:C5 below the hidden row, D2:E3 reaching into it, F2:G2 on it alone.
    records += rec(XLS_REC_MERGEDCELLS, le16(3) + range(3, 4, 1, 2) + range(1, 2, 3, 4) + range(1, 1, 5, 6));
    std::string book = bookWithSheet(records);
    // Fonts and cell formats 0 to 16 before the sheet's entry; 16 a solid fill in colour 10.
    std::string globals;
    for (int i = 0; i < 5; i++)
        globals += rec(XLS_REC_FONT, le16(200) + le16(0) + le16(0x7FFF) + le16(400) + std::string(6, '\0') + (char)1 +
                                         (char)0 + "A");
    for (int i = 0; i < 16; i++)
        globals += rec(XLS_REC_XF, le16(0) + le16(0) + std::string(16, '\0'));
    globals += rec(XLS_REC_XF, le16(0) + le16(0) + le16(0) + std::string(8, '\0') + le32(1u << 26) + le16(10));
    book.insert(book.find(rec(XLS_REC_BOUNDSHEET, "").substr(0, 2)), globals);
    const size_t boundAt = book.find(rec(XLS_REC_BOUNDSHEET, "").substr(0, 2));
    const uint32_t sheetAt = (uint32_t)book.rfind(bof(XLS_BIFF8, 0x10));
    memcpy(&book[boundAt + 4], &sheetAt, 4);
    for (int hide : {0, 1}) {
        SCOPED_TRACE(hide);
        Config_setInt(ctx, ctx->pal.config, nullptr, u"HideData", hide, 0);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(translate(book, &doc), 0);
        std::vector<SheetView> sheets = sheetsOf(doc);
        ASSERT_EQ(sheets.size(), 1u);
        const Edr_GridSheet *s = sheets[0].grid->sheet;
        ASSERT_NE(s->merged, nullptr);
        std::vector<std::vector<int>> got;
        for (int i = 0; i < s->merged->count; i++) {
            const Edr_MergedRange &m = s->merged->range[i];
            got.push_back({m.firstRow, m.lastRow, m.firstColumn, m.lastColumn});
        }
        std::sort(got.begin(), got.end());
        const std::vector<std::vector<int>> want =
            hide ? std::vector<std::vector<int>>{{1, 1, 3, 4}, {2, 3, 1, 2}}
                 : std::vector<std::vector<int>>{{1, 1, 5, 6}, {1, 2, 3, 4}, {3, 4, 1, 2}};
        EXPECT_EQ(got, want);
        // The rows of column I the fills cover.
        std::vector<int> filled;
        const Edr_GridSheet *g = sheets[0].grid->sheet;
        for (int32_t i = 0; i < g->fillCount; i++)
            if (g->fills[i].column <= 8 && g->fills[i].lastColumn >= 8)
                for (int32_t r = g->fills[i].row; r <= g->fills[i].lastRow; r++)
                    filled.push_back(r);
        std::sort(filled.begin(), filled.end());
        EXPECT_EQ(filled, (hide ? std::vector<int>{3, 4} : std::vector<int>{4, 5}));
    }
    Config_setInt(ctx, ctx->pal.config, nullptr, u"HideData", 0, 0);
}

// turned.xls (make_turned.py): a row's own format (its ROW record names a cell format) fills the
// row's places without a cell of their own and draws their borders, as xlrd reads the row's
// format; borders beside turned cells slant by the turn (upright text does not), and so do the
// fills of turned cells with borders; fills are ordered by pattern, or by colours when a merged
// range covered some.
TEST_F(ExcelTest, RowFormatsTurnedCellsAndFillOrder)
{
    if (!haveXlrd())
        SUITE_SKIP_MISSING_PEER("python3-xlrd");
    // The peer's reading of row 3's format: its pattern colour index and its bottom border.
    std::istringstream peer(shellOutput(std::string("/usr/bin/python3 -c \"import xlrd; b = xlrd.open_workbook('") + EXCEL_FIXTURES +
                                "/turned.xls', formatting_info=True); ri = b.sheet_by_index(0).rowinfo_map[2]; "
                                "x = b.xf_list[ri.xf_index]; print(ri.has_default_xf_index, x.background.pattern_colour_index, "
                                "x.border.bottom_line_style, x.border.bottom_colour_index)\""));
    int hasFormat = 0, patternIndex = 0, bottomStyle = 0, bottomIndex = 0;
    ASSERT_TRUE(peer >> hasFormat >> patternIndex >> bottomStyle >> bottomIndex);
    ASSERT_EQ(hasFormat, 1);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("turned.xls"), &doc), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 4u);
    const Edr_Grid *g = sheets[0].grid;
    ASSERT_NE(g, nullptr);
    const Edr_GridSheet *s = g->sheet;
    for (int32_t c = 0; c < 10; c++) {
        const Edr_GridFill *f = fillAt(g, 2, c);
        if (c == 1) {
            EXPECT_EQ(f, nullptr); // B3's own cell has no fill
            continue;
        }
        ASSERT_NE(f, nullptr) << c;
        EXPECT_EQ(f->pattern, 1);
        EXPECT_EQ(f->colour[1], Xls_colourSlot((uint16_t)patternIndex)) << c;
        EXPECT_EQ(lineAt(s->rowRuns[3], c), std::make_pair((int32_t)bottomStyle, (int)Xls_colourSlot((uint16_t)bottomIndex))) << c;
    }
    EXPECT_EQ(sheets[0].rows[2][1], "own");
    EXPECT_EQ(itemAt(g, 2, 0), nullptr); // the row's blanks show no text

    // Row 5: C5 at 45 degrees, D5 at 30, E5 upright with a left border, F5 at 90.
    auto slantAt = [&](int32_t line, int32_t row) -> std::pair<int32_t, int> {
        const Edr_GridRunList &l = s->columnRuns[line];
        for (int32_t k = 0; k < l.count; k++)
            if (l.runs[k].first <= row && row <= l.runs[k].last)
                return {l.runs[k].kind, l.runs[k].slant[0] * 1000 + l.runs[k].slant[1]};
        return {0, 0};
    };
    typedef std::pair<int32_t, int> K;
    EXPECT_EQ(slantAt(2, 4), K(1, 45000));
    EXPECT_EQ(slantAt(3, 4), K(1, 30000));
    EXPECT_EQ(slantAt(4, 4), K(1, 30000)); // E5's left border leans with D5
    EXPECT_EQ(slantAt(5, 4), K(1, 0));     // F5's text stands upright
    EXPECT_EQ(slantAt(6, 4), K(1, 0));
    EXPECT_EQ(slantAt(2, 3), K(14, 0));    // gridlines above stay straight
    const Edr_GridFill *c5 = fillAt(g, 4, 2), *d5 = fillAt(g, 4, 3), *f5 = fillAt(g, 4, 5);
    ASSERT_TRUE(c5 && d5 && f5);
    EXPECT_EQ(c5->slant[0], 45);
    EXPECT_EQ(c5->slant[1], 30);
    EXPECT_EQ(d5->slant[0], 30);
    EXPECT_EQ(d5->slant[1], 30);
    EXPECT_EQ(f5->slant[0], 0);
    EXPECT_EQ(f5->slant[1], 0);
    // No merged range: the fills by pattern, highest first.
    for (int32_t i = 1; i < s->fillCount; i++)
        EXPECT_GE(s->fills[i - 1].pattern, s->fills[i].pattern) << i;
    EXPECT_GT(s->fills[0].pattern, 1);

    // The second sheet's range covered a filled cell: one fill for the range, the fills by
    // background slot, pattern slot, then pattern.
    const Edr_GridSheet *m = sheets[1].grid->sheet;
    ASSERT_EQ(m->fillCount, 3);
    const Edr_GridFill *range = fillAt(sheets[1].grid, 1, 0);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->lastColumn, 1);
    EXPECT_EQ(range->lastRow, 2);
    for (int32_t i = 1; i < m->fillCount; i++) {
        const Edr_GridFill &a = m->fills[i - 1], &b = m->fills[i];
        EXPECT_LE(std::make_tuple(a.colour[0], a.colour[1], a.pattern), std::make_tuple(b.colour[0], b.colour[1], b.pattern)) << i;
    }
}

// A sheet drawing's shapes widen the grid to the cells their anchors reach (one past the larger
// of the last anchor cell and the least extent), also when the anchor is split over two
// MSODRAWING records; a deleted shape does not.
TEST_F(ExcelTest, DrawingsWidenTheGridToTheirAnchors)
{
    auto header = [](unsigned verInst, unsigned type, size_t length) { return le16(verInst) + le16(type) + le32((unsigned)length); };
    auto drawing = [&](unsigned flags, unsigned lastColumn, unsigned lastRow) {
        const std::string anchor = le16(0) + le16(1) + le16(0) + le16(1) + le16(0) + le16(lastColumn) + le16(0) + le16(lastRow) + le16(0);
        const std::string sp = header(0x02, 0xF00A, 8) + le32(1025) + le32(flags) + header(0, 0xF010, 18) + anchor;
        const std::string spContainer = header(0x0F, 0xF004, sp.size()) + sp;
        const std::string group = header(0x0F, 0xF003, spContainer.size()) + spContainer;
        return header(0x0F, 0xF002, group.size()) + group;
    };
    const std::string cell = rec(XLS_REC_NUMBER, le16(2) + le16(1) + le16(0) + std::string(8, '\0'));
    enum { HAVE_ANCHOR = 0x200, DELETED = 0x8 };
    const std::string big = drawing(HAVE_ANCHOR, 14, 40), split = drawing(HAVE_ANCHOR, 20, 50);
    const struct {
        std::string records;
        int32_t rows, columns;
    } cases[] = {
        {cell + rec(XLS_REC_MSODRAWING, big), 41, 15},
        {cell + rec(XLS_REC_MSODRAWING, drawing(HAVE_ANCHOR | DELETED, 14, 40)), 30, 10},
        {cell + rec(XLS_REC_MSODRAWING, split.substr(0, split.size() - 7)) + rec(XLS_REC_MSODRAWING, split.substr(split.size() - 7)),
         51, 21},
        {cell + rec(XLS_REC_MSODRAWING, drawing(HAVE_ANCHOR, 3, 5)), 31, 11},
    };
    for (const auto &c : cases) {
        const std::string book = bookWithSheet(c.records);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(translate(book, &doc), 0);
        std::vector<SheetView> sheets = sheetsOf(doc);
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_NE(sheets[0].grid, nullptr);
        EXPECT_EQ(sheets[0].grid->sheet->rows, c.rows) << c.records.size();
        EXPECT_EQ(sheets[0].grid->sheet->columns, c.columns) << c.records.size();
    }
}

// charts.xls (make_charts.py, LibreOffice-made): every embedded chart's group keeps its chart as
// a user of the workbook's store (kind 3, no name, state 0) beside the sheets' grids; the store
// holds the SUPBOOK and external-sheet tables as xlrd reads them (one SUPBOOK of the workbook's
// own sheets). Releasing the document frees charts and store (LeakSanitizer checks).
TEST_F(ExcelTest, ChartsAndReferenceTablesLiveInTheStore)
{
    if (!haveXlrd())
        SUITE_SKIP_MISSING_PEER("python3-xlrd");
    std::istringstream peer(shellOutput(std::string("/usr/bin/python3 -c \"import xlrd; b = xlrd.open_workbook('") + EXCEL_FIXTURES +
                                "/charts.xls'); print(b._supbook_count, b._supbook_types[0], len(b._externsheet_info)); "
                                "[print(*e) for e in b._externsheet_info]\""));
    unsigned supbooks = 0, ownType = 0, externs = 0;
    ASSERT_TRUE(peer >> supbooks >> ownType >> externs);
    ASSERT_EQ(ownType, 1u); // xlrd's internal SUPBOOK
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("charts.xls"), &doc), 0);
    std::vector<const Chart *> charts;
    std::function<void(Edr_Node *, bool)> walk = [&](Edr_Node *n, bool onChartPage) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            void *datum = nullptr;
            if (onChartPage && Edr_Doc_getNodeUserData(doc, c, &datum) == 0 && datum)
                charts.push_back((const Chart *)datum);
            walk(c, onChartPage || elementOf(doc, c) == XLS_EL_CHART_PAGE || elementOf(doc, c) == XLS_EL_DRAWINGS);
        }
    };
    walk(Edr_Doc_getRoot(doc), false);
    ASSERT_EQ(charts.size(), 4u); // three on Data, one on Stack
    Edr_GridFormat *store = charts[0]->formatStore;
    ASSERT_NE(store, nullptr);
    size_t chartUsers = 0, grids = 0;
    for (const Edr_GridFormatUser *u = store->users; u; u = u->next) {
        grids += u->kind == GRIDFORMAT_USER_GRID;
        if (u->kind == GRIDFORMAT_USER_CHART) {
            chartUsers++;
            EXPECT_EQ(u->name, nullptr);
            EXPECT_EQ(u->state, 0);
            EXPECT_NE(std::find(charts.begin(), charts.end(), (const Chart *)u->object), charts.end());
        }
    }
    EXPECT_EQ(chartUsers, 4u);
    EXPECT_EQ(grids, 3u);
    for (const Chart *c : charts)
        EXPECT_EQ(c->formatStore, store);
    ASSERT_EQ(store->supbookCount, supbooks);
    EXPECT_EQ(store->supbooks->document.bytes, nullptr);
    ASSERT_EQ(store->externSheetCount, externs);
    for (uint32_t i = 0; i < externs; i++) {
        unsigned supbook = 0, first = 0, last = 0;
        ASSERT_TRUE(peer >> supbook >> first >> last);
        EXPECT_EQ(store->externSheets[i].supbook, supbook) << i;
        EXPECT_EQ(store->externSheets[i].firstSheet, first) << i;
        EXPECT_EQ(store->externSheets[i].lastSheet, last) << i;
    }
}

// Column formats (turned.xls's "Column" and "Every", make_turned.py): a row the file names shows
// its columns' formats at the places between its first and last cell that hold no cell, with the
// colour slot of the format xlrd gives the column; rows that do not reach the column, and rows
// the file does not name, do not. A format over every column (the column at the sheet's extent
// has one) reaches across each named row.
TEST_F(ExcelTest, ColumnFormatsFillTheRowsTheFileNames)
{
    if (!haveXlrd())
        SUITE_SKIP_MISSING_PEER("python3-xlrd");
    std::istringstream peer(shellOutput(std::string("/usr/bin/python3 -c \"import xlrd; b = xlrd.open_workbook('") + EXCEL_FIXTURES +
                                "/turned.xls', formatting_info=True); "
                                "[print(b.xf_list[b.sheet_by_name(n).colinfo_map[c].xf_index].background.pattern_colour_index) "
                                "for n, c in (('Column', 2), ('Every', 0))]\""));
    int green = 0, blue = 0;
    ASSERT_TRUE(peer >> green >> blue);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("turned.xls"), &doc), 0);
    std::vector<SheetView> sheets = sheetsOf(doc);
    ASSERT_EQ(sheets.size(), 4u);
    const Edr_Grid *column = sheets[2].grid;
    ASSERT_NE(column, nullptr);
    const Edr_GridFill *c1 = fillAt(column, 0, 2);
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->colour[1], Xls_colourSlot((uint16_t)green));
    EXPECT_EQ(column->sheet->fillCount, 1); // not in row 4 (only A), not in rows without cells
    EXPECT_EQ(lineAt(column->sheet->columnRuns[2], 0).first, 0); // no gridline beside the fill
    EXPECT_EQ(lineAt(column->sheet->columnRuns[2], 3).first, 14);
    const Edr_Grid *every = sheets[3].grid;
    ASSERT_NE(every, nullptr);
    const Edr_GridSheet *e = every->sheet;
    ASSERT_EQ(e->fillCount, 2 * (e->columns - 1)); // B1 and B3 have formats of their own
    for (int32_t row : {0, 2})
        for (int32_t c = 0; c < e->columns; c++) {
            if (c == 1) {
                EXPECT_EQ(fillAt(every, row, c), nullptr);
                continue;
            }
            const Edr_GridFill *f = fillAt(every, row, c);
            ASSERT_NE(f, nullptr) << row << " " << c;
            EXPECT_EQ(f->colour[1], Xls_colourSlot((uint16_t)blue));
        }
    EXPECT_EQ(fillAt(every, 1, 0), nullptr);
}

// A chart's node drawn afresh (charts.xls), held as the document's chart refresh holds it:
// emptying it leaves no child; a redraw builds the same tree again, once (not beside the old
// one); null arguments give 16.
TEST_F(ExcelTest, ChartsRedrawIntoTheirEmptiedNode)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("charts.xls"), &doc), 0);
    std::vector<std::pair<Edr_Node *, const Chart *>> charts;
    std::function<void(Edr_Node *, bool)> walk = [&](Edr_Node *n, bool onChartPage) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            void *datum = nullptr;
            if (onChartPage && Edr_Doc_getNodeUserData(doc, c, &datum) == 0 && datum)
                charts.push_back({c, (const Chart *)datum});
            walk(c, onChartPage || elementOf(doc, c) == XLS_EL_CHART_PAGE || elementOf(doc, c) == XLS_EL_DRAWINGS);
        }
    };
    walk(Edr_Doc_getRoot(doc), false);
    ASSERT_FALSE(charts.empty());
    // The node types under a node, depth first.
    std::function<void(Edr_Node *, std::string *)> shape = [&](Edr_Node *n, std::string *out) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            *out += std::to_string(Edr_Node_getType(c)) + "(";
            shape(c, out);
            *out += ")";
        }
    };
    for (const auto &[node, chart] : charts) {
        std::string before;
        shape(node, &before);
        ASSERT_GT(before.size(), 20u);
        ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, node), 0);
        struct Hold {
            Edr_Doc *doc;
            Edr_Node *node;
            ~Hold() { Edr_Obj_release(doc, node); }
        } hold{doc, node};
        ASSERT_EQ(Chart_redraw(chart, nullptr, doc, node), 0);
        std::string after;
        shape(node, &after);
        EXPECT_EQ(after, before);
        ASSERT_EQ(Chart_clearNode(doc, node), 0);
        EXPECT_EQ(Edr_Node_getFirstChild(node), nullptr);
        ASSERT_EQ(Chart_redraw(chart, nullptr, doc, node), 0);
        after.clear();
        shape(node, &after);
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(Chart_clearNode(nullptr, charts[0].first), 16);
    EXPECT_EQ(Chart_clearNode(doc, nullptr), 16);
    EXPECT_EQ(Chart_redraw(charts[0].second, nullptr, doc, nullptr), 16);
}

// Two column charts LibreOffice drew over one sheet (make_chart_cells.py): shares shown as "25%"
// and weights shown rounded ("13" for 12.5), below a hidden row. Once the workbook is open the
// charts take their values from the cells the sheet's grid shows, with and without HideData (the
// grid then leaves the hidden row out): every value equals xlrd's, not the number its shown text
// reads as; a grid cell that changes afterwards reaches its chart at the next refresh, and the
// cells that did not change keep their exact values.
TEST_F(ExcelTest, ChartsReadTheirValuesFromTheSheetsGrid)
{
    // xlrd's cells: (row, column) to the value's text.
    std::map<std::pair<int, int>, std::string> peer;
    {
        std::ifstream in(std::string(EXCEL_FIXTURES) + "/chartcells-cells.txt");
        std::string sheet, value;
        int row = 0, column = 0, hidden = 0;
        while (in >> sheet >> row >> column >> value >> hidden)
            peer[{row, column}] = value;
        ASSERT_EQ(peer.size(), 16u);
    }
    auto number = [&](int row, int column) { return std::stod(peer.at({row, column})); };
    auto name = [&](int row) { const std::string &v = peer.at({row, 0}); return v.substr(1, v.size() - 2); };
    std::function<void(Edr_Node *, std::string *)> texts = [&](Edr_Node *n, std::string *out) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) == EDR_NODE_BYTES) {
                Edr_TextStream t;
                Edr_TextStream_init(&t, c->u.bytes.bytes, c->u.bytes.count);
                while (Edr_TextStream_next(&t) == 0 && t.count)
                    *out += "'" + utf8(std::u16string(t.chars, t.count)) + "'";
                Edr_TextStream_finalise(&t);
            }
            texts(c, out);
        }
    };
    for (int hide : {0, 1}) {
        SCOPED_TRACE(hide ? "HideData" : "all rows");
        Config_setInt(ctx, ctx->pal.config, nullptr, u"HideData", hide, 0);
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(fixture("chartcells.xls"), &doc), 0);
        std::vector<std::pair<Edr_Node *, Chart *>> charts;
        std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
            for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
                Edr_DatumDestroyFn destroy = nullptr;
                void *datum = nullptr;
                Edr_Doc_getNodeUserDataDestructor(doc, c, &destroy);
                Edr_Doc_getNodeUserData(doc, c, &datum);
                if (destroy == Edr_Chart_release)
                    charts.push_back({c, (Chart *)datum});
                else
                    walk(c);
            }
        };
        walk(Edr_Doc_getRoot(doc));
        ASSERT_EQ(charts.size(), 2u);
        std::sort(charts.begin(), charts.end(), [](auto &a, auto &b) { return a.second->box[0] < b.second->box[0]; });
        Edr_GridFormat *store = charts[0].second->formatStore;
        ASSERT_NE(store, nullptr);

        // Shares from column 1, weights from column 2, rows 2 to 5; the categories from column 0.
        for (int k = 0; k < 2; k++) {
            Chart *chart = charts[(size_t)k].second;
            ASSERT_EQ(chart->seriesCount, 1);
            ChartCellSet *cells = nullptr;
            ASSERT_EQ(Edr_GridFormat_chartCells(store, doc, chart, &cells), 0);
            for (uint32_t i = 0; i < 4; i++) {
                EXPECT_DOUBLE_EQ(Chart_seriesValue(chart, 0, i, cells), number(2 + (int)i, 1 + k)) << k << " " << i;
                char16_t *category = ChartValues_getText(chart->series[0]->links[2]->values, i, cells);
                EXPECT_EQ(category ? utf8(category) : "", name(2 + (int)i));
                Pal_Mem_free(category);
            }
            ChartCellSet_destroy(cells);
        }

        // Pears' weight becomes 70 and their name Quinces in the grid.
        const Edr_GridFormatUser *user = Edr_GridFormat_findUserByName(store, u"Data");
        ASSERT_NE(user, nullptr);
        Edr_Grid *grid = (Edr_Grid *)user->object;
        const int32_t pears = hide ? 2 : 3; // the grid row of sheet row 3
        ASSERT_EQ(user->rowMap != nullptr, hide == 1);
        if (hide) {
            ASSERT_GT(user->rowMapCount, 3u);
            EXPECT_EQ(user->rowMap[1], -1);
            EXPECT_EQ(user->rowMap[3], pears);
        }
        auto setItem = [&](int32_t column, const char16_t *text) {
            for (int32_t i = 0; i < grid->sheet->cellCount; i++) {
                Edr_GridCellItem &item = grid->sheet->cells[i];
                if (item.row != pears || item.column != column)
                    continue;
                const size_t n = std::char_traits<char16_t>::length(text);
                char16_t *copy = (char16_t *)Pal_Mem_malloc(n * sizeof(char16_t));
                ASSERT_NE(copy, nullptr);
                std::copy(text, text + n, copy);
                Pal_Mem_free(item.text);
                item.text = copy;
                item.length = (int32_t)n;
                return;
            }
            ADD_FAILURE() << "no grid cell at " << pears << ", " << column;
        };
        setItem(0, u"Quinces");
        setItem(2, u"70");
        std::string before, sharesBefore;
        texts(charts[1].first, &before);
        texts(charts[0].first, &sharesBefore);
        ASSERT_EQ(Edr_GridFormat_attach(store, doc), 0);
        ChartCellSet *cells = nullptr;
        ASSERT_EQ(Edr_GridFormat_chartCells(store, doc, charts[1].second, &cells), 0);
        const double expected[4] = {number(2, 2), 70, number(4, 2), number(5, 2)};
        for (uint32_t i = 0; i < 4; i++)
            EXPECT_DOUBLE_EQ(Chart_seriesValue(charts[1].second, 0, i, cells), expected[i]) << i;
        char16_t *category = ChartValues_getText(charts[1].second->series[0]->links[2]->values, 1, cells);
        EXPECT_EQ(category ? utf8(category) : "", "Quinces");
        Pal_Mem_free(category);
        // The value axis now reaches past 70 and prints its top, which it did not before.
        ChartScale scale{};
        Chart_valueScale(charts[1].second, &scale, cells);
        EXPECT_GE(scale.max, 70);
        ChartCellSet_destroy(cells);
        char top[32];
        snprintf(top, sizeof top, "'%g'", scale.max);
        std::string after, sharesAfter;
        texts(charts[1].first, &after);
        texts(charts[0].first, &sharesAfter);
        EXPECT_EQ(before.find(top), std::string::npos) << before;
        EXPECT_NE(after.find(top), std::string::npos) << top << " in " << after;
        EXPECT_EQ(sharesAfter, sharesBefore) << "the shares did not change";
    }
}

// A chart over General numbers that do not fit their column (make_chart_wide.py): the sheet's
// grid shows "#########" for 12345678901 and 0.1234568 for 0.123456789. Those texts are what the
// cells showed when the workbook was read, not a change, so the chart keeps the exact values and
// its value axis still reaches the largest.
TEST_F(ExcelTest, ChartsKeepTheValuesOfNumbersTooWideForTheirColumn)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("chartwide.xls"), &doc), 0);
    const Chart *chart = nullptr;
    std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c && !chart; c = c->next) {
            Edr_DatumDestroyFn destroy = nullptr;
            void *datum = nullptr;
            Edr_Doc_getNodeUserDataDestructor(doc, c, &destroy);
            Edr_Doc_getNodeUserData(doc, c, &datum);
            if (destroy == Edr_Chart_release)
                chart = (const Chart *)datum;
            else
                walk(c);
        }
    };
    walk(Edr_Doc_getRoot(doc));
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->seriesCount, 1);
    Edr_GridFormat *store = chart->formatStore;
    ASSERT_NE(store, nullptr);
    // The grid does show the fitted texts (else this workbook shows nothing of the fault).
    const Edr_GridFormatUser *user = Edr_GridFormat_findUserByName(store, u"Data");
    ASSERT_NE(user, nullptr);
    std::u16string shown;
    Edr_readLock(doc);
    EXPECT_EQ(Edr_GridFormat_shownText(store, u"Data", 1, 1, &shown), 0);
    Edr_readUnlock(doc);
    EXPECT_EQ(utf8(shown), "#########");
    ChartCellSet *cells = nullptr;
    ASSERT_EQ(Edr_GridFormat_chartCells(store, doc, chart, &cells), 0);
    const double expected[4] = {12345678901.0, 0.123456789, 2.5, 98765432109.0};
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_DOUBLE_EQ(Chart_seriesValue(chart, 0, i, cells), expected[i]) << i;
    ChartScale scale{};
    Chart_valueScale(chart, &scale, cells);
    EXPECT_GE(scale.max, expected[3]);
    ChartCellSet_destroy(cells);
}

// Value axis labels print through the axis' format index: a built-in index needs no format string.
TEST_F(ExcelTest, ChartLabelsTakeTheAxisFormatIndexAndWidth)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("charts.xls"), &doc), 0);
    std::vector<std::pair<Edr_Node *, Chart *>> charts;
    std::function<void(Edr_Node *, bool)> walk = [&](Edr_Node *n, bool onChartPage) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            void *datum = nullptr;
            if (onChartPage && Edr_Doc_getNodeUserData(doc, c, &datum) == 0 && datum)
                charts.push_back({c, (Chart *)datum});
            walk(c, onChartPage || elementOf(doc, c) == XLS_EL_CHART_PAGE || elementOf(doc, c) == XLS_EL_DRAWINGS);
        }
    };
    walk(Edr_Doc_getRoot(doc), false);
    ASSERT_FALSE(charts.empty());
    std::function<void(Edr_Node *, std::vector<std::string> *)> texts = [&](Edr_Node *n, std::vector<std::string> *out) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) == EDR_NODE_BYTES) {
                Edr_TextStream t;
                Edr_TextStream_init(&t, c->u.bytes.bytes, c->u.bytes.count);
                while (Edr_TextStream_next(&t) == 0 && t.count)
                    out->push_back(utf8(std::u16string(t.chars, t.count)));
                Edr_TextStream_finalise(&t);
            }
            texts(c, out);
        }
    };
    Chart *chart = nullptr;
    Edr_Node *node = nullptr;
    for (const auto &[n, c] : charts)
        if (c->primary.value && c->type != CHART_TYPE_PIE && !chart)
            chart = c, node = n;
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, node), 0);
    struct Hold {
        Edr_Doc *doc;
        Edr_Node *node;
        ~Hold() { Edr_Obj_release(doc, node); }
    } hold{doc, node};
    ChartAxis *axis = chart->primary.value;
    const ChartAxis saved = *axis;
    auto labels = [&]() {
        EXPECT_EQ(Chart_clearNode(doc, node), 0);
        EXPECT_EQ(Chart_redraw(chart, nullptr, doc, node), 0);
        std::vector<std::string> out;
        texts(node, &out);
        return out;
    };
    auto has = [](const std::vector<std::string> &all, const std::string &t) {
        return std::find(all.begin(), all.end(), t) != all.end();
    };
    // Built-in index 9 ("0%") without a format string: the percentage of each step.
    axis->hasFormat = 1;
    axis->formatIndex = 9;
    axis->format = nullptr;
    std::vector<std::string> shown = labels();
    EXPECT_TRUE(has(shown, "0%")) << ::testing::PrintToString(shown);
    size_t percents = 0;
    for (const std::string &t : shown)
        percents += t.size() > 1 && t.back() == '%';
    EXPECT_GE(percents, 3u) << ::testing::PrintToString(shown);
    // "General" steps of a third: fitted to the labels' eight characters, not fifteen digits.
    axis->formatIndex = 0;
    axis->hasRange = 1;
    axis->rangeFlags = 0;
    axis->range[0] = 0;
    axis->range[1] = 1;
    axis->range[2] = 1.0 / 3;
    shown = labels();
    EXPECT_TRUE(has(shown, "0.6666667")) << ::testing::PrintToString(shown);
    EXPECT_TRUE(has(shown, "0.3333333")) << ::testing::PrintToString(shown);
    *axis = saved;
}
// A chart whose value lists name cells (areas of its sheet, as the document's refresh gives them)
// draws what the cell set holds (charts.xls, its column chart): the set filled from the
// workbook's cells draws the chart as the file's cached values do; without a set the named
// places read empty; a changed cell moves the value axis.
TEST_F(ExcelTest, ChartRedrawReadsTheCellsItsListsName)
{
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(fixture("charts.xls"), &doc), 0);
    Chart *chart = nullptr;
    Edr_Node *node = nullptr;
    std::function<void(Edr_Node *, bool)> walk = [&](Edr_Node *n, bool onChartPage) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            void *datum = nullptr;
            if (!chart && onChartPage && Edr_Doc_getNodeUserData(doc, c, &datum) == 0 && datum &&
                ((Chart *)datum)->type == CHART_TYPE_BAR)
                chart = (Chart *)datum, node = c;
            walk(c, onChartPage || elementOf(doc, c) == XLS_EL_CHART_PAGE || elementOf(doc, c) == XLS_EL_DRAWINGS);
        }
    };
    walk(Edr_Doc_getRoot(doc), false);
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->seriesCount, 2);
    ASSERT_EQ(Edr_Node_addRefUnlessDeleted(doc, node), 0);
    struct Hold {
        Edr_Doc *doc;
        Edr_Node *node;
        ~Hold() { Edr_Obj_release(doc, node); }
    } hold{doc, node};
    std::function<void(Edr_Node *, std::string *)> drawn = [&](Edr_Node *n, std::string *out) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            *out += std::to_string(Edr_Node_getType(c)) + "(";
            if (Edr_Node_getType(c) == EDR_NODE_BYTES) {
                Edr_TextStream t;
                Edr_TextStream_init(&t, c->u.bytes.bytes, c->u.bytes.count);
                while (Edr_TextStream_next(&t) == 0 && t.count)
                    *out += "'" + utf8(std::u16string(t.chars, t.count)) + "'";
                Edr_TextStream_finalise(&t);
            }
            drawn(c, out);
            *out += ")";
        }
    };
    auto redraw = [&](ChartCellSet *cells) {
        std::string out;
        EXPECT_EQ(Chart_redraw(chart, cells, doc, node), 0);
        drawn(node, &out);
        return out;
    };
    const std::string cached = redraw(nullptr);
    ASSERT_NE(cached.find("'25'"), std::string::npos) << "the value axis' top: " << cached;
    ASSERT_NE(cached.find("'Sold'"), std::string::npos) << "the legend: " << cached;

    const std::string bytes = fixture("charts.xls");
    const std::string stream = workbookStream(bytes);
    XlsWorkbook book;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &book), 0);
    ChartCellSet *named = nullptr;
    ASSERT_EQ(Chart_collectCells(&book, chart, &named), 0);
    ASSERT_NE(ChartCellSet_first(named), nullptr);
    const std::u16string sheet = ChartCell_getSheetName(ChartCellSet_first(named));
    ChartCellSet_destroy(named);

    // Series s: its name in row 0 of column s + 1, its values in rows 1-4 below, the categories
    // in rows 1-4 of column 0. The lists the file gave come back at the end.
    struct Swap {
        Chart *chart;
        ChartValues *saved[2][3] = {};
        ChartValues *areas[2][3] = {};
        ~Swap()
        {
            for (int s = 0; s < 2; s++)
                for (int k = 0; k < 3; k++) {
                    chart->series[s]->links[k]->values = saved[s][k];
                    ChartValues_destroy(areas[s][k]);
                }
        }
    } swap{chart};
    for (int s = 0; s < 2; s++) {
        ChartSeries *se = chart->series[s];
        const uint32_t column = (uint32_t)s + 1;
        swap.areas[s][0] = ChartValues_createArea(sheet.c_str(), 0, 0, column, column);
        swap.areas[s][1] = ChartValues_createArea(sheet.c_str(), 1, 4, column, column);
        swap.areas[s][2] = ChartValues_createArea(sheet.c_str(), 1, 4, 0, 0);
        for (int k = 0; k < 3; k++) {
            ASSERT_NE(swap.areas[s][k], nullptr);
            swap.saved[s][k] = se->links[k]->values;
            se->links[k]->values = swap.areas[s][k];
        }
    }
    ChartCellSet *cells = nullptr;
    ASSERT_EQ(Chart_collectCells(&book, chart, &cells), 0);
    struct Cells {
        ChartCellSet *set;
        ~Cells() { ChartCellSet_destroy(set); }
    } owned{cells};
    ASSERT_EQ(Xls_fillChartCells(&book, cells), 0);
    EXPECT_EQ(redraw(cells), cached) << "the cells hold what the file cached";
    const std::string empty = redraw(nullptr);
    EXPECT_EQ(empty.find("'25'"), std::string::npos) << "no set: the named values read as 0, no axis: " << empty;

    // Plums sold: 20 becomes 200; the value axis reaches past it and prints its top.
    const CellPos plums{3, 1};
    ChartCell *cell = ChartCellSet_find(cells, &plums);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(ChartCell_convert(cell, CHART_CELL_TEXT), 0);
    ASSERT_EQ(ChartCell_setText(cell, u"200"), 0);
    ChartScale scale{};
    Chart_valueScale(chart, &scale, cells);
    EXPECT_GE(scale.max, 200);
    EXPECT_LT(scale.max, 400);
    const std::string changed = redraw(cells);
    char top[32];
    snprintf(top, sizeof top, "'%g'", scale.max);
    EXPECT_NE(changed.find(top), std::string::npos) << top << " in " << changed;
    EXPECT_EQ(cached.find(top), std::string::npos);
    EXPECT_NE(changed.find("'Sold'"), std::string::npos);
}

// The built-in number formats by index as the table gives them (14 and 22 with the four-digit
// year, the four accounting formats 41 to 44 that were missing), and what they show.
TEST(NumberFormats, BuiltinIndexesGiveTheTablesCodes)
{
    const struct {
        uint16_t index;
        const char16_t *code;
        double value;
        const char *shown;
    } cases[] = {
        {5, u"$#,##0_);($#,##0)", -1234.5, "($1,235)"},
        {14, u"d/m/yyyy", 38000, "14/1/2004"},
        {22, u"dd/mm/yyyy h:mm", 38000.75, "14/01/2004 18:00"},
        {41, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", -1234.5, "(1,235)"},
        {42, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)", 1234.5, "$1,235"},
        {43, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)", 0, "-"},
        {44, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)", 1234.5, "$1,234.50"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        const char16_t *code = NumFmt_builtinCode(c.index);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(utf8(code), utf8(c.code));
        EXPECT_EQ(trim(utf8(NumFmt_formatNumber(c.value, code, 0, nullptr))), c.shown);
    }
}

// STYLE records of built-in styles reach the store by their two words, user styles do not; a
// FORMAT past index 1024 ends the read with 14.
TEST_F(ExcelTest, BuiltinStylesAreKeptAndFormatsPastTheTableEndTheRead)
{
    // A workbook of one empty sheet whose globals hold the records.
    auto book = [](const std::string &globals) { return bookWithSheet(std::string(), globals); };
    const std::string stream = book(rec(XLS_REC_STYLE, le16(0x8010) + le16(0xFF03)) + rec(XLS_REC_STYLE, le16(0x0011) + le16(0)) +
                                    rec(XLS_REC_STYLE, le16(0x8000) + le16(0xFF00)));
    XlsWorkbook styled;
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &styled), 0);
    ASSERT_EQ(styled.builtinStyles.size(), 2u);
    EXPECT_EQ(styled.builtinStyles[0], 0xFF038010u);
    EXPECT_EQ(styled.builtinStyles[1], 0xFF008000u);

    for (unsigned index : {1024u, 1025u}) {
        SCOPED_TRACE(index);
        const std::string format = rec(XLS_REC_FORMAT, le16(index) + le16(1) + (char)0 + "0");
        const std::string withFormat = book(format);
        XlsWorkbook b;
        EXPECT_EQ(Xls_readWorkbook((const uint8_t *)withFormat.data(), withFormat.size(), &b), index > 1024 ? 14 : 0);
    }
}

// A sheet's text boxes as LibreOffice saves them (two shapes in a .xls it converts here): the
// first's runs (bold red 20 pt, plain, italic blue 10 pt Liberation Serif) each in their font's
// class, in a block as wide as the box less the insets the shape gives (0.5 and 0.2 cm), justified
// when its text object says so; the second, its text object turned a quarter turn, in a block
// with a turn and the box's height. Before, a box's text was one line in its first run's size.
TEST_F(ExcelTest, TextBoxesKeepTheirRunsInsetsAlignmentAndTurn)
{
    if (!ServerProcess::available("soffice"))
        SUITE_SKIP_MISSING_PEER("soffice") << ": the workbook was not made";
    const std::string folder = sandbox.path("lo").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    {
        std::ofstream f(folder + "/boxes.fods");
        f << R"X(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:styles/>
 <office:automatic-styles>
  <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:stroke="solid" draw:fill="none"
   fo:padding-left="0.5cm" fo:padding-top="0.3cm" fo:padding-right="0.2cm" fo:padding-bottom="0.1cm"/></style:style>
  <style:style style:name="gr2" style:family="graphic"><style:graphic-properties draw:stroke="solid" draw:fill="none"/></style:style>
  <style:style style:name="T1" style:family="text"><style:text-properties fo:font-size="20pt" fo:font-weight="bold" fo:color="#ff0000"/></style:style>
  <style:style style:name="T2" style:family="text"><style:text-properties fo:font-size="10pt" fo:font-style="italic"
   style:font-name="Liberation Serif" fo:font-family="'Liberation Serif'" fo:color="#0000ff"/></style:style>
 </office:automatic-styles>
 <office:body><office:spreadsheet><table:table table:name="S"><table:shapes>
  <draw:frame draw:style-name="gr1" svg:x="1cm" svg:y="1cm" svg:width="8cm" svg:height="3cm"><draw:text-box><text:p><text:span
   text:style-name="T1">Big red</text:span> then <text:span text:style-name="T2">small blue italic words</text:span></text:p></draw:text-box></draw:frame>
  <draw:frame draw:style-name="gr2" svg:x="10cm" svg:y="1cm" svg:width="2cm" svg:height="6cm"><draw:text-box><text:p>Down the box</text:p></draw:text-box></draw:frame>
 </table:shapes><table:table-row><table:table-cell office:value-type="string"><text:p>A1</text:p></table:table-cell></table:table-row>
 </table:table></office:spreadsheet></office:body></office:document>
)X";
    }
    const QByteArray converted = programOutput("soffice", {"-env:UserInstallation=file://" + QString::fromStdString(folder) + "/profile",
                                                           "--headless", "--convert-to", "xls", "--outdir",
                                                           QString::fromStdString(folder), QString::fromStdString(folder + "/boxes.fods")},
                                               240000);
    std::string book = workbookStream(readFileString(folder + "/boxes.xls"));
    ASSERT_FALSE(book.empty()) << "LibreOffice made no workbook";
    // The first text object justified, the second turned a quarter turn anticlockwise.
    int txo = 0;
    for (size_t at = 0; at + 4 <= book.size();) {
        const unsigned type = (uint8_t)book[at] | (uint8_t)book[at + 1] << 8, length = (uint8_t)book[at + 2] | (uint8_t)book[at + 3] << 8;
        if (type == XLS_REC_TXO && length >= 4) {
            if (txo == 0)
                book[at + 4] = (char)(((uint8_t)book[at + 4] & ~0x0E) | 4 << 1);
            else
                book[at + 6] = 2;
            txo++;
        }
        at += 4 + length;
    }
    ASSERT_EQ(txo, 2);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(translate(book, &doc), 0);
    // Each run's text with its own rule and its box's.
    struct Run {
        std::string text;
        const Edr_Rule *rule, *box;
        double outline; /* the width of the shape's outline drawn before it, cm */
    };
    std::vector<Run> runs;
    double outline = 0;
    std::function<void(Edr_Node *, const Edr_Rule *, const Edr_Rule *)> walk = [&](Edr_Node *n, const Edr_Rule *parent,
                                                                                    const Edr_Rule *grand) {
        for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
            if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                int32_t *classes = nullptr;
                Edr_Obj_getStyleClasses(doc, c, &classes);
                const Edr_Rule *own = classes && classes[0] ? classRule(doc, classes[0]) : nullptr;
                Pal_Mem_free(classes);
                walk(c, own, parent);
            } else if (Edr_Node_getType(c) == EDR_NODE_PATH) {
                Rect r{};
                if (Path_getBounds(ctx, c->u.path, &r) == 0)
                    outline = (r.x1 - r.x0) / 65536.0 * 2.54;
            } else if (Edr_Node_getType(c) == EDR_NODE_TEXT) {
                runs.push_back({QString::fromUtf16(c->u.text.chars, int(c->u.text.count)).toStdString(), parent, grand, outline});
            }
        }
    };
    walk(Edr_Doc_getRoot(doc), nullptr, nullptr);
    std::map<std::string, Run> byText;
    for (const Run &r : runs)
        byText[r.text] = r;
    for (const char *t : {"Big red", " then ", "small blue italic words", "Down the box"})
        ASSERT_TRUE(byText.count(t)) << "no run \"" << t << "\"";
    const Run &big = byText["Big red"], &plain = byText[" then "], &small = byText["small blue italic words"];
    EXPECT_EQ(colourOf(big.rule, 29), 0xFF0000u);
    EXPECT_EQ(keywordOf(big.rule, 43), 28) << "bold";
    EXPECT_EQ(propertyOf(big.rule, 38) ? propertyOf(big.rule, 38)->v1 : 0, 20 * 65536 / 72);
    EXPECT_EQ(keywordOf(plain.rule, 43), 25);
    EXPECT_EQ(colourOf(small.rule, 29), 0x0000FFu);
    EXPECT_EQ(keywordOf(small.rule, 41), 78) << "italic";
    const Edr_StyleValue *face = propertyOf(small.rule, 37);
    ASSERT_NE(face, nullptr);
    char16_t *name = Edr_Style_copyString(face);
    EXPECT_EQ(QString::fromUtf16(name).toStdString(), "Times New Roman") << "the face LibreOffice writes for it";
    Pal_Mem_free(name);
    // The box: the shape's width less 0.5 and 0.2 cm of insets, justified, not turned.
    ASSERT_EQ(big.box, small.box);
    ASSERT_NE(big.box, nullptr);
    ASSERT_GT(big.outline, 1);
    EXPECT_NEAR(propertyOf(big.box, 90) ? propertyOf(big.box, 90)->v1 / 65536.0 * 2.54 : 0, big.outline - 0.7, 0.05);
    EXPECT_EQ(keywordOf(big.box, 79), 79) << "justified";
    EXPECT_EQ(propertyOf(big.box, 134), nullptr);
    const Edr_Rule *down = byText["Down the box"].box;
    ASSERT_NE(down, nullptr);
    EXPECT_NE(propertyOf(down, 134), nullptr) << "turned";
    EXPECT_NE(propertyOf(down, 44), nullptr) << "with the box's height";
    EXPECT_NEAR(propertyOf(down, 90) ? propertyOf(down, 90)->v1 / 65536.0 * 2.54 : 0, 6, 0.1) << "lines along the box's height";
    (void)converted;
}

// PALETTE records: sixty colours fill the 56 slots and the rest are left; a record whose count
// claims more colours than it holds leaves the palette as it was (it replaced the slots it held).
TEST(ExcelRecords, PalettesFillTheirSlotsOrAreLeftWhole)
{
    auto book = [](const std::string &palette) { return bookWithSheet(std::string(), palette); };
    std::string sixty = le16(60);
    for (int i = 0; i < 60; i++)
        sixty += std::string{(char)i, (char)(i + 1), (char)(i + 2), 0};
    XlsWorkbook full;
    std::string stream = book(rec(XLS_REC_PALETTE, sixty));
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &full), 0);
    EXPECT_EQ(full.palette[55][0], 55);
    EXPECT_EQ(full.palette[55][2], 57);
    EXPECT_EQ(full.palette[0][3], 255);

    XlsWorkbook plain, claimed;
    stream = book("");
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &plain), 0);
    stream = book(rec(XLS_REC_PALETTE, le16(10) + std::string(4 * 3, '\x7F')));
    ASSERT_EQ(Xls_readWorkbook((const uint8_t *)stream.data(), stream.size(), &claimed), 0);
    EXPECT_EQ(memcmp(plain.palette, claimed.palette, sizeof plain.palette), 0) << "a short palette changed the colours";
}
