// The CSS parser: a lenient recursive-descent reader of style sheets, rule sets, selectors and
// declarations over the tokenizer. Syntax errors are skipped, never reported.
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "css.h"
#include "edr_doc.h"
#include "pal_mem.h"
#include "pal_url.h"
#include "ustring.h"

namespace {

// MAX_COMPONENTS keeps appendComponent inside the ten slots of a Css_Selector. SELECTOR_GROWTH is
// the step, in selectors, by which startSelector enlarges the parser's array. COMBINATOR_SIBLING
// goes into the same array as the atoms of the compounds, so nothing but its value marks it as a
// combinator.
enum {
    MAX_COMPONENTS = 9,
    SELECTOR_GROWTH = 10,
    COMBINATOR_CHILD = 100000,
    COMBINATOR_SIBLING = 100001
};

// One selector of a rule set's comma list. The two arrays run in parallel: an entry is a
// compound's atom with its pseudo-class bits, or a combinator with flags 0. "h1 + p" becomes three
// entries: the atom of h1, COMBINATOR_SIBLING, the atom of p. A selector with count 0 yields no
// rule.
typedef struct Css_Selector {
    intptr_t components[10];
    uint32_t flags[10];
    int count;
    // Sum of 1 for an element, 10 for a class or pseudo-class and 100 for an id: "p.a#x:hover"
    // weighs 1 + 10 + 100 + 10 = 121. emitRules hands it on as the rule's specificity.
    int weight;
} Css_Selector;

// URLs of the sheets one top-level parse has imported, so a cycle ends and depth stays bounded.
typedef struct ImportTrail {
    // Owned copies, destroyed by freeTrail. An entry stays after its sheet has been read, so a
    // second @import of the same URL within one parse is skipped too, not just a cycle.
    Url **urls;
    int count;
    int capacity;
    // Nesting level of the imports being read at this moment. importSheet raises and lowers it
    // around the recursive call, so unlike count it goes down again.
    int depth;
} ImportTrail;

// State for parsing one sheet. An imported sheet gets a parser of its own but shares the
// importer's trail. finishParser frees templ, selectors and the tokenizer; ctx, doc, base, sheet
// and trail are borrowed, and stay null when bare declarations are parsed.
typedef struct Css_Parser {
    Engine_Context *ctx;
    Edr_Doc *doc;
    const Url *base;
    // The array is kept from one rule set to the next; readRuleSet just sets count back to 0.
    // Growing may move it, so a pointer into it must be fetched again after startSelector.
    Css_Selector *selectors;
    int capacity;
    int count;
    // Open "<!--" markers. readRuleSet uses it to choose how to recover from text that is no rule
    // set.
    int cdoDepth;
    // Holds the declarations of the current rule set until emitRules copies them into one rule per
    // selector.
    Edr_Rule *templ;
    Edr_StyleSheet *sheet;
    // Set once a declaration with a known property and at least one term has been handed on; a
    // rule set without one emits nothing.
    int sawDeclaration;
    // Shared by the whole comma list: once cleared, as by ">" in "a > b, c", the rule set emits
    // nothing, not even for c.
    int supported;
    int dropRules; /* inside an @media block for other media */
    Css_Tokenizer tok;
    ImportTrail *trail;
} Css_Parser;

// The parser decides on one current token. next replaces that token, text included, so text needed
// later must be copied first.
int kind(Css_Parser *p) { return p->tok.kind; }
// Blanks are skipped by default. Callers pass 0 where a blank has meaning: it separates "p .a",
// two compounds, from "p.a", one compound.
int next(Css_Parser *p, int skipSpace = 1) { return Css_nextToken(&p->tok, skipSpace); }
int failed(Css_Parser *p) { return p->tok.error; }
// The first error wins and stays. Reading loops test failed() and unwind, and finishParser returns
// the code.
void fail(Css_Parser *p, int rc)
{
    if (!p->tok.error)
        p->tok.error = rc;
}

// Statement mode: skip to after a ";" outside brackets, or after the block opened while skipping.
void skipStatement(Css_Parser *p)
{
    // All bracket kinds share one depth, and function and rgb tokens count as openings because
    // they include their "(". In "@x a(1;2) { b: c; } p" both semicolons lie at depth 1 and are
    // passed over; the "}" brings depth back to 0 with openedBlock set, so the skip ends with "p"
    // current.
    int depth = 0, openedBlock = 0;
    for (int k = kind(p); k != CSS_T_EOF; k = next(p)) {
        if (k == '{' || k == '[' || k == '(' || k == CSS_T_FUNCTION || k == CSS_T_RGB) {
            if (k == '{' && depth == 0)
                openedBlock = 1;
            depth++;
        } else if (k == '}' || k == ']' || k == ')') {
            if (depth > 0)
                depth--;
            if (k == '}' && depth == 0 && openedBlock) {
                next(p);
                return;
            }
        } else if (k == ';' && depth == 0) {
            next(p);
            return;
        }
    }
}

// Declaration mode: stop in front of a ";" outside brackets or the "}" closing the block.
void skipDeclaration(Css_Parser *p)
{
    // The stopping token stays current on purpose: readDeclarations must still see the "}", or it
    // would run on into the next rule set.
    int depth = 0;
    for (int k = kind(p); k != CSS_T_EOF; k = next(p)) {
        if (k == '{' || k == '[' || k == '(' || k == CSS_T_FUNCTION || k == CSS_T_RGB) {
            depth++;
        } else if (k == '}' || k == ']' || k == ')') {
            if (depth == 0 && k == '}')
                return;
            if (depth > 0)
                depth--;
        } else if (k == ';' && depth == 0) {
            return;
        }
    }
}

// Brackets are not counted here: the skip ends just after the first wanted token, or at the end of
// input if there is none.
void skipTo(Css_Parser *p, int wanted)
{
    for (int k = kind(p); k != CSS_T_EOF; k = next(p))
        if (k == wanted) {
            next(p);
            return;
        }
}

// Case is ignored and n characters are compared, so "SCREEN" matches and "print" does not; a
// leading part such as "scr" is accepted too. A name longer than the candidate is ruled out first.
int mediumMatches(const char16_t *name, size_t n)
{
    static const char *const media[] = {"all", "screen"};
    for (const char *m : media) {
        if (n > strlen(m))
            continue;
        if (!Ustring_strnicmpAscii(name, m, n))
            return 1;
    }
    return 0;
}

// A media list (identifiers separated by ","); the current token is its first token.
int readMediaList(Css_Parser *p)
{
    int any = 0, match = 0;
    while (kind(p) == CSS_T_IDENT) {
        any = 1;
        if (mediumMatches(p->tok.text.text, p->tok.text.length))
            match = 1;
        if (next(p) != ',')
            break;
        next(p);
    }
    // A missing list means all media. "print, screen" matches through its second name, "print"
    // alone does not.
    return !any || match;
}

// ---- Declarations ----

void freeComponents(Css_Component *c, int n)
{
    for (int i = 0; i < n; i++)
        Pal_Mem_free(c[i].text);
}

int copyText(Css_Parser *p, Css_Component *c)
{
    // The empty string stands in for a token without text, so a null result here can be treated as
    // out of memory.
    c->text = Ustring_strdup(p->tok.text.text ? p->tok.text.text : u"");
    if (!c->text) {
        fail(p, 1);
        return 0;
    }
    return 1;
}

// The "#" is optional, so "#0f0" and "ff0000" both pass. Exactly three or six hex digits are
// required; "#12345" fails.
int isHexHash(const char16_t *t)
{
    if (t && t[0] == '#')
        t++;
    size_t n = t ? Ustring_strlen(t) : 0;
    if (n != 3 && n != 6)
        return 0;
    for (size_t i = 0; i < n; i++)
        if (!((t[i] >= '0' && t[i] <= '9') || (t[i] >= 'a' && t[i] <= 'f') || (t[i] >= 'A' && t[i] <= 'F')))
            return 0;
    return 1;
}

// Relies on the order of the token enum: a kind placed between CSS_T_EM and CSS_T_PERCENT counts
// as a number here.
int isNumberKind(int k) { return k == CSS_T_NUMBER || k == CSS_T_DIMENSION || (k >= CSS_T_EM && k <= CSS_T_PERCENT); }

// rgb(r, g, b) with integers or percentages; the current token follows "rgb(".
int readRgb(Css_Parser *p, uint32_t *colour)
{
    int channels[3];
    for (int i = 0; i < 3; i++) {
        int minus = 0;
        if (kind(p) == '-' || kind(p) == '+') {
            minus = kind(p) == '-';
            next(p);
        }
        // Percentages scale by 256 and are then capped: 50% gives 128, while 100% gives 256 and is
        // cut to 255. Fractions are ignored, and a channel with a minus sign becomes 0.
        int v;
        if (kind(p) == CSS_T_NUMBER)
            v = p->tok.integer;
        else if (kind(p) == CSS_T_PERCENT)
            v = (int)((int64_t)p->tok.integer * 256 / 100);
        else
            return 0;
        channels[i] = minus ? 0 : (v > 255 ? 255 : v);
        next(p);
        if (i < 2) {
            if (kind(p) != ',')
                return 0;
            next(p);
        }
    }
    if (kind(p) != ')')
        return 0;
    // The ")" is consumed here, which is why readValue does not enter function mode for an rgb()
    // term.
    next(p);
    *colour = (uint32_t)channels[0] << 16 | (uint32_t)channels[1] << 8 | (uint32_t)channels[2];
    return 1;
}

// The terms of a value; 0 when the declaration must be skipped.
int readValue(Css_Parser *p, Css_Component *terms, int *count, int bareHexFirst)
{
    // Terms are stored flat, each with the separator that stood before it. "12px/14px serif" gives
    // 12px with 0, 14px with 2 and serif with 0. The arguments of a function follow its own term
    // as ordinary terms.
    int n = 0, separator = 0, inFunction = 0;
    if (bareHexFirst) {
        // The first token is read again in bare-hex mode so that "ff0000" is a colour.
        p->tok.bareHexMode = 1;
    }
    int first = 1;
    for (;;) {
        int k = kind(p);
        if (first && bareHexFirst) {
            p->tok.bareHexMode = 0;
            first = 0;
        }
        if (k == CSS_T_EOF || k == ';' || k == '}' || k == CSS_T_IMPORTANT) {
            // Input that ends inside a function's brackets makes the whole value invalid.
            // Otherwise the ending token stays current for the caller to check.
            if (inFunction)
                return 0;
            break;
        }
        if (k == ',' || k == '/') {
            // Remembered until the next term is stored; of several separators in a row the last
            // one counts.
            separator = k == ',' ? 1 : 2;
            next(p);
            continue;
        }
        if (k == ')' && inFunction) {
            inFunction = 0;
            next(p);
            continue;
        }
        // A value with too many terms is refused as a whole, not cut short.
        if (n >= CSS_MAX_COMPONENTS)
            return 0;
        Css_Component *c = &terms[n];
        memset(c, 0, sizeof *c);
        c->separator = separator;
        separator = 0;
        if (k == '+' || k == '-') {
            c->minus = k == '-';
            // Blanks are not skipped after a sign, so "-5px" is a term while "- 5px" is refused.
            next(p, 0);
            k = kind(p);
            if (!isNumberKind(k))
                return 0;
        }
        if (k == CSS_T_STRING || k == CSS_T_IDENT || k == CSS_T_URI || isNumberKind(k) ||
            (k == CSS_T_HASH && isHexHash(p->tok.text.text))) {
            c->kind = k;
            c->integer = p->tok.integer;
            c->fraction = p->tok.fraction;
            if (!copyText(p, c))
                return 0;
            // The count is updated with each stored term, not just at the end, so that after a
            // failure the caller's freeComponents releases exactly the texts copied so far.
            n++;
            *count = n;
            next(p);
        } else if (k == CSS_T_RGB) {
            c->kind = k;
            next(p);
            if (!readRgb(p, &c->colour))
                return 0;
            n++;
            *count = n;
        } else if (k == CSS_T_FUNCTION) {
            // One flag is enough to track brackets because a function inside a function is
            // refused.
            if (inFunction)
                return 0;
            c->kind = k;
            c->function = 1;
            if (!copyText(p, c))
                return 0;
            n++;
            *count = n;
            inFunction = 1;
            next(p);
        } else {
            return 0;
        }
    }
    *count = n;
    return 1;
}

int isColourProperty(const char16_t *name, size_t n)
{
    static const char *const names[] = {"background-color", "border-color", "border-top-color",
                                        "border-right-color", "border-bottom-color", "border-left-color",
                                        "color", "outline-color"};
    for (const char *m : names)
        if (strlen(m) == n && !Ustring_strnicmpAscii(name, m, n))
            return 1;
    return 0;
}

// One declaration into the rule; the current token is its first.
void readDeclaration(Css_Parser *p, Edr_Rule *rule)
{
    // property stays 0 for an unknown name or one that starts with "-". Such a declaration is
    // still read to its end, but nothing is applied.
    int property = 0, colourProperty = 0;
    if (kind(p) == CSS_T_IDENT) {
        property = Css_propertyIndex(p->tok.text.text, p->tok.text.length);
        colourProperty = isColourProperty(p->tok.text.text, p->tok.text.length);
    } else if (kind(p) != '-') {
        skipDeclaration(p);
        return;
    }
    // Further identifiers and "-" before the colon are passed over; the property remains the one
    // looked up from the first identifier.
    while (next(p) == CSS_T_IDENT || kind(p) == '-')
        ;
    // "=" is accepted in place of ":", so "color=red" is read like "color: red".
    if (kind(p) != ':' && kind(p) != '=') {
        skipDeclaration(p);
        return;
    }
    // Read the value's first token in bare-hex mode for colour properties.
    p->tok.bareHexMode = colourProperty;
    next(p);
    // The mode covers just the token fetched above; the remaining terms are read normally.
    p->tok.bareHexMode = 0;
    Css_Component terms[CSS_MAX_COMPONENTS];
    int count = 0;
    int ok = readValue(p, terms, &count, 0);
    int important = 0;
    if (ok && kind(p) == CSS_T_IMPORTANT) {
        important = 1;
        next(p);
    }
    // After the value and an optional "!important" the declaration must end. In "red !important
    // blue" the extra word discards all of it.
    if (!ok || (kind(p) != CSS_T_EOF && kind(p) != ';' && kind(p) != '}')) {
        freeComponents(terms, count);
        skipDeclaration(p);
        return;
    }
    // An empty value, as in "color:;", has no terms and leaves the rule as it is.
    if (property && count > 0 && !failed(p)) {
        int processed = 0, changed = 0;
        int rc = Css_applyDeclaration(terms, count, property, important, rule, &processed, &changed);
        if (rc)
            fail(p, rc);
        p->sawDeclaration = 1;
    }
    freeComponents(terms, count);
}

// Declarations separated by ";" up to "}" or the end of input (the "}" is left current).
void readDeclarations(Css_Parser *p, Edr_Rule *rule)
{
    int saved = p->tok.digitIdents;
    // The mode changes before next, so the first token after "{" is already read under it. It is
    // restored below while "}" is still current, so the token after the block is read in the
    // caller's mode.
    p->tok.digitIdents = 0;
    next(p);
    while (kind(p) != CSS_T_EOF && kind(p) != '}' && !failed(p)) {
        if (kind(p) == ';') {
            next(p);
            continue;
        }
        readDeclaration(p, rule);
    }
    p->tok.digitIdents = saved;
}

// ---- Selectors ----

Css_Selector *currentSelector(Css_Parser *p) { return &p->selectors[p->count - 1]; }

int startSelector(Css_Parser *p)
{
    if (p->count == p->capacity) {
        int cap = p->capacity + SELECTOR_GROWTH;
        // The new pointer is stored only after success. On failure the old array remains in
        // p->selectors for finishParser to free.
        Css_Selector *grown = (Css_Selector *)Pal_Mem_realloc(p->selectors, cap * sizeof(Css_Selector));
        if (!grown) {
            fail(p, 1);
            return 0;
        }
        p->selectors = grown;
        p->capacity = cap;
    }
    memset(&p->selectors[p->count++], 0, sizeof(Css_Selector));
    return 1;
}

void appendComponent(Css_Selector *s, intptr_t value, uint32_t flags)
{
    if (s->count >= MAX_COMPONENTS)
        return;
    s->components[s->count] = value;
    s->flags[s->count] = flags;
    s->count++;
}

// A pseudo-class name and its bit. The bits go into a compound's flags, which emitRules passes
// along with the atom.
struct PseudoClass {
    const char *name;
    uint32_t flag;
};

const PseudoClass kPseudo[] = {
    {"link", 0x08},         {"active", 0x40},       {"hover", 0x20},        {"visited", 0x10},
    {"focus", 0x80},        {"first-child", 0x01},  {"first-line", 0x02},   {"first-letter", 0x04},
    {"lang", 0x100},        {"before", 0x200},      {"after", 0x400},
};

uint32_t pseudoFlag(const char16_t *name, size_t n)
{
    for (const PseudoClass &c : kPseudo) {
        size_t len = strlen(c.name);
        // The given name only has to begin with the entry's name. No entry is the beginning of
        // another, so the order of the table does not affect the result.
        if (n >= len && !Ustring_strnicmpAscii(name, c.name, len))
            return c.flag;
    }
    return 0;
}

// The key of a compound: element, then its classes in atom order without repeats, then its id.
int compoundKey(Css_Parser *p, const char16_t *element, char16_t **classes, int nClasses, const char16_t *id,
                int *atom)
{
    *atom = 0;
    // Atoms belong to a document. Without one the atom stays 0, and readCompound allows for that
    // case.
    if (!p->doc)
        return 0;
    // Sorting and removing repeats give equal compounds one key: "p.a.b", "p.b.a" and "p.a.b.a"
    // all intern to the same atom. The order follows the atom numbers, not the alphabet. names
    // borrows the strings in classes.
    int atoms[32];
    char16_t *names[32];
    int n = 0;
    for (int i = 0; i < nClasses && n < 32; i++) {
        int a;
        int rc = Edr_Doc_internName(p->doc, classes[i], Ustring_strlen(classes[i]), &a);
        if (rc)
            return rc;
        int dup = 0;
        for (int j = 0; j < n; j++)
            if (atoms[j] == a)
                dup = 1;
        if (!dup) {
            atoms[n] = a;
            names[n] = classes[i];
            n++;
        }
    }
    // Sort the classes by atom, carrying the names along.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && atoms[j - 1] > atoms[j]; j--) {
            int ta = atoms[j];
            atoms[j] = atoms[j - 1];
            atoms[j - 1] = ta;
            char16_t *tn = names[j];
            names[j] = names[j - 1];
            names[j - 1] = tn;
        }
    // Room for each part with its "." or "#", plus the final NUL. For "p.a#x" that is 1 + 2 for
    // the id + 1, then 2 for the class: 6 units for 5 characters and the NUL.
    size_t len = (element ? Ustring_strlen(element) : 0) + (id ? Ustring_strlen(id) + 1 : 0) + 1;
    for (int i = 0; i < n; i++)
        len += Ustring_strlen(names[i]) + 1;
    char16_t *key = (char16_t *)Pal_Mem_malloc(len * sizeof(char16_t));
    if (!key)
        return 1;
    key[0] = 0;
    if (element)
        Ustring_strcat(key, element);
    for (int i = 0; i < n; i++) {
        Ustring_strcat(key, u".");
        Ustring_strcat(key, names[i]);
    }
    if (id) {
        Ustring_strcat(key, u"#");
        Ustring_strcat(key, id);
    }
    int rc = Edr_Doc_internName(p->doc, key, Ustring_strlen(key), atom);
    Pal_Mem_free(key);
    return rc;
}

