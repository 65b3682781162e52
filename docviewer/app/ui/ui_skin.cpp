/*
 * Loads the interface's pictures from a folder's map file into numbered slots, and makes, draws,
 * scales and edits images built from them or from other bitmaps. UiSkin_create reads the map, and
 * loadRaw or loadPicture cuts the listed files into bitmap views that point into memory the skin
 * keeps. A UiImage refers to its pixels through a counted UiPixelStore, so clones and slot images
 * share them until makePrivate gives an image its own copy before drawing. Images built on slots
 * borrow the skin's bitmaps, so the skin has to outlive them.
 */
#include "ui_skin.h"
#include "../app.h"

#include "bitmap.h"
#include "config.h"
#include "image.h"
#include "localfile.h"
#include "pal_mem.h"
#include "renderopts.h"
#include "url.h"
#include "ustring.h"
#include "ui_text.h"
#include "ui_docview.h"
#include "app_internal.h"
#include "edr_types.h"
#include "edr_url.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Interface pictures are small: a file beyond this is refused rather than read whole.
const uint64_t kMaxFileBytes = 64u << 20;

// Reads " -12x" as -12 and a field with no digits as 0. A carriage return also ends the number, so
// lines ending in CR LF parse alike.
int32_t parseNumber(const char *field)
{
    // Leading blanks, an optional sign, then digits up to the first other character.
    const char *p = field;
    while (*p == ' ' || *p == '\t')
        p++;
    int sign = 1;
    if (*p == '-' || *p == '+')
        sign = *p++ == '-' ? -1 : 1;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX)
            v = INT32_MAX; /* saturated: any such size is refused later */
    }
    return (int32_t)(sign * v);
}

// The new group is zeroed, so values not yet parsed read as 0. When growing fails the old array
// stays with the line, whose owner still frees it.
int addGroup(UiSkinLine *l)
{
    if (l->groupCount == l->groupRoom) {
        // Ten more at a time.
        UiSkinGroup *g = (UiSkinGroup *)Pal_Mem_realloc(l->groups, sizeof(UiSkinGroup) * (size_t)(l->groupRoom + 10));
        if (!g)
            return 1;
        l->groups = g;
        l->groupRoom += 10;
    }
    memset(&l->groups[l->groupCount++], 0, sizeof(UiSkinGroup));
    return 0;
}

char *copyField(const char *field, size_t n)
{
    char *s = (char *)Pal_Mem_malloc(n + 1);
    if (s) {
        memcpy(s, field, n);
        s[n] = 0;
    }
    return s;
}

// The whole file at a URL text (the folder's and a name's), read into new memory.
int readFile(Engine_Context *engine, const char16_t *urlText, uint8_t **bytes, size_t *size)
{
    *bytes = nullptr;
    *size = 0;
    Url *url = Url_fromString(urlText);
    if (!url)
        return 1;
    char16_t *path = nullptr;
    int rc = Url_toLocalPath(url, &path, engine);
    Url_destroy(url);
    LocalFile *f = nullptr;
    if (!rc)
        rc = LocalFile_open(engine, &f, path, LOCALFILE_READ);
    Pal_Mem_free(path);
    uint64_t length = 0;
    if (!rc)
        rc = LocalFile_size(f, &length);
    // Checked before anything is allocated, which also keeps the cast to size_t below from cutting
    // the length.
    if (!rc && length > kMaxFileBytes)
        rc = LOCALFILE_ERR_READ;
    uint8_t *buffer = nullptr;
    if (!rc) {
        buffer = (uint8_t *)Pal_Mem_malloc(length ? (size_t)length : 1);
        rc = buffer ? 0 : 1;
    }
    size_t done = 0;
    while (!rc && done < length) {
        // In pieces of at most 4096 bytes, to the file's end.
        size_t n = length - done > UI_SKIN_READ_CHUNK ? (size_t)UI_SKIN_READ_CHUNK : (size_t)(length - done);
        rc = LocalFile_read(f, buffer + done, &n);
        if (!rc && n == 0)
            break; /* shorter than it said: what was read counts */
        done += n;
    }
    if (f)
        LocalFile_close(f);
    if (rc) {
        Pal_Mem_free(buffer);
        return rc;
    }
    *bytes = buffer;
    *size = done;
    return 0;
}

// Joins the two texts with nothing between them, so the folder has to end in its separator: "img/"
// and "a.gif" give "img/a.gif". The caller frees the result.
char16_t *joinUrl(const char16_t *folder, const char *name)
{
    // The map's names are 8-bit text in the default character set (Latin-1).
    const size_t fl = Ustring_strlen(folder), nl = strlen(name);
    char16_t *u = (char16_t *)Pal_Mem_malloc((fl + nl + 1) * sizeof(char16_t));
    if (!u)
        return nullptr;
    memcpy(u, folder, fl * sizeof(char16_t));
    // Goes through uint8_t, or where char is signed a byte such as 0xE9 would become 0xFFE9
    // instead of 0x00E9.
    for (size_t i = 0; i < nl; i++)
        u[fl + i] = (char16_t)(uint8_t)name[i];
    u[fl + nl] = 0;
    return u;
}

// ".gif", ".bmp" and anything but ".raw" are picture files.
bool isRaw(const char *name)
{
    const size_t n = strlen(name);
    if (n < 4)
        return false;
    const char *e = name + n - 4;
    // Setting bit 0x20 folds capitals to small letters, so ".RAW" matches as well.
    return e[0] == '.' && (e[1] | 0x20) == 'r' && (e[2] | 0x20) == 'a' && (e[3] | 0x20) == 'w';
}

// Ends the slot's views; the pixels belong to the UiSkinFile and stay. Nulling lets a slot be
// filled again or cleared twice.
void clearSlot(UiSkin *s, int id)
{
    Bitmap_destroy(s->colour[id]);
    Bitmap_destroy(s->mask[id]);
    s->colour[id] = s->mask[id] = nullptr;
}

// Cuts a headerless file into its groups, stored one after another as a colour block and, when
// maskStride is above 0, a mask block. A 10 by 4 group with strides 20 and 12 takes 80 + 48 = 128
// bytes, so the next starts at 128.
int loadRaw(UiSkin *s, const UiSkinLine *l, UiSkinFile *f)
{
    size_t at = 0;
    for (int g = 0; g < l->groupCount; g++) {
        const UiSkinGroup &gr = l->groups[g];
        // 16-bit pixels: a row needs twice the width; a mask row the width.
        if (gr.height <= 0 || gr.width <= 0 || gr.stride < 2 * (int64_t)gr.width ||
            (gr.maskStride > 0 && gr.maskStride < gr.width) || gr.maskStride < 0)
            return UI_SKIN_ERR_MAP;
        // In 64 bits: the factors are positive 32-bit values, so neither the products nor the sum
        // below can wrap.
        const uint64_t colourBytes = (uint64_t)gr.height * (uint64_t)gr.stride;
        const uint64_t maskBytes = gr.maskStride > 0 ? (uint64_t)gr.height * (uint64_t)gr.maskStride : 0;
        if (at + colourBytes + maskBytes > f->size)
            return UI_SKIN_ERR_SHORT;
        clearSlot(s, gr.id);
        int rc = Bitmap_createView(&s->colour[gr.id], gr.width, gr.height, 4, s->unitScale, f->bytes + at,
                                   (uint32_t)gr.stride);
        at += (size_t)colourBytes;
        if (!rc && gr.maskStride > 0)
            rc = Bitmap_createView(&s->mask[gr.id], gr.width, gr.height, 0, s->unitScale, f->bytes + at,
                                   (uint32_t)gr.maskStride);
        at += (size_t)maskBytes;
        if (rc) {
            clearSlot(s, gr.id);
            return rc;
        }
    }
    return 0;
}

