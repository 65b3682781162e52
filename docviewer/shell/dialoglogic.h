#pragma once
// The logic side of a shell dialog, held beside its widget: the window shows widget() and hears
// done(bool) from it. It keeps the layout metrics the dialog builds its controls with, stores the
// answer of an accepted dialog and can add an OK/Cancel row to a layout.
class QLayout;
class QString;
class QWidget;

// The dialog texts of the OK and Cancel keys.
enum { kTextOk = 1001, kTextCancel = 1003 };

class DialogLogic {
public:
    virtual ~DialogLogic() = default;
    virtual void setCaption(const QString &text);
    virtual QWidget *widget() = 0;
    // The answer of an accepted dialog is stored; a rejected one cleans up.
    virtual void accepted() {}
    virtual void rejected() {}
    // OK and Cancel calling accept() and reject() of widget(): with
    // AlignCenter (0x24) centred with stretch on both sides, otherwise on the right. Appended to a
    // vertical box, or spanning the given cells of a grid.
    virtual void addButtonRow(QLayout *layout, QWidget *parent, int alignment, int fromRow, int toRow, int fromCol,
                              int toCol);
    // True when the dialog wrote its own answer into the answer cell (a choice among entries);
    // the window then leaves that answer as it is.
    virtual bool answerStored() const { return false; }

    void setLayoutMetrics(int margin, int spacing, int columnSpacing)
    {
        m_margin = margin;
        m_spacing = spacing;
        m_columnSpacing = columnSpacing;
    }
    int margin() const { return m_margin; }
    int spacing() const { return m_spacing; }
    int columnSpacing() const { return m_columnSpacing; }

private:
    int m_margin = 0;
    int m_spacing = 0;
    int m_columnSpacing = 0;
};
