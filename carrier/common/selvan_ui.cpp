#include "selvan_ui.h"

#include "res_icon_reader.h"
#include "utilcst.h"
#include "utillistbox.h"
#include "zglobal.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

namespace {
// Dialling characters an edit field with the dial filter takes (backspace arrives as a key, not text).
bool isDialChar(QChar c)
{
    return c.isDigit() && c.unicode() < 128 ? true : QStringLiteral("pw+*#").contains(c);
}

// The platform list box wants a width after every code; the layer's formats may leave it out, and
// its check-mark code is a picture column.
QString listBoxFormat(const QString &format)
{
    QString out;
    for (int i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != QLatin1Char('%'))
            continue;
        const QChar code = format[i + 1];
        int j = i + 2;
        while (j < format.size() && format[j].isDigit())
            ++j;
        const QString width = format.mid(i + 2, j - i - 2);
        if (code == QLatin1Char('T'))
            out += QStringLiteral("%T") + (width.isEmpty() ? QStringLiteral("240") : width);
        else if (code == QLatin1Char('I'))
            out += QStringLiteral("%I") + (width.isEmpty() ? QStringLiteral("26") : width);
        else if (code == QLatin1Char('R'))
            out += QStringLiteral("%I20");
    }
    return out.isEmpty() ? QStringLiteral("%T240") : out;
}

QPixmap checkMark()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(2, 8, 6, 12);
    p.drawLine(6, 12, 14, 3);
    return pm;
}

int textHeight(const QWidget *w, const QString &text, int width)
{
    const QRect r = w->fontMetrics().boundingRect(QRect(0, 0, qMax(10, width - 12), 100000), Qt::TextWordWrap, text);
    return r.height() + 12;
}
}  // namespace

int SELVAN_UI_formatColumn(const QString &format, const QString &code, bool absentIsNone)
{
    const int at = format.indexOf(code);
    if (at < 0)
        return absentIsNone ? -1 : 0;
    return format.left(at).count(QLatin1Char('%'));
}

SELVAN_UI_Item::SELVAN_UI_Item(int kind, QObject *parent, const char *name) : QObject(parent), m_kind(kind)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

void SELVAN_UI_Item::slotClicked() { emit sigClicked(this); }
void SELVAN_UI_Item::slotWidgetDestroyed() { m_widget = nullptr; }

SELVAN_UI_Item_List::SELVAN_UI_Item_List(QObject *parent, const char *name) : SELVAN_UI_Item(List, parent, name) {}

void SELVAN_UI_Item_List::slotList(QListBoxItem *item)
{
    auto *box = qobject_cast<UTIL_ListBox *>(widget());
    m_current = box && item ? qMax(0, box->row(item)) : 0;
    emit sigListClicked(this, m_current);
}

SELVAN_UI_Item_Edit::SELVAN_UI_Item_Edit(QObject *parent, const char *name) : SELVAN_UI_Item(Edit, parent, name) {}

void SELVAN_UI_Item_Edit::slotTextChanged()
{
    auto *edit = qobject_cast<ZMultiLineEdit *>(widget());
    if (!edit)
        return;
    QString t = edit->text();
    // The dial filter and the line limit: what the field may not hold is taken out again at once.
    QString kept = t;
    if (m_dialFilter) {
        kept.clear();
        for (QChar c : t)
            if (isDialChar(c))
                kept += c;
    }
    if (m_maxLines > 0) {
        QStringList lines = kept.split(QLatin1Char('\n'));
        if (lines.size() > m_maxLines)
            kept = QStringList(lines.mid(0, m_maxLines)).join(QLatin1Char('\n'));
    }
    if (kept != t) {
        const QSignalBlocker block(edit);
        edit->setText(kept);
        edit->moveCursor(QTextCursor::End);
        t = kept;
    }
    if (t == m_editText)
        return;
    m_editText = t;
    emit sigTextChanged(this, m_editText);
}

SELVAN_UI_ViewData::~SELVAN_UI_ViewData()
{
    delete m_mid;
    qDeleteAll(m_items);
    m_items.clear();
}

SELVAN_UI_CommonView::~SELVAN_UI_CommonView()
{
    delete m_widget;
    m_widget = nullptr;
    delete m_data;
}

SELVAN_UI_ViewData *SELVAN_UI_CommonView::setViewData(SELVAN_UI_ViewData *data)
{
    if (data != m_data)
        delete m_data;
    m_data = data;
    return data;
}

void SELVAN_UI_CommonView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

QWidget *SELVAN_UI_CommonView::getMyWidget()
{
    if (!m_widget && m_data)
        m_widget = new SELVAN_UI_CommonWidget(this, nullptr, nullptr);
    return m_widget;
}

