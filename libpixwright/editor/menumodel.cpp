/*
 * Holds the option menu trees as constant arrays, turns the selected one into nested popup menus,
 * and looks up the editor's titles and tool pictures. selectMenuTree sets a global position,
 * nextMenuItem moves it on, and createOptionMenu calls itself for every submenu the walk enters.
 * The position and its stack of return points are shared, so one walk has to finish, or be dropped
 * with resetMenuWalk, before the next begins. Title look-ups fall back to the English text when no
 * translation is installed.
 */
#include "menumodel.h"

#include "qpopupmenu.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>

namespace {

// The arguments come as id, key, text, while the struct wants the key first; the macro does the
// reordering.
#define ITEM(id, rid, text) {rid, id, text}
#define SEPARATOR {nullptr, BZ_MENU_SEPARATOR, nullptr}
#define LINK(list) {nullptr, BZ_MENU_LINK, list}
#define END {nullptr, BZ_MENU_END, nullptr}

// With extern the lists can be named before they are defined, so a LINK may also point to a list
// further down. Inside the unnamed namespace they stay local to this source.
extern const menuItemTag kFilter[], kStyle[], kAdjusting[], kOverlay[], kMore[];

const menuItemTag kFilter[] = {
    ITEM(BZ_MENU_BLUR, "TXT_RID_MENU_BLUR", "Blur"),
    ITEM(BZ_MENU_EMBOSS, "TXT_RID_MENU_EMBOSS", "Emboss"),
    ITEM(BZ_MENU_OIL_PAINTING, "TXT_RID_MENU_OIL_PAINTING", "Oil Painting"),
    ITEM(BZ_MENU_SOLARIZE, "TXT_RID_MENU_SOLARIZE", "Solarize"),
    END,
};
const menuItemTag kStyle[] = {
    ITEM(BZ_MENU_BLACKWHITE, "TXT_RID_MENU_BLACKWHITE", "BlackWhite"),
    ITEM(BZ_MENU_BLACKWHITE_SKETCH, "TXT_RID_MENU_BLACKWHITE_SKETCH", "BlackWhite Sketch"),
    ITEM(BZ_MENU_COLOR_SKETCH, "TXT_RID_MENU_COLOR_SKETCH", "Color Sketch"),
    ITEM(BZ_MENU_NEGATIVE, "TXT_RID_MENU_NEGATIVE", "Negative"),
    ITEM(BZ_MENU_SEPIA, "TXT_RID_MENU_SEPIA", "Sepia"),
    END,
};
const menuItemTag kAdjusting[] = {
    ITEM(BZ_MENU_RESIZE, "TXT_RID_MENU_RESIZE", "Resize"),
    ITEM(BZ_MENU_BRIGHTNESS, "TXT_RID_MENU_BRIGHTNESS", "Brightness"),
    ITEM(BZ_MENU_CONTRAST, "TXT_RID_MENU_CONTRAST", "Contrast"),
    ITEM(BZ_MENU_SHARPNESS, "TXT_RID_MENU_SHARPNESS", "Sharpness"),
    ITEM(BZ_MENU_COLOR, "TXT_RID_MENU_COLOR", "Color"),
    END,
};
const menuItemTag kOverlay[] = {
    ITEM(BZ_MENU_BORDER, "TXT_RID_MENU_BORDER", "Border"),
    ITEM(BZ_MENU_IMAGE, "TXT_RID_MENU_IMAGE", "Image"),
    ITEM(BZ_MENU_TEXT, "TXT_RID_MENU_TEXT", "Text"),
    ITEM(BZ_MENU_TIMESTAMP, "TXT_RID_MENU_TIMESTAMP", "Timestamp"),
    END,
};
// A LINK has to stand directly behind the item that heads its submenu, because nextMenuItem looks
// one entry ahead to tell a header from a plain item. Without its LINK, Filter would become an
// ordinary command.
const menuItemTag kMore[] = {
    ITEM(BZ_MENU_FILTER, "TXT_RID_MENU_FLITER", "Filter"), LINK(kFilter),
    ITEM(BZ_MENU_STYLE, "TXT_RID_MENU_STYLE", "Style"), LINK(kStyle),
    SEPARATOR,
    ITEM(BZ_MENU_PRINT, "TXT_RID_MENU_PRINT", "Print..."),
    END,
};
const menuItemTag kFullTree[] = {
    ITEM(BZ_MENU_UNDO, "TXT_RID_MENU_UNDO", "Undo"),
    SEPARATOR,
    ITEM(BZ_MENU_NEW, "TXT_RID_MENU_NEW", "New"),
    ITEM(BZ_MENU_OPEN, "TXT_RID_MENU_OPEN", "Open"),
    ITEM(BZ_MENU_SAVE_AS, "TXT_RID_MENU_SAVE_AS", "Save as..."),
    SEPARATOR,
    ITEM(BZ_MENU_SHARE, "TXT_RID_MENU_SHARE", "Share..."),
    SEPARATOR,
    ITEM(BZ_MENU_OVERLAY, "TXT_RID_MENU_OVERLAY", "Overlay"), LINK(kOverlay),
    ITEM(BZ_MENU_ROTATE, "TXT_RID_MENU_ROTATE", "Rotate"),
    ITEM(BZ_MENU_ADJUSTING, "TXT_RID_MENU_ADJUSTING", "Adjusting"), LINK(kAdjusting),
    SEPARATOR,
    ITEM(BZ_MENU_MORE, "TXT_RID_MENU_MORE", "more"), LINK(kMore),
    END,
};
// Here Filter and Style sit in the top list instead of under "more", and they link to the same
// arrays as kMore does, so a change to a shared list shows in both trees.
const menuItemTag kInsertTree[] = {
    ITEM(BZ_MENU_UNDO, "TXT_RID_MENU_UNDO", "Undo"),
    SEPARATOR,
    ITEM(BZ_MENU_OPEN, "TXT_RID_MENU_OPEN", "Open"),
    ITEM(BZ_MENU_ROTATE, "TXT_RID_MENU_ROTATE", "Rotate"),
    ITEM(BZ_MENU_ADJUSTING, "TXT_RID_MENU_ADJUSTING", "Adjusting"), LINK(kAdjusting),
    ITEM(BZ_MENU_OVERLAY, "TXT_RID_MENU_OVERLAY", "Overlay"), LINK(kOverlay),
    ITEM(BZ_MENU_FILTER, "TXT_RID_MENU_FLITER", "Filter"), LINK(kFilter),
    ITEM(BZ_MENU_STYLE, "TXT_RID_MENU_STYLE", "Style"), LINK(kStyle),
    END,
};
#undef ITEM
#undef SEPARATOR
#undef LINK
#undef END

// The one walk of the library: where it stands and where each open submenu returns to.
const menuItemTag *g_current = nullptr;
// Used as a stack: the entry behind an open LINK is appended on the way in and taken from the end
// on the way out.
QList<const menuItemTag *> g_returns;

struct TextPair {
    const char *resourceId, *english;
};

// Indexed by state. State 0 has no title, and the %1 of states 4 and 5 is still in the text that
// stateText returns.
const TextPair kStateTitles[12] = {
    {nullptr, nullptr},
    {"TXT_RID_SCREEN_TITLE_LABELWITHNUMBER_CROP", "Crop"},
    {"TXT_RID_TITLE_IMAGE_ROTATE_MIRROR", "Image Rotate/Mirror"},
    {"TXT_RID_TITLE_DRAWING", "Drawing"},
    {"FMT_RID_TITLE_FILTER_MINUS_1", "Filter-%1"},
    {"FMT_RID_TITLE_ADJUSTING_MINUS_1", "Adjusting-%1"},
    {"TXT_RID_SWITCHERTEXT_OVERLAY_MINUS_BORDER", "Overlay-Border"},
    {"TXT_RID_TITLE_OVERLAY_MINUS_IMAGE", "Overlay-Image"},
    {"TXT_RID_TITLE_OVERLAY_MINUS_TIME_STAMP", "Overlay-Time stamp"},
    {"TXT_RID_TITLE_OVERLAY_MINUS_TEXT", "Overlay-Text"},
    {"TXT_RID_TITLE_DE_MINUS_REDEYE", "De-Redeye"},
    {"TXT_RID_TITLE_ADJUSTING_MINUS_COLOR", "Adjusting-Color"},
};

const TextPair kIntensity = {"TXT_RID_LABEL_INTENSITY_COLON", "Intensity"};
const TextPair kThreshold = {"TXT_RID_LABEL_THRESHOLD_COLON", "Threshold"};
// A row holds the title and then the slider label. The shared labels are defined above the table
// because its rows copy them during initialisation.
const TextPair kFilterTitles[9][2] = {
    {{"TXT_RID_TITLE_INFLATE", "Inflate"}, kIntensity},
    {{"TXT_RID_TITLE_BLACKWHITE_SKETCH", "BlackWhite Sketch"}, kThreshold},
    {{"TXT_RID_TITLE_COLOR_SKETCH", "Color Sketch"}, kThreshold},
    {{"TXT_RID_TITLE_WHIRL", "Whirl"}, kIntensity},
    {{"TXT_RID_TITLE_SOLARIZE", "Solarize"}, kIntensity},
    {{"TXT_RID_TITLE_PINCH", "Pinch"}, kIntensity},
    {{"TXT_RID_TITLE_BLUR", "Blur"}, {"TXT_RID_LABEL_FREQUENCY_COLON", "Frequency"}},
    {{"TXT_RID_TITLE_OIL_PAINTING", "Oil Painting"}, kIntensity},
    {{"TXT_RID_TITLE_EMBOSS", "Emboss"}, kIntensity},
};
// Row 3 is a valid kind without texts, so adjustTitle(3) gives a null string, just as a kind out
// of range does.
const TextPair kAdjustTitles[4][2] = {
    {{"TXT_RID_TITLE_CONTRAST", "Contrast"}, {"TXT_RID_LABEL_CONTRAST", "Contrast"}},
    {{"TXT_RID_TITLE_BRIGHTNESS", "Brightness"}, {"TXT_RID_LABEL_BRIGHTNESS", "Brightness"}},
    {{"TXT_RID_TITLE_SHARPNESS", "Sharpness"}, {"TXT_RID_LABEL_SHARPNESS", "Sharpness"}},
    {{nullptr, nullptr}, {nullptr, nullptr}},
};

QString translated(const TextPair &t) { return t.resourceId ? editorText(nullptr, t.resourceId, t.english) : QString(); }

} // namespace

