#include "zbasedialog.h"

#include "uiscript.h"
#include "utilcst.h"
#include "zglobal.h"

#include <QLabel>
#include <QLayout>
#include <QShowEvent>
#include <QVBoxLayout>

ZBaseDialog::ZBaseDialog(QWidget *parent, const char *name, bool modal, Qt::WindowFlags f) : QDialog(parent, f)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
}

QString ZBaseDialog::describe() const
{
    return QString::fromLatin1(metaObject()->className()) + QStringLiteral(": ") + windowTitle();
}

void ZBaseDialog::fitToScreen()
{
    // The widget's own rectangle is kept on the screen. The phone has no window frames, and a
    // dialog made to cover the whole screen must keep its 240x320 where a platform adds a frame.
    const QRect screen = ZGlobal::getScreenR();
    setMaximumSize(screen.size());
    QSize size = this->size().boundedTo(screen.size());
    if (size.width() < width() && layout() && layout()->hasHeightForWidth())
        size.setHeight(qMin(screen.height(), qMax(size.height(), layout()->totalHeightForWidth(size.width()))));
    if (size != this->size())
        resize(size);
    const QRect g = geometry();
    const int x = qBound(screen.left(), g.left(), screen.right() + 1 - g.width());
    const int y = qBound(screen.top(), g.top(), screen.bottom() + 1 - g.height());
    if (x != g.left() || y != g.top())
        move(pos() + QPoint(x - g.left(), y - g.top()));
}

void ZBaseDialog::showEvent(QShowEvent *e)
{
    // QDialog places a window by its parent, or the middle of the display, which may be larger
    // than the phone's screen: narrowed first, so it is placed at its final size, then kept on
    // the screen.
    if (!e->spontaneous())
        fitToScreen();
    QDialog::showEvent(e);
    if (!e->spontaneous())
        fitToScreen();
}

int ZBaseDialog::exec()
{
    UiScript::record(describe());
    int answer;
    if (UiScript::take(answer)) {
        done(answer);
        return answer;
    }
    if (UiScript::headless()) {
        done(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

UTIL_Dialog::UTIL_Dialog(int type, bool modal, QWidget *parent, const char *name, Qt::WindowFlags f)
    : ZBaseDialog(parent, name, modal, f), m_type(type)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_title = new QLabel(this);
    m_title->hide();
    m_layout->addWidget(m_title);
}

void UTIL_Dialog::setDlgTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    setWindowTitle(title);
}

QString UTIL_Dialog::dlgTitle() const { return m_title->text(); }

void UTIL_Dialog::setDlgContent(QWidget *content)
{
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        m_layout->insertWidget(1, content, 1);
        content->show();
    }
}

UTIL_CST *UTIL_Dialog::getDlgCst()
{
    if (!m_cst)
        setDlgCst(new UTIL_CST(this, QString(), QStringLiteral("CST_Ok"), QStringLiteral("CST_Cancel")));
    return m_cst;
}

void UTIL_Dialog::setDlgCst(UTIL_CST *cst)
{
    if (m_cst == cst)
        return;
    delete m_cst;
    m_cst = cst;
    if (cst) {
        cst->setParent(this);
        m_layout->addWidget(cst);
        cst->show();
    }
}

QString UTIL_Dialog::describe() const { return QStringLiteral("UTIL_Dialog: ") + m_title->text(); }
