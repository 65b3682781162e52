#include "emailreader.h"
#include "emailreaderedit.h"

#include "addrbkengine.h"
#include "am_launcherinterface.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailattbtn.h"
#include "emailcomposer.h"
#include "emailhelpers.h"
#include "emailmimemsg.h"
#include "emailmsgcmds.h"
#include "emailpop3cmds.h"
#include "emailpickers.h"
#include "emailstrerror.h"
#include "emailviewutil.h"
#include "privatedir.h"
#include "qarnfiledialogs.h"
#include "res_icon_reader.h"
#include "zglobal.h"
#include "qpopupmenu.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace {
enum { MenuReplyWithOriginal = 1, MenuReplyAll = 2, MenuForward = 3, MenuSaveAtt = 4, MenuEncoding = 5,
       MenuSaveAddress = 6, MenuMoveTo = 7, MenuDelete = 1000, MenuDownload = 1002 };
}

EMAIL_ReaderView::~EMAIL_ReaderView() { delete m_widget; }

QWidget *EMAIL_ReaderView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_Reader(this);
    return m_widget;
}

void EMAIL_ReaderView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

void EMAIL_ReaderView::stopNavigating()
{
    if (m_widget)
        m_widget->navigating = false;
}

EMAIL_DeleteMsgCmd *EMAIL_ReaderView::startDelete()
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(folderId()) : nullptr;
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
        return nullptr;
    }
    const bool markDeleted = !(f->getMessageStatus(messageId()) & EMAIL_STATUS_DELETED);
    auto *cmd = new EMAIL_DeleteMsgCmd(accountId(), folderId(), messageId(), markDeleted);
    if (m_widget)
        connect(cmd, &EMAIL_DeleteMsgCmd::jobFinished, m_widget, &EMAIL_Reader::slotJobFinished);
    cmd->start();
    return cmd;
}

void EMAIL_ReaderView::startMove()
{
    // The command asks for the target folder itself (and for IMAP checks the link).
    auto *cmd = new EMAIL_MoveMsgCmd(accountId(), folderId(), messageId());
    if (m_widget)
        connect(cmd, &EMAIL_MoveMsgCmd::jobFinished, m_widget, &EMAIL_Reader::slotJobFinished);
    cmd->start();
}

bool EMAIL_ReaderView::isMarkedDeleted() const
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(folderId()) : nullptr;
    return f && messageId() && (f->getMessageStatus(messageId()) & EMAIL_STATUS_DELETED);
}

bool EMAIL_ReaderView::isInTrash() const
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(folderId()) : nullptr;
    return f && f->getFolderType() == EMAIL_FOLDER_TRASH;
}

void EMAIL_ReaderView::openNeighbour(int key)
{
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return;
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(folderId()) : nullptr;
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
        stopNavigating();
        return;
    }
    u32 index = 0;
    u32 next = 0;
    // A message not (or no longer) listed in the folder has no neighbours; past either end there
    // is no message to take.
    if (!f->getMessageIndex(messageId(), index) ||
        !f->getMessageIDAt(key == Qt::Key_Up ? int(index) - 1 : int(index) + 1, next)) {
        stopNavigating();
        return;
    }
    // This view keeps its own message until the neighbour is shown: a cancelled open leaves the
    // screen, and what Delete or Move act on, as they were.
    auto *cmd = new EMAIL_OpenMsgCmd(accountId(), folderId(), next, m_widget, getParentView(), false);
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotOpenJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotOpenJobCancelled()));
    cmd->start();
}

void EMAIL_ReaderView::getMessageUID(QString &uid) const
{
    uid.clear();
    if (messageId())
        EMAIL_DB_getMessageUIDByID(messageId(), uid);
    if (uid.isEmpty() && message()) {
        QCString forwarded;
        int folder = 0, ref = 0, length = 0;
        if (message()->getSmartForwardInfo(forwarded, folder, ref, length))
            uid = QString::fromLatin1(forwarded);
    }
}

void EMAIL_ReaderView::startAttachmentDownload(const QValueList<EMAIL_STRUCT_POP3_FETCH_T> &parts)
{
    auto *cmd = new EMAIL_POPRcvAttCmd(accountId(), folderId());
    cmd->parts() = parts;
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotReloadContent()));
    cmd->exec();
}

void EMAIL_ReaderView::slotReloadContent()
{
    const QString path = messagePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        EMAIL_StrError::showErrorDialog(EMAIL_tr("TXT_RID_LABEL_MLINE_THE_EMAIL_HAS_BEEN_REMOVED_SLASH_DELETED",
                                                 "The email has been removed / deleted."));
        if (m_widget)
            MSGCTR_UI_ViewMngrFn_GoToPreviousView(m_widget);
        return;
    }
    auto *cmd = new EMAIL_OpenMsgCmd(accountId(), folderId(), messageId(), m_widget, getParentView(), false);
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotOpenJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotOpenJobCancelled()));
    cmd->start();
}

void EMAIL_ReaderView::slotOpenJobFinished()
{
    // The neighbour's reader is on the stack above this one now.
    slotofviewSuicide();
}

void EMAIL_ReaderView::slotOpenJobCancelled() { stopNavigating(); }

