// The render driver: a started engine with the font engine, the image library and the PDF agent;
// the document opened page by page as a page-on-demand document (the open translates page 1 and
// leaves the others pending), each page asked for built on its own, laid out, and its view drawn
// into a white RGB565 picture at the asked resolution once its pictures have decoded. Page n thus
// costs its own translation, as in the viewer's page-on-demand mode, not that of every page.
#include "pdf_render.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmap.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "font.h"
#include "image.h"
#include "layout.h"
#include "layout_view.h"
#include "pdf_agent.h"
#include "urlservices.h"

// Qt last: its keyword macros would rename fields of the engine's headers.
#include <QImage>
#include <QString>

namespace {

const int64_t kMaxPixels = int64_t(64) << 20;
const int32_t kMaxSide = 32767;
const auto kPictureDeadline = std::chrono::seconds(120);

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Pictures decode on the image library's threads: wait (generously) until each is final.
bool picturesFinal(Edr_Node *n, Clock::time_point deadline)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) == EDR_NODE_GROUP && !picturesFinal(c, deadline))
            return false;
        if (Edr_Node_getType(c) != EDR_NODE_RESOURCE || !c->u.resource.image)
            continue;
        for (;;) {
            uint32_t status = 0;
            Image_getInfo(static_cast<Image *>(c->u.resource.image), nullptr, nullptr, &status);
            if (status & IMAGE_STATUS_FINAL)
                break;
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

struct Engine {
    Engine_Context *ctx = nullptr;
    Engine_HostOptions options{};
    bool urlServices = false;
    Edr_Doc *doc = nullptr;

    int start(const PdfRenderOptions &o)
    {
        Web_installUrlServices();
        urlServices = true;
        ctx = Engine_newContext();
        if (!ctx || Font_installEngineModule(ctx) || Pdf_installAgent(ctx) || Image_installEngineModules(ctx) ||
            Engine_init(ctx, &options))
            return PDF_RENDER_NO_ENGINE;
        const std::string url = std::string("file://root") + (o.fontFolder ? o.fontFolder : PDF_RENDER_FONT_FOLDER) + "/";
        const std::u16string wide(url.begin(), url.end());
        const QString data = QString::fromUtf8(o.imageData ? o.imageData : PDF_RENDER_IMAGE_DATA);
        if (Engine_start(ctx, nullptr, wide.c_str(), reinterpret_cast<const char16_t *>(data.utf16()),
                         [](Engine_Context *) { return 0; }))
            return PDF_RENDER_NO_ENGINE;
        return 0;
    }
    ~Engine()
    {
        if (doc)
            Edr_Doc_release(doc);
        if (ctx) {
            Engine_destroy(ctx);
            Engine_freeContext(ctx);
        }
        if (urlServices)
            Web_removeUrlServices();
    }
};

const Edr_AgentOps *pdfAgent(Engine_Context *ctx)
{
    for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
        if (e->ops.open == Pdf_agentOpen)
            return &e->ops;
    return nullptr;
}

// Builds a pending page as the document core's page loop does: the page is built, the one shown
// before it let go, and it becomes the current page.
int buildPage(Edr_Doc *doc, const Edr_AgentOps *ops, int index)
{
    const int previous = Edr_Doc_getCurrentPage(doc);
    if (index == previous)
        return 0;
    Edr_Doc_setPagePending(doc, index, 0, 1);
    if (int rc = ops->buildPage(doc, index, 0, 0)) {
        Edr_Doc_setPagePending(doc, index, 1, 1);
        return rc;
    }
    Edr_Doc_setPagePending(doc, previous, 1, 1);
    Edr_Doc_setPagePending(doc, index, 0, 0);
    return Edr_Doc_setCurrentPage(doc, index);
}

int layOut(Edr_Doc *doc, Edr_Node *root)
{
    Edr_readLock(doc);
    const int laid = Layout_layoutDocument(doc);
    Edr_readUnlock(doc);
    if (laid)
        return PDF_RENDER_NO_LAYOUT;
    return picturesFinal(root, Clock::now() + kPictureDeadline) ? 0 : PDF_RENDER_DRAW_FAILED;
}

int writePage(Edr_Doc *doc, int32_t index, int32_t dpi, const std::string &path)
{
    Rect bounds{};
    if (LayoutView_getBounds(nullptr, doc, index + 1, 0, &bounds))
        return PDF_RENDER_NO_LAYOUT;
    const double scale = dpi / 96.0;
    const double w = (bounds.x1 - bounds.x0) / 65536.0 * scale, h = (bounds.y1 - bounds.y0) / 65536.0 * scale;
    if (!(w >= 0.5 && h >= 0.5) || w > kMaxSide || h > kMaxSide || int64_t(w + 0.5) * int64_t(h + 0.5) > kMaxPixels)
        return PDF_RENDER_TOO_LARGE;
    const int32_t width = int32_t(w + 0.5), height = int32_t(h + 0.5);
    std::vector<uint16_t> pixels(size_t(width) * size_t(height), 0xFFFF);
    Bitmap target{};
    target.width = width;
    target.height = height;
    target.stride = width * 2;
    target.pixels = reinterpret_cast<uint8_t *>(pixels.data());
    target.format = 4; /* RGB565 */
    target.unitScale = 0x10000;
    const int32_t s = int32_t(scale * 65536 + 0.5);
    const Matrix toTarget{s, 0, 0, s, int32_t(-int64_t(bounds.x0) * s / 65536), int32_t(-int64_t(bounds.y0) * s / 65536)};
    if (LayoutView_render(nullptr, doc, index + 1, 0, &toTarget, &target, nullptr))
        return PDF_RENDER_DRAW_FAILED;
    const QImage image(reinterpret_cast<const uchar *>(pixels.data()), width, height, width * 2, QImage::Format_RGB16);
    return image.save(QString::fromStdString(path), "PNG") ? 0 : PDF_RENDER_WRITE_FAILED;
}

} // namespace

