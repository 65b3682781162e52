#pragma once
// CSS: the tokenizer over text or a URL stream, the property and keyword vocabulary with the
// conversion of declarations into style values, the parser of style sheets and declarations, and
// the CSS text of style values.
#include <cstddef>
#include <cstdint>

#include "charset.h"
#include "edr_style.h"
#include "url.h"
#include "urlstream.h"

// ---- Tokens ----
// Single-character tokens are their character code (always below 256); the others follow.
enum {
    CSS_T_EOF = 0x100,
    CSS_T_S,
    CSS_T_STRING,
    CSS_T_IDENT,
    CSS_T_HASH,
    CSS_T_URI,
    CSS_T_IMPORT_TARGET,
    CSS_T_FUNCTION,
    CSS_T_NUMBER,
    CSS_T_DIMENSION,
    CSS_T_EM,
    CSS_T_EX,
    CSS_T_PX,
    CSS_T_CM,
    CSS_T_MM,
    CSS_T_IN,
    CSS_T_PT,
    CSS_T_PC,
    CSS_T_DEG,
    CSS_T_RAD,
    CSS_T_GRAD,
    CSS_T_MS,
    CSS_T_SEC,
    CSS_T_HZ,
    CSS_T_KHZ,
    CSS_T_PERCENT,
    CSS_T_RGB,
    CSS_T_CDO,
    CSS_T_CDC,
    CSS_T_INCLUDES,
    CSS_T_DASHMATCH,
    CSS_T_AT_IMPORT,
    CSS_T_AT_PAGE,
    CSS_T_AT_MEDIA,
    CSS_T_AT_FONTFACE,
    CSS_T_AT_CHARSET,
    CSS_T_IMPORTANT,

    CSS_MAX_COMPONENTS = 15,
    CSS_PUSHBACK = 64,
    CSS_STREAM_PIECE = 2048
};

typedef struct Css_TextBuffer {
    char16_t *text; /* owned, NUL-terminated */
    size_t length;
    size_t capacity;
} Css_TextBuffer;

// One term of a declaration's value as the parser collects it.
typedef struct Css_Component {
    int separator;     /* before it: 0 blank, 1 ",", 2 "/" */
    int minus;         /* a "-" stood before the number */
    int kind;          /* token kind */
    char16_t *text;    /* owned copy of the token text */
    int32_t integer;   /* number parts */
    int32_t fraction;  /* 1/65536 */
    uint32_t colour;   /* packed colour of an rgb() term: red in the high byte */
    int function;      /* a FUNCTION term: the argument terms follow it */
} Css_Component;

typedef struct Css_Tokenizer {
    // Input: a decoded window of UTF-16 and, for a stream, where more comes from.
    char16_t *buffer;
    size_t length;
    size_t position;
    UrlStream *stream;
    Charset_Converter converter;
    Charset_State state;
    int charset;
    int decoderChosen;
    Engine_Context *ctx;
    char16_t pushback[CSS_PUSHBACK];
    int pushed;
    // The current token.
    int kind;
    Css_TextBuffer text;
    int32_t integer;
    int32_t fraction;
    // Modes the parser sets.
    int importMode;
    int bareHexMode;
    int digitIdents;
    int error; /* sticky: 1 out of memory, or the stream's error */
} Css_Tokenizer;

int Css_initTextTokenizer(Css_Tokenizer *t, const char16_t *text, size_t length, Engine_Context *ctx);
int Css_initStreamTokenizer(Css_Tokenizer *t, UrlStream *stream, Engine_Context *ctx);
void Css_finalTokenizer(Css_Tokenizer *t);
int Css_nextToken(Css_Tokenizer *t, int skipWhiteSpace);

// ---- Properties and values ----
enum {
    CSS_P_SINGLE = 0,
    CSS_P_SHORTHAND = 1,
    CSS_P_IGNORED = 2,

    CSS_KW_NONE = 0,
    CSS_KW_100 = 22,
    CSS_KW_900 = 30,
    CSS_KW_INHERIT = 72,
    CSS_KW_COUNT = 160,
    CSS_DISPLAY_TABLE_PART = 177,
    CSS_WHITE_SPACE_PRE_WRAP = 207, /* the engine's wrapping pre-formatted text */

    CSS_V_NUMERIC = 1,
    CSS_V_KEYWORD = 2,
    CSS_V_COLOUR = 3,
    CSS_V_URL = 7,
    CSS_V_STRING = 8,

    CSS_STYLE_PROPERTY_COUNT = 154
};

typedef struct Css_Value {
    int type;      /* numeric type, 8 colour, 9 text, or the keyword id */
    int kind;      /* CSS_V_* */
    intptr_t value;
} Css_Value;

int Css_propertyIndex(const char16_t *name, size_t length);
int Css_propertyCount(void);
const char *Css_propertyName(int index);
int Css_stylePropertyOf(int index);
int Css_stylePropertyOfName(const char16_t *name);
char16_t *Css_propertyNameOf(int styleProperty);
int Css_keywordEntry(const char16_t *text, size_t length, int *kind);
const char *Css_keywordName(int id);
int Css_applyDeclaration(const Css_Component *terms, int count, int property, int important, Edr_Rule *rule,
                         int *processed, int *changed);
int Css_setStyleValue(const Css_Value *value, int styleProperty, int important, Edr_Rule *rule, int *changed);
int Css_convertColour(const char16_t *text, uint32_t *colour);

// ---- Parser ----
int Css_parseSheetText(Engine_Context *ctx, Edr_Doc *doc, const Url *base, const char16_t *text, size_t length,
                       Edr_StyleSheet *sheet);
int Css_parseStream(Engine_Context *ctx, Edr_Doc *doc, Url *base, UrlStream *stream, Edr_StyleSheet *sheet);
int Css_parseUrl(Engine_Context *ctx, Edr_Doc *doc, Url *url, Edr_StyleSheet *sheet);
int Css_parseDeclarations(const char16_t *text, size_t length, Edr_Rule *rule);
int Css_parsePropertyText(Edr_Rule *rule, const char16_t *name, size_t nameLength, const char16_t *value,
                          size_t valueLength, int *changed);
int Css_mediaListMatches(const char16_t *start, const char16_t *end);

// The CSS text services the HTML agent installs on the engine.
typedef struct Css_Services {
    char16_t *(*ruleToText)(Edr_Rule *rule, int kind);
    int (*setRuleText)(Edr_Rule *rule, int kind, const char16_t *text, size_t length);
    int (*setProperty)(Edr_Rule *rule, const char16_t *name, size_t nameLength, const char16_t *value,
                       size_t valueLength, int *changed);
    char16_t *(*propertyValueText)(Edr_Rule *rule, const char16_t *name, size_t length);
    int (*stylePropertyOfName)(const char16_t *name);
} Css_Services;

int Css_installServices(Engine_Context *ctx);
void Css_removeServices(Engine_Context *ctx);
const Css_Services *Css_services(Engine_Context *ctx);

// How deep @import may nest before the parser stops following it.
enum { CSS_IMPORT_DEPTH_LIMIT = 8 };

// ---- CSS text of style values ----
char16_t *Css_valueToText(const Edr_StyleValue *value);
char16_t *Css_declarationToText(const Edr_StyleValue *value);
char16_t *Css_propertyValueText(Edr_Rule *rule, const char16_t *name, size_t length);
char16_t *Css_ruleToText(Edr_Rule *rule);
