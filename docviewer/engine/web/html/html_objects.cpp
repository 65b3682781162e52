// Objects, embeds and applets: while the page is parsed each element's description (data URL,
// class identifier, types, size, parameters) is kept in a tree of records; when an outermost
// object ends the first alternative the viewer can show is chosen, and at the end of the parse
// it is shown: pictures and documents as child documents, Flash content as a placeholder picture.
// No plug-in code runs.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "css.h"
#include "edr_navigate.h"
#include "html_objects.h"
#include "html_parser.h"
#include "mime.h"
#include "html.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "url.h"
#include "ustring.h"

namespace {

enum { KIND_FLASH = 9, LENGTH_LEAST = 682, FLASH_SIDE = 130389 };

struct Param {
    int kind;
    std::u16string value;
};

struct ObjectRecord {
    ObjectRecord *parent = nullptr;
    std::vector<ObjectRecord *> children;
    Url *base = nullptr;
    Edr_Node *node = nullptr; /* held */
    int32_t width = 0, widthKind = 0, height = 0, heightKind = 0;
    std::u16string classId, data;
    int codeKind = 0, typeKind = 0;
    bool declared = false;
    std::vector<Param> params;
};

void freeTree(Edr_Doc *doc, ObjectRecord *r)
{
    if (!r)
        return;
    for (ObjectRecord *c : r->children)
        freeTree(doc, c);
    if (r->node)
        Edr_Obj_release(doc, r->node);
    Url_destroy(r->base);
    delete r;
}

std::u16string attrValue(const char16_t *token, const HtmlAttrSlots *slots, const char16_t *name, bool *present = nullptr)
{
    size_t n = 0;
    const char16_t *v = HtmlAttr_find(token, slots, HtmlAttr_lookup(name, Ustring_strlen(name)), &n);
    if (present)
        *present = v != nullptr;
    return v ? std::u16string(v, n) : std::u16string();
}

bool startsWithIgnoringCase(const std::u16string &s, const char *prefix)
{
    size_t n = strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char16_t c = s[i] >= 'A' && s[i] <= 'Z' ? char16_t(s[i] + 32) : s[i];
        if (c != (char16_t)prefix[i])
            return false;
    }
    return true;
}

std::u16string trimmed(const std::u16string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r' || s[a] == '\f'))
        a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r' || s[b - 1] == '\f'))
        b--;
    return s.substr(a, b - a);
}

int kindOfType(const std::u16string &type)
{
    std::u16string t = trimmed(type);
    size_t semi = t.find(u';');
    if (semi != std::u16string::npos)
        t = trimmed(t.substr(0, semi));
    return t.empty() ? 0 : Mime_kindOfType(t.c_str(), t.size());
}

bool known(int kind) { return kind != 0 && kind != MIME_KIND_UNKNOWN; }

// The kind the choice reads: the type, else the code type, else the data URL's extension, else
// the Flash class identifier.
int contentKind(const ObjectRecord *r)
{
    if (known(r->typeKind))
        return r->typeKind;
    if (known(r->codeKind))
        return r->codeKind;
    if (!r->data.empty()) {
        std::u16string path = trimmed(r->data);
        size_t cut = path.find_first_of(u"?#");
        if (cut != std::u16string::npos)
            path = path.substr(0, cut);
        const char16_t *type = nullptr;
        int k = Mime_fromFileName(path.c_str(), &type);
        if (known(k))
            return k;
    }
    std::u16string id = trimmed(r->classId);
    for (char16_t &c : id)
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
    if (id == u"clsid:d27cdb6e-ae6d-11cf-96b8-444553540000")
        return KIND_FLASH;
    return 0;
}

// Pre-order: the first record with a known kind that is not declared.
ObjectRecord *choose(ObjectRecord *r, int *kind)
{
    int k = contentKind(r);
    if (known(k) && !r->declared) {
        *kind = k;
        return r;
    }
    for (ObjectRecord *c : r->children)
        if (ObjectRecord *found = choose(c, kind))
            return found;
    return nullptr;
}

} // namespace

struct HtmlObjectList {
    ObjectRecord *outermost = nullptr;
    ObjectRecord *innermost = nullptr;
    std::vector<std::pair<ObjectRecord *, int>> chosen; /* record (detached from its tree) and its kind */
};

