#pragma once
// Message panels: a text with one to three buttons, shown by the shell's prompt dialog (host
// callback 7) and kept as an engine-drawn framed panel beside it.
#include "app_internal.h"
#include "ui/ui_control.h"

typedef struct FramePanel FramePanel;
typedef void (*MessagePanel_Routine)(AppContext *ctx, void *arg);

typedef struct MessagePanel_Button {
    int number;                    /* 1 to 4 */
    MessagePanel_Routine routine;
    void *arg;
} MessagePanel_Button;

// A framed panel: a body of (width + 6) by (height + 19) pixels in its colour, a light and dark
// bevel round it and round the content area 16 pixels below its top, whose top 16 pixels are a
// bar the panel is dragged by.
struct FramePanel {
    UiControl head;
    int x, y, width, height;
    uint32_t colour;
    int dragState; /* 0 idle, 2 dragging */
    int dragX, dragY;
    UiWidget *image; /* the drawn frame; its text drawn into it */
    char16_t *text;
    int textX, textY;
};
enum { FRAME_BAR = 16, FRAME_DRAG = 2 };

// Null on failure.
FramePanel *FramePanel_create(AppContext *ctx, UiWidget *parent, uint32_t colour, int width, int height, int x, int y);
// The text (copied; centred on x, its top y pixels below the panel's top) replaces any drawn
// before; 1 without memory.
int FramePanel_drawText(AppContext *ctx, FramePanel *panel, const char16_t *text, int x, int y);
void FramePanel_destroy(FramePanel *panel);

struct MessagePanel {
    int type;                       /* 0 to 3 */
    int chosen;                     /* 0 none, 1 to 4 */
    char16_t *text;
    char16_t *title;
    PromptRequest message;
    MessagePanel_Button buttons[4]; /* button 1, 3, 4, 2 */
    int buttonCount;
    int x, y, width, height;
    FramePanel *frame;              /* the engine-drawn frame, hidden unless shown with mode 1 */
};

enum { PANEL_TEXT_SIZE = 7, PANEL_COLOUR = 0xffe3e7, PANEL_BUTTON_W = 56, PANEL_BUTTON_H = 20 };

MessagePanel *MessagePanel_create(AppContext *ctx, UiWidget *parent, int type, int reserved, const char16_t *text,
                                  int centred, int x, int y);
void MessagePanel_show(AppContext *ctx, MessagePanel *panel, int mode);
void MessagePanel_destroy(AppContext *ctx, MessagePanel *panel);
int MessagePanel_takeAnswer(AppContext *ctx, MessagePanel *panel);
void MessagePanel_setRoutine(MessagePanel *panel, int index, MessagePanel_Routine routine, void *arg);
// The button that an answer word of the shell chooses for a panel type.
int MessagePanel_buttonForAnswer(int type, intptr_t answer);

// The full-screen control the application puts under all its others: a press anywhere calls its
// routine with 0 and a release inside it with 1, whatever lies above (it never takes the event
// from them).
typedef void (*BackgroundControl_Routine)(void *arg, int code);
struct BackgroundControl {
    UiControl head;
    BackgroundControl_Routine routine;
    void *arg;
};
// Made under parent, below its other children, as large as the screen; 1 on failure. *widget (may
// be null) is its node widget.
int BackgroundControl_create(AppContext *ctx, UiWidget *parent, UiWidget **widget, BackgroundControl **out);
void BackgroundControl_setRoutine(BackgroundControl *control, BackgroundControl_Routine routine, void *arg);
// The application's routine for it: a release redraws every control (a press does nothing).
void App_menuItem(void *ctx, int code);
