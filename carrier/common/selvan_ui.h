#pragma once
// The carrier programs' screen layer: a screen is a view of the message centre's view stack that
// owns a description (title, items, middle-key item); its widget is laid out from that description
// whenever the view stack asks for it, so a rebuilt screen shows the rows and texts as they are.
#include "msgctrview.h"
#include "qvaluelist.h"
#include "zmainwidget.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

class QListWidgetItem;
class ZScrollView;
typedef QListWidgetItem QListBoxItem;

class SELVAN_UI_Item_List;
class SELVAN_UI_Item_Edit;

class SELVAN_UI_Item : public QObject {
    Q_OBJECT
public:
    enum Kind { Label = 0, Text = 1, List = 2, Line = 3, Edit = 4 };
    explicit SELVAN_UI_Item(int kind, QObject *parent = nullptr, const char *name = nullptr);

    int type() const { return m_kind; }
    QString text() const { return m_text; }
    void setText(const QString &t) { m_text = t; }
    void appendLinkedItem(SELVAN_UI_Item *item) { m_linked.append(item); }
    QList<SELVAN_UI_Item *> &linkedItems() { return m_linked; }
    QWidget *widget() const { return m_widget; }
    // Called by the layer when it built the item's widget.
    void setWidget(QWidget *w) { m_widget = w; }

public slots:
    void slotClicked();
    void slotWidgetDestroyed();

signals:
    void sigClicked(SELVAN_UI_Item *item);

private:
    int m_kind;
    QString m_text;
    QList<SELVAN_UI_Item *> m_linked;
    QWidget *m_widget = nullptr;
};

class SELVAN_UI_Item_List : public SELVAN_UI_Item {
    Q_OBJECT
public:
    explicit SELVAN_UI_Item_List(QObject *parent = nullptr, const char *name = nullptr);
    void setFormat(const QString &f) { m_format = f; }
    QString format() const { return m_format; }
    void appendText(const QString &t) { m_texts.append(t); }
    const QStringList &texts() const { return m_texts; }
    void appendIcon(const QString &i) { m_icons.append(i); }
    const QStringList &icons() const { return m_icons; }
    void setSelection(int row) { m_current = m_initial = row; }
    int selection(int *initial = nullptr) const
    {
        if (initial)
            *initial = m_initial;
        return m_current;
    }

public slots:
    void slotList(QListBoxItem *item);

signals:
    void sigListClicked(SELVAN_UI_Item_List *item, int row);

private:
    QString m_format;
    int m_current = 0;
    int m_initial = 0;
    QStringList m_texts;
    QStringList m_icons;
};

class SELVAN_UI_Item_Edit : public SELVAN_UI_Item {
    Q_OBJECT
public:
    explicit SELVAN_UI_Item_Edit(QObject *parent = nullptr, const char *name = nullptr);
    void setEditText(const QString &t)
    {
        setText(t);
        m_editText = t;
    }
    QString editText() const { return m_editText; }
    void setMaxLines(int n) { m_maxLines = n; }
    int maxLines() const { return m_maxLines; }
    void setMaxLength(int n) { m_maxLength = n; }
    int maxLength() const { return m_maxLength; }
    void setInputMethods(const QValueList<QUuid> &ims) { m_ims = ims; }
    const QValueList<QUuid> &inputMethods() const { return m_ims; }
    void setDialFilter(bool on) { m_dialFilter = on; }
    bool dialFilter() const { return m_dialFilter; }

public slots:
    void slotTextChanged();

signals:
    void sigTextChanged(SELVAN_UI_Item_Edit *item, QString &text);

private:
    QString m_editText;
    QValueList<QUuid> m_ims;
    int m_maxLines = -1;
    int m_maxLength = -1;
    bool m_dialFilter = false;
};

class SELVAN_UI_ViewData {
public:
    SELVAN_UI_ViewData() = default;
    ~SELVAN_UI_ViewData();
    SELVAN_UI_ViewData(const SELVAN_UI_ViewData &) = delete;
    SELVAN_UI_ViewData &operator=(const SELVAN_UI_ViewData &) = delete;

    void setMainView(bool on) { m_main = on; }
    bool isMainView() const { return m_main; }
    void setTitle(const QString &t) { m_title = t; }
    QString title() const { return m_title; }
    void appendItem(SELVAN_UI_Item *item) { m_items.append(item); }
    const QList<SELVAN_UI_Item *> &items() const { return m_items; }
    SELVAN_UI_Item *setMidItem(SELVAN_UI_Item *item)
    {
        delete m_mid;
        m_mid = item;
        return item;
    }
    SELVAN_UI_Item *midItem() const { return m_mid; }

private:
    bool m_main = false;
    QString m_title;
    SELVAN_UI_Item *m_mid = nullptr;
    QList<SELVAN_UI_Item *> m_items;
};

class SELVAN_UI_CommonWidget;

class SELVAN_UI_CommonView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit SELVAN_UI_CommonView(MSGCTR_UI_View *parent = nullptr) : MSGCTR_UI_View(parent) {}
    ~SELVAN_UI_CommonView() override;
    SELVAN_UI_ViewData *setViewData(SELVAN_UI_ViewData *data);
    SELVAN_UI_ViewData *viewData() const { return m_data; }

    void deleteMyWidget() override;
    QWidget *getMyWidget() override;

private:
    SELVAN_UI_CommonWidget *m_widget = nullptr;
    SELVAN_UI_ViewData *m_data = nullptr;
};

class SELVAN_UI_CommonWidget : public ZMainWidget {
    Q_OBJECT
public:
    enum { EventScrollBarShown = 1090, EventScrollBarHidden = 1091, EventFontChanged = 1092 };
    SELVAN_UI_CommonWidget(SELVAN_UI_CommonView *view, QWidget *parent = nullptr, const char *name = nullptr);
    ZScrollView *scrollView() const { return m_scroll; }

public slots:
    void slotIMShowHide(bool shown);
    void slotBack();
    void slotScrollBarShowHide(int state);

protected:
    void customEvent(QEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void buildContent();
    SELVAN_UI_ViewData *m_data;
    ZScrollView *m_scroll = nullptr;
    ZScrollView *m_inner = nullptr;
};

// The column of a code ("%T", "%I") in a list format: 0 when absent or first, otherwise the number
// of "%" before it; -1 for an absent icon code when absentIsNone.
int SELVAN_UI_formatColumn(const QString &format, const QString &code, bool absentIsNone);