EMAIL_Reader::EMAIL_Reader(EMAIL_ReaderView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_READ", "Read"), EMAIL_tr("TXT_RID_CBUTTON_REPLY", "Reply"),
                   QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_REPLY_WITH_ORIGINAL", "Reply with original"), MenuReplyWithOriginal);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_REPLY_TO_ALL", "Reply to all"), MenuReplyAll);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_FORWARD", "Forward"), MenuForward);
    menu()->insertSeparator();
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DOWNLOAD_ATTACHMENTS", "Download attachment(s)"), MenuDownload);
    menu()->insertSeparator();
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SAVE_ADDRESS", "Save address"), MenuSaveAddress);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SAVE_ATTACHMENT", "Save attachment"), MenuSaveAtt);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SELECT_ENCODING", "Select Encoding"), MenuEncoding);
    if (!view->isEmbedded()) {
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_MOVE_TO_FOLDER", "Move to folder"), MenuMoveTo);
        menu()->insertSeparator();
        menu()->insertItem(view->isMarkedDeleted() ? EMAIL_tr("TXT_RID_MENU_UNDELETE", "Undelete")
                                                   : EMAIL_tr("TXT_RID_MENU_DELETE", "Delete"),
                           MenuDelete);
    }
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_Reader::slotMenuChosen);
    connect(menu(), &QMenu::aboutToShow, this, [this] {
        menu()->setItemEnabled(MenuDownload, !m_pending.isEmpty());
        // IMAP keeps a deleted message listed until the folder is purged, so there the item can
        // take the mark off again.
        if (!m_view->isEmbedded())
            menu()->changeItem(MenuDelete, m_view->getServerType() == EMAIL_SERVER_IMAP && m_view->isMarkedDeleted()
                                               ? EMAIL_tr("TXT_RID_MENU_UN_HYPHEN_DELETE_MESSAGE", "Un-Delete Message")
                                               : EMAIL_tr("TXT_RID_MENU_DELETE_MESSAGE", "Delete Message"));
    });
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_Reader::slotReply);
    connect(rightKey(), &QPushButton::clicked, this, [this] { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); });
    qApp->installEventFilter(this);
    build();
}

EMAIL_Reader::~EMAIL_Reader() { qDeleteAll(m_parts); }

bool EMAIL_Reader::stepKey(int key)
{
    // An attached message has no neighbours: the keys scroll as usual.
    if ((key != Qt::Key_Up && key != Qt::Key_Down) || m_view->isEmbedded())
        return false;
    if (!navigating) {
        navigating = true;
        m_view->openNeighbour(key);
    }
    return true;
}

// Up and Down step between messages wherever the focus is on the screen: the body, the scrolled
// page and the buttons would otherwise take them for scrolling or moving the focus.
bool EMAIL_Reader::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && o->isWidgetType() && isVisible() &&
        (o == this || isAncestorOf(static_cast<QWidget *>(o))) && stepKey(static_cast<QKeyEvent *>(e)->key()))
        return true;
    return EMAIL_Screen::eventFilter(o, e);
}

void EMAIL_Reader::addRow(QVBoxLayout *l, const char *id, const char *caption, const QString &value)
{
    m_headerLines += value.count(QLatin1Char('\n')) + 1;
    auto *lab = new QLabel(EMAIL_tr(id, caption) + QLatin1Char(' ') + value);
    lab->setWordWrap(true);
    lab->setTextFormat(Qt::PlainText);
    lab->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(lab);
}

namespace {
// An HTML text as the reader's plain page shows it: no tags, entities decoded, a line break at the
// end of every block; scripts, styles and pictures leave nothing.
QString htmlAsText(const QString &html)
{
    QString text = QTextDocumentFragment::fromHtml(html).toPlainText();
    text.remove(QChar(QChar::ObjectReplacementCharacter));
    text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
    return text;
}

bool isText(const EMAIL_MultiPart &p, int subtype)
{
    return p.getType() == EMAIL_TYPE_TEXT && p.getSubType() == subtype;
}

// The part whose text EMAIL_MIME::getBody shows (the same choice), or null.
const EMAIL_MultiPart *bodyPart(const EMAIL_MIME &m, EMAIL_MultiPart &part0)
{
    if (m.getType() != EMAIL_TYPE_MULTIPART || m.getMultiPartCount() < 1 || !m.getMultiPart(0, part0))
        return nullptr;
    if (part0.getSubMultiPartCount() > 0)
        return part0.getSubMultiPart(0);
    return &part0;
}

// The first text in reading order (plain before HTML) with something in it: where the body
// chosen by the model is empty, as when nested multiparts share one boundary, this is the text.
bool firstText(const EMAIL_MultiPart &p, int subtype, int charset, QString &out, const EMAIL_MultiPart *&found)
{
    if (isText(p, subtype) && p.getDispType() == 0) {
        p.getTextBody(out, charset);
        if (!out.trimmed().isEmpty()) {
            found = &p;
            return true;
        }
    }
    for (int i = 0; i < p.getSubMultiPartCount(); ++i)
        if (firstText(*p.getSubMultiPart(i), subtype, charset, out, found))
            return true;
    return false;
}
} // namespace