QString editorText(const char *context, const char *resourceId, const char *english)
{
    // The English text goes along as tr's disambiguation, so one id can have several translations.
    // With none installed Qt hands back the source text, here the id itself, which the comparison
    // below detects.
    const QString t = context ? QCoreApplication::translate(context, resourceId, english) : QObject::tr(resourceId, english);
    return t == QLatin1String(resourceId) ? QString::fromUtf8(english) : t;
}

void selectMenuTree(int mode)
{
    // The return stack is not touched here. A walk left inside a submenu has to be dropped with
    // resetMenuWalk first, or the end of the new tree would lead back into the old one.
    if (mode == 0)
        g_current = kFullTree;
    else if (mode == 1)
        g_current = kInsertTree;
}

int nextMenuItem(const menuItemTag **entry)
{
    if (!g_current)
        return 3;
    if (g_current->menuId == BZ_MENU_END) {
        // At the end of the outermost list the stack is empty and the position becomes null, so
        // the next call returns 3.
        g_current = g_returns.isEmpty() ? nullptr : g_returns.takeLast();
        *entry = nullptr;
        return 2;
    }
    const menuItemTag *at = g_current;
    // Looking ahead stays inside the array because this entry is not the END that closes its list.
    if (at[1].menuId == BZ_MENU_LINK) {
        // The way back is the entry behind the LINK. In kMore, the step on Filter stores the
        // address of Style and moves to Blur; the end of kFilter then leads back to Style.
        g_returns.append(at + 2);
        g_current = static_cast<const menuItemTag *>(at[1].english);
        *entry = at;
        return 0;
    }
    *entry = at;
    ++g_current;
    return 1;
}

