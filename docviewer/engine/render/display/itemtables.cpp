// The routine tables of the item kinds, which builders recognise items by.
#include "imageitems.h"
#include "shapeitems.h"
#include "widgetitem.h"

const DisplayItemOps DisplayItem_widgetOps = {WidgetItem_render, WidgetItem_cost, WidgetItem_bounds};
const DisplayItemOps DisplayItem_bitmapOps = {ImageItem_render, BitmapItem_cost, ImageItem_bounds};
const DisplayItemOps DisplayItem_imageOps = {ImageItem_render, ImageItem_cost, ImageItem_bounds};
const DisplayItemOps DisplayItem_boxOps = {BoxItem_render, BoxItem_cost, BoxItem_bounds};
const DisplayItemOps DisplayItem_shapeOps = {ShapeItem_render, ShapeItem_cost, ShapeItem_bounds};
#if !DISPLAY_HAS_FONTS
// Without the font engine text items have no routines: both passes pass them over.
const DisplayItemOps DisplayItem_textOps = {nullptr, nullptr, nullptr};
const DisplayItemOps DisplayItem_textStreamOps = {nullptr, nullptr, nullptr};
#endif