// Cuts a decoded picture into horizontal bands, using just the id and height of a group: heights
// 20 and 0 on a 60 row picture give rows 0 to 19 and 20 to 59. A group after a 0 finds no rows
// left and fails.
int loadPicture(UiSkin *s, const UiSkinLine *l, UiSkinFile *f)
{
    Bitmap *colour = f->colour, *mask = f->mask;
    // Bands from the top: each group takes the next rows (0: all that are left).
    int32_t row = 0;
    for (int g = 0; g < l->groupCount; g++) {
        const UiSkinGroup &gr = l->groups[g];
        const int32_t rows = gr.height == 0 ? colour->height - row : gr.height;
        if (rows <= 0 || gr.height < 0 || (int64_t)row + rows > colour->height)
            return UI_SKIN_ERR_SHORT;
        clearSlot(s, gr.id);
        // The view points into the picture's own rows and keeps its stride, so nothing is copied
        // and the picture must stay until the slots are cleared.
        int rc = Bitmap_createView(&s->colour[gr.id], colour->width, rows, colour->format, s->unitScale,
                                   colour->pixels + (size_t)row * colour->stride, colour->stride);
        if (!rc && mask)
            rc = Bitmap_createView(&s->mask[gr.id], mask->width, rows, mask->format, s->unitScale,
                                   mask->pixels + (size_t)row * mask->stride, mask->stride);
        if (rc) {
            clearSlot(s, gr.id);
            return rc;
        }
        row += rows;
    }
    return 0;
}

// A picture in the interface's formats: 5-6-5 colour and an 8-bit mask.
int loadBitmaps(Engine_Context *engine, const char16_t *url, Bitmap **colourOut, Bitmap **maskOut)
{
    *colourOut = *maskOut = nullptr;
    Bitmap *colour = nullptr, *mask = nullptr;
    int rc = Image_loadBitmapsFromUrl(engine, url, &colour, &mask);
    if (rc)
        return rc;
    // Formats 2 and 4 are both taken as 16-bit colour here and in drawScaled, so they pass
    // unconverted.
    if (colour && colour->format != 2 && colour->format != 4) {
        Bitmap *converted = nullptr;
        rc = Bitmap_convert(colour, 2, &converted, nullptr);
        Bitmap_destroy(colour);
        colour = converted;
    }
    if (!rc && mask && mask->format != 0) {
        Bitmap *converted = nullptr;
        rc = Bitmap_convert(mask, 0, &converted, nullptr);
        Bitmap_destroy(mask);
        mask = converted;
    }
    // Drawing indexes the mask with the colour picture's coordinates, so unequal sizes would read
    // outside it.
    if (!rc && (!colour || (mask && (mask->width != colour->width || mask->height != colour->height))))
        rc = UI_SKIN_ERR_MAP;
    if (rc) {
        Bitmap_destroy(colour);
        Bitmap_destroy(mask);
        return rc;
    }
    *colourOut = colour;
    *maskOut = mask;
    return 0;
}

int loadPictureFile(UiSkin *s, const char16_t *url, UiSkinFile *f)
{
    return loadBitmaps(s->render.engine, url, &f->colour, &f->mask);
}

int loadMap(UiSkin *s, const char16_t *folder)
{
    char16_t *mapUrl = joinUrl(folder, "rawimage-map.txt");
    if (!mapUrl)
        return 1;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    int rc = readFile(s->render.engine, mapUrl, &bytes, &size);
    Pal_Mem_free(mapUrl);
    if (rc)
        return rc;
    UiSkinLine *lines = nullptr;
    int count = 0;
    rc = UiSkin_parseMap((const char *)bytes, size, &lines, &count);
    Pal_Mem_free(bytes);
    if (!rc && count > 0) {
        s->files = (UiSkinFile *)Pal_Mem_calloc((size_t)count, sizeof(UiSkinFile));
        rc = s->files ? 0 : 1;
    }
    // The first failure ends the loading; the caller then destroys the whole skin, so no
    // half-filled skin is handed out.
    for (int i = 0; i < count && !rc; i++) {
        // Counted before it is loaded, so UiSkin_destroy also frees a file that failed halfway.
        UiSkinFile *f = &s->files[s->fileCount++];
        char16_t *url = joinUrl(folder, lines[i].name);
        if (!url) {
            rc = 1;
            break;
        }
        if (isRaw(lines[i].name)) {
            rc = readFile(s->render.engine, url, &f->bytes, &f->size);
            if (!rc)
                rc = loadRaw(s, &lines[i], f);
        } else {
            rc = loadPictureFile(s, url, f);
            if (!rc)
                rc = loadPicture(s, &lines[i], f);
        }
        Pal_Mem_free(url);
    }
    UiSkin_freeLines(lines, count);
    return rc;
}

// Widens the 5 and 6 bit channels to 8 bits by repeating their top bits, so 31 becomes 255 and 16
// becomes 132, looks them up in the table and cuts them back to 5-6-5.
uint16_t tone(uint16_t p, const uint8_t *table)
{
    int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    r = table[(r << 3) | (r >> 2)] >> 3;
    g = table[(g << 2) | (g >> 4)] >> 2;
    b = table[(b << 3) | (b >> 2)] >> 3;
    return (uint16_t)(r << 11 | g << 5 | b);
}

// The picture scaled by (sx, sy) (16.16, nearest pixel) with its corner at (x0, y0), in the look
// of the state bits, faded to opacity (256 opaque).
void drawScaled(const UiSkin *skin, const Bitmap *col, const Bitmap *mask, int state, int opacity, int32_t sx,
                int32_t sy, UiCanvas *c, int x0, int y0)
{
    if (!col || !col->pixels || (col->format != 2 && col->format != 4) || opacity <= 0 || sx <= 0 || sy <= 0)
        return;
    // The dark look wins when both bits are set; without a skin there are no tables and the
    // picture is drawn as it is.
    const uint8_t *table = !skin                            ? nullptr
                           : (state & UI_SKIN_STATE_DARK)   ? skin->render.dark
                           : (state & UI_SKIN_STATE_BRIGHT) ? skin->render.bright
                                                            : nullptr;
    const bool one = sx == 0x10000 && sy == 0x10000;
    const int w = one ? col->width : (int)((int64_t)col->width * sx >> 16);
    const int h = one ? col->height : (int)((int64_t)col->height * sy >> 16);
    const int fade = opacity > 256 ? 256 : opacity;
    for (int y = 0; y < h; y++) {
        const int cy = y0 + y;
        if (cy < c->clipY0 || cy >= c->clipY1)
            continue;
        // Each target pixel takes the source pixel under its centre.
        int srcY = one ? y : (int)(((int64_t)y * 65536 + 32768) / sy);
        srcY = srcY >= col->height ? col->height - 1 : srcY;
        const uint8_t *src = col->pixels + (size_t)srcY * col->stride;
        const uint8_t *m = mask ? mask->pixels + (size_t)srcY * mask->stride : nullptr;
        uint16_t *dst = c->pixels + (long)cy * c->stride;
        for (int x = 0; x < w; x++) {
            const int cx = x0 + x;
            if (cx < c->clipX0 || cx >= c->clipX1)
                continue;
            // At half scale (sx 0x8000) target column 3 reads (3 * 65536 + 32768) / 32768 = 7.
            int srcX = one ? x : (int)(((int64_t)x * 65536 + 32768) / sx);
            srcX = srcX >= col->width ? col->width - 1 : srcX;
            // Pixels are read as two bytes, low byte first, so the source rows need no alignment.
            uint16_t p = (uint16_t)(src[2 * srcX] | src[2 * srcX + 1] << 8);
            if (table)
                p = tone(p, table);
            // The mask value is the pixel's opacity; without a mask it counts as 255. Fading
            // scales it, so 255 at opacity 128 becomes 127.
            int a = m ? m[srcX] : 255;
            if (fade != 256)
                a = a * fade / 256;
            dst[cx] = a == 255 ? p : a == 0 ? dst[cx] : Ui_blend565(dst[cx], p, a);
        }
    }
}

void drawSlot(const UiSkin *skin, const Bitmap *col, const Bitmap *mask, int state, UiCanvas *c, int x0, int y0)
{
    drawScaled(skin, col, mask, state, 256, 0x10000, 0x10000, c, x0, y0);
}

