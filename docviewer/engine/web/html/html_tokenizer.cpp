// The tokenizer: a 27-state machine over the decoded window. It never fails on bad markup: every
// character leads somewhere, and a '<' that cannot start a tag is text. Text is not copied here;
// it stays in the window between the text start and the token start until the tree builder
// takes it.
#include <cstring>

#include "charref.h"
#include "html_parser.h"
#include "pal_mem.h"
#include "pal_thread.h"

namespace {

// Cuts the decoded window into tags, comments and marked sections, one UTF-16 unit per step. The
// state stays in the parser and the positions in the input, so a run that reaches the end of the
// window returns 0 and a later run goes on inside the same token. Scan notes where names and
// values lie as offsets from tokenStart, and a finished tag goes through dispatch() to the hook or
// the tree builder, which reads those slots. A dispatch may move the read position or ask for a
// restart, so the loop settles position and state only after it has returned.
enum {
    S_COMMENT = 0,
    S_COMMENT_DASH = 1,
    S_COMMENT_DASH2 = 2,
    S_BANG_DASH = 3,
    S_BANG_DASH2 = 4,
    S_START = 5,
    S_SECTION = 6,
    S_SECTION_BRACKET = 7,
    S_SECTION_BRACKET2 = 8,
    S_BRACKET = 9,
    S_KEYWORD = 10,
    S_AFTER_KEYWORD = 11,
    S_CLOSE_BRACKET = 12,
    S_CLOSE_DASH = 13,
    S_CLOSE_DASH2 = 14,
    S_ATTR_NAME = 15,
    S_AFTER_ATTR_NAME = 16,
    S_TAG_NAME = 17,
    S_BANG = 18,
    S_SLASH = 19,
    S_BEFORE_ATTR = 20,
    S_LT = 21,
    S_UNQUOTED = 22,
    S_DOUBLE = 23,
    S_SINGLE = 24,
    S_AFTER_EQUALS = 25,
    S_TEXT = 26
};

inline bool isLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isSpace(char16_t c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// Three borrowed pointers and nothing of its own: what must outlive a run is in the parser and the
// input. The slots are therefore shared with a nested run of the same parser.
struct Scan {
    HtmlParser *p;
    HtmlInput *in;
    Engine_Context *ctx;

    bool rawText() const { return HtmlElement_isRawTextId(p->currentElement); }

    HtmlAttrSlots &slot(int i) { return p->slots[i]; }

    // The count includes the end marker. Growing may move the array, so a slot reference taken
    // before this call must not be used after it; on failure the old array stays in the parser.
    // Grown step by step, the capacity goes 0, 3, 7, 13.
    int reserve(int entries)
    {
        if (entries <= p->slotCapacity)
            return 0;
        // Grown by half again rather than by three entries at a time: a tag with a hundred
        // thousand attributes must not copy the array a hundred thousand times.
        int cap = p->slotCapacity + p->slotCapacity / 2 + 3;
        if (cap < entries)
            cap = entries;
        HtmlAttrSlots *s = (HtmlAttrSlots *)Pal_Mem_realloc(p->slots, (size_t)cap * sizeof(HtmlAttrSlots));
        if (!s)
            return 1;
        p->slots = s;
        p->slotCapacity = cap;
        return 0;
    }

    // Entry 0 only, named from nameOffset; the end marker after it.
    int beginToken(int32_t nameOffset)
    {
        if (reserve(2))
            return 1;
        // An offset of 1 skips the '<' but keeps a leading '/', '!' or '?', so "</p>" is named
        // "/p" and the tree builder tells the kind of tag from the name. A value offset of -1
        // means no value; a name offset of -1 ends the list.
        p->slotCount = 1;
        slot(0) = {nameOffset, 0, -1, 0};
        slot(1) = {-1, 0, -1, 0};
        return 0;
    }

    // tokenStart must be set before a slot is filled: in a tag that starts at 10, an attribute at
    // 13 is stored as 3.
    int32_t rel(size_t at) const { return (int32_t)(at - in->tokenStart); }

    // Ends the name of the last entry, which is the element's own until an attribute is added. A
    // second call for the same entry lengthens its name; the closing "]--" of a condition is taken
    // in that way.
    void endName(size_t at)
    {
        HtmlAttrSlots &s = slot(p->slotCount - 1);
        s.nameLength = rel(at) - s.nameOffset;
        if (s.nameLength < 0)
            s.nameLength = 0;
    }

    int newAttribute(size_t at)
    {
        // Room for the new entry and for the end marker, which moves one place on: with one entry
        // in use this asks for three.
        if (reserve(p->slotCount + 2))
            return 1;
        slot(p->slotCount) = {rel(at), 0, -1, 0};
        p->slotCount++;
        slot(p->slotCount) = {-1, 0, -1, 0};
        return 0;
    }

    void startValue(size_t at) { slot(p->slotCount - 1).valueOffset = rel(at); }

    void endValue(size_t at)
    {
        HtmlAttrSlots &s = slot(p->slotCount - 1);
        if (s.valueOffset < 0)
            return;
        size_t length = (size_t)(rel(at) - s.valueOffset);
        char16_t *value = in->window + in->tokenStart + s.valueOffset;
        size_t decoded = length;
        // Decodes in the window itself, so a value must be ended once: "&amp;lt;" becomes "&lt;"
        // here, and a second pass would make it "<".
        CharRef_decode(value, length, &decoded);
        // Every later copy of a value ends at its first NUL while its length counts on past it:
        // the NUL is made the replacement character here, once, so text and length agree.
        for (size_t i = 0; i < decoded; i++)
            if (value[i] == 0)
                value[i] = u'\xFFFD';
        s.valueLength = (int32_t)decoded;
    }

    // The read position for the tree builder is just after the character at 'at'.
    int dispatch(size_t after, int empty)
    {
        // Set before the call, because the tree builder takes the token's length as pos minus
        // tokenStart.
        in->pos = after;
        if (p->tokenHook)
            return p->tokenHook(p->hookUser, p, in, empty);
        return HtmlParser_dispatchToken(ctx, p, in, empty);
    }

    // Inserts the text in front of a comment. Inside a raw-text element it does nothing: there the
    // comment belongs to the content, which waits whole for the end tag.
    int flush()
    {
        if (rawText())
            return 0;
        int rc = 0;
        if (in->tokenStart > in->textStart)
            rc = HtmlParser_insertText(p, in->window + in->textStart, in->tokenStart - in->textStart);
        // Without this the same text would be inserted again before the next tag.
        in->textStart = in->tokenStart;
        return rc;
    }
};

} // namespace

int HtmlElement_isRawTextId(int id) { return HtmlElement_is(id, HTML_CLASS_RAW_TEXT); }

// With a hook set, finished tokens go to it instead of the tree builder, and its nonzero result
// ends the run. A null hook brings the tree builder back.
void HtmlParser_setTokenHook(HtmlParser *p, HtmlTokenHook hook, void *user)
{
    p->tokenHook = hook;
    p->hookUser = user;
}

int HtmlTokenizer_run(Engine_Context *ctx, HtmlInput *in, HtmlParser *p)
{
    Scan s{p, in, ctx};
    p->input = in;
    while (in->pos < in->end) {
        size_t at = in->pos;
        if (at % HTML_YIELD_EVERY == 0) {
            Pal_yield(0);
            if (Pal_Thread_isStopRequested())
                return 47;
        }
        char16_t c = CharRef_fixC1(&in->window[at]);
        // Changes the local copy only; the window keeps the real character. 0xFFFF fails the
        // letter, space and punctuation tests, so such a character goes on with a name, value or
        // text.
        if (c > 126)
            c = 0xFFFF; /* "other" for every class below */
        int st = p->tokState;
        bool reread = false;
        bool advanced = false; /* a dispatch already moved the read position past 'at' */
        int rc = 0;
        switch (st) {
        case S_TEXT:
        case S_START:
            // S_START lasts over leading white space and differs from S_TEXT in leaving markupSeen
            // alone. The tree builder looks at a document type only while that flag is 0, so text
            // or an earlier tag in front of it rules it out.
            if (c == '<') {
                in->tokenStart = at;
                if (st == S_TEXT)
                    p->markupSeen = 1;
                st = S_LT;
            } else if (st == S_START && !isSpace(c)) {
                st = S_TEXT;
            }
            break;
        case S_LT:
            if (isLetter(c) || c == '/' || c == '?') {
                rc = s.beginToken(1);
                st = S_TAG_NAME;
            } else if (c == '!') {
                rc = s.beginToken(1);
                st = S_BANG;
            } else {
                // The character is read again because it may be a '<' itself: in "<<b>" the first
                // is text and the second starts the tag. textStart has not moved, so the first
                // stays in the pending text.
                reread = true;
                st = S_TEXT;
            }
            break;
        case S_TAG_NAME:
            if (c == '>') {
                s.endName(at);
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_TEXT;
            } else if (isSpace(c)) {
                s.endName(at);
                st = S_BEFORE_ATTR;
            } else if (c == '/' || c == '?') {
                s.endName(at);
                st = S_SLASH;
            }
            break;
        case S_BANG:
            st = c == '-' ? S_BANG_DASH : c == '[' ? S_BRACKET : S_TAG_NAME;
            break;
        case S_SLASH:
            if (c == '>') {
                // The tag counts as empty when this '>' directly follows the slash; in "<br / >"
                // the space leads back to S_BEFORE_ATTR and the flag is lost.
                rc = s.dispatch(at + 1, 1);
                advanced = true;
                st = S_TEXT;
            } else {
                st = S_BEFORE_ATTR;
            }
            break;
        case S_BEFORE_ATTR:
            if (c == '>') {
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_TEXT;
            } else if (c == '<') {
                // A new '<' ends the unfinished tag. The position passed is that of the '<', so
                // the old token does not include it, and tokenStart then moves onto it.
                rc = s.dispatch(at, 0);
                in->tokenStart = at;
                advanced = true;
                st = S_LT;
            } else if (c == '/') {
                // Inside raw text no attributes are noted, so a script with a "<" in it does not
                // fill the slots.
                st = S_SLASH;
            } else if (c == '?' || isSpace(c) || s.rawText()) {
                /* stay */
            } else {
                rc = s.newAttribute(at);
                st = S_ATTR_NAME;
            }
            break;
        case S_ATTR_NAME:
            if (c == '>') {
                s.endName(at);
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_TEXT;
            } else if (c == '<') {
                s.endName(at);
                if (!s.rawText())
                    rc = s.dispatch(at, 0);
                in->tokenStart = at;
                advanced = true;
                st = S_LT;
            } else if (c == '=') {
                s.endName(at);
                // Read again so that "a=b" and "a =b" both take their '=' in S_AFTER_ATTR_NAME.
                reread = true;
                st = S_AFTER_ATTR_NAME;
            } else if (isSpace(c)) {
                s.endName(at);
                st = S_AFTER_ATTR_NAME;
            } else if (c == '?' || c == '\'' || c == '"') {
                s.endName(at);
                st = S_BEFORE_ATTR;
            }
            break;
        case S_AFTER_ATTR_NAME:
            if (c == '=') {
                st = S_AFTER_EQUALS;
            } else if (!isSpace(c)) {
                // The previous attribute stays without a value. For "<input checked >" the '>'
                // itself comes here, so an entry with an empty name is added before the tag is
                // dispatched.
                rc = s.newAttribute(at);
                reread = true;
                st = S_ATTR_NAME;
            }
            break;
        case S_AFTER_EQUALS:
            if (c == '>') {
                // "alt=>" has a value that is present and empty: its offset is set and its length
                // is 0, unlike the -1 of a bare attribute.
                s.startValue(at);
                s.endValue(at);
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_TEXT;
            } else if (c == '"' || c == '\'') {
                s.startValue(at + 1);
                st = c == '"' ? S_DOUBLE : S_SINGLE;
            } else if (!isSpace(c)) {
                s.startValue(at);
                st = S_UNQUOTED;
            }
            break;
        case S_UNQUOTED:
            if (c == '>') {
                // A slash is part of an unquoted value: "href=a/>" gives "a/", and the tag is not
                // marked empty.
                s.endValue(at);
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_TEXT;
            } else if (isSpace(c)) {
                s.endValue(at);
                st = S_BEFORE_ATTR;
            }
            break;
        case S_DOUBLE:
        case S_SINGLE:
            // Nothing but the matching quote ends the value, so '<' and '>' may stand in it.
            if (c == (st == S_DOUBLE ? '"' : '\'')) {
                s.endValue(at);
                st = S_BEFORE_ATTR;
            }
            break;
        case S_BANG_DASH:
            if (c == '-') {
                st = S_BANG_DASH2;
            } else if (isSpace(c)) {
                rc = s.flush();
                st = S_COMMENT;
            } else {
                st = S_TEXT;
            }
            break;
        case S_BANG_DASH2:
            if (c == '[') {
                // Starts the name again at the '!', so "<!--[if" is named "!--[if" once its
                // keyword ends.
                rc = s.beginToken(1);
                st = S_BRACKET;
            } else {
                rc = s.flush();
                // A third dash already counts towards the end, which lets "<!---->" close.
                st = c == '-' ? S_COMMENT_DASH : S_COMMENT;
            }
            break;
        case S_COMMENT:
            // Remembers the place after the first '>' inside the comment. If the comment never
            // ends, HtmlParser_scanToEnd goes on from there.
            if (c == '-')
                st = S_COMMENT_DASH;
            else if (c == '>' && !in->commentEnd)
                in->commentEnd = at + 1;
            break;
        case S_COMMENT_DASH:
            st = c == '-' ? S_COMMENT_DASH2 : S_COMMENT;
            break;
        case S_COMMENT_DASH2:
            if (c == '>') {
                in->commentEnd = 0;
                // Moving textStart past the comment is what drops it from the page; in raw text it
                // stays part of the content.
                if (!s.rawText())
                    in->textStart = at + 1;
                in->tokenStart = at + 1;
                st = S_TEXT;
            } else if (c != '-' && !isSpace(c)) {
                st = S_COMMENT;
            }
            break;
        case S_BRACKET:
            if (isLetter(c)) {
                st = S_KEYWORD;
            } else if (!isSpace(c)) {
                // Not a marked section after all: a comment. The text before it is taken now so
                // that the comment's end does not pass over it.
                rc = s.flush();
                st = S_COMMENT;
            }
            break;
        case S_KEYWORD:
            if (c == '[') {
                s.endName(at);
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_SECTION;
            } else if (c == ']') {
                s.endName(at);
                st = S_CLOSE_BRACKET;
            } else if (isSpace(c)) {
                s.endName(at);
                st = S_AFTER_KEYWORD;
            }
            break;
        case S_AFTER_KEYWORD:
            if (c == '[') {
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_SECTION;
            } else if (!isSpace(c)) {
                // The words of a condition become attributes: "<!--[if gte IE 9]>" gives the
                // entries "gte", "IE" and "9]", which HtmlParser_readCondition goes through.
                reread = true;
                st = S_BEFORE_ATTR;
            }
            break;
        case S_CLOSE_BRACKET:
            if (c == '>') {
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_TEXT;
            } else {
                st = c == '-' ? S_CLOSE_DASH : S_COMMENT;
            }
            break;
        case S_CLOSE_DASH:
            if (c == '-') {
                st = S_CLOSE_DASH2;
            } else {
                s.endName(at);
                st = S_CLOSE_BRACKET;
            }
            break;
        case S_CLOSE_DASH2:
            if (c == '>') {
                // Lengthens the name from "![endif" to "![endif]--", the longest form the tree
                // builder accepts as this end.
                s.endName(at);
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_TEXT;
            } else {
                st = S_CLOSE_DASH;
            }
            break;
        case S_SECTION:
            if (c == ']') {
                // The token starts at the bracket and its name offset is 0, so "]]>" is named
                // "]]". Until then a '<' in the section starts no tag.
                in->tokenStart = at;
                rc = s.beginToken(0);
                st = S_SECTION_BRACKET;
            }
            break;
        case S_SECTION_BRACKET:
            st = c == ']' ? S_SECTION_BRACKET2 : S_SECTION;
            break;
        case S_SECTION_BRACKET2:
            if (c == '>') {
                s.endName(at);
                rc = s.dispatch(at + 1, 0);
                advanced = true;
                st = S_TEXT;
            } else {
                st = S_SECTION;
            }
            break;
        default:
            st = S_TEXT;
            break;
        }
        if (rc)
            return rc;
        // A dispatch may have parsed nested markup or replaced the window; the tokenizer state
        // it left (a restart sets text) wins over the one computed here only on a restart.
        if (p->restart) {
            rc = HtmlInput_restart(ctx, in, p);
            if (rc)
                return rc;
            p->input = in;
            continue;
        }
        p->tokState = st;
        // The state entered by a reread must consume the character or the loop would not end;
        // those used above all do.
        if (reread)
            continue;
        if (!advanced)
            in->pos = at + 1;
        else if (in->pos < at)
            in->pos = at; /* a '<' dispatched before it is read again as the new token's start */
        if (advanced && in->pos == at)
            in->pos = at + 1; /* the '<' itself is the new token start; go on after it */
    }
    return 0;
}
