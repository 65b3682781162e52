/* The player's lenient XML reader and writer for package metadata and download descriptors:
 * an element tree of UTF-16 strings whose records carry their own operations, a single-pass
 * parser that builds what it can and never rejects a document, and a writer with a fixed layout.
 * Documents travel as UTF-16 code units in little-endian order. All memory comes from
 * ZovPortMalloc. */
#ifndef ZOVXML_H
#define ZOVXML_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t ZovWChar;

enum {
    ZovXmlKindText    = 1,
    ZovXmlKindElement = 102,
    ZovXmlNameMax     = 63,   /* units kept of a name or an entity reference */
    ZovXmlValueMax    = 127   /* units kept of an attribute value */
};

typedef struct ZovXmlStream ZovXmlStream;
typedef struct ZovXmlNode ZovXmlNode;
typedef struct ZovXmlElement ZovXmlElement;
typedef struct ZovXmlAttr ZovXmlAttr;

/* A memory stream: reads given bytes without copying, or writes into a buffer of its own. */
struct ZovXmlStream {
    void (*destroy)(ZovXmlStream *s);
    int (*read)(ZovXmlStream *s, void *buf, int count);
    int (*write)(ZovXmlStream *s, const void *buf, int count);
    int (*seek)(ZovXmlStream *s, int offset, int origin); /* 0 start, 1 current, 2 end */
    int (*tell)(ZovXmlStream *s);
    int (*size)(ZovXmlStream *s);
    int pushedBack;   /* one code unit given back to the reader, -1 when none */
    int capacity;
    int ownsBuffer;
    int length;
    int position;
    uint8_t *buffer;
};

/* Head of every node. */
struct ZovXmlNode {
    void (*destroy)(ZovXmlNode *n);  /* frees what the node owns and unlinks it; not the record */
    int (*kind)(const ZovXmlNode *n);
    int (*write)(ZovXmlNode *n, ZovXmlStream *s);
    int (*parse)(ZovXmlNode *n, ZovXmlStream *s);
    ZovXmlNode *parent;
    ZovXmlNode *next;
    ZovXmlNode *prev;   /* the first child's prev is the last child */
};

typedef struct {
    ZovXmlNode head;
    ZovWChar *text;     /* owned, may be null */
} ZovXmlText;

struct ZovXmlAttr {
    void (*destroy)(ZovXmlAttr *a);
    const char *(*typeName)(const ZovXmlAttr *a);
    int (*writeValue)(ZovXmlAttr *a, ZovXmlStream *s);
    int (*setValue)(ZovXmlAttr *a, const ZovWChar *value);
    ZovWChar *name;
    ZovXmlAttr *next;
    ZovWChar *value;
};

struct ZovXmlElement {
    ZovXmlNode head;
    void (*formatHook)(ZovXmlElement *e, ZovXmlStream *s, int phase);
    int (*writeAttributes)(ZovXmlElement *e, ZovXmlStream *s);
    ZovXmlElement *(*createChild)(ZovXmlElement *e, const ZovWChar *name);
    int (*parseText)(ZovXmlElement *e, ZovXmlStream *s);
    int (*addAttribute)(ZovXmlElement *e, const ZovWChar *name, const ZovWChar *value);
    int (*addText)(ZovXmlElement *e, const ZovWChar *text);
    int (*skipDeclaration)(ZovXmlElement *e, ZovXmlStream *s);
    int (*skipInstruction)(ZovXmlElement *e, ZovXmlStream *s);
    const ZovWChar *(*id)(ZovXmlElement *e);
    ZovXmlAttr *(*findAttribute)(ZovXmlElement *e, const ZovWChar *name);
    int (*expectsContent)(ZovXmlElement *e);
    int (*endElement)(ZovXmlElement *e);
    const ZovWChar *(*firstText)(ZovXmlElement *e);
    const ZovWChar *(*name)(ZovXmlElement *e);
    int (*setName)(ZovXmlElement *e, const ZovWChar *name);
    ZovXmlNode *firstChild;
    ZovWChar *nameText;      /* owned; null for the document */
    ZovXmlAttr *attributes;  /* in the order added */
};

/* Streams. */
ZovXmlStream *ZovXmlStreamOverBytes(const uint8_t *bytes, int length);
ZovXmlStream *ZovXmlStreamForWriting(void);
void ZovXmlStreamFree(ZovXmlStream *s);

ZovXmlElement *ZovXmlParse(const uint8_t *bytes, int length);
uint8_t *ZovXmlWrite(ZovXmlElement *document, int *length);
void ZovXmlFree(ZovXmlNode *node);
ZovXmlElement *ZovXmlFind(ZovXmlElement *node, const ZovWChar *name);
int ZovXmlGetText(ZovXmlElement *document, ZovXmlElement *element, const ZovWChar **text);
int ZovXmlGetInt(ZovXmlElement *document, ZovXmlElement *element, uint32_t *value);
int ZovXmlSetText(ZovXmlElement *document, ZovXmlElement *parent, const ZovWChar *name,
                  const ZovWChar *text);
int ZovXmlSetInt(ZovXmlElement *document, ZovXmlElement *parent, const ZovWChar *name,
                 uint32_t value);
int ZovXmlAddElement(ZovXmlElement *parent, const ZovWChar *name, const ZovWChar *text);
int ZovXmlRemove(ZovXmlElement *document, ZovXmlNode *node);

/* units must hold 11 units, bytes 11 bytes. */
void ZovXmlFormatUInt(ZovWChar *units, uint32_t value);
void ZovXmlFormatUInt8(char *bytes, uint32_t value);
uint32_t ZovXmlParseUInt(const ZovWChar *text);
uint32_t ZovXmlParseHex(const ZovWChar *text);

/* Small UTF-16 helpers shared by the package code. */
int ZovWLen(const ZovWChar *s);
ZovWChar *ZovWDup(const ZovWChar *s);
int ZovWEqualNoCase(const ZovWChar *a, const ZovWChar *b);
/* A new UTF-16 copy of a 0-terminated ASCII string. */
ZovWChar *ZovWFromAscii(const char *s);

#ifdef __cplusplus
}
#endif

#endif
