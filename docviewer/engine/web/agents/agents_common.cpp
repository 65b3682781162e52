// Settings, document options and style-rule building shared by the text and image agents, and
// the one routine a program calls to install both.
#include "agents_internal.h"

#include "config.h"
#include "css.h"
#include "engine_modules.h"
#include "html_parser.h"
#include "ustring.h"

// Reads settings and margins for both agents and builds style rules one property at a time. The
// Agents_add helpers for single values resolve the property name to its number, fill a value on
// the stack and pass it to appendValue. The caller starts the shared error code at 0, checks it
// after the last helper, then hands the rule to Agents_appendClassRule, or destroys it itself on
// an error.
int Agents_configInt(Engine_Context *ctx, const char16_t *section, const char *key, int def)
{
    return ctx && ctx->pal.config ? Config_getIntA(ctx, ctx->pal.config, section, key, def) : def;
}

// Null options give -1 for both, which Agents_addMargins skips, so the rule then gets no margins.
void Agents_optionMargins(const void *options, int32_t *horizontal, int32_t *vertical)
{
    // The shell hands every agent the HTML agent's option record.
    const HtmlOpenOptions *o = (const HtmlOpenOptions *)options;
    *horizontal = o ? o->marginX : -1;
    *vertical = o ? o->marginY : -1;
}

namespace {

void appendValue(Edr_Rule *rule, const Edr_StyleValue *v, int *rc)
{
    if (!*rc)
        *rc = Edr_Rule_appendProperty(rule, v);
}

int propertyOf(const char16_t *name) { return Css_stylePropertyOfName(name); }

} // namespace

void Agents_addLength(Edr_Rule *rule, const char16_t *property, int32_t value, int *rc)
{
    Edr_StyleValue v;
    Edr_Style_initLength(&v, propertyOf(property), value);
    appendValue(rule, &v, rc);
}

void Agents_addKeyword(Edr_Rule *rule, const char16_t *property, const char16_t *keyword, int *rc)
{
    Edr_StyleValue v;
    Edr_Style_initKeyword(&v, propertyOf(property), (uint16_t)Css_keywordEntry(keyword, Ustring_strlen(keyword), nullptr));
    appendValue(rule, &v, rc);
}

void Agents_addColour(Edr_Rule *rule, const char16_t *property, const uint8_t rgba[4], int *rc)
{
    Edr_StyleValue v;
    Edr_Style_initColour(&v, propertyOf(property), rgba);
    appendValue(rule, &v, rc);
}

void Agents_addString(Edr_Rule *rule, const char16_t *property, const char16_t *text, int *rc)
{
    // The rule keeps a copy, so the value may point at constant text.
    Edr_StyleValue v;
    Edr_Style_initString(&v, propertyOf(property), text, (int32_t)Ustring_strlen(text));
    appendValue(rule, &v, rc);
}

// With horizontal 700 and vertical -1, left and right become 700 and top and bottom stay unset; 0
// is written as a real margin.
void Agents_addMargins(Edr_Rule *rule, int32_t horizontal, int32_t vertical, int *rc)
{
    if (vertical >= 0) {
        Agents_addLength(rule, u"margin-top", vertical, rc);
        Agents_addLength(rule, u"margin-bottom", vertical, rc);
    }
    if (horizontal >= 0) {
        Agents_addLength(rule, u"margin-left", horizontal, rc);
        Agents_addLength(rule, u"margin-right", horizontal, rc);
    }
}

int Agents_appendClassRule(Edr_StyleSheet *sheet, Edr_Rule *rule, int classId)
{
    int rc = Edr_Rule_addClassSelector(rule, classId);
    if (!rc)
        rc = Edr_StyleSheet_appendRule(sheet, &rule);
    // Reached on success and failure alike, with whatever the pointer holds after the append,
    // which receives its address; a caller must not destroy the rule again.
    Edr_Rule_destroy(rule);
    return rc;
}

int Agents_installAgents(Engine_Context *ctx)
{
    // If this fails the image agent is not tried; if the image agent fails, the text agent is not
    // removed here.
    int rc = Engine_setAgent(ctx, ENGINE_AGENT_TEXT, TextAgent_register);
    if (!rc)
        rc = Engine_setAgent(ctx, ENGINE_AGENT_IMAGE, ImageAgent_register);
    return rc;
}
