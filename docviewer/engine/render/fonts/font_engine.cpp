// The font engine record and its start and stop: the font map, the folder scan, the tags and
// fallback faces, run-time faces, and the module slots through which the engine core starts it.
#include <cstdio>
#include <cstring>

#include "config.h"
#include "engine.h"
#include "font_internal.h"
#include "font_reader.h"
#include "pal_mem.h"
#include "pal_url.h"
#include "ustring.h"
#include "tt_face.h"
#include "url.h"
#include "urlstream.h"

namespace {

enum { MAP_CHUNK = 256, SECTION_NONE = 0, SECTION_BUFFERED, SECTION_DEFAULTS, SECTION_LIBRARY, SECTION_SUPPLEMENTS };

const char *const kFallbackNames[] = {"language",   "lang-vi_vn", "lang-th_th", "lang-ar_ar", "lang-bn_in",
                                      "lang-gu_in", "lang-hi_in", "lang-kn_in", "lang-pa_in", "lang-ta_in",
                                      "lang-zh_cn", "lang-zh_tw", "unicode",    "addition"};

char *dupRange(const char *a, const char *b)
{
    while (a < b && FontText_isSpace(*a))
        a++;
    while (b > a && FontText_isSpace(b[-1]))
        b--;
    char *s = static_cast<char *>(Pal_Mem_malloc(size_t(b - a) + 1));
    if (s) {
        memcpy(s, a, size_t(b - a));
        s[b - a] = 0;
    }
    return s;
}

bool wordIs(const char *a, const char *word) { return strlen(a) == strlen(word) && !Pal_strnicmp(a, word, strlen(a)); }

int growPairs(PairArray &a)
{
    if (a.count < a.capacity)
        return 0;
    const int32_t cap = a.capacity ? a.capacity * 2 : 4;
    auto *g = static_cast<FacePair *>(Pal_Mem_realloc(a.items, sizeof(FacePair) * size_t(cap)));
    if (!g)
        return 1;
    a.items = g;
    a.capacity = cap;
    return 0;
}

int addPair(PairArray &a, void *first, void *second)
{
    if (growPairs(a))
        return 1;
    a.items[a.count++] = FacePair{first, second};
    return 0;
}

void freeTextPairs(PairArray &a)
{
    for (int32_t i = 0; i < a.count; i++) {
        Pal_Mem_free(a.items[i].first);
        Pal_Mem_free(a.items[i].second);
    }
    Pal_Mem_free(a.items);
    a = PairArray{};
}

// The file's last path component, at most 31 characters, in 8-bit text.
void fileNameOf(const Url *url, char *out, size_t size)
{
    out[0] = 0;
    const char16_t *p = url ? url->path : nullptr;
    if (!p)
        return;
    const char16_t *last = p;
    for (const char16_t *q = p; *q; q++)
        if (*q == '/')
            last = q + 1;
    size_t n = 0;
    while (last[n] && n + 1 < size && n < 31) {
        out[n] = last[n] < 0x80 ? char(last[n]) : '?';
        n++;
    }
    out[n] = 0;
}

void reportSkipped(const Url *url, int rc)
{
    char *text = url ? Url_toAscii(url, URL_ALL) : nullptr;
    fprintf(stderr, "Font file skipped: %s (%d)\n", text ? text : "?", rc);
    Pal_Mem_free(text);
}

// Faces of one file go into the table each with its own copy of the URL.
int addFileFaces(FontEngine *fe, const Url *url, FontFace **faces, int32_t count, bool supplements)
{
    char file[32];
    fileNameOf(url, file, sizeof file);
    int rc = 0;
    int32_t i = 0;
    for (; i < count && !rc; i++) {
        if (supplements) {
            for (int32_t s = 0; s < fe->table.supplements.count && !rc; s++)
                if (wordIs(file, static_cast<const char *>(fe->table.supplements.items[s].first)))
                    rc = FontFace_appendName(faces[i], static_cast<const char *>(fe->table.supplements.items[s].second));
        }
        Url *copy = rc ? nullptr : Url_copy(url);
        if (!rc && !copy)
            rc = 1;
        if (!rc && addPair(fe->table.faces, copy, faces[i])) {
            Url_destroy(copy);
            rc = 1;
        }
        if (rc)
            break;
    }
    for (int32_t k = rc ? i : count; k < count; k++)
        FontFace_destroy(faces[k]);
    return rc;
}

} // namespace

