// Face matching and Font handles: the single-name lookup, the three passes over the requested
// names, fallback and override faces, base-14 synthesis metrics, synthetic italics, and the face
// instances that open handles share.
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "font_faces.h"
#include "font_internal.h"
#include "pal_mem.h"
#include "ustring.h"

namespace {

// Turns a list of requested family names into an ordered chain of faces and wraps that chain in a
// reference-counted Font. FontEngine_matchFaces fills the chain, first from the names, then from
// their configured substitutes, then from a catch-all family, and afterwards adds fallbacks, an
// override face and standard-width wrappers. Font_open turns each chain entry into a FaceInstance,
// shared between fonts unless the entry is a wrapper made for this request. The engine lock guards
// the instance table and the reference counts, so the helpers that touch them run with it held.
const char kEmbeddedPrefix[] = "drovanEmbedded";

// Sums the differences of three 4-bit fields, lower being closer. Face 0x104 against request 0x007
// gives 1 + 0 + 3 = 4; the largest possible result is 45, so the distance ranks faces within a
// name match.
int32_t styleDistance(uint32_t face, uint32_t request)
{
    const int32_t slant = std::abs(int32_t((face >> 8) & 0xF) - int32_t((request >> 8) & 0xF));
    const int32_t second = std::abs(int32_t((face >> 4) & 0xF) - int32_t((request >> 4) & 0xF));
    const int32_t weight = std::abs(int32_t(face & 0xF) - int32_t(request & 0xF));
    return slant + second + weight;
}

bool equalNoCase(const char *a, size_t al, const char *b, size_t bl) { return al == bl && !Pal_strnicmp(a, b, al); }

using Chain = FontChain;

bool inChain(const Chain &c, const FontFace *f)
{
    for (int32_t i = 0; i < c.count; i++)
        if (c.faces[i] == f)
            return true;
    return false;
}

// Adds one lookup result to the chain; false once the chain is full.
bool take(Chain &c, FontFace *face, uint32_t score)
{
    // Scores above 0xEFFF mean that the name did not match. A rejected result does not end the
    // caller's loop; only a full chain does.
    if (!face || score > 0xEFFF)
        return c.count < FONT_MATCH_MAX;
    // An altered face never enters the chain itself. Its parent does the drawing, while c.altered
    // remembers it for the Font; a later altered match replaces an earlier one.
    if (face->kind == FACE_KIND_ALTER) {
        c.altered = face;
        face = face->parent;
        if (!face)
            return c.count < FONT_MATCH_MAX;
    }
    if (!inChain(c, face) && c.count < FONT_MATCH_MAX)
        c.faces[c.count++] = face;
    return c.count < FONT_MATCH_MAX;
}

// Pass 2: the "[Defaults]" substitutes of one name, the first that matches.
int lookupDefaults(FontEngine *fe, const char *name, size_t len, uint32_t style, FontFace **face, uint32_t *score)
{
    *face = nullptr;
    *score = 0xFFFF;
    const PairArray &d = fe->table.defaults;
    for (int32_t i = 0; i < d.count; i++) {
        const char *family = static_cast<const char *>(d.items[i].first);
        if (!equalNoCase(family, strlen(family), name, len))
            continue;
        const char *p = static_cast<const char *>(d.items[i].second);
        while (*p) {
            const char *end = strchr(p, ',');
            const char *stop = end ? end : p + strlen(p);
            const char *a = p, *b = stop;
            // Blanks around an item are trimmed, so " Abc , Def" looks up "Abc" and then "Def";
            // empty items are skipped.
            while (a < b && FontText_isSpace(*a))
                a++;
            while (b > a && FontText_isSpace(b[-1]))
                b--;
            if (b > a) {
                int rc = FontEngine_lookupFamily(fe, a, size_t(b - a), style, face, score);
                if (rc)
                    return rc;
                // The lookup also reports a nearest face when no name matched, so the score, not
                // the pointer, decides whether this substitute counts.
                if (*score <= 0xEFFF)
                    return 0;
            }
            if (!end)
                break;
            p = end + 1;
        }
        // The first entry for the family settles the matter: if none of its substitutes match,
        // later entries are not tried and the score stays at 0xFFFF.
        return 0;
    }
    return 0;
}

} // namespace