// One compound; the current token is its first. Returns 0 when the token cannot start one.
int readCompound(Css_Parser *p)
{
    Css_Selector *s = currentSelector(p);
    char16_t *element = nullptr, *id = nullptr;
    char16_t *classes[32];
    // The local supported drops just this compound, while p->supported drops the whole rule set.
    // read tells whether any token was taken at all.
    int nClasses = 0, ids = 0, pseudo = 0, supported = 1, weight = 0, read = 0, universal = 0;
    uint32_t flags = 0;
    int lastWasClass = 0;
    if (kind(p) == CSS_T_IDENT) {
        element = Ustring_strdup(p->tok.text.text);
        if (!element)
            fail(p, 1);
        weight += 1;
        read = 1;
        // Blanks are kept from here on because a blank token ends the compound.
        next(p, 0);
    } else if (kind(p) == '*') {
        universal = 1;
        read = 1;
        next(p, 0);
    }
    for (;;) {
        int k = kind(p);
        if (k == CSS_T_HASH) {
            ids++;
            if (ids == 1) {
                // The token text includes the "#", which compoundKey adds back itself.
                id = Ustring_strdup(p->tok.text.text + 1);
                if (!id)
                    fail(p, 1);
                weight += 100;
            }
            lastWasClass = 0;
            next(p, 0);
        } else if (k == '.') {
            if (next(p, 0) != CSS_T_IDENT) {
                supported = 0;
                p->supported = 0;
                break;
            }
            // nClasses grows only after a successful copy, so the loop at the end frees exactly
            // the strings that exist.
            if (nClasses < 32 && !(classes[nClasses] = Ustring_strdup(p->tok.text.text)))
                fail(p, 1);
            else if (nClasses < 32)
                nClasses++;
            weight += 10;
            lastWasClass = 1;
            next(p, 0);
        } else if (k == '[') {
            int bareClass = 0;
            next(p);
            if (kind(p) == CSS_T_IDENT) {
                bareClass = !Ustring_stricmpAscii(p->tok.text.text, "class");
                next(p);
                if (kind(p) == '=' || kind(p) == CSS_T_INCLUDES || kind(p) == CSS_T_DASHMATCH) {
                    bareClass = 0;
                    next(p);
                    if (kind(p) == CSS_T_IDENT || kind(p) == CSS_T_STRING)
                        next(p);
                }
            }
            if (kind(p) != ']')
                skipTo(p, ']');
            else
                next(p, 0);
            // "[class]" right after a class, as in "p.a[class]", adds no condition and is
            // accepted. Any other attribute test makes the compound unsupported.
            if (!(bareClass && lastWasClass))
                supported = 0;
        } else if (k == ':') {
            // A pseudo-class written as a function gets no flag: its arguments are skipped up to
            // ")" and it is handled like an unknown one.
            int n = next(p, 0);
            uint32_t f = n == CSS_T_IDENT ? pseudoFlag(p->tok.text.text, p->tok.text.length) : 0;
            if (n == CSS_T_IDENT || n == CSS_T_FUNCTION)
                next(p, 0);
            if (n == CSS_T_FUNCTION)
                skipTo(p, ')');
            if (!f || pseudo) {
                // Unknown or second pseudo-class: the selector so far goes, and so does this compound.
                s->count = 0;
                s->weight = 0;
                supported = 0;
            } else {
                flags |= f;
                weight += 10;
                pseudo = 1;
            }
            lastWasClass = 0;
        } else {
            break;
        }
        read = 1;
    }
    if (ids > 1)
        supported = 0;
    if (read && supported && !failed(p)) {
        int atom = 0;
        // "*" is spelled out only when it stands without class or id; "*.a" gets the key ".a", the
        // same as a plain ".a".
        const char16_t *elem = element ? element : (universal && !nClasses && !id ? u"*" : nullptr);
        int rc = compoundKey(p, elem, classes, nClasses, id, &atom);
        if (rc)
            fail(p, rc);
        else if (atom || !p->doc) {
            appendComponent(s, atom, flags);
            s->weight += weight;
        }
    }
    Pal_Mem_free(element);
    Pal_Mem_free(id);
    for (int i = 0; i < nClasses; i++)
        Pal_Mem_free(classes[i]);
    // True even if the compound was dropped, so that readSelector goes on through the rest of the
    // selector.
    return read;
}

