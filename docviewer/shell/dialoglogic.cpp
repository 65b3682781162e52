/*
 * Supplies the default caption and the OK/Cancel row for dialogs whose widget is reached only
 * through widget(). The row's keys are wired to that widget, and the finished row is handed to the
 * caller's layout.
 */
#include "dialoglogic.h"
#include "shell_services.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

void DialogLogic::setCaption(const QString &text)
{
    if (QWidget *w = widget())
        w->setWindowTitle(text);
}

void DialogLogic::addButtonRow(QLayout *layout, QWidget *parent, int alignment, int fromRow, int toRow, int fromCol,
                               int toCol)
{
    auto *grid = new QGridLayout;
    auto *ok = new QPushButton(Shell_dialogText(kTextOk), parent);
    auto *cancel = new QPushButton(Shell_dialogText(kTextCancel), parent);
    ok->setObjectName(QStringLiteral("rowOk"));
    cancel->setObjectName(QStringLiteral("rowCancel"));
    QWidget *w = widget();
    if (w) {
        // The slots are looked up by name at run time, so the widget's own class must declare
        // accept() and reject() as slots.
        QObject::connect(ok, SIGNAL(clicked()), w, SLOT(accept()));
        QObject::connect(cancel, SIGNAL(clicked()), w, SLOT(reject()));
    }
    if (alignment == Qt::AlignCenter) {
        grid->addWidget(ok, 0, 1);
        grid->addWidget(cancel, 0, 3);
        // Spare width is split 2:1:2, so 100 spare pixels give 40 on each side and 20 between the
        // keys.
        grid->setColumnStretch(0, 2);
        grid->setColumnStretch(2, 1);
        grid->setColumnStretch(4, 2);
    } else {
        grid->setColumnStretch(0, 1);
        grid->addWidget(ok, 0, 1);
        grid->setColumnMinimumWidth(2, 10);
        grid->addWidget(cancel, 0, 3);
    }
    const int wide = qMax(ok->sizeHint().width(), cancel->sizeHint().width());
    ok->setMinimumWidth(wide);
    cancel->setMinimumWidth(wide);
    if (auto *box = qobject_cast<QVBoxLayout *>(layout))
        box->addLayout(grid, 0);
    else if (auto *g = qobject_cast<QGridLayout *>(layout))
        g->addLayout(grid, fromRow, fromCol, toRow - fromRow + 1, toCol - fromCol + 1, Qt::Alignment());
    else
        delete grid;
}
