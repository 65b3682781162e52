// Objects, embeds and applets: while the page is parsed each element's description (data URL,
// class identifier, types, size, parameters) is kept in a tree of records; when an outermost
// object ends the first alternative the viewer can show is chosen, and at the end of the parse
// it is shown: pictures and documents as child documents, Flash content as a placeholder picture.
// No plug-in code runs.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "trim.h"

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

struct ObjectList {
    Edr_Doc *doc = nullptr;
    ObjectRecord *outermost = nullptr;
    ObjectRecord *innermost = nullptr;
    std::vector<std::pair<ObjectRecord *, int>> chosen; /* record (detached from its tree) and its kind */
};

namespace {

enum { KIND_FLASH = 9, LENGTH_LEAST = 682, FLASH_SIDE = 130389 };

// Without recursion: objects may nest as deep as the page makes them.
void freeTree(Edr_Doc *doc, ObjectRecord *r)
{
    std::vector<ObjectRecord *> todo;
    try {
        if (r)
            todo.push_back(r);
    } catch (...) {
        return;
    }
    while (!todo.empty()) {
        ObjectRecord *x = todo.back();
        todo.pop_back();
        try {
            todo.insert(todo.end(), x->children.begin(), x->children.end());
        } catch (...) {
            /* out of memory: the nested records are left behind rather than freed twice */
        }
        if (x->node)
            Edr_Obj_release(doc, x->node);
        Url_destroy(x->base);
        delete x;
    }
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

std::u16string trimmed(const std::u16string &s) { return Plat_trimmed(s, PLAT_BLANKS_HTML); }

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
// The first record in pre-order (an object before the objects nested in it) of a kind the viewer
// shows and not declared; walked without recursion.
ObjectRecord *choose(ObjectRecord *r, int *kind)
{
    try {
        std::vector<ObjectRecord *> todo;
        if (r)
            todo.push_back(r);
        while (!todo.empty()) {
            ObjectRecord *x = todo.back();
            todo.pop_back();
            int k = contentKind(x);
            if (known(k) && !x->declared) {
                *kind = k;
                return x;
            }
            todo.insert(todo.end(), x->children.rbegin(), x->children.rend());
        }
    } catch (...) {
        /* out of memory: nothing is shown */
    }
    return nullptr;
}

// Copies a text attribute into the innermost record's field: 0, or 1 when memory ran out (the
// record keeps what it had).
int setText(ObjectList *l, std::u16string ObjectRecord::*field, const char16_t *text, size_t length)
{
    if (!l || !l->innermost)
        return 0;
    try {
        (l->innermost->*field).assign(text ? text : u"", text ? length : 0);
    } catch (...) {
        return 1;
    }
    return 0;
}

} // namespace

int ObjectList_create(Edr_Doc *doc, ObjectList **out)
{
    *out = doc ? new (std::nothrow) ObjectList : nullptr;
    if (!*out)
        return doc ? 1 : 8;
    (*out)->doc = doc;
    return 0;
}

void ObjectList_destroy(ObjectList *l)
{
    if (!l)
        return;
    if (l->outermost)
        freeTree(l->doc, l->outermost);
    for (auto &c : l->chosen)
        freeTree(l->doc, c.first);
    delete l;
}

int ObjectList_begin(ObjectList *l, int element)
{
    ObjectRecord *r = l ? new (std::nothrow) ObjectRecord : nullptr;
    if (!r)
        return l ? 1 : 8;
    r->element = element;
    Edr_Doc_getBaseUrl(l->doc, &r->base);
    if (!r->base)
        Edr_Doc_getUrl(l->doc, &r->base);
    r->parent = l->innermost;
    if (r->parent) {
        try {
            r->parent->children.push_back(r);
        } catch (...) {
            r->parent = nullptr;
            freeTree(l->doc, r);
            return 1;
        }
    } else {
        l->outermost = r;
    }
    l->innermost = r;
    return 0;
}

const ObjectRecord *ObjectList_innermost(const ObjectList *l) { return l ? l->innermost : nullptr; }

size_t ObjectList_chosenCount(const ObjectList *l) { return l ? l->chosen.size() : 0; }

const ObjectRecord *ObjectList_chosen(const ObjectList *l, size_t index, int *kind)
{
    if (!l || index >= l->chosen.size())
        return nullptr;
    if (kind)
        *kind = l->chosen[index].second;
    return l->chosen[index].first;
}

int ObjectList_setNode(ObjectList *l, Edr_Node *node)
{
    if (!l || !l->innermost)
        return 0;
    ObjectRecord *r = l->innermost;
    Edr_Node *held = nullptr;
    if (node && Edr_Obj_addRef(l->doc, node, &held))
        held = nullptr;
    if (r->node)
        Edr_Obj_release(l->doc, r->node);
    r->node = held;
    return 0;
}

int ObjectList_setSize(ObjectList *l, int height, int32_t value, int kind)
{
    if (!l || !l->innermost)
        return 0;
    // A length too small to show anything counts as one pixel.
    if (kind == EDR_STYLE_LENGTH && value < LENGTH_LEAST)
        value = LENGTH_LEAST;
    ObjectRecord *r = l->innermost;
    (height ? r->height : r->width) = value;
    (height ? r->heightKind : r->widthKind) = kind;
    return 0;
}

int ObjectList_setClassId(ObjectList *l, const char16_t *text, size_t length)
{
    return setText(l, &ObjectRecord::classId, text, length);
}

int ObjectList_setCodeBase(ObjectList *l, const char16_t *text, size_t length)
{
    return setText(l, &ObjectRecord::codeBase, text, length);
}

int ObjectList_setCodeType(ObjectList *l, const char16_t *text, size_t length)
{
    if (!l || !l->innermost)
        return 0;
    try {
        l->innermost->codeKind = kindOfType(std::u16string(text ? text : u"", text ? length : 0));
    } catch (...) {
        return 1;
    }
    return 0;
}

int ObjectList_setData(ObjectList *l, const char16_t *text, size_t length)
{
    return setText(l, &ObjectRecord::data, text, length);
}

int ObjectList_setType(ObjectList *l, const char16_t *text, size_t length)
{
    if (!l || !l->innermost)
        return 0;
    try {
        l->innermost->typeKind = kindOfType(std::u16string(text ? text : u"", text ? length : 0));
    } catch (...) {
        return 1;
    }
    return 0;
}

int ObjectList_setArchive(ObjectList *l, const char16_t *text, size_t length)
{
    return setText(l, &ObjectRecord::archive, text, length);
}

int ObjectList_setDeclare(ObjectList *l, int flag)
{
    if (l && l->innermost)
        l->innermost->declared = flag != 0;
    return 0;
}

int ObjectList_setStandby(ObjectList *l, const char16_t *text, size_t length)
{
    return setText(l, &ObjectRecord::standby, text, length);
}

int ObjectList_addParam(ObjectList *l, const char16_t *name, size_t nameLength, const char16_t *value,
                        size_t valueLength)
{
    if (!l || !l->innermost || !name)
        return 0;
    static const char *const kinds[] = {"src", "movie", "loop", "wmode", "bgcolor", "flashvars"};
    try {
        std::u16string n = trimmed(std::u16string(name, nameLength));
        for (int k = 0; k < 6; k++) {
            if (!startsWithIgnoringCase(n, kinds[k]))
                continue;
            l->innermost->params.push_back(ObjectParam{k, std::u16string(value ? value : u"", value ? valueLength : 0)});
            break;
        }
    } catch (...) {
        return 1;
    }
    return 0;
}

int ObjectList_end(ObjectList *l)
{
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
            freeTree(l->doc, c);
        pick->children.clear();
        try {
            l->chosen.emplace_back(pick, kind);
        } catch (...) {
            freeTree(l->doc, pick);
            if (pick != r)
                freeTree(l->doc, r);
            return 1;
        }
    }
    if (pick != r)
        freeTree(l->doc, r);
    return 0;
}