void drawImage(UiWidget *w, UiCanvas *c)
{
    const UiImage *im = (const UiImage *)w->data;
    drawScaled(im->skin, im->colour, im->mask, im->state, im->opacity, im->scaleX, im->scaleY, c, w->x, w->y);
}

// Gives up one reference; the last one frees the record. Bitmaps marked shared belong to someone
// else, such as a skin slot, and are left alone.
void releaseStore(UiPixelStore *st)
{
    if (!st || --st->refs > 0)
        return;
    if (!st->shared) {
        Bitmap_destroy(st->colour);
        Bitmap_destroy(st->mask);
    }
    Pal_Mem_free(st);
}

// The widget goes, and with it the record.
void imageGone(void *arg, UiWidget *)
{
    UiImage *im = (UiImage *)arg;
    // The store may live on in clones, the record does not: a UiImage pointer is dead once its
    // widget is destroyed.
    releaseStore(im->store);
    Pal_Mem_free(im);
}

// Takes a reference to st only on success, so after a failure the caller still decides what
// happens to the store.
int makeWidget(const UiSkin *skin, UiTree *tree, UiImage **out, UiWidget *parent, int x, int y, UiPixelStore *st,
               int state)
{
    *out = nullptr;
    UiImage *im = (UiImage *)Pal_Mem_calloc(1, sizeof(UiImage));
    if (!im)
        return 1;
    im->skin = skin;
    im->store = st;
    im->colour = st->colour;
    im->mask = st->mask;
    im->state = state;
    im->scaleX = im->scaleY = 0x10000;
    im->opacity = 256;
    im->widget = UiWidget_create(tree, parent, x, y, st->colour->width, st->colour->height, 0);
    // If the callback cannot be registered, imageGone will never run, so widget and record are
    // both ended by hand.
    if (!im->widget || UiWidget_addDestroyCallback(im->widget, imageGone, im)) {
        UiWidget_destroy(im->widget);
        Pal_Mem_free(im);
        return 1;
    }
    st->refs++;
    im->widget->data = im;
    im->widget->draw = drawImage;
    *out = im;
    return 0;
}

// Repaints the widget's rectangle, if there is a widget, and tells the change routine. It marks
// the current size, so a resize has to invalidate the old area itself first.
void changed(UiImage *im)
{
    if (im->widget)
        UiTree_invalidate(im->widget->tree, im->widget->x, im->widget->y, im->widget->width, im->widget->height);
    if (im->change)
        im->change(im->changeArg, im);
}

// Before drawing into an image: its own copy of shared pixels. 1 without memory.
int makePrivate(UiImage *im)
{
    UiPixelStore *st = im->store;
    if (!st || !st->colour)
        return 1;
    // Slot images carry the shared mark, so their first edit copies; an image alone on its own
    // store is edited in place.
    if (!st->shared && st->refs == 1)
        return 0;
    UiPixelStore *mine = (UiPixelStore *)Pal_Mem_calloc(1, sizeof(UiPixelStore));
    if (!mine)
        return 1;
    int rc = Bitmap_copy(st->colour, &mine->colour);
    if (!rc && st->mask)
        rc = Bitmap_copy(st->mask, &mine->mask);
    if (rc) {
        Bitmap_destroy(mine->colour);
        Pal_Mem_free(mine);
        return 1;
    }
    mine->refs = 1;
    // The old store is let go only after the copies exist, so a failure leaves the image as it
    // was. Bitmap pointers taken before this call may be dead afterwards and have to be read
    // again.
    releaseStore(st);
    im->store = mine;
    im->colour = mine->colour;
    im->mask = mine->mask;
    return 0;
}

// The colour bitmap as a canvas (16-bit pictures only).
bool canvasOf(UiImage *im, UiCanvas *c)
{
    // Taken from the store, so makePrivate has to run first or the drawing would reach shared
    // pixels. The canvas counts its stride in pixels, hence half the byte stride.
    Bitmap *b = im->store->colour;
    if (b->format != 2 && b->format != 4)
        return false;
    *c = UiCanvas{(uint16_t *)b->pixels, (int)(b->stride / 2), b->width, b->height, 0, 0, b->width, b->height};
    return true;
}

// A box's colour (low 16 bits) and opacity (the 8 above) live in its widget's data word, so
// nothing is left to free with the widget.
void drawBox(UiWidget *w, UiCanvas *c)
{
    // Colour 0xF800 at opacity 128 is the word 0x80F800.
    const uintptr_t word = (uintptr_t)w->data;
    const uint16_t colour = (uint16_t)(word & 0xffff);
    const int opacity = (int)((word >> 16) & 0xff);
    const int x0 = w->x < c->clipX0 ? c->clipX0 : w->x, y0 = w->y < c->clipY0 ? c->clipY0 : w->y;
    const int x1 = w->x + w->width > c->clipX1 ? c->clipX1 : w->x + w->width;
    const int y1 = w->y + w->height > c->clipY1 ? c->clipY1 : w->y + w->height;
    for (int y = y0; y < y1; y++) {
        uint16_t *row = c->pixels + (long)y * c->stride;
        for (int x = x0; x < x1; x++)
            row[x] = opacity >= 255 ? colour : Ui_blend565(row[x], colour, opacity);
    }
}

} // namespace

// Runs over the bytes once, ending a field at a comma or line feed. A line is a file name followed
// by groups of five numbers, the slot first: one group makes 6 fields, two make 11. A name with no
// numbers is accepted and yields no groups. On failure the outputs stay null and 0 and everything
// built so far is freed.
int UiSkin_parseMap(const char *bytes, size_t size, UiSkinLine **linesOut, int *countOut)
{
    *linesOut = nullptr;
    *countOut = 0;
    UiSkinLine *lines = nullptr;
    int count = 0, room = 0, rc = 0;
    char field[UI_SKIN_FIELD_MAX + 1];
    size_t len = 0;
    int fieldIndex = 0; /* 0 the name, then the numbers */
    bool lineStarted = false;
    UiSkinLine cur{};
    for (size_t i = 0; i < size && !rc; i++) {
        const char ch = bytes[i];
        if (ch != ',' && ch != '\n') {
            if (len == UI_SKIN_FIELD_MAX) {
                rc = UI_SKIN_ERR_MAP; /* longer than any field may be */
                break;
            }
            field[len++] = ch;
            lineStarted = true;
            continue;
        }
        field[len] = 0;
        if (ch == '\n' && !lineStarted && fieldIndex == 0) {
            len = 0;
            continue; /* an empty line */
        }
        if (fieldIndex == 0) {
            if (len == 0) {
                rc = UI_SKIN_ERR_MAP; /* no file name */
                break;
            }
            cur.name = copyField(field, len);
            rc = cur.name ? 0 : 1;
        } else {
            const int at = (fieldIndex - 1) % 5;
            if (at == 0)
                rc = addGroup(&cur);
            if (!rc) {
                // The numbers are stored through a pointer to id, so UiSkinGroup has to keep id
                // and the four values after it as consecutive int32_t members in the map's order.
                int32_t *g = &cur.groups[cur.groupCount - 1].id;
                g[at] = parseNumber(field);
                // Refused here because the loaders index the slot arrays with id unchecked.
                if (at == 0 && (g[0] < 0 || g[0] >= UI_SKIN_SLOTS))
                    rc = UI_SKIN_ERR_MAP; /* a slot that does not exist */
            }
        }
        fieldIndex++;
        len = 0;
        if (ch == '\n' && !rc) {
            // A group cut short leaves the line unusable.
            if (fieldIndex > 1 && (fieldIndex - 1) % 5 != 0) {
                // fieldIndex has counted the name: 5 fields leave (5 - 1) % 5 = 4, a group one
                // number short, while 6 leave 0.
                rc = UI_SKIN_ERR_MAP;
                break;
            }
            if (count == room) {
                UiSkinLine *grown =
                    (UiSkinLine *)Pal_Mem_realloc(lines, sizeof(UiSkinLine) * (size_t)(room + 10));
                if (!grown) {
                    rc = 1;
                    break;
                }
                lines = grown;
                room += 10;
            }
            // The name and groups now belong to the list; cur is emptied so the frees at the end
            // do not hit them.
            lines[count++] = cur;
            cur = UiSkinLine{};
            fieldIndex = 0;
            lineStarted = false;
        }
    }
    // What follows the last line feed is no line.
    Pal_Mem_free(cur.name);
    Pal_Mem_free(cur.groups);
    if (rc) {
        UiSkin_freeLines(lines, count);
        return rc;
    }
    *linesOut = lines;
    *countOut = count;
    return 0;
}

