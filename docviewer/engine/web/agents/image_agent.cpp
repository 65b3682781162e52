// The image agent: a stream that holds one picture (GIF, JPEG, PNG, BMP, WBMP) becomes a grey
// page with the picture in it. The open waits until the picture is decoded far enough to show,
// so that the document is complete, or the decoder's error known, when the open returns.
#include <cstring>

#include "agents_internal.h"
#include "atom.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "html_progress.h"
#include "image.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "stream.h"
#include "urlstream.h"
#include "ustring.h"

namespace {

enum {
    DEFAULT_RESOLUTION = 96,
    SNIFF_BYTES = 12,
    READ_CHUNK = EDR_STREAM_READ_MAX, /* the most a stream hands out at once */
    IMAGE_FLAGS = IMAGE_FLAG_RASTER | IMAGE_FLAG_ANIMATE,
    PAGE_WIDTH = 1
};

const char kPageAtoms[] = "screensize\0";

const char *const kImageTypes[] = {"image/gif",          "image/jpeg",     "image/pjpeg",    "image/png",
                                   "image/bmp",          "image/vnd.wap.wbmp", "image/x-ms-bmp", "video/x-msvideo"};

// The agent's one word of data.
struct AgentData {
    intptr_t waitForAnimation;
};

// Lives on the loader's stack for as long as the picture's update routine may run.
struct WaitRecord {
    int waitForAnimation;
    Pal_Sem sem;
    Image *image;
    int done;
    int result;
    Edr_Doc *doc;
};

// ---- The picture's bytes, held by the image source so that it can decode them again ----

int memoryOpen(Engine_Context *, ImageProvider *p, Stream **out)
{
    *out = Stream_openMemory(p->data[0], (size_t)(uintptr_t)p->data[1]);
    return *out ? 0 : 1;
}

void memoryDestroy(Engine_Context *, ImageProvider *p)
{
    Pal_Mem_free(p->data[0]);
    Pal_Mem_free(p);
}

// Reads what is left of the stream into a provider; the stream stays open.
int providerFromStream(Edr_Stream *stream, ImageProvider **out)
{
    *out = nullptr;
    uint8_t *bytes = nullptr;
    size_t size = 0, capacity = 0;
    int rc = 0;
    for (;;) {
        const uint8_t *data = nullptr;
        size_t n = 0;
        if ((rc = Edr_Stream_read(stream, READ_CHUNK, &data, &n)) != 0 || n == 0)
            break;
        if (n > READ_CHUNK)
            n = READ_CHUNK;
        if (size + n > capacity) {
            size_t cap = capacity ? capacity : (size_t)READ_CHUNK;
            while (cap < size + n && cap <= SIZE_MAX / 2)
                cap *= 2;
            uint8_t *grown = cap >= size + n ? (uint8_t *)Pal_Mem_realloc(bytes, cap) : nullptr;
            if (!grown) {
                rc = 1;
                break;
            }
            bytes = grown;
            capacity = cap;
        }
        memcpy(bytes + size, data, n);
        size += n;
        if ((rc = Edr_Stream_consume(stream, n)) != 0)
            break;
    }
    ImageProvider *p = rc ? nullptr : (ImageProvider *)Pal_Mem_calloc(1, sizeof(ImageProvider));
    if (!p) {
        Pal_Mem_free(bytes);
        return rc ? rc : 1;
    }
    p->open = memoryOpen;
    p->destroy = memoryDestroy;
    p->data[0] = bytes;
    p->data[1] = (void *)(uintptr_t)size;
    *out = p;
    return 0;
}

// ---- The image node ----

// A resource node showing the picture through a reference of its own, which the node takes
// over (and drops with itself); the caller keeps the references it holds.
int insertImageNode(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *parent, Image *image, Edr_Node **out)
{
    *out = nullptr;
    Image *held = nullptr;
    int rc = Image_duplicate(ctx, image, &held);
    if (rc)
        return rc;
    return Edr_Obj_insertNewImage(doc, parent, EDR_POS_LAST_CHILD, out, held);
}

// The picture's size in pixels becomes the node's declared size, as an img element's would; a
// picture without data announces none.
void setNodeSize(Edr_Doc *doc, Edr_Node *node, Image *image)
{
    ImageInfo info = {};
    if (Image_getInfo(image, &info, nullptr, nullptr) || !info.sizeAnnounced || info.width <= 0 || info.height <= 0)
        return;
    Edr_writeLockUninterruptible(doc);
    node->u.resource.params[3] = info.width;
    node->u.resource.params[4] = info.height;
    Edr_writeUnlock(doc);
}

// ---- Waiting for the picture ----

void mirrorProgress(Edr_Doc *doc)
{
    LoadProgress *p = (LoadProgress *)doc->progress;
    if (!p)
        return;
    int32_t done = 0, total = 0;
    Progress_get(p, PROGRESS_IMAGE_BYTES, &done, &total);
    Progress_setTotal(p, PROGRESS_STREAM, total);
    Progress_setDone(p, PROGRESS_STREAM, done);
}

void onImageUpdate(void *data, int32_t, int32_t, int32_t, int32_t)
{
    WaitRecord *w = (WaitRecord *)data;
    if (w->done)
        return;
    uint32_t status = 0;
    int32_t frames = 0;
    Image_getInfo(w->image, nullptr, &frames, &status);
    int done = (status & (IMAGE_STATUS_FINAL | IMAGE_STATUS_PROGRESS)) ||
               ((status & IMAGE_STATUS_FRAME_RING) && (!w->waitForAnimation || frames > 0));
    int result = done ? Image_getStatus(w->image) : 0;
    if (!result)
        mirrorProgress(w->doc);
    if (result)
        done = 1;
    if (done) {
        w->result = result;
        w->done = 1;
        Pal_Sem_post(&w->sem);
    }
}

int loadImage(Engine_Context *ctx, const void *, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent,
              int waitForAnimation)
{
    WaitRecord w = {};
    w.waitForAnimation = waitForAnimation;
    w.doc = doc;
    int rc = Pal_Sem_init(ctx, &w.sem, 0, 1);
    if (rc) {
        Edr_Stream_close(stream);
        return rc;
    }
    ImageProvider *provider = nullptr;
    if (Agents_configInt(ctx, u"Core", "EnableImages", 1))
        rc = providerFromStream(stream, &provider);
    Edr_Stream_close(stream);
    Image *image = nullptr, *watched = nullptr;
    Edr_Node *node = nullptr;
    if (!rc)
        rc = Image_create(ctx, provider, DEFAULT_RESOLUTION, nullptr, nullptr, 0, 0, IMAGE_FLAGS, &image);
    if (!rc)
        rc = Image_duplicate(ctx, image, &watched);
    if (!rc)
        rc = insertImageNode(ctx, doc, parent, image, &node);
    if (!rc) {
        w.image = watched;
        rc = Image_setCallbacks(watched, onImageUpdate, nullptr, &w);
    }
    if (!rc)
        rc = Pal_Sem_waitOrStop(&w.sem);
    // No update may reach the record once this routine has returned.
    Image_setCallbacks(watched, nullptr, nullptr, nullptr);
    if (!rc)
        rc = w.result;
    if (!rc)
        setNodeSize(doc, node, image);
    Edr_Obj_release(doc, node);
    Image_release(watched);
    Image_release(image);
    Pal_Sem_destroy(&w.sem);
    return rc;
}

// ---- The page ----

int buildStyleSheet(Engine_Context *ctx, const void *options, Edr_Doc *doc, Edr_Node *page)
{
    Atom_Table *atoms = Atom_createTable(kPageAtoms);
    if (!atoms)
        return 1;
    Edr_Doc_setAtomTable(doc, atoms);
    Edr_StyleSheet *sheet = nullptr;
    int rc = Edr_StyleSheet_create(ctx, EDR_ORIGIN_BUILTIN, &sheet);
    if (rc)
        return rc;
    rc = Edr_Doc_addStyleSheet(doc, sheet);
    Edr_Rule *rule = nullptr;
    if (!rc)
        rc = Edr_Rule_create(&rule);
    if (!rc) {
        static const uint8_t grey[4] = {128, 128, 128, 255};
        Agents_addLength(rule, u"width", PAGE_WIDTH, &rc);
        Agents_addColour(rule, u"background-color", grey, &rc);
        int32_t marginX, marginY;
        Agents_optionMargins(options, &marginX, &marginY);
        Agents_addMargins(rule, marginX, marginY, &rc);
        if (rc)
            Edr_Rule_destroy(rule);
        else
            rc = Agents_appendClassRule(sheet, rule, IMAGE_AGENT_PAGE_CLASS);
    }
    if (!rc)
        rc = Edr_Obj_addStyleClass(doc, page, IMAGE_AGENT_PAGE_CLASS);
    Edr_StyleSheet_release(sheet);
    return rc;
}

int openDocument(Engine_Context *ctx, const void *options, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent,
                 int waitForAnimation)
{
    Edr_postDocNote(ctx, IMAGE_AGENT_DOC_NOTE, doc, 0);
    Edr_Node *outer = nullptr, *inner = nullptr;
    int rc = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, 2, &outer);
    if (!rc)
        rc = buildStyleSheet(ctx, options, doc, outer);
    if (!rc)
        rc = Edr_Obj_insertNewGroup(doc, outer, EDR_POS_LAST_CHILD, 2, &inner);
    if (!rc)
        rc = Edr_Doc_setSourceInfo(doc, stream);
    Edr_Obj_release(doc, outer);
    if (rc) {
        Edr_Obj_release(doc, inner);
        Edr_Stream_close(stream);
        return rc;
    }
    rc = loadImage(ctx, options, stream, doc, inner, waitForAnimation);
    Edr_Obj_release(doc, inner);
    return rc;
}

