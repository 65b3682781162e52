/*
 * Composes the single line of text in the title bar from a left and a right part. File name and
 * size are remembered when they arrive, whatever the state, and slotEnterState builds the text
 * from them for state 0 or from the mode's titles otherwise.
 */
#include "frameheader.h"

#include "controller.h"
#include "menumodel.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>

BZ_ImageEditor_FrameHeader::BZ_ImageEditor_FrameHeader(QLabel *titleBar, BZ_ImageEditor_Controller *controller)
    : QObject(nullptr), m_bar(titleBar), m_controller(controller)
{
}

QString BZ_ImageEditor_FrameHeader::sizeText(int bytes)
{
    if (bytes >= 1024)
        return QString::number(bytes / 1024.0, 'f', 1) + QLatin1Char('K');
    return QString::number(bytes) + QLatin1Char('B');
}

void BZ_ImageEditor_FrameHeader::slotSetFileInfo(QString name, int size)
{
    m_fileName = name;
    // Insert mode edits a copy: the title names the picture the user chose.
    if (m_controller && m_controller->currentIsCopy)
        m_fileName = m_controller->copySource;
    m_sizeText = sizeText(size);
    // In an editing mode only the stored values change, so the mode's title stays; the next
    // slotEnterState(0) shows them.
    if (!m_controller || m_controller->state() == 0)
        slotEnterState(0);
}

void BZ_ImageEditor_FrameHeader::slotEnterState(int state)
{
    QString left = state ? stateText(state, 1) : m_fileName;
    const QString right = state ? stateText(state, 2) : m_sizeText;
    QString text = left;
    if (state == 4 && m_controller)
        text = left.arg(filterTitle(m_controller->filterKind));
    else if (state == 5 && m_controller)
        text = left.arg(adjustTitle(m_controller->adjustKind));
    if (state == 0 && !m_fileName.isNull())
        text = QFileInfo(m_fileName).fileName();
    if (!right.isNull()) {
        const QFontMetrics fm(m_bar->font());
        const int avail = m_bar->width() - 10;
        const int wl = fm.horizontalAdvance(text), wr = fm.horizontalAdvance(right);
        const int ws = fm.horizontalAdvance(QLatin1Char(' ')), wd = fm.horizontalAdvance(QStringLiteral("..."));
        // With 230 pixels available, a size of 40, dots of 12 and a space of 4, the name is cut
        // from its end until it fits 174.
        if (avail - wr < wl) {
            const int limit = avail - wr - wd - ws;
            while (!text.isEmpty() && limit < fm.horizontalAdvance(text))
                text.chop(1);
            text += QStringLiteral("... ");
        } else if (ws > 0) {
            // With the same widths and a name of 100 pixels, 90 are left: 22 spaces less one gives
            // 21, which pushes the size to the right edge without overrunning it.
            const int n = (avail - wl - wr) / ws - 1;
            if (n > 0)
                text += QString(n, QLatin1Char(' '));
        }
        text += right;
    }
    m_bar->setAlignment(state ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    m_bar->setText(text);
    m_bar->update();
}