namespace {

HtmlObjectList *listOf(HtmlParser *p)
{
    if (!p->objects)
        p->objects = new (std::nothrow) HtmlObjectList;
    return p->objects;
}

int ObjectList_end(HtmlParser *p)
{
    HtmlObjectList *l = p->objects;
    if (!l || !l->innermost)
        return 0;
    ObjectRecord *r = l->innermost;
    l->innermost = r->parent;
    if (r->parent)
        return 0; /* only the outermost object's end chooses */
    l->outermost = nullptr;
    int kind = 0;
    ObjectRecord *pick = choose(r, &kind);
    if (pick) {
        // Detach the chosen record so that freeing the tree leaves it.
        if (pick->parent) {
            auto &sib = pick->parent->children;
            for (size_t i = 0; i < sib.size(); i++)
                if (sib[i] == pick)
                    sib.erase(sib.begin() + (ptrdiff_t)i);
            pick->parent = nullptr;
        }
        for (ObjectRecord *c : pick->children)
            freeTree(p->doc, c);
        pick->children.clear();
        try {
            l->chosen.emplace_back(pick, kind);
        } catch (...) {
            freeTree(p->doc, pick);
            if (pick != r)
                freeTree(p->doc, r);
            return 1;
        }
    }
    if (pick != r)
        freeTree(p->doc, r);
    return 0;
}

int ObjectList_begin(HtmlParser *p, int element, Edr_Node *node, const char16_t *token, const HtmlAttrSlots *slots)
{
    HtmlObjectList *l = listOf(p);
    ObjectRecord *r = l ? new (std::nothrow) ObjectRecord : nullptr;
    if (!r)
        return 1;
    Edr_Doc_getBaseUrl(p->doc, &r->base);
    if (!r->base)
        Edr_Doc_getUrl(p->doc, &r->base);
    if (node && Edr_Obj_addRef(p->doc, node, &r->node))
        r->node = nullptr;
    bool has = false;
    std::u16string w = attrValue(token, slots, u"width", &has);
    if (has && !w.empty()) {
        r->width = HtmlAttr_parseLength(w.data(), w.size(), &r->widthKind, element);
        if (r->widthKind == EDR_STYLE_LENGTH && r->width < LENGTH_LEAST)
            r->width = LENGTH_LEAST;
    }
    std::u16string h = attrValue(token, slots, u"height", &has);
    if (has && !h.empty()) {
        r->height = HtmlAttr_parseLength(h.data(), h.size(), &r->heightKind, element);
        if (r->heightKind == EDR_STYLE_LENGTH && r->height < LENGTH_LEAST)
            r->height = LENGTH_LEAST;
    }
    // An embed names its content by src and type alone; the class identifier, code type, data and
    // declare are an object's (an embed marked declare is still shown).
    if (element == HTML_OBJECT) {
        r->classId = attrValue(token, slots, u"classid");
        r->data = attrValue(token, slots, u"data");
        r->codeKind = kindOfType(attrValue(token, slots, u"codetype"));
        attrValue(token, slots, u"declare", &r->declared);
    } else if (element == HTML_EMBED) {
        r->data = attrValue(token, slots, u"src");
    }
    if (element != HTML_APPLET)
        r->typeKind = kindOfType(attrValue(token, slots, u"type"));
    r->parent = l->innermost;
    if (r->parent) {
        try {
            r->parent->children.push_back(r);
        } catch (...) {
            r->parent = nullptr;
            freeTree(p->doc, r);
            return 1;
        }
    } else {
        l->outermost = r;
    }
    l->innermost = r;
    return element == HTML_EMBED ? ObjectList_end(p) : 0;
}

int ObjectList_addParam(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots)
{
    HtmlObjectList *l = p->objects;
    if (!l || !l->innermost)
        return 0;
    std::u16string name = trimmed(attrValue(token, slots, u"name"));
    static const char *const kinds[] = {"src", "movie", "loop", "wmode", "bgcolor", "flashvars"};
    for (int k = 0; k < 6; k++) {
        if (!startsWithIgnoringCase(name, kinds[k]))
            continue;
        try {
            l->innermost->params.push_back(Param{k, attrValue(token, slots, u"value")});
        } catch (...) {
            return 1;
        }
        break;
    }
    return 0;
}

std::u16string joinedParam(const ObjectRecord *r, int kind)
{
    std::u16string out;
    for (const Param &pm : r->params)
        if (pm.kind == kind)
            out += (out.empty() ? u"" : u"&") + pm.value;
    return out;
}

int setPresentation(Edr_Doc *doc, ObjectRecord *r, int kind)
{
    Edr_Rule *rule = nullptr;
    int rc = Edr_Obj_getSecondaryProps(doc, r->node, &rule);
    if (!rc && !rule)
        rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    int32_t fallback = kind == KIND_FLASH ? FLASH_SIDE : 0;
    Edr_StyleValue v;
    int changed = 0;
    Edr_Style_initTyped(&v, Css_stylePropertyOfName(u"width"), (uint16_t)(r->widthKind ? r->widthKind : EDR_STYLE_LENGTH),
                        r->widthKind ? r->width : fallback);
    rc = Edr_Rule_setProperty(rule, &v, &changed);
    Edr_Style_initTyped(&v, Css_stylePropertyOfName(u"height"),
                        (uint16_t)(r->heightKind ? r->heightKind : EDR_STYLE_LENGTH), r->heightKind ? r->height : fallback);
    if (!rc)
        rc = Edr_Rule_setProperty(rule, &v, &changed);
    Edr_Style_initKeyword(&v, Css_stylePropertyOfName(u"display"), 173);
    if (!rc)
        rc = Edr_Rule_setProperty(rule, &v, &changed);
    if (rc) {
        Edr_Rule_destroy(rule);
        return rc;
    }
    return Edr_Obj_setSecondaryProps(doc, r->node, rule);
}

int ObjectList_instantiate(Engine_Context *ctx, HtmlParser *p, ObjectRecord *r, int kind)
{
    std::u16string source = trimmed(r->data);
    if (source.empty() && kind == KIND_FLASH) {
        source = joinedParam(r, 0);
        if (source.empty())
            source = joinedParam(r, 1);
    }
    if (!r->node || source.empty())
        return 0;
    char16_t *clean = nullptr;
    int rc = HtmlUrl_fromAttribute(ctx, source.data(), source.size(), p->charset, &clean);
    if (rc)
        return rc;
    Url *url = clean ? Url_fromStringWithBase(ctx, clean, r->base) : nullptr;
    Pal_Mem_free(clean);
    if (!url)
        return 1;
    // The page's security and local-file rules hold for what an object opens too.
    if (!HtmlParser_mayLoad(p, url, kind != KIND_FLASH)) {
        Url_destroy(url);
        return 0;
    }
    rc = setPresentation(p->doc, r, kind);
    int32_t w = r->widthKind == EDR_STYLE_LENGTH ? -r->width : 0;
    int32_t h = r->heightKind == EDR_STYLE_LENGTH ? -r->height : 0;
    if (rc) {
    } else if (kind == 4 || kind == 10 || kind == 16 || kind == 23) {
        rc = HtmlParser_createChildDocument(ctx, p->doc, 1, r->node, w, h, -1, -1, 0, url);
    } else if (kind == 6 || kind == 11 || kind == 22 || kind == 25) {
        rc = HtmlParser_createChildDocument(ctx, p->doc, 1, r->node, w, h, -1, -1, 1, url);
    } else if (kind == KIND_FLASH) {
        Url *empty = Url_fromString(u"");
        int32_t params[5] = {96, 96, 0, 0, 0};
        rc = empty ? Edr_Obj_insertNewResource(p->doc, r->node, EDR_POS_LAST_CHILD, nullptr, empty, params, 540u) : 1;
        Url_destroy(empty);
    }
    Url_destroy(url);
    return rc;
}

} // namespace

