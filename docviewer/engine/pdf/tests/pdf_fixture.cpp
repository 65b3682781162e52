/*
 * Runs PDF bytes through the engine's PDF agent and turns the node tree it builds into text, links
 * and dumps that tests can compare. SetUp makes the fixture folder, installs the URL services and
 * starts the engine; open then creates documents, which the fixture keeps until TearDown releases
 * them ahead of the engine. The tree readers walk a group's children in order and recurse into
 * nested groups. Other helpers make input PDFs, from Python scripts or from object texts, and one
 * draws a text with an engine font and compares its ink with poppler's rendering of a PDF.
 */
#include "pdf_fixture.h"

#include <QTemporaryDir>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "bitmap.h"
#include "config.h"
#include "surface.h"
#include "edr_style.h"
#include "edr_url.h"
#include "edr_words.h"
#include "font.h"
#include "image.h"
#include "pal_mem.h"
#include "url.h"
#include "urlservices.h"
#include "pdfobjects.h"
#include "shellcommand.h"
#include "testfiles.h"

namespace {

// Writes a line for each node, or for each run of a text node, indented two spaces a level; a
// group's children follow it one level deeper. Tests compare this text, so a change of format here
// changes what they must expect.
void dumpNode(Edr_Doc *doc, Edr_Node *n, int depth, std::ostringstream &out)
{
    const std::string pad(size_t(depth) * 2, ' ');
    switch (Edr_Node_getType(n)) {
    case EDR_NODE_GROUP: {
        int32_t type = 0;
        Edr_Obj_getElementType(doc, n, &type);
        out << pad << "group " << type;
        // Stays null for a group without a link. A link that is returned belongs to the caller, as
        // does its ASCII form, so both are freed here.
        Url *url = nullptr;
        if (Edr_Obj_getLink(doc, n, &url) == 0 && url) {
            char *a = Edr_Url_toAscii(url);
            out << " link=" << (a ? a : "?");
            Pal_Mem_free(a);
            Url_destroy(url);
        }
        out << "\n";
        for (Edr_Node *c = n->u.group.first; c; c = c->next)
            dumpNode(doc, c, depth + 1, out);
        return;
    }
    case EDR_NODE_STYLE: {
        const Edr_StyleValue &v = n->u.style;
        out << pad << "style " << v.property << " ";
        switch (v.type) {
        case EDR_STYLE_COLOUR: {
            char buf[16];
            // The lowest byte is printed first: 0x80332211 comes out as "#11223380".
            const uint32_t w = uint32_t(v.v1);
            snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", w & 255, (w >> 8) & 255, (w >> 16) & 255, w >> 24);
            out << buf;
            break;
        }
        case EDR_STYLE_LENGTH: out << "len " << v.v1; break;
        case EDR_STYLE_PAIR: out << "pair " << v.v1 << "," << v.v2; break;
        // v1 carries the address of the UTF-16 text and v2 its length in units, so no terminator
        // is relied on.
        case EDR_STYLE_STRING: {
            std::u16string s(reinterpret_cast<const char16_t *>(v.v1), size_t(v.v2));
            out << "'" << utf8(s) << "'";
            break;
        }
        case EDR_STYLE_MATRIX: {
            // Only the first four values are printed.
            const int32_t *m = reinterpret_cast<const int32_t *>(v.v1);
            out << "matrix " << m[0] << " " << m[1] << " " << m[2] << " " << m[3];
            break;
        }
        case EDR_STYLE_PATH:
        case EDR_STYLE_PATH2: out << "clip " << (v.type == EDR_STYLE_PATH2 ? "evenodd" : "nonzero"); break;
        default: out << "kw " << v.type; break;
        }
        out << "\n";
        return;
    }
    case EDR_NODE_BYTES: {
        // One node may hold several runs, each with its own position. The loop ends on an error or
        // on an empty run, and the reader is finalised either way.
        Edr_TextStream r;
        Edr_TextStream_init(&r, n->u.bytes.bytes, n->u.bytes.count);
        while (Edr_TextStream_next(&r) == 0 && r.count)
            out << pad << "text " << r.x << "," << r.y << " '" << utf8(std::u16string(r.chars, r.count)) << "'\n";
        Edr_TextStream_finalise(&r);
        return;
    }
    case EDR_NODE_SHAPE: out << pad << "shape " << (n->u.shape ? n->u.shape->count : 0) << "\n"; return;
    case EDR_NODE_PATH: out << pad << "path\n"; return;
    default: out << pad << "node " << Edr_Node_getType(n) << "\n"; return;
    }
}

// Collects the runs in document order, decoding them as dumpNode does. Nodes that are neither
// groups nor text are passed over.
void collectText(Edr_Node *n, std::vector<PdfTextRun> &out)
{
    if (Edr_Node_getType(n) == EDR_NODE_GROUP) {
        for (Edr_Node *c = n->u.group.first; c; c = c->next)
            collectText(c, out);
    } else if (Edr_Node_getType(n) == EDR_NODE_BYTES) {
        Edr_TextStream r;
        Edr_TextStream_init(&r, n->u.bytes.bytes, n->u.bytes.count);
        while (Edr_TextStream_next(&r) == 0 && r.count)
            out.push_back({std::u16string(r.chars, r.count), r.x, r.y});
        Edr_TextStream_finalise(&r);
    }
}

// Links are looked for on groups alone. A group's own link comes before those of its children, and
// one address on several groups is listed once for each.
void collectLinks(Edr_Doc *doc, Edr_Node *n, std::vector<std::string> &out)
{
    if (Edr_Node_getType(n) != EDR_NODE_GROUP)
        return;
    Url *url = nullptr;
    if (Edr_Obj_getLink(doc, n, &url) == 0 && url) {
        char *a = Edr_Url_toAscii(url);
        out.push_back(a ? a : "?");
        Pal_Mem_free(a);
        Url_destroy(url);
    }
    for (Edr_Node *c = n->u.group.first; c; c = c->next)
        collectLinks(doc, c, out);
}

} // namespace