int FontEngine_matchFaces(FontEngine *fe, const char *const *names, int32_t count, uint32_t style, Matrix *matrix,
                          FontChain *chain)
{
    Chain &c = *chain;
    // Reset before the first return, so that callers can run dropWrappers on the chain even when
    // matching fails.
    c = Chain{};
    const int loaded = FontEngine_loadFaces(fe);
    if (loaded)
        return loaded;
    for (int32_t i = 0; i < count; i++) {
        if (!names[i])
            continue;
        FontFace *f = nullptr;
        uint32_t s = 0xFFFF;
        int rc = FontEngine_lookupFamily(fe, names[i], strlen(names[i]), style, &f, &s);
        if (rc)
            return rc;
        if (!take(c, f, s))
            break;
    }
    // Substitutes are consulted only if none of the names produced a face; a single direct match
    // is enough to skip them.
    if (!c.count) {
        for (int32_t i = 0; i < count; i++) {
            if (!names[i])
                continue;
            FontFace *f = nullptr;
            uint32_t s = 0xFFFF;
            int rc = lookupDefaults(fe, names[i], strlen(names[i]), style, &f, &s);
            if (rc)
                return rc;
            if (!take(c, f, s))
                break;
        }
    }
    if (!c.count) {
        const char *any = "sans-serif";
        for (int32_t i = 0; i < fe->table.defaults.count; i++) {
            const char *family = static_cast<const char *>(fe->table.defaults.items[i].first);
            if (family[0] == '*') {
                // The value of a "*" entry is used whole as one family name; unlike other entries
                // it is not split at commas.
                any = static_cast<const char *>(fe->table.defaults.items[i].second);
                break;
            }
        }
        FontFace *f = nullptr;
        uint32_t s = 0;
        int rc = FontEngine_lookupFamily(fe, any, strlen(any), style, &f, &s);
        if (rc)
            return rc;
        // Passing 0 instead of s accepts the nearest face by style even if its name did not match,
        // so this last pass can still fill the chain.
        take(c, f, 0);
    }
    // A chain led by a synthesised face gets no fallbacks. Otherwise they fill the places left
    // below FONT_MATCH_MAX, without duplicates.
    if (!(c.count && c.faces[0]->kind == FACE_KIND_FORGE)) {
        for (int32_t i = 0; i < fe->fallbackCount && c.count < FONT_MATCH_MAX; i++)
            if (!inChain(c, fe->fallback[i]))
                c.faces[c.count++] = fe->fallback[i];
    }
    // An "override" face of the first face's family goes in front of it.
    int32_t firstReal = 0;
    if (c.count && c.faces[0]->name) {
        const char *n = c.faces[0]->name;
        const char *colon = strchr(n, ':');
        const size_t len = colon ? size_t(colon - n) : strlen(n);
        for (int32_t i = 0; i < fe->table.faces.count; i++) {
            auto *f = static_cast<FontFace *>(fe->table.faces.items[i].second);
            // FontName_matches returns 0 on success, so this skips the first face itself and those
            // that lack either the family name or the name "override".
            if (f == c.faces[0] || FontName_matches(f->name, n, len) || FontName_matches(f->name, "override", 8))
                continue;
            FontFace *old = c.faces[0];
            int32_t at = -1;
            for (int32_t k = 0; k < c.count; k++)
                if (c.faces[k] == f)
                    at = k;
            // An override not yet in the chain gets a new last place, pushing out the final entry
            // if the array is full. No wrappers exist at this point, so their flags need no
            // shifting.
            if (at < 0) {
                if (c.count == FONT_CHAIN_MAX)
                    c.count--;
                at = c.count++;
            }
            // Moves only the entries before the override's old place. With A, B, F and F at 2, two
            // entries shift and the chain becomes F, A, B.
            memmove(&c.faces[1], &c.faces[0], sizeof(FontFace *) * size_t(at));
            c.faces[0] = f;
            // This writes to the face record, not to the chain, so the new ascent and descent
            // outlast this match.
            old->ascent = f->ascent;
            old->descent = f->descent;
            // Keeps the override out of the standard-width loop below, which starts at the face it
            // displaced.
            firstReal = 1;
            break;
        }
    }
    if ((style & FONT_BASE14_METRICS) && count > 0 && names[0] && c.count > firstReal && fe->base14) {
        struct Base14Entry *e = nullptr;
        int rc = Base14_getMetrics(fe->ctx, fe->base14, names[0], strlen(names[0]), &e);
        if (rc)
            return rc;
        // Every face that may draw the family's characters takes the standard widths, the
        // fallbacks too: a dingbat or Symbol sign the first face lacks would otherwise move the
        // rest of its run by the fallback's own advance. The spaces face keeps its widths.
        for (int32_t i = firstReal; e && i < c.count; i++) {
            if (c.faces[i] == fe->spaces)
                continue;
            FontFace *s = nullptr;
            rc = FontFace_createSynthesisMetrics(c.faces[i], e, &s);
            if (rc)
                return rc;
            if (s) {
                // The wrapper takes the plain face's place and is flagged at once, so if a later
                // face fails, the caller's dropWrappers still finds the ones already made.
                c.faces[i] = s;
                c.wrapper[i] = true;
                c.entry = e;
            }
        }
    }
    // Slants the text when an italic style was asked for and the leading face has none. The shear
    // term 0x366A is about 0.21 of the 0x10000 diagonal. Callers without a matrix get no slant.
    if (matrix && c.count && (style & 0x300) && !(c.faces[0]->style & 0x300)) {
        const Matrix shear{0x10000, 0, 0x366A, 0x10000, 0, 0};
        Matrix_concat(matrix, &shear);
    }
    return 0;
}

