/* Reading a baseline header marker by marker, from SOI to the first SOS, and the restart
 * markers met between MCUs. */
#include <string.h>

#include "jpegdec.h"
#include "jpegtables.h"

enum {
    M_SOF0 = 0xC0, M_DHT = 0xC4, M_JPG = 0xC8, M_DAC = 0xCC, M_RST0 = 0xD0, M_RST7 = 0xD7,
    M_SOI = 0xD8, M_EOI = 0xD9, M_SOS = 0xDA, M_DQT = 0xDB, M_DNL = 0xDC, M_DRI = 0xDD,
    M_DHP = 0xDE, M_EXP = 0xDF, M_APP0 = 0xE0, M_APP15 = 0xEF, M_JPG0 = 0xF0, M_JPG13 = 0xFD,
    M_COM = 0xFE,
};

static inline int get_byte(ImgJpegDecState *st, int *b)
{
    ImgJpegInBuf *in = st->input;
    if (in->available <= 0 && !ImgJpegInBuf_Fill(in))
        return 0;
    *b = *in->next++;
    --in->available;
    return 1;
}

static int get_word(ImgJpegDecState *st, int *w)
{
    int hi, lo;
    if (!get_byte(st, &hi) || !get_byte(st, &lo))
        return 0;
    *w = hi << 8 | lo;
    return 1;
}

void ImgJpegDec_ResetMarkerReader(ImgJpegDecState *st)
{
    if (!st)
        return;
    st->currentMarker = 0;
    st->soiSeen = 0;
    st->sofSeen = 0;
    st->scanCount = 0;
}

static int first_marker(ImgJpegDecState *st)
{
    int a, b;
    if (!ImgJpegInBuf_Fill(st->input) || !get_byte(st, &a) || !get_byte(st, &b))
        return 0;
    if (a != 0xFF || b != M_SOI)
        return 0;
    st->currentMarker = M_SOI;
    return 1;
}

int ImgJpegDec_NextMarker(ImgJpegDecState *st)
{
    for (;;) {
        int c;
        if (!get_byte(st, &c))
            return 0;
        while (c != 0xFF)
            if (!get_byte(st, &c))
                return 0;
        do {
            if (!get_byte(st, &c))
                return 0;
        } while (c == 0xFF);
        if (c != 0) {
            st->currentMarker = c;
            return 1;
        }
    }
}

static int skip_segment(ImgJpegDecState *st)
{
    int len;
    if (!get_word(st, &len))
        return 0;
    if (len > 2)
        ImgJpegInBuf_Skip(st->input, len - 2);
    return 1;
}

static int read_sof(ImgJpegDecState *st)
{
    int len, prec, h, w, n;
    if (st->sofSeen)
        return 0;
    if (!get_word(st, &len) || !get_byte(st, &prec) || !get_word(st, &h) || !get_word(st, &w) || !get_byte(st, &n))
        return 0;
    if (prec != 8 || h == 0 || w == 0 || n == 0 || n > 3 || len != 8 + 3 * n)
        return 0;
    st->precision = prec;
    st->width = w;
    st->height = h;
    st->componentCount = n;
    for (int i = 0; i < n; ++i) {
        int id, samp, q;
        if (!get_byte(st, &id) || !get_byte(st, &samp) || !get_byte(st, &q))
            return 0;
        if (samp != 0x11 && samp != 0x21 && samp != 0x12 && samp != 0x22)
            return 0;
        /* the set holds three tables: a larger index would point past it */
        if (q > 2)
            return 0;
        ImgJpegComponent *c = &st->components[i];
        c->id = id;
        c->index = i;
        c->h = samp >> 4;
        c->v = samp & 15;
        c->quantIndex = q;
    }
    /* Only luma may be subsampled against: chroma of a colour frame must be 1x1. */
    if (n == 3 && (st->components[1].h != 1 || st->components[1].v != 1 || st->components[2].h != 1 ||
                   st->components[2].v != 1))
        return 0;
    st->sofSeen = 1;
    return 1;
}