std::string utf8(const std::u16string &s)
{
    std::string o;
    for (char16_t c : s) {
        if (c < 0x80) {
            o += char(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            o += char(0xC0 | (c >> 6));
            o += char(0x80 | (c & 63));
        } else {
            // Three bytes: U+20AC becomes E2 82 AC.
            o += char(0xE0 | (c >> 12));
            o += char(0x80 | ((c >> 6) & 63));
            o += char(0x80 | (c & 63));
        }
    }
    return o;
}

// A caller that passes rc gets the output even of a failed command, along with its status. Without
// rc a failure gives an empty string, so it can't be mistaken for output.
std::string PdfTest_run(const std::string &command, int *rc)
{
    int status = 0;
    std::string out = shellOutput(command, &status);
    if (rc)
        *rc = status;
    return status == 0 || rc ? out : std::string();
}

// The draw text is Python that works on the context c of a 180 by 240 point page. It must end in a
// line feed, as "s.finish()" is appended right behind it.
std::string PdfTest_cairoPdf(const std::string &folder, const std::string &name, const std::string &draw)
{
    const std::string path = folder + "/" + name + ".pdf", script = folder + "/" + name + ".py";
    // The file object is a temporary that closes at the end of this statement, so the script is
    // fully written before Python starts.
    std::ofstream(script) << "import cairo, math\n"
                          << "s = cairo.PDFSurface('" << path << "', 180, 240)\n"
                          << "c = cairo.Context(s)\n"
                          << draw << "s.finish()\n";
    int rc = 0;
    PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + script + " 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    return path;
}

std::string PdfTest_pageBytes(const std::string &content, const std::string &resources, const std::string &extra)
{
    std::vector<std::string> extras;
    // An empty text adds no object at all, rather than an empty one.
    if (!extra.empty())
        extras.push_back(extra);
    return PdfTest_pageBytesWith(content, resources, extras);
}

// The first call creates the folder and runs the script that fills it; later calls in the same
// process only return the path, so tests share the files and must not change them.
const std::string &PdfFixtures_dir()
{
    static QTemporaryDir *dir = nullptr;
    static std::string path;
    if (!dir) {
        dir = new QTemporaryDir();
        path = dir->path().toStdString();
        const std::string cmd = std::string(PDF_TEST_PYTHON) + " " + PDF_TEST_SCRIPTS + "/make_pdf.py " + path;
        EXPECT_EQ(system(cmd.c_str()), 0);
        // Removed with the process.
        static struct Cleanup {
            // The static object's destructor runs at process exit, and deleting the QTemporaryDir
            // removes the folder with its files.
            ~Cleanup() { delete dir; }
        } cleanup;
    }
    return path;
}

std::string PdfFixtures_read(const std::string &name)
{
    const std::string path = PdfFixtures_dir() + "/" + name;
    // Reports a missing fixture by its name, before the read.
    EXPECT_EQ(access(path.c_str(), R_OK), 0) << name;
    return readFileString(path);
}

void PdfTest::SetUp()
{
    PdfFixtures_dir();
    Web_installUrlServices();
    EngineSetup setup;
    setup.install = {EngineSetup_installs(Font_installEngineModule), EngineSetup_installs(Pdf_installAgent)};
    // Image modules are installed only for tests that ask for them, which also switches the data
    // folder below from the sandbox to the real image data.
    if (installImages)
        setup.install.push_back(EngineSetup_installs(Image_installEngineModules));
    setup.fontFolder = EngineSetup_fileUrl(std::string(PDF_FONT_FOLDER) + "/");
    setup.dataFolder = installImages ? pathUtf16(PDF_IMAGE_DATA) : sandbox.path("/data").toStdU16String();
    setup.config = u"ZQKPDFTEST";
    setup.configBeforeStart = false;
    ASSERT_NO_FATAL_FAILURE(startEngine(setup));
}

// Documents are released while the engine still runs, since releasing them calls into the agent.
// The URL services go last, the reverse of SetUp.
void PdfTest::TearDown()
{
    for (Edr_Doc *d : docs)
        Edr_Doc_release(d); // the core calls the agent's close

    stopEngine();
    Web_removeUrlServices();
}

// Finds the PDF agent among the registered ones by its open function. Null when the context has no
// agents or none of them matches.
const Edr_AgentOps *PdfTest::agent()
{
    for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
        if (e->ops.open == Pdf_agentOpen)
            return &e->ops;
    return nullptr;
}

int PdfTest::open(const std::string &bytes, Edr_Doc **out, bool pageOnDemand)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    EXPECT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    // Recorded before the open, so a document whose open fails is still released in TearDown. The
    // caller gets the document in that case too, next to the error code.
    docs.push_back(doc);
    *out = doc;
    // Set ahead of the open call, so the agent finds it in place when it starts.
    doc->pageOnDemand = pageOnDemand;
    const Edr_AgentOps *ops = agent();
    EXPECT_NE(ops, nullptr);
    Edr_Doc_setAgent(doc, ops); // as the core's load job does before the open
    Edr_Stream *s = nullptr;
    EXPECT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/pdf", "test.pdf", &s), 0);
    return ops->open(ctx, ops, nullptr, s, doc, root);
}

