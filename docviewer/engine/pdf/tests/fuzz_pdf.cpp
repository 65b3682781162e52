// Fuzz target of the PDF agent: the first byte picks the reader, the rest is its input. 0 the
// lexer over the bytes; 1 the bytes as a whole file (header, cross-reference tables, security,
// page tree, content); 2 the bytes as the content stream of a one-page file; 3 a compact (CFF)
// font program (also as a CID font's); 4 a Type 1 font program; 5 a ToUnicode map; 6 a text CMap
// and a string decoded through it; 7 a binary CMap and a binary UCS-2 table; 8 CCITT fax data
// behind four bytes of parameters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config.h"
#include "edr_doc.h"
#include "engine.h"
#include "font.h"
#include "pal_mem.h"
#include "pdf_agent.h"
#include "pdf_document.h"
#include "pdf_image.h"
#include "stream.h"
#include "cff_font.h"
#include "cmap.h"
#include "font_internal.h"
#include "pdf_glyphnames.h"
#include "type1_font.h"

std::string PdfTest_pageBytes(const std::string &content, const std::string &resources, const std::string &extra);

namespace {

// One engine for every input: starting the font engine costs far more than one input.
struct FuzzEngine {
    Engine_Context *ctx = nullptr;
    FuzzEngine()
    {
        Engine_HostOptions options{};
        ctx = Engine_newContext();
        Font_installEngineModule(ctx);
        Engine_init(ctx, &options);
        const std::string url = std::string("file://root") + PDF_FONT_FOLDER + "/";
        const std::u16string wide(url.begin(), url.end());
        Engine_start(ctx, nullptr, wide.c_str(), u"/nonexistent-pdf-fuzz-data", [](Engine_Context *) { return 0; });
        ctx->pal.config = Config_create(ctx, u"ZQKPDFFUZZ");
    }
    ~FuzzEngine()
    {
        Engine_destroy(ctx);
        Engine_freeContext(ctx);
    }
};

void lexAll(const uint8_t *data, size_t size)
{
    Stream *s = Stream_openMemory(data, size);
    PdfLexer *lx = nullptr;
    if (s && PdfLexer_create(&lx, s) == 0) {
        for (int i = 0; i < 100000; i++) {
            PdfObject o{};
            int got = 0;
            const int e = PdfLexer_next(nullptr, lx, &o, &got);
            if (e == PDF_ERR_KEYWORD) {
                PdfLexer_getByte(lx); // step over the refused word, as a reader would
                continue;
            }
            if (e || !got)
                break;
            PdfObject_release(&o, 0);
        }
    }
    PdfLexer_destroy(lx);
    Stream_close(s);
}

void openFile(Engine_Context *ctx, const std::string &bytes)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    if (Edr_Doc_create(ctx, &doc, &root))
        return;
    auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size() + 1));
    PdfDocument *pdf = nullptr;
    if (data) {
        memcpy(data, bytes.data(), bytes.size());
        if (Pdf_createDocumentFromMemory(&pdf, ctx, data, bytes.size(), doc, root) == 0) {
            Pdf_convertPages(pdf);
            Pdf_closeDocument(pdf);
        }
    }
    Edr_Doc_release(doc);
}

// A font program read into a face that is thrown away.
void loadProgram(Engine_Context *ctx, const uint8_t *data, size_t size, bool type1)
{
    GlyphNameMap *names = nullptr;
    if (GlyphNames_createMap(&names))
        return;
    FontFace *face = nullptr;
    char16_t *codes = nullptr;
    if (type1) {
        Stream *s = Stream_openMemory(data, size);
        if (s)
            Type1_loadFace(s, ctx, names, &face, &codes);
        Stream_close(s);
    } else {
        CffFont *font = nullptr;
        Stream *stream = Stream_openMemory(data, size);
        if (stream && Cff_open(stream, &font) == 0) {
            const char *const *fontNames = nullptr;
            int32_t count = 0;
            char *text = nullptr;
            Cff_getNames(font, &fontNames, &count);
            if (Cff_getString(font, 391, &text) == 0)
                Pal_Mem_free(text);
            Cff_loadFace(font, 0, ctx, names, &face, &codes, 0);
        }
        Cff_close(font);
        if (stream)
            Stream_close(stream);
    }
    FontFace_destroy(face);
    if (!type1) {
        // As the program of a CID font: its CIDs, and a face keyed by characters.
        static uint8_t present[8192];
        static char16_t cidCodes[65536];
        for (uint32_t c = 0; c < 65536; c++)
            cidCodes[c] = char16_t(c ? 0x4E00 + c % 20000 : 0);
        face = nullptr;
        if (Cff_cidSet(data, size, present) == 0 && Cff_loadCidFace(data, size, ctx, cidCodes, &face) == 0)
            FontFace_destroy(face);
    }
    Pal_Mem_free(codes);
    GlyphNames_destroyMap(names);
}

// Fax data: K (-1, 0 or 1), the flags EndOfLine, EncodedByteAlign, EndOfBlock and two
// damaged rows allowed, columns and rows from the first four bytes.
void decodeFax(const uint8_t *data, size_t size)
{
    if (size < 4)
        return;
    const int32_t params[8] = {int32_t(data[0] % 3) - 1, data[1] & 1, (data[1] >> 1) & 1, (data[1] >> 2) & 1, 0,
                               (data[1] >> 3) & 1 ? 2 : 0, 1 + data[2] * 8, 1 + data[3] % 64};
    static uint8_t pixels[(1 + 255 * 8) * 64];
    PdfImage_decodeFax(data + 4, size - 4, params, pixels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzEngine engine;
    if (size < 1)
        return 0;
    const int which = data[0] % 9;
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);
    if (which == 0)
        lexAll(data + 1, size - 1);
    else if (which == 1)
        openFile(engine.ctx, body);
    else if (which == 2)
        openFile(engine.ctx, PdfTest_pageBytes(body, "<< /Font << /F1 5 0 R >> >>", ""));
    else if (which == 3 || which == 4)
        loadProgram(engine.ctx, data + 1, size - 1, which == 4);
    else if (which == 8)
        decodeFax(data + 1, size - 1);
    else if (which == 5) {
        uint16_t *table = nullptr;
        Stream *s = Stream_openMemory(data + 1, size - 1);
        if (s)
            Cmap_readToUnicode(s, &table);
        Pal_Mem_free(table);
        if (s)
            Stream_close(s);
    } else {
        Cmap *cmap = nullptr;
        uint16_t *table = nullptr;
        if (which == 6) {
            Stream *s = Stream_openMemory(data + 1, size - 1);
            if (s) {
                Cmap_readStream(engine.ctx, nullptr, s, &cmap);
                Stream_close(s);
            }
        } else {
            Cmap_readBinary(engine.ctx, nullptr, data + 1, size - 1, 0, &cmap);
        }
        if (cmap) {
            char16_t *text = nullptr;
            int32_t n = 0;
            Cmap_decode(cmap, 0, data + 1, size - 1, &text, &n, engine.ctx);
            Pal_Mem_free(text);
        }
        Cmap_destroy(cmap);
        if (which == 7 && Cmap_readUcs2Binary(data + 1, size - 1, &table) == 0)
            Pal_Mem_free(table);
    }
    return 0;
}
