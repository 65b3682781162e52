// Client-side image maps: maps and their areas are collected while the page parses; at its end
// every image naming a map gets one transparent group per area holding the area's outline and
// link, so hit testing and link navigation work on the regions.
#include <cstring>

#include "css.h"
#include "html_parser.h"
#include "pal_mem.h"
#include "path.h"
#include "url.h"
#include "ustring.h"

// Maps with their areas and the images that refer to them are collected in two separate lists,
// both reached through p->maps. ImageMap_begin makes a map current, ImageMap_startArea appends
// areas to it, and ImageMap_end closes it. ImageMap_addReference may come before or after the map
// it names, because names are compared only in ImageMap_resolve. That last step turns each
// matching area's coordinate text into numbers, then a path, then a group under the image.
// ImageMap_free must run while the document still exists, since the references hold its nodes.
struct HtmlArea {
    int shape; /* HTML_SHAPE_* */
    Url *link;
    char16_t *title;  /* null when none */
    char16_t *target; /* null when none or empty */
    char16_t *coords; /* null: not given (the shape says what the area covers) */
    int shapeGiven;
    HtmlArea *next;
};

// A finished map takes no more areas, but it stays in the list and can still be matched by name.
struct HtmlMap {
    int finished;
    char16_t *name;
    HtmlArea *first, *last;
    HtmlMap *next;
};

// The usemap text is kept without its leading '#', ready to compare with a map's name.
struct HtmlMapRef {
    Edr_Node *node; /* held */
    char16_t *usemap;
    HtmlMapRef *next;
};

// The current pointer is not cleared when a map ends, so code that adds to it must check finished
// as well.
struct HtmlImageMaps {
    HtmlMap *first, *current, *last;
    HtmlArea *open; /* the area whose start tag is being read, null when it was ignored */
    HtmlMapRef *refs, *lastRef;
};