// Prints the children of the start node, or of the root when none is given, but not the start node
// itself.
std::string PdfTest::dump(Edr_Doc *doc, Edr_Node *start)
{
    std::ostringstream out;
    Edr_Node *root = start ? start : Edr_Doc_getRoot(doc);
    for (Edr_Node *c = root->u.group.first; c; c = c->next)
        dumpNode(doc, c, 0, out);
    return out.str();
}

// Unlike dump, this includes the start node, so a single text node can be passed.
std::vector<PdfTextRun> PdfTest::texts(Edr_Doc *doc, Edr_Node *start)
{
    std::vector<PdfTextRun> out;
    collectText(start ? start : Edr_Doc_getRoot(doc), out);
    return out;
}

// Runs are joined with nothing between them; words placed as separate runs touch in the result.
std::u16string PdfTest::allText(Edr_Doc *doc)
{
    std::u16string s;
    for (const PdfTextRun &r : texts(doc))
        s += r.text;
    return s;
}

// The root's children are counted as pages from 0. An index past the last one gives null.
Edr_Node *PdfTest::page(Edr_Doc *doc, int index)
{
    Edr_Node *n = Edr_Doc_getRoot(doc)->u.group.first;
    for (int i = 0; n && i < index; i++)
        n = n->next;
    return n;
}

std::vector<std::string> PdfTest::links(Edr_Doc *doc)
{
    std::vector<std::string> out;
    collectLinks(doc, Edr_Doc_getRoot(doc), out);
    return out;
}