namespace {

// Documents made with the Symbol, ZapfDingbats or Wingdings font store its codes as U+F000 plus
// the code (the fonts' own character maps say so).
int32_t symbolFontKind(const char *family)
{
    if (!family)
        return FONT_OWN_CODES_NONE;
    const size_t n = strlen(family);
    if (equalNoCase(family, n, "Symbol", 6))
        return FONT_OWN_CODES_SYMBOL;
    if (equalNoCase(family, n, "ZapfDingbats", 12))
        return FONT_OWN_CODES_DINGBATS;
    if (equalNoCase(family, n, "Wingdings", 9))
        return FONT_OWN_CODES_WINGDINGS;
    return FONT_OWN_CODES_NONE;
}

// One request matched under the lock: the chain with the synthesis-metrics wrappers it made.
int matchRequest(FontEngine *fe, const char *const *names, int32_t count, uint32_t style, Matrix *matrix, Chain &c)
{
    int rc = FontEngine_matchFaces(fe, names, count, style, matrix, &c);
    // An empty chain becomes an error here, so on success callers may read c.faces[0] without a
    // check.
    return !rc && !c.count ? FONT_ERR_NO_FACES : rc;
}

// Destroys the wrappers of the chain that no instance took over.
void dropWrappers(FontEngine *fe, Chain &c)
{
    for (int32_t i = 0; i < FONT_CHAIN_MAX; i++) {
        if (!c.wrapper[i])
            continue;
        // Each wrapper destroyed is paired with one Base14_release. Clearing the flag afterwards
        // keeps a second call from doing it again.
        FontFace_destroy(c.faces[i]);
        Base14_release(fe->base14, c.entry);
        c.wrapper[i] = false;
    }
}

// Finds or creates the instance for a face. Wrappers are not shareable, since each is made for one
// request and is destroyed along with its instance.
int acquireInstance(FontEngine *fe, FontFace *face, bool shareable, FaceInstance **out)
{
    if (shareable) {
        for (int32_t i = 0; i < fe->instanceCount; i++) {
            if (fe->instances[i]->face == face) {
                fe->instances[i]->refs++;
                *out = fe->instances[i];
                return 0;
            }
        }
    }
    if (fe->instanceCount == fe->instanceCapacity) {
        const int32_t cap = fe->instanceCapacity ? fe->instanceCapacity * 2 : 8;
        auto *g = static_cast<FaceInstance **>(Pal_Mem_realloc(fe->instances, sizeof(FaceInstance *) * size_t(cap)));
        if (!g)
            return 1;
        // Stored before the next allocation, which may fail; the table is then merely larger, with
        // its count unchanged.
        fe->instances = g;
        fe->instanceCapacity = cap;
    }
    auto *inst = static_cast<FaceInstance *>(Pal_Mem_calloc(1, sizeof(FaceInstance)));
    if (!inst)
        return 1;
    inst->refs = 1;
    inst->face = face;
    // One use per instance, however many fonts share it; FaceInstance_release gives it back with
    // the last reference.
    FontFace_addUser(face);
    fe->instances[fe->instanceCount++] = inst;
    *out = inst;
    return 0;
}

} // namespace