// A selector: compounds joined by blanks (descendant), "+" or ">". The token after it is current.
void readSelector(Css_Parser *p)
{
    if (!startSelector(p))
        return;
    // A blank may stand before the selector, but the first compound needs its own first token
    // current.
    if (kind(p) == CSS_T_S)
        next(p);
    for (;;) {
        if (!readCompound(p)) {
            if (kind(p) != ',' && kind(p) != '{')
                p->supported = 0;
            break;
        }
        if (kind(p) == CSS_T_S)
            next(p);
        // "+" is recorded between its two compounds, provided something stands before it. ">" is
        // not supported and rules out the whole set, though reading goes on to find the "{".
        if (kind(p) == '+' || kind(p) == '>') {
            if (kind(p) == '>')
                p->supported = 0;
            else if (currentSelector(p)->count > 0)
                appendComponent(currentSelector(p), COMBINATOR_SIBLING, 0);
            next(p);
            continue;
        }
        if (kind(p) == ',' || kind(p) == '{' || kind(p) == CSS_T_EOF)
            break;
    }
}

int emitRules(Css_Parser *p)
{
    // "h1, h2 { color: red }" becomes two rules, each with its own copy of the declarations and
    // its own weight.
    for (int i = 0; i < p->count; i++) {
        Css_Selector *s = &p->selectors[i];
        // A selector that ended up empty is passed over; the others in the list still get their
        // rules.
        if (!s->count)
            continue;
        Edr_Rule *rule = nullptr;
        int rc = Edr_Rule_create(&rule);
        if (!rc)
            rc = Edr_Rule_appendAll(rule, p->templ);
        for (int c = 0; !rc && c < s->count; c++)
            rc = Edr_Rule_addSelector(rule, s->components[c], (void *)(intptr_t)s->flags[c], 0);
        if (rc) {
            Edr_Rule_destroy(rule);
            return rc;
        }
        Edr_Rule_setSpecificity(rule, s->weight);
        rc = Edr_StyleSheet_appendRule(p->sheet, &rule);
        Edr_Rule_destroy(rule);
        if (rc)
            return rc;
    }
    return 0;
}

