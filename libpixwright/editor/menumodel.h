// The editor's fixed vocabulary: the option menu as static trees of entries (the full editor's
// and the smaller one of insert mode, sharing their submenu lists), the walk that turns a tree
// into items, submenu headers and list ends, the builder of nested popup menus whose item ids
// are the menu commands, and the titles of the editing states, filters and adjustments.
#pragma once

#include <QString>

class QObject;
class QPopupMenu;
class QWidget;

struct menuItemTag {
    const char *resourceId;   // translation key; null for separators, links and ends
    int menuId;               // 0-29 an item, or one of the special ids below
    const void *english;      // the English text, or for a link the submenu's first entry
};

enum { BZ_MENU_SEPARATOR = 31, BZ_MENU_LINK = 32, BZ_MENU_END = 33 };

// Menu ids of the commands.
enum {
    BZ_MENU_UNDO = 0, BZ_MENU_NEW = 1, BZ_MENU_OPEN = 2, BZ_MENU_SAVE_AS = 3, BZ_MENU_SHARE = 4, BZ_MENU_OVERLAY = 5,
    BZ_MENU_BORDER = 6, BZ_MENU_IMAGE = 7, BZ_MENU_TEXT = 8, BZ_MENU_TIMESTAMP = 9, BZ_MENU_ROTATE = 10,
    BZ_MENU_ADJUSTING = 11, BZ_MENU_RESIZE = 12, BZ_MENU_BRIGHTNESS = 13, BZ_MENU_CONTRAST = 14,
    BZ_MENU_SHARPNESS = 15, BZ_MENU_COLOR = 16, BZ_MENU_MORE = 17, BZ_MENU_FILTER = 18, BZ_MENU_BLUR = 19,
    BZ_MENU_EMBOSS = 20, BZ_MENU_OIL_PAINTING = 21, BZ_MENU_SOLARIZE = 22, BZ_MENU_STYLE = 23,
    BZ_MENU_BLACKWHITE = 24, BZ_MENU_BLACKWHITE_SKETCH = 25, BZ_MENU_COLOR_SKETCH = 26, BZ_MENU_NEGATIVE = 27,
    BZ_MENU_SEPIA = 28, BZ_MENU_PRINT = 29,
};

// 0 the full tree, 1 the insert-mode tree; other modes leave the walk where it is.
void selectMenuTree(int mode);
// Forgets the walk's position and the lists it was to return to.
void resetMenuWalk();
// One step of the walk: 0 a submenu header, 1 an item or separator (entry set), 2 the end of the
// current list (entry none), 3 nothing selected (entry untouched).
int nextMenuItem(const menuItemTag **entry);
// The selected tree as nested popup menus; every menu's activated(int) goes to the owner's
// slotMenuEvent(int). The walk is used up: each build needs a fresh selection.
QPopupMenu *createOptionMenu(QObject *owner, QWidget *parent);

// A text of the editor by its resource id: the installed translation, else the English text (also
// for "FMT_RID_" ids, which the platform's look-up does not take for resource ids). A null
// context means QObject::tr.
QString editorText(const char *context, const char *resourceId, const char *english);

// The state title table: part 0 the text key, 1 the title, 2 an extra text. Parts 0 and 1 of the
// editing states come translated (the key, told apart by the part's own text); state 0 and the
// extra texts as stored.
QString stateText(int state, int part);
void setStateText(int state, int part, const QString &text);
QString filterTitle(int kind);
QString filterSliderLabel(int kind);
QString adjustTitle(int kind);
QString adjustSliderLabel(int kind);
// Skin pictures of the drawing tools 0-5 and of their options 0-2; null where a tool has fewer
// options, or for numbers out of range.
const char *toolSkinName(int kind);
const char *toolOptionSkinName(int kind, int option);