// A "[Library]" line's file, named and styled as the line says, read on the first lookup.
struct LibraryFile {
    Url *url;
    char *names;
    uint32_t style;
};

namespace {

void freeLibrary(FontEngine *fe)
{
    for (int32_t i = 0; i < fe->libraryCount; i++) {
        Url_destroy(fe->library[i].url);
        Pal_Mem_free(fe->library[i].names);
    }
    Pal_Mem_free(fe->library);
    fe->library = nullptr;
    fe->libraryCount = fe->libraryCapacity = 0;
}

int parseLibrary(FontEngine *fe, char *line)
{
    char *fields[7];
    int n = 0;
    char *p = line;
    fields[n++] = p;
    while (*p && n < 7) {
        if (*p == ',') {
            *p = 0;
            fields[n++] = p + 1;
        }
        p++;
    }
    if (n < 7)
        return FONT_ERR_MAP_LINE;
    char *clean[7] = {};
    int rc = 0;
    for (int i = 0; i < 7 && !rc; i++) {
        clean[i] = dupRange(fields[i], fields[i] + strlen(fields[i]));
        if (!clean[i])
            rc = 1;
    }
    Url *url = nullptr;
    if (!rc) {
        Url *rel = Url_fromAscii(clean[6]);
        if (!rel)
            rc = FONT_ERR_MAP_LINE;
        else if ((Url_componentMask(rel) & 1) || !fe->folder)
            url = rel;
        else {
            url = Url_resolve(fe->folder, rel);
            Url_destroy(rel);
            if (!url)
                rc = 1;
        }
    }
    if (!rc && fe->libraryCount == fe->libraryCapacity) {
        const int32_t cap = fe->libraryCapacity ? fe->libraryCapacity * 2 : 4;
        auto *g = static_cast<LibraryFile *>(Pal_Mem_realloc(fe->library, sizeof(LibraryFile) * size_t(cap)));
        if (g) {
            fe->library = g;
            fe->libraryCapacity = cap;
        } else {
            rc = 1;
        }
    }
    if (!rc) {
        const uint32_t slant = wordIs(clean[1], "Italic") ? FONT_SLANT_ITALIC : wordIs(clean[1], "Oblique") ? FONT_SLANT_OBLIQUE : 0;
        const uint32_t weight = wordIs(clean[3], "Bold") ? FONT_WEIGHT_BOLD : wordIs(clean[3], "Black") ? FONT_WEIGHT_BLACK : FONT_WEIGHT_REGULAR;
        fe->library[fe->libraryCount++] = LibraryFile{url, clean[0], weight | slant};
        url = nullptr;
        clean[0] = nullptr;
    }
    Url_destroy(url);
    for (int i = 0; i < 7; i++)
        Pal_Mem_free(clean[i]);
    return rc;
}

// Loads one "[Library]" file: its first face takes the line's names and style.
int loadLibraryFile(FontEngine *fe, const LibraryFile &lib)
{
    FontFace *faces[FONT_COLLECTION_MAX];
    int32_t count = 0;
    int rc = FontFile_load(fe, lib.url, faces, &count);
    if (rc && rc != 1 && rc != 47) {
        // One bad file never stops the reading: the table goes on without it.
        reportSkipped(lib.url, rc);
        return 0;
    }
    if (rc || !count)
        return rc;
    rc = FontFace_appendName(faces[0], lib.names);
    faces[0]->style = lib.style;
    if (rc) {
        for (int32_t i = 0; i < count; i++)
            FontFace_destroy(faces[i]);
        return rc;
    }
    return addFileFaces(fe, lib.url, faces, count, false);
}

int parsePair(PairArray &a, const char *line)
{
    const char *colon = strchr(line, ':');
    if (!colon)
        return FONT_ERR_MAP_LINE;
    char *first = static_cast<char *>(Pal_Mem_malloc(size_t(colon - line) + 1));
    char *second = dupRange(colon + 1, colon + strlen(colon));
    if (!first || !second || addPair(a, first, second)) {
        Pal_Mem_free(first);
        Pal_Mem_free(second);
        return 1;
    }
    memcpy(first, line, size_t(colon - line));
    first[colon - line] = 0;
    return 0;
}

int parseLine(FontEngine *fe, char *line, int *section)
{
    const size_t len = strlen(line);
    if (!len || line[0] == '#')
        return 0;
    if (line[0] == '[' && line[len - 1] == ']') {
        *section = wordIs(line, "[Buffered]")      ? SECTION_BUFFERED
                   : wordIs(line, "[Defaults]")    ? SECTION_DEFAULTS
                   : wordIs(line, "[Library]")     ? SECTION_LIBRARY
                   : wordIs(line, "[Supplements]") ? SECTION_SUPPLEMENTS
                                                   : SECTION_NONE;
        return 0;
    }
    switch (*section) {
    case SECTION_BUFFERED: {
        FaceTable &t = fe->table;
        if (t.bufferedCount == t.bufferedCapacity) {
            const int32_t cap = t.bufferedCapacity ? t.bufferedCapacity * 2 : 4;
            auto *g = static_cast<char **>(Pal_Mem_realloc(t.buffered, sizeof(char *) * size_t(cap)));
            if (!g)
                return 1;
            t.buffered = g;
            t.bufferedCapacity = cap;
        }
        char *name = dupRange(line, line + len);
        if (!name)
            return 1;
        t.buffered[t.bufferedCount++] = name;
        return 0;
    }
    case SECTION_DEFAULTS:
        return parsePair(fe->table.defaults, line);
    case SECTION_SUPPLEMENTS:
        return parsePair(fe->table.supplements, line);
    case SECTION_LIBRARY:
        return parseLibrary(fe, line);
    default:
        return 0;
    }
}

bool goesOn(int rc) { return rc == 0 || rc == 780 || rc == 2305 || rc == FONT_ERR_UNSUPPORTED; }

int readMap(FontEngine *fe)
{
    Url *name = Url_fromAscii("map");
    Url *url = name ? Url_resolve(fe->folder, name) : nullptr;
    Url_destroy(name);
    if (!url)
        return 1;
    UrlStream *s = nullptr;
    uint32_t flags = 0;
    int rc = Url_openStream(url, URLSTREAM_READ, &s, &flags, fe->ctx);
    Url_destroy(url);
    if (rc)
        return rc == 47 || rc == 1 ? rc : 0; /* no map is no error */
    char line[FONT_MAP_LINE_MAX + 1];
    size_t used = 0;
    bool tooLong = false;
    int section = SECTION_NONE;
    auto finishLine = [&]() -> int {
        if (used && line[used - 1] == '\r')
            used--;
        line[used] = 0;
        int r = tooLong ? FONT_ERR_MAP_LINE : parseLine(fe, line, &section);
        used = 0;
        tooLong = false;
        return goesOn(r) ? 0 : r;
    };
    for (;;) {
        const uint8_t *d = nullptr;
        size_t n = 0;
        rc = UrlStream_read(s, MAP_CHUNK, &d, &n);
        if (rc || !n)
            break;
        for (size_t i = 0; i < n && !rc; i++) {
            if (d[i] == '\n') {
                rc = finishLine();
            } else if (used < FONT_MAP_LINE_MAX) {
                line[used++] = char(d[i]);
            } else {
                // A line longer than the buffer is refused whole, not cut or overrun.
                tooLong = true;
            }
        }
        UrlStream_consume(s, n);
        if (rc)
            break;
    }
    // The last line counts even without its line feed.
    if (!rc && (used || tooLong))
        rc = finishLine();
    UrlStream_close(s);
    return rc;
}

bool hasTag(const char *name, const char *tag) { return !FontName_matches(name, tag, strlen(tag)); }

void removeUnicodeTag(FontFace *f)
{
    char *n = f->name;
    if (!n)
        return;
    for (char *p = n; (p = strstr(p, "unicode")) != nullptr; p++) {
        const bool starts = p == n || p[-1] == ':';
        const bool ends = p[7] == 0 || p[7] == ':';
        if (starts && ends) {
            *(p == n ? p : p - 1) = 0;
            return;
        }
    }
}

int tagFaces(FontEngine *fe)
{
    PairArray &t = fe->table.faces;
    uint32_t most = 0;
    bool any = false;
    for (int32_t i = 0; i < t.count; i++) {
        auto *f = static_cast<FontFace *>(t.items[i].second);
        removeUnicodeTag(f);
        if ((f->name ? strlen(f->name) : 0) + 9 <= 256 && (!any || f->glyphCount > most)) {
            most = f->glyphCount;
            any = true;
        }
    }
    int rc = 0;
    for (int32_t i = 0; i < t.count && !rc && any; i++) {
        auto *f = static_cast<FontFace *>(t.items[i].second);
        if (f->glyphCount == most && (f->name ? strlen(f->name) : 0) + 9 <= 256)
            rc = FontFace_appendName(f, "unicode");
    }
    bool symbol = false, wingdings = false;
    for (int32_t i = 0; i < t.count && !rc; i++) {
        auto *f = static_cast<FontFace *>(t.items[i].second);
        const uint32_t *u = f->unicodeRange;
        if (!symbol && (u[0] & 0x1000001D) == 0x1000001D && (u[1] & 0x6075) == 0x6075) {
            symbol = true;
            if (!hasTag(f->name, "Symbol"))
                rc = FontFace_appendName(f, "Symbol");
        } else if (!wingdings && (u[0] & 0x10001000) == 0x10001000 && (u[1] & 0x7250) == 0x7250) {
            wingdings = true;
            if (!hasTag(f->name, "Wingdings"))
                rc = FontFace_appendName(f, "Wingdings");
        }
    }
    return rc;
}

int rebuildFallbacks(FontEngine *fe)
{
    fe->fallbackCount = 0;
    if (!fe->table.faces.count)
        return 0;
    for (const char *name : kFallbackNames) {
        if (fe->fallbackCount >= FONT_FALLBACK_MAX)
            break;
        FontFace *f = nullptr;
        uint32_t score = 0xFFFF;
        int rc = FontEngine_lookupFamily(fe, name, strlen(name), FONT_WEIGHT_REGULAR, &f, &score);
        if (rc)
            return rc;
        if (!f || score >= FONT_NO_MATCH)
            continue;
        bool present = false;
        for (int32_t i = 0; i < fe->fallbackCount; i++)
            present |= fe->fallback[i] == f;
        if (!present)
            fe->fallback[fe->fallbackCount++] = f;
    }
    if (fe->fallbackCount < FONT_FALLBACK_MAX && fe->spaces)
        fe->fallback[fe->fallbackCount++] = fe->spaces;
    return 0;
}

int scanFolder(FontEngine *fe, const Url *folder)
{
    UrlStream *s = nullptr;
    uint32_t flags = 0;
    int rc = Url_openStream(const_cast<Url *>(folder), URLSTREAM_DIRECTORY, &s, &flags, fe->ctx);
    if (rc)
        return rc;
    for (;;) {
        const char16_t *entry = nullptr;
        rc = UrlStream_readDirEntry(s, &entry);
        if (rc || !entry)
            break;
        const int kind = FontFile_kind(entry);
        if (kind != FACE_KIND_TTF && kind != FACE_KIND_TTC)
            continue;
        Url *rel = Url_fromString(entry);
        Url *url = rel ? Url_resolve(folder, rel) : nullptr;
        Url_destroy(rel);
        if (!url) {
            rc = 1;
            break;
        }
        FontFace *faces[FONT_COLLECTION_MAX];
        int32_t count = 0;
        rc = FontFile_load(fe, url, faces, &count);
        if (!rc)
            rc = addFileFaces(fe, url, faces, count, true);
        else if (rc != 1 && rc != 47) {
            // One bad file is reported and passed over: the files after it still load.
            reportSkipped(url, rc);
            rc = 0;
        }
        Url_destroy(url);
        if (rc)
            break;
    }
    UrlStream_close(s);
    if (!rc)
        rc = tagFaces(fe);
    if (!rc)
        rc = rebuildFallbacks(fe);
    return rc;
}

int sizeCaches(FontEngine *fe)
{
    Engine_Context *ctx = fe->ctx;
    int pathSize = 256, maskSize = 256;
    if (ctx->pal.config) {
        pathSize = Config_getInt(ctx, ctx->pal.config, u"Font Engine", u"cache.path.size", 256);
        maskSize = Config_getInt(ctx, ctx->pal.config, u"Font Engine", u"cache.clipmask.size", 256);
    }
    if (ctx->hostOptions && ctx->hostOptions->word[2]) {
        pathSize = 0;
        maskSize = 128;
    }
    int rc = PathCache_create(uint32_t(pathSize < 0 ? 0 : pathSize), &fe->pathCache);
    if (!rc)
        rc = GlyphCache_create(uint32_t(maskSize < 0 ? 0 : maskSize), &fe->glyphCache);
    return rc;
}

void destroyFaceTable(FaceTable &t)
{
    for (int32_t i = 0; i < t.faces.count; i++) {
        FontFace_destroy(static_cast<FontFace *>(t.faces.items[i].second));
        Url_destroy(static_cast<Url *>(t.faces.items[i].first));
    }
    Pal_Mem_free(t.faces.items);
    freeTextPairs(t.defaults);
    freeTextPairs(t.supplements);
    for (int32_t i = 0; i < t.bufferedCount; i++)
        Pal_Mem_free(t.buffered[i]);
    Pal_Mem_free(t.buffered);
    t = FaceTable{};
}

int baseStart(Engine_Context *ctx, const void *) { return FontEngine_create(ctx); }
void baseTeardown(Engine_Context *ctx) { FontEngine_destroy(ctx); }
// The core hands over the folder in whatever URL record the platform layer's URL services make;
// its text is parsed again here, so the font engine works whether or not the web layer's
// services are installed.
int folderStart(Engine_Context *ctx, const void *arg)
{
    const Pal_UrlServices *svc = Pal_urlServices();
    char *text = arg && svc && svc->toAscii ? svc->toAscii(static_cast<Url *>(const_cast<void *>(arg)), URL_ALL) : nullptr;
    Url *folder = text ? Url_fromAscii(text) : nullptr;
    Pal_Mem_free(text);
    if (!folder) {
        FontEngine_destroy(ctx);
        return arg ? 1 : FONT_ERR_BAD_ARGUMENT;
    }
    const int rc = FontEngine_init(ctx, folder);
    Url_destroy(folder);
    return rc;
}

} // namespace