static int read_sos(ImgJpegDecState *st)
{
    int len, n;
    if (!st->sofSeen)
        return 0;
    if (!get_word(st, &len) || !get_byte(st, &n))
        return 0;
    if (len != 6 + 2 * n || n == 0 || n > 3)
        return 0;
    /* Three components stored as R, G, B (an Adobe marker with transform 0, or the ids "R", "G",
     * "B" without a JFIF marker) would come out in wrong colours through the YCbCr path: such
     * files are refused. */
    if (st->componentCount == 3 &&
        (st->adobeTransform == 1 || (!st->jfifSeen && st->adobeTransform == 0 && st->components[0].id == 'R' &&
                                     st->components[1].id == 'G' && st->components[2].id == 'B')))
        return 0;
    st->scanComponentCount = n;
    for (int i = 0; i < n; ++i) {
        int sel, tables;
        if (!get_byte(st, &sel) || !get_byte(st, &tables))
            return 0;
        ImgJpegComponent *c = NULL;
        for (int k = 0; k < st->componentCount; ++k) {
            if (st->components[k].id == sel) {
                c = &st->components[k];
                break;
            }
        }
        /* a scan of a component the frame does not have: the file is damaged */
        if (!c)
            return 0;
        /* two DC and two AC tables exist in baseline; a larger selector would index past them */
        if ((tables >> 4) > 1 || (tables & 15) > 1)
            return 0;
        c->dcTable = tables >> 4;
        c->acTable = tables & 15;
        st->scanComponents[i] = c;
    }
    int ss, se, a;
    if (!get_byte(st, &ss) || !get_byte(st, &se) || !get_byte(st, &a))
        return 0;
    st->scanCount++;
    st->nextRestart = 0;
    return 1;
}

static int read_dht(ImgJpegDecState *st)
{
    ImgJpegArena *arena = st->arena;
    if (ImgJpegArena_Available(arena) <= 276)
        return 0;
    uint8_t *counts = (uint8_t *)ImgJpegArena_Push(arena, 20);
    uint8_t *values = (uint8_t *)ImgJpegArena_Push(arena, 256);
    int ok = 0, len;
    if (!counts || !values || !get_word(st, &len))
        goto done;
    len -= 2;
    while (len > 16) {
        int cls, total = 0;
        if (!get_byte(st, &cls))
            goto done;
        counts[0] = 0;
        for (int i = 1; i <= 16; ++i) {
            int c;
            if (!get_byte(st, &c))
                goto done;
            counts[i] = (uint8_t)c;
            total += c;
        }
        len -= 17;
        if (total > 256 || total > len)
            goto done;
        for (int i = 0; i < total; ++i) {
            int v;
            if (!get_byte(st, &v))
                goto done;
            values[i] = (uint8_t)v;
        }
        ImgJpegHuffSet *set = (cls & 0x10) ? st->info.acHuff : st->info.dcHuff;
        int index = (cls & 0x10) ? cls - 16 : cls;
        set->defined++;
        if (index < 0 || index > 1)
            goto done;
        ImgJpegHuffTable *t = set->tables[index];
        t->written = 0;
        memcpy(t->counts, counts, 17);
        memset(t->symbols, 0, sizeof t->symbols);
        memcpy(t->symbols, values, (size_t)total);
        len -= total;
    }
    ok = len == 0;
done:
    ImgJpegArena_Pop(arena, values);
    ImgJpegArena_Pop(arena, counts);
    return ok;
}

