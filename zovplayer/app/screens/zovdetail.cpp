/*
 * Builds a scrolling page of one title and five caption/value rows and fills it from a package
 * file. The constructor lays out empty labels once; showPath() then loads the package, puts its
 * texts into them through setValue(), frees it and shows the page. A file that cannot be loaded
 * leaves by the same way as the Back key, info_quit(), which closes the page and hands the screen
 * to the file list.
 */
#include "zovdetail.h"

#include "zglobal.h"
#include "zovlistscreen.h"
#include "zovmainwidget.h"
#include "zovnavigation.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>

namespace {
const int kTitleWidth = 208;
// Width shared by a row's caption and value; setValue() gives the value what the caption leaves.
const int kRowWidth = 215;
} // namespace

QString MD_ViewDetail::text(const char *english) { return QApplication::translate("MD_ViewDetail", english); }

QString MD_ViewDetail::categoryText(uint32_t code)
{
    // Codes start at 1 and the array at 0, so code 3 picks names[2], "Game"; 0 and 10 give a null
    // string.
    static const char *const names[] = {"Screensaver", "Cartoon & Comic", "Game",
                                        "Greeting Card", "KaraOK", "MTV",
                                        "Movie Clip", "Information", "Education"};
    return code >= 1 && code <= 9 ? text(names[code - 1]) : QString();
}

QString MD_ViewDetail::sizeValueText(const QString &size)
{
    if (size.size() < 4)
        return size + text("Byte");
    // Dropping the last three digits divides by 1000 and rounds down: "20480" becomes "20K" and
    // "1999" becomes "1K".
    return size.left(size.size() - 3) + QLatin1Char('K');
}

MD_ViewDetail::MD_ViewDetail(QWidget *parent, const char *name, Qt::WindowFlags f)
    : ZMainWidget(parent, name, f), m_parent(parent)
{
    setGeometry(ZGlobal::getScreenR());
    setTitleBarWidget(new QLabel(text("file information"), this));

    auto *holder = new QWidget(this);
    auto *outer = new QGridLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(holder);
    m_scroll->setFrameStyle(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    outer->addWidget(m_scroll, 0, 0);
    auto *box = new QGroupBox(QString(), m_scroll);
    box->setObjectName(QStringLiteral("auto"));
    box->setFlat(true);
    auto *grid = new QGridLayout(box);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_title = new QLabel(box);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignLeft);
    m_title->setWordWrap(true);
    grid->addWidget(m_title, 0, 0, 1, 2);
    static const char *const captions[Rows] = {"Type: ", "Size: ", "Author: ", "Provider: ", "Date: "};
    static const char *const names[Rows] = {"type", "size", "author", "provider", "date"};
    // Captions, object names and the row enum share one order; the title holds grid row 0, so
    // entry i sits in row i + 1.
    for (int i = 0; i < Rows; ++i) {
        m_caption[i] = new QLabel(text(captions[i]), box);
        m_caption[i]->setAlignment(Qt::AlignLeft);
        m_value[i] = new QLabel(box);
        m_value[i]->setObjectName(QLatin1String(names[i]));
        m_value[i]->setAlignment(Qt::AlignLeft);
        m_value[i]->setWordWrap(true);
        grid->addWidget(m_caption[i], i + 1, 0, Qt::AlignTop);
        grid->addWidget(m_value[i], i + 1, 1, Qt::AlignTop);
    }
    m_scroll->setWidget(box);
    setContentWidget(holder);

    QWidget *bar = getCSTWidget(true);
    const QPoint origin = ZGlobal::getCstR().topLeft();
    m_leftKey = new ZPushButton(QStringLiteral("CST_Menu"), bar, ZPushButton::CstLeft);
    m_midKey = new ZPushButton(QString(), bar, ZPushButton::CstMiddle);
    m_rightKey = new ZPushButton(QStringLiteral("CST_Back"), bar, ZPushButton::CstRight);
    // The key rectangles are shifted by the bar's top-left corner because the keys are children of
    // the bar.
    m_leftKey->setGeometry(ZGlobal::getCst3_1R().translated(-origin));
    m_midKey->setGeometry(ZGlobal::getCst3_2R().translated(-origin));
    m_rightKey->setGeometry(ZGlobal::getCst3_3R().translated(-origin));
    m_leftKey->setEnabled(false);
    m_midKey->setEnabled(false);
    connect(m_rightKey, &QPushButton::released, this, &MD_ViewDetail::info_quit);
}

MD_ViewDetail::~MD_ViewDetail() = default;

QString MD_ViewDetail::titleText() const { return m_title->text(); }
QString MD_ViewDetail::typeText() const { return m_value[Type]->text(); }
QString MD_ViewDetail::sizeText() const { return m_value[Size]->text(); }
QString MD_ViewDetail::authorText() const { return m_value[Author]->text(); }
QString MD_ViewDetail::providerText() const { return m_value[Provider]->text(); }
QString MD_ViewDetail::dateText() const { return m_value[Date]->text(); }

void MD_ViewDetail::setValue(int row, const QString &value)
{
    m_value[row]->setText(value);
    // A caption 50 pixels wide leaves 215 - 50 = 165 for the value; qMax keeps the width at 1 or
    // more. The height follows from wrapping at that width, with the size hint as fallback.
    const int width = qMax(1, kRowWidth - m_caption[row]->sizeHint().width());
    m_value[row]->setFixedWidth(width);
    m_value[row]->setFixedHeight(m_value[row]->heightForWidth(width) > 0 ? m_value[row]->heightForWidth(width)
                                                                          : m_value[row]->sizeHint().height());
}

void MD_ViewDetail::showPath(const QString &path)
{
    ZovPackage *pkg = ZovLoadPackageFile(path);
    if (!pkg) {
        ZovReportFileError(path, "File does not exits!");
        info_quit();
        return;
    }
    const QString title = ZovPackageText(pkg, "title");
    if (!title.isNull()) {
        m_title->setText(title);
        m_title->setFixedWidth(kTitleWidth);
        m_title->setFixedHeight(qMax(m_title->heightForWidth(kTitleWidth), m_title->fontMetrics().height()));
    }
    bool found = false;
    uint32_t category = ZovPackageNumber(pkg, "category", &found);
    // A package without a category counts as code 1, "Screensaver"; a stored code outside 1 to 9
    // leaves the type blank.
    if (!found)
        category = 1;
    setValue(Type, categoryText(category));
    const QString size = ZovPackageText(pkg, "size");
    // Checked first because sizeValueText() would turn a null size into a bare "Byte".
    setValue(Size, size.isNull() ? QString() : sizeValueText(size));
    setValue(Author, ZovPackageText(pkg, "author"));
    setValue(Provider, ZovPackageText(pkg, "company"));
    const QString date = ZovPackageText(pkg, "date"), time = ZovPackageText(pkg, "time");
    // Date and time are shown together or not at all.
    setValue(Date, !date.isNull() && !time.isNull() ? date + QLatin1Char(' ') + time : QString());
    ZovPackageFree(pkg);
    setEnabled(true);
    show();
    setFocus();
}

void MD_ViewDetail::info_quit()
{
    close();
    ZovListMainWidget *list = ZovListMainWidget::instance(ZovState().mainWidget);
    // Qt deletes a posted event after delivery, so it must come from the heap; the list receives
    // it from the event loop, after the lines below have run.
    QApplication::postEvent(list, new QEvent(QEvent::Type(ZovEventShowList)));
    ZovState().currentScreen = ZovScreenList;
    list->show();
    list->setFocus();
}