int FaceList_append(FontEngine *fe, FontFace *face)
{
    FaceList &l = fe->list;
    if (l.count == l.capacity) {
        const int32_t cap = l.capacity ? l.capacity * 2 : 4;
        auto *g = static_cast<FontFace **>(Pal_Mem_realloc(l.faces, sizeof(FontFace *) * size_t(cap)));
        if (!g)
            return 1;
        l.faces = g;
        l.capacity = cap;
    }
    l.faces[l.count++] = face;
    return 0;
}

FontEngine *FontEngine_of(Engine_Context *ctx) { return ctx ? static_cast<FontEngine *>(ctx->fontEngine) : nullptr; }

const Url *FontEngine_folder(Engine_Context *ctx)
{
    FontEngine *fe = FontEngine_of(ctx);
    return fe ? fe->folder : nullptr;
}
void FontEngine_lock(FontEngine *fe) { Pal_Mutex_lock(&fe->lock); }
void FontEngine_unlock(FontEngine *fe) { Pal_Mutex_unlock(&fe->lock); }

int FontFile_kind(const char16_t *name)
{
    size_t n = 0;
    while (name && name[n])
        n++;
    if (n < 4 || name[n - 4] != '.')
        return 0;
    char ext[4];
    for (int i = 0; i < 3; i++) {
        char16_t c = name[n - 3 + i];
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
        ext[i] = c < 0x80 ? char(c) : '?';
    }
    ext[3] = 0;
    if (!strcmp(ext, "ttf"))
        return FACE_KIND_TTF;
    if (!strcmp(ext, "ttc"))
        return FACE_KIND_TTC;
    if (!strcmp(ext, "ef1"))
        return FACE_KIND_EF1;
    return 0;
}