namespace {

// The length is compared first, so a mere beginning such as "rec" does not pass for "rect".
bool eqI(const char16_t *v, size_t n, const char *word)
{
    return n == strlen(word) && Ustring_strnicmpAscii(v, word, n) == 0;
}

// Created on first use, so a page without maps allocates nothing. The zeroed block is a valid
// empty state; null means out of memory.
HtmlImageMaps *maps(HtmlParser *p)
{
    if (!p->maps)
        p->maps = (HtmlImageMaps *)Pal_Mem_calloc(1, sizeof(HtmlImageMaps));
    return p->maps;
}

const char16_t *attr(const char16_t *token, const HtmlAttrSlots *slots, const char16_t *name, size_t *n)
{
    return HtmlAttr_find(token, slots, HtmlAttr_lookup(name, Ustring_strlen(name)), n);
}

// A lengths outline of the area, or null (bad coordinates or out of memory: *rc says which).
struct Coords {
    // Borrowed from the caller, who must keep the list alive while this view is in use.
    const uint16_t *v;
    size_t n;
    size_t size() const { return n; }
    uint16_t operator[](size_t i) const { return v[i]; }
};

// The number of coordinates must fit the shape: a default or poly area with 4 numbers is a
// rectangle, with 6, 8 and so on a polygon; rect needs exactly 4 and circle exactly 3. The caller
// owns the returned path.
Path *outline(int shape, const Coords &c, int *rc)
{
    *rc = 0;
    // 96 pixels become 65536 units, so 48 become 32768. The product needs 64 bits: 65535 * 65536
    // does not fit in 32, though the quotient does.
    auto len = [](uint16_t px) { return (int32_t)((int64_t)px * 65536 / 96); };
    Path *path = nullptr;
    bool rect = false, poly = false, circle = false;
    if (shape == HTML_SHAPE_DEFAULT || shape == HTML_SHAPE_POLY) {
        if (c.size() < 4 || c.size() % 2) {
            *rc = HTML_ERR_MAP_COORDS;
            return nullptr;
        }
        rect = c.size() == 4;
        poly = !rect;
    } else if (shape == HTML_SHAPE_RECT) {
        rect = c.size() == 4;
    } else if (shape == HTML_SHAPE_CIRCLE) {
        circle = c.size() == 3;
    }
    if (!rect && !poly && !circle) {
        *rc = HTML_ERR_MAP_COORDS;
        return nullptr;
    }
    if ((*rc = Path_create(&path, EDR_PATH_CHECK)) != 0)
        return nullptr;
    int r = 0;
    if (rect) {
        Rect box = {len(c[0]), len(c[1]), len(c[2]), len(c[3])};
        r = Path_addRect(path, &box);
    } else if (poly) {
        r = Path_moveTo(path, len(c[0]), len(c[1]));
        // Starts at the second point, as the first was used by the move; any error ends the loop.
        for (size_t i = 2; !r && i + 1 < c.size(); i += 2)
            r = Path_lineTo(path, len(c[i]), len(c[i + 1]));
        if (!r)
            r = Path_close(path);
    } else {
        // The arc starts and ends at the circle's rightmost point. For "96,96,48" the box runs
        // from 32768 to 98304 on both axes and that point is (98304, 65536).
        int32_t x = len(c[0]), y = len(c[1]), rad = len(c[2]);
        Rect box = {x - rad, y - rad, x + rad, y + rad};
        r = Path_addArc(path, &box, x + rad, y, x + rad, y);
        if (!r)
            r = Path_close(path);
    }
    if (r) {
        Path_destroy(path);
        *rc = r;
        return nullptr;
    }
    return path;
}

// Builds the path before touching the document, so an area with unusable coordinates leaves no
// empty group behind. The link, title and target are set on the group, not on the path inside it.
int ImageMap_addRegion(HtmlParser *p, Edr_Node *image, const HtmlArea *a)
{
    uint16_t *list = nullptr;
    size_t count = 0;
    // Without coords an area with a shape covers the image; one without either covers nothing.
    const char16_t *coords = a->coords ? a->coords : a->shapeGiven ? u"0,0,99999,99999" : u"0,0,0,0";
    int rc = ImageMap_parseCoords(coords, Ustring_strlen(coords), &list, &count);
    if (rc)
        return rc;
    Path *path = outline(a->shape, Coords{list, count}, &rc);
    // The outline has already converted the numbers into path points, so the list can go whether
    // or not a path came back.
    Pal_Mem_free(list);
    // Only 1, out of memory, is passed on and stops the resolving; any other error skips this area
    // and lets the following ones through.
    if (!path)
        return rc == 1 ? 1 : 0; /* bad coordinates drop the area */
    Edr_Node *group = nullptr;
    rc = Edr_Obj_insertNewGroup(p->doc, image, EDR_POS_LAST_CHILD, HTML_UNKNOWN, &group);
    if (rc) {
        Path_destroy(path);
        return rc;
    }
    // The region is transparent: a rule of its own class clears its colour.
    int atom = p->classCounter++;
    Edr_Rule *rule = nullptr;
    // The class number comes from a counter that moves on for every region, so this rule does not
    // select another region's group.
    rc = Edr_Rule_create(&rule);
    if (!rc) {
        static const uint8_t clear[4] = {0, 0, 0, 0};
        Edr_StyleValue v;
        Edr_Style_initColour(&v, Css_stylePropertyOfName(u"color"), clear);
        rc = Edr_Rule_appendProperty(rule, &v);
        if (!rc) {
            // The same rule also carries the keyword that marks the group as a region.
            Edr_Style_initKeyword(&v, HTML_SLOT_REGION, HTML_KEYWORD_REGION);
            rc = Edr_Rule_appendProperty(rule, &v);
        }
        if (!rc)
            rc = Edr_Rule_addClassSelector(rule, atom);
        if (!rc)
            rc = Edr_Obj_addStyleClass(p->doc, group, atom);
        // When there is no built-in sheet the rule is stored nowhere, and the group just keeps its
        // class number.
        if (!rc && p->builtIn)
            rc = Edr_StyleSheet_appendRule(p->builtIn, &rule);
        Edr_Rule_destroy(rule);
    }
    // The path is freed here only if an earlier step failed; once it is passed to the insert call,
    // this function no longer frees it.
    if (!rc)
        rc = Edr_Obj_insertNewPath(p->doc, group, EDR_POS_LAST_CHILD, nullptr, path);
    else
        Path_destroy(path);
    if (!rc && a->link)
        rc = Edr_Obj_setLink(p->doc, group, a->link);
    // The region answers for its area: its title, and the frame its link opens in.
    if (!rc && a->title)
        rc = Edr_Obj_setAttribute(p->doc, group, HtmlAttr_lookup(u"title", 5), a->title);
    if (!rc && a->target)
        rc = Edr_Obj_setTargetName(p->doc, group, a->target, Ustring_strlen(a->target));
    // Gives up the reference obtained when the group was inserted, on success and failure alike.
    Edr_Obj_release(p->doc, group);
    return rc;
}

} // namespace