QPopupMenu *createOptionMenu(QObject *owner, QWidget *parent)
{
    auto *menu = new QPopupMenu(parent);
    if (owner)
        QObject::connect(menu, SIGNAL(activated(int)), owner, SLOT(slotMenuEvent(int)));
    for (;;) {
        const menuItemTag *e = nullptr;
        const int step = nextMenuItem(&e);
        if (step == 1) {
            if (e->menuId == BZ_MENU_SEPARATOR)
                menu->insertSeparator();
            else
                menu->insertItem(editorText(nullptr, e->resourceId, static_cast<const char *>(e->english)), e->menuId);
        } else if (step == 0) {
            // The inner call uses up the submenu's entries through the shared position and stops
            // at its END, after which this loop goes on behind the LINK. The header's text is
            // still at hand because e points into the constant array.
            QPopupMenu *sub = createOptionMenu(owner, menu);
            menu->insertItem(editorText(nullptr, e->resourceId, static_cast<const char *>(e->english)), sub, e->menuId);
        } else {
            // Reached at the end of this menu's list and also when no tree is selected, which
            // gives an empty menu.
            return menu;
        }
    }
}

namespace {
// The state title table as the editor keeps it: per state the text key, the English title and an
// extra text, changed by setStateText. Made from the fixed titles on first use.
QString (&stateTexts())[12][3]
{
    static QString texts[12][3];
    static bool made = false;
    if (!made) {
        made = true;
        for (int s = 0; s < 12; ++s) {
            // State 0 keeps a null key, and stateText relies on isNull to return such a row as
            // stored.
            texts[s][0] = kStateTitles[s].resourceId ? QString::fromLatin1(kStateTitles[s].resourceId) : QString();
            texts[s][1] = kStateTitles[s].english ? QString::fromUtf8(kStateTitles[s].english) : QString();
        }
    }
    return texts;
}
} // namespace