void UiSkin_freeLines(UiSkinLine *lines, int count)
{
    for (int i = 0; i < count; i++) {
        Pal_Mem_free(lines[i].name);
        Pal_Mem_free(lines[i].groups);
    }
    Pal_Mem_free(lines);
}

int UiSkin_createFromFolder(Engine_Context *engine, UiSkin **out, const char16_t *folderUrl, UiTree *tree)
{
    *out = nullptr;
    if (!folderUrl)
        return APP_ERR_NULL;
    UiSkin *s = (UiSkin *)Pal_Mem_calloc(1, sizeof(UiSkin));
    if (!s)
        return 1;
    s->tree = tree;
    // Scale and engine have to be set before loadMap runs, as the views take the one and the file
    // reading the other.
    s->unitScale = 0x10000;
    UiRender_initContext(&s->render, engine);
    const int rc = loadMap(s, folderUrl);
    if (rc) {
        UiSkin_destroy(s);
        return rc;
    }
    *out = s;
    return 0;
}

int UiSkin_create(Engine_Context *engine, UiSkin **out, Config_Store *settings, UiTree *tree)
{
    *out = nullptr;
    char16_t *value = Config_getString(engine, settings, u"Paths", u"Img", u"hollo_dir/img/");
    char16_t *folder = value ? App_normaliseUrl(value, 1) : nullptr;
    Pal_Mem_free(value);
    if (!folder)
        return 1;
    const int rc = UiSkin_createFromFolder(engine, out, folder, tree);
    Pal_Mem_free(folder);
    return rc;
}

// Also takes a partly loaded skin. The slots go first because they are views into the file
// records' pixels and bytes, which are freed after them.
void UiSkin_destroy(UiSkin *s)
{
    if (!s)
        return;
    for (int i = 0; i < UI_SKIN_SLOTS; i++)
        clearSlot(s, i);
    for (int i = 0; i < s->fileCount; i++) {
        Bitmap_destroy(s->files[i].colour);
        Bitmap_destroy(s->files[i].mask);
        Pal_Mem_free(s->files[i].bytes);
    }
    Pal_Mem_free(s->files);
    Pal_Mem_free(s);
}

int UiSkin_imageWidget(const UiSkin *s, UiImage **out, int id, int state, UiWidget *parent, int x, int y)
{
    *out = nullptr;
    if (!s || id < 0)
        return APP_ERR_NULL;
    if (id >= UI_SKIN_SLOTS)
        return UI_SKIN_ERR_ID;
    Bitmap *col = s->colour[id];
    if (!col)
        return UI_SKIN_ERR_EMPTY;
    // The 1 marks the bitmaps as the skin's own, so the image never frees them and copies them
    // before an edit.
    if (UiImageWidget_create(s, out, parent, x, y, col, s->mask[id], 1))
        return 1;
    (*out)->state = state;
    return 0;
}

// With shared 0 the bitmaps pass to this function on every path: a failure destroys them, so the
// caller must not. The parent's tree is used when there is a parent, else the skin's.
int UiImageWidget_create(const UiSkin *s, UiImage **out, UiWidget *parent, int x, int y, Bitmap *colour, Bitmap *mask,
                         int shared)
{
    *out = nullptr;
    UiTree *tree = parent ? parent->tree : s ? s->tree : nullptr;
    if (!colour || !tree || (mask && (mask->width != colour->width || mask->height != colour->height))) {
        if (!shared) {
            Bitmap_destroy(colour);
            Bitmap_destroy(mask);
        }
        return APP_ERR_NULL;
    }
    UiPixelStore *st = (UiPixelStore *)Pal_Mem_calloc(1, sizeof(UiPixelStore));
    if (!st) {
        if (!shared) {
            Bitmap_destroy(colour);
            Bitmap_destroy(mask);
        }
        return 1;
    }
    st->shared = shared != 0;
    st->colour = colour;
    st->mask = mask;
    const int rc = makeWidget(s, tree, out, parent, x, y, st, 0);
    if (rc) {
        // makeWidget took no reference, so one is given here for releaseStore to drop, which frees
        // the bitmaps unless they are shared.
        st->refs = 1;
        releaseStore(st);
    }
    return rc;
}

// The clone uses the same store and adds a reference, so the pixels are held once until either
// image is edited.
int UiImageWidget_clone(const UiImage *im, UiImage **out, UiWidget *parent, int x, int y)
{
    *out = nullptr;
    if (!im || !im->store || !im->widget)
        return APP_ERR_NULL;
    const int rc = makeWidget(im->skin, im->widget->tree, out, parent, x, y, im->store, im->state);
    if (!rc)
        UiImage_setScale(*out, im->scaleX, im->scaleY);
    return rc;
}

void UiImage_destroy(UiImage *im)
{
    if (im)
        UiWidget_destroy(im->widget);
}

void UiImage_setScale(UiImage *im, int32_t sx, int32_t sy)
{
    if (!im || sx <= 0 || sy <= 0 || !im->colour)
        return;
    if (im->widget) {
        UiWidget *w = im->widget;
        // The old rectangle is marked before the size changes, as changed only marks the new one.
        // A 100 pixel width at 0x8000 becomes 50.
        UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
        w->width = (int)((int64_t)im->colour->width * sx >> 16);
        w->height = (int)((int64_t)im->colour->height * sy >> 16);
    }
    im->scaleX = sx;
    im->scaleY = sy;
    changed(im);
}

void UiImage_getGeometry(const UiImage *im, int32_t *w, int32_t *h, int32_t *sx, int32_t *sy)
{
    *w = im && im->colour ? im->colour->width : 0;
    *h = im && im->colour ? im->colour->height : 0;
    *sx = im ? im->scaleX : 0x10000;
    *sy = im ? im->scaleY : 0x10000;
}

// The dark and bright bits are read at each draw, so no pixels change and clearing the bit brings
// the former look back.
void UiImage_setStateBits(UiImage *im, int bits)
{
    if (im) {
        im->state |= bits;
        changed(im);
    }
}

void UiImage_clearStateBits(UiImage *im, int bits)
{
    if (im) {
        im->state &= ~bits;
        changed(im);
    }
}

void UiImage_setOpacity(UiImage *im, int opacity)
{
    if (im) {
        // Opaque is 256 here, unlike mask values and box opacity, which end at 255.
        im->opacity = opacity < 0 ? 0 : opacity > 256 ? 256 : opacity;
        changed(im);
    }
}

void UiImage_setChangeRoutine(UiImage *im, UiImage_ChangeFn routine, void *arg)
{
    if (im) {
        im->change = routine;
        im->changeArg = arg;
    }
}

// Tests against the size as drawn, with x and y counted from the picture's corner. The mask is not
// asked, so a fully transparent pixel still counts as inside.
int UiImage_contains(const UiImage *im, int32_t x, int32_t y)
{
    if (!im || !im->colour)
        return 0;
    const int64_t w = im->scaleX == 0x10000 ? im->colour->width : (int64_t)im->colour->width * im->scaleX >> 16;
    const int64_t h = im->scaleY == 0x10000 ? im->colour->height : (int64_t)im->colour->height * im->scaleY >> 16;
    return x >= 0 && y >= 0 && x < w && y < h;
}

// Changes colour only; the mask, and with it the picture's shape, stays. A picture that is not
// 16-bit keeps its pixels and the call still returns 0.
int UiImage_fill(UiImage *im, uint32_t rgb)
{
    UiCanvas c;
    if (!im || makePrivate(im))
        return 1;
    if (canvasOf(im, &c))
        UiCanvas_fill(&c, 0, 0, c.width, c.height, rgb);
    changed(im);
    return 0;
}

