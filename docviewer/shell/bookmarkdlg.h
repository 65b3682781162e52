#pragma once
// KelvoBookmarkDlg: the bookmark title dialog. For an add request (host callback 1) it edits the
// request's text in place: the typed title on OK, none on Cancel. Without a request it edits a
// title for a rename and the owner reads text().
#include "dialoglogic.h"

#include <QDialog>

struct App_BookmarkRequest;
class QLineEdit;

class KelvoBookmarkDlg : public QDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoBookmarkDlg(App_BookmarkRequest *request, const QString &title, bool rename, QWidget *parent);
    QWidget *widget() override { return this; }
    QString text() const;
signals:
    void done(bool accepted);
protected:
    void done(int r) override;
private:
    App_BookmarkRequest *m_request; // not owned
    QLineEdit *m_edit;
};
