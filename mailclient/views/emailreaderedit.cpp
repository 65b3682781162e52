#include "emailreaderedit.h"

#include "addrbkengine.h"
#include "am_global.h"
#include "am_launcherinterface.h"
#include "emailattbtn.h"
#include "emailscreen.h"
#include "phonepath.h"
#include "qpopupmenu.h"
#include "tapi_callservices.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMouseEvent>
#include <QThread>
#include <QUuid>

namespace {
const QUuid browserApp(QStringLiteral("{95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40}"));
} // namespace

EMAIL_ReaderEdit::EMAIL_ReaderEdit(QWidget *parent, bool editorMode, int lines, const char *name)
    : ZMultiLineEdit(parent, editorMode, lines, name, true)
{
    connect(this, &ZMultiLineEdit::urlClicked, this, &EMAIL_ReaderEdit::slotUrlClicked);
    connect(this, &ZMultiLineEdit::CallNumClicked, this, &EMAIL_ReaderEdit::slotCallNumClicked);
}

void EMAIL_ReaderEdit::slotUrlClicked(QString url)
{
    // The browser's Java update check would take the address for its own: its marker goes first.
    QFile::remove(Plat_fixedPath("/tmp/.javacheckupdate.dat"));
    AM_LauncherInterface::autoOpenWithAnotherApp(browserApp, url, true);
    // Gives the browser the screen before another tap can start it again.
    QThread::sleep(2);
}

void EMAIL_ReaderEdit::slotCallNumClicked(QString number)
{
    EMAIL_SelectNumber dlg(this);
    if (dlg.exec() != 1)
        return;
    switch (dlg.selectedAction()) {
    case 0:
        if (!number.isEmpty() && echoMode() == ZMultiLineEdit::Normal)
            QApplication::clipboard()->setText(number);
        break;
    case 1:
        PHONE_MakeVoiceCall(number.toLatin1().constData(), QString(), false);
        break;
    case 2: {
        QWidget *form = nullptr;
        ADDRBK_ENGINE_Interface::storeComerInfo(ADDRBK_ENGINE_Interface::ComerPhone, number, form);
        if (form) {
            MSGCTR_UI_ViewForFreeWidget *v = MSGCTR_UI_ViewForFreeWidget::createInstance(form, nullptr, nullptr);
            v->setFlagCanBeDeletedNow(false, QString());
            MSGCTR_UI_ViewMngrFn_GoToView(v, this);
        }
        break;
    }
    case 3:
        AM_Global::sendMms(QStringLiteral(":") + number + QStringLiteral(",1;"), QString(), false, 64);
        break;
    case 4:
        selectAll();
        break;
    default:
        break;
    }
}

void EMAIL_ReaderEdit::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::RightButton) {
        ZMultiLineEdit::mousePressEvent(e);
        return;
    }
    const QString all = toPlainText();
    const QString marked = textCursor().selectedText();
    QPopupMenu menu(this);
    menu.insertItem(EMAIL_tr("TXT_RID_MENU_COPY", "Copy"), MenuCopy);
    menu.insertItem(EMAIL_tr("TXT_RID_MENU_SELECT_ALL", "Select all"), MenuSelectAll);
    menu.setItemEnabled(MenuCopy, !marked.isEmpty());
    menu.setItemEnabled(MenuSelectAll, !all.isEmpty() && marked.size() < all.size());
    const int id = menu.exec(e->globalPos());
    if (id == MenuCopy)
        copy();
    else if (id == MenuSelectAll)
        selectAll();
}

EMAIL_DisplayTextWidget::EMAIL_DisplayTextWidget(const QString &text, QWidget *parent) : ZMainWidget(parent)
{
    m_text = new EMAIL_ReaderEdit(this, false, 1);
    m_text->setObjectName(QStringLiteral("fullText"));
    const QRect content = ZGlobal::getContentR();
    m_text->setGeometry(QRect(QPoint(0, 0), content.size()));
    m_text->setPlainText(text);
    m_text->setReadOnly(true);
    setContentWidget(m_text);
    QWidget *bar = getCSTWidget(true);
    const QRect cst = ZGlobal::getCstR();
    const struct {
        const char *id;
        int style;
        QRect area;
    } keys[] = {{"", 2, ZGlobal::getCst3_1R()}, {"", 3, ZGlobal::getCst3_2R()}, {"CST_Back", 1, ZGlobal::getCst3_3R()}};
    UTIL_PushButton *last = nullptr;
    for (const auto &k : keys) {
        const QRect r = k.area.translated(-cst.topLeft());
        last = new UTIL_PushButton(QString::fromLatin1(k.id), bar, ZPushButton::CstPlain, r.x(), r.y());
        last->setProperty("cstStyle", k.style);
        last->resize(r.size());
    }
    last->setObjectName(QStringLiteral("back"));
    connect(last, &QPushButton::clicked, this, &EMAIL_DisplayTextWidget::back);
}

void EMAIL_DisplayTextWidget::back()
{
    if (m_goingBack)
        return;
    m_goingBack = true;
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_DisplayTextWidget::updateFieldsWidth(int width)
{
    m_text->setFixedWidth(qMax(0, width));
}

EMAIL_DisplayTextView::EMAIL_DisplayTextView(const QString &text, MSGCTR_UI_View *parent)
    : MSGCTR_UI_View(parent), m_text(text)
{
}

EMAIL_DisplayTextView::~EMAIL_DisplayTextView()
{
    delete m_widget.data();
    m_text.clear();
}

QWidget *EMAIL_DisplayTextView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_DisplayTextWidget(m_text, nullptr);
    return m_widget;
}
