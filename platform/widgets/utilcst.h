#pragma once
// UTIL_CST: the soft-key bar: left, middle and right keys. The side keys are named by resource
// words ("CST_Menu", "CST_Back", "CST_Exit", ...) shown as their texts; the middle key by its text.
#include <QWidget>

class ZPushButton;
class QPopupMenu;

class UTIL_CST : public QWidget {
    Q_OBJECT
public:
    UTIL_CST(QWidget *parent, const QString &middleText, const QString &leftKey = QStringLiteral("CST_Menu"),
             const QString &rightKey = QStringLiteral("CST_Back"));

    ZPushButton *getLeftBtn() const { return m_left; }
    ZPushButton *getMidBtn() const { return m_mid; }
    ZPushButton *getRightBtn() const { return m_right; }
    void setLeftKey(const QString &key);
    void setRightKey(const QString &key);
    void setMidText(const QString &text);

    // A menu shown by the left key.
    void setMenu(QPopupMenu *menu) { m_menu = menu; }
    QPopupMenu *menu() const { return m_menu; }

    // The readable text of a soft-key resource word ("CST_Back" -> "Back").
    static QString keyText(const QString &key);

private:
    ZPushButton *m_left;
    ZPushButton *m_mid;
    ZPushButton *m_right;
    QPopupMenu *m_menu = nullptr;
};