int UiImage_fillMask(UiImage *im, int value)
{
    if (!im || makePrivate(im))
        return 1;
    Bitmap *m = im->store->mask;
    // The row's visible width is set, not the padding up to the stride. An image without a mask
    // stays without one.
    if (m)
        for (int y = 0; y < m->height; y++)
            memset(m->pixels + (size_t)y * m->stride, value < 0 ? 0 : value > 255 ? 255 : value, (size_t)m->width);
    changed(im);
    return 0;
}

int UiImage_drawLine(UiImage *im, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    if (!im || !im->colour || im->colour->format != 4)
        return 0;
    if (makePrivate(im))
        return 1;
    Bitmap *b = im->store->colour, *m = im->store->mask;
    const uint16_t p = Ui_rgb565(rgb);
    // From the start pixel's centre the longer axis steps a pixel at a time, the other by the slope.
    const int dx = x1 - x0, dy = y1 - y0;
    // From (0,0) to (4,2) there are 4 steps with x moving 1.0 and y 0.5, which sets rows 0, 1, 1,
    // 2, 2. Equal end points give 0 steps and a single pixel.
    const int steps = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    int64_t fx = (int64_t)x0 * 65536 + 0x8000, fy = (int64_t)y0 * 65536 + 0x8000;
    const int64_t sx = steps ? (int64_t)dx * 65536 / steps : 0, sy = steps ? (int64_t)dy * 65536 / steps : 0;
    for (int i = 0; i <= steps; i++, fx += sx, fy += sy) {
        // Floor division: a point left of or above the picture stays outside it.
        const int64_t x = fx >= 0 ? fx >> 16 : -((-fx + 0xffff) >> 16), y = fy >= 0 ? fy >> 16 : -((-fy + 0xffff) >> 16);
        if (x < 0 || y < 0 || x >= b->width || y >= b->height)
            continue;
        uint8_t *at = b->pixels + (size_t)y * b->stride + 2 * (size_t)x;
        at[0] = (uint8_t)(p & 0xff);
        at[1] = (uint8_t)(p >> 8);
        // The line is made opaque too, or it would be invisible where the mask was 0.
        if (m)
            m->pixels[(size_t)y * m->stride + (size_t)x] = 255;
    }
    changed(im);
    return 0;
}

// Blends src into the target's colour through its mask and opacity. Its scale and state bits are
// not applied, and the target's mask stays as it was.
int UiImage_compose(UiImage *im, const UiImage *src, int x, int y)
{
    UiCanvas c;
    if (!im || !src)
        return 0;
    if (makePrivate(im))
        return 1;
    if (canvasOf(im, &c))
        drawScaled(nullptr, src->colour, src->mask, 0, src->opacity, 0x10000, 0x10000, &c, x, y);
    changed(im);
    return 0;
}

int UiImage_drawText(UiImage *im, const UiTextStyle *style, const char16_t *text, int length, int x, int y)
{
    UiCanvas c;
    if (!im || !text || !style)
        return 0;
    if (makePrivate(im))
        return 1;
    if (canvasOf(im, &c))
        UiText_drawOn(style, &c, text, length, x, y);
    changed(im);
    return 0;
}

int UiSkin_captionedImage(const UiSkin *s, UiImage **out, int id, UiWidget *parent, int x, int y, int pressed,
                          const char16_t *text, int pixelSize, uint32_t rgb)
{
    int rc = UiSkin_imageWidget(s, out, id, 0, parent, x, y);
    if (rc || !text)
        return rc;
    // Centred on the picture's middle.
    UiTextStyle style;
    UiText_style(&style, s->tree, pixelSize, rgb, UI_ALIGN_CENTRE, UI_ALIGN_MIDDLE);
    int tx = (*out)->colour->width / 2, ty = (*out)->colour->height / 2;
    // A pressed caption moves one pixel right and down; slots 67 and 68 move it one pixel up
    // instead.
    if (pressed) {
        if (id == 67 || id == 68)
            ty--;
        else {
            tx++;
            ty++;
        }
    }
    // Drawing gives the image a private copy, so the caption never reaches the skin's picture.
    rc = UiImage_drawText(*out, &style, text, -1, tx, ty);
    if (rc) {
        UiImage_destroy(*out);
        *out = nullptr;
    }
    return rc;
}

int UiSkin_drawSlot(const UiSkin *s, int id, int state, UiCanvas *c, int x, int y)
{
    if (!s || id < 0 || id >= UI_SKIN_SLOTS || !s->colour[id])
        return 0;
    drawSlot(s, s->colour[id], s->mask[id], state, c, x, y);
    return 1;
}

// Only ids up to 2, negative ones included, can be replaced: an empty one becomes the first filled
// slot among 0 to 2. With 0 and 2 empty and 1 filled, id 2 gives 1. If none is filled, id comes
// back unchanged.
int UiSkin_resolveId(const UiSkin *s, int id)
{
    if (!s || id > 2 || (id >= 0 && s->colour[id]))
        return id;
    for (int i = 0; i <= 2; i++)
        if (s->colour[i])
            return i;
    return id;
}

void UiSkin_imageSize(const UiSkin *s, int id, int *width, int *height)
{
    *width = *height = 0;
    if (s && id >= 0 && id < UI_SKIN_SLOTS && s->colour[id]) {
        *width = s->colour[id]->width;
        *height = s->colour[id]->height;
    }
}

UiWidget *UiSkin_boxWidget(const UiSkin *s, UiWidget *parent, int x, int y, int width, int height, uint32_t rgb,
                           int opacity)
{
    if (!s || width <= 0 || height <= 0)
        return nullptr;
    UiWidget *w = UiWidget_create(s->tree, parent, x, y, width, height, 0);
    if (!w)
        return nullptr;
    const uintptr_t a = (uintptr_t)(opacity < 0 ? 0 : opacity > 255 ? 255 : opacity);
    w->data = (void *)(Ui_rgb565(rgb) | a << 16);
    w->draw = drawBox;
    return w;
}

UiWidget *UiSkin_solidWidget(const UiSkin *s, UiWidget *parent, int x, int y, int width, int height, uint32_t rgb)
{
    return UiSkin_boxWidget(s, parent, x, y, width, height, rgb, 255);
}

// Compares the whole text after the last dot, so "report.v2.pdf" gives 7 while "a.pdfx" gives 0. A
// name without a dot, or null, gives 0 too.
int DocType_fromName(const char16_t *name)
{
    static const struct {
        const char *ext;
        int type;
    } kTypes[] = {{"xls", 11},  {"wbmp", 20}, {"bmp", 1},  {"gif", 3},  {"jpeg", 6}, {"jpg", 6},
                  {"png", 8},   {"html", 4},  {"htm", 4},  {"mhtml", 14}, {"mht", 14}, {"pdf", 7},
                  {"ppt", 9},   {"txt", 12},  {"wmf", 13}, {"emf", 13}, {"doc", 10}};
    if (!name)
        return 0;
    const char16_t *dot = Ustring_strrchr(name, u'.');
    if (!dot)
        return 0;
    for (const auto &t : kTypes)
        if (Ustring_stricmpAscii(dot + 1, t.ext) == 0)
            return t.type;
    return 0;
}

// Picks the row by type and the column by variant: type 7 gives 48, or 54 as the large icon, or 61
// as the thumbnail variant, which wins over the large one. Unknown types, 0 among them, take the
// last row.
int DocType_icon(int type, int thumbnailVariant, int largeIcon)
{
    const int v = thumbnailVariant ? 2 : largeIcon ? 1 : 0;
    static const int kPictures[3] = {47, 53, 60}, kWeb[3] = {46, 52, 59}, kPdf[3] = {48, 54, 61},
                     kPpt[3] = {49, 55, 62}, kDoc[3] = {50, 56, 63}, kXls[3] = {140, 141, 64},
                     kText[3] = {119, 120, 65}, kOther[3] = {42, 44, 57};
    switch (type) {
    case 1: case 3: case 6: case 8: case 13: case 20: return kPictures[v];
    case 4: case 14: return kWeb[v];
    case 7: return kPdf[v];
    case 9: return kPpt[v];
    case 10: return kDoc[v];
    case 11: return kXls[v];
    case 12: case 21: return kText[v];
    default: return kOther[v];
    }
}

