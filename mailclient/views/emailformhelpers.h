#pragma once
// Placement of one row of a setup or edit form inside a ZScrollView. Each helper sizes the row's
// widgets from the scroll view's width as it is now and adds them at (x, y) in content
// coordinates; x is also the margin on the right. The helpers keep no state.
class QLabel;
class QWidget;
class ZMultiLineEdit;
class ZScrollView;

// A label lying over the first line of its edit field: the label as wide as its text and one line
// high, the field indented by that width and as wide as the row (less the vertical scroll bar when
// it shows). The field is added first so the label stays above it.
void EMAIL_UI_addLabelAndEdit(ZScrollView *view, QLabel *label, ZMultiLineEdit *edit, int x, int y);
// A widget as wide as the row, whatever the scroll bar, and h pixels high.
void EMAIL_UI_addStretchedChild(ZScrollView *view, QWidget *w, int x, int y, int h);
// A widget as wide as the row, less the vertical scroll bar when it shows.
void EMAIL_UI_addStretchedChildBesideScrollBar(ZScrollView *view, QWidget *w, int x, int y);
// A widget as wide as the row, whatever the scroll bar.
void EMAIL_UI_addWidthStretchedChild(ZScrollView *view, QWidget *w, int x, int y);

// The row width the helpers give at margin x, with or without room for a visible scroll bar.
int EMAIL_UI_rowWidth(const ZScrollView *view, int x, bool besideScrollBar);