void EMAIL_Reader::collectParts(const EMAIL_MultiPart &part, int number)
{
    if (part.getType() == EMAIL_TYPE_MULTIPART) {
        for (int i = 0; i < part.getSubMultiPartCount(); ++i) {
            // Inside an alternative only one text is shown; its siblings are not attachments.
            if (part.getSubType() == EMAIL_SUBTYPE_ALTERNATIVE && part.getSubMultiPart(i)->getType() == EMAIL_TYPE_TEXT)
                continue;
            collectParts(*part.getSubMultiPart(i), number);
        }
        return;
    }
    m_parts.append(new EMAIL_MultiPart(part));
    m_partNumbers.append(number);
}

QString EMAIL_Reader::attachmentName(int i) const
{
    const EMAIL_MultiPart *p = m_parts.value(i);
    if (!p)
        return QString();
    // The type's name first, as the composer names a forwarded part, so that a part is called
    // the same on both screens; else the disposition's file name.
    QString n = EMAIL_safeAttachmentName(p->getName());
    if (n.isEmpty())
        n = EMAIL_safeAttachmentName(p->getDispFileName());
    if (n.isEmpty()) {
        // Unnamed parts are told apart by their place in the message (a whole message that is
        // one attachment has none); the extension is the one files of that kind carry.
        const int number = m_partNumbers.value(i, -1);
        n = number >= 0 ? EMAIL_tr("FMT_RID_LABEL20_ATTACHMENT1", "attachment%1").arg(number)
                       : EMAIL_tr("TXT_RID_LABEL20_ATTACHMENT", "attachment");
        QString ext;
        if (EMAIL_Util::getExtionBySubType(p->getSubType(), ext) && !ext.isEmpty())
            n += QLatin1Char('.') + ext;
    }
    return n;
}

void EMAIL_Reader::selectEncoding()
{
    EMAIL_EncodingListDlg dlg(this);
    if (dlg.exec() != 1 || dlg.getCharset() == 0)
        return;
    m_charset = dlg.getCharset();
    // The page is made again with the subject and body decoded in the chosen charset.
    qDeleteAll(m_parts);
    m_parts.clear();
    m_partNumbers.clear();
    m_fullBody.clear();
    m_bodyCut = false;
    m_body = nullptr;
    build();
}

