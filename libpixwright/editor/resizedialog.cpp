/*
 * Asks for a new picture size in two linked fields and returns it, or the given size when nothing
 * valid was applied. Typing in one field rewrites the other from the picture's proportions, and
 * the read-only flag of the field being typed in tells the other slot to do nothing. Apply runs
 * accept, which checks both sides against the limits and keeps the dialog open on a bad value.
 * askNewSize builds the dialog, waits for the answer and checks it once more.
 */
#include "resizedialog.h"

#include "adapter.h"
#include "controller.h"
#include "menumodel.h"
#include "utilcst.h"
#include "zmessagebox.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
QString text(const char *resourceId, const char *english)
{
    return editorText("BZ_ImageEditor_AdjustResizeDlg", resourceId, english);
}
} // namespace

using D = BZ_ImageEditor_AdjustResizeDlg;

D::BZ_ImageEditor_AdjustResizeDlg(BZ_ImageEditor_Controller *controller, int width, int height, QWidget *parent)
    : UTIL_Dialog(0, true, parent), m_width(width), m_height(height), m_controller(controller)
{
    setDlgTitle(text("TXT_RID_TITLE_ADJUSTING_MINUS_RESIZE", "Adjusting-Resize"));
    auto *content = new QWidget;
    auto *lay = new QVBoxLayout(content);
    lay->setContentsMargins(15, 15, 15, 15);
    lay->setSpacing(20);
    const auto field = [&](const char *name, int value) {
        auto *e = new QLineEdit(QString::number(value), content);
        e->setObjectName(QString::fromLatin1(name));
        // The validator lets through what the size rule allows (as written it stopped at 1000,
        // below the rule's 1600); the rule itself is checked on Apply.
        e->setValidator(new QIntValidator(0, MaxSide, e));
        // Four digits are enough for MaxSide, 1600.
        e->setMaxLength(4);
        return e;
    };
    m_widthEdit = field("widthEdit", width);
    m_heightEdit = field("heightEdit", height);
    auto *row1 = new QHBoxLayout;
    row1->setSpacing(20);
    row1->addWidget(new QLabel(text("TXT_RID_LABEL_WIDTH_COLON", "Width:"), content));
    row1->addWidget(m_widthEdit);
    auto *row2 = new QHBoxLayout;
    row2->setSpacing(20);
    row2->addWidget(new QLabel(text("TXT_RID_LABEL_HEIGHT_COLON", "Height:"), content));
    row2->addWidget(m_heightEdit);
    auto *help = new QLabel(text("FMT_RID_LABEL_THE_VALUE_OF_WIDTH_OR_HEIGHT_MUST_BE_AN_INTEGER_BETWEEN_1_AND_2",
                                 "The value of width or height must be an integer between %1 and %2.")
                                .arg(QString::number(MinSide), QString::number(MaxSide)),
                            content);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeft);
    auto *row3 = new QHBoxLayout;
    row3->setSpacing(20);
    row3->addWidget(help);
    lay->addLayout(row1);
    lay->addLayout(row2);
    lay->addLayout(row3);
    lay->addStretch(1);
    setDlgContent(content);
    auto *cst = new UTIL_CST(this, text("TXT_RID_CBUTTON_APPLY", "Apply"), QStringLiteral("CST_Menu"),
                             QStringLiteral("CST_Back"));
    cst->setObjectName(QStringLiteral("dlgCst"));
    // No action is connected to the left key, so it is disabled.
    cst->getLeftBtn()->setEnabled(false);
    connect(cst->getRightBtn(), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(cst->getMidBtn(), &QAbstractButton::clicked, this, &D::accept);
    setDlgCst(cst);
    // Connected after both fields have been filled, so the opening values do not set off a
    // recalculation.
    connect(m_heightEdit, &QLineEdit::textChanged, this, &D::slotHeightChanged);
    connect(m_widthEdit, &QLineEdit::textChanged, this, &D::slotWidthChanged);
    resize(240, 320);
}

QSize D::pictureSize() const
{
    int w = 0, h = 0;
    if (m_controller)
        m_controller->adapter()->getImageSize(&w, &h);
    // Without a controller, or when the adapter reports no usable size, the proportions come from
    // the size the dialog was opened with.
    if (w <= 0 || h <= 0)
        return QSize(m_width, m_height);
    return QSize(w, h);
}

void D::slotWidthChanged(const QString &t)
{
    if (m_heightEdit->isReadOnly())
        return;
    const QSize s = pictureSize();
    // setText emits textChanged at once, and slotHeightChanged returns when it finds this field
    // read-only. Otherwise rounding would echo back: for a 640 x 480 picture, width 101 gives
    // height 75, which would turn the width into 100 while the user types.
    m_widthEdit->setReadOnly(true);
    // For a 640 x 480 picture, typing 320 gives 480 * 320 / 640 = 240. An emptied field empties
    // the other one as well, and the product is formed in 64 bits.
    m_heightEdit->setText(t.isEmpty() || s.width() <= 0 ? QString() : QString::number(qint64(s.height()) * t.toInt() / s.width()));
    m_widthEdit->setReadOnly(false);
}

void D::slotHeightChanged(const QString &t)
{
    if (m_widthEdit->isReadOnly())
        return;
    const QSize s = pictureSize();
    // The same guard in the other direction: slotWidthChanged returns while the height field is
    // read-only.
    m_heightEdit->setReadOnly(true);
    m_widthEdit->setText(t.isEmpty() || s.height() <= 0 ? QString() : QString::number(qint64(t.toInt()) * s.width() / s.height()));
    m_heightEdit->setReadOnly(false);
}

void D::accept()
{
    // An empty field reads as 0, which is below MinSide, and so fails the check.
    const int w = m_widthEdit->text().toInt(), h = m_heightEdit->text().toInt();
    if (w >= MinSide && w <= MaxSide && h >= MinSide && h <= MaxSide) {
        QDialog::accept();
        return;
    }
    ZMessageBox::information(nullptr, QPixmap(),
                             text("FMT_RID_CONTENT_MLINE_AN_INTEGER_BETWEEN_1_AND_2_IS_REQUIRED_FOR_WIDTHHEIGHT",
                                  "An integer between %1 and %2 is required for width/height")
                                 .arg(QString::number(MinSide), QString::number(MaxSide)),
                             text("TXT_RID_D1BUTTON_OK", "OK"), QString(), QString(), 1);
    // Both fields go back to the opening size without one echoing into the other.
    m_widthEdit->setReadOnly(true);
    m_heightEdit->setText(QString::number(m_height));
    m_widthEdit->setReadOnly(false);
    m_heightEdit->setReadOnly(true);
    m_widthEdit->setText(QString::number(m_width));
    m_heightEdit->setReadOnly(false);
}

QSize D::askNewSize(BZ_ImageEditor_Controller *controller, int width, int height, QWidget *parent)
{
    D dlg(controller, width, height, parent);
    // Cancelling returns the given size, so a caller cannot tell it from applying an unchanged
    // one. The engine's resize does nothing for an equal size.
    if (dlg.exec() != QDialog::Accepted)
        return QSize(width, height);
    const QSize s(dlg.m_widthEdit->text().toInt(), dlg.m_heightEdit->text().toInt());
    // A scripted answer closes the dialog without Apply's check: the rule holds here as well.
    const auto ok = [](int v) { return v >= MinSide && v <= MaxSide; };
    return ok(s.width()) && ok(s.height()) ? s : QSize(width, height);
}
