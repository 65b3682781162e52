#pragma once
// Pieces the message lists share: the rows a page of the list holds, a remembered row that is
// found again after the list changed, and the question whether to send a read receipt.
#include "emailprototypes.h"
#include "zbasedialog.h"

#include <functional>

class QCheckBox;
class UTIL_ListBoxClipper;

// The content of the dialogs that tick rows: an "All" box over a paged list of that format. With
// mailRows the list is a message list of two-line rows that draw themselves.
QWidget *EMAIL_makeTickPage(QWidget *parent, const QString &format, const char *listName, QCheckBox *&all,
                            UTIL_ListBoxClipper *&list, bool mailRows = false);

// Rows of linesPerRow text lines each that fit height pixels: whole rows, plus one more when the
// rest is at least a third of a row.
int EMAIL_rowsPerPage(int height, int lineHeight, int linesPerRow);

class EMAIL_RowMemory {
public:
    // Finds id: true with its row when found; the row count in any case (-1 when unknown).
    using Locate = std::function<bool(UINT32 id, int &row, int &rowCount)>;
    void remember(int index, UINT32 id)
    {
        m_index = index;
        m_id = id;
        m_valid = true;
    }
    void forget()
    {
        m_valid = false;
        m_index = -1;
    }
    bool isValid() const { return m_valid; }
    void setKeepTop(bool on) { m_keepTop = on; }
    // The row to show: where the remembered message is now, else the remembered index, held
    // inside the list (0 for an empty one). False when nothing is remembered.
    bool resolve(const Locate &locate, int &row) const;

private:
    int m_index = -1;
    UINT32 m_id = 0;
    bool m_valid = false;
    bool m_keepTop = false;
};

// "Send a read receipt?" with a "Don't ask me again" box whose state holds whichever button ends
// the question. exec() gives 1 for "Ok". A scripted answer carries "Ok" in bit 0 and the box in
// bit 1.
class EMAIL_ReceiptConfirmDlg : public UTIL_Dialog {
    Q_OBJECT
public:
    EMAIL_ReceiptConfirmDlg(const QString &requester, QWidget *parent = nullptr, const char *name = nullptr);
    bool dontAskAgain() const { return m_dontAsk; }
    int exec() override;
    QString question() const;

public slots:
    void onBtnCancelClicked();
    void onBtnOKClicked();

protected:
    QString describe() const override;

private:
    QString m_requester;
    bool m_dontAsk = false;
    QCheckBox *m_box;
};
