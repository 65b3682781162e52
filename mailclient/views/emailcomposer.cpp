#include "emailcomposer.h"

#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailascmds.h"
#include "emailmimemsg.h"
#include "emailmsgcmds.h"
#include "emailsendcmds.h"
#include "emailstrerror.h"
#include "emailviewutil.h"
#include "qarnfiledialogs.h"
#include "qpopupmenu.h"
#include "utillistbox.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
enum { MenuSend = 0, MenuAttach = 1, MenuRemoveAtt = 2, MenuSaveDraft = 3, MenuInsertSignature = 8208 };
enum { PriorityHigh = 8197, PriorityNormal = 8198, PriorityLow = 8199 };

QLineEdit *field(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Header fields are single lines: a line break would start a header of its own.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\r\n]*")), e));
    return e;
}
} // namespace

EMAIL_ComposerView::~EMAIL_ComposerView() { delete m_widget; }

int EMAIL_ComposerView::getMessageClass()
{
    readMeeting();
    if (meetingKind() == CAL_ENG_ICalendar::METHOD_REQUEST)
        return 3;
    if (meetingKind() == CAL_ENG_ICalendar::METHOD_REPLY)
        return m_meetingResponse == 1 ? 5 : m_meetingResponse == 0 ? 6 : m_meetingResponse == -1 ? 7 : 0;
    return 0;
}

QWidget *EMAIL_ComposerView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_Composer(this);
    return m_widget;
}

void EMAIL_ComposerView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_Composer::EMAIL_Composer(EMAIL_ComposerView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_NEW_EMAIL", "New email"), EMAIL_tr("TXT_RID_CBUTTON_SEND", "Send"),
                   QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    auto *page = new QWidget(this);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    auto *form = new QFormLayout;
    m_to = field(page, "to");
    m_cc = field(page, "cc");
    m_bcc = field(page, "bcc");
    m_subject = field(page, "subject");
    form->addRow(EMAIL_tr("TXT_RID_LABEL11_TO_COLON", "To:"), m_to);
    form->addRow(EMAIL_tr("TXT_RID_LABEL11_CC_COLON", "Cc:"), m_cc);
    form->addRow(EMAIL_tr("TXT_RID_LABEL11_BCC_COLON", "Bcc:"), m_bcc);
    form->addRow(EMAIL_tr("TXT_RID_LABEL11_SUBJECT_COLON", "Subject:"), m_subject);
    v->addLayout(form);
    m_body = new ZMultiLineEdit(page, true, 6);
    m_body->setObjectName(QStringLiteral("body"));
    v->addWidget(m_body, 1);
    m_atts = new UTIL_ListBox(QStringLiteral("%T236"), page, "attachments");
    m_atts->setMaximumHeight(60);
    v->addWidget(m_atts);
    setContentWidget(page);

    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SEND", "Send"), MenuSend);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_INSERT_ATTACHMENT", "Insert attachment"), MenuAttach);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_REMOVE_ATTACHMENT", "Remove attachment"), MenuRemoveAtt);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SAVE_TO_DRAFTS", "Save to Drafts"), MenuSaveDraft);
    menu()->insertSeparator();
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_INSERT_SIGNATURE", "Insert signature"), MenuInsertSignature);
    m_priorityMenu = new QPopupMenu(this, "priority");
    m_priorityMenu->insertItem(EMAIL_tr("TXT_RID_MENU_HIGH", "High"), PriorityHigh);
    m_priorityMenu->insertItem(EMAIL_tr("TXT_RID_MENU_NORMAL", "Normal"), PriorityNormal);
    m_priorityMenu->insertItem(EMAIL_tr("TXT_RID_MENU_LOW", "Low"), PriorityLow);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_PRIORITY", "Priority"), m_priorityMenu);
    connect(m_priorityMenu, &QPopupMenu::activated, this, &EMAIL_Composer::selectPriority);
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_Composer::slotMenuChosen);
    connect(menu(), &QMenu::aboutToShow, this, [this] { menu()->setItemEnabled(MenuInsertSignature, !signature().isEmpty()); });
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_Composer::slotSend);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_Composer::slotBack);

    if (EMAIL_MIME *m = view->message()) {
        m_to->setText(m->getTo(0));
        m_cc->setText(m->getCc(0));
        m_bcc->setText(m->getBcc(0));
        m_subject->setText(m->getSubject(0));
        QString body;
        m->getBody(body, 0);
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_body->setPlainText(body);
        // Only the two ends of the X-Priority scale are kept; 2 and 4 load as Normal.
        const int stored = m->getHeader()->getXPriority();
        m_priority = stored == 1 ? 1 : stored == 5 ? 5 : 3;
        if (m->getType() == EMAIL_TYPE_MULTIPART) {
            for (int i = 1; i < m->getMultiPartCount(); ++i) {
                EMAIL_MultiPart p;
                if (!m->getMultiPart(i, p))
                    break;
                m_parts.append(new EMAIL_MultiPart(p));
                const QString name = p.getDispFileName().isEmpty() ? p.getName() : p.getDispFileName();
                m_atts->addRow({name + QStringLiteral(" (") + EMAIL_formatSize(unsigned(p.getSize())) + QLatin1Char(')')});
            }
        }
    }
    // The signature goes into a new message's text once, where it can be seen and edited; a
    // stored message already carries it.
    if (!m_view->messageId()) {
        EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
        const QString sig = signature();
        if (a && a->isSignatureAdded() && !sig.isEmpty())
            m_body->setPlainText(m_body->toPlainText() + QLatin1Char('\n') + sig);
    }
    m_priorityMenu->setItemChecked(m_priority == 1 ? PriorityHigh : m_priority == 5 ? PriorityLow : PriorityNormal, true);
    m_loaded = snapshot();
    m_loadedPriority = m_priority;
    m_to->setFocus();
}

