#pragma once
// The file manager's pickers: QARN_INSERT_Dialog lists the files of a folder for the user to pick
// one; QARN_SAVE_Dialog asks where to save a file under a suggested name. In headless runs a
// scripted answer (UiScript) picks the row with that index, or (save) 1 accepts the suggestion.
#include "utillistboxdlg.h"

#include <QString>

class QLineEdit;

// The phone's documents folder, where the pickers start.
QString QARN_documentsFolder();

class QARN_INSERT_Dialog : public UTIL_ListBoxDlg {
    Q_OBJECT
public:
    enum { PreviewAnswer = 1000 };
    explicit QARN_INSERT_Dialog(const QString &folder = QString(), QWidget *parent = nullptr);
    // The chosen file's full path after exec() returned 1.
    QString selectedFile() const;
    // A scripted answer of PreviewAnswer + i presses "Open" on row i; the picker then stays and
    // takes the next answer.
    int exec() override;

signals:
    // "Open" (the left key): the caller shows the current row's file without leaving the picker.
    void signalOpenButtClick(const QString &path);

private:
    void preview(int row);
    QString m_folder;
    QStringList m_files;
};

class QARN_SAVE_Dialog : public UTIL_Dialog {
    Q_OBJECT
public:
    QARN_SAVE_Dialog(const QString &suggestedName, const QString &folder = QString(), QWidget *parent = nullptr);
    // The path to save to after exec() returned 1.
    QString targetPath() const;
    int exec() override;

protected:
    QString describe() const override;

private:
    QString m_folder;
    QLineEdit *m_name;
};
