#include "addrbkengine.h"

#include "zconfig.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {
QString bookFile() { return ZConfig::getSettingDirectory() + "addressbook"; }
} // namespace

int ADDRBK_ENGINE_Interface::storeComerInfo(int type, const QString &value, QWidget *&form)
{
    form = nullptr;
    const QString v = value.trimmed();
    if (v.isEmpty() || type < ComerPhone || type > ComerUrl)
        return -1;
    ZConfig cfg(bookFile());
    cfg.writeEntry("Saved", v, QString::number(type));
    cfg.flush();
    form = new QWidget;
    form->setObjectName(QStringLiteral("addrbkNewContact"));
    auto *l = new QVBoxLayout(form);
    l->addWidget(new QLabel(QStringLiteral("New contact"), form));
    l->addWidget(new QLabel(v, form));
    l->addStretch(1);
    return 0;
}

int ADDRBK_ENGINE_Interface::savedType(const QString &value)
{
    ZConfig cfg(bookFile());
    const QString v = value.trimmed();
    if (v.isEmpty() || !cfg.hasEntry("Saved", v))
        return -1;
    return cfg.readEntry("Saved", v).toInt();
}
