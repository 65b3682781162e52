// The markup writer: the agent's markup and text getters turn a node's descendants back into
// text. The markup reflects what the tree holds (element types, attribute and presentational
// rules, the style rule, classes, identifier, name, link, alternative text and a form's data), not
// the page's source. Text and values are escaped so that the written markup parses back to the
// same text and values.
#include <cstring>
#include <string>
#include <vector>

#include "css.h"
#include "edr_node.h"
#include "edr_style.h"
#include "form.h"
#include "html_markup.h"
#include "html_parser.h"
#include "noderefs.h"
#include "pal_mem.h"
#include "url.h"
#include "ustring.h"

namespace {

struct Walk {
    Edr_Doc *doc;
    int withTags;
    Edr_Node *root;
    TextBuf buf;
    int rawDepth; /* inside script, style, xmp or plaintext: text is written as it stands */
    int failed;
};

bool isRawText(int32_t type)
{
    return type == HTML_SCRIPT || type == HTML_STYLE || type == HTML_XMP || type == HTML_PLAINTEXT;
}

bool writesNoTags(int32_t type)
{
    return type <= 0 || type == HTML_HOLLOFH || type == HTML_HOLLOSECTION || type == HTML_HOLLOWIDGET;
}

// Elements that never hold content in the tree are written as empty tags without an end tag.
bool isEmptyElement(int32_t type) { return type < HTML_ELEMENT_COUNT && HtmlElement_is(type, HTML_CLASS_VOID); }

void put(Walk *w, const char *ascii)
{
    if (!w->failed && TextBuf_appendAscii(&w->buf, ascii, (int32_t)strlen(ascii)))
        w->failed = 1;
}

void putWide(Walk *w, const char16_t *text, size_t length)
{
    while (!w->failed && length > 0) {
        int32_t part = length > 0x10000000 ? 0x10000000 : (int32_t)length;
        if (TextBuf_appendWide(&w->buf, text, part))
            w->failed = 1;
        text += part;
        length -= (size_t)part;
    }
}

// quote 0: element text (&, < and > escaped); else an attribute value between that quote.
void putEscaped(Walk *w, const char16_t *text, size_t length, char quote)
{
    size_t from = 0;
    for (size_t i = 0; i < length && !w->failed; i++) {
        const char *entity = nullptr;
        char16_t c = text[i];
        if (c == '&')
            entity = "&amp;";
        else if (c == '<' && !quote)
            entity = "&lt;";
        else if (c == '>' && !quote)
            entity = "&gt;";
        else if (c == '"' && quote == '"')
            entity = "&quot;";
        else if (c == '\'' && quote == '\'')
            entity = "&#39;";
        if (!entity)
            continue;
        putWide(w, text + from, i - from);
        put(w, entity);
        from = i + 1;
    }
    putWide(w, text + from, length - from);
}

struct Written {
    std::vector<std::string> names;
    bool linkHref = false; /* the link's full address stands for the href the page gave */
    bool has(const std::string &n) const
    {
        for (const std::string &s : names)
            if (s == n)
                return true;
        return false;
    }
};

// One attribute: " name='value'" (a second attribute of a name already written would be dropped
// by every reader, so it is left out).
void putAttribute(Walk *w, Written &done, const std::string &name, const char16_t *value, size_t length,
                  char quote = '\'')
{
    if (done.has(name))
        return;
    done.names.push_back(name);
    const char open[2] = {quote, 0};
    put(w, " ");
    put(w, name.c_str());
    put(w, "=");
    put(w, open);
    putEscaped(w, value, length, quote);
    put(w, open);
}

void putAttribute(Walk *w, Written &done, const std::string &name, char16_t *owned, char quote = '\'')
{
    if (owned)
        putAttribute(w, done, name, owned, Ustring_strlen(owned), quote);
    Pal_Mem_free(owned);
}

void putFormData(Walk *w, Written &done, Edr_Node *node)
{
    Url *action = nullptr;
    int method = 0, encoding = 0;
    if (Edr_Doc_getFormAttributes(w->doc, node, &action, &method, &encoding))
        return;
    char16_t *text = action ? Url_toString(action, URL_ALL) : nullptr;
    putAttribute(w, done, "action", text ? text : (char16_t *)Pal_Mem_calloc(1, sizeof(char16_t)));
    Url_destroy(action);
    putAttribute(w, done, "method", Ustring_fromAscii(method == FORM_METHOD_POST ? "post" : "get"));
    putAttribute(w, done, "enctype", Ustring_fromAscii(encoding == FORM_ENC_MULTIPART ? "multipart/form-data"
                                                      : encoding == FORM_ENC_TEXT    ? "text/plain"
                                                                                     : "application/x-www-form-urlencoded"));
}

void putRule(Walk *w, Written &done, Edr_Rule *rule, bool presentational)
{
    for (Edr_StyleValue *v = rule ? Edr_Rule_firstProperty(rule) : nullptr; v; v = Edr_Rule_nextProperty(v)) {
        std::string name;
        char16_t *value = nullptr;
        if (presentational) {
            char16_t *css = Css_propertyNameOf(v->property);
            if (!css)
                continue;
            for (const char16_t *c = css; *c; c++)
                name += (char)*c;
            Pal_Mem_free(css);
            value = Css_valueToText(v);
        } else {
            name = HtmlAttr_name(v->property);
            if (name.empty() || (done.linkHref && name == "href"))
                continue;
            value = HtmlAttr_valueText(v->property, v);
        }
        if (!value)
            value = (char16_t *)Pal_Mem_calloc(1, sizeof(char16_t));
        if (!value) {
            w->failed = 1;
            return;
        }
        putAttribute(w, done, name, value);
    }
}

// The element's name from the document's atom table.
void putName(Walk *w, int32_t type)
{
    char16_t *name = Edr_Doc_getAtomName(w->doc, type);
    if (name)
        putWide(w, name, Ustring_strlen(name));
    else
        put(w, HtmlElement_name(type));
    Pal_Mem_free(name);
}

void putStartTag(Walk *w, Edr_Node *node, int32_t type)
{
    put(w, "<");
    putName(w, type);
    Written done;
    if (type == HTML_FORM)
        putFormData(w, done, node);
    Url *link = nullptr;
    Edr_Obj_getLink(w->doc, node, &link);
    done.linkHref = link != nullptr;
    Edr_Rule *rule = nullptr;
    if (!Edr_Obj_getAttributeProps(w->doc, node, &rule) && rule) {
        putRule(w, done, rule, false);
        Edr_Rule_destroy(rule);
    }
    rule = nullptr;
    if (!Edr_Obj_getSecondaryProps(w->doc, node, &rule) && rule) {
        putRule(w, done, rule, true);
        Edr_Rule_destroy(rule);
    }
    rule = nullptr;
    if (!Edr_Obj_getStyleProps(w->doc, node, &rule) && rule) {
        char16_t *css = Css_ruleToText(rule);
        if (css && *css)
            putAttribute(w, done, "style", css);
        else
            Pal_Mem_free(css);
        Edr_Rule_destroy(rule);
    }
    // Every class in one attribute: a reader keeps only the first of repeated attributes.
    char16_t *text = nullptr;
    if (!Edr_Obj_getClassText(w->doc, node, &text) && text && *text)
        putAttribute(w, done, "class", text);
    else
        Pal_Mem_free(text);
    text = nullptr;
    if (!Edr_Obj_getId(w->doc, node, &text) && text)
        putAttribute(w, done, "id", text);
    text = nullptr;
    if (!Edr_Obj_getName(w->doc, node, &text) && text)
        putAttribute(w, done, "name", text);
    if (link) {
        // The link keeps what the page gave; its full address is read against the document's base.
        Url *base = nullptr;
        Edr_Doc_getBaseUrl(w->doc, &base);
        if (!base)
            Edr_Doc_getUrl(w->doc, &base);
        Url *full = base ? Url_resolve(base, link) : nullptr;
        putAttribute(w, done, "href", Url_toString(full ? full : link, URL_ALL), '"');
        Url_destroy(full);
        Url_destroy(base);
        Url_destroy(link);
    }
    text = nullptr;
    if (!Edr_Obj_getExtraText(w->doc, node, &text) && text)
        putAttribute(w, done, "alt", text);
    put(w, isEmptyElement(type) ? " />" : ">");
}

int enter(Edr_Node *node, int *stop, int *, void *user)
{
    Walk *w = (Walk *)user;
    int kind = Edr_Node_getType(node);
    if (node != w->root && kind == EDR_NODE_TEXT) {
        if (w->withTags && !w->rawDepth)
            putEscaped(w, node->u.text.chars, node->u.text.count, 0);
        else
            putWide(w, node->u.text.chars, node->u.text.count);
    } else if (kind == EDR_NODE_GROUP) {
        int32_t type = node->u.group.elementType;
        if (node != w->root && w->withTags && !writesNoTags(type))
            putStartTag(w, node, type);
        if (isRawText(type))
            w->rawDepth++;
    }
    if (w->failed)
        *stop = 1;
    return w->failed ? 1 : 0;
}

int leave(Edr_Node *node, int *stop, void *user)
{
    Walk *w = (Walk *)user;
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        return 0;
    int32_t type = node->u.group.elementType;
    if (isRawText(type))
        w->rawDepth--;
    if (node != w->root && w->withTags && !writesNoTags(type) && !isEmptyElement(type)) {
        put(w, "</");
        putName(w, type);
        put(w, ">");
    }
    if (w->failed)
        *stop = 1;
    return w->failed ? 1 : 0;
}

} // namespace

int HtmlMarkup_write(Edr_Doc *doc, Edr_Node *node, int withTags, char16_t **out)
{
    if (!doc || !node || !out)
        return 8;
    *out = nullptr;
    Walk w{doc, withTags, node, {}, 0, 0};
    TextBuf_init(&w.buf, 256);
    int rc = Edr_Doc_walk(doc, enter, leave, &w, 0, node);
    if (!rc && w.failed)
        rc = 1;
    if (!rc) {
        *out = TextBuf_detach(&w.buf);
        if (!*out)
            *out = (char16_t *)Pal_Mem_calloc(1, sizeof(char16_t));
        if (!*out)
            rc = 1;
    }
    TextBuf_free(&w.buf);
    return rc;
}

int HtmlAgent_getMarkup(void *, intptr_t, Edr_Doc *doc, Edr_Node *node, char16_t **out)
{
    return HtmlMarkup_write(doc, node, 1, out);
}

int HtmlAgent_getText(void *, intptr_t, Edr_Doc *doc, Edr_Node *node, char16_t **out)
{
    return HtmlMarkup_write(doc, node, 0, out);
}