int FontEngine_lookupFamily(FontEngine *fe, const char *name, size_t length, uint32_t style, FontFace **face,
                            uint32_t *score)
{
    *face = nullptr;
    *score = 0xFFFF;
    const size_t prefix = sizeof kEmbeddedPrefix - 1;
    // Embedded names must match exactly, including case, and are sought in the full face list. An
    // unknown one returns 0 with a null face rather than a similar-looking substitute.
    if (length >= prefix && !memcmp(name, kEmbeddedPrefix, prefix)) {
        for (int32_t i = 0; i < fe->list.count; i++) {
            const char *n = fe->list.faces[i]->name;
            if (n && strlen(n) == length && !memcmp(n, name, length)) {
                *face = fe->list.faces[i];
                *score = 0;
                return 0;
            }
        }
        return 0;
    }
    const PairArray &t = fe->table.faces;
    if (!t.count)
        return FONT_ERR_NO_FACES;
    uint32_t best = 0xFFFF;
    FontFace *bestFace = static_cast<FontFace *>(t.items[0].second);
    const uint32_t request = style & ~uint32_t(FONT_BASE14_METRICS);
    for (int32_t i = 0; i < t.count; i++) {
        auto *f = static_cast<FontFace *>(t.items[i].second);
        // The name result and the style distance form one score: a matching name with weight 4
        // against a requested 7 scores 0 + 3 = 3.
        const uint32_t s = uint32_t(FontName_matches(f->name, name, length)) + uint32_t(styleDistance(f->style, request));
        // The strict comparison lets the earlier table entry win a tie, so table order matters.
        if (s < best) {
            best = s;
            bestFace = f;
        }
    }
    *face = bestFace;
    *score = best;
    return 0;
}

void FaceInstance_release(FontEngine *fe, FaceInstance *inst)
{
    // Everything below runs only for the last reference. The caller must hold the engine lock, as
    // the instance table and both caches are changed.
    if (!inst || --inst->refs > 0)
        return;
    FontFace *face = inst->face;
    FontFace_dropUser(face);
    for (int32_t i = 0; i < fe->instanceCount; i++) {
        if (fe->instances[i] == inst) {
            memmove(&fe->instances[i], &fe->instances[i + 1], sizeof(FaceInstance *) * size_t(fe->instanceCount - i - 1));
            fe->instanceCount--;
            break;
        }
    }
    // The caches are purged while the instance and its face still exist, since both may be freed
    // below.
    PathCache_purgeInstance(fe->pathCache, inst);
    GlyphCache_purgeInstance(fe->glyphCache, inst);
    if (face->kind == FACE_KIND_SYNTH_METRICS) {
        // The metrics entry is read from the wrapper first, because destroying the wrapper takes
        // kindData with it.
        struct Base14Entry *e = static_cast<struct Base14Entry *>(face->kindData);
        FontFace_destroy(face);
        Base14_release(fe->base14, e);
    }
    Pal_Mem_free(inst);
}

