#pragma once
// The read-only text of a message: web addresses open in the browser, a tapped number offers copy,
// dial, save and send, and the right button gives Copy / Select all. The full-text screen shows
// a long text (the rest of a cut body) on a screen of its own.
#include "msgctrview.h"
#include "zmainwidget.h"
#include "zmultilineedit.h"

#include <QPointer>

class QMouseEvent;

class EMAIL_ReaderEdit : public ZMultiLineEdit {
    Q_OBJECT
public:
    EMAIL_ReaderEdit(QWidget *parent, bool editorMode, int lines, const char *name = nullptr);

    // Menu ids of the right-button menu.
    enum { MenuCopy = 0, MenuSelectAll = 1 };

public slots:
    void slotUrlClicked(QString url);
    void slotCallNumClicked(QString number);

protected:
    void mousePressEvent(QMouseEvent *e) override;
};

class EMAIL_DisplayTextWidget : public ZMainWidget {
    Q_OBJECT
public:
    EMAIL_DisplayTextWidget(const QString &text, QWidget *parent = nullptr);
    EMAIL_ReaderEdit *textView() const { return m_text; }

public slots:
    void back();
    void updateFieldsWidth(int width);

private:
    EMAIL_ReaderEdit *m_text;
    bool m_goingBack = false;
};

class EMAIL_DisplayTextView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_DisplayTextView(const QString &text, MSGCTR_UI_View *parent);
    ~EMAIL_DisplayTextView() override;
    QWidget *getMyWidget() override;
    // The widget stays until the view goes.
    void deleteMyWidget() override {}

private:
    QString m_text;
    QPointer<EMAIL_DisplayTextWidget> m_widget;
};