int HtmlObject_startTag(Engine_Context *, HtmlParser *p, int element, Edr_Node *node, const char16_t *token,
                        const HtmlAttrSlots *slots)
{
    if (element == HTML_PARAM)
        return ObjectList_addParam(p, token, slots);
    if (element == HTML_OBJECT || element == HTML_APPLET || element == HTML_EMBED)
        return ObjectList_begin(p, element, node, token, slots);
    return 0;
}

int HtmlObject_end(HtmlParser *p) { return ObjectList_end(p); }

int HtmlObject_instantiate(Engine_Context *ctx, HtmlParser *p)
{
    HtmlObjectList *l = p->objects;
    if (!l)
        return 0;
    // Objects the page never closed end with it.
    while (l->innermost) {
        int rc = ObjectList_end(p);
        if (rc)
            return rc;
    }
    int rc = 0;
    for (auto &c : l->chosen) {
        int r = ObjectList_instantiate(ctx, p, c.first, c.second);
        if (r == 1 || r == 47) {
            rc = r;
            break;
        }
    }
    return rc;
}

void HtmlObject_free(HtmlParser *p)
{
    HtmlObjectList *l = p->objects;
    if (!l)
        return;
    if (l->outermost)
        freeTree(p->doc, l->outermost);
    for (auto &c : l->chosen)
        freeTree(p->doc, c.first);
    delete l;
    p->objects = nullptr;
}