int Font_open(Engine_Context *ctx, const char *const *names, int32_t nameCount, uint32_t style, const Matrix *matrix,
              Font **out)
{
    if (!out)
        return FONT_ERR_BAD_ARGUMENT;
    *out = nullptr;
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe || (nameCount > 0 && !names))
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(fe);
    Matrix m;
    if (matrix)
        m = *matrix;
    else
        Matrix_setIdentity(&m);
    Chain c;
    // A null matrix is passed on as null, which turns the synthetic slant off; the font then keeps
    // the identity set above.
    int rc = matchRequest(fe, names, nameCount, style, matrix ? &m : nullptr, c);
    auto *font = rc ? nullptr : static_cast<Font *>(Pal_Mem_calloc(1, sizeof(Font)));
    if (!rc && !font)
        rc = 1;
    for (int32_t i = 0; !rc && i < c.count; i++) {
        rc = acquireInstance(fe, c.faces[i], !c.wrapper[i], &font->inst[i]);
        if (!rc) {
            // The count grows only after success, so cleanup knows what to undo. If entry 2 of 4
            // fails, instances 0 and 1 are released here and wrappers still flagged at 2 and 3 go
            // through dropWrappers.
            font->count = i + 1;
            c.wrapper[i] = false; /* the instance owns it now */
        }
    }
    if (rc) {
        if (font) {
            for (int32_t i = 0; i < font->count; i++)
                FaceInstance_release(fe, font->inst[i]);
            Pal_Mem_free(font);
        }
        dropWrappers(fe, c);
        FontEngine_unlock(fe);
        return rc;
    }
    font->engine = fe;
    font->matrix = m;
    font->altered = c.altered;
    font->refs = 1;
    // Decided by the first requested name, not by the face found, so a Symbol request keeps its
    // own codes even when another face draws it.
    font->ownCodes = nameCount > 0 ? symbolFontKind(names[0]) : FONT_OWN_CODES_NONE;
    FontEngine_unlock(fe);
    *out = font;
    return 0;
}

Font *Font_addRef(Font *font)
{
    if (!font)
        return nullptr;
    FontEngine_lock(font->engine);
    font->refs++;
    FontEngine_unlock(font->engine);
    return font;
}

void Font_close(Font *font)
{
    if (!font)
        return;
    // Kept in a local because the font may be freed before the unlock.
    FontEngine *fe = font->engine;
    FontEngine_lock(fe);
    if (--font->refs <= 0) {
        for (int32_t i = 0; i < font->count; i++)
            FaceInstance_release(fe, font->inst[i]);
        Pal_Mem_free(font);
    }
    FontEngine_unlock(fe);
}

int FontEngine_createAlterFace(Engine_Context *ctx, const char *const *names, int32_t nameCount, uint32_t style,
                               FontFace **out)
{
    if (!out)
        return FONT_ERR_BAD_ARGUMENT;
    *out = nullptr;
    FontEngine *fe = FontEngine_of(ctx);
    if (!fe || (nameCount > 0 && !names))
        return FONT_ERR_BAD_ARGUMENT;
    FontEngine_lock(fe);
    Chain c;
    int rc = matchRequest(fe, names, nameCount, style, nullptr, c);
    FontFace *root = rc ? nullptr : c.faces[0];
    // The climb must finish before dropWrappers runs, since a wrapper's parent link is lost with
    // it. It ends at a face that has no parent.
    while (root && root->parent)
        root = root->parent;
    // The match's own wrappers go; the altered face stands on the root face.
    dropWrappers(fe, c);
    FontFace *f = nullptr;
    // The root is not null here, because a successful match has at least one face. The result
    // belongs to the caller until it is added to the engine or given to FontFace_destroy.
    if (!rc)
        rc = FontFace_create(ctx, FACE_KIND_ALTER, root->fillRule, root, &f);
    FontEngine_unlock(fe);
    *out = f;
    return rc;
}