int PdfRender_run(const char *pdfPath, const char *outPrefix, const PdfRenderOptions *options, PdfRenderResult *result)
{
    const Clock::time_point t0 = Clock::now();
    PdfRenderResult r{};
    int rc = 0;
    const PdfRenderOptions o = options ? *options : PdfRenderOptions{};
    const int32_t dpi = o.dpi ? o.dpi : 96;
    std::string bytes;
    Engine e;
    if (!pdfPath || !outPrefix || dpi < 1 || dpi > 2400 || o.firstPage < 0 || o.lastPage < 0) {
        rc = PDF_RENDER_BAD_ARGUMENT;
    } else {
        std::ifstream in(pdfPath, std::ios::binary);
        std::ostringstream b;
        b << in.rdbuf();
        bytes = b.str();
        if (!in || bytes.empty())
            rc = PDF_RENDER_NO_FILE;
    }
    if (!rc)
        rc = e.start(o);
    const Edr_AgentOps *ops = rc ? nullptr : pdfAgent(e.ctx);
    if (!rc && !ops)
        rc = PDF_RENDER_NO_ENGINE;
    Edr_Node *root = nullptr;
    if (!rc && Edr_Doc_create(e.ctx, &e.doc, &root))
        rc = PDF_RENDER_NO_ENGINE;
    if (!rc) {
        e.doc->pageOnDemand = 1;
        Edr_Doc_setAgent(e.doc, ops); // as the core's load job does before an open
        Edr_Stream *s = nullptr;
        if (Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/pdf", pdfPath, &s))
            rc = PDF_RENDER_NO_FILE;
        else if ((r.agentCode = ops->open(e.ctx, ops, nullptr, s, e.doc, root)) != 0)
            rc = PDF_RENDER_NO_DOCUMENT;
    }
    if (!rc)
        r.pageCount = Edr_Doc_getPageCount(e.doc);
    const int32_t first = o.firstPage ? o.firstPage : 1, last = o.lastPage ? o.lastPage : r.pageCount;
    if (!rc && (first > last || last > r.pageCount))
        rc = PDF_RENDER_NO_PAGE;
    for (int32_t n = first; !rc && n <= last; n++) {
        if ((r.agentCode = buildPage(e.doc, ops, n - 1)) != 0)
            rc = PDF_RENDER_NO_DOCUMENT;
        if (!rc)
            rc = layOut(e.doc, root);
        if (!rc)
            rc = writePage(e.doc, n - 1, dpi, std::string(outPrefix) + "-" + std::to_string(n) + ".png");
        if (!rc && ++r.pagesWritten == 1)
            r.firstPageMs = msSince(t0);
    }
    r.totalMs = msSince(t0);
    if (result)
        *result = r;
    return rc;
}