int FontFile_load(FontEngine *fe, const Url *url, FontFace **faces, int32_t *count)
{
    *count = 0;
    const int kind = FontFile_kind(url->path);
    if (!kind)
        return FONT_ERR_UNSUPPORTED;
    uint32_t offsets[FONT_COLLECTION_MAX] = {0};
    int32_t n = 1;
    FontReader *probe = nullptr;
    int rc = 0;
    if (kind == FACE_KIND_TTC) {
        rc = FontReader_create(fe->ctx, url, nullptr, 0, FONT_READER_BIG_ENDIAN, &probe);
        uint32_t total = 0;
        if (!rc)
            rc = FontReader_setWindow(probe, 0, 12);
        if (!rc)
            rc = FontReader_skip(probe, 8);
        if (!rc)
            rc = FontReader_readU32(probe, &total);
        // Past six fonts a collection does not fit one file's faces: refused rather than cut.
        if (!rc && (total == 0 || total > FONT_COLLECTION_MAX))
            rc = FONT_ERR_UNSUPPORTED;
        if (!rc)
            rc = FontReader_setWindow(probe, 12, 4 * total);
        for (uint32_t i = 0; !rc && i < total; i++)
            rc = FontReader_readU32(probe, &offsets[i]);
        FontReader_destroy(probe);
        n = int32_t(total);
    }
    for (int32_t i = 0; !rc && i < n; i++) {
        FontFace *f = nullptr;
        rc = FontFace_create(fe->ctx, kind, 0, nullptr, &f);
        if (!rc)
            rc = FontReader_create(fe->ctx, url, nullptr, 0, FONT_READER_BIG_ENDIAN, &f->reader);
        if (!rc)
            rc = TrueTypeFace_load(f, offsets[i], kind == FACE_KIND_TTC ? CMAP_PREF_NONE : CMAP_KIND_UNICODE);
        if (!rc && kind != FACE_KIND_EF1)
            rc = TrueTypeFace_readName(f);
        if (f && f->reader)
            FontReader_close(f->reader);
        if (rc) {
            if (f && !f->destroy) {
                FontReader_destroy(f->reader);
                f->reader = nullptr;
                Pal_Mem_free(f->kindData);
                f->kindData = nullptr;
            }
            FontFace_destroy(f);
            break;
        }
        faces[(*count)++] = f;
    }
    if (rc) {
        for (int32_t i = 0; i < *count; i++)
            FontFace_destroy(faces[i]);
        *count = 0;
    }
    return rc;
}