EMAIL_Composer::~EMAIL_Composer() { qDeleteAll(m_parts); }

QString EMAIL_Composer::snapshot() const
{
    return m_to->text() + QChar(1) + m_cc->text() + QChar(1) + m_bcc->text() + QChar(1) + m_subject->text() + QChar(1) + m_body->toPlainText() +
           QChar(1) + QString::number(m_parts.size());
}

bool EMAIL_Composer::isModified() const
{
    // A new message is not changed by its priority alone; a stored one is.
    return snapshot() != m_loaded || (m_view->messageId() && m_priority != m_loadedPriority);
}

int EMAIL_Composer::partsSize() const
{
    int total = m_body->toPlainText().toUtf8().size();
    for (const EMAIL_MultiPart *p : m_parts)
        total += p->getSize();
    return total;
}

bool EMAIL_Composer::addAttachment(const QString &path)
{
    QFile f(path);
    const QFileInfo info(path);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(ENOENT));
        return false;
    }
    if (qint64(partsSize()) + info.size() > MaxMessageSize) {
        EMAIL_StrError::showWarningDialog(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SIZE_OF_THE_EMAIL_IS_TOO_BIG_TO_BE_SENT",
                                                   "The size of the email is too big to be sent."));
        return false;
    }
    const QByteArray bytes = f.readAll();
    auto *p = new EMAIL_MultiPart;
    const QString mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
    const int slash = mime.indexOf(QLatin1Char('/'));
    p->setTypeStr(slash > 0 ? mime.left(slash) : QStringLiteral("application"));
    p->setSubTypeStr(slash > 0 ? mime.mid(slash + 1) : QStringLiteral("octet-stream"));
    p->setDispType(1);
    p->setDispFileName(info.fileName());
    p->setName(info.fileName());
    p->setCTE(EMAIL_CTE_BASE64);
    p->setBody(bytes, false);
    m_parts.append(p);
    m_atts->addRow({info.fileName() + QStringLiteral(" (") + EMAIL_formatSize(unsigned(bytes.size())) + QLatin1Char(')')});
    return true;
}