// Items are separated by blanks, a comma or both: "10, 20 30" gives 10, 20, 30, and "5,,7" gives
// 5, 0, 7. A trailing comma adds nothing. Empty text succeeds with a null list and a count of 0.
// The caller frees the list.
int ImageMap_parseCoords(const char16_t *text, size_t length, uint16_t **list, size_t *count)
{
    *list = nullptr;
    *count = 0;
    size_t capacity = 0;
    size_t i = 0;
    auto blank = [](char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < length) {
        while (i < length && blank(text[i]))
            i++;
        if (i >= length)
            break;
        size_t s = i;
        while (i < length && !blank(text[i]) && text[i] != ',')
            i++;
        // An empty item between two commas or one that is no number reads 0; numbers beyond 16
        // bits read 65535, so the whole-image default "0,0,99999,99999" covers the image.
        uint32_t v = 0;
        bool ok = i > s;
        // Clamping after every digit keeps the sum small: from 65535 the next step reaches at most
        // 655359, so a number of any length cannot wrap around. One wrong character, as in "12px",
        // makes the whole item 0.
        for (size_t k = s; ok && k < i; k++) {
            ok = text[k] >= '0' && text[k] <= '9';
            if (ok && (v = v * 10 + (text[k] - '0')) > 65535)
                v = 65535;
        }
        if (*count == capacity) {
            size_t cap = capacity ? capacity * 2 : 8;
            uint16_t *grown = (uint16_t *)Pal_Mem_realloc(*list, cap * sizeof(uint16_t));
            // A failed realloc leaves the old block allocated, so it is freed here and the caller
            // gets an empty result.
            if (!grown) {
                Pal_Mem_free(*list);
                *list = nullptr;
                *count = 0;
                return 1;
            }
            *list = grown;
            capacity = cap;
        }
        (*list)[(*count)++] = ok ? (uint16_t)v : 0;
        // Blanks before a comma belong to the same separator; otherwise "1 , 2" would yield an
        // extra 0 in the middle.
        while (i < length && blank(text[i]))
            i++;
        if (i < length && text[i] == ',')
            i++;
    }
    return 0;
}

// Everything is allocated before the map is linked in, so running out of memory leaves the
// existing maps as they were.
int ImageMap_begin(HtmlParser *p, const char16_t *name, size_t n)
{
    HtmlImageMaps *m = maps(p);
    HtmlMap *map = m ? (HtmlMap *)Pal_Mem_calloc(1, sizeof(HtmlMap)) : nullptr;
    char16_t *copy = map ? Ustring_strndup(name, n) : nullptr;
    if (!copy) {
        Pal_Mem_free(map);
        return 1;
    }
    map->name = copy;
    m->open = nullptr;
    // A map still open when another begins is closed for good; the end of the inner one does not
    // reopen it.
    if (m->current)
        m->current->finished = 1;
    if (m->last)
        m->last->next = map;
    else
        m->first = map;
    m->last = m->current = map;
    return 0;
}