int FontEngine_create(Engine_Context *ctx)
{
    if (!ctx)
        return FONT_ERR_BAD_ARGUMENT;
    if (ctx->fontEngine)
        return 0;
    auto *fe = static_cast<FontEngine *>(Pal_Mem_calloc(1, sizeof(FontEngine)));
    if (!fe)
        return 1;
    fe->ctx = ctx;
    if (Pal_Mutex_init(ctx, &fe->lock)) {
        Pal_Mem_free(fe);
        return 1;
    }
    fe->lockMade = 1;
    ctx->fontEngine = fe;
    if (FontEngine_createSpacesFace(ctx, &fe->spaces)) {
        FontEngine_destroy(ctx);
        return 1;
    }
    return 0;
}

void FontEngine_destroy(Engine_Context *ctx)
{
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe)
        return;
    if (fe->lockMade)
        Pal_Mutex_destroy(&fe->lock);
    Pal_Mem_free(fe->work);
    for (int32_t i = 0; i < fe->instanceCount; i++) {
        FaceInstance *inst = fe->instances[i];
        if (inst->face->kind == FACE_KIND_SYNTH_METRICS)
            FontFace_destroy(inst->face);
        Pal_Mem_free(inst);
    }
    Pal_Mem_free(fe->instances);
    GlyphCache_destroy(fe->glyphCache);
    PathCache_destroy(fe->pathCache);
    Base14_destroy(fe->base14);
    for (int32_t i = 0; i < fe->list.count; i++)
        FontFace_destroy(fe->list.faces[i]);
    Pal_Mem_free(fe->list.faces);
    destroyFaceTable(fe->table);
    freeLibrary(fe);
    FontFace_destroy(fe->spaces);
    Url_destroy(fe->folder);
    Pal_Mem_free(fe);
    ctx->fontEngine = nullptr;
}

