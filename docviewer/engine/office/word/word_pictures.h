#pragma once
// Inline pictures of Word documents: the picture header at a run's picture location and the
// picture after it, an OfficeArt shape with its picture or a metafile.
#include "word_reader.h"

#include "edr_types.h"

enum {
    WORD_ERR_PICTURE_HEADER = 3882, /* a picture header of the wrong length */
    WORD_ERR_PICTURE_SHORT = 3883,  /* a picture header cut short */
    WORD_ERR_PICTURE_LINKED = 3884, /* a linked picture: nothing stored to show */
    WORD_ERR_NO_DATA = 3889,        /* no data stream to hold the picture */
    WORD_ERR_NO_TRANSLATOR = 3866,  /* a rule for a document without a translator */
    WORD_NO_PICTURE = 0xFFFFFFFFu   /* a run without a picture location */
};

// Registers a style rule as a class of the document (taking the rule), or answers a code.
typedef int (*WordRuleHook)(void *data, Edr_Rule **rule, int32_t *classId);

// The field a picture stands in, when it is an embedded object's: the object's storage (0 for
// none: the picture carries no field data) and the innermost open field.
typedef struct WordPictureField {
    uint32_t word;
    const char16_t *instruction; /* null when the field has none */
    size_t instructionLength;
    int32_t type;
    int32_t depth;
} WordPictureField;

// Adds the picture at location as a group of element pictureElement, last child of parent, at the
// size its header asks for; its rule names the location and the field data (field may be null).
int Word_inlinePicture(Edr_Doc *doc, Edr_Node *parent, const WordReader *r, uint32_t location, int pictureElement,
                       WordRuleHook hook, void *data, const WordPictureField *field = nullptr);