namespace {

// Margins of a child page when its element names neither: 6.75 by 11.25 points.
const int32_t kChildMarginX = 6144, kChildMarginY = 10240;

void destroyChildLoad(Edr_NavClosure *self) { Pal_Mem_free(self); }

// The request's record is also the child page's load options.
static_assert(offsetof(HtmlChildLoad, marginX) == offsetof(HtmlOpenOptions, marginX) &&
                  offsetof(HtmlChildLoad, height) == offsetof(HtmlOpenOptions, height) &&
                  sizeof(Edr_NavClosure) == sizeof(intptr_t),
              "a child load record reads as page options");

} // namespace

const HtmlChildLoad *Html_childLoadOf(const Edr_NavRequest *request)
{
    if (!request || !request->closure || request->closure->destroy != destroyChildLoad)
        return nullptr;
    return reinterpret_cast<const HtmlChildLoad *>(request->closure);
}

int Html_loadChildRequest(Engine_Context *ctx, Edr_NavRequest *request)
{
    if (!Html_childLoadOf(request) || !(request->flags & EDR_NAV_FLAG_INTERNAL) || !request->source)
        return 0;
    Url *url = request->url;
    void *options = request->closure;
    request->url = nullptr;
    request->closure = nullptr;
    // The request holds its child document's record only: a child already released with its page
    // (a page replaced while its frames ask for theirs) is not loaded, since a load started into a
    // torn-down document would keep its job, address and type past the document's end.
    Edr_Doc *child = nullptr;
    Edr_Doc_tryAddRef(request->source, &child);
    if (!child) {
        Url_destroy(url);
        Edr_destroySelf(options);
        return 1;
    }
    Engine_loadDocument(ctx, child, Edr_Doc_getRoot(child), url, options);
    Edr_Doc_release(child);
    return 1;
}

int HtmlParser_createChildDocument(Engine_Context *ctx, Edr_Doc *doc, int kind, Edr_Node *node, int32_t width,
                                   int32_t height, int32_t marginX, int32_t marginY, int border, const Url *url)
{
    (void)kind;
    if (!doc || !node || !url)
        return 8;
    if (Pal_Thread_isStopRequested())
        return 47;
    int rc = border ? HtmlParser_setFrameBorder(doc, node) : 0;
    Edr_Doc *sub = nullptr;
    Edr_Node *root = nullptr;
    if (!rc)
        rc = Edr_Doc_create(ctx, &sub, &root);
    Url *own = nullptr;
    if (!rc && !Edr_Doc_getUrl(doc, &own) && own) {
        rc = Edr_Doc_setUrl(sub, own);
        Url_destroy(own);
    }
    if (!rc)
        rc = Edr_Obj_insertNewFrame(doc, node, EDR_POS_LAST_CHILD, nullptr, sub, nullptr);
    HtmlChildLoad *load = nullptr;
    if (!rc) {
        load = (HtmlChildLoad *)Pal_Mem_calloc(1, sizeof *load);
        if (!load)
            rc = 1;
    }
    if (load) {
        load->closure.destroy = destroyChildLoad;
        load->resolution = 96;
        if (marginX < 0 && marginY < 0) {
            marginX = kChildMarginX;
            marginY = kChildMarginY;
        }
        load->marginX = marginX < 0 ? 0 : marginX;
        load->marginY = marginY < 0 ? 0 : marginY;
        load->width = width;
        load->height = height;
    }
    Url *request = !rc ? Url_copy(url) : nullptr;
    if (!rc && !request)
        rc = 1;
    // The child document loads through the engine's navigation, which also applies the page's
    // security to the address; the request carries the child page's options.
    if (!rc) {
        rc = Edr_navigate(ctx, sub, request, nullptr, EDR_NAV_FLAG_INTERNAL, &load->closure);
        load = nullptr;
    }
    Pal_Mem_free(load);
    if (sub)
        Edr_Doc_release(sub);
    return rc;
}