void readRuleSet(Css_Parser *p)
{
    p->count = 0;
    p->supported = 1;
    p->tok.digitIdents = 1;
    for (;;) {
        readSelector(p);
        if (failed(p))
            return;
        if (kind(p) != ',')
            break;
        next(p);
    }
    if (kind(p) != '{') {
        // Inside "<!--" the text up to and including "-->" is skipped, and that marker is counted
        // off here because skipMarkers will not see it.
        if (p->cdoDepth > 0) {
            p->cdoDepth--;
            skipTo(p, CSS_T_CDC);
        } else {
            skipStatement(p);
        }
        return;
    }
    if (Edr_Rule_create(&p->templ)) {
        fail(p, 1);
        return;
    }
    p->sawDeclaration = 0;
    readDeclarations(p, p->templ);
    if (kind(p) == '}')
        next(p);
    // The block has been read in any case, since the parser must stand after its "}" whether or
    // not rules result.
    if (p->supported && p->sawDeclaration && !failed(p) && !p->dropRules) {
        int rc = emitRules(p);
        if (rc)
            fail(p, rc);
    }
    Edr_Rule_destroy(p->templ);
    // finishParser destroys templ as well, so the pointer must not outlive the rule.
    p->templ = nullptr;
}

// ---- At-rules ----