void EMAIL_Reader::build()
{
    auto *area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(4, 2, 4, 2);
    l->setSpacing(2);
    EMAIL_MIME *m = m_view->message();
    if (!m) {
        l->addWidget(new QLabel(EMAIL_tr("TXT_RID_LABEL_REMOVED", "This message has been removed or deleted")));
        area->setWidget(page);
        setContentWidget(area);
        return;
    }
    const int cs = EMAIL_getCharsetByLanguage();
    m_headerLines = 0;
    m_from = m->getFrom(cs);
    if (m_from.isEmpty())
        m_from = EMAIL_tr("TXT_RID_LABEL1_ANONYMOUS", "Anonymous");
    m_to = m->getTo(cs);
    m_cc = m->getCc(0);
    m_subject = m->getSubject(m_charset);
    // An empty subject has no row; replies and the quoted header treat it as no subject.
    m_hasSubject = m->getHeader()->getField("Subject") != nullptr && !m_subject.isEmpty();
    m_view->readMeeting();
    const int kind = m_view->meetingKind();
    const ZCalendarEvent &event = m_view->meetingEvent();
    // The page from the top: who sent it (and whom a meeting invites) and what about; the
    // meeting's place and time; the text; the meeting's answers; the attachments; then the
    // addressees, the time and the size, which matter least once the text is read.
    auto *head = new QVBoxLayout;
    auto *meetingInfo = new QVBoxLayout;
    auto *text = new QVBoxLayout;
    auto *answers = new QVBoxLayout;
    auto *files = new QVBoxLayout;
    auto *tail = new QVBoxLayout;
    for (QVBoxLayout *section : {head, meetingInfo, text, answers, files, tail})
        section->setSpacing(2);
    l->addLayout(head);
    l->addWidget(separator(page));
    l->addLayout(meetingInfo);
    l->addLayout(text, 1);
    l->addWidget(separator(page));
    l->addLayout(answers);
    l->addLayout(files);
    l->addLayout(tail);
    addRow(head, "TXT_RID_LABEL11_FROM_COLON", "From:", m_from);
    if (kind)
        addAttendees(head);
    if (kind && !event.summary().isEmpty())
        addRow(head, "TXT_RID_LABEL11_SUBJECT_COLON", "Subject:", event.summary());
    else if (!kind && m_hasSubject)
        addRow(head, "TXT_RID_LABEL11_SUBJECT_COLON", "Subject:", m_subject);
    if (!m_to.isEmpty())
        addRow(tail, "TXT_RID_LABEL11_TO_COLON", "To:", m_to);
    if (!m_cc.isEmpty())
        addRow(tail, "TXT_RID_LABEL11_CC_COLON", "Cc:", m_cc);
    // Blind copies show on our own sent and draft messages, which keep the Bcc line.
    const QString bcc = m->getBcc(0);
    if (!bcc.isEmpty())
        addRow(tail, "TXT_RID_LABEL10_BCC_COLON", "Bcc:", bcc);
    // A message without a date has no time to show.
    if (m->getDate())
        addRow(tail, "TXT_RID_LABEL11_TIME_COLON", "Time:", EMAIL_Folder::formatDateTime(u32(m->getDate())));
    QLabel *sizeRow = new QLabel(page);
    sizeRow->setObjectName(QStringLiteral("size"));
    sizeRow->setTextFormat(Qt::PlainText);
    tail->addWidget(sizeRow);

    // The body the model chooses; when it is empty the first text of the message stands in
    // (nested multiparts sharing one boundary leave the chosen one empty), and that text is then
    // no attachment.
    QString body;
    bool removed = false;
    int textPartIndex = -1;
    const bool isHtmlOnly = m->getType() == EMAIL_TYPE_TEXT && m->getSubType() == EMAIL_SUBTYPE_HTML;
    if (!kind) {
        removed = m->getBody(body, m_charset) != 0;
        EMAIL_MultiPart part0;
        const EMAIL_MultiPart *chosen = removed ? nullptr : bodyPart(*m, part0);
        if (chosen && isText(*chosen, EMAIL_SUBTYPE_HTML))
            body = htmlAsText(body);
        // A mail that is HTML alone is its text, not a file to open.
        if (!removed && isHtmlOnly) {
            removed = m->EMAIL_BasicMsg::getBody(body, m_charset) != 0;
            body = htmlAsText(body);
        }
        if (!removed && body.trimmed().isEmpty() && m->getType() == EMAIL_TYPE_MULTIPART) {
            for (int subtype : {int(EMAIL_SUBTYPE_PLAIN), int(EMAIL_SUBTYPE_HTML)}) {
                for (int i = 0; i < m->getMultiPartCount() && textPartIndex < 0; ++i) {
                    EMAIL_MultiPart p;
                    const EMAIL_MultiPart *found = nullptr;
                    QString text;
                    if (m->getMultiPart(i, p) && firstText(p, subtype, m_charset, text, found)) {
                        body = subtype == EMAIL_SUBTYPE_HTML ? htmlAsText(text) : text;
                        if (found == &p)
                            textPartIndex = i;
                        else
                            textPartIndex = -2; // inside a multipart: nothing to leave out
                    }
                }
                if (textPartIndex != -1)
                    break;
            }
        }
    }

    // The parts of an alternative are one text in several forms (or a meeting's text and its
    // calendar): none of them is an attachment.
    if (m->getType() == EMAIL_TYPE_MULTIPART && m->getSubType() != EMAIL_SUBTYPE_ALTERNATIVE) {
        for (int i = 0; i < m->getMultiPartCount(); ++i) {
            EMAIL_MultiPart p;
            if (!m->getMultiPart(i, p))
                break;
            if (i == textPartIndex)
                continue;
            // The first text part is the body the page shows.
            if (i == 0 && p.getType() == EMAIL_TYPE_TEXT)
                continue;
            if (i == 0 && p.getType() == EMAIL_TYPE_MULTIPART && p.getSubType() == EMAIL_SUBTYPE_ALTERNATIVE)
                continue;
            collectParts(p, i);
        }
    } else if (m->getType() == EMAIL_TYPE_MESSAGE && m->getSubType() == EMAIL_SUBTYPE_RFC822) {
        // A forwarded message sent as the whole message: it is reached by its attachment button,
        // as an enclosed message anywhere else is.
        QTemporaryFile raw;
        if (raw.open() && m->getBody(static_cast<QFile *>(&raw)) == 0 && raw.flush() && raw.seek(0)) {
            auto *enclosed = new EMAIL_MultiPart();
            enclosed->setType(EMAIL_TYPE_MESSAGE);
            enclosed->setSubType(EMAIL_SUBTYPE_RFC822);
            enclosed->setTypeStr(QStringLiteral("message"));
            enclosed->setSubTypeStr(QStringLiteral("rfc822"));
            enclosed->setCTE(EMAIL_CTE_8BIT);
            enclosed->setBody(raw.readAll(), true);
            m_parts.append(enclosed);
            m_partNumbers.append(-1);
        }
    } else if (!kind && m->getType() != 0 && !(m->getType() == EMAIL_TYPE_TEXT && m->getSubType() == EMAIL_SUBTYPE_PLAIN) &&
               !isHtmlOnly) {
        // A message that is a picture, a document or any other file alone (no text beside it)
        // is that one attachment, already here with the message.
        QTemporaryFile raw;
        if (raw.open() && m->getBody(static_cast<QFile *>(&raw)) == 0 && raw.flush() && raw.seek(0)) {
            auto *whole = new EMAIL_MultiPart();
            whole->setTypeStr(m->getTypeStr().toLower());
            whole->setSubTypeStr(m->getSubTypeStr().toLower());
            whole->setName(m->getFileName());
            whole->setDispFileName(m->getName());
            // Kept encoded: a part's text held in memory ends at its first NUL, a file need not.
            whole->setCTE(EMAIL_CTE_BASE64);
            whole->setBody(raw.readAll().toBase64(), true);
            m_parts.append(whole);
            m_partNumbers.append(-1);
        }
    }

    if (kind)
        addMeeting(meetingInfo, answers, page);

    if (kind)
        body = event.description();
    else if (removed)
        body = EMAIL_tr("TXT_RID_LABEL_REMOVED", "This message has been removed or deleted");
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_fullBody = body;
    m_body = new EMAIL_ReaderEdit(page, true, 1);
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setReadOnly(true);
    // A long text is cut so that the page stays a size the view can scroll: the lines left
    // after the header rows and parts, in proportion to the body's line height, halving a very
    // long text and then taking 70 % steps. Never more than the 50K the reader keeps is shown.
    {
        const int lineHeight = qMax(1, m_body->fontMetrics().lineSpacing());
        const int maxLines = 32000 / lineHeight;
        const int headerLines = m_headerLines + m->getMultiPartCount();
        const int limit = int((maxLines - headerLines * 1.15) * 0.85);
        int shown = body.size();
        auto lines = [&body](int n) { return int(QStringRef(&body, 0, n).count(QLatin1Char('\n'))) + 1; };
        while ((lines(shown) > limit || shown > int(EMAIL_BODY_LIMIT)) && shown > 10) {
            shown = shown > 20000 ? shown / 2 : shown * 7 / 10;
            m_bodyCut = true;
        }
        m_shownLength = shown;
    }
    m_bodyText = body.left(m_shownLength);
    m_body->setPlainText(m_bodyText);
    m_body->setMinimumHeight(140);
    text->addWidget(m_body, 1);
    if (m_bodyCut) {
        auto *more = new QPushButton(EMAIL_tr("TXT_RID_LABEL10_READ_MORE", "Read more..."), page);
        more->setFlat(true);
        connect(more, &QPushButton::clicked, this, &EMAIL_Reader::slotReadMoreClicked);
        text->addWidget(more, 0, Qt::AlignRight);
    }
    m_pending.clear();
    m_pendingIndex.clear();
    m_pendingSize = 0;
    for (int i = 0; i < m_parts.size(); ++i) {
        QString text = attachmentName(i);
        if (!m_parts[i]->isAttDownloaded()) {
            EMAIL_STRUCT_ATT_INFO_T info;
            info.number = UINT32(m_pending.size() + 1);
            info.name = text;
            info.size = UINT32(qMax(0, m_parts[i]->getAttSize()));
            m_pending << info;
            m_pendingIndex << i;
            m_pendingSize += info.size;
            text = QStringLiteral("(") + EMAIL_formatSize(info.size) + QStringLiteral(")") + text;
        }
        // The kind of attachment shows in its icon; a name too long for the row keeps its
        // beginning and its extension.
        const QPixmap icon = RES_ICON_Reader::getIcon(
            EMAIL_getAttachmentIcon(attachmentName(i), m_parts[i]->getSubType(), m_parts[i]->isAttDownloaded()));
        const QFontMetrics fm(font());
        text = EMAIL_elideFileName(text, ZGlobal::ScreenWidth - 15 - icon.width() - 20,
                                   [&fm](QChar c) { return fm.horizontalAdvance(c); });
        auto *b = new EMAIL_AttBtn(QIcon(icon), text, page, attachmentName(i));
        b->setObjectName(QStringLiteral("att%1").arg(i));
        b->setPartIndex(i);
        b->menuMode = EMAIL_AttBtn::MenuOpenSave;
        connect(b, &QPushButton::clicked, this, &EMAIL_Reader::openAtt);
        connect(b, &EMAIL_AttBtn::sigAttOperation, this, &EMAIL_Reader::slotAttOperation);
        files->addWidget(b);
    }
    if (!m_parts.isEmpty())
        files->addWidget(separator(page));
    // The size counts what is still on the server; the stored file's own size follows then.
    QString size = QString::number(((u32(m->getMessageLength()) + m_pendingSize) >> 10) + 1) + QStringLiteral("KB");
    if (!m_pending.isEmpty())
        size += QStringLiteral("(") + QString::number((QFileInfo(m_view->messagePath()).size() >> 10) + 1) + QStringLiteral("KB)");
    sizeRow->setText(EMAIL_tr("TXT_RID_LABEL11_SIZE_COLON", "Size:") + QLatin1Char(' ') + size);
    area->setWidget(page);
    setContentWidget(area);
}