SELVAN_UI_CommonWidget::SELVAN_UI_CommonWidget(SELVAN_UI_CommonView *view, QWidget *parent, const char *name)
    : ZMainWidget(true, parent, name), m_data(view->viewData())
{
    setFixedSize(ZGlobal::getScreenR().size());
    buildContent();
}

void SELVAN_UI_CommonWidget::buildContent()
{
    m_scroll = static_cast<ZScrollView *>(getContentWidget(true));
    m_scroll->enableClipper(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content area's size before the layout settles: the screen less the soft keys.
    m_scroll->resize(ZGlobal::getScreenR().width(), ZGlobal::getScreenR().height() - ZGlobal::getCstR().height());
    int W = m_scroll->width(), H = m_scroll->height();
    int y = 0;
    int titleHeight = 0;
    const QList<SELVAN_UI_Item *> &items = m_data->items();
    if (!m_data->title().isNull()) {
        auto *title = new QLabel(m_scroll);
        title->setIndent(5);
        title->setText(m_data->title());
        title->move(0, 0);
        title->resize(W, ZGlobal::getStatusBarR().height());
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        title->setAutoFillBackground(true);
        QPalette pal = title->palette();
        pal.setColor(QPalette::Window, QColor(0x3a, 0x5f, 0x9f));
        pal.setColor(QPalette::WindowText, Qt::white);
        title->setPalette(pal);
        titleHeight = title->height();
        y = titleHeight;
        if (items.size() > 1 || (items.size() == 1 && items[0]->type() != SELVAN_UI_Item::List)) {
            m_inner = new ZScrollView(m_scroll);
            m_inner->enableClipper(true);
            m_inner->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            m_inner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_inner->move(0, titleHeight);
            m_inner->resize(W, H - titleHeight);
            m_scroll = m_inner;
            W = m_scroll->width();
            H = m_scroll->height();
            y = 0;
        }
    }
    QWidget *viewport = m_scroll->clipper();
    const bool onlyList = items.size() == 1 && items[0]->type() == SELVAN_UI_Item::List;
    for (SELVAN_UI_Item *item : items) {
        QWidget *w = nullptr;
        switch (item->type()) {
        case SELVAN_UI_Item::Label: {
            auto *l = new QLabel(viewport);
            l->setText(item->text());
            l->resize(W, 36);
            w = l;
            break;
        }
        case SELVAN_UI_Item::Text: {
            auto *e = new ZMultiLineEdit(viewport, false);
            e->setText(item->text());
            e->setReadOnly(true);
            e->setFocusPolicy(Qt::NoFocus);
            e->setFrameStyle(QFrame::NoFrame);
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->setFixedWidth(W - 4);
            e->setFixedHeight(textHeight(e, item->text(), W - 4));
            w = e;
            break;
        }
        case SELVAN_UI_Item::List: {
            auto *list = static_cast<SELVAN_UI_Item_List *>(item);
            const QString fmt = list->format();
            auto *box = new UTIL_ListBox(listBoxFormat(fmt), onlyList ? static_cast<QWidget *>(m_scroll) : viewport);
            box->setFrameStyle(QFrame::NoFrame);
            box->setFocusPolicy(Qt::StrongFocus);
            if (onlyList) {
                box->move(2, y);
                box->setFixedWidth(W - 2);
            } else {
                box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                box->setFixedWidth(W - 4);
            }
            connect(box, &UTIL_ListBox::itemClicked, list, &SELVAN_UI_Item_List::slotList);
            connect(box, &QObject::destroyed, list, &SELVAN_UI_Item::slotWidgetDestroyed);
            const int textCol = SELVAN_UI_formatColumn(fmt, QStringLiteral("%T"), false);
            const int iconCol = SELVAN_UI_formatColumn(fmt, QStringLiteral("%I"), true);
            const int checkCol = SELVAN_UI_formatColumn(fmt, QStringLiteral("%R"), true);
            for (int r = 0; r < list->texts().size(); ++r) {
                auto *row = new UTIL_ListBoxItem(box, listBoxFormat(fmt));
                if (iconCol >= 0)
                    row->setColumnPixmap(iconCol, RES_ICON_Reader::getIcon(list->icons().value(r), true));
                row->setColumnText(textCol, list->texts()[r]);
                row->setSizeHint(QSize(W - 4, qMax(24, box->fontMetrics().height() + 8)));
                if (checkCol >= 0 && r == list->selection())
                    row->setColumnPixmap(checkCol, checkMark());
            }
            if (list->selection() >= 0 && list->selection() < box->count())
                box->setCurrentRow(list->selection());
            int rowsHeight = 0;
            for (int r = 0; r < box->count(); ++r)
                rowsHeight += box->item(r)->sizeHint().height();
            if (onlyList) {
                // A list longer than the area shows whole rows: the row the soft keys would cut in
                // half is left for scrolling to, rather than shown half under them.
                int height = H - y;
                const int rowHeight = box->count() ? box->item(0)->sizeHint().height() : 0;
                if (rowsHeight > height && rowHeight > 0 && height > rowHeight)
                    height -= height % rowHeight;
                box->resize(box->width(), height);
                box->setFixedHeight(height);
                item->setWidget(box);
                continue;
            }
            box->setFixedHeight(rowsHeight + 2);
            w = box;
            break;
        }
        case SELVAN_UI_Item::Line: {
            auto *f = new QFrame(viewport);
            f->setFrameStyle(QFrame::HLine | QFrame::Sunken);
            f->resize(W - 4, 2);
            w = f;
            break;
        }
        case SELVAN_UI_Item::Edit: {
            auto *edit = static_cast<SELVAN_UI_Item_Edit *>(item);
            auto *e = new ZMultiLineEdit(viewport, true, 1);
            e->setText(edit->editText());
            if (edit->maxLength() != -1)
                e->setMaxLength(edit->maxLength());
            e->setFixedWidth(W - 4);
            const int lines = edit->maxLines() > 0 ? qMin(edit->maxLines(), 2) : 2;
            e->setFixedHeight(e->fontMetrics().lineSpacing() * lines + 14);
            connect(e, &ZMultiLineEdit::textChanged, edit, &SELVAN_UI_Item_Edit::slotTextChanged);
            connect(e, &QObject::destroyed, edit, &SELVAN_UI_Item::slotWidgetDestroyed);
            w = e;
            break;
        }
        default:
            break;
        }
        if (!w)
            continue;
        item->setWidget(w);
        m_scroll->addChild(w, 2, y);
        y = w->y() + w->height() + 5;
    }
    m_scroll->resizeContents(W, y);

    auto *cst = new UTIL_CST(this, QString(), QStringLiteral("CST_Menu"),
                             m_data->isMainView() ? QStringLiteral("CST_Exit") : QStringLiteral("CST_Back"));
    setCSTWidget(cst);
    connect(cst->getRightBtn(), &QAbstractButton::clicked, this, &SELVAN_UI_CommonWidget::slotBack);
    if (SELVAN_UI_Item *mid = m_data->midItem()) {
        cst->setMidText(mid->text());
        mid->setWidget(cst->getMidBtn());
        connect(cst->getMidBtn(), &QAbstractButton::clicked, mid, &SELVAN_UI_Item::slotClicked);
        connect(cst, &QObject::destroyed, mid, &SELVAN_UI_Item::slotWidgetDestroyed);
    } else {
        cst->setMidText(QString());
        cst->getMidBtn()->setEnabled(false);
    }
    cst->getLeftBtn()->setEnabled(false);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { slotScrollBarShowHide(max > 0 ? 17 : 0); });
}

