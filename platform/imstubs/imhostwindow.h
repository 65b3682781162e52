#pragma once
// The host's screen: a text field on top and the active input method's panel at the bottom, the
// way the phone shows an editor with its soft keyboard. Keys from the panel go into the field.
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QComboBox;
class ZKbManager;

class ImHostWindow : public QWidget {
    Q_OBJECT
public:
    explicit ImHostWindow(ZKbManager *manager, QWidget *parent = nullptr);
    ~ImHostWindow() override;
    QLineEdit *textField() const { return m_field; }
    QWidget *panel() const { return m_panel; }
public slots:
    // Shows plug-in index's panel; false when it would not activate.
    bool slotActivate(int index);

private:
    ZKbManager *m_manager;  // not owned
    QLineEdit *m_field;
    QPointer<QWidget> m_panel;  // owned by its plug-in
};
