// The routine tables of the item kinds, which builders recognise items by.
#include "imageitems.h"
#include "shapeitems.h"
#include "widgetitem.h"

const DisplayItemOps DisplayItem_widgetOps = {WidgetItem_render, WidgetItem_cost, WidgetItem_bounds};
const DisplayItemOps DisplayItem_bitmapOps = {ImageItem_render, BitmapItem_cost, ImageItem_bounds};
const DisplayItemOps DisplayItem_imageOps = {ImageItem_render, ImageItem_cost, ImageItem_bounds};
const DisplayItemOps DisplayItem_boxOps = {BoxItem_render, BoxItem_cost, BoxItem_bounds};
const DisplayItemOps DisplayItem_shapeOps = {ShapeItem_render, ShapeItem_cost, ShapeItem_bounds};