void SELVAN_UI_CommonWidget::slotBack()
{
    if (m_data->isMainView())
        qApp->quit();
    else
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void SELVAN_UI_CommonWidget::slotScrollBarShowHide(int state)
{
    QApplication::postEvent(this, new QEvent(QEvent::Type(state == 17 ? EventScrollBarShown : EventScrollBarHidden)));
}

void SELVAN_UI_CommonWidget::slotIMShowHide(bool)
{
    if (m_inner)
        m_inner->resize(width(), getContentWidget()->height() - ZGlobal::getStatusBarR().height());
}

void SELVAN_UI_CommonWidget::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange)
        QApplication::postEvent(this, new QEvent(QEvent::Type(EventFontChanged)));
    ZMainWidget::changeEvent(e);
}

void SELVAN_UI_CommonWidget::customEvent(QEvent *e)
{
    const int W = m_scroll->width();
    switch (int(e->type())) {
    case EventScrollBarShown:
    case EventScrollBarHidden:
        for (QObject *o : m_scroll->clipper()->children())
            if (auto *edit = qobject_cast<ZMultiLineEdit *>(o))
                edit->setFixedWidth(int(e->type()) == EventScrollBarShown ? W - 20 : W - 4);
        break;
    case EventFontChanged:
        if (m_data->items().size() == 1)
            break;
        for (SELVAN_UI_Item *item : m_data->items()) {
            auto *box = item->type() == SELVAN_UI_Item::List ? qobject_cast<UTIL_ListBox *>(item->widget()) : nullptr;
            const int need = box ? static_cast<SELVAN_UI_Item_List *>(item)->texts().size() * fontMetrics().lineSpacing() : 0;
            if (box && box->height() < need)
                box->setFixedHeight(need);
        }
        break;
    default:
        ZMainWidget::customEvent(e);
    }
}