void EMAIL_Reader::addAttendees(QVBoxLayout *l)
{
    QList<ZCalendarAttendee> attendees;
    m_view->meetingEvent().getAttendees(attendees);
    QStringList required, optional;
    for (const ZCalendarAttendee &a : attendees)
        (a.role == 1 ? optional : required) << a.address;
    if (!required.isEmpty())
        addRow(l, "TXT_RID_LABEL10_REQUIRED_COLON", "Required:", required.join(QLatin1Char(',')));
    if (!optional.isEmpty())
        addRow(l, "TXT_RID_LABEL10_OPTIONAL_COLON", "Optional:", optional.join(QLatin1Char(',')));
}

QFrame *EMAIL_Reader::separator(QWidget *page)
{
    auto *line = new QFrame(page);
    line->setFrameStyle(QFrame::HLine | QFrame::Plain);
    line->setLineWidth(2);
    line->setFixedHeight(3);
    return line;
}

void EMAIL_Reader::addMeeting(QVBoxLayout *l, QVBoxLayout *answers, QWidget *page)
{
    const ZCalendarEvent &event = m_view->meetingEvent();
    if (!event.location().isEmpty())
        addRow(l, "TXT_RID_LABEL10_LOCATION_COLON", "Location:", event.location());
    const QString when = CAL_ENG_ICalendar::getWhenString(event);
    if (!when.isEmpty()) {
        auto *w = new QLabel(when, page);
        w->setWordWrap(true);
        w->setTextFormat(Qt::PlainText);
        l->addWidget(w);
        l->addWidget(separator(page));
    }
    // A request is answered on one row of three equal buttons; a cancellation offers removal.
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto add = [&](const char *name, const char *id, const char *text) {
        auto *b = new QPushButton(EMAIL_tr(id, text), page);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, &EMAIL_Reader::clickedMeetingRequestBtns);
        row->addWidget(b, 1);
    };
    if (m_view->meetingKind() == CAL_ENG_ICalendar::METHOD_REQUEST) {
        add("accept", "TXT_RID_CBUTTON_ACCEPT", "Accept");
        add("tentative", "TXT_RID_CBUTTON_TENTATIVE", "Tentative");
        add("decline", "TXT_RID_CBUTTON_DECLINE", "Decline");
    } else if (m_view->meetingKind() == CAL_ENG_ICalendar::METHOD_CANCEL) {
        add("remove", "TXT_RID_CBUTTON_REMOVE_FROM_CALENDAR", "Remove from Calendar");
    }
    answers->addLayout(row);
    if (row->count())
        answers->addWidget(separator(page));
}