int DocType_smallIcon(int type) { return type == 2 ? 239 : type == 3 ? 240 : type == 4 ? 241 : 238; }

// Builds the lookup tables that tone applies for the dark and bright state bits; a context used
// for drawing needs them filled first.
void UiRender_initContext(UiRenderContext *context, Engine_Context *engine)
{
    context->engine = engine;
    Render_buildEdgeTable(1.0, -16, -32, context->dark);
    Render_buildEdgeTable(1.0, 32, 64, context->bright);
}

int UiRender_createContext(Engine_Context *engine, UiRenderContext **out)
{
    *out = (UiRenderContext *)Pal_Mem_calloc(1, sizeof(UiRenderContext));
    if (!*out)
        return 1;
    UiRender_initContext(*out, engine);
    return 0;
}

void UiRender_destroyContext(UiRenderContext *context) { Pal_Mem_free(context); }

// Scales W by H into the limits while keeping its proportions. Maximum width is tried first, then
// maximum height; 100 by 400 in a 100 by 100 box fails the first with height 400 and gives 25 by
// 100 from the second. Without a maximum flag the size stays as it is. width and height are the
// scaled picture, keptWidth and keptHeight the part of it to keep.
int UiFit_size(int32_t W, int32_t H, const UiImageFit *r, int32_t *width, int32_t *height, int32_t *keptWidth,
               int32_t *keptHeight)
{
    *width = *height = *keptWidth = *keptHeight = 0;
    if (!r || W <= 0 || H <= 0)
        return APP_ERR_NULL;
    const bool minW = r->flags & UI_FIT_MIN_WIDTH, minH = r->flags & UI_FIT_MIN_HEIGHT;
    const bool maxW = r->flags & UI_FIT_MAX_WIDTH, maxH = r->flags & UI_FIT_MAX_HEIGHT;
    int64_t w = W, h = H, kw, kh;
    bool heightLow = false, widthLow = false, done = false;
    if (maxW) {
        const int64_t fh = (int64_t)H * r->maxWidth / W;
        if ((!minH || fh >= r->minHeight) && (!maxH || fh <= r->maxHeight)) {
            w = r->maxWidth;
            h = fh;
            done = true;
        } else {
            heightLow = minH && fh < r->minHeight;
        }
    }
    if (!done && maxH) {
        const int64_t fw = (int64_t)W * r->maxHeight / H;
        if ((!minW || fw >= r->minWidth) && (!maxW || fw <= r->maxWidth)) {
            w = fw;
            h = r->maxHeight;
            done = true;
        } else {
            widthLow = minW && fw < r->minWidth;
        }
    }
    kw = w;
    kh = h;
    // The minimum wins and the overhang is cut: 1000 by 100 with maximum width 200 and minimum
    // height 50 scales to 500 by 50, of which 200 by 50 is kept.
    if (!done && heightLow) {
        h = kh = r->minHeight;
        w = kw = (int64_t)W * r->minHeight / H;
        if (kw > r->maxWidth)
            kw = r->maxWidth; /* maxW is set: heightLow came from it */
    } else if (!done && widthLow) {
        w = kw = r->minWidth;
        h = kh = (int64_t)H * r->minWidth / W;
        if (kh > r->maxHeight)
            kh = r->maxHeight;
    }
    // Integer division can bring a side to 0: 1000 by 1 at maximum width 100 gives height 0 and is
    // refused.
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX || kw <= 0 || kh <= 0)
        return APP_ERR_NULL;
    *width = (int32_t)w;
    *height = (int32_t)h;
    *keptWidth = (int32_t)kw;
    *keptHeight = (int32_t)kh;
    return 0;
}

// Makes an image without a widget, holding the first reference to a new store. As with
// UiImageWidget_create, bitmaps passed with shared 0 are taken over even when null is returned.
UiImage *UiImage_create(Engine_Context *, Bitmap *colour, Bitmap *mask, int shared)
{
    UiPixelStore *st = nullptr;
    UiImage *im = nullptr;
    const bool fits = colour && (!mask || (mask->width == colour->width && mask->height == colour->height));
    if (fits) {
        st = (UiPixelStore *)Pal_Mem_calloc(1, sizeof(UiPixelStore));
        im = st ? (UiImage *)Pal_Mem_calloc(1, sizeof(UiImage)) : nullptr;
    }
    if (!im) {
        Pal_Mem_free(st);
        if (!shared) {
            Bitmap_destroy(colour);
            Bitmap_destroy(mask);
        }
        return nullptr;
    }
    st->refs = 1;
    st->shared = shared != 0;
    st->colour = colour;
    st->mask = mask;
    im->store = st;
    im->colour = colour;
    im->mask = mask;
    im->scaleX = im->scaleY = 0x10000;
    im->opacity = 256;
    return im;
}

UiImage *UiImage_clone(const UiImage *src)
{
    if (!src || !src->store)
        return nullptr;
    UiImage *im = (UiImage *)Pal_Mem_calloc(1, sizeof(UiImage));
    if (!im)
        return nullptr;
    im->skin = src->skin;
    im->store = src->store;
    im->store->refs++;
    im->colour = src->colour;
    im->mask = src->mask;
    im->state = src->state;
    im->scaleX = src->scaleX;
    im->scaleY = src->scaleY;
    im->opacity = src->opacity;
    return im;
}

void UiImage_release(UiImage **image)
{
    UiImage *im = image ? *image : nullptr;
    if (!im)
        return;
    *image = nullptr;
    // An image with a widget must end through it, since freeing the record here would leave the
    // widget drawing from freed memory.
    if (im->widget) {
        UiWidget_destroy(im->widget); /* its destroy callback frees the record */
        return;
    }
    releaseStore(im->store);
    Pal_Mem_free(im);
}

// The bitmaps are lent and may be replaced by the next edit of the image, so they should not be
// kept across one.
void UiImage_getBitmaps(const UiImage *im, const Bitmap **colour, const Bitmap **mask)
{
    if (colour)
        *colour = im ? im->colour : nullptr;
    if (mask)
        *mask = im ? im->mask : nullptr;
}

int UiImage_fitted(const UiImage *im, UiImage **out, const UiImageFit *request)
{
    *out = nullptr;
    const Bitmap *src = im ? im->colour : nullptr;
    const Bitmap *srcMask = im ? im->mask : nullptr;
    int32_t w, h, kw, kh;
    if (!src || (src->format != 2 && src->format != 4) ||
        UiFit_size(src->width, src->height, request, &w, &h, &kw, &kh))
        return APP_ERR_NULL;
    Bitmap *colour = nullptr, *mask = nullptr;
    // Made at the kept size while the loops scale by the full w and h, so what lies beyond on the
    // right and bottom is cut off.
    int rc = Bitmap_create(&colour, kw, kh, src->format, src->unitScale);
    if (!rc && srcMask)
        rc = Bitmap_create(&mask, kw, kh, 0, srcMask->unitScale);
    if (rc) {
        Bitmap_destroy(colour);
        Bitmap_destroy(mask);
        return rc;
    }
    // Each pixel of the scaled picture takes the source pixel under its centre.
    for (int32_t y = 0; y < kh; y++) {
        const int32_t sy = (int32_t)std::min<int64_t>(((int64_t)y * 2 + 1) * src->height / (2 * (int64_t)h), src->height - 1);
        for (int32_t x = 0; x < kw; x++) {
            // From 200 columns to 100, x 0 reads (0 * 2 + 1) * 200 / 200 = 1 and x 99 reads 199.
            const int32_t sx = (int32_t)std::min<int64_t>(((int64_t)x * 2 + 1) * src->width / (2 * (int64_t)w), src->width - 1);
            memcpy(colour->pixels + (size_t)y * colour->stride + 2 * (size_t)x,
                   src->pixels + (size_t)sy * src->stride + 2 * (size_t)sx, 2);
            if (mask)
                mask->pixels[(size_t)y * mask->stride + x] = srcMask->pixels[(size_t)sy * srcMask->stride + sx];
        }
    }
    *out = UiImage_create(nullptr, colour, mask, 0);
    return *out ? 0 : 1;
}