void setStateText(int state, int part, const QString &text)
{
    if (state >= 0 && state < 12 && part >= 0 && part < 3)
        stateTexts()[state][part] = text;
}

QString stateText(int state, int part)
{
    if (state < 0 || state > 11 || part < 0 || part > 2)
        return QString();
    const QString(&row)[3] = stateTexts()[state];
    if (state == 0 || part == 2 || row[0].isNull())
        return row[part];
    // The key names the text; the part asked for tells its translations apart and stands in
    // where none is installed.
    const QByteArray key = row[0].toUtf8(), comment = row[part].toUtf8();
    // Without a translation tr returns the key. For state 4, part 1, that is
    // FMT_RID_TITLE_FILTER_MINUS_1, and the stored "Filter-%1" is returned instead.
    const QString t = QObject::tr(key.constData(), comment.constData());
    return t == row[0] ? row[part] : t;
}

void resetMenuWalk()
{
    g_current = nullptr;
    g_returns.clear();
}

namespace {
// The tools first, then three options per tool at 6 + 3 * tool + option.
const char *const kToolSkinNames[24] = {
    "Brunzel_Selection_Tool", "Brunzel_Eraser_Tool", "Brunzel_Line_Tool", "Brunzel_Pencil_Tool",
    "Brunzel_Rectangle_Tool", "Brunzel_Ellipse_Tool",
    nullptr, nullptr, nullptr,
    "Brunzel_Eraser_Tool_Opt_S", "Brunzel_Eraser_Tool_Opt_M", "Brunzel_Eraser_Tool_Opt_L",
    "Brunzel_Line_Tool_Opt_S", "Brunzel_Line_Tool_Opt_M", "Brunzel_Line_Tool_Opt_L",
    "Brunzel_Line_Tool_Opt_S", "Brunzel_Line_Tool_Opt_M", "Brunzel_Line_Tool_Opt_L",
    "Brunzel_Rectangle_Tool_Opt_Border", "Brunzel_Rectangle_Tool_Opt_N_Border", nullptr,
    "Brunzel_Ellipse_Tool_Opt_Border", "Brunzel_Ellipse_Tool_Opt_N_Border", nullptr,
};
} // namespace

const char *toolSkinName(int kind) { return kind >= 0 && kind < 6 ? kToolSkinNames[kind] : nullptr; }

const char *toolOptionSkinName(int kind, int option)
{
    // Tool 2 with option 1 reads entry 6 + 6 + 1 = 13, "Brunzel_Line_Tool_Opt_M". Tool 0 has three
    // null entries so that the formula holds for it too.
    return kind >= 0 && kind < 6 && option >= 0 && option < 3 ? kToolSkinNames[6 + 3 * kind + option] : nullptr;
}

QString filterTitle(int kind) { return kind >= 0 && kind < 9 ? translated(kFilterTitles[kind][0]) : QString(); }
QString filterSliderLabel(int kind) { return kind >= 0 && kind < 9 ? translated(kFilterTitles[kind][1]) : QString(); }
QString adjustTitle(int kind) { return kind >= 0 && kind < 4 ? translated(kAdjustTitles[kind][0]) : QString(); }
QString adjustSliderLabel(int kind) { return kind >= 0 && kind < 4 ? translated(kAdjustTitles[kind][1]) : QString(); }