void EMAIL_Reader::clickedMeetingRequestBtns()
{
    const QString own = m_view->getSenderAddress();
    if (m_view->meetingEvent().organizer() == own) {
        EMAIL_StrError::showWarningDialog(
            EMAIL_tr("TXT_RID_CONTENT_ICON_YOU_ARE_THE_MEETING_ORGANIZER_SO_YOU_NEED_NOT_TO_RESPOND_THIS_MEETING",
                     "You are the meeting organizer, so you need not to respond this meeting."));
        return;
    }
    const QString name = sender() ? sender()->objectName() : QString();
    if (name == QLatin1String("remove"))
        m_view->removeMeetingRequest();
    else if (name == QLatin1String("accept"))
        m_view->respondMeetingRequest(0);
    else if (name == QLatin1String("tentative"))
        m_view->respondMeetingRequest(1);
    else if (name == QLatin1String("decline"))
        m_view->respondMeetingRequest(2);
}

void EMAIL_Reader::slotJobFinished() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }

void EMAIL_Reader::slotJobCanceled() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }

void EMAIL_Reader::slotReadMoreClicked()
{
    // The rest of the text up to the 50K kept, with the notice when the text was longer.
    QString all = m_fullBody;
    EMAIL_limitBody(all);
    const QString rest = all.mid(m_shownLength);
    MSGCTR_UI_ViewMngrFn_GoToView(new EMAIL_DisplayTextView(rest, m_view), this);
}

QString EMAIL_Reader::quoteOriginal() const
{
    EMAIL_MIME *m = m_view->message();
    const int cs = EMAIL_getCharsetByLanguage();
    QString q = QStringLiteral("\r\n---") + EMAIL_tr("TXT_RID_LABEL1_ORIGINAL_MESSAGE", "Original Message") + QStringLiteral("---\r\n");
    q += EMAIL_tr("TXT_RID_LABEL11_FROM_COLON", "From:") + (m ? m->getFrom(cs) : QString()) + QStringLiteral("\r\n");
    q += EMAIL_tr("TXT_RID_LABEL11_DATE_COLON", "Date:") + (m ? m->getRawDateStr() : QString()) + QStringLiteral("\r\n");
    if (!m_to.isEmpty())
        q += EMAIL_tr("TXT_RID_LABEL11_TO_COLON", "To:") + m_to + QStringLiteral("\r\n");
    if (!m_cc.isEmpty())
        q += EMAIL_tr("TXT_RID_LABEL11_CC_COLON", "Cc:") + m_cc + QStringLiteral("\r\n");
    if (m_hasSubject)
        q += EMAIL_tr("TXT_RID_LABEL11_SUBJECT_COLON", "Subject:") + QStringLiteral(" ") + m_subject + QStringLiteral("\r\n");
    QString shown = m_bodyText;
    shown.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return q + shown;
}

EMAIL_MIME *EMAIL_Reader::makeReply(bool all, bool quoted) const
{
    auto *r = new EMAIL_MIME();
    if (all) {
        QString to, cc;
        EMAIL_MIME *m = m_view->message();
        EMAIL_replyAllAddresses(m ? m->getFrom(EMAIL_getCharsetByLanguage()) : QString(), m_to, m_cc,
                                m_view->getSenderAddress(), to, cc);
        r->setTo(to);
        r->setCc(cc);
        r->setBody(quoteOriginal(), true);
    } else {
        r->setTo(m_from);
        r->setBody(quoted ? quoteOriginal() : QString(), true);
    }
    r->setSubject(EMAIL_replySubject(m_subject, m_hasSubject));
    return r;
}

