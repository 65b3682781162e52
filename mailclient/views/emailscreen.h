#pragma once
// The shape every mail screen shares: a title line, the content and the three soft keys (left a
// menu or nothing, middle a text key, right "Back" or "Exit").
#include "zmainwidget.h"

class QLabel;
class QPopupMenu;
class UTIL_CST;
class ZPushButton;

class EMAIL_Screen : public ZMainWidget {
    Q_OBJECT
public:
    EMAIL_Screen(const QString &title, const QString &middleText, const QString &rightKey,
                 QWidget *parent = nullptr, const char *name = nullptr);
    void setTitle(const QString &title);
    QString title() const;
    UTIL_CST *cst() const { return m_cst; }
    ZPushButton *leftKey() const;
    ZPushButton *middleKey() const;
    ZPushButton *rightKey() const;
    // The menu the left key opens (made on first use).
    QPopupMenu *menu();

protected:
    // A screen that places its own soft keys in the bar (getCSTWidget); the key accessors above give
    // null and the menu opens where the screen says.
    EMAIL_Screen(const QString &title, bool editorMode, QWidget *parent);

private:
    QLabel *m_title;
    UTIL_CST *m_cst = nullptr;
    QPopupMenu *m_menu = nullptr;
};

// The text of a resource id, or its English default.
QString EMAIL_tr(const char *id, const char *english);
// Boxes of the mail screens: a notice with "OK", and a question with "OK"/"Cancel" (true for OK). The
// POP3 folder screens label the question's first button "Ok": they pass that English text.
void EMAIL_notice(QWidget *parent, const QString &text);
bool EMAIL_ask(QWidget *parent, const QString &text, const char *okText = "OK");
// A box that closes by itself after seconds (the phone's timed information box): the number of
// the button pressed, or -1 when it timed out or was closed otherwise.
int EMAIL_timerQuestion(const char *icon, const QString &text, int seconds, const QString &button0,
                        const QString &button1 = QString());