static int read_dqt(ImgJpegDecState *st)
{
    int len;
    if (!get_word(st, &len))
        return 0;
    len -= 2;
    while (len > 0) {
        int pq;
        if (!get_byte(st, &pq))
            return 0;
        int index = pq & 15, wide = pq >> 4;
        if (index > 2)
            return 0;
        st->info.quant->defined++;
        ImgJpegQuantTable *t = st->info.quant->tables[index];
        for (int k = 0; k < 64; ++k) {
            int v, lo;
            if (!get_byte(st, &v))
                return 0;
            if (wide) {
                if (!get_byte(st, &lo))
                    return 0;
                v = v << 8 | lo;
            }
            /* a zero divisor would wipe every coefficient it scales; no encoder writes one */
            if (v == 0)
                return 0;
            t->q[ImgJpeg_ZigzagToNatural[k]] = (uint16_t)v;
        }
        t->written = 0;
        len -= wide ? 129 : 65;
    }
    return len == 0;
}

static int read_dri(ImgJpegDecState *st)
{
    int len, interval;
    if (!get_word(st, &len) || len != 4 || !get_word(st, &interval))
        return 0;
    st->restartInterval = interval;
    return 1;
}

static int read_exif(ImgJpegDecState *st, const uint8_t *first, int n, int body)
{
    uint8_t *data = (uint8_t *)ImgMem_Alloc(NULL, (size_t)body);
    if (!data) {
        ImgJpegInBuf_Skip(st->input, body - n);
        return 1;
    }
    memcpy(data, first, (size_t)n);
    int ok = 1;
    for (int i = n; i < body; ++i) {
        int b;
        if (!get_byte(st, &b)) {
            ok = 0; /* cut short: no byte to store */
            break;
        }
        data[i] = (uint8_t)b;
    }
    if (ok)
        ImgJpegExif_ReadApp1(&st->exif, data, body);
    ImgMem_Free(NULL, data);
    return ok;
}

static int read_app(ImgJpegDecState *st, int marker)
{
    ImgJpegArena *arena = st->arena;
    if (ImgJpegArena_Available(arena) <= 16)
        return 0;
    uint8_t *buf = (uint8_t *)ImgJpegArena_Push(arena, 16);
    int len, ok = 0;
    if (buf && get_word(st, &len)) {
        int body = len - 2, n = body < 0 ? 0 : (body < 14 ? body : 14);
        ok = 1;
        for (int i = 0; i < n; ++i) {
            int b;
            if (!get_byte(st, &b)) {
                ok = 0;
                break;
            }
            buf[i] = (uint8_t)b;
        }
        if (ok) {
            if (marker == M_APP0)
                ImgJpegJfif_Parse(st, buf, n, body - n);
            if (marker == M_APP0 + 14 && n >= 12 && memcmp(buf, "Adobe", 5) == 0)
                st->adobeTransform = buf[11] + 1;
            if (marker == M_APP0 + 1 && st->exif.request && !st->exif.present && n == 14 &&
                memcmp(buf, "Exif\0\0", 6) == 0) {
                /* only set-ups that ask for Exif data keep the first Exif block */
                ok = read_exif(st, buf, n, body);
            } else if (body - n > 0) {
                ImgJpegInBuf_Skip(st->input, body - n);
            }
        }
    }
    ImgJpegArena_Pop(arena, buf);
    return ok;
}

int ImgJpegDec_ReadMarkers(ImgJpegDecState *st)
{
    if (!st || !st->input)
        return 0;
    for (;;) {
        if (st->currentMarker == 0) {
            int ok = st->soiSeen ? ImgJpegDec_NextMarker(st) : first_marker(st);
            if (!ok)
                return 0;
        }
        int m = st->currentMarker;
        int ok = 1;
        if (m == M_SOF0) {
            ok = read_sof(st);
        } else if ((m >= 0xC1 && m <= 0xCF && m != M_DHT) || m == M_DHP || m == M_EXP || m == M_JPG0 ||
                   m == M_JPG13) {
            return 0;   /* extended, progressive, lossless, hierarchical and arithmetic frames */
        } else if (m == M_DHT) {
            ok = read_dht(st);
        } else if (m == M_DQT) {
            ok = read_dqt(st);
        } else if (m == M_DRI) {
            ok = read_dri(st);
        } else if (m == M_SOI) {
            if (st->soiSeen)
                return 0;
            st->colourType = 255;
            st->restartInterval = 0;
            st->samplingType = 0;
            st->jfifSeen = 0;
            st->adobeTransform = 0;
            st->jfifMajor = 1;
            st->jfifMinor = 1;
            st->densityUnit = 0;
            st->xDensity = 1;
            st->yDensity = 1;
            st->soiSeen = 1;
        } else if (m == M_EOI) {
            st->currentMarker = 0;
            return 1;
        } else if (m == M_SOS) {
            if (!read_sos(st))
                return 0;
            st->currentMarker = 0;
            st->scanDataOffset = ImgJpegInBuf_Offset(st->input);
            return 1;
        } else if (m >= M_APP0 && m <= M_APP15) {
            ok = read_app(st, m);
        } else if (m == M_DNL || m == M_COM) {
            ok = skip_segment(st);
        }
        if (!ok)
            return 0;
        st->currentMarker = 0;
    }
}