int EMAIL_Composer::assemble(const QString &path)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    if (!a)
        return -201;
    QString address, nick;
    a->getEmailAddress(address);
    a->getNickName(nick);
    EMAIL_MIME m;
    QString body = m_body->toPlainText();
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (m_parts.isEmpty()) {
        m.setType(EMAIL_TYPE_TEXT);
        m.setSubType(EMAIL_SUBTYPE_PLAIN);
        m.setDefaultFileds();
        m.setBody(body, true);
    } else {
        m.setType(EMAIL_TYPE_MULTIPART);
        m.setSubType(EMAIL_SUBTYPE_MIXED);
        m.setDefaultFileds();
        EMAIL_MultiPart text;
        text.setType(EMAIL_TYPE_TEXT);
        text.setSubType(EMAIL_SUBTYPE_PLAIN);
        text.setBody(body, true);
        m.addMultiPart(text, -1);
        for (const EMAIL_MultiPart *p : m_parts)
            m.addMultiPart(*p, -1);
    }
    m.setFrom(nick.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(nick, address));
    m.setTo(m_to->text().trimmed());
    if (!m_cc->text().trimmed().isEmpty())
        m.setCc(m_cc->text().trimmed());
    // Kept in the stored copy; the send leaves it out of what the recipients get.
    if (!m_bcc->text().trimmed().isEmpty())
        m.setBcc(m_bcc->text().trimmed());
    m.setSubject(m_subject->text());
    m.setXPriority(m_priority);
    m.setDate(ulong(QDateTime::currentSecsSinceEpoch()));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return errno ? errno : EACCES;
    if (m.assemble(&out) != 0 || !out.flush())
        return errno ? errno : EIO;
    return 0;
}

int EMAIL_Composer::assembleToTemp(QString &path)
{
    EMAIL_TempFile t;
    if (!t.create())
        return errno ? errno : EIO;
    path = t.getName();
    t.close();
    t.setAutoDelete(false);
    return assemble(path);
}

void EMAIL_Composer::slotSend()
{
    if (m_busy || QApplication::activeModalWidget())
        return;
    const QString all = m_to->text() + QLatin1Char(';') + m_cc->text() + QLatin1Char(';') + m_bcc->text();
    QString bad;
    if (m_to->text().trimmed().isEmpty() && m_cc->text().trimmed().isEmpty() && m_bcc->text().trimmed().isEmpty()) {
        EMAIL_StrError::showWarningDialog(EMAIL_tr("TXT_RID_CONTENT_PLEASE_INPUT_RECIPIENT", "Please enter a recipient."));
        return;
    }
    if (!EMAIL_checkAddressList(all, bad)) {
        QString shown = bad.size() > 32 ? bad.left(32) + QStringLiteral("...") : bad;
        EMAIL_StrError::showWarningDialog(EMAIL_tr("TXT_RID_CONTENT_SLINE_INVALID_ADDRESS_COLON", "Invalid address:") + shown);
        return;
    }
    QString path;
    if (int e = assembleToTemp(path)) {
        if (e == -201)
            EMAIL_StrError::showDBErrorDialog(201, 2);
        else
            EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
        return;
    }
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    EMAIL_STRUCT_OUTBOX_ITEM_T item;
    item.file = path;
    item.messageId = m_view->messageId();
    item.isNew = m_view->messageId() ? 0 : 1;
    item.messageClass = u32(m_view->getMessageClass());
    int rc = a ? a->saveToOutbox(item) : 201;
    QFile::remove(path);
    if (rc != 0) {
        EMAIL_StrError::showDBErrorDialog(rc, 2);
        return;
    }
    // Sent only now that the message is safely in the Outbox.
    m_sent = true;
    m_busy = true;
    m_view->setMessageId(item.messageId);
    if (a->getReceiveServerType() == EMAIL_SERVER_AIRSYNC) {
        // The sync manager sends it and reports its id once the server took it.
        auto *as = new EMAIL_AS_SendCmd(item.messageId, true);
        EMAIL_followAirSyncSend(as, m_view->accountId());
        connect(as, &EMAIL_ASCmd::jobFinished, this, &EMAIL_Composer::slotJobFinished);
        connect(as, &EMAIL_ASCmd::jobCanceled, this, &EMAIL_Composer::slotJobCanceled);
        as->start();
        return;
    }
    auto *cmd = new EMAIL_SendMessageCmd(m_view->accountId(), item.messageId, true);
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotJobCanceled()));
    cmd->exec();
}