// Harmless without a map or when called twice, as it only sets the flag and clears the open area.
void ImageMap_end(HtmlParser *p)
{
    if (p->maps && p->maps->current)
        p->maps->current->finished = 1;
    if (p->maps)
        p->maps->open = nullptr;
}

int ImageMap_addArea(HtmlParser *p)
{
    HtmlMap *map = p->maps ? p->maps->current : nullptr;
    // Cleared before the checks, so that the attributes of an ignored area cannot change the area
    // before it.
    if (map)
        p->maps->open = nullptr;
    if (!map || map->finished)
        return 0;
    HtmlArea *a = (HtmlArea *)Pal_Mem_calloc(1, sizeof(HtmlArea));
    if (!a)
        return 1;
    // Set explicitly because the zero left by calloc would make ImageMap_resolve skip the area.
    a->shape = HTML_SHAPE_DEFAULT;
    if (map->last)
        map->last->next = a;
    else
        map->first = a;
    map->last = a;
    p->maps->open = a;
    return 0;
}

// An unknown word sets shape 0, which keeps the area in its map but gives it no region. An absent
// or empty shape means default.
int ImageMap_setShape(HtmlParser *p, const char16_t *shape, size_t sn)
{
    HtmlArea *a = p->maps ? p->maps->open : nullptr;
    if (!a)
        return 0;
    // An empty attribute still counts as given. This matters when coords are missing: with a shape
    // the area covers the image, without one it covers nothing.
    a->shapeGiven = shape != nullptr;
    if (!shape || !sn || eqI(shape, sn, "default"))
        a->shape = HTML_SHAPE_DEFAULT;
    else if (eqI(shape, sn, "rect") || eqI(shape, sn, "rectangle"))
        a->shape = HTML_SHAPE_RECT;
    else if (eqI(shape, sn, "circ") || eqI(shape, sn, "circle"))
        a->shape = HTML_SHAPE_CIRCLE;
    else if (eqI(shape, sn, "poly") || eqI(shape, sn, "polygon"))
        a->shape = HTML_SHAPE_POLY;
    else
        a->shape = 0;
    return 0;
}

// A missing attribute stores null, leaving the choice of coordinates to ImageMap_addRegion. The
// text is not parsed here, so bad numbers show up only when the map is resolved.
int ImageMap_setCoords(HtmlParser *p, const char16_t *coords, size_t cn)
{
    HtmlArea *a = p->maps ? p->maps->open : nullptr;
    if (!a)
        return 0;
    char16_t *copy = nullptr;
    // The bare word (or its beginning) is what some pages write for "the whole image".
    if (coords && cn <= 6 && Ustring_strnicmpAscii(coords, "coords", cn) == 0)
        copy = Ustring_fromAscii("0,0,99999,99999");
    else if (coords)
        copy = Ustring_strndup(coords, cn);
    if (coords && !copy)
        return 1;
    // The old text is freed only after the new copy exists, so a failure keeps the area's previous
    // coordinates.
    Pal_Mem_free(a->coords);
    a->coords = copy;
    return 0;
}

int ImageMap_startArea(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots)
{
    int rc = ImageMap_addArea(p);
    HtmlArea *a = p->maps ? p->maps->open : nullptr;
    // An area outside an open map is no error: the result is 0 and its attributes are not read.
    if (rc || !a)
        return rc;
    size_t sn = 0, cn = 0, hn = 0, tn = 0, gn = 0;
    const char16_t *shape = attr(token, slots, u"shape", &sn);
    const char16_t *coords = attr(token, slots, u"coords", &cn);
    const char16_t *href = attr(token, slots, u"href", &hn);
    const char16_t *title = attr(token, slots, u"title", &tn);
    const char16_t *target = attr(token, slots, u"target", &gn);
    rc = ImageMap_setShape(p, shape, sn);
    if (!rc)
        rc = ImageMap_setCoords(p, coords, cn);
    if (!rc && title && !(a->title = Ustring_strndup(title, tn)))
        rc = 1;
    if (!rc && target && gn && !(a->target = Ustring_strndup(target, gn)))
        rc = 1;
    // The link is cleaned and escaped but not resolved against the base URL here. An area without
    // href keeps a null link, and its region then gets none.
    if (!rc && href) {
        char16_t *text = nullptr;
        rc = HtmlUrl_fromAttribute(p->ctx, href, hn, p->charset, &text);
        if (!rc && !(a->link = Url_fromString(text)))
            rc = 1;
        Pal_Mem_free(text);
    }
    return rc; /* the area stays in its map (freed with it); out of memory ends the parse */
}