int allowsReferrer(const Url *target, const Url *referring)
{
    // A secure page's address is not handed to an insecure server.
    return referring && !(referring->scheme == URL_SCHEME_HTTPS && target->scheme != URL_SCHEME_HTTPS);
}

int trailHas(ImportTrail *t, const Url *url)
{
    for (int i = 0; i < t->count; i++)
        if (Url_equals(t->urls[i], url))
            return 1;
    return 0;
}

// Stores a copy because importSheet destroys its own Url when it is done. Returns 1 when out of
// memory.
int trailAdd(ImportTrail *t, const Url *url)
{
    if (t->count == t->capacity) {
        int cap = t->capacity ? t->capacity * 2 : 8;
        Url **grown = (Url **)Pal_Mem_realloc(t->urls, cap * sizeof(Url *));
        if (!grown)
            return 1;
        t->urls = grown;
        t->capacity = cap;
    }
    Url *copy = Url_copy(url);
    if (!copy)
        return 1;
    t->urls[t->count++] = copy;
    return 0;
}

// Declared early because imports recurse: importSheet calls parseUrlWith, which leads through
// parseStreamWith and readStyleSheet back to readImport and importSheet.
int parseUrlWith(Engine_Context *ctx, Edr_Doc *doc, Url *url, Edr_StyleSheet *sheet, ImportTrail *trail);

