/*
 * Lets the user pick a border whose proportions fit the open picture. runBorderDialog builds the
 * dialog, whose constructor strips unsuitable files from the caller's list and makes one thumbnail
 * button for each file left. Button ids equal positions in the stripped list, so the index
 * returned is valid only for the list as the dialog leaves it. Each button loads its own picture
 * when it is first painted.
 */
#include "borderdialog.h"

#include "adapter.h"
#include "controller.h"
#include "menumodel.h"
#include "utilcst.h"
#include "zglobal.h"
#include "zmessagebox.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {
QString text(const char *resourceId, const char *english)
{
    return editorText("BZ_ImageEditor_SelectBorderDlg", resourceId, english);
}
} // namespace

// ---- the thumbnail button ----

using T = BZ_ImageEditor_ThumbView_RadioButton;

T::BZ_ImageEditor_ThumbView_RadioButton(const QString &fileName, QWidget *parent)
    : QRadioButton(parent), m_fileName(fileName)
{
}

void T::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawButton(&p);
}

void T::drawButton(QPainter *p)
{
    const int iw = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this);
    const int ih = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this);
    const int aw = width() - iw / 2, ah = height() - ih / 2;
    // Loading waits for the first paint with a usable size, and the scaled copy is kept, so later
    // paints need not decode the file again.
    if (m_thumbnail.isNull() && aw > 0 && ah > 0) {
        const QImage img(m_fileName);
        if (!img.isNull()) {
            const qint64 w = img.width(), h = img.height();
            int tw = aw, th = ah;
            // Fits the picture inside aw x ah with its proportions kept. For a 100 x 80 area, a
            // 240 x 320 file gives 19200 < 32000, so the height limits: tw is 60 and m_xOffset 20.
            // A 320 x 240 file takes the other branch, with th 75 and m_yOffset 2.
            if (qint64(ah) * w < qint64(aw) * h) {
                tw = int(qint64(ah) * w / h);
                m_xOffset = (aw - tw) / 2;
            } else {
                th = int(qint64(aw) * h / w);
                m_yOffset = (ah - th) / 2;
            }
            // A very long, thin picture can round to 0 on one side, which would scale to a null
            // image; qMax keeps at least one pixel.
            m_thumbnail = img.scaled(qMax(1, tw), qMax(1, th), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    p->setPen(palette().color(QPalette::WindowText));
    p->setBrush(Qt::NoBrush);
    // The frame starts near the indicator's middle, so the radio mark, drawn last, overlaps its
    // top left corner.
    p->drawRect(iw / 2 - 2, ih / 2 - 2, aw + 2, ah + 2);
    if (!m_thumbnail.isNull())
        p->drawImage(m_xOffset + iw / 2 - 1, m_yOffset + ih / 2 - 1, m_thumbnail);
    QStyleOptionButton o;
    o.initFrom(this);
    o.rect = QRect(0, 0, iw, ih);
    o.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (isDown())
        o.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &o, p, this);
}

// ---- the dialog ----

using D = BZ_ImageEditor_SelectBorderDlg;

bool D::matches(int w, int h, int bw, int bh)
{
    // Compares proportions by cross-multiplying, within about one percent. A 640 x 480 picture and
    // a 320 x 240 border give q = 1536 and s = 153600, inside 152064 to 155136; a 240 x 320 border
    // gives 115200 against a lower bound of 202752 and fails.
    const qint64 q = qint64(w) * bh / 100, s = qint64(h) * bw;
    return 99 * q < s && s <= 101 * q;
}

D::BZ_ImageEditor_SelectBorderDlg(BZ_ImageEditor_Controller *controller, QStringList *borders)
    : ZBaseDialog(nullptr, nullptr, true), m_borders(borders), m_controller(controller)
{
    const QRect content = ZGlobal::getContentR();
    // The title sits on the status bar's place above the content: the dialog reaches up over it,
    // or the title would lie outside the dialog and never be seen.
    setGeometry(content.united(ZGlobal::getCstR()).united(ZGlobal::getStatusBarR()));
    auto *title = new QLabel(text("TXT_RID_SWITCHERTEXT_OVERLAY_MINUS_BORDER", "Overlay-Border"), this);
    title->setObjectName(QStringLiteral("borderTitle"));
    title->setIndent(5);
    title->setFrameStyle(QFrame::Box | QFrame::Plain);
    title->setLineWidth(1);
    // Mapping to dialog coordinates depends on the dialog's position, so setGeometry has to come
    // before this and the other mapFromGlobalR calls.
    const QRect bar = ZGlobal::mapFromGlobalR(this, ZGlobal::getStatusBarR());
    title->setGeometry(bar);
    title->setFixedSize(bar.size());
    buildGrid(QRect(QPoint(content.left(), content.top() + title->frameWidth()), content.bottomRight()));
    auto *cst = new UTIL_CST(this, text("TXT_RID_CBUTTON_SELECT", "Select"), QStringLiteral("CST_Menu"),
                             QStringLiteral("CST_Back"));
    cst->setObjectName(QStringLiteral("dlgCst"));
    cst->getLeftBtn()->setEnabled(false);
    connect(cst->getRightBtn(), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(cst->getMidBtn(), &QAbstractButton::clicked, this, &QDialog::accept);
    cst->setGeometry(ZGlobal::mapFromGlobalR(this, ZGlobal::getCstR()));
}

void D::buildGrid(const QRect &area)
{
    m_view = new ZScrollView(this);
    m_view->setObjectName(QStringLiteral("borderGrid"));
    m_view->setGeometry(ZGlobal::mapFromGlobalR(this, area));
    m_group = new QWidget;
    m_group->setFixedWidth(area.width() - 18);
    m_buttons = new QButtonGroup(m_group);
    connect(m_buttons, &QButtonGroup::idClicked, this, &D::slotBorderSelected);
    auto *grid = new QGridLayout(m_group);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);
    // Sized for two columns and about three visible rows: an area of 240 x 269 gives thumbnails of
    // 106 x 85.
    m_thumbSize = QSize((area.width() - 20) / 2 - 4, (area.height() + 1) / 3 - 5);
    int w = 0, h = 0;
    m_controller->adapter()->getImageSize(&w, &h);
    int count = 0;
    if (m_borders) {
        // The index moves on only when a file is kept, because removeAt shifts the next one into
        // its place. If the second of three is dropped, the third gets id 1 and the top right
        // cell.
        for (int i = 0; i < m_borders->size();) {
            const QImage img(m_borders->at(i));
            if (img.isNull() || !matches(w, h, img.width(), img.height())) {
                // What cannot be shown leaves the list, so the chosen index refers to what was offered.
                m_borders->removeAt(i);
                continue;
            }
            auto *b = new T(m_borders->at(i), m_group);
            b->setFixedSize(m_thumbSize);
            m_buttons->addButton(b, count);
            grid->addWidget(b, count / 2, count % 2, Qt::AlignLeft | Qt::AlignTop);
            ++count;
            ++i;
        }
    }
    if (QAbstractButton *first = m_buttons->button(m_selected))
        first->setChecked(true);
    // Rounds an odd count up to a full row: 5 thumbnails of height 85 need 3 rows, 87 * 3 + 6 =
    // 267, which covers the spacing and margins set above.
    m_group->setFixedHeight((m_thumbSize.height() + 2) * ((count + 1) / 2) + 6);
    m_view->addChild(m_group, 0, 0);
}

QList<T *> D::thumbnails() const
{
    QList<T *> list;
    for (QAbstractButton *b : m_buttons->buttons())
        list << static_cast<T *>(b);
    // Sorted by id so that positions in the result match those in the border list.
    std::sort(list.begin(), list.end(), [this](T *a, T *b) { return m_buttons->id(a) < m_buttons->id(b); });
    return list;
}

void D::slotBorderSelected(int id) { m_selected = id; }

int D::runBorderDialog(BZ_ImageEditor_Controller *controller, QStringList *borders)
{
    if (!borders || borders->isEmpty())
        return -1;
    D *dlg = new D(controller, borders);
    int result = -1;
    // Tested again because the constructor may have emptied the list; the dialog is then never
    // shown and the result stays -1, as it does on cancel.
    if (!borders->isEmpty()) {
        if (dlg->exec() == QDialog::Accepted)
            result = dlg->m_selected;
    } else {
        ZMessageBox::information(nullptr, QPixmap(),
                                 text("TXT_RID_CONTENT_MLINE_NO_BORDER_AVAILABLE_FOR_CURRENT_IMAGE_SIZE",
                                      "No border available for current image size."),
                                 text("TXT_RID_D1BUTTON_OK", "OK"), QString(), QString(), 1);
    }
    delete dlg;
    return result;
}