namespace {

// An 8-bit grey canvas where one point is one pixel, white at first.
struct GreyCanvas {
    Bitmap *bitmap = nullptr;
    Surface *surface = nullptr;
    GreyCanvas(Engine_Context *ctx, int w, int h)
    {
        EXPECT_EQ(Bitmap_create(&bitmap, w, h, 0, 72), 0);
        EXPECT_EQ(Surface_createForBitmap(ctx, &surface, bitmap), 0);
        // Ink is held as coverage here: 0 is bare paper, and drawn pixels rise towards 255.
        Surface_fill(surface, 0, 0, 255);
    }
    ~GreyCanvas()
    {
        // The surface draws into the bitmap, so it goes first.
        Surface_destroy(surface);
        Bitmap_destroy(bitmap);
    }
    // Columns holding ink (coverage above half), and the inked rows' span.
    std::vector<bool> inkColumns(int *top, int *bottom) const
    {
        // With no ink at all the columns stay false, top stays at the height and bottom at -1.
        std::vector<bool> cols(size_t(bitmap->width), false);
        *top = bitmap->height;
        *bottom = -1;
        for (int y = 0; y < bitmap->height; y++)
            for (int x = 0; x < bitmap->width; x++)
                if (bitmap->pixels[y * bitmap->stride + x] > 128) {
                    cols[size_t(x)] = true;
                    *top = std::min(*top, y);
                    *bottom = std::max(*bottom, y);
                }
        return cols;
    }
};

// pdftoppm's grey page at 72 dpi, as the same ink measures (dark pixels are ink).
std::vector<bool> popplerInk(const std::string &pdf, const std::string &out, int w, int h, int *top, int *bottom)
{
    int rc = 0;
    // With -singlefile the output name gets no page number, so the file is exactly out + ".pgm".
    PdfTest_run("pdftoppm -r 72 -gray -singlefile " + pdf + " " + out + " 2>&1", &rc);
    std::vector<bool> cols(size_t(w), false);
    *top = h;
    *bottom = -1;
    std::ifstream in(out + ".pgm", std::ios::binary);
    std::string magic;
    int pw = 0, ph = 0, maxval = 0;
    in >> magic >> pw >> ph >> maxval;
    // One whitespace byte parts the header from the pixels. Left unread, it would shift each pixel
    // by one.
    in.get();
    // A failed run or a page of another size gives an empty list, which the caller notices by its
    // length.
    if (rc || magic != "P5" || pw != w || ph != h)
        return {};
    std::vector<uint8_t> px(size_t(w * h));
    in.read(reinterpret_cast<char *>(px.data()), std::streamsize(px.size()));
    // PGM grey runs the other way from the canvas, so ink is below 128 here and above it there.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (px[size_t(y * w + x)] < 128) {
                cols[size_t(x)] = true;
                *top = std::min(*top, y);
                *bottom = std::max(*bottom, y);
            }
    return cols;
}

} // namespace

// The PDF must show the same text at 24 points on a 400 by 200 point page, starting 40 from the
// left with its baseline 100 down, as the canvas is drawn that way.
void PdfTest_expectInkAsPoppler(Engine_Context *ctx, const char *faceName, const std::u16string &text,
                                const std::string &pdfPath, const std::string &scratch)
{
    const char *names[1] = {faceName};
    Font *font = nullptr;
    ASSERT_EQ(Font_open(ctx, names, 1, 0x1003, nullptr, &font), 0);
    GreyCanvas canvas(ctx, 400, 200);
    DrawTarget target{canvas.surface, nullptr, 40, 100};
    FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
    // The size is in 16.16 fixed point, 24 points at one pixel a point.
    ASSERT_EQ(Font_drawText(font, 24 << 16, 0, nullptr, text.data(), int32_t(text.size()), 0, 0, nullptr, nullptr,
                            &paint),
              0);
    Font_close(font);
    int top = 0, bottom = 0, ptop = 0, pbottom = 0;
    const std::vector<bool> ours = canvas.inkColumns(&top, &bottom);
    const std::vector<bool> theirs = popplerInk(pdfPath, scratch, 400, 200, &ptop, &pbottom);
    ASSERT_EQ(theirs.size(), ours.size());
    // One row of slack allows for the two rasterisers rounding edges differently.
    EXPECT_NEAR(top, ptop, 1);
    EXPECT_NEAR(bottom, pbottom, 1);
    int differing = 0, inked = 0;
    // Shifts of one column are tolerated: ink at column 50 in poppler's page matches ink at 49, 50
    // or 51 here.
    for (size_t x = 0; x < ours.size(); x++) {
        inked += theirs[x];
        // A column counts as differing when neither it nor a neighbour matches poppler's ink.
        const bool near = (x > 0 && ours[x - 1] == theirs[x]) || ours[x] == theirs[x] ||
                          (x + 1 < ours.size() && ours[x + 1] == theirs[x]);
        differing += !near;
    }
    // Two blank pages would agree perfectly, so a minimum of inked columns is required as well.
    EXPECT_GT(inked, 80);
    EXPECT_LT(differing, 3);
}

// Objects are numbered from 1 by their place in the list: the page is 3, its contents 4 and the
// Helvetica font 5. The extras therefore start at 6, and resources must refer to them by those
// numbers. The stream length counts the content alone, not the line feed before "endstream".
std::string PdfTest_pageBytesWith(const std::string &content, const std::string &resources,
                                  const std::vector<std::string> &extras)
{
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources + " /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    objs.insert(objs.end(), extras.begin(), extras.end());
    return pdfFromObjects(objs);
}