// Overwrites pixels without blending and, where the target has a mask, carries the source's mask
// over, so transparent source pixels become transparent there too. Parts outside the target are
// cut off.
int UiImage_copyBitmaps(UiImage *im, const Bitmap *colour, const Bitmap *mask, int x, int y)
{
    if (!im || !colour || !colour->pixels)
        return 0;
    if (colour->format != 2 && colour->format != 4)
        return APP_ERR_NULL;
    if (makePrivate(im))
        return 1;
    Bitmap *b = im->store->colour, *m = im->store->mask;
    if (b->format != 2 && b->format != 4)
        return APP_ERR_NULL;
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = (int)std::min<int64_t>(b->width, (int64_t)x + colour->width);
    const int y1 = (int)std::min<int64_t>(b->height, (int64_t)y + colour->height);
    // A mask smaller than the colour picture could not cover the copied area, so it is ignored and
    // the area becomes opaque.
    const bool withMask = mask && mask->pixels && mask->width >= colour->width && mask->height >= colour->height;
    for (int ty = y0; ty < y1; ty++) {
        const int sy = ty - y;
        // With x = -3 the copy starts at target column 0 and source column 3.
        if (x1 > x0)
            memcpy(b->pixels + (size_t)ty * b->stride + 2 * (size_t)x0,
                   colour->pixels + (size_t)sy * colour->stride + 2 * (size_t)(x0 - x), 2 * (size_t)(x1 - x0));
        if (m && x1 > x0) {
            uint8_t *row = m->pixels + (size_t)ty * m->stride;
            if (withMask)
                memcpy(row + x0, mask->pixels + (size_t)sy * mask->stride + (x0 - x), (size_t)(x1 - x0));
            else
                memset(row + x0, 255, (size_t)(x1 - x0));
        }
    }
    changed(im);
    return 0;
}

// The draw routine tells image widgets apart: other widgets keep something else in data, such as a
// box's packed colour.
UiImage *UiImageWidget_image(const UiWidget *w) { return w && w->draw == drawImage ? (UiImage *)w->data : nullptr; }

int UiImageWidget_contains(const UiWidget *w, int32_t x, int32_t y)
{
    const UiImage *im = UiImageWidget_image(w);
    if (!im)
        return 0;
    // Widgets keep screen positions: the parent's corner turns the point into one of the widget's.
    const int px = w->parent ? w->parent->x : 0, py = w->parent ? w->parent->y : 0;
    return UiImage_contains(im, x - (w->x - px), y - (w->y - py));
}

// Takes both bitmaps over, even on failure, and gives them the skin's scale before they are
// wrapped.
int UiSkin_widgetFromBitmaps(const UiSkin *s, Bitmap *colour, Bitmap *mask, UiWidget *parent, int x, int y,
                             UiImage **out)
{
    if (s && colour)
        colour->unitScale = s->unitScale;
    if (s && mask)
        mask->unitScale = s->unitScale;
    return UiImageWidget_create(s, out, parent, x, y, colour, mask, 0);
}

int UiSkin_widgetFromUrl(const UiSkin *s, Engine_Context *engine, UiWidget *parent, int x, int y, UiImage **out,
                         const char16_t *url)
{
    *out = nullptr;
    if (!s || !url)
        return APP_ERR_NULL;
    Bitmap *colour = nullptr, *mask = nullptr;
    const int rc = loadBitmaps(engine ? engine : s->render.engine, url, &colour, &mask);
    return rc ? rc : UiSkin_widgetFromBitmaps(s, colour, mask, parent, x, y, out);
}

int UiSkin_tiledWidget(const UiSkin *s, UiWidget *parent, int id, int x, int y, int width, int height, int offsetX,
                       int offsetY, UiImage **out)
{
    *out = nullptr;
    if (!s || width <= 0 || height <= 0)
        return APP_ERR_NULL;
    Bitmap *colour = nullptr, *mask = nullptr;
    const Bitmap *tile = id >= 0 && id < UI_SKIN_SLOTS ? s->colour[id] : nullptr;
    const Bitmap *tileMask = tile ? s->mask[id] : nullptr;
    // Such a tile cannot be copied into a 16-bit picture, so it is treated as an empty slot and
    // the fill colour is used.
    if (tile && tile->format != 2 && tile->format != 4)
        tile = nullptr;
    int rc = Bitmap_create(&colour, width, height, 4, s->unitScale);
    if (!rc && tile && tileMask)
        rc = Bitmap_create(&mask, width, height, 0, s->unitScale);
    // After this call the widget owns the bitmaps or they have been destroyed; the other branch
    // frees them because nothing took them over.
    if (!rc)
        rc = UiImageWidget_create(s, out, parent, x, y, colour, mask, 0);
    else {
        Bitmap_destroy(colour);
        Bitmap_destroy(mask);
    }
    if (rc)
        return rc;
    if (!tile)
        return UiImage_fill(*out, UI_SKIN_TILE_MISSING) ? (UiImage_release(out), 1) : 0;
    const int tw = tile->width, th = tile->height;
    // The sign of the offset is dropped: 40 and -40 with a 32 pixel tile both start at -8. The
    // overhang on the sides is cut by UiImage_copyBitmaps.
    const int startX = -(std::abs(offsetX) % tw), startY = -(std::abs(offsetY) % th);
    for (int ty = startY; ty < height; ty += th)
        for (int tx = startX; tx < width; tx += tw)
            if (UiImage_copyBitmaps(*out, tile, tileMask, tx, ty)) {
                UiImage_release(out);
                return 1;
            }
    return 0;
}

// Blends the slot in through its mask and leaves the image's mask alone; UiSkin_paintImage
// replaces the pixels and the mask instead.
int UiSkin_drawImage(const UiSkin *s, UiImage *im, int id, int x, int y)
{
    if (!s || !im)
        return APP_ERR_NULL;
    if (id < 0 || id >= UI_SKIN_SLOTS)
        return UI_SKIN_ERR_ID;
    if (!s->colour[id])
        return UI_SKIN_ERR_EMPTY;
    UiCanvas c;
    if (makePrivate(im))
        return 1;
    if (canvasOf(im, &c))
        drawScaled(nullptr, s->colour[id], s->mask[id], 0, 256, 0x10000, 0x10000, &c, x, y);
    changed(im);
    return 0;
}

int UiSkin_paintImage(const UiSkin *s, UiImage *im, int id, int x, int y)
{
    if (!s || !im)
        return APP_ERR_NULL;
    if (id < 0 || id >= UI_SKIN_SLOTS)
        return UI_SKIN_ERR_ID;
    if (!s->colour[id])
        return UI_SKIN_ERR_EMPTY;
    return UiImage_copyBitmaps(im, s->colour[id], s->mask[id], x, y);
}

// Draws a one pixel outline unless filled; parts outside the picture are cut off. The mask is
// untouched, so nothing shows where it is 0.
int UiSkin_drawRect(const UiSkin *, UiImage *im, int x, int y, int width, int height, int filled, uint32_t rgb,
                    int opacity)
{
    if (!im)
        return APP_ERR_NULL;
    if (width <= 0 || height <= 0 || opacity <= 0)
        return 0;
    UiCanvas c;
    if (makePrivate(im))
        return 1;
    if (canvasOf(im, &c)) {
        const uint16_t p = Ui_rgb565(rgb);
        const int a = opacity > 255 ? 255 : opacity;
        auto box = [&](int bx, int by, int bw, int bh) {
            const int x0 = std::max(bx, 0), y0 = std::max(by, 0);
            const int x1 = (int)std::min<int64_t>((int64_t)bx + bw, c.width);
            const int y1 = (int)std::min<int64_t>((int64_t)by + bh, c.height);
            for (int yy = y0; yy < y1; yy++)
                for (int xx = x0; xx < x1; xx++) {
                    uint16_t *at = c.pixels + (long)yy * c.stride + xx;
                    *at = a == 255 ? p : Ui_blend565(*at, p, a);
                }
        };
        if (filled)
            box(x, y, width, height);
        else {
            // Top and bottom rows, then the sides between them, so no corner is laid over twice.
            box(x, y, width, 1);
            if (height > 1)
                box(x, y + height - 1, width, 1);
            if (height > 2) {
                box(x, y + 1, 1, height - 2);
                if (width > 1)
                    box(x + width - 1, y + 1, 1, height - 2);
            }
        }
    }
    changed(im);
    return 0;
}

