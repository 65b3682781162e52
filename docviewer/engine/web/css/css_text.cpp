// Style values written back as CSS text: single values, declarations, shorthands and whole rules.
#include <cstring>

#include "css.h"
#include "pal_mem.h"
#include "ustring.h"

namespace {

enum { P_LINE_HEIGHT = 47, P_BG_IMAGE = 3, P_LIST_IMAGE = 48, P_BG_POS_X = 4, P_BG_POS_Y = 5, P_SPACING_X = 12, P_SPACING_Y = 13 };

int isTyped(int type) { return type >= 1 && type <= 18; }

char16_t *textOf(Edr_Rule *rule, int style)
{
    Edr_StyleValue *v = Edr_Rule_findProperty(rule, style);
    return v ? Css_valueToText(v) : nullptr;
}

// Joins the texts with blanks, leaving out missing ones; frees them. Null when none is there.
char16_t *joinTexts(char16_t **texts, int n)
{
    const char16_t *present[16];
    int m = 0;
    for (int i = 0; i < n; i++)
        if (texts[i])
            present[m++] = texts[i];
    char16_t *out = m ? Ustring_join(present, m, u" ") : nullptr;
    for (int i = 0; i < n; i++)
        Pal_Mem_free(texts[i]);
    return out;
}

char16_t *sides(Edr_Rule *rule, const int s[4])
{
    char16_t *t[4];
    for (int i = 0; i < 4; i++)
        t[i] = textOf(rule, s[i]);
    return joinTexts(t, 4);
}

// The text of four sides when all four agree (case-insensitively), else null.
char16_t *agreed(Edr_Rule *rule, const int s[4])
{
    char16_t *t[4];
    int same = 1;
    for (int i = 0; i < 4; i++) {
        t[i] = textOf(rule, s[i]);
        if (!t[i] || (i && Ustring_stricmp(t[i], t[0])))
            same = 0;
    }
    char16_t *out = same ? t[0] : nullptr;
    for (int i = same ? 1 : 0; i < 4; i++)
        Pal_Mem_free(t[i]);
    return out;
}

char16_t *bothHalves(Edr_Rule *rule, int a, int b)
{
    char16_t *t[2] = {textOf(rule, a), textOf(rule, b)};
    if (!t[0] || !t[1]) {
        Pal_Mem_free(t[0]);
        Pal_Mem_free(t[1]);
        return nullptr;
    }
    return joinTexts(t, 2);
}

int nameIs(const char16_t *name, size_t n, const char *what) { return strlen(what) == n && !Ustring_strnicmpAscii(name, what, n); }

char16_t *concat(const char16_t *a, const char16_t *b, const char16_t *c, const char16_t *d)
{
    const char16_t *parts[4] = {a, b, c, d};
    size_t n = 1;
    for (const char16_t *s : parts)
        n += s ? Ustring_strlen(s) : 0;
    char16_t *out = (char16_t *)Pal_Mem_malloc(n * sizeof(char16_t));
    if (!out)
        return nullptr;
    out[0] = 0;
    for (const char16_t *s : parts)
        if (s)
            Ustring_strcat(out, s);
    return out;
}

} // namespace

char16_t *Css_valueToText(const Edr_StyleValue *v)
{
    if (!v)
        return nullptr;
    int type = v->type;
    if (type == EDR_STYLE_STRING) {
        char16_t *text = Edr_Style_copyString(v);
        if (!text || (v->property != P_BG_IMAGE && v->property != P_LIST_IMAGE))
            return text;
        char16_t *wrapped = concat(u"url(", text, u")", nullptr);
        Pal_Mem_free(text);
        return wrapped;
    }
    // A unitless line height is a 16.16 number; other plain numbers are integers (z-index).
    if (type == EDR_STYLE_INTEGER && v->property == P_LINE_HEIGHT)
        return Edr_Style_fixedToText((int32_t)v->v1, 2);
    if (isTyped(type))
        return Edr_Style_toText(v);
    if (type == CSS_DISPLAY_TABLE_PART)
        return Ustring_fromAscii("table");
    const char *name = Css_keywordName(type);
    return name ? Ustring_fromAscii(name) : nullptr;
}