EMAIL_MIME *EMAIL_Reader::makeForward() const
{
    auto *f = new EMAIL_MIME();
    // A forward of a forward names the first original to the server.
    if (const EMAIL_MIME *read = m_view->message()) {
        QCString uid;
        int folder = 0, ref = 0, length = 0;
        if (read->getSmartForwardInfo(uid, folder, ref, length))
            f->setSmartForwardInfo(uid, folder, ref, length);
    }
    f->setSubject(EMAIL_forwardSubject(m_subject, m_hasSubject));
    const QString body = quoteOriginal();
    if (m_parts.isEmpty()) {
        f->setBody(body, true);
        return f;
    }
    f->setType(EMAIL_TYPE_MULTIPART);
    f->setSubType(EMAIL_SUBTYPE_MIXED);
    EMAIL_MultiPart text;
    text.setType(EMAIL_TYPE_TEXT);
    text.setSubType(EMAIL_SUBTYPE_PLAIN);
    text.setCTE(EMAIL_CTE_BASE64);
    text.setDescription(QStringLiteral("it is encoded with base64"));
    text.setBody(body, true);
    f->addMultiPart(text, -1);
    for (EMAIL_MultiPart *p : m_parts)
        if (p->isAttDownloaded())
            f->addMultiPart(*p, -1);
    return f;
}

void EMAIL_Reader::openComposer(EMAIL_MIME *m, int kind)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    EMAIL_Folder *drafts = a ? a->getDraftsFolder() : nullptr;
    if (!drafts) {
        delete m;
        EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
        return;
    }
    auto *view = new EMAIL_ComposerView();
    view->setMessage(m_view->accountId(), drafts->getFolderID(), 0, m);
    view->setExistingMessage(0);
    view->setComposeSource(kind, m_view->folderId(), m_view->messageId());
    MSGCTR_UI_ViewMngrFn_GoToView(view, this);
}

QString EMAIL_Reader::addressOf(const QString &from)
{
    const int open = from.lastIndexOf(QLatin1Char('<'));
    const int close = open >= 0 ? from.indexOf(QLatin1Char('>'), open) : -1;
    if (open >= 0 && close > 0)
        return from.mid(open + 1, close - open - 1);
    return from;
}

void EMAIL_Reader::saveAddress()
{
    EMAIL_MIME *m = m_view->message();
    const QString from = m ? m->getFrom(EMAIL_getCharsetByLanguage()) : QString();
    if (from.isEmpty())
        return;
    QWidget *form = nullptr;
    ADDRBK_ENGINE_Interface::storeComerInfo(ADDRBK_ENGINE_Interface::ComerEmail, addressOf(from), form);
    if (form) {
        MSGCTR_UI_ViewForFreeWidget *v = MSGCTR_UI_ViewForFreeWidget::createInstance(form, nullptr, nullptr);
        v->setFlagCanBeDeletedNow(false, QString());
        MSGCTR_UI_ViewMngrFn_GoToView(v, this);
    }
}

void EMAIL_Reader::slotReply() { openComposer(makeReply(false), 1); }

void EMAIL_Reader::slotMenuChosen(int id)
{
    switch (id) {
    case MenuReplyWithOriginal:
        openComposer(makeReply(false, true), 1);
        break;
    case MenuReplyAll:
        openComposer(makeReply(true), 1);
        break;
    case MenuForward:
        openComposer(makeForward(), 2);
        break;
    case MenuSaveAtt: {
        if (m_parts.isEmpty())
            return;
        QStringList names;
        for (int i = 0; i < m_parts.size(); ++i)
            names << attachmentName(i);
        UTIL_ListBoxDlg dlg(EMAIL_tr("TXT_RID_HEADER_ATTACHMENTS", "Attachments"), names, this);
        if (dlg.exec() == 1 && !askDownload(dlg.chosenIndex()))
            saveWithDialog(dlg.chosenIndex());
        break;
    }
    case MenuEncoding:
        selectEncoding();
        break;
    case MenuDownload:
        downloadAtts();
        break;
    case MenuDelete:
        if (!m_view->isEmbedded())
            m_view->startDelete();
        break;
    case MenuMoveTo:
        if (!m_view->isEmbedded())
            m_view->startMove();
        break;
    case MenuSaveAddress:
        saveAddress();
        break;
    default:
        break;
    }
}

int EMAIL_Reader::saveAttachment(int i, const QString &path)
{
    EMAIL_MultiPart *p = m_parts.value(i);
    if (!p)
        return ENOENT;
    QFile out(path);
    // A new file only: an attachment never replaces what the user already has.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(path) ? EEXIST : EACCES;
    errno = 0;
    if (p->getBody(&out) != 0 || !out.flush()) {
        const int e = errno ? errno : EIO;
        out.close();
        out.remove();
        return e;
    }
    return 0;
}

void EMAIL_Reader::saveWithDialog(int i)
{
    QARN_SAVE_Dialog dlg(attachmentName(i), QString(), this);
    if (dlg.exec() != 1)
        return;
    saveToPath(i, dlg.targetPath());
}