void EMAIL_Composer::slotSaveToDrafts()
{
    if (m_busy)
        return;
    QString path;
    if (int e = assembleToTemp(path)) {
        if (e == -201)
            EMAIL_StrError::showDBErrorDialog(201, 2);
        else
            EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
        return;
    }
    m_busy = true;
    const QString pending = snapshot();
    const int pendingPriority = m_priority;
    auto *cmd = new EMAIL_SaveMsgCmd(m_view->accountId(), m_view->folderId(), m_view->messageId(), path,
                                     m_view->messageId() ? 1 : 0);
    QPointer<EMAIL_Composer> self(this);
    connect(cmd, QOverload<UINT32, UINT32>::of(&EMAIL_SaveMsgCmd::jobFinished), this, [self, pending, pendingPriority](UINT32 id, UINT32 folder) {
        if (!self)
            return;
        self->m_view->setMessageId(id);
        self->m_view->setFolderId(folder);
        // The fields count as stored only once the save has finished.
        self->m_loaded = pending;
        self->m_loadedPriority = pendingPriority;
    });
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotJobCanceled()));
    cmd->start();
}

void EMAIL_Composer::slotJobFinished()
{
    m_busy = false;
    if (m_sent || m_quitAfterJob)
        close(m_quitAfterJob || m_view->quitOnClose());
}

void EMAIL_Composer::slotJobCanceled()
{
    m_busy = false;
    if (m_quitAfterJob)
        close(true);
}

void EMAIL_Composer::slotEmailQuit()
{
    // Quitting while composing keeps the text in Drafts; the program ends after the save.
    if (!m_sent && isModified()) {
        m_quitAfterJob = true;
        slotSaveToDrafts();
        if (m_busy)
            return;
    }
    close(true);
}

void EMAIL_Composer::close(bool quit)
{
    if (quit) {
        QApplication::quit();
        return;
    }
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_Composer::slotBack()
{
    if (m_busy || m_closing || QApplication::activeModalWidget())
        return;
    m_closing = true;
    // Back leaves the changes behind; "Save to Drafts" is how they are kept.
    if (!m_sent && isModified() &&
        !EMAIL_ask(this, EMAIL_tr("TXT_RID_CONTENT_SLINE_EXIT_WITHOUT_SAVING_CHANGES", "Exit without saving changes?"), "Ok")) {
        m_closing = false;
        return;
    }
    closeComposer();
}

void EMAIL_Composer::closeComposer()
{
    for (QLineEdit *e : {m_to, m_cc, m_bcc, m_subject})
        e->setReadOnly(true);
    m_body->setReadOnly(true);
    close(m_view->quitOnClose());
}

QString EMAIL_Composer::signature() const
{
    QString sig;
    if (EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId()))
        a->getSignature(sig);
    sig.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return sig;
}

void EMAIL_Composer::insertSignature()
{
    if (m_closing || m_busy)
        return;
    if (!EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId())) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return;
    }
    m_body->setPlainText(m_body->toPlainText() + QStringLiteral("\n\n") + signature());
}

void EMAIL_Composer::selectPriority(int id)
{
    if (m_priorityMenu->isItemChecked(id))
        return;
    for (int other : {PriorityHigh, PriorityNormal, PriorityLow})
        m_priorityMenu->setItemChecked(other, other == id);
    m_priority = id == PriorityHigh ? 1 : id == PriorityLow ? 5 : 3;
}

void EMAIL_Composer::slotMenuChosen(int id)
{
    if (id == MenuSend) {
        slotSend();
    } else if (id == MenuAttach) {
        QARN_INSERT_Dialog dlg(QString(), this);
        if (dlg.exec() == 1)
            addAttachment(dlg.selectedFile());
    } else if (id == MenuRemoveAtt) {
        const int row = m_atts->currentRow();
        if (row >= 0 && row < m_parts.size()) {
            delete m_parts.takeAt(row);
            delete m_atts->takeItem(row);
        }
    } else if (id == MenuSaveDraft) {
        slotSaveToDrafts();
    } else if (id == MenuInsertSignature) {
        insertSignature();
    }
}