char16_t *Css_declarationToText(const Edr_StyleValue *v)
{
    char16_t *name = Css_propertyNameOf(v->property);
    if (!name)
        return nullptr;
    char16_t *value = Css_valueToText(v);
    char16_t *out = concat(name, u":", value, (v->flags & EDR_STYLE_IMPORTANT) ? u"!important" : nullptr);
    Pal_Mem_free(name);
    Pal_Mem_free(value);
    return out;
}

char16_t *Css_propertyValueText(Edr_Rule *rule, const char16_t *name, size_t n)
{
    static const int margins[4] = {51, 52, 53, 54}, paddings[4] = {66, 67, 68, 69}, colours[4] = {8, 9, 10, 11},
                     styles[4] = {14, 15, 16, 17}, widths[4] = {18, 19, 20, 21}, clips[4] = {25, 26, 27, 28};
    if (!rule || !name)
        return nullptr;
    if (nameIs(name, n, "background")) {
        char16_t *t[5] = {textOf(rule, 2), textOf(rule, 3), bothHalves(rule, P_BG_POS_X, P_BG_POS_Y),
                          textOf(rule, 6), textOf(rule, 1)};
        return joinTexts(t, 5);
    }
    if (nameIs(name, n, "background-position"))
        return bothHalves(rule, P_BG_POS_X, P_BG_POS_Y);
    if (nameIs(name, n, "border-spacing"))
        return bothHalves(rule, P_SPACING_X, P_SPACING_Y);
    static const char *const sideNames[4] = {"border-top", "border-right", "border-bottom", "border-left"};
    for (int i = 0; i < 4; i++)
        if (nameIs(name, n, sideNames[i])) {
            char16_t *t[3] = {textOf(rule, widths[i]), textOf(rule, colours[i]), textOf(rule, styles[i])};
            return joinTexts(t, 3);
        }
    struct {
        const char *name;
        const int *styles;
    } four[] = {{"border-color", colours}, {"outline-color", colours}, {"border-style", styles},
                {"outline-style", styles}, {"border-width", widths},   {"outline-width", widths},
                {"margin", margins},       {"padding", paddings},      {"clip", clips}};
    for (const auto &f : four)
        if (nameIs(name, n, f.name))
            return sides(rule, f.styles);
    if (nameIs(name, n, "border") || nameIs(name, n, "outline")) {
        char16_t *t[3] = {agreed(rule, colours), agreed(rule, styles), agreed(rule, widths)};
        return joinTexts(t, 3);
    }
    if (nameIs(name, n, "font")) {
        char16_t *t[6] = {textOf(rule, 38), textOf(rule, 47), textOf(rule, 42),
                          textOf(rule, 41), textOf(rule, 43), textOf(rule, 37)};
        return joinTexts(t, 6);
    }
    if (nameIs(name, n, "list-style")) {
        char16_t *t[3] = {textOf(rule, 48), textOf(rule, 49), textOf(rule, 50)};
        return joinTexts(t, 3);
    }
    int style = Css_stylePropertyOf(Css_propertyIndex(name, n));
    return style ? textOf(rule, style) : nullptr;
}

char16_t *Css_ruleToText(Edr_Rule *rule)
{
    if (!rule)
        return nullptr;
    char16_t *out = nullptr;
    int doneX = 0, doneSpacing = 0;
    for (Edr_StyleValue *v = Edr_Rule_firstProperty(rule); v; v = Edr_Rule_nextProperty(v)) {
        char16_t *decl = nullptr;
        int p = v->property;
        if (p == P_BG_POS_X || p == P_BG_POS_Y || p == P_SPACING_X || p == P_SPACING_Y) {
            int spacing = p == P_SPACING_X || p == P_SPACING_Y;
            int &done = spacing ? doneSpacing : doneX;
            if (done)
                continue;
            char16_t *both = bothHalves(rule, spacing ? P_SPACING_X : P_BG_POS_X, spacing ? P_SPACING_Y : P_BG_POS_Y);
            if (!both)
                continue;
            done = 1;
            decl = concat(spacing ? u"border-spacing:" : u"background-position:", both,
                          (v->flags & EDR_STYLE_IMPORTANT) ? u"!important" : nullptr, nullptr);
            Pal_Mem_free(both);
        } else {
            decl = Css_declarationToText(v);
        }
        if (!decl)
            continue;
        char16_t *joined = out ? concat(out, u"; ", decl, nullptr) : decl;
        if (out) {
            Pal_Mem_free(out);
            Pal_Mem_free(decl);
        }
        out = joined;
        if (!out)
            return nullptr;
    }
    return out;
}