void EMAIL_Reader::saveToPath(int i, const QString &path)
{
    const QString name = EMAIL_safeAttachmentName(QFileInfo(path).fileName());
    if (name.isEmpty()) {
        EMAIL_notice(this, EMAIL_tr("TXT_RID_CONTENT_INVALID_FILE_NAME", "Invalid file name."));
        return;
    }
    const QString target = QFileInfo(path).absolutePath() + QLatin1Char('/') + name;
    if (int e = saveAttachment(i, target)) {
        EMAIL_StrError::showErrorDialog(e == EEXIST ? EMAIL_tr("TXT_RID_CONTENT_FILE_EXISTS", "A file of this name already exists.")
                                                    : EMAIL_StrError::getIOErrorCodeString(e));
        return;
    }
    EMAIL_notice(this, EMAIL_tr("TXT_RID_CONTENT_SAVED", "Saved"));
}

void EMAIL_Reader::openAttachment(int i)
{
    const QString name = attachmentName(i);
    const EMAIL_MultiPart *part = m_parts.value(i);
    // An attached e-mail is shown by the mail client itself: nothing else runs.
    const bool message = part && part->getType() == EMAIL_TYPE_MESSAGE && part->getSubType() == EMAIL_SUBTYPE_RFC822;
    if (!message && EMAIL_isRiskyToOpen(name) &&
        !EMAIL_ask(this, EMAIL_tr("TXT_RID_CONTENT_OPEN_UNKNOWN_ATTACHMENT",
                                  "This attachment may install or run something on the phone. Open it?")))
        return;
    // The copy lives in the client's private temporary folder under a name of its own making.
    const QString path = EMAIL_privateCopyPath(name);
    if (path.isEmpty())
        return;
    if (int e = saveAttachment(i, path)) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
        return;
    }
    // Attached e-mails open in a reader here; contacts, events, tasks and pictures in the
    // organiser's viewers; the rest elsewhere.
    int subtype = part ? part->getSubType() : 0;
    if (!subtype && part)
        subtype = EMAIL_Util::subTypeStrToEnum(part->getSubTypeStr().toLatin1());
    int type = part ? part->getType() : 0;
    if (!type && part)
        type = EMAIL_Util::typeStrToEnum(part->getTypeStr().toLatin1());
    m_view->openAttachmentFile(path, type, subtype, true, this);
}

EMAIL_STRUCT_POP3_FETCH_T EMAIL_Reader::fetchRequest(int i) const
{
    EMAIL_STRUCT_POP3_FETCH_T f;
    const EMAIL_MultiPart *p = m_parts.value(i);
    f.messageId = m_view->messageId();
    m_view->getMessageUID(f.uid);
    f.partId = p ? p->getPartID().toUInt() : 0;
    f.subPartId = 0;
    f.size = p ? UINT32(qMax(0, p->getAttSize())) : 0;
    return f;
}

bool EMAIL_Reader::askDownload(int i)
{
    const EMAIL_MultiPart *p = m_parts.value(i);
    if (!p || p->isAttDownloaded())
        return false;
    if (EMAIL_ask(this, EMAIL_tr("FMT_RID_CONTENT_MLINE_DO_YOU_WANT_TO_DOWNLOAD1", "Do you want to download %1?")
                            .arg(attachmentName(i))))
        m_view->startAttachmentDownload({fetchRequest(i)});
    return true;
}

void EMAIL_Reader::openAtt()
{
    auto *b = qobject_cast<EMAIL_AttBtn *>(sender());
    const int i = b ? b->partIndex() : -1;
    if (!askDownload(i) && m_parts.value(i))
        openAttachment(i);
}

void EMAIL_Reader::downloadAtts()
{
    if (m_pending.isEmpty())
        return;
    EMAIL_ListAttsInfoDlg dlg(m_pending, EMAIL_tr("TXT_RID_HEADER_DOWNLOAD", "Download"), this);
    dlg.setListState(m_pending.size(), 0, 0);
    if (dlg.exec() != 1)
        return;
    QList<UINT32> chosen;
    dlg.getCheckedNumbers(chosen);
    QValueList<EMAIL_STRUCT_POP3_FETCH_T> parts;
    for (UINT32 n : chosen)
        if (n >= 1 && int(n) <= m_pendingIndex.size())
            parts << fetchRequest(m_pendingIndex.at(int(n) - 1));
    if (!parts.isEmpty())
        m_view->startAttachmentDownload(parts);
}

void EMAIL_Reader::slotAttOperation(UINT32 operation, QString path)
{
    auto *b = qobject_cast<EMAIL_AttBtn *>(sender());
    const int i = b ? b->partIndex() : -1;
    if (i < 0)
        return;
    // What is still on the server has nothing to open or save yet: it can be downloaded.
    if ((operation == EMAIL_AttBtn::OpOpen || operation == EMAIL_AttBtn::OpSave) && askDownload(i))
        return;
    if (operation == EMAIL_AttBtn::OpOpen)
        openAttachment(i);
    else if (operation == EMAIL_AttBtn::OpSave)
        saveToPath(i, path);
}
