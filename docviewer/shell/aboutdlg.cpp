/*
 * Builds the about dialog's content in steps: the stored bytes are unscrambled, the part after the
 * lead is split into fields, and these are joined with the program's texts into one HTML string
 * for the view. The steps are free functions, so the same text can fill a QTextEdit elsewhere.
 * Malformed information gives an empty string and so a blank view.
 */
#include "aboutdlg.h"
#include "shell_services.h"

#include "qtextview.h"
#include "zpushbutton.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The product information, kept scrambled (each byte exclusive-or 0x5a) so that it does not
// stand in the binary as plain text: "DVPRODUCTINFO-01" then
// "1.0@Document Viewer@phone-suite@local".
const unsigned char kScrambled[] = {
    0x1e, 0x0c, 0x0a, 0x08, 0x15, 0x1e, 0x0f, 0x19, 0x0e, 0x13, 0x14, 0x1c, 0x15, 0x77, 0x6a, 0x6b,
    0x6b, 0x74, 0x6a, 0x1a, 0x1e, 0x35, 0x39, 0x2f, 0x37, 0x3f, 0x34, 0x2e, 0x7a, 0x0c, 0x33, 0x3f,
    0x2d, 0x3f, 0x28, 0x1a, 0x2a, 0x32, 0x35, 0x34, 0x3f, 0x77, 0x29, 0x2f, 0x33, 0x2e, 0x3f, 0x1a,
    0x36, 0x35, 0x39, 0x3b, 0x36};
const int kLead = 16;

} // namespace

QByteArray Shell_productInfo()
{
    QByteArray out;
    out.reserve(sizeof kScrambled);
    for (unsigned char c : kScrambled)
        out.append(char(c ^ 0x5a));
    return out;
}

QString Shell_aboutText(const QByteArray &info)
{
    if (info.size() < kLead)
        return QString();
    // Exactly 16 bytes pass the size test but leave one empty field here, so that input ends as
    // empty text too.
    const QList<QByteArray> fields = info.mid(kLead).split('@');
    if (fields.size() < 4)
        return QString();
    // The result goes to setHtml, so a '<' or '&' in a field must be escaped to show as itself;
    // the core texts are joined unescaped.
    auto field = [&](int i) { return QString::fromLatin1(fields[i]).toHtmlEscaped(); };
    return Shell_coreText(70) + field(1) + Shell_coreText(71) + field(2) + Shell_coreText(72) + field(0) +
           Shell_coreText(73);
}

void Shell_setAboutText(QTextEdit *view)
{
    view->setAcceptRichText(true);
    const QString text = Shell_aboutText(Shell_productInfo());
    view->setHtml(text);
}

KelvoAboutDlg::KelvoAboutDlg(bool, QWidget *parent) : KelvoBaseDialog(false, false, parent)
{
    setObjectName(QStringLiteral("KelvoAboutDlg"));
    setCaption(Shell_dialogText(1097));
    QWidget *pane = scrollView()->pane();
    auto *box = new QVBoxLayout(pane);
    box->setContentsMargins(0, 0, 0, 0);
    m_view = new QTextView(pane);
    m_view->setObjectName(QStringLiteral("aboutText"));
    QFont f = font();
    f.setPointSize(14);
    m_view->setFont(f);
    Shell_setAboutText(m_view);
    box->addWidget(m_view, 1);
}

void KelvoAboutDlg::setCSTWidget(QWidget *w)
{
    KelvoBaseDialog::setCSTWidget(w);
    if (!middleKey() || !rightKey())
        return;
    middleKey()->setEnabled(false);
    middleKey()->setText(QString());
    rightKey()->setResourceID(QStringLiteral("CST_Back"));
}
