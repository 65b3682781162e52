// Node reference lists and the text buffer.
#include "noderefs.h"

#include <cstring>

#include "edr_doc.h"
#include "pal_mem.h"

// Keeps document nodes in a doubling array and builds UTF-16 text in a growing buffer. In a node
// list each entry below count owns one reference: append takes it, copy takes a set of its own,
// and clear gives them back before the storage goes. The text buffer holds one spare unit behind
// its text after every successful append, which detach uses for the terminator. A list or buffer
// is initialised before its first append, while a copy's destination is simply overwritten.
void NodeList_init(NodeRefList *list)
{
    list->entries = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// Storage grows before the reference is taken, so a failure at either step leaves count and the
// listed entries as they were. Capacities run 16, 32, 64 and so on.
int NodeList_append(Edr_Doc *doc, NodeRefList *list, Edr_Node *node)
{
    if ((int64_t)list->count >= (int64_t)list->capacity) {
        if (list->capacity >= INT32_MAX / 2)
            return EDR_NO_MEMORY;
        int32_t cap = list->capacity ? list->capacity * 2 : 16;
        // Entries are node pointers: grown by the pointer's size, not by four bytes.
        Edr_Node **grown = static_cast<Edr_Node **>(Pal_Mem_realloc(list->entries, sizeof(Edr_Node *) * (size_t)cap));
        if (!grown)
            return EDR_NO_MEMORY;
        list->entries = grown;
        list->capacity = cap;
    }
    int rc = Edr_Node_addRefUnlessDeleted(doc, node);
    if (rc)
        return rc;
    list->entries[list->count++] = node;
    return 0;
}

int NodeList_contains(const NodeRefList *list, const Edr_Node *node)
{
    for (uint32_t i = list->count; i > 0; i--)
        if (list->entries[i - 1] == node)
            return 1;
    return 0;
}

void NodeList_moveTo(NodeRefList *list, Edr_Node *node, int32_t position)
{
    // count is unsigned, so count - 1 below would wrap on an empty list.
    if (list->count == 0)
        return;
    if (position < 0)
        position = 0;
    if ((uint32_t)position > list->count - 1)
        position = (int32_t)(list->count - 1);
    // Only two entries change places: [A, B, C, D] with D sent to 0 becomes [D, B, C, A].
    for (uint32_t i = list->count; i > 0; i--)
        if (list->entries[i - 1] == node) {
            list->entries[i - 1] = list->entries[position];
            list->entries[position] = node;
            return;
        }
}

int NodeList_copy(Edr_Doc *doc, const NodeRefList *source, NodeRefList *destination)
{
    destination->count = 0;
    destination->capacity = 0;
    if (!source->entries) {
        destination->entries = nullptr;
        destination->capacity = (int32_t)source->count;
        return 0;
    }
    destination->entries =
        static_cast<Edr_Node **>(Pal_Mem_malloc(sizeof(Edr_Node *) * (source->count ? source->count : 1)));
    if (!destination->entries)
        return EDR_NO_MEMORY;
    int rc = 0;
    Edr_readLock(doc);
    memcpy(destination->entries, source->entries, sizeof(Edr_Node *) * source->count);
    // count rises only with a reference gained, so after a failure NodeList_clear releases just
    // those and not the bare pointers copied behind them.
    for (uint32_t i = 0; i < source->count && !rc; i++) {
        rc = Edr_Node_addRefUnlessDeleted(doc, destination->entries[i]);
        if (!rc)
            destination->count++;
    }
    Edr_readUnlock(doc);
    if (rc) {
        NodeList_clear(doc, destination);
        return rc;
    }
    destination->capacity = (int32_t)source->count;
    return 0;
}

int NodeList_clear(Edr_Doc *doc, NodeRefList *list)
{
    if (doc)
        for (uint32_t i = list->count; i > 0; i--)
            Edr_Obj_release(doc, list->entries[i - 1]);
    Pal_Mem_free(list->entries);
    NodeList_init(list);
    return 0;
}

int NodeList_collectByTag(Edr_Node *node, int *, int *, void *data)
{
    const NodeList_TagQuery *q = static_cast<const NodeList_TagQuery *>(data);
    // The type test comes first because u.group may be read only for a group node.
    if (!node || Edr_Node_getType(node) != EDR_NODE_GROUP || node->u.group.elementType != q->elementType)
        return 0;
    const int rc = NodeList_append(q->doc, q->list, node);
    return rc == EDR_DELETED ? 0 : rc;
}

void TextBuf_init(TextBuf *buf, int32_t step)
{
    buf->step = step;
    buf->capacity = 0;
    buf->length = 0;
    buf->text = nullptr;
}

int TextBuf_append(TextBuf *buf, const void *chars, int32_t len, int wide)
{
    if (len < 0)
        return EDR_NO_MEMORY;
    // The extra unit is kept free for the terminator. Even an empty append to a new buffer
    // allocates, so detach then returns an empty string and not null.
    if ((uint32_t)(buf->capacity - buf->length) < (uint32_t)len + 1) {
        int64_t needed = (int64_t)buf->length + len + 1;
        // With step 16, a first append of 10 gives capacity 16 and step 32; 10 more need 21 units,
        // so capacity becomes 32 and step 64.
        int64_t cap = needed > buf->step ? needed : buf->step;
        if (cap > INT32_MAX / 2)
            return EDR_NO_MEMORY;
        char16_t *grown = static_cast<char16_t *>(Pal_Mem_realloc(buf->text, sizeof(char16_t) * (size_t)cap));
        if (!grown)
            return EDR_NO_MEMORY;
        buf->text = grown;
        buf->capacity = (int32_t)cap;
        buf->step = buf->step < INT32_MAX / 2 ? buf->step * 2 : buf->step;
    }
    if (wide) {
        if (len)
            memcpy(buf->text + buf->length, chars, sizeof(char16_t) * (size_t)len);
    } else {
        // Read as unsigned, a byte of 0xE9 becomes 0x00E9; a signed char would be extended to
        // 0xFFE9.
        const unsigned char *c = static_cast<const unsigned char *>(chars);
        for (int32_t i = 0; i < len; i++)
            buf->text[buf->length + i] = c[i];
    }
    buf->length += len;
    return 0;
}

int TextBuf_appendWide(TextBuf *buf, const char16_t *chars, int32_t len) { return TextBuf_append(buf, chars, len, 1); }
int TextBuf_appendAscii(TextBuf *buf, const char *chars, int32_t len) { return TextBuf_append(buf, chars, len, 0); }

char16_t *TextBuf_detach(TextBuf *buf)
{
    char16_t *t = buf->text;
    if (!t)
        return nullptr;
    // When shrinking fails the old block is still valid and has the spare unit, so the text is
    // handed over either way.
    char16_t *shrunk = static_cast<char16_t *>(Pal_Mem_realloc(t, sizeof(char16_t) * ((size_t)buf->length + 1)));
    if (shrunk)
        t = shrunk;
    t[buf->length] = 0;
    buf->text = nullptr;
    buf->length = 0;
    buf->capacity = 0;
    return t;
}

void TextBuf_free(TextBuf *buf)
{
    Pal_Mem_free(buf->text);
    buf->text = nullptr;
    buf->capacity = 0;
    buf->length = 0;
}
