/*
 * Lays out a long list as panels of twelve entries inside a scroll view. setCount comes first,
 * since it sizes the panels and the entry slots; setEntry then creates the buttons of a slot on
 * first use, fills them and has placeEntry position them. Clicks and presses come back through the
 * relay with the entry's index, and focus on a label button is what marks the current entry.
 * Switching the layout runs the same path again over the existing entries.
 */
#include "applistview.h"
#include "appbutton.h"

#include "zscrollview.h"

#include <QApplication>
#include <QScrollBar>

AppListEntry::AppListEntry(int index, QWidget *panel, const QFont &font)
    : iconButton(new AppButton(panel, index)), labelButton(new AppButton(panel, index, &font, true))
{
}

AppListEntry::~AppListEntry()
{
    // The buttons are children of a panel and may have died with it; the QPointers are then null
    // and the deletes do nothing.
    delete fullText;
    delete iconButton.data();
    delete labelButton.data();
}

AppListView::AppListView() : m_relay(new ListViewRelay(this)), m_font(QApplication::font())
{
    // Labels get this palette in setEntry. ButtonText starts as Text, the same colour AppButton
    // restores when focus leaves, and Highlight becomes the marker's colour.
    m_palette = QApplication::palette();
    m_palette.setColor(QPalette::Button, m_palette.color(QPalette::Active, QPalette::Base));
    m_palette.setColor(QPalette::ButtonText, m_palette.color(QPalette::Active, QPalette::Text));
    m_palette.setColor(QPalette::Highlight, m_palette.color(QPalette::Active, QPalette::Mid));
    m_palette.setColor(QPalette::HighlightedText, m_palette.color(QPalette::Active, QPalette::Base));
}

AppListView::~AppListView()
{
    qDeleteAll(m_entries);
    m_entries.clear();
    clearIconTypes();
    delete m_relay;
}

void AppListView::setScrollView(ZScrollView *view)
{
    // The old viewport must stop reporting, or its resizes would still drive fitPanels for the new
    // view.
    if (m_scroll)
        m_scroll->viewport()->removeEventFilter(m_relay);
    m_scroll = view;
    if (!view)
        return;
    view->viewport()->installEventFilter(m_relay);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->clipper()->setBackgroundRole(QPalette::Base);
    view->clipper()->setAutoFillBackground(true);
    view->enableClipper(true);
}

