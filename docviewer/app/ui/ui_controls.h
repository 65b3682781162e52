#pragma once
// The small widgets the document screen's controls are built from: a text label, a filled or
// outlined box, and the raw image through which the page the display manager painted reaches the
// screen.
#include "ui_widget.h"

#include <cstdint>

enum { UI_ALIGN_LEFT = 0, UI_ALIGN_RIGHT = 1, UI_ALIGN_CENTRE = 2 };              /* horizontal */
enum { UI_ALIGN_ASCENT = 0, UI_ALIGN_DESCENT = 1, UI_ALIGN_MIDDLE = 2 };          /* vertical */
enum { UI_SHAPE_FILLED = 1, UI_SHAPE_OUTLINED = 2, UI_SHAPE_BOTH = 3 };

struct Font;

// A text style of the interface: the interface's font (the screen's, null where the engine has
// none), the size in 16.16 pixels, the colour, the four words the font renderer takes unchanged,
// the screen's resolution factor, and the alignments. Made by copying the screen's base style and
// changing size, colour and alignment (UiText_style).
typedef struct UiTextStyle {
    struct Font *font;
    int32_t size;
    uint32_t rgb;
    uint32_t options[4];
    int32_t factor;
    int hAlign, vAlign;
} UiTextStyle;

typedef struct UiLabel {
    UiWidget *widget;   /* placed at the aligned text box */
    char16_t *text;     /* own copy, or null: nothing measured or drawn */
    UiTextStyle style;
    int anchorX, anchorY; /* the point the alignment refers to */
    int textWidth, textHeight, ascent, descent; /* descent is below the baseline, so not above 0 */
} UiLabel;

// text may be null. Null when short of memory.
UiLabel *UiLabel_create(UiTree *tree, const char16_t *text, const UiTextStyle *style, UiWidget *parent, int x,
                        int y);
void UiLabel_destroy(UiLabel *label);
// 1 when the copy fails (the label then shows nothing), else 0.
int UiLabel_setText(UiLabel *label, const char16_t *text);
int UiLabel_hit(const UiLabel *label, int x, int y); /* screen coordinates */
// Width and height (ascent - descent) with the scale 0x10000.
void UiLabel_extent(const UiLabel *label, int *width, int *height, int *scaleX, int *scaleY);

typedef struct UiShapeBox {
    UiWidget *widget;
    int kind;          /* UI_SHAPE_... */
    uint32_t fill, outline;
} UiShapeBox;

typedef struct UiShapeSpec {
    int x, y, width, height, kind;
    uint32_t fill, outline;
} UiShapeSpec;

int UiShapeBox_create(UiTree *tree, UiShapeBox **out, UiWidget *parent, const UiShapeSpec *spec);
void UiShapeBox_destroy(UiShapeBox *box);
void UiShapeBox_extent(const UiShapeBox *box, int *width, int *height, int *scaleX, int *scaleY);

// The frame buffer the page is painted into: 16-bit pixels in rows of (width * 2 + 3) & ~3 bytes.
typedef struct UiFrameBuffer {
    const uint8_t *bytes;
    int width, height;
} UiFrameBuffer;

int UiFrameBuffer_stride(int width);

typedef struct UiRawImage {
    UiWidget *widget; /* repaints whenever the frame buffer is refreshed */
    const UiFrameBuffer *source;
} UiRawImage;

UiRawImage *UiRawImage_create(UiTree *tree, const UiFrameBuffer *source, int width, int height, UiWidget *parent);
void UiRawImage_destroy(UiRawImage *image);
// Stores the size and marks the image for drawing.
void UiRawImage_setSize(UiRawImage *image, int width, int height);
int UiRawImage_hit(const UiRawImage *image, int x, int y); /* local coordinates */

// A bubble: white text on the labels' red with a light one-pixel border and 4 pixels of room
// around the text (tooltips of image buttons). It keeps its own copy of the text.
enum { UI_BUBBLE_RGB = 0xc00000, UI_BUBBLE_BORDER = 0xc0c0c0, UI_TIP_DELAY_MS = 400 };

typedef struct UiBubble {
    UiWidget *widget;
    char16_t *text;
    int pixelSize;
    char16_t *second; /* a second line under the first, or null */
    int firstHeight;  /* the first line's height */
    uint32_t background, border, ink; /* UI_BUBBLE_RGB, UI_BUBBLE_BORDER and white when made */
} UiBubble;

// Draws a bubble of the widget's box with the text (the view's page counter and link label too).
void UiBubble_draw(UiWidget *widget, UiCanvas *canvas, const char16_t *text, int pixelSize);
// Null for an empty text or without memory.
UiBubble *UiBubble_create(UiTree *tree, UiWidget *parent, const char16_t *text, int pixelSize);
void UiBubble_destroy(UiBubble *bubble);
// A bubble of one or two lines (second may be null), each centred, the box as wide as the widest
// line and 8 pixels more, each line taking its height and 8 pixels.
UiBubble *UiSkin_bubbleLabel(UiTree *tree, UiWidget *parent, const char16_t *first, const char16_t *second,
                             int pixelSize);
// A bubble that fits the screen's width: a text not narrower than the screen once its 8 pixels of
// room are added is split into two lines at the first break character (space, tab, line feed,
// vertical tab, form feed, carriage return) at or after its middle, the run of break characters
// there dropped; with none after the middle it stays one line.
UiBubble *UiSkin_fitLabel(UiTree *tree, UiWidget *parent, const char16_t *text, int pixelSize, int screenWidth);
// Above the box (x, y, width, height) and centred on it, kept inside the screen's width and
// height; below the box when there is no room above.
void UiBubble_placeAbove(UiBubble *bubble, int x, int y, int width, int height, int screenWidth, int screenHeight);
