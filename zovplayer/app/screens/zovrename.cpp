/*
 * Gives a package file a new name inside its own folder. The first start() builds the two keys and
 * the editor, and each start() loads a path, which the editor splits into folder and bare name.
 * Done asks the editor for a target, renames without replacing anything, marks the file list for
 * reload and shows it; Back just closes and shows the list. Forbidden characters are stopped by
 * the input filter and again in newPath(), both from one pattern.
 */
#include "zovrename.h"

#include "zglobal.h"
#include "zovlistscreen.h"
#include "zovnavigation.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

int ZovRenameNoReplace(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
#if defined(SYS_renameat2)
    const unsigned kNoReplace = 1; // RENAME_NOREPLACE
    if (syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), kNoReplace) == 0)
        return 0;
    // EINVAL is how a file system without support for the flag answers, and ENOSYS how a kernel
    // without the call does; just these two lead to the link fallback. Another error, such as
    // EEXIST for a taken target, is the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // Where the file system cannot refuse a replacement itself, a hard link refuses an existing
    // target; the old name goes once the new one stands.
    if (::link(a.constData(), b.constData()) != 0)
        return errno;
    if (::unlink(a.constData()) != 0) {
        // errno is saved because the clean-up unlink may overwrite it. Taking the new link away
        // leaves the file under its old name.
        const int err = errno;
        ::unlink(b.constData());
        return err;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

namespace {
// The expression of thirteen characters: a class of ? \n * / < > : " and \\.
const char kForbidden[] = "[?\\n*/<>:\"\\\\]";
} // namespace

const QRegularExpression &ZovRenameWidget::forbidden()
{
    static const QRegularExpression re(QString::fromLatin1(kForbidden));
    return re;
}

QRegExp ZovRenameWidget::inputFilter()
{
    return QRegExp(QString::fromLatin1(kForbidden), Qt::CaseSensitive, QRegExp::RegExp);
}

ZovRenameWidget::ZovRenameWidget(QWidget *parent, const char *name) : ZMultiLineEdit(parent, false, 1, name)
{
    // What a file name may not hold is taken out as it is typed, pasted or set.
    setFilter(inputFilter(), false);
    setMaxLength(MaxLength);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Splits at the last slash and drops four characters for the extension: /a/b/tune.zov gives the
// folder /a/b/ and the text tune. The ending is not checked, so the caller must pass a .zov path.
// Without a slash after the first character, folder and text stay as they were.
void ZovRenameWidget::setPath(const QString &path)
{
    setTitle(QApplication::translate("ZovRenameWidget", "Name: "));
    setTitlePosition(ZMultiLineEdit::TitleLeft);
    setMaxLineLength(1);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.isEmpty() || slash <= 0)
        return;
    m_folder = path.left(slash + 1);
    m_baseName = path.mid(slash + 1);
    m_baseName.chop(4);
    setPlainText(m_baseName);
    moveCursor(QTextCursor::End);
}

// Refusing a leading dot keeps out hidden names as well as . and .. themselves. On refusal target
// is left untouched. The extension is added whatever was typed, so tune.zov becomes tune.zov.zov.
int ZovRenameWidget::newPath(QString &target) const
{
    const QString name = text();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return Refused;
    // Text put in without the keys (pasted, set by a program) must not lead out of the folder.
    if (name.contains(forbidden()) || name.contains(QLatin1Char('\r')) || name.contains(QChar(0)))
        return Refused;
    target = m_folder + name + QStringLiteral(".zov");
    return Accepted;
}

void ZovRenameWidget::keyPressEvent(QKeyEvent *e)
{
    // A character past the limit is refused where it is typed, not by dropping the last one.
    const QString t = e->text();
    // Typing replaces the selection, so the limit counts what the key would leave behind: with 32
    // characters and 3 selected, one more gives 30 and passes; with none selected it gives 33 and
    // is swallowed. Backspace and other keys without printable text go on to the base class.
    if (!t.isEmpty() && t.at(0).isPrint() && !t.contains(forbidden()) &&
        text().size() - textCursor().selectedText().size() + t.size() > MaxLength)
        return;
    ZMultiLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------

QString ZovRenameMainWidget::text(const char *english)
{
    return QApplication::translate("ZovRenameMainWidget", english);
}

ZovRenameMainWidget::ZovRenameMainWidget(QWidget *parent, const char *name) : ZMainWidget(parent, name)
{
    setGeometry(ZGlobal::getScreenR());
}

ZovRenameMainWidget::~ZovRenameMainWidget()
{
    delete m_editor;
    delete m_doneKey;
    delete m_backKey;
}

void ZovRenameMainWidget::start(const QString &path)
{
    m_oldPath = path;
    if (!m_doneKey) {
        m_cstBar = getCSTWidget(true);
        const QRect cst = ZGlobal::getCstR();
        m_doneKey = new ZPushButton(QString(), m_cstBar, ZPushButton::CstMiddle);
        m_doneKey->setGeometry(ZGlobal::diffRect(cst, ZGlobal::getCst3_1R()) | ZGlobal::diffRect(cst, ZGlobal::getCst3_2R()));
        m_doneKey->setText(text("Done"));
        connect(m_doneKey, &QPushButton::clicked, this, &ZovRenameMainWidget::slotMidBtn);
        m_backKey = new ZPushButton(QStringLiteral("CST_Back"), m_cstBar, ZPushButton::CstRight);
        m_backKey->setGeometry(ZGlobal::diffRect(cst, ZGlobal::getCst3_3R()));
        connect(m_backKey, &QPushButton::clicked, this, &ZovRenameMainWidget::slotRightBtn);
        m_doneKey->show();
        m_backKey->show();
    }
    if (!m_editor) {
        m_contentView = getContentWidget(true);
        m_editor = new ZovRenameWidget(this, "name");
        m_editor->setFixedSize(ZGlobal::getContentR().width(), m_editor->fontMetrics().height() + 12);
        if (auto *view = qobject_cast<ZScrollView *>(m_contentView)) {
            view->enableClipper(false);
            view->resizeContents(ZGlobal::getContentR().width(), m_editor->height());
            view->addChild(m_editor, 0, 0);
        }
    }
    m_editor->setPath(path);
    show();
    setFocus();
    m_editor->setFocus();
    if (ZovListMainWidget *list = ZovListMainWidget::existingInstance())
        list->setNeedsReload(false);
}

namespace {
void markListForReload()
{
    if (ZovListMainWidget *list = ZovListMainWidget::existingInstance())
        list->setNeedsReload(true);
}
} // namespace

// A refused name or a failed rename shows a message and leaves the screen open; success closes it.
// Done on an unchanged name finds the target present, since it is the old file itself, and ends in
// the message that it already exists.
void ZovRenameMainWidget::slotMidBtn()
{
    QString target;
    if (!m_editor || m_editor->newPath(target) != ZovRenameWidget::Accepted) {
        ZovInformation(text("Rename failed."), text("Ok"));
        return;
    }
    const bool oldExists = QFileInfo::exists(m_oldPath);
    if (oldExists && !QFileInfo::exists(target)) {
        const int err = ZovRenameNoReplace(m_oldPath, target);
        if (err == 0) {
            ZovTimedMessage(text("Rename successed."), 1, 1);
            close();
            markListForReload();
            ZovShowList();
            return;
        }
        // EEXIST means the target appeared after the check above; it falls through to the same
        // message as a target found by that check.
        if (err != EEXIST) {
            ZovReportFileError(m_oldPath, "Rename failed.");
            ZovInformation(text("Rename failed."), text("Ok"));
            return;
        }
    }
    markListForReload();
    if (oldExists)
        ZovInformation(QFileInfo(target).fileName() + QLatin1Char(' ') +
                           text("already exists.Use a different fileName!"),
                       text("Ok"));
    else
        ZovInformation(QFileInfo(m_oldPath).fileName() + QLatin1Char(' ') + text("don't already exists!"),
                       text("Ok"));
}

void ZovRenameMainWidget::slotRightBtn()
{
    close();
    ZovShowList();
}