int ImgJpegDec_SetupScan(ImgJpegDecState *st)
{
    if (!st || !st->sofSeen || st->scanCount < 1)
        return 0;
    int n = st->componentCount;
    if (n == 1) {
        /* A lone component is coded block by block whatever factors the frame gives it. */
        st->components[0].h = st->components[0].v = 1;
    }
    int mh = 0, mv = 0;
    for (int i = 0; i < n; ++i) {
        if (st->components[i].h > mh) mh = st->components[i].h;
        if (st->components[i].v > mv) mv = st->components[i].v;
    }
    st->maxH = mh;
    st->maxV = mv;
    if (n == 1) {
        st->colourType = 1;
        st->samplingType = 0;
        st->blocksPerMcu = 1;
    } else if (n == 3) {
        /* the MCU layout below assumes one interleaved scan of Y, Cb, Cr in frame order */
        if (st->scanComponentCount != 3)
            return 0;
        for (int i = 0; i < 3; ++i)
            if (st->scanComponents[i] != &st->components[i])
                return 0;
        st->colourType = 4;
        if (mh == 1 && mv == 1) { st->samplingType = 4; st->blocksPerMcu = 3; }
        else if (mh == 1 && mv == 2) { st->samplingType = 3; st->blocksPerMcu = 4; }
        else if (mh == 2 && mv == 1) { st->samplingType = 2; st->blocksPerMcu = 4; }
        else { st->samplingType = 1; st->blocksPerMcu = 6; }
    } else {
        return 0;
    }
    int count = st->scanComponentCount < n ? st->scanComponentCount : n;
    return ImgJpeg_LayoutMcu(st->components, count, st->mcuMembership, st->info.quant) == st->blocksPerMcu;
}

int ImgJpeg_LayoutMcu(ImgJpegComponent *components, int count, int32_t membership[6], ImgJpegQuantSet *quant)
{
    int k = 0;
    for (int i = 0; i < count; ++i) {
        ImgJpegComponent *c = &components[i];
        c->mcuWidth = c->h;
        c->mcuHeight = c->v;
        c->blocksInMcu = c->h * c->v;
        for (int b = 0; b < c->blocksInMcu && k < 6; ++b)
            membership[k++] = i;
        c->quant = c->quantIndex >= 0 && c->quantIndex < 3 ? quant->tables[c->quantIndex] : NULL;
    }
    return k;
}

int ImgJpegDec_ReadRestart(ImgJpegDecState *st)
{
    if (!st)
        return 0;
    if (st->currentMarker == 0 && !ImgJpegDec_NextMarker(st))
        return 0;
    int d = st->nextRestart;
    for (;;) {
        int m = st->currentMarker;
        if (m >= M_RST0 && m <= M_RST7) {
            /* any restart marker stands for the one expected */
            st->currentMarker = 0;
            break;
        }
        /* resynchronisation: markers below 0xC0 are noise to skip; anything else stays pending */
        if (m < 0xC0) {
            if (!ImgJpegDec_NextMarker(st))
                return 0;
            continue;
        }
        break;
    }
    st->nextRestart = (d + 1) & 7;
    return 1;
}
