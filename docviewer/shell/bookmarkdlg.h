#pragma once
// KelvoBookmarkDlg: the bookmark title dialog. For an add request (host callback 1) it edits the
// request's text in place: the typed title on OK, none on Cancel. Without a request it edits a
// title for a rename and the owner reads text(). Enter in the line accepts, as the middle key
// does; the right key reads "Back".
#include "kelvobasedialog.h"

struct App_BookmarkRequest;
class QLineEdit;

class KelvoBookmarkDlg : public KelvoBaseDialog, public DialogLogic {
    Q_OBJECT
public:
    // The title in the cell is proposed (and the cell emptied); OK puts the typed one there.
    KelvoBookmarkDlg(char16_t **cell, QWidget *parent, bool rename);
    KelvoBookmarkDlg(App_BookmarkRequest *request, const QString &title, bool rename, QWidget *parent);
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &text) override { KelvoBaseDialog::setCaption(text); }
    void accepted() override;
    void rejected() override;
    QString text() const;
    QLineEdit *edit() const { return m_edit; }
    bool renameMode() const { return m_rename; }

public slots:
    void accept() override;
    void reject() override;
    void setCSTWidget(QWidget *w) override;

private:
    void build(const QString &title);
    char16_t **m_cell; // not owned
    QLineEdit *m_edit;
    bool m_rename;
};