namespace {

ObjectList *listOf(HtmlParser *p)
{
    if (!p->objects && ObjectList_create(p->doc, &p->objects))
        p->objects = nullptr;
    return p->objects;
}

// The start tag's attributes into a new record: an embed names its content by src and type
// alone; the class identifier, code type, data, declare and standby are an object's (an embed
// marked declare is still shown); the code base and archive an object's or an applet's.
int beginFromAttributes(ObjectList *l, int element, Edr_Node *node, const char16_t *token,
                        const HtmlAttrSlots *slots)
{
    int rc = ObjectList_begin(l, element);
    if (rc)
        return rc; /* no record was made: the open ones stay as they are */
    rc = ObjectList_setNode(l, node);
    bool has = false;
    static const char16_t *const sides[2] = {u"width", u"height"};
    for (int side = 0; side < 2 && !rc; side++) {
        std::u16string v = attrValue(token, slots, sides[side], &has);
        if (has && !v.empty()) {
            int kind = 0;
            int32_t length = HtmlAttr_parseLength(v.data(), v.size(), &kind, element);
            rc = ObjectList_setSize(l, side, length, kind);
        }
    }
    auto text = [&](const char16_t *name, int (*set)(ObjectList *, const char16_t *, size_t)) {
        std::u16string v = attrValue(token, slots, name, &has);
        if (!rc && has)
            rc = set(l, v.data(), v.size());
    };
    if (element == HTML_OBJECT) {
        text(u"classid", ObjectList_setClassId);
        text(u"data", ObjectList_setData);
        text(u"codetype", ObjectList_setCodeType);
        text(u"standby", ObjectList_setStandby);
        attrValue(token, slots, u"declare", &has);
        if (!rc && has)
            rc = ObjectList_setDeclare(l, 1);
    } else if (element == HTML_EMBED) {
        text(u"src", ObjectList_setData);
    }
    if (element == HTML_OBJECT || element == HTML_APPLET) {
        text(u"codebase", ObjectList_setCodeBase);
        text(u"archive", ObjectList_setArchive);
    }
    if (element != HTML_APPLET)
        text(u"type", ObjectList_setType);
    if (rc) {
        // Out of memory: the record is dropped, not left half filled.
        ObjectRecord *r = l->innermost;
        l->innermost = r ? r->parent : nullptr;
        if (r && r->parent) {
            r->parent->children.pop_back();
            r->parent = nullptr;
        } else {
            l->outermost = nullptr;
        }
        freeTree(l->doc, r);
        return rc;
    }
    return element == HTML_EMBED ? ObjectList_end(l) : 0;
}

std::u16string joinedParam(const ObjectRecord *r, int kind)
{
    std::u16string out;
    for (const ObjectParam &pm : r->params)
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

int instantiateRecord(Engine_Context *ctx, HtmlParser *p, ObjectRecord *r, int kind)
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

int ObjectList_instantiate(Engine_Context *ctx, ObjectList *l, HtmlParser *p)
{
    if (!l)
        return 0;
    // Objects the page never closed end with it.
    while (l->innermost) {
        int rc = ObjectList_end(l);
        if (rc)
            return rc;
    }
    int rc = 0;
    for (auto &c : l->chosen) {
        int r = instantiateRecord(ctx, p, c.first, c.second);
        if (r == 1 || r == 47) {
            rc = r;
            break;
        }
    }
    return rc;
}

int HtmlObject_startTag(Engine_Context *, HtmlParser *p, int element, Edr_Node *node, const char16_t *token,
                        const HtmlAttrSlots *slots)
{
    ObjectList *l = listOf(p);
    if (!l)
        return 1;
    if (element == HTML_PARAM) {
        bool has = false;
        std::u16string name = attrValue(token, slots, u"name");
        std::u16string value = attrValue(token, slots, u"value", &has);
        return ObjectList_addParam(l, name.data(), name.size(), value.data(), value.size());
    }
    if (element == HTML_OBJECT || element == HTML_APPLET || element == HTML_EMBED)
        return beginFromAttributes(l, element, node, token, slots);
    return 0;
}

int HtmlObject_end(HtmlParser *p) { return ObjectList_end(p->objects); }

int HtmlObject_instantiate(Engine_Context *ctx, HtmlParser *p) { return ObjectList_instantiate(ctx, p->objects, p); }

void HtmlObject_free(HtmlParser *p)
{
    ObjectList_destroy(p->objects);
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