void importSheet(Css_Parser *p, const char16_t *target)
{
    Url *rel = Url_fromString(target);
    Url *url = rel ? Url_resolve(p->base, rel) : nullptr;
    Url_destroy(rel);
    if (!url) {
        fail(p, 1);
        return;
    }
    if (p->base)
        Url_setLoadMode(url, Url_getLoadMode(p->base));
    // A page from the network or an archive's part imports no local file (only a local page may).
    if (p->doc) {
        Url *page = nullptr;
        Edr_Doc_getUrl(p->doc, &page);
        const bool refused = page && !Url_pageMayOpenLocal(page, url, 0);
        Url_destroy(page);
        if (refused) {
            Url_destroy(url);
            return;
        }
    }
    ImportTrail *t = p->trail;
    // Both cases skip the import silently and the sheet goes on. With a limit of 8, imports met at
    // depths 0 to 7 are followed and those at depth 8 are not.
    if (t->depth >= CSS_IMPORT_DEPTH_LIMIT || trailHas(t, url)) {
        Url_destroy(url);
        return;
    }
    // Entered before loading, so a sheet that imports itself, directly or through others, finds
    // its own URL in the trail.
    if (trailAdd(t, url)) {
        Url_destroy(url);
        fail(p, 1);
        return;
    }
    if (p->base && allowsReferrer(url, p->base))
        Url_setReferrerFrom(url, p->base, p->ctx);
    Edr_StyleSheet *child = nullptr;
    int rc = Edr_StyleSheet_create(p->ctx, p->sheet->origin, &child);
    if (!rc) {
        t->depth++;
        rc = parseUrlWith(p->ctx, p->doc, url, child, t);
        t->depth--;
        // Errors other than 1 and 47 do not stop the importing sheet: the child is added with
        // whatever rules it got. Because the recursion finishes first, a nested import is added to
        // the document before the sheet that imports it.
        if ((!rc || (rc != 1 && rc != 47)) && p->doc) {
            int added = Edr_Doc_addStyleSheet(p->doc, child);
            if (added == 1)
                rc = 1;
        }
    }
    Edr_StyleSheet_release(child);
    Url_destroy(url);
    if (rc == 1 || rc == 47)
        fail(p, rc);
}

void readImport(Css_Parser *p)
{
    // The mode is on for a single token, the target, and must be off again before the media list
    // is read.
    p->tok.importMode = 1;
    next(p);
    p->tok.importMode = 0;
    char16_t *target = nullptr;
    if (kind(p) == CSS_T_STRING || kind(p) == CSS_T_URI || kind(p) == CSS_T_IMPORT_TARGET) {
        // A target of blanks only names nothing.
        const char16_t *t = p->tok.text.text ? p->tok.text.text : u"";
        size_t a = 0, b = Ustring_strlen(t);
        while (a < b && (t[a] == ' ' || t[a] == '\t' || t[a] == '\n' || t[a] == '\r' || t[a] == '\f'))
            a++;
        while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t' || t[b - 1] == '\n' || t[b - 1] == '\r' || t[b - 1] == '\f'))
            b--;
        // Copied now because the next token overwrites the tokenizer's text.
        if (b > a && !(target = Ustring_strndup(t + a, b - a)))
            fail(p, 1);
        next(p);
    }
    int media = readMediaList(p);
    // The import takes effect only when its ";" is found; otherwise everything up to and including
    // the next ";" is skipped.
    if (kind(p) != ';') {
        Pal_Mem_free(target);
        skipTo(p, ';');
        return;
    }
    next(p);
    if (target && media)
        importSheet(p, target);
    Pal_Mem_free(target);
}

void readMedia(Css_Parser *p)
{
    p->tok.digitIdents = 0;
    next(p);
    int match = readMediaList(p);
    if (kind(p) != '{') {
        skipStatement(p);
        return;
    }
    next(p);
    int saved = p->dropRules;
    // A nested block cannot switch rules back on: inside "@media print" an inner "@media screen"
    // still drops its rules. The rule sets are parsed regardless, to find the closing "}".
    p->dropRules = saved || !match;
    while (kind(p) != CSS_T_EOF && kind(p) != '}' && !failed(p)) {
        if (kind(p) == CSS_T_S || kind(p) == CSS_T_CDO || kind(p) == CSS_T_CDC) {
            next(p);
            continue;
        }
        readRuleSet(p);
    }
    p->dropRules = saved;
    if (kind(p) == '}')
        next(p);
}

// @page and @font-face: a declaration block read into a scratch rule and dropped.
void readScratchBlock(Css_Parser *p, int page)
{
    next(p);
    if (page && kind(p) == CSS_T_IDENT)
        next(p);
    if (page && kind(p) == ':') {
        // The page's pseudo-class must follow the ":" directly, without a blank.
        next(p, 0);
        if (kind(p) == CSS_T_IDENT)
            next(p);
    }
    if (kind(p) != '{') {
        skipStatement(p);
        return;
    }
    Edr_Rule *scratch = nullptr;
    if (Edr_Rule_create(&scratch)) {
        fail(p, 1);
        return;
    }
    // readDeclarations may set the flag for the scratch rule; restoring it keeps this block from
    // counting towards a rule set.
    int saw = p->sawDeclaration;
    readDeclarations(p, scratch);
    p->sawDeclaration = saw;
    Edr_Rule_destroy(scratch);
    if (kind(p) == '}')
        next(p);
}