int FontEngine_initBase(Engine_Context *ctx) { return FontEngine_create(ctx); }
void FontEngine_final(Engine_Context *ctx) { FontEngine_destroy(ctx); }

int FontEngine_init(Engine_Context *ctx, const Url *folder)
{
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe || !folder)
        return FONT_ERR_BAD_ARGUMENT;
    fe->folder = Url_copy(folder);
    int rc = fe->folder ? 0 : 1;
    // A map that does not read stops the start; its font files and the folder's wait for the
    // first lookup.
    if (!rc)
        rc = readMap(fe);
    if (!rc)
        rc = sizeCaches(fe);
    if (!rc) {
        fe->instanceCount = 0;
        fe->facesPending = 1;
    }
    if (rc)
        FontEngine_destroy(ctx);
    return rc;
}

int FontEngine_loadFaces(FontEngine *fe)
{
    if (!fe)
        return FONT_ERR_BAD_ARGUMENT;
    if (!fe->facesPending)
        return fe->facesResult;
    int rc = 0;
    for (int32_t i = 0; i < fe->libraryCount && !rc; i++)
        rc = loadLibraryFile(fe, fe->library[i]);
    if (!rc) {
        rc = scanFolder(fe, fe->folder);
        if (rc == 2305 || rc == FONT_ERR_UNSUPPORTED)
            rc = 0;
    }
    if (!rc)
        rc = Base14_load(fe->ctx, &fe->base14, fe->folder);
    if (rc == 47) {
        // The looking thread was asked to stop: what it read goes, and the next lookup, on
        // whichever thread, reads the files again rather than finding half a table.
        for (int32_t i = 0; i < fe->table.faces.count; i++) {
            FontFace_destroy(static_cast<FontFace *>(fe->table.faces.items[i].second));
            Url_destroy(static_cast<Url *>(fe->table.faces.items[i].first));
        }
        fe->table.faces.count = 0;
        fe->fallbackCount = 0;
        return rc;
    }
    freeLibrary(fe);
    fe->facesPending = 0;
    fe->facesResult = rc;
    return rc;
}

