#pragma once
// KelvoAboutDlg: the menu's "about" dialog, the viewer's product information as rich text.
#include "kelvobasedialog.h"

#include <QByteArray>

class QTextEdit;
class QTextView;

// Only the right key ("Back") does anything: it closes the dialog.
class KelvoAboutDlg : public KelvoBaseDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoAboutDlg(bool flag, QWidget *parent);
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &text) override { KelvoBaseDialog::setCaption(text); }
    QTextView *view() const { return m_view; }

public slots:
    void setCSTWidget(QWidget *w) override;

private:
    QTextView *m_view;
};

// The product information: 16 leading bytes, then four fields separated by '@'. Empty when it
// cannot be read.
QByteArray Shell_productInfo();
// The about text of a product information: CoreApp text 70, field 1, text 71, field 2, text 72,
// field 0, text 73 (field 3 is not shown); empty without the three separators.
QString Shell_aboutText(const QByteArray &info);
// Fills a text view with the about text of the program's product information, as rich text.
void Shell_setAboutText(QTextEdit *view);