namespace {
// The BMP file is made in memory first: a picture the writer refuses leaves whatever file is
// at the address as it was.
struct MemorySink {
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
};
// Lends the sink's own buffer to the encoder, which then reports through sinkCommit how much of it
// was filled. A request above 4096 bytes is refused with null and 1.
int sinkBuffer(void *user, size_t size, uint8_t **buffer)
{
    *buffer = size <= sizeof(((MemorySink *)user)->buffer) ? ((MemorySink *)user)->buffer : nullptr;
    return *buffer ? 0 : 1;
}
int sinkCommit(void *user, size_t size)
{
    MemorySink *m = (MemorySink *)user;
    // The exception is turned into a return code, so it does not pass through the encoder that
    // called.
    try {
        m->bytes.insert(m->bytes.end(), m->buffer, m->buffer + size);
    } catch (const std::bad_alloc &) {
        return 1;
    }
    return 0;
}
} // namespace

int UiSkin_saveImage(const UiSkin *s, Engine_Context *engine, const UiImage *im, int kind, const char16_t *urlText)
{
    if (!s || !im || !im->colour || !urlText)
        return UI_SKIN_ERR_ARGS;
    if (kind != UI_SKIN_SAVE_BMP)
        return UI_SKIN_ERR_KIND;
    Engine_Context *e = engine ? engine : s->render.engine;
    MemorySink sink;
    const Bitmap_BmpSink out = {sinkBuffer, sinkCommit, &sink};
    // Encodes the unscaled colour picture without mask, state or opacity, and before the file is
    // opened.
    int rc = Bitmap_encodeBmp(im->colour, &out);
    if (rc)
        return rc;
    Url *url = Url_fromString(urlText);
    if (!url)
        return 1;
    char16_t *path = nullptr;
    rc = Url_toLocalPath(url, &path, e);
    Url_destroy(url);
    LocalFile *f = nullptr;
    if (!rc)
        rc = LocalFile_open(e, &f, path, LOCALFILE_CREATE);
    if (!rc) {
        rc = LocalFile_write(f, sink.bytes.data(), sink.bytes.size());
        const int closed = LocalFile_close(f);
        rc = rc ? rc : closed;
    }
    Pal_Mem_free(path);
    return rc;
}

int UiSkin_thumbnail(const UiSkin *s, UiDocView *view, const UiThumbnailRequest *req, UiWidget *parent, int x, int y,
                     UiImage **out)
{
    *out = nullptr;
    if (!s || !view || !req)
        return APP_ERR_NULL;
    AppContext *app = view->app;
    // The request's page is taken if flagged, otherwise the view's current page, or 0 when the
    // view cannot tell.
    const int32_t page = (req->flags & UI_THUMB_PAGE) ? req->page
                         : view->pages.current                ? view->pages.current(app)
                                                              : 0;
    const UiImageFit &fit = req->fit;
    const int32_t askW = (fit.flags & UI_FIT_MAX_WIDTH) && fit.maxWidth > 0 ? fit.maxWidth : UI_THUMB_ASK_SIZE;
    const int32_t askH = (fit.flags & UI_FIT_MAX_HEIGHT) && fit.maxHeight > 0 ? fit.maxHeight : UI_THUMB_ASK_SIZE;
    uint16_t *pixels = nullptr;
    int32_t w = 0, h = 0;
    // A view without a thumbnail routine is treated as having no such page. The pixels it returns
    // belong to this function, which frees them on both branches.
    int rc = view->pages.thumbnail ? view->pages.thumbnail(app, page, askW, askH, &pixels, &w, &h) : EDR_NO_VIEW;
    if (!rc && (!pixels || w <= 0 || h <= 0))
        rc = UI_THUMB_ERR_NOT_DRAWN;
    if (!rc) {
        // The page's picture, fitted; a failure here is memory or a box it cannot fit.
        Bitmap *page565 = nullptr;
        rc = Bitmap_create(&page565, w, h, 4, s->unitScale);
        for (int32_t row = 0; !rc && row < h; row++)
            memcpy(page565->pixels + (size_t)row * page565->stride, pixels + (size_t)row * w, 2 * (size_t)w);
        Pal_Mem_free(pixels);
        UiImage *whole = rc ? nullptr : UiImage_create(nullptr, page565, nullptr, 0);
        if (!rc && !whole)
            rc = 1;
        UiImage *fitted = nullptr;
        if (!rc)
            rc = UiImage_fitted(whole, &fitted, &fit);
        UiImage_release(&whole);
        if (!rc) {
            // The fitted pixels become the widget's: a copy, the fitted record then let go of.
            Bitmap *colour = nullptr;
            rc = Bitmap_copy(fitted->colour, &colour);
            UiImage_release(&fitted);
            if (!rc)
                rc = UiSkin_widgetFromBitmaps(s, colour, nullptr, parent, x, y, out);
        }
    } else {
        Pal_Mem_free(pixels);
        // This leaves before the icon and white picture are tried, so a later page gets neither
        // while it is not ready.
        if (rc == EDR_NO_VIEW && page > 0)
            return UI_THUMB_NOT_READY; /* a later page not laid out yet: asked again later */
        rc = rc == EDR_NO_VIEW ? UI_THUMB_ERR_NO_PAGE : rc == EDR_MISSING_OBJECT ? UI_THUMB_ERR_NOT_DRAWN : rc;
        if (req->flags & UI_THUMB_ICON) {
            char16_t *name = app && app->documents && app->documents->url ? Edr_Url_toText(app->documents->url) : nullptr;
            // A non-zero variant selects the third column, so a PDF gets slot 61; slot 69 is tried
            // when that slot is empty.
            const int icon = DocType_icon(name ? DocType_fromName(name) : 0, 2, 0);
            Pal_Mem_free(name);
            if (UiSkin_imageWidget(s, out, icon, 0, parent, x, y) == 0 ||
                UiSkin_imageWidget(s, out, 69, 0, parent, x, y) == 0)
                rc = 0;
        }
        if (!*out && (req->flags & UI_THUMB_WHITE)) {
            // The maximum side is preferred over the minimum; with neither flagged the side is 0
            // and no white picture can be made.
            const int32_t bw = (fit.flags & UI_FIT_MAX_WIDTH) ? fit.maxWidth : (fit.flags & UI_FIT_MIN_WIDTH) ? fit.minWidth : 0;
            const int32_t bh = (fit.flags & UI_FIT_MAX_HEIGHT) ? fit.maxHeight : (fit.flags & UI_FIT_MIN_HEIGHT) ? fit.minHeight : 0;
            Bitmap *white = nullptr;
            if (bw <= 0 || bh <= 0)
                rc = UI_THUMB_ERR_NO_SIZE;
            else if (!(rc = Bitmap_create(&white, bw, bh, 4, s->unitScale))) {
                for (int32_t row = 0; row < bh; row++)
                    memset(white->pixels + (size_t)row * white->stride, 0xff, 2 * (size_t)bw);
                rc = UiSkin_widgetFromBitmaps(s, white, nullptr, parent, x, y, out);
            }
        }
    }
    // Reached by page pictures, icons and white pictures alike. On a slot icon the drawing works
    // on a private copy; a failure releases the picture and leaves out null.
    if (!rc && *out && (req->flags & UI_THUMB_OUTLINE)) {
        int32_t iw, ih, sx, sy;
        UiImage_getGeometry(*out, &iw, &ih, &sx, &sy);
        rc = UiSkin_drawRect(s, *out, 0, 0, iw, ih, 0, 0x000000, 255);
        if (rc)
            UiImage_release(out);
    }
    return rc;
}