void AppListView::setCount(int n)
{
    if (!m_scroll || n < 0)
        return;
    // For 30 entries r is 6 and there are 3 panels. In the list layout the last is 6 * 20 + 4 =
    // 124 high and the contents 2 * 240 + 124 = 604; in the icon layout two rows make it 2 * 60 +
    // 8 = 128. For 24 entries r is 0, so the last panel keeps its full 240 plus the margin.
    const int r = n % PerPanel;
    int last = PanelHeight;
    if (r)
        last = m_iconLayout ? (r + 2) / 3 * IconRow : r * ListRow;
    last += m_iconLayout ? 8 : 4;
    const int panels = n / PerPanel + (r ? 1 : 0);
    // Entries and panels that go may hold the button whose click is being handled (a folder
    // entered from its own row): they are hidden now and go once control is back in the loop.
    auto retire = [](QWidget *w) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    };
    for (int i = n; i < m_entries.size(); i++) {
        AppListEntry *e = m_entries[i];
        if (!e)
            continue;
        retire(e->iconButton);
        retire(e->labelButton);
        // Cleared before the delete, because the entry's destructor would otherwise destroy the
        // buttons at once, possibly during their own click.
        e->iconButton = nullptr;
        e->labelButton = nullptr;
        delete e;
    }
    m_entries.resize(n); /* new slots are empty */
    for (int i = panels; i < m_panels.size(); i++)
        retire(m_panels[i].data());
    m_panels.resize(panels);
    const int width = m_scroll->viewport()->width();
    for (int i = 0; i < panels; i++) {
        if (!m_panels[i]) {
            auto *p = new QWidget;
            p->setBackgroundRole(QPalette::Base);
            p->setAutoFillBackground(true);
            m_panels[i] = p;
            m_scroll->addChild(p, 0, PanelHeight * i);
        } else {
            m_scroll->moveChild(m_panels[i], 0, PanelHeight * i);
        }
        // Every panel is resized, not just new ones: a panel that was last and short must grow to
        // full height when more follow it.
        m_panels[i]->resize(width, i == panels - 1 ? last : PanelHeight);
    }
    m_scroll->resizeContents(width, panels ? PanelHeight * (panels - 1) + last : 0);
    m_count = n;
    // Showing or hiding the bar can change the viewport's width after the panels were sized; the
    // relay then brings in fitPanels.
    m_scroll->setVerticalScrollBarPolicy(n ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void AppListView::fitPanels()
{
    if (!m_scroll)
        return;
    const int width = m_scroll->viewport()->width();
    // Resizing only on a difference makes a repeated call do nothing, so resize events caused by
    // this method cannot keep it going.
    for (const QPointer<QWidget> &p : qAsConst(m_panels))
        if (p && p->width() != width)
            p->resize(width, p->height());
    if (m_scroll->contentsWidth() != width)
        m_scroll->resizeContents(width, m_scroll->contentsHeight());
}

void AppListView::setEntry(int index, int iconType, const QString &fullText, int userValue, const QString &shortText)
{
    // Indexes are accepted only up to the last setCount, so an entry cannot be added past the end
    // this way.
    if (index < 0 || index >= m_count || index / PerPanel >= m_panels.size())
        return;
    QWidget *p = m_panels[index / PerPanel];
    AppListEntry *e = m_entries[index];
    if (!e) {
        e = new AppListEntry(index, p, m_font);
        e->iconButton->setFocusPolicy(Qt::NoFocus);
        e->iconButton->setBackgroundRole(QPalette::Base);
        e->labelButton->setFixedHeight(ListRow);
        e->labelButton->setPalette(m_palette);
        e->labelButton->setFocusInset(4);
        m_entries[index] = e;
        for (AppButton *b : {e->iconButton.data(), e->labelButton.data()}) {
            // AppButton has its own clicked(int) beside the inherited clicked(bool); the signature
            // in the string picks the one carrying the index.
            QObject::connect(b, SIGNAL(clicked(int)), m_relay, SLOT(relayEntryClicked(int)));
            QObject::connect(b, SIGNAL(pressed(int)), m_relay, SLOT(relayEntryPressed(int)));
        }
    } else if (e->labelButton->parentWidget() != p) {
        e->iconButton->setParent(p);
        e->labelButton->setParent(p);
    }
    // setParent hides a widget, and a button added to a visible panel starts hidden, so both need
    // an explicit show.
    e->iconButton->show();
    e->labelButton->show();
    // An iconType out of range keeps the entry's current one, just as two empty texts keep its
    // label. setIconLayout relies on both to lay entries out again without knowing their content.
    if (iconType >= 0 && iconType < m_iconTypes.size())
        e->iconType = iconType;
    e->userValue = userValue;
    if (e->iconType >= 0 && e->iconType < m_iconTypes.size() && m_iconTypes[e->iconType]) {
        const QPixmap &pm = m_iconLayout ? m_iconTypes[e->iconType]->large : m_iconTypes[e->iconType]->small;
        if (!pm.isNull()) {
            e->iconButton->setIcon(QIcon(pm));
            e->iconButton->setIconSize(pm.size());
        }
    }
    const QString t = shortText.isEmpty() ? fullText : shortText;
    if (!t.isEmpty()) {
        delete e->fullText;
        e->fullText = new QString(fullText);
        e->labelButton->setText(t);
    }
    // Placed last, because the label's width comes from the size hint of the text just set.
    placeEntry(e, index, PerPanel);
}

void AppListView::placeEntry(AppListEntry *e, int index, int perPanel)
{
    AppButton *label = e->labelButton;
    if (!m_iconLayout) {
        // Entry 14 is row 2 of its panel: y is 40, the icon sits at (4, 44) and the label at (22,
        // 40).
        const int y = (index % PerPanel) * ListRow;
        e->iconButton->setGeometry(4, y + 4, 16, 16);
        // Lifts the 68 pixel limit left by the icon layout, which would otherwise clamp the resize
        // below.
        label->setMaximumWidth(32767);
        label->resize(label->sizeHint().width(), ListRow);
        label->setFullWidthFocus(false);
        label->setSelected(false);
        label->move(22, y);
        return;
    }
    // x and y are the icon's centre. Entry 17 has c = 5, so column 2 and row 1: centre (180, 84),
    // icon at (164, 68), and a 68 wide label at (146, 100).
    const int c = index % perPanel;
    const int x = (c % 3) * 72 + 36, y = (c / 3) * 60 + 24;
    e->iconButton->setGeometry(x - 16, y - 16, 32, 32);
    label->setMaximumWidth(68);
    const int natural = label->sizeHint().width();
    label->resize(qMin(natural, 68), ListRow);
    // "Selected" here means left-aligned text, not the current entry: a label much too wide for
    // its 68 pixels then shows its beginning. A natural width of 76 gets only the full-width
    // marker, one of 90 gets both.
    label->setSelected(natural >= 80);
    label->setFullWidthFocus(natural >= 74);
    label->move(x - label->width() / 2, y + 16);
}

bool AppListView::setEntryText(int index, const QString &text)
{
    if (index < 0 || index >= m_count)
        return false;
    return setEntryTextOf(m_entries[index], text);
}

bool AppListView::setEntryTextOf(AppListEntry *e, const QString &text)
{
    if (!e)
        return false;
    // Only the first change saves the old label; a full text already held stays, so entryText with
    // full set does not return the new text.
    if (!e->fullText)
        e->fullText = new QString(e->labelButton->text());
    e->labelButton->setText(text);
    e->labelButton->resize(e->labelButton->sizeHint().width(), e->labelButton->height());
    return true;
}

QString AppListView::entryText(int index, bool full) const
{
    const AppListEntry *e = entry(index);
    if (!e || index >= m_count)
        return QString();
    if (full && e->fullText)
        return *e->fullText;
    // Undoes the label button's escaping: "A && B" comes back as "A & B".
    QString t = e->labelButton->text();
    return t.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

int AppListView::entryValue(int index) const
{
    const AppListEntry *e = entry(index);
    return e && index < m_count ? e->userValue : 0;
}

int AppListView::currentIndex()
{
    QWidget *w = widget();
    // Icon buttons take no focus, so the focused button of an entry is its label. Focus on some
    // other kind of widget gives -1.
    auto *b = w ? qobject_cast<AppButton *>(w->focusWidget()) : nullptr;
    if (!b || b->id() < 0 || b->id() >= m_count)
        return -1;
    return b->id();
}

void AppListView::setCurrent(int index)
{
    if (AppListEntry *e = index < m_count ? entry(index) : nullptr)
        e->labelButton->setFocus();
}

void AppListView::entryClicked(int index, ListViewRelay *)
{
    // Focus moves first so that entryActivated can ask currentIndex for the entry. Nothing is
    // touched after that call, since it may rebuild the list.
    setCurrent(index);
    entryActivated();
}

void AppListView::entryPressed(int index, ListViewRelay *) { setCurrent(index); }

void AppListView::refresh(bool toTop)
{
    if (!m_scroll)
        return;
    m_scroll->hide();
    m_scroll->show();
    if (toTop)
        m_scroll->setContentsPos(0, 0);
}

void AppListView::setPanelsVisible(bool on)
{
    if (m_scroll)
        m_scroll->viewport()->setVisible(on);
}

void AppListView::setIconLayout(bool on)
{
    if (on == m_iconLayout)
        return;
    // The flag must change before setCount and setEntry run, as both read it for heights, pictures
    // and positions. The viewport is hidden meanwhile, so half-moved entries do not show.
    m_iconLayout = on;
    setPanelsVisible(false);
    setCount(m_count);
    for (int i = 0; i < m_count; i++)
        if (m_entries[i])
            setEntry(i, -1, QString(), m_entries[i]->userValue, QString());
    setPanelsVisible(true);
    refresh(false);
}

int AppListView::addIconType(const QPixmap &large, const QPixmap &small)
{
    // A freed slot is reused first; otherwise the cache grows by four. The first type gets slot 0
    // and a capacity of 4, the fifth slot 4 and a capacity of 8.
    int slot = m_iconTypes.indexOf(nullptr);
    if (slot < 0) {
        slot = m_iconTypes.size();
        m_iconTypes.resize(slot + 4);
    }
    m_iconTypes[slot] = new IconPair{large, small};
    return slot;
}

void AppListView::setIconType(int type, const QPixmap &large, const QPixmap &small)
{
    // Buttons hold their own copy of the picture, so entries already filled show the new one only
    // after another setEntry.
    if (type >= 0 && type < m_iconTypes.size() && m_iconTypes[type])
        *m_iconTypes[type] = IconPair{large, small};
}

void AppListView::removeIconType(int type)
{
    if (type < 0 || type >= m_iconTypes.size())
        return;
    delete m_iconTypes[type];
    // The slot is emptied, not removed, so the other types keep their numbers. An entry still
    // holding this number takes whatever type is later added in the slot.
    m_iconTypes[type] = nullptr;
}

void AppListView::clearIconTypes()
{
    qDeleteAll(m_iconTypes);
    m_iconTypes.clear();
}