bool isImageType(const char16_t *mime)
{
    for (const char *t : kImageTypes)
        if (Ustring_stricmpAscii(mime, t) == 0)
            return true;
    return false;
}

void finalise(Engine_Context *, const Edr_AgentOps *self) { Pal_Mem_free(self->data); }

} // namespace

int ImageAgent_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && isImageType(mime) ? 100 : 0;
    return 0;
}

int ImageAgent_sniff(Engine_Context *ctx, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    *confidence = 0;
    *kind = 0;
    const uint8_t *data = nullptr;
    size_t n = 0;
    int rc = Edr_Stream_read(stream, SNIFF_BYTES, &data, &n);
    if (rc)
        return rc;
    // The decoders rate a URL stream: a small one over a copy of the first bytes.
    UrlStream *peek = nullptr;
    uint32_t flags = 0;
    rc = UrlStream_openMemory(data, n < (size_t)SNIFF_BYTES ? n : (size_t)SNIFF_BYTES, 0, 1, &peek, &flags, ctx);
    if (!rc) {
        int docType = 0;
        rc = ImageManager_sniffStream(ctx, peek, confidence, &docType);
        if (!rc && *confidence)
            *kind = docType;
        UrlStream_close(peek);
    }
    int consumed = Edr_Stream_consume(stream, 0);
    return rc ? rc : consumed;
}

int ImageAgent_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
                    Edr_Node *parent)
{
    if (!stream || !doc || !parent) {
        Edr_Stream_close(stream);
        return EDR_NULL_ARGUMENT;
    }
    const AgentData *data = self ? (const AgentData *)self->data : nullptr;
    return openDocument(ctx, options, stream, doc, parent, data ? (int)data->waitForAnimation : 0);
}

int ImageAgent_register(Engine_Context *ctx, Edr_AgentOps *ops)
{
    AgentData *data = (AgentData *)Pal_Mem_calloc(1, sizeof *data);
    if (!data)
        return 1;
    data->waitForAnimation = Agents_configInt(ctx, nullptr, "ImageDA_WaitAnim", 0) != 0;
    ops->mimeConfidence = ImageAgent_mimeConfidence;
    ops->sniff = ImageAgent_sniff;
    ops->open = ImageAgent_open;
    ops->finalise = finalise;
    ops->data = data;
    ops->enabled = 1;
    return 0;
}