int ImageMap_addReference(HtmlParser *p, const char16_t *usemap, size_t n, Edr_Node *node)
{
    HtmlImageMaps *m = maps(p);
    HtmlMapRef *r = m ? (HtmlMapRef *)Pal_Mem_calloc(1, sizeof(HtmlMapRef)) : nullptr;
    // Removes a single '#', so "#nav" is stored as "nav"; a value without it is taken as it is.
    if (r && n && usemap[0] == '#')
        usemap++, n--;
    char16_t *copy = r ? Ustring_strndup(usemap, n) : nullptr;
    if (!copy) {
        Pal_Mem_free(r);
        return 1;
    }
    r->usemap = copy;
    // The entry takes its own reference to the node, which lasts until ImageMap_free, and joins
    // the list only after this has succeeded.
    int rc = Edr_Obj_addRef(p->doc, node, &r->node);
    if (rc) {
        Pal_Mem_free(copy);
        Pal_Mem_free(r);
        return rc;
    }
    if (m->lastRef)
        m->lastRef->next = r;
    else
        m->refs = r;
    m->lastRef = r;
    return 0;
}

// Several images can use one map, and maps sharing a name all add their areas to the image.
// Nothing marks a reference as done, so a second call would insert the regions again.
int ImageMap_resolve(HtmlParser *p)
{
    HtmlImageMaps *m = p->maps;
    if (!m)
        return 0;
    int rc = 0;
    for (HtmlMap *map = m->first; map && !rc; map = map->next)
        for (HtmlMapRef *r = m->refs; r && !rc; r = r->next) {
            size_t n = Ustring_strlen(r->usemap);
            // Equal lengths are required first, so "nav" does not match "navbar"; the comparison
            // then ignores case.
            if (n != Ustring_strlen(map->name) || Ustring_strnicmp(r->usemap, map->name, n) != 0)
                continue;
            // The default area first, then the others in order.
            for (int pass = 0; pass < 2 && !rc; pass++)
                for (HtmlArea *a = map->first; a && !rc; a = a->next)
                    if ((a->shape == HTML_SHAPE_DEFAULT) == (pass == 0) && a->shape != 0)
                        rc = ImageMap_addRegion(p, r->node, a);
        }
    return rc;
}

// Each next pointer is read before its entry is freed. Clearing p->maps at the end makes a second
// call do nothing.
void ImageMap_free(HtmlParser *p)
{
    HtmlImageMaps *m = p->maps;
    if (!m)
        return;
    for (HtmlMap *map = m->first; map;) {
        for (HtmlArea *a = map->first; a;) {
            HtmlArea *next = a->next;
            Url_destroy(a->link);
            Pal_Mem_free(a->coords);
            Pal_Mem_free(a->title);
            Pal_Mem_free(a->target);
            Pal_Mem_free(a);
            a = next;
        }
        HtmlMap *next = map->next;
        Pal_Mem_free(map->name);
        Pal_Mem_free(map);
        map = next;
    }
    for (HtmlMapRef *r = m->refs; r;) {
        HtmlMapRef *next = r->next;
        Edr_Obj_release(p->doc, r->node);
        Pal_Mem_free(r->usemap);
        Pal_Mem_free(r);
        r = next;
    }
    Pal_Mem_free(m);
    p->maps = nullptr;
}
