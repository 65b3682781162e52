/*
 * Scans vCalendar text with plain string searches, to show an event's summary or to file a to-do,
 * and scales a picture into a dialog. Both import methods ask hasEntry() first and return false,
 * with nothing changed, when the wanted entry kind is absent. After that firstValue() picks one
 * property out for the label, while a to-do goes to disk as the bytes it came in, less trailing
 * zero bytes.
 */
#include "orgviewers.h"

#include "attachpickers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// The unfolded value of the first line of the entry kind that starts with key (e.g. "SUMMARY").
QString firstValue(const QByteArray &data, const char *entry, const char *key)
{
    QString text = QString::fromUtf8(data);
    text.remove(QLatin1Char('\0'));
    // Unfolding must come before the split: "SUMMARY:Team mee", a line break and " ting" join to
    // "SUMMARY:Team meeting".
    text.replace(QRegularExpression(QStringLiteral("\r?\n[ \t]")), QString());
    bool inside = false;
    const QString begin = QStringLiteral("BEGIN:") + QLatin1String(entry);
    for (const QString &raw : text.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        const QString line = raw.trimmed();
        // Properties ahead of the BEGIN line are passed over. The name ends at the first colon or
        // semicolon, so "SUMMARY;LANGUAGE=en:Lunch: pizza" matches SUMMARY and gives "Lunch:
        // pizza".
        if (line.compare(begin, Qt::CaseInsensitive) == 0)
            inside = true;
        else if (inside && line.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(';'), 0, 0).compare(
                               QLatin1String(key), Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char(':'), 1);
    }
    return QString();
}

bool hasEntry(const QByteArray &data, const char *entry)
{
    // Only the data is put in capitals, so entry must be passed in capitals.
    return data.toUpper().contains(QByteArray("BEGIN:") + entry);
}
} // namespace

CAL_UI_VCalendar::CAL_UI_VCalendar(bool modal, QWidget *parent) : ZBaseDialog(parent, "vcalendar", modal)
{
    auto *l = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    l->addWidget(m_text);
}

bool CAL_UI_VCalendar::addVCalendar(const QByteArray &data, int, bool)
{
    if (!hasEntry(data, "VEVENT"))
        return false;
    m_summary = firstValue(data, "VEVENT", "SUMMARY");
    m_text->setText(m_summary);
    return true;
}

QString CAL_UI_VCalendar::describe() const { return QStringLiteral("CAL_UI_VCalendar: ") + m_summary; }

TASK_UI_VTodo *TASK_UI_VTodo::getInstance()
{
    static TASK_UI_VTodo instance;
    return &instance;
}

bool TASK_UI_VTodo::addVTodo(const QByteArray &data)
{
    if (!hasEntry(data, "VTODO"))
        return false;
    const QString dir = TASK_UI_AttachDlg::taskDir();
    if (!QDir().mkpath(dir))
        return false;
    // A file of its own in the task folder, never over an existing task.
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    QString path = dir + QStringLiteral("/task-") + stamp + QStringLiteral(".vcs");
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = dir + QStringLiteral("/task-") + stamp + QLatin1Char('-') + QString::number(n) + QStringLiteral(".vcs");
    QFile f(path);
    // NewOnly makes the open fail if the name was taken after the loop's last check.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QByteArray bytes = data;
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    // The flush brings out write errors that buffering would otherwise hide from the result.
    return f.write(bytes) == bytes.size() && f.flush();
}

bool ZVtodoParser::isVtodo(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // At most the first 1048576 bytes are searched.
    const QByteArray data = f.read(1 << 20).toUpper();
    const int todo = data.indexOf("BEGIN:VTODO");
    const int event = data.indexOf("BEGIN:VEVENT");
    return data.contains("BEGIN:VCALENDAR") && todo >= 0 && (event < 0 || todo < event);
}

IMV_UI_ImageDlg::IMV_UI_ImageDlg(const QString &path, QWidget *parent, bool modal)
    : ZBaseDialog(parent, "imageviewer", modal), m_image(path), m_name(QFileInfo(path).fileName())
{
    auto *l = new QVBoxLayout(this);
    auto *picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    // The ratio is kept, so 640x480 is shown as 240x180. An unreadable picture leaves the label
    // empty.
    if (!m_image.isNull())
        picture->setPixmap(QPixmap::fromImage(m_image.scaled(240, 320, Qt::KeepAspectRatio)));
    l->addWidget(picture);
}

QString IMV_UI_ImageDlg::describe() const
{
    return QStringLiteral("IMV_UI_ImageDlg: %1 %2x%3").arg(m_name).arg(m_image.width()).arg(m_image.height());
}
