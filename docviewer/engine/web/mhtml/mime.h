#pragma once
// The MIME engine under web archives: an incremental parser that turns message bytes into a tree
// of parts with their header text and body positions, header and parameter lookups, the
// transfer-encoding decoders and RFC 2047 encoded words in header values.
#include <cstddef>
#include <cstdint>

#include "charset.h"

enum {
    MIME_ERR_DECODE = 15360,
    MIME_ERR_NO_BOUNDARY = 15361,
    MIME_ERR_TRUNCATED = 15362,

    MIME_ENC_7BIT = 0, MIME_ENC_8BIT = 1, MIME_ENC_BINARY = 2, MIME_ENC_QP = 3, MIME_ENC_BASE64 = 4,

    MIME_TYPE_MESSAGE = 0, MIME_TYPE_MULTIPART = 1, MIME_TYPE_TEXT = 2, MIME_TYPE_HLIF = 3, MIME_TYPE_IMAGE = 4,
    MIME_TYPE_APPLICATION = 5, MIME_TYPE_OTHER = 7,

    MIME_SUB_MIXED = 0, MIME_SUB_ALTERNATIVE = 1, MIME_SUB_RELATED = 2, MIME_SUB_OCTET_STREAM = 3,
    MIME_SUB_PLAIN = 4, MIME_SUB_ENRICHED = 5, MIME_SUB_HTML = 6, MIME_SUB_PNG = 7, MIME_SUB_GIF = 8,
    MIME_SUB_JPEG = 9, MIME_SUB_BMP = 10, MIME_SUB_NONE = 12,

    MIME_HDR_DISPOSITION = 1, MIME_HDR_ID = 2, MIME_HDR_LOCATION = 3, MIME_HDR_ENCODING = 4,
    MIME_HDR_TRANSFER_LOCATION = 5, MIME_HDR_TYPE = 6,

    MIME_PARAM_BOUNDARY = 1, MIME_PARAM_CHARSET = 2, MIME_PARAM_FILENAME = 3, MIME_PARAM_NAME = 4,
    MIME_PARAM_START = 5, MIME_PARAM_TYPE = 6,

    // Multiparts nested deeper than this are read as plain parts: each line is checked against
    // every enclosing boundary, so unlimited nesting would make parsing quadratic.
    MIME_MAX_DEPTH = 64
};

typedef struct MimePart {
    uint64_t bodyStart;
    uint64_t bodyLength;
    int hasLength;
    int32_t encoding;
    int32_t type;
    int32_t subtype;
    int32_t id;
    uint8_t *data; /* decoded body (decode mode) */
    size_t dataLength, dataCapacity;
    char *header; /* header lines as received, NUL-terminated */
    size_t headerLength;
    char *boundary;
    size_t boundaryLength;
    int32_t depth;
    struct MimePart *parent, *firstChild, *lastChild, *next;
} MimePart;

typedef struct MimeParser {
    int decode;
    int state; /* 0, 1 headers; 2 body; 3 after a delimiter; 4 after a closing delimiter */
    MimePart *current;
    MimePart *root;
    uint8_t *body; /* collected body text of the current part */
    size_t bodyLength, bodyCapacity;
    int32_t counter;
    uint64_t end; /* offset after the last consumed byte */
} MimeParser;

MimeParser *MimeParser_create(MimePart **root, int decode);
int MimeParser_feed(const uint8_t *bytes, size_t length, size_t *consumed, uint64_t offset, int final,
                    MimeParser *parser, Engine_Context *ctx);
void MimeParser_freeData(MimeParser *parser);
// Frees the parser record (not the part tree, which its caller owns).
void MimeParser_destroy(MimeParser *parser);
void MimePart_destroy(MimePart *part);

char *MimePart_findHeader(const char *header, int code);
char *MimePart_headerValue(const MimePart *part, int code);
char *MimePart_headerParam(const MimePart *part, int code, int param);
Charset_Converter MimePart_blockDecoder(const MimePart *part);
size_t MimePart_decodedSizeEstimate(const MimePart *part);

// Block decoders: stop before an incomplete quadruple or escape unless state->flush is set.
int Mime_decodeBase64Block(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                           size_t *produced, Charset_State *state, Engine_Context *ctx);
int Mime_decodeQpBlock(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, Charset_State *state, Engine_Context *ctx);
// One-shot decoders into a new buffer; MIME_ERR_DECODE on a cut quadruple or bad padding.
int Mime_decodeBase64(const uint8_t *src, size_t length, uint8_t **out, size_t *outLength);
int Mime_decodeQuotedPrintable(const uint8_t *src, size_t length, uint8_t **out, size_t *outLength);

int Mime_decodeHeaderText(const char *value, char16_t **out, Engine_Context *ctx);
const char *Mime_headerName(int code);
const char *Mime_subtypeName(int code);
