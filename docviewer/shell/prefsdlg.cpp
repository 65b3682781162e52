#include "prefsdlg.h"
#include "shell_services.h"

#include "app_internal.h"
#include "pal_mem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Start-page modes (UserFlags bits 4-6) in the order the chooser lists them, with their texts.
const struct {
    uint32_t mode;
    int text;
} kStartModes[] = {{0x50, 1120}, {0x00, 1096}, {0x20, 1093}, {0x30, 1121}, {0x40, 1068}};
enum { START_MASK = 0x70, CLEAR_HISTORY = 1u << 17, HISTORY_DAYS_MAX = 28 };
} // namespace

KelvoUserPrefsDlg::KelvoUserPrefsDlg(App_Settings **settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("KelvoUserPrefsDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Shell_dialogText(1095));
    const App_Settings *s = settings ? *settings : nullptr;
    auto *box = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_home = new QLineEdit(s ? Shell_fromUtf16(s->homeUrl) : QString(), this);
    m_start = new QComboBox(this);
    const uint32_t mode = s ? s->userFlags & START_MASK : 0x50;
    for (const auto &m : kStartModes) {
        m_start->addItem(Shell_dialogText(m.text), (uint)m.mode);
        if (m.mode == mode)
            m_start->setCurrentIndex(m_start->count() - 1);
    }
    m_life = new QSpinBox(this);
    m_life->setRange(0, HISTORY_DAYS_MAX);
    m_life->setValue(s ? s->historyLife : 7);
    m_clear = new QCheckBox(Shell_dialogText(1081), this);
    form->addRow(Shell_dialogText(1122), m_home);
    form->addRow(Shell_dialogText(1123), m_start);
    form->addRow(Shell_dialogText(1124), m_life);
    box->addLayout(form);
    box->addWidget(m_clear);
    box->addStretch(1);
    auto *keys = new QDialogButtonBox(this);
    keys->addButton(Shell_dialogText(1001), QDialogButtonBox::AcceptRole)->setDefault(true);
    keys->addButton(Shell_dialogText(1003), QDialogButtonBox::RejectRole);
    connect(keys, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(keys, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(keys);
    setModal(true);
    setGeometry(Shell_desktopRect());
}

void KelvoUserPrefsDlg::done(int r)
{
    App_Settings *s = m_settings ? *m_settings : nullptr;
    if (s && r == QDialog::Accepted) {
        char16_t *home = m_home->text().trimmed().isEmpty() ? nullptr : Shell_toUtf16(m_home->text().trimmed());
        Pal_Mem_free(s->homeUrl);
        s->homeUrl = home;
        s->userFlags = (s->userFlags & ~(uint32_t)START_MASK) | (m_start->currentData().toUInt() & START_MASK);
        s->historyLife = m_life->value();
        if (m_clear->isChecked())
            s->userFlags |= CLEAR_HISTORY;
    }
    m_settings = nullptr;
    QDialog::done(r);
    emit done(r == QDialog::Accepted);
}