int FontEngine_start(Engine_Context *ctx, const Url *folder)
{
    int rc = FontEngine_create(ctx);
    if (!rc)
        rc = FontEngine_init(ctx, folder);
    return rc;
}

int FontEngine_addFolder(Engine_Context *ctx, const Url *folder)
{
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe || !folder)
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(fe);
    // The tags and fallbacks are made over every folder's faces: the start's come first.
    int rc = FontEngine_loadFaces(fe);
    if (!rc)
        rc = scanFolder(fe, folder);
    FontEngine_unlock(fe);
    return rc;
}

int FontEngine_closeFiles(Engine_Context *ctx)
{
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe)
        return 0;
    FontEngine_lock(fe);
    for (int32_t i = 0; i < fe->table.faces.count; i++) {
        auto *f = static_cast<FontFace *>(fe->table.faces.items[i].second);
        if (f->reader)
            FontReader_close(f->reader);
    }
    FontEngine_unlock(fe);
    return 0;
}

int FontEngine_addFace(Engine_Context *ctx, FontFace *face)
{
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe || !face)
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(fe);
    if (face->kind == FACE_KIND_FORGE)
        Forge_commit(face);
    const int rc = FaceList_append(fe, face);
    FontEngine_unlock(fe);
    return rc;
}

int FontEngine_removeFace(Engine_Context *ctx, FontFace *face)
{
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe || !face)
        return 0;
    FontEngine_lock(fe);
    for (int32_t i = 0; i < fe->list.count; i++) {
        if (fe->list.faces[i] == face) {
            memmove(&fe->list.faces[i], &fe->list.faces[i + 1], sizeof(FontFace *) * size_t(fe->list.count - i - 1));
            fe->list.count--;
            FontFace_destroy(face);
            break;
        }
    }
    FontEngine_unlock(fe);
    return 0;
}

int Font_installEngineModule(Engine_Context *ctx)
{
    const Engine_Module base{baseStart, nullptr, baseTeardown};
    const Engine_Module folder{folderStart, nullptr, nullptr};
    int rc = Engine_setModule(ctx, ENGINE_SLOT_FONT_BASE, &base);
    if (!rc)
        rc = Engine_setModule(ctx, ENGINE_SLOT_FONTS, &folder);
    return rc;
}