// Passes over blanks and comment markers between statements. A "-->" without an opening marker
// leaves the depth at 0.
void skipMarkers(Css_Parser *p)
{
    for (;;) {
        if (kind(p) == CSS_T_S)
            next(p);
        else if (kind(p) == CSS_T_CDO)
            p->cdoDepth++, next(p);
        else if (kind(p) == CSS_T_CDC)
            p->cdoDepth = p->cdoDepth > 0 ? p->cdoDepth - 1 : 0, next(p);
        else
            return;
    }
}

void readStyleSheet(Css_Parser *p)
{
    p->tok.digitIdents = 1;
    next(p);
    if (kind(p) == CSS_T_AT_CHARSET) {
        // The charset name is read past here and not used by the parser.
        next(p);
        if (kind(p) == CSS_T_STRING)
            next(p);
        if (kind(p) == ';')
            next(p);
        else
            skipStatement(p);
    }
    skipMarkers(p);
    // Imports are followed only at the head of the sheet. Once anything else has been read, the
    // switch below skips an @import as a plain statement.
    while (kind(p) == CSS_T_AT_IMPORT && !failed(p)) {
        readImport(p);
        skipMarkers(p);
    }
    while (kind(p) != CSS_T_EOF && !failed(p)) {
        p->tok.digitIdents = 1;
        switch (kind(p)) {
        case CSS_T_AT_PAGE: readScratchBlock(p, 1); break;
        case CSS_T_AT_FONTFACE: readScratchBlock(p, 0); break;
        case CSS_T_AT_MEDIA: readMedia(p); break;
        case CSS_T_AT_IMPORT:
        case CSS_T_AT_CHARSET:
        case ';':
        case '}':
        case '@': skipStatement(p); break;
        default: readRuleSet(p); break;
        }
        skipMarkers(p);
    }
}

void initParser(Css_Parser *p, Engine_Context *ctx, Edr_Doc *doc, const Url *base, Edr_StyleSheet *sheet,
                ImportTrail *trail)
{
    // finishParser frees whatever the pointers hold, so they must start as null even if the
    // tokenizer fails to start.
    memset(p, 0, sizeof *p);
    p->ctx = ctx;
    p->doc = doc;
    p->base = base;
    p->sheet = sheet;
    p->trail = trail;
}

int finishParser(Css_Parser *p)
{
    // Taken before the tokenizer that holds it is finalized.
    int rc = p->tok.error;
    Edr_Rule_destroy(p->templ);
    Pal_Mem_free(p->selectors);
    Css_finalTokenizer(&p->tok);
    return rc;
}

void freeTrail(ImportTrail *t)
{
    for (int i = 0; i < t->count; i++)
        Url_destroy(t->urls[i]);
    Pal_Mem_free(t->urls);
}

int parseStreamWith(Engine_Context *ctx, Edr_Doc *doc, Url *base, UrlStream *stream, Edr_StyleSheet *sheet,
                    ImportTrail *trail)
{
    Url *streamUrl = nullptr;
    UrlStream_getUrl(stream, &streamUrl);
    int rc = streamUrl ? Edr_StyleSheet_setUrl(sheet, streamUrl) : 0;
    if (!rc) {
        Css_Parser p;
        initParser(&p, ctx, doc, base, sheet, trail);
        Css_initStreamTokenizer(&p.tok, stream, ctx);
        readStyleSheet(&p);
        rc = finishParser(&p);
    }
    // base is owned here and destroyed on success and failure alike; the stream stays with the
    // caller.
    Url_destroy(base);
    return rc;
}

int parseUrlWith(Engine_Context *ctx, Edr_Doc *doc, Url *url, Edr_StyleSheet *sheet, ImportTrail *trail)
{
    // The document's URL is one of ours only once the URL layer serves the platform layer.
    if (doc && !Url_getReferrer(url) && Pal_urlServices()->fromString == Url_fromString) {
        // Runs only when no referrer is set yet, so an import keeps the one importSheet took from
        // the importing sheet.
        Url *docUrl = nullptr;
        if (!Edr_Doc_getUrl(doc, &docUrl) && docUrl) {
            if (allowsReferrer(url, docUrl))
                Url_setReferrerFrom(url, docUrl, ctx);
            Url_destroy(docUrl);
        }
    }
    UrlStream *stream = nullptr;
    uint32_t flags = 0;
    int rc = Url_openStream(url, URLSTREAM_READ, &stream, &flags, ctx);
    if (rc)
        return rc;
    // A separate copy, because parseStreamWith destroys its base while url stays with the caller.
    Url *base = Url_copy(url);
    if (!base) {
        UrlStream_close(stream);
        return 1;
    }
    rc = parseStreamWith(ctx, doc, base, stream, sheet, trail);
    // The tokenizer draws on the stream while parsing, so closing has to wait until now.
    UrlStream_close(stream);
    return rc;
}

// Guards gServices, which holds one owned table per engine context.
std::mutex gServicesLock;
std::unordered_map<Engine_Context *, Css_Services *> gServices;

char16_t *serviceRuleToText(Edr_Rule *rule, int kind) { return kind == 1 ? Css_ruleToText(rule) : nullptr; }

int serviceSetRuleText(Edr_Rule *rule, int kind, const char16_t *text, size_t length)
{
    if (kind != 1)
        return 0;
    // The old properties go first, so the new text replaces them rather than adding to them, even
    // if parsing then fails.
    Edr_Rule_clearProperties(rule);
    return Css_parseDeclarations(text, length, rule);
}

} // namespace

