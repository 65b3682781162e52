// The structure of "PowerPoint Document": the chain of user edits with their persist
// directories, the document container (document atom, fonts, masters, the slide list) and the
// texts the slide list carries. Every offset read from the file is checked against the stream
// before it is followed.
#include "ppt_internal.h"

#include "officeart.h"

#include "pal_mem.h"

#include <cstdio>
#include <cstring>

namespace {

// The user edit, document atom and slide persist sizes are minimums: each is checked before fixed
// offsets inside the record are read, and longer records pass. The font entity size must match
// exactly.
enum {
    USER_EDIT_BYTES = 26,
    DOCUMENT_ATOM_BYTES = 40,
    SLIDE_PERSIST_BYTES = 16,
    FONT_ENTITY_BYTES = 68,
    MAX_EDITS = 4096
};

// Fills p->persist with the stream offset of each persist id, walking from the current edit back
// to the oldest. Errors return without freeing, because Ppt_open destroys the whole PptDoc when
// opening fails.
int Ppt_buildPersistDirectory(PptDoc *p, uint32_t maxPersist)
{
    // The bound keeps maxPersist + 1 from wrapping to 0 and limits the table to 4 MB, although the
    // number comes straight from the file.
    if (maxPersist >= PPT_MAX_PERSIST)
        return PPT_ERR_FORMAT;
    p->persistCount = maxPersist + 1;
    p->persist = static_cast<uint32_t *>(Pal_Mem_malloc(p->persistCount * sizeof(uint32_t)));
    if (!p->persist)
        return PPT_NO_MEMORY;
    // Filling with 0xFF bytes makes every entry 0xFFFFFFFF, which is PPT_UNKNOWN_OFFSET. The two
    // must change together, since the test for a free entry below relies on it.
    memset(p->persist, 0xFF, p->persistCount * sizeof(uint32_t));
    uint32_t edit = p->currentEdit;
    // Each edit is visited once at most: a chain that loops ends with the bound.
    for (int n = 0; n < MAX_EDITS; n++) {
        PptRecord ue;
        int e = Ppt_readRecord(p, edit, p->size, &ue);
        if (e)
            return e;
        if (ue.type != PPT_REC_USER_EDIT || ue.length < USER_EDIT_BYTES)
            return PPT_ERR_FORMAT;
        const uint8_t *b = p->data + ue.body;
        const uint32_t previous = Ppt_u32(b + 8), dirOffset = Ppt_u32(b + 12);
        PptRecord dir;
        if ((e = Ppt_readRecord(p, dirOffset, p->size, &dir)) != 0)
            return e;
        const uint8_t *w = p->data + dir.body;
        // The directory is a row of groups: one head word, then one offset word for each id of the
        // group. A leftover of fewer than 4 bytes is ignored.
        for (uint32_t at = 0; at + 4 <= dir.length;) {
            const uint32_t head = Ppt_u32(w + at);
            // The low 20 bits are the first id and the high 12 bits the number of ids. A head of
            // 0x00300005 gives first 5 and count 3, so the next three words are the offsets of ids
            // 5, 6 and 7.
            const uint32_t first = head & 0xFFFFF, count = head >> 20;
            at += 4;
            // The position moves on even for an id that is dropped, so the next head is found
            // where it belongs.
            for (uint32_t i = 0; i < count && at + 4 <= dir.length; i++, at += 4) {
                const uint32_t id = first + i;
                // The newest edit is read first and wins.
                if (id < p->persistCount && p->persist[id] == PPT_UNKNOWN_OFFSET)
                    p->persist[id] = Ppt_u32(w + at);
            }
        }
        // An edit with no predecessor is the oldest one, and this is the only successful way out
        // of the chain.
        if (previous == 0)
            return 0;
        edit = previous;
    }
    // Reached when MAX_EDITS edits in a row each named a previous one. A chain of exactly 4096
    // edits whose last names none still succeeds.
    return PPT_ERR_FORMAT;
}

// Looks up a persist id and reads the header of the record it stands for. An id without an offset
// is an error here, and the caller decides its weight: readMasterList skips that master, while
// Ppt_readDocument gives up when the document container is missing.
int persistRecord(const PptDoc *p, uint32_t id, PptRecord *rec)
{
    if (id >= p->persistCount || p->persist[id] == PPT_UNKNOWN_OFFSET)
        return PPT_ERR_FORMAT;
    return Ppt_readRecord(p, p->persist[id], p->size, rec);
}

// Works in two passes, counting the font entities and then filling the table. Both passes stop at
// the same damaged record, so the count matches what the second one sees.
int Ppt_readFontCollection(PptDoc *p, const PptRecord &coll)
{
    if (p->fonts)
        return 0; // a second collection is ignored
    uint32_t count = 0;
    PptRecord r;
    for (uint32_t at = coll.body; at < coll.body + coll.length; at = r.body + r.length) {
        if (Ppt_readRecord(p, at, coll.body + coll.length, &r))
            break;
        if (r.type == PPT_REC_FONT_ENTITY)
            count++;
    }
    if (!count)
        return 0;
    // The zeroed 33rd character of each name is never written, so a name that uses all 32 stays
    // terminated. A slot no entity fills keeps an empty name.
    p->fonts = static_cast<PptFont *>(Pal_Mem_calloc(count, sizeof(PptFont)));
    if (!p->fonts)
        return PPT_NO_MEMORY;
    p->fontCount = count;
    for (uint32_t at = coll.body; at < coll.body + coll.length; at = r.body + r.length) {
        if (Ppt_readRecord(p, at, coll.body + coll.length, &r))
            break;
        if (r.type != PPT_REC_FONT_ENTITY)
            continue;
        // The instance is the font's index in the table, which is how runs refer to it. With three
        // entities only 0, 1 and 2 are accepted; a repeated index overwrites the earlier name.
        if (r.length != FONT_ENTITY_BYTES || r.instance >= count)
            return PPT_ERR_FORMAT;
        for (int i = 0; i < 32; i++)
            p->fonts[r.instance].name[i] = Ppt_u16(p->data + r.body + 2 * i);
    }
    return 0;
}

void Ppt_readColourScheme(const PptDoc *p, const PptRecord &r, uint8_t scheme[PPT_SCHEME_COLOURS][4])
{
    if (r.length < 32)
        return;
    // Each colour takes 4 bytes in the record, hence the 32 required above. Three are copied and
    // the fourth is replaced by 255, whatever the file holds there.
    for (int i = 0; i < PPT_SCHEME_COLOURS; i++) {
        memcpy(scheme[i], p->data + r.body + 4 * i, 3);
        scheme[i][3] = 255;
    }
}

// A master's drawing and colour scheme.
void readMaster(PptDoc *p, const PptRecord &container, PptMaster *m)
{
    // A damaged child ends the walk without an error, and the master keeps what was read before
    // it.
    PptRecord r;
    for (uint32_t at = container.body; at < container.body + container.length; at = r.body + r.length) {
        if (Ppt_readRecord(p, at, container.body + container.length, &r))
            break;
        if (r.type == PPT_REC_DRAWING && !m->drawing) {
            // The first drawing wins. A body offset is at least 8, because a header precedes it,
            // so 0 can stand for no drawing.
            m->drawing = r.body;
            m->drawingLength = r.length;
        } else if (r.type == PPT_REC_COLOUR_SCHEME && r.instance == 1) {
            Ppt_readColourScheme(p, r, m->scheme);
            m->hasScheme = 1;
        } else if (r.type == PPT_REC_TEXT_MASTER_STYLE && m == &p->mainMaster && p->styles) {
            // An oversized style record is passed over; its text keeps the other defaults.
            (void)Ppt_readTextMasterStyle(p->styles, p->data + r.body, r.length, r.instance);
        }
    }
}

// Follows each entry of the master list to its container through the persist directory, so the
// directory must be built first.
int readMasterList(PptDoc *p, const PptRecord &list)
{
    PptRecord r;
    for (uint32_t at = list.body; at < list.body + list.length; at = r.body + r.length) {
        int e = Ppt_readRecord(p, at, list.body + list.length, &r);
        if (e)
            return e;
        // The persist id is read at byte 0 and the slide id at byte 12, which is why 16 bytes are
        // required. One bad entry fails the whole list, unlike an id that leads nowhere, which is
        // passed over below.
        if (r.type != PPT_REC_SLIDE_PERSIST || r.length < SLIDE_PERSIST_BYTES || Ppt_u32(p->data + r.body + 8) != 0)
            return PPT_ERR_MASTER_LIST;
        PptRecord m;
        if (persistRecord(p, Ppt_u32(p->data + r.body), &m))
            continue;
        // A slide container in the master list is taken as the title master. One without a drawing
        // does not settle the matter, so a later one may still replace it.
        if (m.type == PPT_REC_SLIDE && !p->titleMaster.drawing) {
            p->titleMaster.slideId = Ppt_u32(p->data + r.body + 12);
            readMaster(p, m, &p->titleMaster);
        } else if (m.type == PPT_REC_MAIN_MASTER) {
            p->mainMaster.slideId = Ppt_u32(p->data + r.body + 12);
            readMaster(p, m, &p->mainMaster);
        }
    }
    return 0;
}

// Appends a slide from its slide-persist atom, of which the caller has checked that 16 bytes are
// present. Growing may move the array, so pointers to slides or their texts must not be kept
// across this call.
int addSlide(PptDoc *p, const uint8_t *atom)
{
    if (p->slideCount == p->slideCapacity) {
        const uint32_t n = p->slideCapacity ? p->slideCapacity * 2 : 10;
        // The result goes into a local first, so that on failure p->slides still holds the old
        // array for Ppt_freeDocument to release. The capacity runs 10, 20, 40 and so on.
        auto *s = static_cast<PptSlideRef *>(Pal_Mem_realloc(p->slides, n * sizeof(PptSlideRef)));
        if (!s)
            return PPT_NO_MEMORY;
        p->slides = s;
        p->slideCapacity = n;
    }
    PptSlideRef *s = &p->slides[p->slideCount++];
    memset(s, 0, sizeof *s);
    // Zero would name the first character as a field's place, so the cleared entries need -1 for
    // none.
    for (PptText &t : s->texts)
        t.fieldPos = -1;
    s->persistId = Ppt_u32(atom);
    s->slideId = Ppt_u32(atom + 12);
    return 0;
}

// Replaces the text of an entry with a NUL-terminated copy. Wide text has two bytes to a character
// and an odd last byte is dropped: 7 bytes give 3 characters.
int setText(PptText *t, const uint8_t *b, uint32_t length, int wide)
{
    const uint32_t count = wide ? length / 2 : length;
    // A second text record under the same header replaces the first, whose characters would
    // otherwise leak.
    Pal_Mem_free(t->chars);
    t->chars = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
    if (!t->chars)
        return PPT_NO_MEMORY;
    for (uint32_t i = 0; i < count; i++)
        t->chars[i] = wide ? Ppt_u16(b + 2 * i) : b[i]; // bytes are Latin-1
    t->chars[count] = 0;
    t->count = count;
    return 0;
}

// The slides of the list, each with the texts that follow its slide-persist atom.
int readSlideList(PptDoc *p, const PptRecord &list)
{
    // The variable text is the entry that later records belong to, set by a text header and null
    // while there is none. Text, style and ruler records are ignored when it is null.
    PptRecord r;
    PptText *text = nullptr;
    for (uint32_t at = list.body; at < list.body + list.length; at = r.body + r.length) {
        int e = Ppt_readRecord(p, at, list.body + list.length, &r);
        if (e)
            return e;
        const uint8_t *b = p->data + r.body;
        // Fetched anew for each record because addSlide may have moved the array. It is null
        // before the first slide, so a text header there is ignored.
        PptSlideRef *slide = p->slideCount ? &p->slides[p->slideCount - 1] : nullptr;
        switch (r.type) {
        case PPT_REC_SLIDE_PERSIST:
            if (r.length < SLIDE_PERSIST_BYTES)
                return PPT_ERR_FORMAT;
            if ((e = addSlide(p, b)) != 0)
                return e;
            // Without this reset, a text record following directly would go to the previous
            // slide's entry, through a pointer the reallocation may have made stale.
            text = nullptr;
            break;
        case PPT_REC_TEXT_HEADER:
            // A ninth text of one slide has no place: it and its records are ignored.
            text = slide && slide->textCount < PPT_MAX_TEXTS && r.length >= 4 ? &slide->texts[slide->textCount++] : nullptr;
            if (text)
                text->type = (int32_t)Ppt_u32(b);
            break;
        case PPT_REC_TEXT_CHARS:
        case PPT_REC_TEXT_BYTES:
            if (text && (e = setText(text, b, r.length, r.type == PPT_REC_TEXT_CHARS)) != 0)
                return e;
            break;
        case PPT_REC_STYLE_TEXT_PROPS:
            // Style properties count only after the characters they describe; a style record that
            // comes first is dropped.
            if (text && text->chars) {
                // This points into the stream's bytes, as the ruler does, so it is valid only as
                // long as p->data and is not freed on its own.
                text->props = b;
                text->propsLength = r.length;
            }
            break;
        case PPT_REC_TEXT_RULER:
            if (text) {
                text->ruler = b;
                text->rulerLength = r.length;
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

} // namespace

int Ppt_readSlideList(PptDoc *p, const PptRecord &list) { return readSlideList(p, list); }

// Fields are written as they are read and hf->read is set only at the end, so after an error the
// structure may be partly filled. The caller has to clear it, as Ppt_readDocument does.
int Ppt_readHeadersFooters(PptHeadersFooters *hf, const uint8_t *b, uint32_t length)
{
    // A container too short for a record header is accepted as saying nothing: hf->read is left as
    // it was.
    if (length < 8)
        return 0;
    // The container starts with its atom; another record there is not one to read as flags.
    if (Ppt_u16(b + 2) != PPT_REC_HEADERS_FOOTERS_ATOM)
        return PPT_ERR_FORMAT;
    const uint32_t atomLength = Ppt_u32(b + 4);
    // The atom alone may fill the container; otherwise it holds exactly its 4 bytes.
    if (atomLength != length - 8 && atomLength != 4)
        return PPT_ERR_FORMAT;
    if (atomLength < 4)
        return PPT_ERR_FORMAT;
    hf->formatId = Ppt_u16(b + 8);
    hf->flags = Ppt_u16(b + 10);
    for (uint32_t at = 8 + atomLength; at < length;) {
        if (length - at < 8)
            return PPT_ERR_FORMAT;
        const uint32_t type = Ppt_u16(b + at + 2), instance = Ppt_u16(b + at) >> 4, n = Ppt_u32(b + at + 4);
        // Comparing with the bytes left, rather than adding n to the position, cannot overflow. It
        // also keeps the position from passing length, on which the subtraction above depends.
        if (type != PPT_REC_CSTRING || n > length - at - 8)
            return PPT_ERR_FORMAT;
        // Instance 0 is the user's date and 2 the footer; every other instance lands in the
        // header.
        char16_t *to = instance == 0 ? hf->userDate : instance == 2 ? hf->footer : hf->header;
        uint32_t count = n / 2;
        // At most 255 characters are kept, to leave room for the NUL, but the position still moves
        // by the full n. A text of 600 bytes has 300 characters and loses 45.
        if (count >= PPT_HF_TEXT)
            count = PPT_HF_TEXT - 1;
        for (uint32_t i = 0; i < count; i++)
            to[i] = Ppt_u16(b + at + 8 + 2 * i);
        to[count] = 0;
        at += 8 + n;
    }
    hf->read = 1;
    return 0;
}

void Ppt_formatDate(const struct tm *t, uint32_t formatId, char out[28])
{
    static const char *const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    static const char *const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // An index out of range falls back to the first name, which keeps the table access in bounds.
    // The numeric formats print the month as given.
    const char *month = kMonths[t->tm_mon >= 0 && t->tm_mon < 12 ? t->tm_mon : 0];
    const char *day = kDays[t->tm_wday >= 0 && t->tm_wday < 7 ? t->tm_wday : 0];
    const int year = t->tm_year + 1900, mday = t->tm_mday, mon = t->tm_mon + 1;
    const int h = t->tm_hour, m = t->tm_min, sec = t->tm_sec;
    // Printed whole first, then cut to the field's 27 characters.
    char buf[160];
    const size_t n = sizeof buf;
    switch (formatId) {
    case 1: snprintf(buf, n, "%s, %02d %s %4d", day, mday, month, year); break;
    case 2: snprintf(buf, n, "%2d %s, %4d", mday, month, year); break;
    case 3: snprintf(buf, n, "%02d %s %4d", mday, month, year); break;
    case 4: snprintf(buf, n, "%2d-%.3s-%02d", mday, month, year % 100); break;
    case 5: snprintf(buf, n, "%s %02d", month, year % 100); break;
    case 6: snprintf(buf, n, "%.3s-%02d", month, year % 100); break;
    case 7: snprintf(buf, n, "%02d/%02d/%04d %02d:%02d", mday, mon, year, h, m); break;
    case 8: snprintf(buf, n, "%02d/%02d/%04d %02d:%02d:%02d", mday, mon, year, h, m, sec); break;
    case 9: snprintf(buf, n, "%02d:%02d", h, m); break;
    case 10: snprintf(buf, n, "%02d:%02d:%02d", h, m, sec); break;
    // Hours 0 and 12 both print as 12, so 00:05 gives "12:05 AM" and 13:05 gives " 1:05 PM",
    // padded to two places.
    case 11: snprintf(buf, n, "%2d:%02d %s", h % 12 == 0 ? 12 : h % 12, m, h < 12 ? "AM" : "PM"); break;
    default: snprintf(buf, n, "%02d/%02d/%04d", mday, mon, year); break;
    }
    // The length is at most 27, so the NUL falls on the last byte of out at the latest.
    const size_t len = strnlen(buf, 27);
    memcpy(out, buf, len);
    out[len] = 0;
}

uint16_t Ppt_u16(const uint8_t *b) { return (uint16_t)(b[0] | b[1] << 8); }

// The bytes are little-endian whatever the machine. Each is widened before its shift, since a high
// byte of 0x80 or more shifted by 24 would overflow an int.
uint32_t Ppt_u32(const uint8_t *b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }

// The walks over containers depend on this check: on success body + length is at most end, so
// stepping to the next record cannot wrap and moves forward by at least 8 bytes, even for an empty
// record.
int Ppt_readRecord(const PptDoc *p, uint32_t offset, uint32_t end, PptRecord *rec)
{
    // The order matters: offset is compared with end before the subtraction, which could otherwise
    // wrap to a huge number.
    if (end > p->size || offset > end || end - offset < 8)
        return PPT_ERR_FORMAT;
    const uint8_t *b = p->data + offset;
    // The version is the low 4 bits and the instance the upper 12. The bytes 3F 00 give 0x003F:
    // version 15, instance 3.
    const uint16_t vi = Ppt_u16(b);
    rec->version = vi & 15;
    rec->instance = vi >> 4;
    rec->type = Ppt_u16(b + 2);
    rec->length = Ppt_u32(b + 4);
    rec->body = offset + 8;
    return rec->length <= end - rec->body ? 0 : PPT_ERR_FORMAT;
}

// Reads the current edit, builds the persist directory from it, then walks the document container
// once. The masters and the slide list are found on that walk; the slides themselves are only
// noted here, by persist id.
int Ppt_readDocument(PptDoc *p)
{
    PptRecord ue;
    int e = Ppt_readRecord(p, p->currentEdit, p->size, &ue);
    if (e)
        return e;
    if (ue.type != PPT_REC_USER_EDIT || ue.length < USER_EDIT_BYTES)
        return PPT_ERR_FORMAT;
    p->documentPersist = Ppt_u32(p->data + ue.body + 16);
    if ((e = Ppt_buildPersistDirectory(p, Ppt_u32(p->data + ue.body + 20))) != 0)
        return e;
    // Allocated before the walk because the environment, the headers/footers record and the main
    // master all write into these while it runs.
    p->styles = static_cast<PptMasterStyles *>(Pal_Mem_calloc(1, sizeof(PptMasterStyles)));
    p->docHeadersFooters = static_cast<PptHeadersFooters *>(Pal_Mem_calloc(1, sizeof(PptHeadersFooters)));
    p->slideHeadersFooters = static_cast<PptHeadersFooters *>(Pal_Mem_calloc(1, sizeof(PptHeadersFooters)));
    if (!p->styles || !p->docHeadersFooters || !p->slideHeadersFooters)
        return PPT_NO_MEMORY;
    // Without a record the date, the user's date and the footer show.
    const uint16_t defaultFlags = PPT_HF_DATE | PPT_HF_USER_DATE | PPT_HF_FOOTER;
    p->docHeadersFooters->flags = defaultFlags;
    PptRecord docRec;
    if ((e = persistRecord(p, p->documentPersist, &docRec)) != 0)
        return e;
    if (docRec.type != PPT_REC_DOCUMENT)
        return PPT_ERR_FORMAT;
    PptRecord r;
    for (uint32_t at = docRec.body; at < docRec.body + docRec.length; at = r.body + r.length) {
        if ((e = Ppt_readRecord(p, at, docRec.body + docRec.length, &r)) != 0)
            return e;
        if (r.type == PPT_REC_DOCUMENT_ATOM) {
            if (r.length < DOCUMENT_ATOM_BYTES)
                return PPT_ERR_FORMAT;
            p->slideWidth = (int32_t)Ppt_u32(p->data + r.body);
            p->slideHeight = (int32_t)Ppt_u32(p->data + r.body + 4);
            // Read as a signed 16-bit number, so 0xFFFF means -1 and not 65535. The offsets up to
            // 38 lie within the 40 bytes checked above.
            p->firstSlideNumber = (int16_t)Ppt_u16(p->data + r.body + 32);
            p->omitTitlePlaceholders = p->data[r.body + 37] != 0;
            p->rightToLeft = p->data[r.body + 38] != 0;
            p->slideNumber = p->firstSlideNumber;
        } else if (r.type == PPT_REC_ENVIRONMENT) {
            PptRecord c;
            for (uint32_t a = r.body; a < r.body + r.length; a = c.body + c.length) {
                if ((e = Ppt_readRecord(p, a, r.body + r.length, &c)) != 0)
                    return e;
                if (c.type == PPT_REC_FONT_COLLECTION && (e = Ppt_readFontCollection(p, c)) != 0)
                    return e;
                if (c.type == PPT_REC_TEXT_MASTER_STYLE)
                    (void)Ppt_readTextMasterStyle(p->styles, p->data + c.body, c.length, c.instance);
            }
        } else if (r.type == PPT_REC_HEADERS_FOOTERS && r.instance == PPT_HF_SLIDES && !p->docHeadersFooters->read) {
            // A damaged record costs only what it says, as a slide's own does: the slides show
            // with the defaults, as without one, instead of the presentation not opening at all.
            if (Ppt_readHeadersFooters(p->docHeadersFooters, p->data + r.body, r.length) != 0) {
                // The failed read may have left flags or texts behind, so everything is cleared
                // before the defaults return. As read stays 0, a later record of the same kind can
                // still be taken.
                memset(p->docHeadersFooters, 0, sizeof *p->docHeadersFooters);
                p->docHeadersFooters->flags = defaultFlags;
            }
        } else if (r.type == PPT_REC_DRAWING_GROUP && !p->drawingGroup && r.length >= 8) {
            p->drawingGroup = r.body;
            p->drawingGroupLength = r.length;
        } else if (r.type == PPT_REC_SLIDE_LIST && r.instance == 1) {
            if ((e = readMasterList(p, r)) != 0)
                return e;
        } else if (r.type == PPT_REC_SLIDE_LIST && r.instance == 0) {
            if ((e = readSlideList(p, r)) != 0)
                return e;
        }
    }
    // This has to wait for the end of the walk, since both the environment and the main master
    // supply styles. Filling gaps by inheritance earlier would work from an incomplete set.
    Ppt_resolveMasterStyles(p->styles, p->rightToLeft);
    // A slide size outside reason (or none) falls back to the 10 by 7.5 inch screen show.
    if (p->slideWidth <= 0 || p->slideWidth > 576 * 200 || p->slideHeight <= 0 || p->slideHeight > 576 * 200) {
        // Sides of up to 115200 master units, 200 inches, are accepted. If either side fails, both
        // are replaced, so a valid width is not paired with a default height.
        p->slideWidth = 5760;
        p->slideHeight = 4320;
    }
    return 0;
}

// Also serves a presentation that failed halfway through opening: Ppt_open starts from a zeroed
// PptDoc, so counts not reached are 0 and their loops do not run.
void Ppt_freeDocument(PptDoc *p)
{
    // Only the characters of each text are owned. They must go before the slide array that holds
    // the pointers to them.
    for (uint32_t i = 0; i < p->slideCount; i++)
        for (int t = 0; t < p->slides[i].textCount; t++)
            Pal_Mem_free(p->slides[i].texts[t].chars);
    Pal_Mem_free(p->slides);
    Pal_Mem_free(p->pageSlides);
    Pal_Mem_free(p->fonts);
    Pal_Mem_free(p->styles);
    Ppt_freeClassTables(p);
    Pal_Mem_free(p->docHeadersFooters);
    Pal_Mem_free(p->slideHeadersFooters);
    Pal_Mem_free(p->persist);
    // The drawing reader works over the document's bytes, so it is destroyed before the pictures
    // and the stream data are freed.
    OfficeArt_destroy(p->art);
    Pal_Mem_free(p->pictures);
    Pal_Mem_free(p->data);
    Ole_close(&p->ole);
    memset(p, 0, sizeof *p);
}
