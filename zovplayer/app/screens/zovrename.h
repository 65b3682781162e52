#pragma once
// The rename screen the file list's Rename item opens: one single-line editor titled "Name: "
// holding the package's name without ".zov"; Done renames the file in its folder, keeping the
// extension, Back returns to the list. Created once by the list screen and reused.
#include "zmainwidget.h"
#include "zmultilineedit.h"

#include <QRegExp>
#include <QRegularExpression>
#include <QString>

class ZPushButton;

class ZovRenameWidget : public ZMultiLineEdit {
    Q_OBJECT
public:
    enum { MaxLength = 32 };
    enum Result { Accepted = 1, Refused = 2 };

    explicit ZovRenameWidget(QWidget *parent, const char *name = nullptr);
    void setPath(const QString &path);
    // Accepted with the target path, or Refused when the name is not acceptable.
    int newPath(QString &target) const;
    QString folder() const { return m_folder; }
    QString baseName() const { return m_baseName; }
    // The characters a file name may not hold: ? line break * / < > : " backslash.
    static const QRegularExpression &forbidden();
    // The same class as the editor's input filter.
    static QRegExp inputFilter();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    QString m_folder;
    QString m_baseName;
};

class ZovRenameMainWidget : public ZMainWidget {
    Q_OBJECT
public:
    explicit ZovRenameMainWidget(QWidget *parent, const char *name = nullptr);
    ~ZovRenameMainWidget() override;

    void start(const QString &path);
    ZovRenameWidget *editor() const { return m_editor; }
    QString oldPath() const { return m_oldPath; }

    // Done and Back, for tests and the keys.
    void done() { slotMidBtn(); }
    void back() { slotRightBtn(); }

private slots:
    void slotMidBtn();
    void slotRightBtn();

private:
    static QString text(const char *english);

    QWidget *m_contentView = nullptr;
    QWidget *m_cstBar = nullptr;
    ZPushButton *m_doneKey = nullptr;
    ZPushButton *m_backKey = nullptr;
    ZovRenameWidget *m_editor = nullptr;
    QString m_oldPath;
};

// Renames from to to unless something already exists at to (checked and renamed in one step, so a
// file appearing meanwhile is never replaced). 0 on success, else errno.
int ZovRenameNoReplace(const QString &from, const QString &to);
