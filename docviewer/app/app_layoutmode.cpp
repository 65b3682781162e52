// The document's layout mode: pages laid out as printed (normal), reflowed into a column as wide as
// the screen, or reflowed into such a column a screen at a time (the second reflow mode). The zoom
// control chooses the mode (UiZoomControl_setMode); the display lays pages out again in it at every
// new screen size.
#include "app_internal.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_zoomcontrol.h"

#include "edr_doc.h"
#include "layout.h"
#include "layout_units.h"
#include "layout_view.h"

namespace {
// What the document module hands layout in the second reflow mode; it lasts as long as the mode.
LayoutViewOptions gColumn;
} // namespace

int App_layoutPages(AppContext *ctx, Edr_Doc *doc, int mode, int32_t width, int32_t height)
{
    if (!ctx || !ctx->engine)
        return APP_ERR_NULL;
    switch (mode) {
    case UI_LAYOUT_NORMAL:
        return Edr_Module_setReflowMode(ctx->engine, doc, LAYOUT_MODE_NORMAL, nullptr);
    case UI_LAYOUT_REFLOW2:
        // A pass on a layout thread may be reading the record the module holds while it changes.
        LayoutViewOptions_store(&gColumn, Layout_fromPx(width), Layout_fromPx(height > 0 ? height : width));
        return Edr_Module_setReflowMode(ctx->engine, doc, LAYOUT_MODE_DEFERRED, &gColumn);
    default:
        return Layout_setViewSize(ctx->engine, doc, width, height);
    }
}


int App_layoutMode(AppContext *ctx)
{
    // The viewer has always laid its pages out to the screen's width: that is the mode it starts in.
    return ctx && ctx->docControls ? DocControls_layoutMode(ctx->docControls) : UI_LAYOUT_REFLOW;
}
