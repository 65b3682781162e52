/*
 * Lays out three keys with equal stretch in a bar of fixed height. Only the left key has an action
 * here, opening the menu if one is set; for the others the owner connects to the buttons it gets
 * from the bar.
 */
#include "utilcst.h"

#include "qpopupmenu.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QHBoxLayout>

UTIL_CST::UTIL_CST(QWidget *parent, const QString &middleText, const QString &leftKey, const QString &rightKey)
    : QWidget(parent)
{
    setFixedHeight(ZGlobal::CstHeight);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_left = new ZPushButton(keyText(leftKey), this, "CST_Left");
    m_mid = new ZPushButton(middleText, this, "CST_Mid");
    m_right = new ZPushButton(keyText(rightKey), this, "CST_Right");
    for (auto *b : {m_left, m_mid, m_right})
        lay->addWidget(b, 1);
    connect(m_left, &QPushButton::clicked, this, [this] {
        // m_menu is read at the click, so a menu set or replaced after construction is the one
        // shown.
        if (m_menu)
            m_menu->exec(mapToGlobal(QPoint(0, 0)));
    });
}

QString UTIL_CST::keyText(const QString &key)
{
    // Text without the prefix passes unchanged, so a side key can also be given plain words.
    if (key.startsWith(QLatin1String("CST_")))
        return key.mid(4);
    return key;
}

void UTIL_CST::setLeftKey(const QString &key) { m_left->setText(keyText(key)); }
void UTIL_CST::setRightKey(const QString &key) { m_right->setText(keyText(key)); }
void UTIL_CST::setMidText(const QString &text) { m_mid->setText(text); }