int Css_parseSheetText(Engine_Context *ctx, Edr_Doc *doc, const Url *base, const char16_t *text, size_t length,
                       Edr_StyleSheet *sheet)
{
    ImportTrail trail = {nullptr, 0, 0, 0};
    // With its own URL in the trail, the sheet cannot import itself.
    if (base && trailAdd(&trail, base))
        return 1;
    Css_Parser p;
    initParser(&p, ctx, doc, base, sheet, &trail);
    int rc = Css_initTextTokenizer(&p.tok, text, length, ctx);
    if (!rc)
        readStyleSheet(&p);
    rc = finishParser(&p);
    freeTrail(&trail);
    return rc;
}

int Css_parseStream(Engine_Context *ctx, Edr_Doc *doc, Url *base, UrlStream *stream, Edr_StyleSheet *sheet)
{
    ImportTrail trail = {nullptr, 0, 0, 0};
    Url *streamUrl = nullptr;
    UrlStream_getUrl(stream, &streamUrl);
    if (streamUrl && trailAdd(&trail, streamUrl)) {
        // The function owns base, so it must be released on this early return as well.
        Url_destroy(base);
        return 1;
    }
    int rc = parseStreamWith(ctx, doc, base, stream, sheet, &trail);
    freeTrail(&trail);
    return rc;
}

int Css_parseUrl(Engine_Context *ctx, Edr_Doc *doc, Url *url, Edr_StyleSheet *sheet)
{
    ImportTrail trail = {nullptr, 0, 0, 0};
    if (trailAdd(&trail, url))
        return 1;
    int rc = parseUrlWith(ctx, doc, url, sheet, &trail);
    freeTrail(&trail);
    return rc;
}

int Css_parseDeclarations(const char16_t *text, size_t length, Edr_Rule *rule)
{
    Css_Parser p;
    // None of the borrowed objects is needed: readDeclaration works with the tokenizer and the
    // rule alone.
    initParser(&p, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!Css_initTextTokenizer(&p.tok, text, length, nullptr)) {
        next(&p);
        while (kind(&p) != CSS_T_EOF && !failed(&p)) {
            // Empty declarations and a stray "}" in an attribute are passed over.
            if (kind(&p) == ';' || kind(&p) == '}') {
                next(&p);
                continue;
            }
            readDeclaration(&p, rule);
        }
    }
    return finishParser(&p);
}

int Css_parsePropertyText(Edr_Rule *rule, const char16_t *name, size_t nameLength, const char16_t *value,
                          size_t valueLength, int *changed)
{
    if (changed)
        *changed = 0;
    int property = Css_propertyIndex(name, nameLength);
    // An unknown property is reported to the caller here, whereas readDeclaration reads past it
    // without an error.
    if (!property)
        return 8;
    Css_Parser p;
    initParser(&p, nullptr, nullptr, nullptr, nullptr, nullptr);
    int rc = Css_initTextTokenizer(&p.tok, value, valueLength, nullptr);
    if (!rc) {
        // As in readDeclaration, the first token of a colour value is read in bare-hex mode, so
        // "ff0000" works without "#".
        p.tok.bareHexMode = isColourProperty(name, nameLength);
        next(&p);
        p.tok.bareHexMode = 0;
        Css_Component terms[CSS_MAX_COMPONENTS];
        int count = 0;
        if (readValue(&p, terms, &count, 0) && !failed(&p)) {
            int processed = 0;
            // The value is applied as not important. readValue stops at ";" or "!important" and
            // what follows is ignored, so "red; width: 1px" sets just the first value. A malformed
            // value changes nothing and is not an error.
            rc = Css_applyDeclaration(terms, count, property, 0, rule, &processed, changed);
        }
        freeComponents(terms, count);
    }
    int err = finishParser(&p);
    return rc ? rc : err;
}

int Css_mediaListMatches(const char16_t *start, const char16_t *end)
{
    Css_Tokenizer t;
    if (Css_initTextTokenizer(&t, start, end - start, nullptr))
        return 0;
    int any = 0, match = 0;
    // The range is scanned to its end and any matching identifier is enough; other tokens, commas
    // included, are ignored. An empty range matches.
    for (int k = Css_nextToken(&t, 1); k != CSS_T_EOF; k = Css_nextToken(&t, 1)) {
        if (k == CSS_T_IDENT) {
            any = 1;
            if (mediumMatches(t.text.text, t.text.length))
                match = 1;
        }
    }
    int oom = t.error == 1;
    Css_finalTokenizer(&t);
    // A scan cut short by lack of memory may have missed names, so it counts as no match.
    return oom ? 0 : (!any || match);
}

int Css_installServices(Engine_Context *ctx)
{
    // Filled in before the lock is taken, so the map never holds a half-built table.
    Css_Services *s = (Css_Services *)Pal_Mem_malloc(sizeof(Css_Services));
    if (!s)
        return 1;
    s->ruleToText = serviceRuleToText;
    s->setRuleText = serviceSetRuleText;
    s->setProperty = Css_parsePropertyText;
    s->propertyValueText = Css_propertyValueText;
    s->stylePropertyOfName = Css_stylePropertyOfName;
    std::lock_guard<std::mutex> g(gServicesLock);
    auto it = gServices.find(ctx);
    // Installing again for the same context frees the earlier table; pointers obtained from
    // Css_services before that are no longer valid.
    if (it != gServices.end())
        Pal_Mem_free(it->second);
    gServices[ctx] = s;
    return 0;
}

void Css_removeServices(Engine_Context *ctx)
{
    std::lock_guard<std::mutex> g(gServicesLock);
    auto it = gServices.find(ctx);
    if (it == gServices.end())
        return;
    Pal_Mem_free(it->second);
    gServices.erase(it);
}

// Returns null when nothing is installed. The lock covers the lookup only; the table stays valid
// until services for ctx are installed again or removed.
const Css_Services *Css_services(Engine_Context *ctx)
{
    std::lock_guard<std::mutex> g(gServicesLock);
    auto it = gServices.find(ctx);
    return it == gServices.end() ? nullptr : it->second;
}
